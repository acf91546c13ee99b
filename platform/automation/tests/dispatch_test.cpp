// Late-bound calls on a class that implements its interface in plain C++ and binds it to the
// sample description: names, argument placement, coercion, defaults, by-reference arguments,
// results, statuses, events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/guid.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "sample.h"

using automation::Bstr;
using automation::ComPtr;
using automation::Variant;

namespace {

// Calls an object the way an automation client does: a dispid, flags and a DISPPARAMS go to
// Invoke, and the tests check the status, the result and what the member recorded. Plain C++
// interfaces list their members in a dispatch map, and DispatchImpl works from that map and the
// type library that a loader function supplies. Sample records what it receives, EventSink answers
// through its arguments, and Unregistered has a loader that fails. Most tests go through Call;
// those that need by-reference arguments or malformed parameters build the DISPPARAMS themselves.
HRESULT LoadSampleLib(ITypeLib** out) {
    return LoadTypeLibFromText(ReadSample(), out);
}
// Fails with a status of its own, so that a test can recognise it when it comes out of the
// object's methods. The output is cleared first, as for a failed COM call.
HRESULT LoadUnregistered(ITypeLib** out) {
    *out = nullptr;
    return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

// ---- the interfaces, as a server library declares them
// -------------------------------------------

enum SampleShade : int32_t { shLight = 0, shMedium = 1, shDark = 16 };

// The parameter types are compared with the type description, so changing one here, say
// VARIANT_BOOL to LONG, makes the binding check report the member. The HRESULT carries the status;
// a result leaves through the last pointer parameter.
struct ISample : IDispatch {
    virtual HRESULT Open(BSTR FileName, VARIANT_BOOL* pResult) = 0;
    virtual HRESULT GetHeader(BSTR Header, VARIANT_BOOL Decode, VARIANT_BOOL GetAll,
                              BSTR* pResult) = 0;
    virtual HRESULT get_Count(LONG* pVal) = 0;
    virtual HRESULT put_Count(LONG newVal) = 0;
    // Both parameters go in and out: the member reads the old values and replaces them, which for
    // the text means freeing the old string.
    virtual HRESULT Swap(LONG* Number, BSTR* Text) = 0;
    virtual HRESULT Describe(VARIANT Value, BSTR* pResult) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT get_Color(ULONG* pVal) = 0;
    virtual HRESULT put_Color(ULONG newVal) = 0;
    virtual HRESULT get_Item(LONG Index, VARIANT* pVal) = 0;
    virtual HRESULT put_Item(LONG Index, VARIANT newVal) = 0;
    virtual HRESULT Darker(SampleShade Shade, SampleShade* pResult) = 0;
    virtual HRESULT Nothing(BSTR* pResult) = 0;
    virtual HRESULT Clone(ISample** pResult) = 0;
    virtual HRESULT Record(LONG* Seconds) = 0;
    virtual HRESULT Boom() = 0;
    virtual HRESULT Greet(BSTR Whom, BSTR* pResult) = 0;
};
// Must equal the GUID of the interface in the sample description; BindingMatchesTheDescription
// compares the two.
AUTOMATION_INTERFACE_IID(
    ISample, {0x5A3C1E20, 0x7B44, 0x4D0E, {0x9A, 0x61, 0x2F, 0x8B, 0x0C, 0x1D, 0x3E, 0x02}});

// Ties a dispid and a kind of call to a member function. The kind is part of the key because a get
// and a put share one dispid, as under 3, 7 and 0. Dispid 0 is the default member in automation.
AUTOMATION_DISPATCH_MAP(ISample){
    {1, INVOKE_FUNC, &ISample::Open},
    {2, INVOKE_FUNC, &ISample::GetHeader},
    {3, INVOKE_PROPERTYGET, &ISample::get_Count},
    {3, INVOKE_PROPERTYPUT, &ISample::put_Count},
    {4, INVOKE_FUNC, &ISample::Swap},
    {5, INVOKE_FUNC, &ISample::Describe},
    {6, INVOKE_FUNC, &ISample::Fail},
    {7, INVOKE_PROPERTYGET, &ISample::get_Color},
    {7, INVOKE_PROPERTYPUT, &ISample::put_Color},
    {0, INVOKE_PROPERTYGET, &ISample::get_Item},
    {0, INVOKE_PROPERTYPUT, &ISample::put_Item},
    {9, INVOKE_FUNC, &ISample::Darker},
    {10, INVOKE_FUNC, &ISample::Nothing},
    {11, INVOKE_FUNC, &ISample::Clone},
    {0x60030010, INVOKE_FUNC, &ISample::Record},
    {12, INVOKE_FUNC, &ISample::Boom},
    {13, INVOKE_FUNC, &ISample::Greet},
};

// The by-reference parameters are the handler's way of answering: the sender looks at its
// variables after the call has returned.
struct ISampleEvents : IDispatch {
    virtual HRESULT KeyDown(SHORT* KeyCode, SHORT* Shift) = 0;
    virtual HRESULT Progress(DOUBLE Done, VARIANT_BOOL* Cancel) = 0;
};
AUTOMATION_INTERFACE_IID(
    ISampleEvents, {0x5A3C1E20, 0x7B44, 0x4D0E, {0x9A, 0x61, 0x2F, 0x8B, 0x0C, 0x1D, 0x3E, 0x03}});
// Dispids count within one interface, so 1 and 2 here do not clash with those of ISample.
AUTOMATION_DISPATCH_MAP(ISampleEvents){
    {1, INVOKE_FUNC, &ISampleEvents::KeyDown},
    {2, INVOKE_FUNC, &ISampleEvents::Progress},
};

// A binding that disagrees with the description of ISample in every way it can.
struct IWrong : IDispatch {
    virtual HRESULT Open(BSTR FileName, LONG* pResult) = 0;     // VARIANT_BOOL* described
    virtual HRESULT GetHeader(BSTR Header, BSTR* pResult) = 0;  // two parameters missing
    virtual HRESULT Extra() = 0;
};
// The same IID as ISample, so this type claims to be the interface that it fails to match.
AUTOMATION_INTERFACE_IID(
    IWrong, {0x5A3C1E20, 0x7B44, 0x4D0E, {0x9A, 0x61, 0x2F, 0x8B, 0x0C, 0x1D, 0x3E, 0x02}});
// Open and GetHeader have dispids that exist but unsuitable signatures, 99 has no description, and
// 6 is described as another kind of member. The repeated last entry shows that a report is made
// for each entry and not for each dispid.
AUTOMATION_DISPATCH_MAP(IWrong){
    {1, INVOKE_FUNC, &IWrong::Open},
    {2, INVOKE_FUNC, &IWrong::GetHeader},
    {99, INVOKE_FUNC, &IWrong::Extra},
    {6, INVOKE_PROPERTYGET, &IWrong::Extra},  // Fail is a method
    {6, INVOKE_PROPERTYGET, &IWrong::Extra},
};

namespace {

// ---- the classes, in plain C++ -----------------------------------------------------------------

class Sample final
    : public automation::ComObject<Sample, automation::DispatchImpl<ISample, &LoadSampleLib>> {
  public:
    static constexpr bool kCountsInModule = false;

    // Keeps the name for the tests and answers true for a text that is not empty.
    HRESULT Open(BSTR FileName, VARIANT_BOOL* pResult) override {
        opened = Bstr(FileName).str();
        *pResult = SysStringLen(FileName) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The two flags are stored as they arrive and not turned into bool, so that a test can tell 1
    // from -1.
    HRESULT GetHeader(BSTR Header, VARIANT_BOOL Decode, VARIANT_BOOL GetAll,
                      BSTR* pResult) override {
        header = Bstr(Header).str();
        decode = Decode;
        getAll = GetAll;
        *pResult = SysAllocString((u"value of " + header).c_str());
        return S_OK;
    }
    HRESULT get_Count(LONG* pVal) override {
        *pVal = count;
        return S_OK;
    }
    // The check comes before the store, so a negative value leaves count unchanged. The status
    // becomes the return value of Invoke.
    HRESULT put_Count(LONG newVal) override {
        if (newVal < 0) return E_INVALIDARG;
        count = newVal;
        return S_OK;
    }
    // The longer text is built before the old one is freed because it is made from it. With 21 and
    // "hi" the caller's variables end up as 42 and "hi!".
    HRESULT Swap(LONG* Number, BSTR* Text) override {
        *Number *= 2;
        BSTR longer = SysAllocString((Bstr(*Text).str() + u"!").c_str());
        SysFreeString(*Text);
        *Text = longer;
        return S_OK;
    }
    // Makes the type that arrived visible as text. An argument left out comes as a VT_ERROR
    // holding DISP_E_PARAMNOTFOUND. For others the last digit of the type number is shown: a
    // double is VT_R8, number 5, and gives "vt 5".
    HRESULT Describe(VARIANT Value, BSTR* pResult) override {
        std::u16string text = Value.vt == VT_ERROR && Value.scode == DISP_E_PARAMNOTFOUND
                                  ? u"missing"
                                  : u"vt " + std::u16string(1, char16_t(u'0' + Value.vt % 10));
        *pResult = SysAllocString(text.c_str());
        return S_OK;
    }
    HRESULT Fail() override { return E_ACCESSDENIED; }
    HRESULT get_Color(ULONG* pVal) override {
        *pVal = color;
        return S_OK;
    }
    HRESULT put_Color(ULONG newVal) override {
        color = newVal;
        return S_OK;
    }
    // An unknown index returns a status and leaves pVal untouched; otherwise the caller gets a
    // copy and the map keeps its value.
    HRESULT get_Item(LONG Index, VARIANT* pVal) override {
        auto it = items.find(Index);
        if (it == items.end()) return DISP_E_BADINDEX;
        return it->second.CopyTo(pVal);
    }
    // The value is read back after the caller's argument is gone, so the stored Variant must hold
    // its own copy of the text.
    HRESULT put_Item(LONG Index, VARIANT newVal) override {
        items[Index] = Variant(newVal);
        return S_OK;
    }
    // Notes the shade so that a test can see which default arrived. Light gives medium; medium and
    // dark both give dark.
    HRESULT Darker(SampleShade Shade, SampleShade* pResult) override {
        shade = Shade;
        *pResult = Shade == shLight ? shMedium : shDark;
        return S_OK;
    }
    // Succeeds with a null string, which automation treats as an empty one.
    HRESULT Nothing(BSTR* pResult) override {
        *pResult = nullptr;
        return S_OK;
    }
    // Carries over count and nothing else, which is enough to recognise the copy. Detach passes
    // the reference to the caller without releasing it, so the caller must release it.
    HRESULT Clone(ISample** pResult) override {
        ComPtr<Sample> copy = Sample::Make();
        if (!copy) return E_OUTOFMEMORY;
        copy->count = count;
        *pResult = copy.Detach();
        return S_OK;
    }
    // Notes the incoming value before adding 10: a caller's 30 is recorded as 30 and comes back as
    // 40.
    HRESULT Record(LONG* Seconds) override {
        seconds = *Seconds;
        *Seconds += 10;
        return S_OK;
    }
    // Lets a C++ exception out of a member, which Invoke must turn into a status.
    HRESULT Boom() override { throw std::bad_alloc(); }
    HRESULT Greet(BSTR Whom, BSTR* pResult) override {
        *pResult = SysAllocString((u"hello " + Bstr(Whom).str()).c_str());
        return S_OK;
    }

    std::u16string opened, header;
    // 99 is neither VARIANT_TRUE nor VARIANT_FALSE, so a flag that was not passed on can be told
    // from one that was.
    VARIANT_BOOL decode = 99, getAll = 99;
    LONG count = 0;
    ULONG color = 0;
    std::map<LONG, Variant> items;
    SampleShade shade = shLight;
    // Starts at -1 so that the 0 given for an omitted argument can be recognised.
    LONG seconds = -1;
};

class EventSink final
    : public automation::ComObject<EventSink,
                                   automation::DispatchImpl<ISampleEvents, &LoadSampleLib>> {
  public:
    static constexpr bool kCountsInModule = false;
    // The key has to be saved before the caller's variable is overwritten.
    HRESULT KeyDown(SHORT* KeyCode, SHORT* Shift) override {
        seen = *KeyCode;
        *KeyCode = 0;  // swallows the key
        *Shift += 1;
        return S_OK;
    }
    // Writes Cancel from 0.5 upwards; below that the caller's variable keeps the value it came
    // with.
    HRESULT Progress(DOUBLE Done, VARIANT_BOOL* Cancel) override {
        if (Done >= 0.5) *Cancel = VARIANT_TRUE;
        return S_OK;
    }
    SHORT seen = -1;
};

class Unregistered final
    : public automation::ComObject<Unregistered,
                                   automation::DispatchImpl<ISample, &LoadUnregistered>> {
  public:
    static constexpr bool kCountsInModule = false;
    // The members of this class return S_OK and do nothing. Should a call get through without a
    // type library, the test would see S_OK and not the loader's status.
    HRESULT Open(BSTR, VARIANT_BOOL*) override { return S_OK; }
    HRESULT GetHeader(BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR*) override { return S_OK; }
    HRESULT get_Count(LONG*) override { return S_OK; }
    HRESULT put_Count(LONG) override { return S_OK; }
    HRESULT Swap(LONG*, BSTR*) override { return S_OK; }
    HRESULT Describe(VARIANT, BSTR*) override { return S_OK; }
    HRESULT Fail() override { return S_OK; }
    HRESULT get_Color(ULONG*) override { return S_OK; }
    HRESULT put_Color(ULONG) override { return S_OK; }
    HRESULT get_Item(LONG, VARIANT*) override { return S_OK; }
    HRESULT put_Item(LONG, VARIANT) override { return S_OK; }
    HRESULT Darker(SampleShade, SampleShade*) override { return S_OK; }
    HRESULT Nothing(BSTR*) override { return S_OK; }
    HRESULT Clone(ISample**) override { return S_OK; }
    HRESULT Record(LONG*) override { return S_OK; }
    HRESULT Boom() override { return S_OK; }
    HRESULT Greet(BSTR, BSTR*) override { return S_OK; }
};

// ---- calling ----------------------------------------------------------------------------------

struct Outcome {
    HRESULT hr;
    Variant result;
    // The index in rgvarg of the argument that Invoke objected to, counted from the last argument.
    UINT arg_err;
};

// Invokes with the arguments as they lie in rgvarg (the last argument first); the first
// named.size() of them are the named ones.
Outcome Call(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> rgvarg,
             std::vector<DISPID> named = {}) {
    // These are plain copies of the VARIANT structures and own nothing. The strings and objects
    // stay with rgvarg, which lives until Call returns, so raw must not be cleared.
    std::vector<VARIANT> raw;
    for (Variant& v : rgvarg) raw.push_back(*v.get());
    // An empty array is passed as a null pointer, as a client without arguments does, whatever
    // data() returns for an empty vector.
    DISPPARAMS dp{raw.empty() ? nullptr : raw.data(), named.empty() ? nullptr : named.data(),
                  static_cast<UINT>(raw.size()), static_cast<UINT>(named.size())};
    // 777 is far beyond the index of any argument used here, so an argument index that Invoke did
    // not set stands out.
    Outcome out{E_FAIL, Variant(), 777};
    VARIANT result;
    VariantInit(&result);
    out.hr =
        d->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &dp, &result, nullptr, &out.arg_err);
    // Takes over what the member returned, so a string or an object in the result is released
    // together with the Outcome.
    out.result = Variant::Attach(&result);
    return out;
}

// Sets the stored number directly, so a test can pass 1, which is neither of the two proper
// automation values, as well as 0 and -1.
Variant Bool(SHORT raw) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = raw;
    return Variant::Attach(&v);
}

// The automation convention for an argument left out in the middle: its place is kept and filled
// with this error value.
Variant Missing() {
    return Variant::FromError(DISP_E_PARAMNOTFOUND);
}

class Dispatch : public ::testing::Test {
  protected:
    // Each test gets a new object, so values recorded by one test are not seen by the next. The
    // cast through ISample picks the IDispatch that belongs to that interface.
    void SetUp() override {
        sample_ = Sample::Make();
        ASSERT_TRUE(sample_);
        disp_ = static_cast<ISample*>(sample_.get());
    }
    ComPtr<Sample> sample_;
    // Not counted: this pointer is valid only as long as sample_ holds the object.
    IDispatch* disp_ = nullptr;
};

TEST_F(Dispatch, BindingMatchesTheDescription) {
    std::shared_ptr<const automation::Dispatcher> d;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((automation::DispatchImpl<ISample, &LoadSampleLib>::GetDispatcher(&d)), S_OK);
    // An empty list covers both directions: nothing is bound without a description and nothing is
    // described without a binding.
    EXPECT_EQ(d->Mismatches(), std::vector<std::string>{});
    ASSERT_EQ((automation::DispatchImpl<ISampleEvents, &LoadSampleLib>::GetDispatcher(&d)), S_OK);
    EXPECT_EQ(d->Mismatches(), std::vector<std::string>{});

    UINT count = 0;
    EXPECT_EQ(disp_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(disp_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, automation::IidOf<ISample>());
    info->ReleaseTypeAttr(attr);
    // The count above is 1, so 0 is the only valid index.
    EXPECT_EQ(disp_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);

    // The object answers for its interface and for IDispatch with the same pointer.
    ComPtr<IDispatch> as_dispatch;
    ASSERT_EQ(sample_->QueryInterface(IID_IDispatch, as_dispatch.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(as_dispatch.get(), disp_);
}

TEST_F(Dispatch, DispatcherWorksOnTheDispatchViewOfAnInterfaceOnly) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(disp_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> vtable_view;
    // For a dual interface the index -1 asks for the other half of the pair, here the vtable
    // interface. The binding check must accept that view too.
    ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, &vtable_view), S_OK);
    EXPECT_EQ(automation::CheckDispatchBinding<ISample>(vtable_view.get()),
              std::vector<std::string>{});

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, nullptr), S_OK);
    ComPtr<ITypeInfo> shade;
    // Entry 0 of the sample library is not a dispatch interface, so Create has to refuse it
    // instead of building a table from it.
    ASSERT_EQ(lib->GetTypeInfo(0, &shade), S_OK);
    std::shared_ptr<const automation::Dispatcher> d;
    EXPECT_EQ(automation::Dispatcher::Create(shade.get(),
                                             automation::dispatch_map<ISample>::table.members, &d),
              TYPE_E_WRONGTYPEKIND);
}

TEST_F(Dispatch, WrongBindingIsReportedAndItsMembersAreNotCalled) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(disp_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    std::vector<std::string> found = automation::CheckDispatchBinding<IWrong>(info.get());
    // Compares whole lines, so the wording of the reports is fixed by this test and has to be
    // changed together with the strings below.
    auto has = [&](const std::string& line) {
        return std::find(found.begin(), found.end(), line) != found.end();
    };
    EXPECT_TRUE(
        has("ISample.Open (dispid 1, method): parameter 2 (the retval) is VARIANT_BOOL* in "
            "the description but LONG* in C++"));
    EXPECT_TRUE(
        has("ISample.GetHeader (dispid 2, method): described with 4 parameters (the retval "
            "included), bound with 2"));
    EXPECT_TRUE(has("ISample: dispid 99 (method) is bound but not described"));
    EXPECT_TRUE(has("ISample: dispid 6 (propget) is bound but not described"));
    EXPECT_TRUE(has("ISample.Count (dispid 3, propget) is described but not bound"));
    // A member bound with a wrong signature is reported for the mismatch and is not listed a
    // second time as unbound.
    EXPECT_FALSE(has("ISample.Open (dispid 1, method) is described but not bound"));
    // The 5 are the two wrong signatures, dispid 99 and the two entries for dispid 6. The 15 are
    // the 17 entries of the ISample map less Open and GetHeader; Fail is among them, as a propget
    // does not stand in for a method.
    EXPECT_EQ(found.size(), 5u + 15u);  // dispid 6 is bound twice as a propget

    std::shared_ptr<const automation::Dispatcher> d;
    // A faulty map does not make Create fail. The members that do not match are left out and
    // refused one by one in Invoke.
    ASSERT_EQ(automation::Dispatcher::Create(info.get(),
                                             automation::dispatch_map<IWrong>::table.members, &d),
              S_OK);
    Variant name(u"x.eml");
    DISPPARAMS dp{const_cast<VARIANT*>(name.get()), nullptr, 1, 0};
    VARIANT result;
    // The target object is null, so the call must be refused before any member is reached. Calling
    // Open through the wrong signature would let it write a LONG where a VARIANT_BOOL is meant.
    EXPECT_EQ(d->Invoke(nullptr, 1, GUID_NULL, DISPATCH_METHOD, &dp, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatch, GetIDsOfNamesThroughTheObject) {
    // The first name is the member and the rest are its parameters, in any order and any case.
    // Parameters are numbered from 0 as declared, so GetAll is 2 and Decode is 1; GetHeader itself
    // happens to have dispid 2 as well.
    std::u16string names[] = {u"GETHEADER", u"getall", u"decode"};
    LPOLESTR ptrs[] = {names[0].data(), names[1].data(), names[2].data()};
    DISPID ids[3] = {};
    ASSERT_EQ(disp_->GetIDsOfNames(GUID_NULL, ptrs, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 1);

    std::u16string unknown[] = {u"Open", u"NoSuchArg"};
    LPOLESTR uptrs[] = {unknown[0].data(), unknown[1].data()};
    ASSERT_EQ(disp_->GetIDsOfNames(GUID_NULL, uptrs, 2, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNNAME);
    // One unknown name fails the call, yet the names that were found still get their ids and the
    // unknown one is marked.
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    std::u16string other = u"Frobnicate";
    LPOLESTR optr = other.data();
    EXPECT_EQ(disp_->GetIDsOfNames(GUID_NULL, &optr, 1, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // The interface id is a reserved argument that must be GUID_NULL; another value is refused
    // before the name matters.
    EXPECT_EQ(disp_->GetIDsOfNames(IID_IDispatch, &optr, 1, LOCALE_USER_DEFAULT, ids),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, MethodWithRetvalAndBothMethodAndGetFlags) {
    // Clients that cannot tell a method call from a property read set both flags, so the pair must
    // reach a method as well as a property.
    for (WORD flags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        Outcome o = Call(disp_, 1, flags, {Variant(u"mail.eml")});
        ASSERT_EQ(o.hr, S_OK);
        EXPECT_EQ(o.result.VarType(), VT_BOOL);
        EXPECT_EQ(o.result.Raw().boolVal, VARIANT_TRUE);
        EXPECT_EQ(sample_->opened, u"mail.eml");
    }
    // A method is not a property to put.
    EXPECT_EQ(Call(disp_, 1, DISPATCH_PROPERTYPUT, {Variant(u"x")}, {DISPID_PROPERTYPUT}).hr,
              DISP_E_MEMBERNOTFOUND);
    // No member has this dispid.
    EXPECT_EQ(Call(disp_, 4242, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatch, PropertyGetAndPut) {
    // The put's value comes as the named argument DISPID_PROPERTYPUT ...
    ASSERT_EQ(Call(disp_, 3, DISPATCH_PROPERTYPUT, {Variant(5)}, {DISPID_PROPERTYPUT}).hr, S_OK);
    EXPECT_EQ(sample_->count, 5);
    // ... or positionally.
    ASSERT_EQ(Call(disp_, 3, DISPATCH_PROPERTYPUT, {Variant(6)}).hr, S_OK);
    EXPECT_EQ(sample_->count, 6);
    // The same pair of flags as for a method, here reaching the property's get.
    for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        Outcome o = Call(disp_, 3, flags, {});
        ASSERT_EQ(o.hr, S_OK);
        EXPECT_EQ(o.result.VarType(), VT_I4);
        EXPECT_EQ(o.result.Raw().lVal, 6);
    }
    // A property is not a method.
    EXPECT_EQ(Call(disp_, 3, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);
    // A put has no result; the result variant stays empty.
    Outcome put = Call(disp_, 3, DISPATCH_PROPERTYPUT, {Variant(7)}, {DISPID_PROPERTYPUT});
    EXPECT_EQ(put.hr, S_OK);
    EXPECT_EQ(put.result.VarType(), VT_EMPTY);
    // The named DISPID_PROPERTYPUT belongs to puts only.
    EXPECT_EQ(Call(disp_, 1, DISPATCH_METHOD, {Variant(u"x")}, {DISPID_PROPERTYPUT}).hr,
              DISP_E_PARAMNOTFOUND);
}

TEST_F(Dispatch, IndexedPropertyTakesItsIndexPositionallyAndTheValueNamed) {
    // Item(3) = "three": rgvarg[0] is the value (named), rgvarg[1] the index.
    ASSERT_EQ(
        Call(disp_, 0, DISPATCH_PROPERTYPUT, {Variant(u"three"), Variant(3)}, {DISPID_PROPERTYPUT})
            .hr,
        S_OK);
    Outcome o = Call(disp_, 0, DISPATCH_PROPERTYGET, {Variant(u"3")});  // the index coerced
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.result.str(), u"three");
    // The index converts well, but nothing is stored under 4; the status set by get_Item comes
    // through unchanged.
    EXPECT_EQ(Call(disp_, 0, DISPATCH_PROPERTYGET, {Variant(4)}).hr, DISP_E_BADINDEX);
}

TEST_F(Dispatch, PositionalAndNamedArgumentsReachTheirParameters) {
    // GetHeader("Subject", Decode:=0, GetAll:=-1) in every arrangement.
    struct Case {
        const char* what;
        std::vector<Variant> rgvarg;
        std::vector<DISPID> named;
    };
    std::vector<Case> cases;
    // rgvarg runs backwards: GetAll, then Decode, then the header.
    cases.push_back({"positional", {Bool(-1), Bool(0), Variant(u"Subject")}, {}});
    // Names pair with rgvarg from the front: the first value goes to parameter 1, Decode, the
    // second to 2, GetAll, and the text to 0.
    cases.push_back({"all named", {Bool(0), Bool(-1), Variant(u"Subject")}, {1, 2, 0}});
    // Two names for three values: the first two go to parameters 2 and 1, and the one left over is
    // positional and becomes the header.
    cases.push_back({"named after positional", {Bool(-1), Bool(0), Variant(u"Subject")}, {2, 1}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one object, so the flags are reset to a value that no case expects;
        // otherwise a leftover could pass for a new one.
        sample_->decode = sample_->getAll = 99;
        Outcome o = Call(disp_, 2, DISPATCH_METHOD, std::move(c.rgvarg), c.named);
        ASSERT_EQ(o.hr, S_OK);
        EXPECT_EQ(sample_->header, u"Subject");
        EXPECT_EQ(sample_->decode, 0);
        EXPECT_EQ(sample_->getAll, -1);
        EXPECT_EQ(o.result.str(), u"value of Subject");
    }
}

TEST_F(Dispatch, OptionalArgumentsTakeTheirDefaultsFromTheTypeLibrary) {
    struct Case {
        const char* what;
        std::vector<Variant> rgvarg;
        std::vector<DISPID> named;
        VARIANT_BOOL decode, getAll;
    };
    std::vector<Case> cases;
    // The expected flags show the described defaults: Decode is -1 and GetAll is 0.
    cases.push_back({"only the header", {Variant(u"To")}, {}, -1, 0});
    cases.push_back({"both passed as missing", {Missing(), Missing(), Variant(u"To")}, {}, -1, 0});
    // The placeholder keeps Decode's position, so the -1 reaches GetAll and Decode still takes its
    // default.
    cases.push_back(
        {"decode missing, getall given", {Bool(-1), Missing(), Variant(u"To")}, {}, -1, -1});
    // The name sends the first value to parameter 2 and the text stays positional. Decode, between
    // them, gets no value and takes its default.
    cases.push_back({"only getall, named", {Bool(-1), Variant(u"To")}, {2}, -1, -1});
    // A boolean of 1 arrives as 1: the member decides that only -1 is true.
    cases.push_back({"boolean passed as 1", {Bool(1), Variant(u"To")}, {}, 1, 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        sample_->decode = sample_->getAll = 99;
        ASSERT_EQ(Call(disp_, 2, DISPATCH_METHOD, std::move(c.rgvarg), c.named).hr, S_OK);
        EXPECT_EQ(sample_->decode, c.decode);
        EXPECT_EQ(sample_->getAll, c.getAll);
    }

    // An enumeration default given by member name.
    Outcome o = Call(disp_, 9, DISPATCH_METHOD, {});
    ASSERT_EQ(o.hr, S_OK);
    // No argument was given, so medium must be the default. Darker turns it into dark, which comes
    // back as a plain LONG of 16.
    EXPECT_EQ(sample_->shade, shMedium);
    EXPECT_EQ(o.result.VarType(), VT_I4);
    EXPECT_EQ(o.result.Raw().lVal, shDark);

    // A VARIANT without a default receives "missing".
    EXPECT_EQ(Call(disp_, 5, DISPATCH_METHOD, {}).result.str(), u"missing");
    EXPECT_EQ(Call(disp_, 5, DISPATCH_METHOD, {Missing()}).result.str(), u"missing");
    EXPECT_EQ(Call(disp_, 5, DISPATCH_METHOD, {Variant(2.5)}).result.str(), u"vt 5");

    // A text default.
    EXPECT_EQ(Call(disp_, 13, DISPATCH_METHOD, {}).result.str(), u"hello world");
    EXPECT_EQ(Call(disp_, 13, DISPATCH_METHOD, {Variant(u"you")}).result.str(), u"hello you");

    // An optional in/out LONG without a default starts at 0.
    ASSERT_EQ(Call(disp_, 0x60030010, DISPATCH_METHOD, {}).hr, S_OK);
    // The field began at -1, so the 0 is what the member was given.
    EXPECT_EQ(sample_->seconds, 0);
}

TEST_F(Dispatch, ArgumentsAreCoercedToTheDeclaredTypes) {
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<Variant> rgvarg;
        std::vector<DISPID> named;
        HRESULT hr;
        UINT arg_err;  // checked on failure
    };
    std::vector<Case> cases;
    cases.push_back({"\"42\" to LONG",
                     3,
                     DISPATCH_PROPERTYPUT,
                     {Variant(u"42")},
                     {DISPID_PROPERTYPUT},
                     S_OK,
                     0});
    // The put is refused during conversion, so the member is not called.
    cases.push_back({"\"x\" to LONG",
                     3,
                     DISPATCH_PROPERTYPUT,
                     {Variant(u"x")},
                     {DISPID_PROPERTYPUT},
                     DISP_E_TYPEMISMATCH,
                     0});
    // The failing text is the last argument and therefore index 0 in rgvarg.
    cases.push_back({"\"x\" to VARIANT_BOOL, second of two",
                     2,
                     DISPATCH_METHOD,
                     {Variant(u"x"), Variant(u"To")},
                     {},
                     DISP_E_TYPEMISMATCH,
                     0});
    // The same parameter fails as in the case before, but now a further argument follows it, so
    // its index is 1. The index counts places in rgvarg, not parameters.
    cases.push_back({"\"x\" to VARIANT_BOOL, second of three",
                     2,
                     DISPATCH_METHOD,
                     {Bool(0), Variant(u"x"), Variant(u"To")},
                     {},
                     DISP_E_TYPEMISMATCH,
                     1});
    cases.push_back({"number to BSTR", 1, DISPATCH_METHOD, {Variant(12)}, {}, S_OK, 0});
    // The number is well formed but above 2147483647, the largest LONG; that is an overflow and
    // not a type mismatch.
    cases.push_back({"too large for LONG",
                     3,
                     DISPATCH_PROPERTYPUT,
                     {Variant(1e12)},
                     {DISPID_PROPERTYPUT},
                     DISP_E_OVERFLOW,
                     0});
    // Even a null object pointer keeps its object type and is not read as 0.
    cases.push_back({"object to LONG",
                     3,
                     DISPATCH_PROPERTYPUT,
                     {Variant(static_cast<IDispatch*>(nullptr))},
                     {DISPID_PROPERTYPUT},
                     DISP_E_TYPEMISMATCH,
                     0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = Call(disp_, c.id, c.flags, std::move(c.rgvarg), c.named);
        EXPECT_EQ(o.hr, c.hr);
        if (FAILED(c.hr)) {
            EXPECT_EQ(o.arg_err, c.arg_err);
        }
    }
    // The value from the first case is still there, so the refused puts that followed did not
    // reach the property.
    EXPECT_EQ(sample_->count, 42);
    EXPECT_EQ(sample_->opened, u"12");

    // A colour passed as a negative LONG keeps its bits; one passed as a number as well.
    ASSERT_EQ(
        Call(disp_, 7, DISPATCH_PROPERTYPUT, {Variant(int(0x80000005))}, {DISPID_PROPERTYPUT}).hr,
        S_OK);
    // As an int the value is -2147483643. A range check would refuse it for an unsigned parameter,
    // so the conversion must keep the bits.
    EXPECT_EQ(sample_->color, 0x80000005u);
    Outcome color = Call(disp_, 7, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(color.result.VarType(), VT_UI4);
    EXPECT_EQ(color.result.Raw().ulVal, 0x80000005u);
    ASSERT_EQ(Call(disp_, 7, DISPATCH_PROPERTYPUT, {Variant(u"255")}, {DISPID_PROPERTYPUT}).hr,
              S_OK);
    EXPECT_EQ(sample_->color, 255u);
}

TEST_F(Dispatch, ByReferenceArgumentsAreReadAndWrittenBack) {
    LONG number = 21;
    BSTR text = SysAllocString(u"hi");
    // The last argument comes first, so the text stands before the number.
    VARIANT raw[2] = {automation::ByRef(&text), automation::ByRef(&number)};
    DISPPARAMS dp{raw, nullptr, 2, 0};
    ASSERT_EQ(disp_->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(number, 42);
    // Swap freed "hi" and stored a new string in the variable. Attach takes that one over, so it
    // is released here.
    EXPECT_EQ(Bstr::Attach(text), u"hi!");

    // The caller's variables keep their own types: a DOUBLE and a VARIANT holding a LONG.
    double as_double = 2.0;
    Variant in_variant(u"yo");
    // Neither variable has the parameter's type, so the call works on converted values and
    // converts them back afterwards: 2.0 becomes the LONG 2, Swap makes it 4, and 4.0 is stored.
    VARIANT raw2[2] = {automation::ByRef(in_variant.get()), automation::ByRef(&as_double)};
    DISPPARAMS dp2{raw2, nullptr, 2, 0};
    ASSERT_EQ(disp_->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &dp2, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(as_double, 4.0);
    // The variant keeps holding a string of its own and does not become a reference to one.
    EXPECT_EQ(in_variant.VarType(), VT_BSTR);
    EXPECT_EQ(in_variant.str(), u"yo!");

    // By value, the member's changes stay with the member.
    Outcome o = Call(disp_, 4, DISPATCH_METHOD, {Variant(u"z"), Variant(1)});
    EXPECT_EQ(o.hr, S_OK);

    // A by-reference argument for an in parameter is read through.
    LONG five = 5;
    VARIANT by_ref = automation::ByRef(&five);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp3{&by_ref, &put, 1, 1};
    ASSERT_EQ(disp_->Invoke(3, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &dp3, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(sample_->count, 5);

    // A VARIANT that refers to itself is refused, not followed for ever.
    VARIANT loop;
    loop.vt = VT_BYREF | VT_VARIANT;
    loop.pvarVal = &loop;
    // 9 is no valid index for two arguments, so the 0 expected below must have been set by the
    // call.
    UINT arg_err = 9;
    VARIANT two[2] = {loop, automation::ByRef(&number)};
    DISPPARAMS dp_loop2{two, nullptr, 2, 0};
    // The copy made above still points at loop, so it is turned to itself here. This must come
    // after the array exists, as its address is needed.
    two[0].pvarVal = &two[0];
    EXPECT_EQ(
        disp_->Invoke(4, GUID_NULL, 0, DISPATCH_METHOD, &dp_loop2, nullptr, nullptr, &arg_err),
        DISP_E_TYPEMISMATCH);
    EXPECT_EQ(arg_err, 0u);

    // An optional by-reference LONG.
    LONG seconds = 30;
    VARIANT sec = automation::ByRef(&seconds);
    DISPPARAMS dp4{&sec, nullptr, 1, 0};
    ASSERT_EQ(
        disp_->Invoke(0x60030010, GUID_NULL, 0, DISPATCH_METHOD, &dp4, nullptr, nullptr, nullptr),
        S_OK);
    // The member saw the caller's 30 and its addition of 10 was written back.
    EXPECT_EQ(sample_->seconds, 30);
    EXPECT_EQ(seconds, 40);
}

TEST_F(Dispatch, WrongArgumentCountsAreRefused) {
    struct Case {
        const char* what;
        DISPID id;
        std::vector<Variant> rgvarg;
        std::vector<DISPID> named;
        HRESULT hr;
    };
    std::vector<Case> cases;
    // Too few arguments is a matter of the count, so the status differs from that for a required
    // argument whose place is filled with "missing".
    cases.push_back({"none for a required one", 1, {}, {}, DISP_E_BADPARAMCOUNT});
    // Open takes one argument from the caller; the place for its result does not count.
    cases.push_back({"too many", 1, {Variant(1), Variant(u"a")}, {}, DISP_E_BADPARAMCOUNT});
    cases.push_back({"too many for optional ones",
                     2,
                     {Variant(1), Variant(1), Variant(1), Variant(u"a")},
                     {},
                     DISP_E_BADPARAMCOUNT});
    // The count is right here, so the refusal concerns the parameter: it has no default to put in
    // place of the missing value.
    cases.push_back(
        {"required one passed as missing", 1, {Missing()}, {}, DISP_E_PARAMNOTOPTIONAL});
    // Only Decode is supplied, by name. The header has no default, so the call cannot be
    // completed.
    cases.push_back(
        {"required one left out among named", 2, {Bool(0)}, {1}, DISP_E_PARAMNOTOPTIONAL});
    // The caller can fill parameters 0 to 2, so there is no position 7.
    cases.push_back({"named position beyond the parameters",
                     2,
                     {Bool(0), Variant(u"a")},
                     {7},
                     DISP_E_PARAMNOTFOUND});
    cases.push_back(
        {"named twice", 2, {Bool(0), Bool(0), Variant(u"a")}, {1, 1}, DISP_E_PARAMNOTFOUND});
    // "b" is sent to parameter 0 by name and "a" lands there by position; neither may silently win
    // over the other.
    cases.push_back({"named and positional for one parameter",
                     2,
                     {Variant(u"b"), Variant(u"a")},
                     {0},
                     DISP_E_PARAMNOTFOUND});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call(disp_, c.id, DISPATCH_METHOD, std::move(c.rgvarg), c.named).hr, c.hr);
    }
    // Inconsistent DISPPARAMS.
    DISPPARAMS bad{nullptr, nullptr, 2, 0};
    // Two arguments are announced but there is no array, so Invoke has to notice before reading
    // any of them.
    EXPECT_EQ(disp_->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &bad, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    // The DISPPARAMS is null as well, but the reserved interface id decides the status.
    EXPECT_EQ(
        disp_->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, ResultsAndStatuses) {
    // A null BSTR result is a VT_BSTR holding null, which reads as empty.
    Outcome none = Call(disp_, 10, DISPATCH_METHOD, {});
    ASSERT_EQ(none.hr, S_OK);
    EXPECT_EQ(none.result.VarType(), VT_BSTR);
    // The null must stay null; str() below reads it as an empty text.
    EXPECT_EQ(none.result.Raw().bstrVal, nullptr);
    EXPECT_EQ(none.result.str(), u"");

    // An interface of the library comes back as a dispatch pointer.
    sample_->count = 9;
    Outcome clone = Call(disp_, 11, DISPATCH_METHOD, {});
    ASSERT_EQ(clone.hr, S_OK);
    ASSERT_EQ(clone.result.VarType(), VT_DISPATCH);
    // The pointer is borrowed from clone.result, which keeps the copy alive during the call. The 9
    // shows that it is the copied object that answers.
    Outcome count = Call(clone.result.Raw().pdispVal, 3, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(count.result.Raw().lVal, 9);

    // The member's status is returned as it is; EXCEPINFO only carries it.
    EXCEPINFO ei;
    // Filled with junk so that a field which Invoke leaves unset is noticed: the null description
    // below must have been written by the call.
    std::memset(&ei, 0xAB, sizeof ei);
    DISPPARAMS empty{nullptr, nullptr, 0, 0};
    EXPECT_EQ(disp_->Invoke(6, GUID_NULL, 0, DISPATCH_METHOD, &empty, nullptr, &ei, nullptr),
              E_ACCESSDENIED);
    EXPECT_EQ(ei.scode, E_ACCESSDENIED);
    EXPECT_EQ(ei.bstrDescription, nullptr);
    // The value converts to a LONG without trouble; the refusal comes from put_Count and is passed
    // on unchanged.
    EXPECT_EQ(Call(disp_, 3, DISPATCH_PROPERTYPUT, {Variant(-1)}, {DISPID_PROPERTYPUT}).hr,
              E_INVALIDARG);
    // A C++ exception does not leave Invoke.
    EXPECT_EQ(Call(disp_, 12, DISPATCH_METHOD, {}).hr, E_OUTOFMEMORY);
}

TEST(DispatchLoading, AMissingTypeLibraryIsReportedAndNotRemembered) {
    // The object itself can be made without its type library. The lookup of names, the call and
    // the request for type information each need it, and each must return the loader's status.
    ComPtr<Unregistered> obj = Unregistered::Make();
    IDispatch* d = static_cast<ISample*>(obj.get());
    std::u16string name = u"Open";
    LPOLESTR ptr = name.data();
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, &ptr, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(Call(d, 1, DISPATCH_METHOD, {Variant(u"x")}).hr, TYPE_E_LIBNOTREGISTERED);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(d->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    // A failed request must not leave a pointer behind.
    EXPECT_EQ(info.get(), nullptr);
}

TEST(DispatchEvents, HandlersChangeByReferenceArgumentsBeforeTheCallReturns) {
    ComPtr<EventSink> sink = EventSink::Make();
    IDispatch* d = static_cast<ISampleEvents*>(sink.get());

    SHORT key_code = 65, shift = 1;
    // Here the arguments stand in the declared order, key code first, unlike the reversed rgvarg
    // that Call takes.
    VARIANT args[] = {automation::ByRef(&key_code), automation::ByRef(&shift)};
    ASSERT_EQ(automation::InvokeByDispid(d, 1, args), S_OK);
    // The sink saw the old key code, while the caller's own variable is already 0 when the call
    // returns.
    EXPECT_EQ(sink->seen, 65);
    EXPECT_EQ(key_code, 0);
    EXPECT_EQ(shift, 2);

    VARIANT_BOOL cancel = VARIANT_FALSE;
    Variant done(0.75);
    // The first element is a plain copy of the value and done remains its owner. 0.75 is past the
    // 0.5 at which the sink cancels.
    VARIANT progress[] = {*done.get(), automation::ByRefBool(&cancel)};
    ASSERT_EQ(automation::InvokeByName(d, u"progress", progress), S_OK);
    EXPECT_EQ(cancel, VARIANT_TRUE);

    // An unknown name gives a status that a sender of events can tell from a handler's failure.
    EXPECT_EQ(automation::InvokeByName(d, u"NoSuchEvent", progress), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(automation::InvokeByDispid(nullptr, 1, args), E_POINTER);
}

TEST(DispatchEvents, PropertiesOfAnotherObjectByDispid) {
    ComPtr<Sample> other = Sample::Make();
    IDispatch* d = static_cast<ISample*>(other.get());
    // Detach leaves the bare VARIANT without an owner; a number holds nothing that would need
    // freeing.
    VARIANT value[] = {Variant(17).Detach()};
    // The flag makes this a put; the caller passes just the value and no result variant.
    ASSERT_EQ(automation::InvokeByDispid(d, 3, value, nullptr, DISPATCH_PROPERTYPUT), S_OK);
    EXPECT_EQ(other->count, 17);
    Variant result;
    ASSERT_EQ(automation::InvokeByDispid(d, 3, {}, &result, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(result.Raw().lVal, 17);
}

// A value written back into a caller's variable takes the variable's type, or is refused and
// leaves the variable as it was.
TEST(StoreByRef, TheVariableTakesTheValueInItsOwnType) {
    LONG number = 7;
    VARIANT to_number = automation::ByRef(&number);
    Variant text(u"42");
    EXPECT_EQ(automation::StoreByRef(&to_number, text.get()), S_OK);
    EXPECT_EQ(number, 42);

    SHORT small = 3;
    VARIANT to_small = automation::ByRef(&small);
    Variant big(70000);
    // 70000 is above 32767, the largest SHORT. The conversion has to succeed before anything is
    // stored, so the variable keeps its 3.
    EXPECT_EQ(automation::StoreByRef(&to_small, big.get()), DISP_E_OVERFLOW);
    EXPECT_EQ(small, 3);
    Variant word(u"many");
    EXPECT_EQ(automation::StoreByRef(&to_small, word.get()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(small, 3);

    BSTR name = SysAllocString(u"old");
    VARIANT to_name = automation::ByRef(&name);
    Variant five(5);
    EXPECT_EQ(automation::StoreByRef(&to_name, five.get()), S_OK);  // the old text is freed
    // The number was turned into text because the variable is a BSTR. Attach takes over the new
    // string and frees it.
    EXPECT_EQ(Bstr::Attach(name), u"5");

    Variant any(1);
    // A reference to a whole VARIANT sets no type, so the variable takes over the type of the new
    // value as well as its content.
    VARIANT to_any = automation::ByRef(any.get());
    Variant moved(u"as it is");
    EXPECT_EQ(automation::StoreByRef(&to_any, moved.get()), S_OK);
    EXPECT_EQ(any.VarType(), VT_BSTR);
    EXPECT_EQ(any.str(), u"as it is");
    EXPECT_EQ(moved.VarType(), VT_EMPTY);  // its content moved into the variable

    Variant plain(1);
    // The target holds a value and not a reference, so there is no caller's variable to store
    // into.
    EXPECT_EQ(automation::StoreByRef(plain.get(), five.get()), E_INVALIDARG);
}

}  // namespace
