// Type libraries read from descriptions: what ITypeLib / ITypeInfo and the TypeView report, and
// how faulty descriptions are refused.
#include <gtest/gtest.h>

#include <string>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/guid.h"
#include "automation/typelib.h"
#include "sample.h"

using automation::Bstr;
using automation::ComPtr;

namespace {

// Loads JSON descriptions with LoadTypeLibFromText and checks the result from several sides. The
// SampleLib tests load the text from ReadSample afresh in SetUp and go from lib_ to ITypeInfo
// objects, to raw descriptors and to the TypeView that DescribeType fills. A descriptor obtained
// from a Get call goes back to the same object through the matching Release call, after the last
// use of pointers into it. The TypeLibErrors tests build small descriptions with Library and
// Replace and compare the status, the message and LastTypeLibError.
GUID Guid(const char* text) {
    GUID g = GUID_NULL;
    EXPECT_TRUE(automation::GuidFromString(std::string_view(text), &g)) << text;
    return g;
}

// These identifiers must stay equal to the uuids in the sample description, since the tests both
// look types up by them and compare them with reported attributes. Only the last byte differs,
// from 01 to 04.
const GUID kLibId = Guid("{5A3C1E20-7B44-4D0E-9A61-2F8B0C1D3E01}");
const GUID kSampleIid = Guid("{5A3C1E20-7B44-4D0E-9A61-2F8B0C1D3E02}");
const GUID kEventsIid = Guid("{5A3C1E20-7B44-4D0E-9A61-2F8B0C1D3E03}");
const GUID kSampleClsid = Guid("{5A3C1E20-7B44-4D0E-9A61-2F8B0C1D3E04}");

// Fixture that gives each test a freshly loaded sample library. Its helpers turn a GUID into an
// ITypeInfo or straight into a TypeView.
class SampleLib : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use lib_
        // without checking it for null.
        ASSERT_EQ(LoadTypeLibFromText(ReadSample(), &lib_, &error), S_OK) << error;
        ASSERT_EQ(error, "");
    }
    // Looks a type up by its GUID. The ASSERT macros need a function that returns void, so a
    // failed lookup is recorded with EXPECT and the pointer is returned all the same.
    ComPtr<ITypeInfo> Info(const GUID& guid) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, &info), S_OK);
        return info;
    }
    automation::TypeView View(const GUID& guid) {
        automation::TypeView view;
        // The temporary pointer from Info lives until the end of the full expression, so the raw
        // pointer stays valid throughout DescribeType.
        EXPECT_EQ(automation::DescribeType(Info(guid).get(), &view), S_OK);
        return view;
    }
    ComPtr<ITypeLib> lib_;
};

