// Type libraries: the description of a server library's enumerations, interfaces and classes, read
// from a JSON text and served through ITypeLib and ITypeInfo.
//
// One description per server library is the single source of truth: it is embedded in the library
// binary as its TYPELIB resource, registered with the library, and drives late-bound dispatch
// (names, dispatch ids, argument types, optional arguments and their defaults).
//
// ---- Description format ------------------------------------------------------------------------
//
//   {
//     "name": "ORVELALib",                       // library name (required)
//     "uuid": "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",  // library id (required)
//     "version": "1.0",                          // major.minor (required)
//     "lcid": 1033,                              // optional, default 0
//     "helpstring": "Orvela 1.0 Type Library",   // optional
//     "enums": [
//       { "name": "OrvEncoding", "helpstring": "...",          // "uuid" optional
//         "members": [ { "name": "ENC_UNKNOWN", "value": 0, "helpstring": "..." }, ... ] }
//     ],
//     "interfaces": [
//       { "name": "IMessage", "uuid": "{...}", "kind": "dual",   // "dual" or "dispatch"
//         "helpstring": "IMessage Interface",
//         "members": [                                            // in function-table order
//           { "name": "GetHeader", "dispid": 4, "kind": "method", "helpstring": "method GetHeader",
//             "params": [
//               { "name": "Header", "type": "BSTR" },
//               { "name": "Decode", "type": "VARIANT_BOOL", "default": -1 },
//               { "name": "GetAll", "type": "VARIANT_BOOL", "default": 0 },
//               { "name": "pResult", "type": "BSTR*", "flags": ["out", "retval"] } ] },
//           { "name": "Date", "dispid": "0x6003000D", "kind": "propget", ... }
//         ] }
//     ],
//     "coclasses": [
//       { "name": "Message", "uuid": "{...}", "helpstring": "Message Class",
//         "creatable": true,            // optional, default true
//         "control": false,             // optional: an ActiveX control class
//         "default": "IMessage",        // default interface (required)
//         "source": "__Counter",        // default event interface (optional)
//         "interfaces": [ "IOther" ] }  // further implemented interfaces (optional)
//     ]
//   }
//
// Names are identifiers and compare case-insensitively; type names are unique in a library.
// Interfaces may be marked "hidden": true; types and the library may carry a "helpcontext" number.
// Unknown keys are refused, so a misspelt key does not go unnoticed.
// Members: "kind" is "method" (default), "propget", "propput" or "propputref"; "dispid" is a number
// or a "0x..." text. Within an interface a dispid is used once per kind, members sharing one are
// the get and put of one property (never a method), and a name has one dispid. Every member
// returns a status code; a value is returned through a last parameter flagged "retval" (a propget
// has one; a propput has none and takes the value as its last parameter). "helpstring" is optional
// everywhere.
// Parameters: "flags" is a list of "in", "out", "retval", "optional" (default ["in"]). A parameter
// with a "default" is optional, and no required parameter follows an optional one. An optional
// parameter without a default receives a "missing" VARIANT when it is VARIANT-typed and the zero
// value of its type otherwise. Defaults are JSON numbers, booleans (true = -1 for VARIANT_BOOL),
// texts, or for an enumeration the name of one of its members.
// Types: "BSTR", "VARIANT_BOOL", "LONG", "ULONG", "SHORT", "BYTE", "FLOAT", "DOUBLE", "DATE", "CY",
// "VARIANT", "IDispatch*", "IUnknown*", "OLE_COLOR" (an unsigned 32-bit colour; a negative LONG
// passed for it keeps its bits), the name of an enumeration of the library (a LONG), "I*" for an
// interface I of the library (an IDispatch*), and the pointer form of any of these ("BSTR*",
// "VARIANT*", "IDispatch**", ...) for "out" and by-reference parameters.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/oleauto.h"
#include "automation/types.h"
#include "automation/unknwn.h"
#include "automation/variant.h"

// ---- descriptions handed out by ITypeLib / ITypeInfo
// ---------------------------------------------

using HREFTYPE = DWORD;

enum TYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };

enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
};

enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };

enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 };

enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FLICENSED = 0x4;
constexpr WORD TYPEFLAG_FPREDECLID = 0x8;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FCONTROL = 0x20;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
constexpr WORD TYPEFLAG_FAGGREGATABLE = 0x400;
constexpr WORD TYPEFLAG_FREPLACEABLE = 0x800;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;
constexpr INT IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8;

constexpr USHORT PARAMFLAG_NONE = 0x0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FLCID = 0x4;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;  // VT_PTR: the type pointed to
        HREFTYPE hreftype;  // VT_USERDEFINED: the referenced type, for GetRefTypeInfo
    };
    VARTYPE vt;
};

