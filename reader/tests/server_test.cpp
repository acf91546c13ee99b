// liborvela.so as an in-process server: registration and unregistration, creation by ProgID,
// error-information support, unloading, late-bound calls through the type library, aggregation,
// and the resources read from the file.
#include <limits.h>
#include <stdlib.h>

#include <atomic>

#include "../objects/attachment.h"
#include "../objects/message.h"
#include "../objects/mime.h"
#include "../objects/recipient.h"
#include "automation/dispatch.h"
#include "automation/guid.h"
#include "automation/typelib.h"
#include "orvela_server.h"
#include "registry/resources.h"

namespace orvela_test {
namespace {

using ServerTest = OrvelaServer;

std::string Real(const std::string& path) {
    return registry::testing::RealPath(path);
}
// Without a name this reads the key's default value, which is where descriptions, CLSIDs and
// ProgIDs are kept. Only ThreadingModel is read by name.
std::string RegText(const std::string& path, const std::string& name = "") {
    return registry::testing::RegistryText(path, name);
}
bool RegExists(const std::string& path) {
    return registry::testing::RegistryKeyExists(path);
}

// One row per creatable class, used by the registration, creation and aggregation tests. The name
// is also the tail of the ProgID, and error_info tells whether the object offers
// ISupportErrorInfo; Recipient is the one that doesn't.
struct ClassInfo {
    const char* name;
    CLSID clsid;
    IID iid;
    bool error_info;
} const kClasses[] = {
    {"Message", CLSID_Message, IID_IMessage, true},
    {"Recipient", CLSID_Recipient, IID_IRecipient, false},
    {"Attachment", CLSID_Attachment, IID_IAttachment, true},
    {"Mime", CLSID_Mime, IID_IMime, true},
};

// Nothing in the body registers the library before the first checks, so they rely on the fixture
// having done it.
TEST_F(ServerTest, RegistersEveryClassAndTheTypeLibrary) {
    const std::string libid = automation::GuidToString(LIBID_ORVELALib);
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        // The ProgID without a version, such as Orvela.Message. Adding ".1" gives the versioned
        // one, and the keys must link the two in both directions: CurVer leads to the version,
        // VersionIndependentProgID leads back.
        const std::string prog_id = std::string("Orvela.") + c.name;
        const std::string description = std::string(c.name) + " Class";
        const std::string clsid = automation::GuidToString(c.clsid);
        const std::string key = "CLSID\\" + clsid;
        EXPECT_EQ(RegText(prog_id + ".1"), description);
        EXPECT_EQ(RegText(prog_id + ".1\\CLSID"), clsid);
        EXPECT_EQ(RegText(prog_id), description);
        EXPECT_EQ(RegText(prog_id + "\\CLSID"), clsid);
        EXPECT_EQ(RegText(prog_id + "\\CurVer"), prog_id + ".1");
        EXPECT_EQ(RegText(key), description);
        EXPECT_EQ(RegText(key + "\\ProgID"), prog_id + ".1");
        EXPECT_EQ(RegText(key + "\\VersionIndependentProgID"), prog_id);
        EXPECT_TRUE(RegExists(key + "\\Programmable"));
        // The registered path is compared with the resolved form of kLibrary, so a relative path
        // or a symbolic link in kLibrary doesn't matter.
        EXPECT_EQ(RegText(key + "\\InprocServer32"), Real(kLibrary));
        EXPECT_EQ(RegText(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(RegText(key + "\\TypeLib"), libid);

        // Cleared first so that a lookup which stores nothing can't match a class by chance. Both
        // ProgIDs must lead to the same CLSID.
        CLSID found{};
        EXPECT_EQ(registry::ClsidFromProgId(prog_id, &found), S_OK);
        EXPECT_EQ(found, c.clsid);
        EXPECT_EQ(registry::ClsidFromProgId(prog_id + ".1", &found), S_OK);
        EXPECT_EQ(found, c.clsid);
    }
    EXPECT_EQ(RegText("TypeLib\\" + libid + "\\1.0"), "Orvela 1.0 Type Library");

    // Registering again changes nothing.
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
    EXPECT_EQ(RegText("Orvela.Message\\CurVer"), "Orvela.Message.1");
}

TEST_F(ServerTest, UnregisterRemovesClassesButNotTheClsidKey) {
    ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        const std::string prog_id = std::string("Orvela.") + c.name;
        EXPECT_FALSE(RegExists(prog_id));
        EXPECT_FALSE(RegExists(prog_id + ".1"));
        EXPECT_FALSE(RegExists("CLSID\\" + automation::GuidToString(c.clsid)));
    }
    // The CLSID key is the shared parent of all registered classes. Unregistering may remove only
    // this library's subkeys, or other servers would lose their registration.
    EXPECT_TRUE(RegExists("CLSID"));
    EXPECT_FALSE(RegExists("TypeLib\\" + automation::GuidToString(LIBID_ORVELALib) + "\\1.0"));
    ComPtr<IUnknown> object;
    // Any failure will do here; the exact code isn't part of what is checked.
    EXPECT_NE(registry::CreateInstance("Orvela.Message", nullptr, IID_IUnknown,
                                       object.ReleaseAndGetVoidAddress()),
              S_OK);
}

TEST_F(ServerTest, CreatesEveryClassByBothProgIds) {
    for (const ClassInfo& c : kClasses) {
        for (std::string prog_id :
             {std::string("Orvela.") + c.name, std::string("Orvela.") + c.name + ".1"}) {
            SCOPED_TRACE(prog_id);
            ComPtr<IUnknown> object;
            ASSERT_EQ(registry::CreateInstance(prog_id, nullptr, c.iid,
                                               object.ReleaseAndGetVoidAddress()),
                      S_OK);
            // Each class must answer for IDispatch as well as its own interface, since the
            // late-bound calls further down start from it.
            ComPtr<IDispatch> dispatch;
            EXPECT_EQ(object->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress()),
                      S_OK);
            ComPtr<ISupportErrorInfo> error_info;
            HRESULT hr = object->QueryInterface(IID_ISupportErrorInfo,
                                                error_info.ReleaseAndGetVoidAddress());
            if (c.error_info) {
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(error_info->InterfaceSupportsErrorInfo(c.iid), S_OK);
                // An object vouches for rich error information only on its own interface. For
                // IDispatch the answer is S_FALSE, which is a success code, so it has to be
                // compared exactly and not with SUCCEEDED.
                EXPECT_EQ(error_info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
            } else {
                EXPECT_EQ(hr, E_NOINTERFACE);
            }
        }
    }

    // Opened directly to reach the entry points without the registry. RTLD_LOCAL keeps the
    // library's symbols out of the global scope, so the lookups below go through this handle.
    void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(lib, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    // Starts as a non-null value so that the check below can see the failing call reset it to
    // null.
    void* factory = reinterpret_cast<void*>(1);
    // IID_IMessage is an interface ID passed where a class ID belongs, so it names no class of the
    // library.
    EXPECT_EQ(get(IID_IMessage, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    // Only the four entry points are exported.
    EXPECT_EQ(dlsym(lib,
                    "_ZN6orvela12LoadPartTextERNS_9CMimePartERNSt7__cxx1112basic_stringIcSt11char_"
                    "traitsIcESaIcEEE"),
              nullptr);
    dlclose(lib);
}

TEST_F(ServerTest, AnAttachmentKeepsTheLibraryLoaded) {
    // Outlives the block below, where the message and the vector of parts are released. From then
    // on this one attachment has to keep the library in memory.
    ComPtr<IAttachment> kept;
    {
        ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
        ASSERT_TRUE(m);
        std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
        ASSERT_EQ(parts.size(), 3u);
        kept = parts[1];
        EXPECT_EQ(LibraryCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(LibraryCanUnloadNow(), S_FALSE);
    EXPECT_EQ(Get(kept.get(), &IAttachment::get_Filename), "a.bin");
    kept.Reset();
    // S_OK means the library may go. It appears as soon as the last object is released, with no
    // call to Close.
    EXPECT_EQ(LibraryCanUnloadNow(), S_OK);

    // A server lock counts too.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Mime, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.ReleaseAndGetVoidAddress()),
              S_OK);
    // Holding a class factory doesn't count as use of the library; only live objects and server
    // locks do. Code that keeps just a factory must therefore lock the server, and balance each
    // lock with an unlock.
    EXPECT_EQ(LibraryCanUnloadNow(), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(LibraryCanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(LibraryCanUnloadNow(), S_OK);
}

TEST_F(ServerTest, LateBoundCallsTakeDefaultsFromTheTypeLibrary) {
    ComPtr<IDispatch> m;
    ASSERT_EQ(registry::CreateInstance("Orvela.Message", nullptr, IID_IDispatch,
                                       m.ReleaseAndGetVoidAddress()),
              S_OK);
    Variant path(Bstr::FromUtf8(Data("msg-alternative.eml")));
    Variant opened;
    // The member is written "open" in lower case, while the interface calls it Open: names are
    // matched without regard to case.
    ASSERT_EQ(automation::InvokeByName(m.get(), u"open", {path.get(), 1}, opened.get()), S_OK);
    EXPECT_EQ(opened.VarType(), VT_BOOL);
    EXPECT_EQ(opened.Raw().boolVal, VARIANT_TRUE);

    // Only the name: Decode true, GetAll false.
    Variant name(u"Subject");
    Variant result;
    ASSERT_EQ(automation::InvokeByName(m.get(), u"GetHeader", {name.get(), 1}, result.get()), S_OK);
    EXPECT_EQ(result.str(), u"Café notes");

    // A boolean of 1 counts as false.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(u"Subject");
    args[1].vt = VT_BOOL;
    // VARIANT_TRUE is -1, so 1 is not the defined true value. The subject comes back with its
    // encoded word intact, the same result as with Decode off.
    args[1].boolVal = 1;
    ASSERT_EQ(automation::InvokeByName(m.get(), u"GetHeader", {args, 2}, result.get()), S_OK);
    EXPECT_EQ(result.str(), u"=?ISO-8859-1?Q?Caf=E9?= notes");
    // args[0] owns the string allocated above and frees it here. args[1] holds a plain boolean and
    // has nothing to free.
    VariantClear(&args[0]);

    Variant to(u"From");
    // Only the header name is passed, so decoding comes from the default in the type library, and
    // the name arrives as "André Muller".
    ASSERT_EQ(automation::InvokeByName(m.get(), u"GetRecipients", {to.get(), 1}, result.get()),
              S_OK);
    std::vector<ComPtr<IRecipient>> people = Objects<IRecipient>(result.Raw());
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(Get(people[0].get(), &IRecipient::get_Name), "André Muller");

    // Properties need the DISPATCH_PROPERTYGET flag; the calls without a flag are method calls.
    ASSERT_EQ(automation::InvokeByName(m.get(), u"Body", {}, result.get(), DISPATCH_PROPERTYGET),
              S_OK);
    EXPECT_EQ(result.str(), u"Hello café world, this line is soft broken.\r\nSecond line.\r\n");

    ASSERT_EQ(automation::InvokeByName(m.get(), u"GetAttachments", {}, result.get()), S_OK);
    std::vector<Variant> parts = Elements(result.Raw());
    ASSERT_EQ(parts.size(), 3u);
    // A borrowed pointer with no reference of its own. The vector must stay alive while it is
    // used, because result, which delivered the array, is overwritten by the next call.
    IDispatch* part = parts[1].Raw().pdispVal;
    ASSERT_NE(part, nullptr);
    Variant out(Bstr::FromUtf8(Path("a.bin")));
    ASSERT_EQ(automation::InvokeByName(part, u"Extract", {out.get(), 1}, result.get()), S_OK);
    EXPECT_EQ(result.Raw().boolVal, VARIANT_TRUE);
    EXPECT_EQ(ReadAll(Path("a.bin")).size(), 10u);
    ASSERT_EQ(automation::InvokeByName(part, u"Encoding", {}, result.get(), DISPATCH_PROPERTYGET),
              S_OK);
    EXPECT_EQ(result.Raw().lVal, ENC_BASE64);

    ComPtr<IDispatch> mime;
    ASSERT_EQ(registry::CreateInstance("Orvela.Mime", nullptr, IID_IDispatch,
                                       mime.ReleaseAndGetVoidAddress()),
              S_OK);
    Variant text(u"ABC");
    ASSERT_EQ(automation::InvokeByName(mime.get(), u"EncodeBase64", {text.get(), 1}, result.get()),
              S_OK);
    // The bytes 41 42 43 hex split into the six-bit values 16, 20, 9 and 3, which are Q, U, J and
    // D. Three bytes fill four characters exactly, so there is no padding.
    EXPECT_EQ(result.str(), u"QUJD");
    ComPtr<IDispatch> recipient;
    ASSERT_EQ(registry::CreateInstance("Orvela.Recipient", nullptr, IID_IDispatch,
                                       recipient.ReleaseAndGetVoidAddress()),
              S_OK);
    Variant mailbox(u"a@b.c");
    ASSERT_EQ(automation::InvokeByName(recipient.get(), u"Mailbox", {mailbox.get(), 1}, nullptr,
                                       DISPATCH_PROPERTYPUT),
              S_OK);
    ASSERT_EQ(automation::InvokeByName(recipient.get(), u"Domain", {}, result.get(),
                                       DISPATCH_PROPERTYGET),
              S_OK);
    EXPECT_EQ(result.str(), u"b.c");
}

// An outer object that aggregates one object of the library and hands out its interfaces.
class Outer final : public IUnknown {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // IUnknown is answered here and never passed on, because it defines the identity of the
        // whole aggregate. Passing it on would expose the inner object as a second identity.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Other interfaces come from the inner object. Their AddRef and Release act on this outer
        // object, so the reference isn't counted here as well.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    // Starts at 1 for the test itself, so the object never reaches 0 while interfaces are released
    // in balance.
    std::atomic<ULONG> refs{1};
    // Holds the inner object's own IUnknown, whose references keep the inner object alive and
    // don't show up in refs.
    ComPtr<IUnknown> inner;
};

TEST_F(ServerTest, EveryClassCanBeAggregated) {
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        Outer outer;
        IUnknown* not_allowed = nullptr;
        // When an outer object is given, the creator may ask only for IID_IUnknown, since it needs
        // the inner object's own IUnknown to control its lifetime. Asking for the class's
        // interface must fail.
        EXPECT_EQ(CoCreateInstance(c.clsid, &outer, CLSCTX_INPROC_SERVER, c.iid,
                                   reinterpret_cast<void**>(&not_allowed)),
                  CLASS_E_NOAGGREGATION);
        ASSERT_EQ(CoCreateInstance(c.clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   outer.inner.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_TRUE(outer.inner);
        // The class's own interface is held as an IDispatch pointer, so one loop can call
        // GetTypeInfoCount on all the classes.
        IDispatch* own = nullptr;
        ASSERT_EQ(outer.QueryInterface(c.iid, reinterpret_cast<void**>(&own)), S_OK);
        // The interface's references and identity are the outer object's.
        EXPECT_EQ(outer.refs, 2u);
        IUnknown* identity = nullptr;
        ASSERT_EQ(own->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
        identity->Release();
        UINT count = 0;
        EXPECT_EQ(own->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        own->Release();
        EXPECT_EQ(outer.refs, 1u);
        // The inner object must go before the unload check, as it counts as a live object. The
        // interface in own was released earlier because it belongs to the inner object.
        outer.inner.Reset();
        EXPECT_EQ(LibraryCanUnloadNow(), S_OK);
    }

    // An aggregated Message works through its interface.
    Outer outer;
    ASSERT_EQ(CoCreateInstance(CLSID_Message, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               outer.inner.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IMessage> m;
    ASSERT_EQ(outer.QueryInterface(IID_IMessage, m.ReleaseAndGetVoidAddress()), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m->Open(B(Data("msg-uuencoded.eml")).get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Sender), "sender@example.org");
    // The interface goes before the inner object that implements it. In the reverse order, m would
    // point into a destroyed object when its turn came.
    m.Reset();
    outer.inner.Reset();
}

// A plain TEST without the fixture: the resources are read from kLibrary by path, so no
// registration is needed.
TEST(OrvelaResources, ReadFromTheFileWithoutLoadingIt) {
    std::vector<registry::Resource> all;
    ASSERT_EQ(registry::ReadResources(kLibrary, &all), S_OK) << registry::LastErrorMessage();

    std::string text;
    ASSERT_EQ(registry::LoadStringResource(kLibrary, 100, &text), S_OK);
    EXPECT_EQ(text, "Orvela");
    registry::VersionInfo version;
    ASSERT_EQ(registry::ReadVersionInfo(kLibrary, &version), S_OK);
    EXPECT_EQ(registry::VersionInfo::Format(version.fileVersion), "1.0.0.1");
    EXPECT_EQ(registry::VersionInfo::Format(version.productVersion), "1.0.0.1");
    EXPECT_EQ(version.Text("FileDescription"), "Orvela Module");
    EXPECT_EQ(version.Text("ProductDescription"), "Orvela Module");

    const char* scripts[] = {"Message", "Recipient", "Attachment", "Mime"};
    // The registration scripts have consecutive IDs in the order of the array above: 102 gives
    // index 1 and must mention Orvela.Recipient.1. Reordering either side breaks the match.
    for (uint32_t id = 101; id <= 104; ++id) {
        std::string script;
        ASSERT_EQ(registry::LoadResource(kLibrary, registry::kRegistryType, id, &script), S_OK);
        const std::string prog_id = std::string("Orvela.") + scripts[id - 101] + ".1";
        EXPECT_NE(script.find(prog_id), std::string::npos) << id;
    }

    std::string description;
    // The type library is stored as a text description, so it is loaded as a string and then
    // parsed by LoadTypeLibFromText. The checks that follow therefore test the embedded text
    // itself.
    ASSERT_EQ(registry::LoadResource(kLibrary, registry::kTypeLibType, 1, &description), S_OK);
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLibFromText(description, &lib), S_OK) << LastTypeLibError();
    BSTR name = nullptr, help = nullptr;
    // Index -1 asks for the documentation of the library as a whole instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), "ORVELALib");
    EXPECT_EQ(Take(help), "Orvela 1.0 Type Library");
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_ORVELALib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    // The attribute block belongs to the type library and has to be handed back to it, not freed
    // by the caller.
    lib->ReleaseTLibAttr(attr);

    // The function pointer holds one instantiation of CheckDispatchBinding per interface, which
    // lets a runtime loop cover checks that are chosen by type. It returns a list of strings, and
    // an empty list means agreement.
    struct Iface {
        IID iid;
        const char* help;
        std::vector<std::string> (*check)(ITypeInfo*);
    } ifaces[] = {
        {IID_IMessage, "IMessage Interface", &automation::CheckDispatchBinding<IMessage>},
        {IID_IRecipient, "IRecipient Interface", &automation::CheckDispatchBinding<IRecipient>},
        {IID_IAttachment, "IAttachment Interface", &automation::CheckDispatchBinding<IAttachment>},
        {IID_IMime, "IMime Interface", &automation::CheckDispatchBinding<IMime>},
    };
    for (const Iface& i : ifaces) {
        SCOPED_TRACE(i.help);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(i.iid, &info), S_OK);
        // The binding of every member agrees with the description.
        EXPECT_EQ(i.check(info.get()), std::vector<std::string>{});
        automation::TypeView view;
        ASSERT_EQ(automation::DescribeType(info.get(), &view), S_OK);
        EXPECT_EQ(view.help, i.help);
        // Help texts follow a fixed pattern, such as "method GetHeader" for a function and
        // "property Body" for a property, so a new member needs its help string in the same form.
        for (const automation::MemberView& m : view.members)
            EXPECT_EQ(m.help, (m.kind == INVOKE_FUNC ? "method " : "property ") + m.name);
    }

    // Optional arguments and their defaults.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IMessage, &info), S_OK);
    automation::TypeView message;
    ASSERT_EQ(automation::DescribeType(info.get(), &message), S_OK);
    const automation::MemberView* get_header = message.Find("GetHeader");
    ASSERT_NE(get_header, nullptr);
    ASSERT_EQ(get_header->params.size(), 3u);
    // These are the defaults that a late-bound GetHeader with only a name receives: Decode true
    // and GetAll false.
    EXPECT_EQ(get_header->params[1].default_value.Raw().boolVal, VARIANT_TRUE);
    EXPECT_EQ(get_header->params[2].default_value.Raw().boolVal, VARIANT_FALSE);
    EXPECT_TRUE(get_header->params[2].flags & PARAMFLAG_FHASDEFAULT);
    const automation::MemberView* as_array = message.Find("GetHeaderAsArray");
    ASSERT_NE(as_array, nullptr);
    // The second parameter of GetHeaderAsArray carries no default, in contrast to the one in
    // GetHeader.
    EXPECT_FALSE(as_array->params[1].flags & PARAMFLAG_FHASDEFAULT);

    // The enumerations.
    for (UINT index = 0; index < lib->GetTypeInfoCount(); ++index) {
        TYPEKIND kind;
        ASSERT_EQ(lib->GetTypeInfoType(index, &kind), S_OK);
        // The index runs over all types in the library; interfaces and other kinds are skipped.
        if (kind != TKIND_ENUM) continue;
        ComPtr<ITypeInfo> e;
        ASSERT_EQ(lib->GetTypeInfo(index, &e), S_OK);
        automation::TypeView view;
        ASSERT_EQ(automation::DescribeType(e.get(), &view), S_OK);
        if (view.name == "OrvelaError") {
            // The count and the last entry are both fixed, so adding an error code means updating
            // this check too.
            EXPECT_EQ(view.values.size(), 7u);
            EXPECT_EQ(view.values.back(), (std::pair<std::string, LONG>{"ERR_PARTS_OUTSIDE", 517}));
        } else {
            // An enumeration other than OrvelaError has to be OrvEncoding, so a third one would
            // fail here. Its eight values end at 7, which fits numbering from 0.
            EXPECT_EQ(view.name, "OrvEncoding");
            EXPECT_EQ(view.values.size(), 8u);
            EXPECT_EQ(view.values.back(), (std::pair<std::string, LONG>{"ENC_BINHEX", 7}));
        }
    }
}

}  // namespace
}  // namespace orvela_test
