// The in-memory form of a library description, as read by typelib_parse.cpp and served by
// typelib.cpp. Internal to the automation library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/typelib.h"

namespace automation::tlb {

// A value held without ownership worries: materialised as a VARIANT when handed out.
struct Value {
    VARTYPE vt = VT_EMPTY;
    LONGLONG i = 0;    // VT_I2, VT_I4, VT_UI4, VT_UI1, VT_BOOL, VT_ERROR, VT_CY (int64)
    double d = 0;      // VT_R4, VT_R8, VT_DATE
    std::u16string s;  // VT_BSTR
};

// How a member kind is spelled in a description ("method", "propget", "propput", "propputref"); "?"
// for a value that is none of them.
const char* KindName(INVOKEKIND kind);

// Writes the value into an uninitialised VARIANT (allocating a BSTR where needed).
HRESULT ValueToVariant(const Value& value, VARIANT* out);

// A type as spelled in the description.
struct TypeRef {
    VARTYPE base = VT_EMPTY;  // VT_BSTR ... VT_UNKNOWN, or VT_USERDEFINED for an enum/interface
    HREFTYPE href = 0;        // VT_USERDEFINED: index of the type in the library
    int pointers = 0;         // number of '*' beyond the type's own (IDispatch* has 0, IFoo* has 1)
    bool is_enum = false;
    std::string spelled;

    // What crosses the dispatch boundary: the variant type and whether it is by reference.
    VARTYPE AutomationVt() const;
    bool ByRef() const;
};

struct Param {
    std::string name;
    TypeRef type;
    USHORT flags = PARAMFLAG_FIN;
    Value default_value;  // when flags has PARAMFLAG_FHASDEFAULT
};

struct Member {
    std::string name;
    std::string help;
    MEMBERID id = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<Param> params;  // all parameters, the [retval] one last when present
    bool has_retval = false;
};

struct EnumValue {
    std::string name;
    std::string help;
    LONG value = 0;
};

struct Impl {
    HREFTYPE href = 0;
    INT flags = 0;
};

struct Type {
    TYPEKIND kind = TKIND_ENUM;  // TKIND_ENUM, TKIND_DISPATCH (dual or not) or TKIND_COCLASS
    bool dual = false;
    std::string name;
    std::string help;
    DWORD help_context = 0;
    GUID guid = GUID_NULL;
    WORD flags = 0;
    std::vector<Member> members;
    std::vector<EnumValue> values;
    std::vector<Impl> impls;  // coclass: default first, then the default source, then the rest
};

struct Library {
    std::string name;
    std::string help;
    DWORD help_context = 0;
    GUID guid = GUID_NULL;
    LCID lcid = 0;
    WORD major = 0;
    WORD minor = 0;
    std::vector<Type> types;  // enums, interfaces, classes
};

// Reads and checks a description. On failure returns the status and sets *error.
HRESULT ParseLibrary(std::string_view text, Library* out, std::string* error);

// The model behind one of this library's type infos; null for any other ITypeInfo.
const Type* ModelOf(ITypeInfo* info);

// Memory id of the i-th member of an enumeration.
constexpr MEMBERID EnumMemberId(size_t i) {
    return static_cast<MEMBERID>(0x40000000 + i);
}

}  // namespace automation::tlb
