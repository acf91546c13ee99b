// The one list of status names.
#include "automation/status.h"

#include <cstdio>

namespace automation {
namespace {

// Pairs result codes with their symbolic names in one constant table and turns a code into text
// for messages. StatusNames exposes the table itself, while StatusName searches it and falls back
// first to a numbered run-time error form and then to the plain hex from StatusHex. The table is
// fixed at compile time, so nothing needs setting up before a call.
#define STATUS(name) \
    { name, #name }
// Codes of the system error table that the suite passes on as results (HRESULT_FROM_WIN32).
#define WIN32_STATUS(code, name) \
    { HRESULT_FROM_WIN32(code), name }

// StatusName takes the first entry whose value matches, so if two names share a value the earlier
// one is shown. WIN32_STATUS entries are stored already converted: code 2 is held as 0x80070002.
constexpr StatusEntry kStatusNames[] = {
    STATUS(S_OK),
    STATUS(S_FALSE),
    STATUS(E_NOTIMPL),
    STATUS(E_NOINTERFACE),
    STATUS(E_POINTER),
    STATUS(E_ABORT),
    STATUS(E_FAIL),
    STATUS(E_UNEXPECTED),
    STATUS(E_ACCESSDENIED),
    STATUS(E_HANDLE),
    STATUS(E_OUTOFMEMORY),
    STATUS(E_INVALIDARG),
    STATUS(CLASS_E_NOAGGREGATION),
    STATUS(CLASS_E_CLASSNOTAVAILABLE),
    STATUS(REGDB_E_READREGDB),
    STATUS(REGDB_E_WRITEREGDB),
    STATUS(REGDB_E_KEYMISSING),
    STATUS(REGDB_E_INVALIDVALUE),
    STATUS(REGDB_E_CLASSNOTREG),
    STATUS(CO_E_CLASSSTRING),
    STATUS(CO_E_DLLNOTFOUND),
    STATUS(CO_E_ERRORINDLL),
    STATUS(CO_E_NOTINITIALIZED),
    STATUS(RPC_E_CHANGED_MODE),
    STATUS(SELFREG_E_TYPELIB),
    STATUS(SELFREG_E_CLASS),
    STATUS(DISP_E_UNKNOWNINTERFACE),
    STATUS(DISP_E_MEMBERNOTFOUND),
    STATUS(DISP_E_PARAMNOTFOUND),
    STATUS(DISP_E_TYPEMISMATCH),
    STATUS(DISP_E_UNKNOWNNAME),
    STATUS(DISP_E_NONAMEDARGS),
    STATUS(DISP_E_BADVARTYPE),
    STATUS(DISP_E_EXCEPTION),
    STATUS(DISP_E_OVERFLOW),
    STATUS(DISP_E_BADINDEX),
    STATUS(DISP_E_UNKNOWNLCID),
    STATUS(DISP_E_ARRAYISLOCKED),
    STATUS(DISP_E_BADPARAMCOUNT),
    STATUS(DISP_E_PARAMNOTOPTIONAL),
    STATUS(DISP_E_BADCALLEE),
    STATUS(DISP_E_NOTACOLLECTION),
    STATUS(TYPE_E_ELEMENTNOTFOUND),
    STATUS(TYPE_E_LIBNOTREGISTERED),
    STATUS(TYPE_E_CANTLOADLIBRARY),
    STATUS(TYPE_E_INVALIDSTATE),
    STATUS(TYPE_E_REGISTRYACCESS),
    STATUS(TYPE_E_IOERROR),
    STATUS(TYPE_E_INVDATAREAD),
    STATUS(TYPE_E_UNSUPFORMAT),
    STATUS(TYPE_E_BADMODULEKIND),
    STATUS(TYPE_E_DUPLICATEID),
    STATUS(TYPE_E_AMBIGUOUSNAME),
    STATUS(TYPE_E_NAMECONFLICT),
    STATUS(TYPE_E_UNDEFINEDTYPE),
    STATUS(TYPE_E_WRONGTYPEKIND),
    STATUS(DSERR_NODRIVER),
    STATUS(DSERR_BADFORMAT),
    STATUS(DSERR_INVALIDCALL),
    WIN32_STATUS(2, "ERROR_FILE_NOT_FOUND"),
    WIN32_STATUS(11, "ERROR_BAD_FORMAT"),
    WIN32_STATUS(13, "ERROR_INVALID_DATA"),
    WIN32_STATUS(30, "ERROR_READ_FAULT"),
    WIN32_STATUS(1812, "ERROR_RESOURCE_DATA_NOT_FOUND"),
    WIN32_STATUS(1813, "ERROR_RESOURCE_TYPE_NOT_FOUND"),
    WIN32_STATUS(1814, "ERROR_RESOURCE_NAME_NOT_FOUND"),
};

#undef STATUS
#undef WIN32_STATUS

// Run-time error numbers travel as 0x800A0000 | number.
constexpr uint32_t kRunTimeErrorBase = 0x800A0000u;

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const StatusEntry> StatusNames() {
    return kStatusNames;
}

std::string StatusHex(HRESULT hr) {
    char text[16];
    // The cast is needed because HRESULT is signed and %X expects an unsigned value. The result is
    // 10 characters plus the terminator, which fits in 16.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string StatusName(HRESULT hr) {
    for (const StatusEntry& entry : kStatusNames)
        if (entry.value == hr) return entry.name;
    const auto bits = static_cast<uint32_t>(hr);
    // Reached when the table has no match. For 0x800A01AD the upper half equals the base and the
    // lower half is 0x1AD, giving "CTL_E_429".
    if ((bits & 0xFFFF0000u) == kRunTimeErrorBase) return "CTL_E_" + std::to_string(bits & 0xFFFF);
    return StatusHex(hr);
}

}  // namespace automation
