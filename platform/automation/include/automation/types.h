// Basic types of the component object model: integer types, status codes, GUIDs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = uint8_t;
using CHAR = char;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using BOOL = int32_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
// 8-bit strings of the system's code page, and an integer as wide as a pointer.
using LPSTR = char*;
using LPCSTR = const char*;
using INT_PTR = intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// True is -1, all 16 bits set, so a bitwise NOT turns it into VARIANT_FALSE, whereas ~1 would be
// -2 and still nonzero. Storing TRUE (1) in a VARIANT_BOOL gives a value that does not equal
// VARIANT_TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// These ask for the user's or the system's configured locale and do not name a particular
// language.
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// A 64-bit currency value scaled by 10,000.
union CY {
    // Counts ten-thousandths: 12.34 is held as 123400.
    LONGLONG int64;
};

// ---- status codes ---------------------------------------------------------------------------

constexpr bool SUCCEEDED(HRESULT hr) {
    // The top bit marks failure and is the sign bit of the signed HRESULT. S_FALSE (1) is
    // therefore a success, which a plain comparison with S_OK would miss.
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Returns the status of `expr` from the enclosing function when it is a failure:
// `RETURN_IF_FAILED(site->GetSurface(&surface));`.
#define RETURN_IF_FAILED(expr)       \
    do {                             \
        HRESULT hr_ = (expr);        \
        if (FAILED(hr_)) return hr_; \
    } while (0)
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
    // The fields are not masked, so a code above 0xFFFF would spill into the facility bits.
    // Severity 1, facility 7 and code 5 give 0x80070005, which is E_ACCESSDENIED.
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
    // Zero stays S_OK, and a value with the top bit set is taken to be an HRESULT already and
    // passes unchanged. Others keep their low 16 bits under 0x8007: 2 becomes 0x80070002.
    return static_cast<int32_t>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : static_cast<HRESULT>((code & 0xFFFF) | 0x80070000u);
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) {
    // Drops severity and facility, so 0x80070005 gives 5. The result identifies a Win32 error only
    // if the facility was 7.
    return static_cast<uint32_t>(hr) & 0xFFFF;
}

// Pastes a `u` onto the literal, so the argument must be a bare number, then casts to the signed
// type: 0x80004005 becomes -2147467259, which FAILED recognises. It is undefined again after the
// last code, so includers never see it.
#define AUTOMATION_HR(x) static_cast<HRESULT>(x##u)
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = AUTOMATION_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = AUTOMATION_HR(0x80004002);
constexpr HRESULT E_POINTER = AUTOMATION_HR(0x80004003);
constexpr HRESULT E_ABORT = AUTOMATION_HR(0x80004004);
constexpr HRESULT E_FAIL = AUTOMATION_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = AUTOMATION_HR(0x8000FFFF);
// This and the next three are Win32 errors in HRESULT form: HRESULT_FROM_WIN32 of 5, 6, 14 and 87
// gives the same values.
constexpr HRESULT E_ACCESSDENIED = AUTOMATION_HR(0x80070005);
constexpr HRESULT E_HANDLE = AUTOMATION_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = AUTOMATION_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = AUTOMATION_HR(0x80070057);

