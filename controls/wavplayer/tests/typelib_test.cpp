// What Sonello tells its clients about itself: its registration, its type library with the
// members of SoundWav, their dispatch ids and help strings, and the enumeration of play modes.
#include "automation/typelib.h"
#include "automation/bstr.h"
#include "registry/typelibs.h"
#include "sonello_fixture.h"

using automation::ComPtr;

namespace {

using SonelloLibrary = SonelloTest;

// The registration test below spells this id and the next one out as text; the two forms must stay
// in step.
constexpr GUID kLibId = {
    0xBBB9E171, 0x4EBA, 0x4070, {0xBA, 0x13, 0x4D, 0x53, 0xA7, 0x7A, 0xBB, 0x1D}};
constexpr CLSID kSoundWav = {
    0xB70B5437, 0xC728, 0x43E8, {0xBD, 0x0C, 0x16, 0x52, 0xF9, 0x06, 0x17, 0x3A}};

// Finds a type by name and returns its description. The name is taken by value because FindName
// wants a writable buffer. On failure the test is marked as failed and an empty view comes back,
// so callers must check the member count before they index into it.
automation::TypeView Describe(ITypeLib* lib, std::u16string name) {
    automation::TypeView view;
    ComPtr<ITypeInfo> info;
    MEMBERID memid = MEMBERID_NIL;
    // Goes in as the most matches wanted and comes back as the number found, so 0 afterwards means
    // there is no such name.
    USHORT found = 1;
    EXPECT_EQ(lib->FindName(name.data(), 0, &info, &memid, &found), S_OK);
    if (found != 1 || !info) {
        ADD_FAILURE() << "no type " << automation::ToUtf8(name);
        return view;
    }
    EXPECT_EQ(automation::DescribeType(info.get(), &view), S_OK);
    return view;
}

// Reads the type library straight from the library file, not by way of its registration. The
// result is null on failure, hence the ASSERT_TRUE(lib) in the callers.
ComPtr<ITypeLib> LoadSonello() {
    ComPtr<ITypeLib> lib;
    // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_EQ(registry::LoadTypeLibFromFile(kSonelloLibrary, &lib), S_OK);
    return lib;
}

TEST_F(SonelloLibrary, RegistersSoundWavAsAControlOfItsTypeLibrary) {
    const std::string clsid = "{B70B5437-C728-43E8-BD0C-1652F906173A}";
    EXPECT_EQ(registry::testing::RegistryText("Sonello.SoundWav\\CLSID"), clsid);
    // The name without a version points to the versioned one, which clients can follow to the
    // current release of the control.
    EXPECT_EQ(registry::testing::RegistryText("Sonello.SoundWav\\CurVer"), "Sonello.SoundWav.1");
    EXPECT_EQ(registry::testing::RegistryText("CLSID\\" + clsid + "\\InprocServer32"),
              registry::testing::RealPath(kSonelloLibrary));
    // This key has no value to compare; its mere presence marks the class as a control.
    EXPECT_TRUE(registry::testing::RegistryKeyExists("CLSID\\" + clsid + "\\Control"));
    EXPECT_EQ(registry::testing::RegistryText("CLSID\\" + clsid + "\\TypeLib"),
              "{BBB9E171-4EBA-4070-BA13-4D53A77ABB1D}");
}

TEST_F(SonelloLibrary, DescribesTheMembersOfSoundWavInOrderWithTheirIdsAndHelp) {
    ComPtr<ITypeLib> lib = LoadSonello();
    ASSERT_TRUE(lib);
    automation::Bstr name;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"Sonello");
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    // Not a fatal check, so that the attributes are given back on the next line even when the id
    // is wrong.
    EXPECT_EQ(attr->guid, kLibId);
    lib->ReleaseTLibAttr(attr);

    const automation::TypeView wav = Describe(lib.get(), u"_SoundWav");
    // Dual means that the members can be called through the vtable as well as by dispatch id.
    EXPECT_TRUE(wav.flags & TYPEFLAG_FDUAL);
    struct Member {
        const char* name;
        INVOKEKIND kind;
        MEMBERID dispid;
        const char* help;
    };
    // The read and write halves of a property share one dispatch id and differ only in their kind.
    // The order is part of the check and is not that of the ids: Modalita, 0x68030001, comes
    // before Path, 0x68030000.
    const Member expected[] = {
        {"Modalita", INVOKE_PROPERTYGET, 0x68030001, "Indica la modalità di esecuzione"},
        {"Modalita", INVOKE_PROPERTYPUT, 0x68030001, "Indica la modalità di esecuzione"},
        {"Path", INVOKE_PROPERTYGET, 0x68030000, "Indica il percorso del file."},
        {"Path", INVOKE_PROPERTYPUT, 0x68030000, "Indica il percorso del file."},
        {"Play", INVOKE_FUNC, 0x60030007, "Esegue il file"},
        {"About", INVOKE_FUNC, 0x60030008, "Informazioni sul controllo"},
    };
    // Must be fatal: the loop indexes the members by position, and the lines after it use the
    // result of Find without a test for null.
    ASSERT_EQ(wav.members.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const automation::MemberView& m = wav.members[i];
        EXPECT_EQ(m.name, expected[i].name);
        EXPECT_EQ(m.kind, expected[i].kind);
        EXPECT_EQ(m.dispid, expected[i].dispid);
        EXPECT_EQ(m.help, expected[i].help);
    }
    EXPECT_EQ(wav.Find("Play")->params.size(), 0u);
    EXPECT_EQ(wav.Find("Path", INVOKE_PROPERTYGET)->result_vt, VT_BSTR);