struct PARAMDESCEX {
    ULONG cBytes;
    VARIANTARG varDefaultValue;
};

struct PARAMDESC {
    PARAMDESCEX* pparamdescex;  // set when wParamFlags has PARAMFLAG_FHASDEFAULT
    USHORT wParamFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    union {
        ULONG oInst;
        VARIANT* lpvarValue;  // VAR_CONST: the value of an enumeration member
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

// ---- the interfaces
// ------------------------------------------------------------------------------

// One type of a library: an enumeration, an interface (dual or dispatch) or a class.
//
// A dual interface is served as TKIND_DISPATCH with TYPEFLAG_FDUAL, as Windows does; its
// function-table view (TKIND_INTERFACE) is GetRefTypeOfImplType(-1). In the dispatch view the
// [retval] parameter is the function's result (elemdescFunc) and not counted in cParams; in the
// function-table view every parameter is listed and the result is VT_HRESULT. Only the members of
// the description are listed: the inherited IUnknown and IDispatch members are not, and an
// interface reports no implemented types (cImplTypes = 0).
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
    // The member's name followed by its parameters' names.
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
    // Case-insensitive: rgszNames[0] is a member name, the rest are its parameters' names, whose
    // positions come back in rgMemId[1..]. Unknown names get MEMBERID_NIL and DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    // memid MEMBERID_NIL describes the type itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
    virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;

  protected:
    ~ITypeInfo() = default;
};

// A loaded type library. Its types are numbered in the order of the description: enumerations,
// then interfaces, then classes.
struct ITypeLib : IUnknown {
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    // index -1 documents the library itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    // Whether a type or member of the library has this name (case-insensitive); when it has,
    // szNameBuf is overwritten with the name as the library spells it.
    virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
    // Up to *pcFound types holding a type or member of this name; *pcFound gets the number found.
    virtual HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                             MEMBERID* rgMemId, USHORT* pcFound) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

  protected:
    ~ITypeLib() = default;
};

// ---- loading ----------------------------------------------------------------------------------

// Reads a library description (the text of a TYPELIB resource). On success *out holds a new
// reference. Errors never throw: E_POINTER for a null out, TYPE_E_INVDATAREAD for text that is not
// JSON, TYPE_E_UNSUPFORMAT for a malformed description, TYPE_E_UNDEFINEDTYPE for an unknown type,
// TYPE_E_DUPLICATEID for a dispatch id used twice, TYPE_E_NAMECONFLICT for a name used twice,
// TYPE_E_ELEMENTNOTFOUND for a missing default interface; the message naming the place is in
// LastTypeLibError() and, when given, in *error.
HRESULT LoadTypeLibFromText(std::string_view text, ITypeLib** out);
HRESULT LoadTypeLibFromText(std::string_view text, ITypeLib** out, std::string* error);

// The message of the last failed LoadTypeLibFromText of the calling thread ("" after a success).
std::string LastTypeLibError();

// ---- a C++ view of one type ---------------------------------------------------------------------

namespace automation {

// One parameter as a dispatch caller sees it.
struct ParamView {
    std::string name;
    VARTYPE vt = VT_EMPTY;  // VT_I4 for an enumeration, VT_DISPATCH for an interface of the library
    bool by_ref = false;    // a pointer form: the value goes in and/or comes back by reference
    USHORT flags = 0;       // PARAMFLAG_*
    Variant default_value;  // when flags has PARAMFLAG_FHASDEFAULT
};

struct MemberView {
    std::string name;
    std::string help;
    MEMBERID dispid = MEMBERID_NIL;
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<ParamView> params;  // without the [retval] one
    VARTYPE result_vt = VT_VOID;    // the [retval] value's type; VT_VOID when there is none
};

struct ImplTypeView {
    std::string name;
    GUID guid = GUID_NULL;
    INT flags = 0;  // IMPLTYPEFLAG_*
};

struct TypeView {
    std::string name;
    std::string help;
    GUID guid = GUID_NULL;
    TYPEKIND kind = TKIND_ENUM;
    WORD flags = 0;                                    // TYPEFLAG_*
    std::vector<MemberView> members;                   // interfaces, in function-table order
    std::vector<std::pair<std::string, LONG>> values;  // enumerations
    std::vector<ImplTypeView> implemented;             // classes

    // The member of that name (case-insensitive) and kind, or null.
    const MemberView* Find(std::string_view name, INVOKEKIND kind = INVOKE_FUNC) const;
    const MemberView* Find(MEMBERID dispid, INVOKEKIND kind) const;
};

// Reads a type through its ITypeInfo (the dispatch view for interfaces).
HRESULT DescribeType(ITypeInfo* info, TypeView* out);

}  // namespace automation
