// The error record of a thread: the number and description of the last error raised by a host
// service or by a control, for the caller that receives the failure result to report.
//
// Numbers below 65536 are the classic run-time error numbers (53 "File not found"); their result
// code is 0x800A0000 plus the number. Larger numbers (a control's own 0x80040001) are their own
// result code.
#pragma once

#include <string>

#include "automation/types.h"

constexpr HRESULT ErrorNumberToHResult(LONG number) {
    return (number > 0 && number < 0x10000) ? static_cast<HRESULT>(0x800A0000u | ULONG(number))
                                            : static_cast<HRESULT>(number);
}
constexpr LONG HResultToErrorNumber(HRESULT hr) {
    return (static_cast<ULONG>(hr) & 0xFFFF0000u) == 0x800A0000u ? LONG(hr & 0xFFFF) : LONG(hr);
}

extern "C" {
// Records an error for the calling thread and returns its result code, so that a member can say
// `return HostRaiseError(53, u"File not found");`.
HRESULT HostRaiseError(LONG number, LPCOLESTR description);
// Reads the thread's record: false when there is none. *description is a new string (or null).
BOOL HostGetError(LONG* number, BSTR* description);
void HostClearError();
}

namespace host {

struct ErrorRecord {
    LONG number = 0;
    std::u16string description;
};

// The record left by a failure with result `hr`: the thread's record when one is there, else one
// made from the result code alone. Clears the thread's record.
ErrorRecord TakeError(HRESULT hr);

// The run-time error numbers that the host and its controls raise; DescribeErrorNumber gives
// each one's text.
inline constexpr LONG kErrInvalidCall = 5;         // "Invalid procedure call or argument"
inline constexpr LONG kErrOverflow = 6;            // "Overflow"
inline constexpr LONG kErrOutOfMemory = 7;         // "Out of memory"
inline constexpr LONG kErrSubscript = 9;           // "Subscript out of range"
inline constexpr LONG kErrTypeMismatch = 13;       // "Type mismatch"
inline constexpr LONG kErrBadFileName = 52;        // "Bad file name or number"
inline constexpr LONG kErrFileNotFound = 53;       // "File not found"
inline constexpr LONG kErrBadFileMode = 54;        // "Bad file mode"
inline constexpr LONG kErrFileAlreadyOpen = 55;    // "File already open"
inline constexpr LONG kErrDeviceIO = 57;           // "Device I/O error"
inline constexpr LONG kErrFileExists = 58;         // "File already exists"
inline constexpr LONG kErrDiskFull = 61;           // "Disk full"
inline constexpr LONG kErrPastEndOfFile = 62;      // "Input past end of file"
inline constexpr LONG kErrTooManyFiles = 67;       // "Too many files"
inline constexpr LONG kErrDeviceUnavailable = 68;  // "Device unavailable"
inline constexpr LONG kErrPermissionDenied = 70;   // "Permission denied"
inline constexpr LONG kErrPathFileAccess = 75;     // "Path/File access error"
inline constexpr LONG kErrPathNotFound = 76;       // "Path not found"
inline constexpr LONG kErrResourceNotFound = 326;  // "Resource with identifier 'ID' not found"
inline constexpr LONG kErrNoSuchElement = 340;     // "Control array element does not exist"
inline constexpr LONG kErrAlreadyLoaded = 360;     // "Object already loaded"
inline constexpr LONG kErrCannotUnload = 362;      // "Can't unload controls created at design time"
inline constexpr LONG kErrInvalidPropertyValue = 380;  // "Invalid property value"
inline constexpr LONG kErrInvalidArrayIndex = 381;     // "Invalid property array index"
inline constexpr LONG kErrCannotCreateObject = 429;    // "ActiveX component can't create object"
inline constexpr LONG kErrNoAutomation = 430;          // "Class does not support Automation"
inline constexpr LONG kErrObjectRequired = 424;        // "Object required"
inline constexpr LONG kErrNotSupported = 438;    // "Object doesn't support this property or method"
inline constexpr LONG kErrInvalidPicture = 481;  // "Invalid picture"

// The description of an error number: the classic run-time text ("File not found" for 53), the
// text of a common result code (E_INVALIDARG), or empty for a number the table does not hold.
// Numbers whose text names something (326) give the text with a "%1" where the name goes.
std::u16string DescribeErrorNumber(LONG number);

// The record of error `number` with the table's text.
inline ErrorRecord ErrorRecordOf(LONG number) {
    return ErrorRecord{number, DescribeErrorNumber(number)};
}

// Records error `number` for the calling thread with the table's text and returns its result
// code: `return host::RaiseError(host::kErrFileNotFound);`.
HRESULT RaiseError(LONG number);

// The run-time error number of a failed system call's errno: `not_found` is the number a
// missing file or folder gives (kErrFileNotFound, or kErrPathNotFound where a folder is meant).
// A name too long or invalid is kErrBadFileName, a full disk or quota kErrDiskFull, an I/O error
// kErrDeviceIO, too many open files kErrTooManyFiles, anything else kErrPathFileAccess.
LONG ErrorNumberFromErrno(int error, LONG not_found = kErrFileNotFound);

}  // namespace host