TEST_F(SampleLib, LibraryAttributesAndDocumentation) {
    TLIBATTR* attr = nullptr;
    // The library hands out the attribute structure on loan, and it must go back through
    // ReleaseTLibAttr on the same library once the fields have been read.
    ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kLibId);
    EXPECT_EQ(attr->lcid, 1033u);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 2);
    lib_->ReleaseTLibAttr(attr);

    Bstr name, doc;
    // Starts at 99 so that the expected 0 can only come from the call.
    DWORD context = 99;
    // Index -1 asks for the documentation of the library itself; 0 and up name its types.
    ASSERT_EQ(lib_->GetDocumentation(-1, &name, &doc, &context, nullptr), S_OK);
    EXPECT_EQ(name, u"SampleLib");
    EXPECT_EQ(doc, u"Sample 1.2 Type Library");
    EXPECT_EQ(context, 0u);

    // Types in description order: enumerations, interfaces, classes.
    ASSERT_EQ(lib_->GetTypeInfoCount(), 5u);
    // The position in this list is the type index. Other tests rely on it: they fetch SampleShade
    // as 0 and Hidden as 4, and expect ISample to report 1.
    const std::pair<const char16_t*, TYPEKIND> expected[] = {{u"SampleShade", TKIND_ENUM},
                                                             {u"ISample", TKIND_DISPATCH},
                                                             {u"__SampleEvents", TKIND_DISPATCH},
                                                             {u"Sample", TKIND_COCLASS},
                                                             {u"Hidden", TKIND_COCLASS}};
    for (UINT i = 0; i < 5; ++i) {
        TYPEKIND kind;
        ASSERT_EQ(lib_->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, expected[i].second) << i;
        ASSERT_EQ(lib_->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(name, expected[i].first);
    }
    TYPEKIND kind;
    // Five types have the indices 0 to 4, so 5 is the first one out of range.
    EXPECT_EQ(lib_->GetTypeInfoType(5, &kind), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib_->GetDocumentation(5, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(GUID_NULL, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(none.get(), nullptr);
}

TEST_F(SampleLib, InterfaceViewGivesNamesDispidsParametersAndFlags) {
    automation::TypeView view = View(kSampleIid);
    EXPECT_EQ(view.name, "ISample");
    EXPECT_EQ(view.help, "ISample Interface");
    EXPECT_EQ(view.kind, TKIND_DISPATCH);
    EXPECT_TRUE(view.flags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(view.flags & TYPEFLAG_FDISPATCHABLE);
    // The get and the put of a property are separate members, so Count adds two to this number.
    ASSERT_EQ(view.members.size(), 17u);

    // Found in lower case, yet the view reports the name in the library's own spelling.
    const automation::MemberView* header = view.Find("getheader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->name, "GetHeader");
    EXPECT_EQ(header->dispid, 2);
    EXPECT_EQ(header->help, "method GetHeader");
    EXPECT_EQ(header->result_vt, VT_BSTR);
    ASSERT_EQ(header->params.size(), 3u);  // the retval is the result, not a parameter
    EXPECT_EQ(header->params[0].name, "Header");
    EXPECT_EQ(header->params[0].vt, VT_BSTR);
    EXPECT_EQ(header->params[0].flags, PARAMFLAG_FIN);
    EXPECT_EQ(header->params[1].name, "Decode");
    EXPECT_EQ(header->params[1].vt, VT_BOOL);
    // The flag values are 1 for in, 0x10 for optional and 0x20 for a default, together 0x31. A
    // parameter with a default thus counts as optional too.
    EXPECT_EQ(header->params[1].flags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    EXPECT_EQ(header->params[1].default_value.VarType(), VT_BOOL);
    // True is -1 in a VARIANT_BOOL, with all 16 bits set, so a comparison with 1 would fail.
    EXPECT_EQ(header->params[1].default_value.Raw().boolVal, -1);
    EXPECT_EQ(header->params[2].default_value.Raw().boolVal, 0);

    // The get and the put of Count share dispid 3, so the invoke kind has to pick between them,
    // whether the search goes by name or by dispid.
    const automation::MemberView* put = view.Find("Count", INVOKE_PROPERTYPUT);
    ASSERT_NE(put, nullptr);
    EXPECT_EQ(put->dispid, 3);
    ASSERT_EQ(put->params.size(), 1u);
    EXPECT_EQ(put->params[0].name, "newVal");
    EXPECT_EQ(put->result_vt, VT_VOID);
    const automation::MemberView* get = view.Find(3, INVOKE_PROPERTYGET);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->result_vt, VT_I4);
    EXPECT_TRUE(get->params.empty());

    const automation::MemberView* swap = view.Find("Swap");
    ASSERT_NE(swap, nullptr);
    // The pointer is reported in by_ref, while vt names the type it points to.
    EXPECT_TRUE(swap->params[0].by_ref);
    EXPECT_EQ(swap->params[0].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
    EXPECT_EQ(swap->params[1].vt, VT_BSTR);

    // Enumerations are LONG, interfaces IDispatch, colours ULONG; hexadecimal dispids.
    const automation::MemberView* darker = view.Find("Darker");
    ASSERT_NE(darker, nullptr);
    EXPECT_EQ(darker->params[0].vt, VT_I4);
    // The description gives the default as an enumeration name, which is resolved to that entry's
    // number.
    EXPECT_EQ(darker->params[0].default_value.Raw().lVal, 1);  // "shMedium"
    EXPECT_EQ(darker->result_vt, VT_I4);
    EXPECT_EQ(view.Find("Clone")->result_vt, VT_DISPATCH);
    EXPECT_EQ(view.Find("Color", INVOKE_PROPERTYGET)->result_vt, VT_UI4);
    const automation::MemberView* record = view.Find("Record");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispid, 0x60030010);
    // Optional without a default: the flags are 1 + 2 + 0x10 = 0x13, and the bit for a default
    // value stays clear.
    EXPECT_EQ(record->params[0].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FOPT);
    EXPECT_EQ(view.Find("Describe")->params[0].vt, VT_VARIANT);
    EXPECT_EQ(view.Find("Fail")->result_vt, VT_VOID);
}

TEST_F(SampleLib, FuncDescInDispatchAndFunctionTableViews) {
    ComPtr<ITypeInfo> info = Info(kSampleIid);
    FUNCDESC* fd = nullptr;
    // The argument is the position in the function list, not the dispid: GetHeader is at index 1
    // and has dispid 2.
    ASSERT_EQ(info->GetFuncDesc(1, &fd), S_OK);  // GetHeader
    EXPECT_EQ(fd->memid, 2);
    EXPECT_EQ(fd->invkind, INVOKE_FUNC);
    EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
    EXPECT_EQ(fd->cParams, 3);
    // Decode and GetAll are the optional ones of the three; Header is required.
    EXPECT_EQ(fd->cParamsOpt, 2);
    EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_BSTR);
    // A reference into fd, valid only until ReleaseFuncDesc below. The default value is reached
    // through the same descriptor.
    const PARAMDESC& decode = fd->lprgelemdescParam[1].paramdesc;
    ASSERT_NE(decode.pparamdescex, nullptr);
    EXPECT_EQ(decode.pparamdescex->varDefaultValue.vt, VT_BOOL);
    EXPECT_EQ(decode.pparamdescex->varDefaultValue.boolVal, VARIANT_TRUE);
    info->ReleaseFuncDesc(fd);

    // The function-table view of the dual interface lists the retval and returns a status.
    HREFTYPE ref = 0;
    // Index -1 is the request for the other view of a dual interface. The handle it yields is
    // turned into an ITypeInfo by the object that issued it.
    ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ComPtr<ITypeInfo> vtable;
    ASSERT_EQ(info->GetRefTypeInfo(ref, &vtable), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    // Both views carry the same GUID, so the type kind is what tells them apart.
    EXPECT_EQ(attr->guid, kSampleIid);
    // The same 17 functions as in the dispatch view, so index 1 below is GetHeader again.
    EXPECT_EQ(attr->cFuncs, 17);
    vtable->ReleaseTypeAttr(attr);
    ASSERT_EQ(vtable->GetFuncDesc(1, &fd), S_OK);
    EXPECT_EQ(fd->funckind, FUNC_PUREVIRTUAL);
    // The three parameters plus the retval, which comes last at index 3.
    EXPECT_EQ(fd->cParams, 4);
    EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
    const ELEMDESC& result = fd->lprgelemdescParam[3];
    EXPECT_EQ(result.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    // The retval is a pointer to the result: what the dispatch view returns as a BSTR is written
    // here through a BSTR pointer, because the return value is taken up by the status.
    ASSERT_EQ(result.tdesc.vt, VT_PTR);
    EXPECT_EQ(result.tdesc.lptdesc->vt, VT_BSTR);
    vtable->ReleaseFuncDesc(fd);

    // An enumeration parameter refers to its type.
    ASSERT_EQ(info->GetFuncDesc(11, &fd), S_OK);  // Darker
    // The raw descriptor keeps the reference to the enumeration, whereas the TypeView of the same
    // parameter reports plain VT_I4.
    ASSERT_EQ(fd->lprgelemdescParam[0].tdesc.vt, VT_USERDEFINED);
    ComPtr<ITypeInfo> shade;
    ASSERT_EQ(info->GetRefTypeInfo(fd->lprgelemdescParam[0].tdesc.hreftype, &shade), S_OK);
    // The type handle is read from fd before this release; shade holds its own reference and stays
    // usable afterwards.
    info->ReleaseFuncDesc(fd);
    Bstr name;
    // MEMBERID_NIL asks for the documentation of the type itself instead of one of its members.
    ASSERT_EQ(shade->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name, u"SampleShade");

    // A text default.
    ASSERT_EQ(info->GetFuncDesc(16, &fd), S_OK);  // Greet
    ASSERT_NE(fd->lprgelemdescParam[0].paramdesc.pparamdescex, nullptr);
    // whom points into fd, so its string must be compared before the descriptor is released.
    const VARIANT& whom = fd->lprgelemdescParam[0].paramdesc.pparamdescex->varDefaultValue;
    ASSERT_EQ(whom.vt, VT_BSTR);
    EXPECT_EQ(std::u16string_view(whom.bstrVal, SysStringLen(whom.bstrVal)), u"world");
    info->ReleaseFuncDesc(fd);

    // Seventeen functions have the indices 0 to 16.
    EXPECT_EQ(info->GetFuncDesc(17, &fd), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeLib> owner;
    UINT index = 0;
    ASSERT_EQ(info->GetContainingTypeLib(&owner, &index), S_OK);
    // The type leads back to the very library object it came from, not to a second copy.
    EXPECT_EQ(owner.get(), lib_.get());
    EXPECT_EQ(index, 1u);
}

TEST_F(SampleLib, EnumerationAndClassViews) {
    ComPtr<ITypeInfo> shade;
    ASSERT_EQ(lib_->GetTypeInfo(0, &shade), S_OK);
    automation::TypeView e;
    ASSERT_EQ(automation::DescribeType(shade.get(), &e), S_OK);
    EXPECT_EQ(e.kind, TKIND_ENUM);
    using V = std::pair<std::string, LONG>;
    // Entries keep the order of the description together with their values: the third one has the
    // value 16, not its position 2.
    EXPECT_EQ(e.values, (std::vector<V>{{"shLight", 0}, {"shMedium", 1}, {"shDark", 16}}));
    VARDESC* vd = nullptr;
    ASSERT_EQ(shade->GetVarDesc(2, &vd), S_OK);
    EXPECT_EQ(vd->varkind, VAR_CONST);
    EXPECT_EQ(vd->lpvarValue->vt, VT_I4);
    EXPECT_EQ(vd->lpvarValue->lVal, 16);
    Bstr doc;
    // The member id from the descriptor links a constant to its help text; neither its index nor
    // its value serves for that.
    ASSERT_EQ(shade->GetDocumentation(vd->memid, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(doc, u"the darkest");
    shade->ReleaseVarDesc(vd);

    automation::TypeView c = View(kSampleClsid);
    EXPECT_EQ(c.kind, TKIND_COCLASS);
    EXPECT_EQ(c.help, "Sample Class");
    EXPECT_TRUE(c.flags & TYPEFLAG_FCANCREATE);
    ASSERT_EQ(c.implemented.size(), 2u);
    EXPECT_EQ(c.implemented[0].name, "ISample");
    EXPECT_EQ(c.implemented[0].guid, kSampleIid);
    EXPECT_EQ(c.implemented[0].flags, IMPLTYPEFLAG_FDEFAULT);
    EXPECT_EQ(c.implemented[1].name, "__SampleEvents");
    EXPECT_EQ(c.implemented[1].guid, kEventsIid);
    // The default flag is 1 and the source flag is 2, so this entry reads 3. A class can have one
    // default interface for calls and another for events.
    EXPECT_EQ(c.implemented[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);

    automation::TypeView hidden;
    ComPtr<ITypeInfo> h;
    ASSERT_EQ(lib_->GetTypeInfo(4, &h), S_OK);
    ASSERT_EQ(automation::DescribeType(h.get(), &hidden), S_OK);
    // The class is listed like any other type but cannot be created by a client, which the missing
    // flag reports.
    EXPECT_FALSE(hidden.flags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(hidden.implemented[0].name, "ISample");  // named in another case

    automation::TypeView events = View(kEventsIid);
    EXPECT_FALSE(events.flags & TYPEFLAG_FDUAL);
    HREFTYPE ref;
    // An interface that is not dual has no function-table view, so the request with index -1 finds
    // nothing.
    EXPECT_EQ(Info(kEventsIid)->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref),
              TYPE_E_ELEMENTNOTFOUND);
    ASSERT_EQ(events.members.size(), 2u);
    EXPECT_EQ(events.members[0].params[0].name, "KeyCode");
    EXPECT_TRUE(events.members[0].params[0].by_ref);
    EXPECT_EQ(events.members[0].params[0].vt, VT_I2);
}

TEST_F(SampleLib, GetIDsOfNamesIsCaseInsensitiveAndGivesParameterPositions) {
    ComPtr<ITypeInfo> info = Info(kSampleIid);
    // names holds a member followed by parameters of that member, and ids holds the value expected
    // for each name.
    struct Case {
        std::vector<std::u16string> names;
        HRESULT hr;
        std::vector<MEMBERID> ids;
    };
    // The member yields its dispid and each parameter its position from 0. For GETHEADER, getall,
    // Header the result 2, 2, 0 means dispid 2, third parameter, first parameter. An unknown
    // parameter leaves the names already found in place, while an unknown member leaves all of
    // them unresolved.
    const Case cases[] = {
        {{u"GetHeader"}, S_OK, {2}},
        {{u"GETHEADER", u"getall", u"Header"}, S_OK, {2, 2, 0}},
        {{u"count", u"NEWVAL"}, S_OK, {3, 0}},  // a put's parameter, shared name with the get
        {{u"item"}, S_OK, {0}},
        {{u"Record"}, S_OK, {0x60030010}},
        {{u"NoSuchMember", u"Header"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, MEMBERID_NIL}},
        {{u"GetHeader", u"Decode", u"Bogus"}, DISP_E_UNKNOWNNAME, {2, 1, MEMBERID_NIL}},
        {{u"GetHeader", u"pResult"}, DISP_E_UNKNOWNNAME, {2, MEMBERID_NIL}},  // the retval
    };
    for (const Case& c : cases) {
        // LPOLESTR points to writable text, so the names are copied first. ptrs refers to the
        // buffers in copies, which must not change or go away before the call.
        std::vector<std::u16string> copies = c.names;
        std::vector<LPOLESTR> ptrs;
        for (auto& n : copies) ptrs.push_back(n.data());
        // Filled with a number that no case expects, so an entry the call fails to write is
        // noticed.
        std::vector<MEMBERID> ids(ptrs.size(), 12345);
        EXPECT_EQ(info->GetIDsOfNames(ptrs.data(), static_cast<UINT>(ptrs.size()), ids.data()),
                  c.hr);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(SampleLib, IsNameAndFindName) {
    std::u16string buf = u"GETHEADER";
    BOOL found = FALSE;
    // IsName writes the library's spelling back into the buffer, so the text must be writable.
    // Matching ignores case alone, so the length stays the same.
    ASSERT_EQ(lib_->IsName(buf.data(), 0, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(buf, u"GetHeader");  // the library's spelling
    buf = u"nothing_like_it";
    // An unknown name is no error: the status is still S_OK, and found carries the answer.
    ASSERT_EQ(lib_->IsName(buf.data(), 0, &found), S_OK);
    EXPECT_FALSE(found);

    buf = u"keydown";
    ITypeInfo* infos[2] = {};
    MEMBERID ids[2] = {};
    // In and out: the room in both arrays before the call, the number of matches after it.
    USHORT count = 2;
    ASSERT_EQ(lib_->FindName(buf.data(), 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    // The dispid of the matching member, paired by position with the type in infos[0].
    EXPECT_EQ(ids[0], 1);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(infos[0]->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kEventsIid);
    infos[0]->ReleaseTypeAttr(attr);
    // FindName returns references owned by the caller, and a plain array does not release them by
    // itself.
    infos[0]->Release();
}

TEST_F(SampleLib, GetNamesListsMemberThenParameters) {
    ComPtr<ITypeInfo> info = Info(kSampleIid);
    BSTR names[5] = {};
    UINT got = 0;
    // The first argument is a dispid, here that of GetHeader.
    ASSERT_EQ(info->GetNames(2, names, 5, &got), S_OK);
    // One member name and three parameters. The retval is left out, just as GetIDsOfNames does not
    // know its name.
    ASSERT_EQ(got, 4u);
    const char16_t* expected[] = {u"GetHeader", u"Header", u"Decode", u"GetAll"};
    for (UINT i = 0; i < got; ++i) {
        // Attach takes over the string, so the temporary frees it once the comparison is done.
        EXPECT_EQ(Bstr::Attach(names[i]), expected[i]);
    }
    // The third argument is the room in the array. With room for 2 the call still succeeds and
    // reports 2, and the names that do not fit are dropped.
    ASSERT_EQ(info->GetNames(2, names, 2, &got), S_OK);  // as many as fit
    EXPECT_EQ(got, 2u);
    // Nothing wraps these two strings, so they are freed by hand.
    SysFreeString(names[0]);
    SysFreeString(names[1]);
    EXPECT_EQ(info->GetNames(777, names, 5, &got), TYPE_E_ELEMENTNOTFOUND);
}

// ---- faulty descriptions ----------------------------------------------------------------------

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. The quotes in the search text matter: "name": "Foo"
    // does not match "name": "IFoo", so the class is renamed and not the interface. If the text is
    // absent, a failure is recorded and the input comes back unchanged.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A minimal library with one interface and one class, with a hole for the case under test.
std::string Library(const std::string& members, const std::string& coclass = R"("default": "IFoo")",
                    const std::string& extra = "") {
    // The arguments are pasted in as they are. members goes inside an array and may be empty or
    // hold several objects separated by commas; coclass follows a comma and so needs at least one
    // key; extra comes before another key and has to end with a comma of its own.
    return R"({ "name": "L", "uuid": "{11111111-2222-3333-4444-555555555555}", "version": "1.0", )" +
           extra +
           R"( "interfaces": [ { "name": "IFoo", "uuid": "{11111111-2222-3333-4444-555555555556}",
             "members": [ )" +
           members + R"( ] } ],
           "coclasses": [ { "name": "Foo", "uuid": "{11111111-2222-3333-4444-555555555557}", )" +
           coclass + R"( } ] })";
}

TEST(TypeLibErrors, FaultyDescriptionsAreRefusedWithAMessageNamingThePlace) {
    // A valid member for the cases whose fault lies elsewhere, or in a second member appended
    // after it.
    const std::string ok = R"({ "name": "A", "dispid": 1 })";
    struct Case {
        const char* what;
        std::string text;
        HRESULT hr;
        const char* message;  // a part of the message
    };
    // Some faults depend on a comparison or a limit. Names are compared without regard to case, so
    // "ifoo" collides with IFoo, parameter A with a, and member a with A under another dispid. The
    // default 70000 is refused because a SHORT ends at 32767. An interface is a type only behind a
    // pointer, so plain "IFoo" counts as unknown.
    const Case cases[] = {
        {"not JSON", "{ \"name\": ", TYPE_E_INVDATAREAD, "not valid JSON"},
        {"empty text", "", TYPE_E_INVDATAREAD, "not valid JSON"},
        {"unknown type",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "Flag", "type": "VARIANTBOOL" } ] })"),
         TYPE_E_UNDEFINEDTYPE,
         "interface IFoo, member Go, parameter Flag: unknown type \"VARIANTBOOL\""},
        {"interface used without pointer",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "Other", "type": "IFoo" } ] })"),
         TYPE_E_UNDEFINEDTYPE, "unknown type \"IFoo\""},
        {"duplicate dispid", Library(ok + R"(, { "name": "B", "dispid": 1 })"), TYPE_E_DUPLICATEID,
         "interface IFoo: dispid 1 is used by both A and B (method)"},
        {"duplicate propget",
         Library(
             R"({ "name": "P", "dispid": 2, "kind": "propget", "params": [ { "name": "v", "type": "LONG*", "flags": ["out", "retval"] } ] },
                   { "name": "P", "dispid": 2, "kind": "propget", "params": [ { "name": "v", "type": "LONG*", "flags": ["out", "retval"] } ] })"),
         TYPE_E_DUPLICATEID, "dispid 2 is used by both P and P (propget)"},
        {"one name, two dispids", Library(ok + R"(, { "name": "a", "dispid": 2 })"),
         TYPE_E_AMBIGUOUSNAME, "member a has two dispids, 1 and 2"},
        {"missing default interface", Library(ok, R"("creatable": true)"), TYPE_E_ELEMENTNOTFOUND,
         "coclass Foo: missing default interface"},
        {"unknown default interface", Library(ok, R"("default": "IBar")"), TYPE_E_ELEMENTNOTFOUND,
         "coclass Foo: default interface \"IBar\" is not an interface of the library"},
        {"unknown source interface", Library(ok, R"("default": "IFoo", "source": "__Bar")"),
         TYPE_E_ELEMENTNOTFOUND, "source interface \"__Bar\""},
        {"malformed uuid", R"({ "name": "L", "uuid": "{1111-2222}", "version": "1.0" })",
         TYPE_E_UNSUPFORMAT, "library L: malformed uuid \"{1111-2222}\""},
        {"missing uuid", R"({ "name": "L", "version": "1.0" })", TYPE_E_UNSUPFORMAT,
         "library L: missing \"uuid\""},
        {"bad version",
         Replace(Library(ok, R"("default": "IFoo")", R"("lcid": 0,)"), R"("version": "1.0")",
                 R"("version": "one")"),
         TYPE_E_UNSUPFORMAT, "version \"one\" is not major.minor"},
        {"misspelt key", Library(R"({ "name": "A", "dispid": 1, "helpstrng": "x" })"),
         TYPE_E_UNSUPFORMAT, "interface IFoo, member: unknown key \"helpstrng\""},
        {"retval not last",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "r", "type": "LONG*", "flags": ["out", "retval"] }, { "name": "x", "type": "LONG" } ] })"),
         TYPE_E_UNSUPFORMAT, "member Go, parameter r: the retval parameter must be the last one"},
        {"out by value",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "r", "type": "LONG", "flags": ["out"] } ] })"),
         TYPE_E_UNSUPFORMAT, "parameter r: an out parameter needs a pointer type"},
        {"default of the wrong type",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "n", "type": "SHORT", "default": 70000 } ] })"),
         TYPE_E_UNSUPFORMAT, "parameter n: default value 70000 does not fit type \"SHORT\""},
        {"text default for a number",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "n", "type": "LONG", "default": "many" } ] })"),
         TYPE_E_UNSUPFORMAT, "default value \"many\" is not a number"},
        {"required after optional",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "a", "type": "LONG", "default": 1 }, { "name": "b", "type": "LONG" } ] })"),
         TYPE_E_UNSUPFORMAT, "parameter b: a required parameter cannot follow an optional one"},
        {"propget without retval", Library(R"({ "name": "P", "dispid": 1, "kind": "propget" })"),
         TYPE_E_UNSUPFORMAT, "member P: a propget needs a retval parameter"},
        {"unknown member kind", Library(R"({ "name": "P", "dispid": 1, "kind": "event" })"),
         TYPE_E_UNSUPFORMAT, "unknown kind \"event\""},
        {"missing dispid", Library(R"({ "name": "P" })"), TYPE_E_UNSUPFORMAT,
         "member P: missing \"dispid\""},
        {"duplicate type name", Replace(Library(ok), R"("name": "Foo")", R"("name": "ifoo")"),
         TYPE_E_NAMECONFLICT, "type name \"ifoo\" is used twice"},
        {"duplicate parameter name",
         Library(
             R"({ "name": "Go", "dispid": 1, "params": [ { "name": "a", "type": "LONG" }, { "name": "A", "type": "LONG" } ] })"),
         TYPE_E_NAMECONFLICT, "parameter A: parameter name used twice"},
        {"name that is no identifier", Library(R"({ "name": "Go On", "dispid": 1 })"),
         TYPE_E_UNSUPFORMAT, "name \"Go On\" is not an identifier"},
    };
    for (const Case& c : cases) {
        // Adds the label of the case to each failure reported inside this pass of the loop.
        SCOPED_TRACE(c.what);
        // Not null on purpose: the check after the call then proves that a refused description
        // sets the result to null. The address is never dereferenced.
        ITypeLib* lib = reinterpret_cast<ITypeLib*>(0x1);
        std::string message;
        EXPECT_EQ(LoadTypeLibFromText(c.text, &lib, &message), c.hr);
        EXPECT_EQ(lib, nullptr);
        // Only a part has to match, so a case can leave out the place that comes before it in the
        // message.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The same text is available afterwards without passing a string, which the test below
        // makes use of.
        EXPECT_EQ(LastTypeLibError(), message);
    }
}

TEST(TypeLibErrors, ASuccessClearsTheLastErrorAndANullOutIsRefused) {
    ComPtr<ITypeLib> lib;
    // An empty array is valid JSON but no library description, hence TYPE_E_UNSUPFORMAT and not
    // the TYPE_E_INVDATAREAD given for text that cannot be parsed.
    EXPECT_EQ(LoadTypeLibFromText("[]", &lib), TYPE_E_UNSUPFORMAT);
    EXPECT_NE(LastTypeLibError(), "");
    // Must come after the failed load above, since the point is that this success wipes the
    // message it left.
    ASSERT_EQ(LoadTypeLibFromText(Library(R"({ "name": "A", "dispid": 1 })"), &lib), S_OK);
    EXPECT_EQ(LastTypeLibError(), "");
    // Without a place for the result the call reports E_POINTER instead of writing through null.
    EXPECT_EQ(LoadTypeLibFromText(Library(""), nullptr), E_POINTER);
}

}  // namespace
