// The thread's error record and the classic run-time error texts.
#include "host/error.h"

#include <cerrno>
#include <optional>

#include "automation/oleauto.h"

namespace {

// Each thread sees just its own record. An empty optional means that nothing has been raised since
// the last clear or take, which is not the same as a record whose number is 0.
thread_local std::optional<host::ErrorRecord> g_error;

// Building a string from a null pointer is undefined, so a null description becomes an empty text
// here.
std::u16string Copy(LPCOLESTR s) {
    return s ? std::u16string(s) : std::u16string();
}

}  // namespace

// Replaces any record the thread already had. The caller should return the result unchanged, since
// TakeError uses that code to find out whether the record belongs to the failure.
extern "C" HRESULT HostRaiseError(LONG number, LPCOLESTR description) {
    g_error = host::ErrorRecord{number, Copy(description)};
    return ErrorNumberToHResult(number);
}

// Reads the record without clearing it. Either pointer may be null when that part is not wanted;
// on FALSE neither output is written.
extern "C" BOOL HostGetError(LONG* number, BSTR* description) {
    if (!g_error) return FALSE;
    if (number) *number = g_error->number;
    // The caller gets a string of its own, to be freed with SysFreeString; the record keeps its
    // text.
    if (description)
        *description =
            SysAllocStringLen(g_error->description.data(), UINT(g_error->description.size()));
    return TRUE;
}

extern "C" void HostClearError() {
    g_error.reset();
}

namespace host {

// Turns a failed result into a number and a text, and leaves the thread without a record whichever
// branch is taken.
ErrorRecord TakeError(HRESULT hr) {
    ErrorRecord record;
    // The record counts only if its number maps to this very result. Otherwise it is left over
    // from some other failure, and its text would describe the wrong error.
    if (g_error && ErrorNumberToHResult(g_error->number) == hr) {
        record = *g_error;
    } else {
        // With no matching record the number is derived from the result itself, and the text is
        // empty if the table does not know that number.
        record.number = HResultToErrorNumber(hr);
        record.description = DescribeErrorNumber(record.number);
    }
    g_error.reset();
    return record;
}

namespace {

// The one table of error numbers and their texts.
struct ErrorText {
    // Holds the classic small numbers as well as whole result codes such as E_FAIL, which are
    // negative as a LONG.
    LONG number;
    const char16_t* text;
};
// The search runs from the top and stops at the first match, so a second entry for a number would
// never be seen.
constexpr ErrorText kErrorTexts[] = {
    {kErrInvalidCall, u"Invalid procedure call or argument"},
    {kErrOverflow, u"Overflow"},
    {kErrOutOfMemory, u"Out of memory"},
    {kErrSubscript, u"Subscript out of range"},
    {kErrTypeMismatch, u"Type mismatch"},
    {kErrBadFileName, u"Bad file name or number"},
    {kErrFileNotFound, u"File not found"},
    {kErrBadFileMode, u"Bad file mode"},
    {kErrFileAlreadyOpen, u"File already open"},
    {kErrDeviceIO, u"Device I/O error"},
    {kErrFileExists, u"File already exists"},
    {kErrDiskFull, u"Disk full"},
    {kErrPastEndOfFile, u"Input past end of file"},
    {kErrTooManyFiles, u"Too many files"},
    {kErrDeviceUnavailable, u"Device unavailable"},
    {kErrPermissionDenied, u"Permission denied"},
    {kErrPathFileAccess, u"Path/File access error"},
    {kErrPathNotFound, u"Path not found"},
    {kErrResourceNotFound, u"Resource with identifier '%1' not found"},
    {kErrNoSuchElement, u"Control array element does not exist"},
    {kErrAlreadyLoaded, u"Object already loaded"},
    {kErrCannotUnload, u"Can't unload controls created at design time"},
    {kErrInvalidPropertyValue, u"Invalid property value"},
    {kErrInvalidArrayIndex, u"Invalid property array index"},
    {kErrCannotCreateObject, u"ActiveX component can't create object"},
    {kErrNoAutomation, u"Class does not support Automation"},
    {kErrObjectRequired, u"Object required"},
    {kErrNotSupported, u"Object doesn't support this property or method"},
    {kErrInvalidPicture, u"Invalid picture"},
    // Result codes that reach a caller as their own number.
    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_FAIL, u"Unspecified error"},
    {E_OUTOFMEMORY, u"Out of memory"},
    {E_INVALIDARG, u"Invalid argument"},
    {DISP_E_TYPEMISMATCH, u"Type mismatch"},
    {DISP_E_MEMBERNOTFOUND, u"Member not found"},
    {DISP_E_UNKNOWNNAME, u"Unknown name"},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters"},
    {DISP_E_OVERFLOW, u"Overflow"},
};

}  // namespace

std::u16string DescribeErrorNumber(LONG number) {
    for (const ErrorText& e : kErrorTexts)
        if (e.number == number) return e.text;
    return {};
}

// The temporary text lives until the call returns, and HostRaiseError copies it, so passing its
// c_str() is enough.
HRESULT RaiseError(LONG number) {
    return HostRaiseError(number, DescribeErrorNumber(number).c_str());
}

// ENOENT does not say whether a file or a folder was meant, so the caller picks that number. Codes
// without a case, EACCES for one, become kErrPathFileAccess.
LONG ErrorNumberFromErrno(int error, LONG not_found) {
    switch (error) {
        case ENOENT:
            return not_found;
        case ENOTDIR:
            return kErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyFiles;
        case ENOSPC:
        case EDQUOT:
            return kErrDiskFull;
        case EIO:
            return kErrDeviceIO;
        case ENAMETOOLONG:
        case EINVAL:
            return kErrBadFileName;
        default:
            return kErrPathFileAccess;
    }
}

}  // namespace host
