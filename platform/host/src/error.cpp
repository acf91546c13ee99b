// The thread's error record and the classic run-time error texts.
#include "host/error.h"

#include <optional>

#include "automation/oleauto.h"

namespace {

thread_local std::optional<host::ErrorRecord> g_error;

std::u16string Copy(LPCOLESTR s) {
    return s ? std::u16string(s) : std::u16string();
}

}  // namespace

extern "C" HRESULT HostRaiseError(LONG number, LPCOLESTR description) {
    g_error = host::ErrorRecord{number, Copy(description)};
    return ErrorNumberToHResult(number);
}

extern "C" BOOL HostGetError(LONG* number, BSTR* description) {
    if (!g_error) return FALSE;
    if (number) *number = g_error->number;
    if (description)
        *description =
            SysAllocStringLen(g_error->description.data(), UINT(g_error->description.size()));
    return TRUE;
}

extern "C" void HostClearError() {
    g_error.reset();
}

namespace host {

ErrorRecord TakeError(HRESULT hr) {
    ErrorRecord record;
    if (g_error && ErrorNumberToHResult(g_error->number) == hr) {
        record = *g_error;
    } else {
        record.number = HResultToErrorNumber(hr);
        record.description = DescribeErrorNumber(record.number);
    }
    g_error.reset();
    return record;
}

std::u16string DescribeErrorNumber(LONG number) {
    switch (number) {
        case 5:
            return u"Invalid procedure call or argument";
        case 6:
            return u"Overflow";
        case 7:
            return u"Out of memory";
        case 9:
            return u"Subscript out of range";
        case 13:
            return u"Type mismatch";
        case 52:
            return u"Bad file name or number";
        case 53:
            return u"File not found";
        case 54:
            return u"Bad file mode";
        case 55:
            return u"File already open";
        case 57:
            return u"Device I/O error";
        case 58:
            return u"File already exists";
        case 61:
            return u"Disk full";
        case 62:
            return u"Input past end of file";
        case 67:
            return u"Too many files";
        case 68:
            return u"Device unavailable";
        case 70:
            return u"Permission denied";
        case 75:
            return u"Path/File access error";
        case 76:
            return u"Path not found";
        case 340:
            return u"Control array element does not exist";
        case 360:
            return u"Object already loaded";
        case 380:
            return u"Invalid property value";
        case 438:
            return u"Object doesn't support this property or method";
        case 429:
            return u"ActiveX component can't create object";
        case 430:
            return u"Class does not support Automation";
        case 481:
            return u"Invalid picture";
        default:
            break;
    }
    switch (HRESULT(number)) {
        case E_NOTIMPL:
            return u"Not implemented";
        case E_NOINTERFACE:
            return u"No such interface supported";
        case E_POINTER:
            return u"Invalid pointer";
        case E_FAIL:
            return u"Unspecified error";
        case E_OUTOFMEMORY:
            return u"Out of memory";
        case E_INVALIDARG:
            return u"Invalid argument";
        case DISP_E_TYPEMISMATCH:
            return u"Type mismatch";
        case DISP_E_MEMBERNOTFOUND:
            return u"Member not found";
        case DISP_E_UNKNOWNNAME:
            return u"Unknown name";
        case DISP_E_BADPARAMCOUNT:
            return u"Invalid number of parameters";
        case DISP_E_OVERFLOW:
            return u"Overflow";
        default:
            break;
    }
    return {};
}

}  // namespace host