    const automation::TypeView events = Describe(lib.get(), u"__SoundWav");
    EXPECT_TRUE(events.members.empty()) << "no events";

    const automation::TypeView control = Describe(lib.get(), u"SoundWav");
    EXPECT_EQ(control.kind, TKIND_COCLASS);
    EXPECT_EQ(control.guid, kSoundWav);
    EXPECT_TRUE(control.flags & TYPEFLAG_FCONTROL);
    ASSERT_EQ(control.implemented.size(), 2u);
    // The source flag tells the two apart: the events interface carries it, the interface with the
    // members does not. Each must also be the default of its kind.
    for (const automation::ImplTypeView& t : control.implemented) {
        if (t.flags & IMPLTYPEFLAG_FSOURCE)
            EXPECT_EQ(t.name, "__SoundWav");
        else
            EXPECT_EQ(t.name, "_SoundWav");
        EXPECT_TRUE(t.flags & IMPLTYPEFLAG_FDEFAULT) << t.name;
    }
}

TEST_F(SonelloLibrary, NamesThePlayModesEachWithItsOwnNameAsHelp) {
    ComPtr<ITypeLib> lib = LoadSonello();
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> info;
    MEMBERID memid = MEMBERID_NIL;
    USHORT found = 1;
    std::u16string name = u"tmModalita";
    // FindName searches the whole library, so the enumeration is reached by name, without knowing
    // its index.
    ASSERT_EQ(lib->FindName(name.data(), 0, &info, &memid, &found), S_OK);
    ASSERT_EQ(found, 1);
    automation::TypeView modes;
    ASSERT_EQ(automation::DescribeType(info.get(), &modes), S_OK);
    EXPECT_EQ(modes.kind, TKIND_ENUM);
    EXPECT_EQ(modes.values,
              (std::vector<std::pair<std::string, LONG>>{{"SYNCSound", 1}, {"ASYNCSound", 2}}));
    // The help strings are read from the type info itself: the position gives the variable's
    // description, its memid gives the help text. This relies on the values being listed in the
    // order of the variables.
    for (UINT i = 0; i < modes.values.size(); ++i) {
        VARDESC* var = nullptr;
        ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
        automation::Bstr help;
        EXPECT_EQ(info->GetDocumentation(var->memid, nullptr, &help, nullptr, nullptr), S_OK);
        EXPECT_EQ(help.ToUtf8(), modes.values[i].first);
        // The description belongs to the type info and is returned in each round; the checks
        // before it are not fatal, so a wrong help text does not skip this.
        info->ReleaseVarDesc(var);
    }
}

TEST_F(SonelloLibrary, AnswersLateBoundCallsByTheIdsOfItsMembers) {
    host::HeadlessHost h;
    host::ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    struct Case {
        std::u16string name;
        DISPID id;
    };
    // "path" and "PLAY" are deliberately not in the library's own spelling: names must be found
    // whatever their case.
    const Case cases[] = {{u"Modalita", 0x68030001},
                          {u"path", 0x68030000},
                          {u"PLAY", 0x60030007},
                          {u"About", 0x60030008}};
    for (const Case& x : cases) {
        // The case is const while GetIDsOfNames takes pointers to writable text, so it gets a
        // copy.
        std::u16string n = x.name;
        LPOLESTR names[] = {n.data()};
        // Reset for every name, so a lookup that fails can't pass with the id of the one before.
        DISPID id = 0;
        EXPECT_EQ(c->dispatch()->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK)
            << automation::ToUtf8(n);
        EXPECT_EQ(id, x.id) << automation::ToUtf8(n);
    }
    // By id: Modalita is written and read as a 32-bit number.
    VARIANT value;
    // The value goes in as a 16-bit number and must come back as VT_I4, which shows that the
    // control converts it to the property's own type.
    value.vt = VT_I2;
    value.iVal = 2;
    // A property write passes its new value as a named argument with this special id; the two
    // counts in args therefore say one argument, one of them named.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS args{&value, &put, 1, 1};
    ASSERT_EQ(c->dispatch()->Invoke(0x68030001, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &args, nullptr,
                                    nullptr, nullptr),
              S_OK);
    automation::Variant back;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(c->dispatch()->Invoke(0x68030001, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &back,
                                    nullptr, nullptr),
              S_OK);
    EXPECT_EQ(back.VarType(), VT_I4);
    EXPECT_EQ(back.get()->lVal, 2);
}

}  // namespace
