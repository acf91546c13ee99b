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

// The classic description of a run-time error number ("File not found" for 53), or empty.
std::u16string DescribeErrorNumber(LONG number);

}  // namespace host