// The 0x8004 prefix is the interface-specific facility, where another interface may use the same
// number for something else; read such a code together with the call that returned it.
constexpr HRESULT CLASS_E_NOAGGREGATION = AUTOMATION_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = AUTOMATION_HR(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = AUTOMATION_HR(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = AUTOMATION_HR(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = AUTOMATION_HR(0x80040152);
constexpr HRESULT REGDB_E_INVALIDVALUE = AUTOMATION_HR(0x80040153);
constexpr HRESULT REGDB_E_CLASSNOTREG = AUTOMATION_HR(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = AUTOMATION_HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = AUTOMATION_HR(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = AUTOMATION_HR(0x800401F9);
constexpr HRESULT SELFREG_E_TYPELIB = AUTOMATION_HR(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = AUTOMATION_HR(0x80040201);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = AUTOMATION_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = AUTOMATION_HR(0x80020003);
// Also the value that a VT_ERROR VARIANT carries to mark an optional argument left out of a call.
constexpr HRESULT DISP_E_PARAMNOTFOUND = AUTOMATION_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = AUTOMATION_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = AUTOMATION_HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = AUTOMATION_HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = AUTOMATION_HR(0x80020008);
// The callee raised an error of its own; Invoke describes it in the EXCEPINFO the caller supplied.
constexpr HRESULT DISP_E_EXCEPTION = AUTOMATION_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = AUTOMATION_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = AUTOMATION_HR(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = AUTOMATION_HR(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = AUTOMATION_HR(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = AUTOMATION_HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = AUTOMATION_HR(0x8002000F);
constexpr HRESULT DISP_E_BADCALLEE = AUTOMATION_HR(0x80020010);
constexpr HRESULT DISP_E_NOTACOLLECTION = AUTOMATION_HR(0x80020011);

// Type library codes share the 0x8002 prefix with the DISP_E_ group, so the facility cannot tell
// them apart; the ones here have a low word of 0x8000 or more.
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = AUTOMATION_HR(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = AUTOMATION_HR(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = AUTOMATION_HR(0x80029C4A);
constexpr HRESULT TYPE_E_INVALIDSTATE = AUTOMATION_HR(0x80028029);
constexpr HRESULT TYPE_E_REGISTRYACCESS = AUTOMATION_HR(0x8002801C);
constexpr HRESULT TYPE_E_IOERROR = AUTOMATION_HR(0x80028CA2);
constexpr HRESULT TYPE_E_INVDATAREAD = AUTOMATION_HR(0x80028018);
constexpr HRESULT TYPE_E_UNSUPFORMAT = AUTOMATION_HR(0x80028019);
constexpr HRESULT TYPE_E_BADMODULEKIND = AUTOMATION_HR(0x800288BD);
constexpr HRESULT TYPE_E_DUPLICATEID = AUTOMATION_HR(0x800288C6);
constexpr HRESULT TYPE_E_AMBIGUOUSNAME = AUTOMATION_HR(0x8002802C);
constexpr HRESULT TYPE_E_NAMECONFLICT = AUTOMATION_HR(0x8002802D);
constexpr HRESULT TYPE_E_UNDEFINEDTYPE = AUTOMATION_HR(0x80028027);
constexpr HRESULT TYPE_E_WRONGTYPEKIND = AUTOMATION_HR(0x8002802A);

constexpr HRESULT CO_E_NOTINITIALIZED = AUTOMATION_HR(0x800401F0);
// Returned when a thread already initialised for one threading model asks for a different one.
constexpr HRESULT RPC_E_CHANGED_MODE = AUTOMATION_HR(0x80010106);

// The sound devices' own.
constexpr HRESULT DSERR_NODRIVER = AUTOMATION_HR(0x88780078);
constexpr HRESULT DSERR_BADFORMAT = AUTOMATION_HR(0x88780064);
constexpr HRESULT DSERR_INVALIDCALL = AUTOMATION_HR(0x88780032);
#undef AUTOMATION_HR

// ---- GUIDs ----------------------------------------------------------------------------------

struct GUID {
    // The first three fields are integers in native byte order and Data4 is plain bytes, so on a
    // little-endian machine the memory image differs from the order of the digits in the text
    // form.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
    // A bytewise comparison works because the fields take 4 + 2 + 2 + 8 = 16 bytes with no
    // padding; a field that introduced padding would make equal ids compare unequal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
// IID and CLSID are aliases of GUID, so these named forms run the same comparison and the compiler
// does not object to mixing kinds of id.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

// Serves as the initial id in TypeView and ImplTypeView until a real one is filled in.
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
