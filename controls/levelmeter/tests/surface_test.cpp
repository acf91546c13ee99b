// The meter as its host sees it: the type library, a new meter's values and elements, the checks
// of the property writes and their change notifications, the stored properties and the about
// page.
#include <map>

#include "automation/typelib.h"
#include "host/jsonstore.h"
#include "meter_fixture.h"
#include "registry/registry.h"
#include "registry/typelibs.h"

using automation::Variant;
using namespace meter_test;

namespace {

// Adds nothing to MeterTest; it only groups the tests below under the suite name Surface.
class Surface : public MeterTest {};

// The body reads the keys without registering the library itself, so they must already be in place
// when it starts. It then unregisters the library and checks that the same keys are gone.
TEST_F(Surface, RegistersTheMeterItsPageAndTheTypeLibraryAndRemovesThemAgain) {
    using registry::testing::RegistryKeyExists;
    using registry::testing::RegistryText;
    // Ids in registry form, with braces, because they are compared with key text and pasted into
    // key paths. The page id is the one the about page test spells out as a binary CLSID.
    const std::string meter = "{E5C91D27-B8C0-44F8-AD1F-96221FC7D0A6}";
    const std::string page = "{69EE0A12-D9AF-42B9-8BA1-D8C2C089531B}";
    const std::string libid = "{E2D68577-87E1-4907-9AC2-B9899CC73103}";
    // The name without a version leads to the class id directly, while CurVer leads to the
    // versioned name, so a host can look the class up either way.
    EXPECT_EQ(RegistryText("LumoMeter.lumoVU\\CLSID"), meter);
    EXPECT_EQ(RegistryText("LumoMeter.lumoVU\\CurVer"), "LumoMeter.lumoVU.1");
    EXPECT_EQ(RegistryText("CLSID\\" + meter + "\\InprocServer32"),
              registry::testing::RealPath(kLibrary));
    // Control is a marker key: its presence says that the class is a control, so only its
    // existence is checked and not a value.
    EXPECT_TRUE(RegistryKeyExists("CLSID\\" + meter + "\\Control"));
    EXPECT_EQ(RegistryText("CLSID\\" + meter + "\\TypeLib"), libid);
    EXPECT_EQ(RegistryText("CLSID\\" + page + "\\InprocServer32"),
              registry::testing::RealPath(kLibrary));
    EXPECT_TRUE(RegistryKeyExists("TypeLib\\" + libid + "\\1.0"));

    // An ASSERT, because the checks below only mean something once unregistering has succeeded.
    ASSERT_EQ(registry::testing::UnregisterServer(kLibrary), S_OK);
    EXPECT_FALSE(RegistryKeyExists("LumoMeter.lumoVU"));
    EXPECT_FALSE(RegistryKeyExists("CLSID\\" + meter));
    EXPECT_FALSE(RegistryKeyExists("CLSID\\" + page));
    EXPECT_FALSE(RegistryKeyExists("TypeLib\\" + libid + "\\1.0"));
    std::string error;
    // With the class gone from the registry, creation has to fail with a null instance. The error
    // text is collected but not compared, so its wording is free to change.
    EXPECT_EQ(Host().CreateControl(kProgId, "Gone", nullptr, {0, 0, 0, 0}, &error), nullptr);
}

// Each enumeration is compared as a vector of name and value pairs, so a member that moved fails
// the test just as a changed number does.
TEST_F(Surface, TypeLibraryDescribesEnumerationsInDeclarationOrder) {
    automation::ComPtr<ITypeLib> lib;
    ASSERT_EQ(registry::LoadTypeLibFromFile(kLibrary, &lib), S_OK);
    // Keyed by name, so the checks below do not depend on the index at which the library lists a
    // type.
    std::map<std::string, automation::TypeView> types;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        automation::ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, &info), S_OK);
        automation::TypeView view;
        ASSERT_EQ(automation::DescribeType(info.get(), &view), S_OK);
        types[view.name] = view;
    }
    using Values = std::vector<std::pair<std::string, LONG>>;
    // The order inside each list matters, but the order of the enumerations does not. The quality
    // values are the powers of two from 1 to 2048 and do not rise steadily: qc11M16 with 4 stands
    // before qc11S08 with 2. Sorting a list by value would break the comparison.
    const std::map<std::string, Values> enums = {
        {"QualityConstants",
         {{"qc11M08", 1},
          {"qc11M16", 4},
          {"qc11S08", 2},
          {"qc11S16", 8},
          {"qc22M08", 16},
          {"qc22M16", 64},
          {"qc22S08", 32},
          {"qc22S16", 128},
          {"qc44M08", 256},
          {"qc44M16", 1024},
          {"qc44S08", 512},
          {"qc44S16", 2048}}},
        {"ReturnTimeFormatConstants", {{"rtfcSimple", 0}, {"rtfcFull", 1}}},
        {"OrientationConstants", {{"ocVertical", 0}, {"ocHorizontal", 1}}},
        {"StyleConstants", {{"scVU", 0}, {"scOsc", 1}}},
        {"ResolutionConstants", {{"rcBest", 1}, {"rcGood", 3}, {"rcLow", 6}, {"rcVeryLow", 10}}},
        {"StateConstants",
         {{"scIdle", 0},
          {"scRunning", 1},
          {"scSaving", 2},
          {"scStopSaving", 3},
          {"scPlaying", 4},
          {"scStopPlaying", 5}}},
    };
    for (const auto& [name, values] : enums) {
        // Looked up with count first, because operator[] on the map would quietly insert an empty
        // description for a missing type and the following lines would compare against that.
        ASSERT_TRUE(types.count(name)) << name;
        EXPECT_EQ(types[name].kind, TKIND_ENUM) << name;
        EXPECT_EQ(types[name].values, values) << name;
    }
    ASSERT_TRUE(types.count("lumoVU"));
    ASSERT_TRUE(types.count("ppAbout"));
    EXPECT_EQ(types["lumoVU"].kind, TKIND_COCLASS);
}

// Dispatch ids are what a late-bound or already compiled client has stored, so a changed id breaks
// such clients even when the name stays. Members are compared by position as well, so adding or
// moving one means editing the table below at the same place.
TEST_F(Surface, DefaultInterfaceHasEveryMemberWithItsDispatchIdAndParameterNames) {
    automation::ComPtr<ITypeLib> lib;
    ASSERT_EQ(registry::LoadTypeLibFromFile(kLibrary, &lib), S_OK);
    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a lambda that
    // returns one. If the interface is not found, the result is an empty view, and the size checks
    // of the callers then fail.
    auto describe = [&](const GUID& iid) {
        automation::ComPtr<ITypeInfo> info;
        EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, &info), S_OK);
        automation::TypeView view;
        if (info) automation::DescribeType(info.get(), &view);
        return view;
    };
    // One row for each callable entry: a property that can be read and written takes two rows with
    // the same dispatch id, told apart by kind.
    struct Member {
        std::string name;
        MEMBERID dispid;
        INVOKEKIND kind;
        std::vector<std::string> params;
    };
    automation::TypeView vu =
        describe({0xD634D36E, 0xE413, 0x4C3F, {0x96, 0xAE, 0x10, 0x58, 0x93, 0x87, 0x3F, 0xB4}});
    // Method ids count up from 0x6003000E, while property ids count down from 0x6803000D to
    // 0x68030000. State and SavedTime have a get row only, so they cannot be written. SavedTime is
    // the one property whose get takes an argument.
    const std::vector<Member> expected = {
        {"StartVU", 0x6003000E, INVOKE_FUNC, {}},
        {"StopVU", 0x6003000F, INVOKE_FUNC, {}},
        {"StartRecording", 0x60030010, INVOKE_FUNC, {"Seconds"}},
        {"StopRecording", 0x60030011, INVOKE_FUNC, {}},
        {"StartPlaying", 0x60030012, INVOKE_FUNC, {}},
        {"StopPlaying", 0x60030013, INVOKE_FUNC, {}},
        {"Orientation", 0x6803000D, INVOKE_PROPERTYGET, {}},
        {"Orientation", 0x6803000D, INVOKE_PROPERTYPUT, {"NewOrientation"}},
        {"Quality", 0x6803000C, INVOKE_PROPERTYGET, {}},
        {"Quality", 0x6803000C, INVOKE_PROPERTYPUT, {"NewQuality"}},
        {"Style", 0x6803000B, INVOKE_PROPERTYGET, {}},
        {"Style", 0x6803000B, INVOKE_PROPERTYPUT, {"NewStyle"}},
        {"Resolution", 0x6803000A, INVOKE_PROPERTYGET, {}},
        {"Resolution", 0x6803000A, INVOKE_PROPERTYPUT, {"NewResolution"}},
        {"State", 0x68030009, INVOKE_PROPERTYGET, {}},
        {"FileName", 0x68030008, INVOKE_PROPERTYGET, {}},
        {"FileName", 0x68030008, INVOKE_PROPERTYPUT, {"NewFileName"}},
        {"Background", 0x68030007, INVOKE_PROPERTYGET, {}},
        {"Background", 0x68030007, INVOKE_PROPERTYPUT, {"NewPictureFile"}},
        {"RedOFF", 0x68030006, INVOKE_PROPERTYGET, {}},
        {"RedOFF", 0x68030006, INVOKE_PROPERTYPUT, {"NewRedOFF"}},
        {"RedON", 0x68030005, INVOKE_PROPERTYGET, {}},
        {"RedON", 0x68030005, INVOKE_PROPERTYPUT, {"NewRedON"}},
        {"GreenOFF", 0x68030004, INVOKE_PROPERTYGET, {}},
        {"GreenOFF", 0x68030004, INVOKE_PROPERTYPUT, {"NewGreenOFF"}},
        {"GreenON", 0x68030003, INVOKE_PROPERTYGET, {}},
        {"GreenON", 0x68030003, INVOKE_PROPERTYPUT, {"NewGreenON"}},
        {"YellowOFF", 0x68030002, INVOKE_PROPERTYGET, {}},
        {"YellowOFF", 0x68030002, INVOKE_PROPERTYPUT, {"NewYellowOFF"}},
        {"YellowON", 0x68030001, INVOKE_PROPERTYGET, {}},
        {"YellowON", 0x68030001, INVOKE_PROPERTYPUT, {"NewYellowON"}},
        {"SavedTime", 0x68030000, INVOKE_PROPERTYGET, {"TimeFormat"}},
    };
    // Must stop the test on a mismatch, because the loop indexes the described members with the
    // positions of the expected table.
    ASSERT_EQ(vu.members.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const automation::MemberView& m = vu.members[i];
        EXPECT_EQ(m.name, expected[i].name) << i;
        EXPECT_EQ(m.dispid, expected[i].dispid) << m.name;
        EXPECT_EQ(m.kind, expected[i].kind) << m.name;
        // Only the parameter names are compared here; passing by reference and the optional flag
        // are checked for two chosen members after the loop.
        std::vector<std::string> names;
        for (const auto& p : m.params) names.push_back(p.name);
        EXPECT_EQ(names, expected[i].params) << m.name;
        EXPECT_TRUE(m.help.empty()) << m.name;
    }
    // In/out arguments: the optional Seconds and SavedTime's TimeFormat come back by reference.
    const automation::MemberView* start = vu.Find("StartRecording");
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->params[0].by_ref);
    EXPECT_TRUE(start->params[0].flags & PARAMFLAG_FOPT);
    // The kind is given so that the search can only land on the property get.
    const automation::MemberView* saved = vu.Find("SavedTime", INVOKE_PROPERTYGET);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->params[0].by_ref);
    EXPECT_FALSE(saved->params[0].flags & PARAMFLAG_FOPT);

    automation::TypeView events =
        describe({0xA1703F07, 0xB77E, 0x4ADD, {0x89, 0xD6, 0xF0, 0xD4, 0x78, 0x67, 0x8F, 0x90}});
    // An event sink is called by number, so the ids 1 to 4 are as much a part of the contract as
    // the names.
    const std::vector<Member> raised = {
        {"SavedBytes", 1, INVOKE_FUNC, {"Bytes"}},
        {"Error", 2, INVOKE_FUNC, {"Number", "Message"}},
        {"StateChanged", 3, INVOKE_FUNC, {"NewState"}},
        {"PeakValues", 4, INVOKE_FUNC, {"Values"}},
    };
    ASSERT_EQ(events.members.size(), raised.size());
    for (size_t i = 0; i < raised.size(); ++i) {
        const automation::MemberView& m = events.members[i];
        EXPECT_EQ(m.name, raised[i].name);
        EXPECT_EQ(m.dispid, raised[i].dispid);
        std::vector<std::string> names;
        for (const auto& p : m.params) {
            names.push_back(p.name);
            // Every event argument is declared by reference, so a handler must take it that way
            // too, even for plain numbers such as Bytes.
            EXPECT_TRUE(p.by_ref) << m.name << " " << p.name;
        }
        EXPECT_EQ(names, raised[i].params);
    }
}

// Fixes the state that other tests start from: the refused and accepted writes, the stored
// defaults and the cell colours all build on these values.
TEST_F(Surface, NewMeterHasItsDefaultsAndTwoColumnsOfDarkCells) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    // Colours are laid out as 0x00BBGGRR, so 0x0000FF is full red and 0x00FFFF, red plus green, is
    // yellow. The OFF colours are the same hues at half strength, 0x80 instead of 0xFF.
    const std::map<std::u16string, LONG> numbers = {
        {u"Quality", 2},          {u"Resolution", 3},      {u"Style", 0},
        {u"Orientation", 0},      {u"State", 0},           {u"RedOFF", 0x000080},
        {u"RedON", 0x0000FF},     {u"GreenOFF", 0x008000}, {u"GreenON", 0x00FF00},
        {u"YellowOFF", 0x008080}, {u"YellowON", 0x00FFFF},
    };
    for (const auto& [name, value] : numbers)
        EXPECT_EQ(GetLong(c, name), value) << automation::ToUtf8(name);
    EXPECT_EQ(Get(c, u"FileName").str(), u"");
    EXPECT_EQ(Get(c, u"Background").str(), u"");

    // Both columns have 24 cells, numbered from 0: 0 to 13 are green, 14 to 19 yellow and 20 to 23
    // red. Cell 13 is thus the last green one and cell 20 the first red one. A new meter shows
    // every cell in the OFF colour of its zone.
    for (LONG k = 0; k < 24; ++k) {
        const OLE_COLOR dark = k < 14 ? 0x008000 : k < 20 ? 0x008080 : 0x000080;
        for (const char16_t* column : {u"vuL", u"vuR"}) {
            host::Element* cell = Child(c, column, k);
            ASSERT_NE(cell, nullptr);
            EXPECT_TRUE(cell->visible()) << automation::ToUtf8(column) << k;
            EXPECT_EQ(cell->kind(), ekShape);
            EXPECT_EQ(cell->fill_color(), dark) << automation::ToUtf8(column) << k;
        }
    }
    EXPECT_FALSE(Child(c, u"picOsc")->visible());
    EXPECT_FALSE(Child(c, u"tmpPic")->visible());
    // Creating a meter must be silent: a host would otherwise receive errors or state changes
    // before it has done anything with the control.
    EXPECT_TRUE(ev.errors.empty());
    EXPECT_TRUE(ev.states.empty());
    // A black face, also where the meter grows.
    ASSERT_EQ(c->Place(0, 0, 3000, 3000), S_OK);
    // Looks at the colour property and at drawn pixels, since a correct property alone would not
    // show that the enlarged area was painted.
    EXPECT_EQ(c->surface()->back_color(), 0u);
    EXPECT_EQ(c->surface()->drawing().At(1, 1), 0u);
    EXPECT_EQ(c->surface()->drawing().At(150, 150), 0u);
}

// A refused write still returns S_OK. The host learns of the refusal through the Error event
// alone, so each case checks the event, the unchanged value and the change notifications.
TEST_F(Surface, RefusedWritesRaiseErrorAndKeepTheValue) {
    struct Case {
        std::u16string property;
        LONG value;
        LONG number;
        std::string message;
        bool still_reported;  // the change notification is given anyway
    };
    // Quality takes a single enumeration bit: 3 combines two bits, 0 has none and 4096 is one step
    // past the highest, 2048. Style is refused on either side of 0 and 1, and Resolution at zero
    // and below. The LONG casts turn numbers such as 0x80040007 into the negative values that the
    // event carries.
    const Case cases[] = {
        {u"Quality", 3, LONG(0x80040007), "Quality setting out of range", false},
        {u"Quality", 0, LONG(0x80040007), "Quality setting out of range", false},
        {u"Quality", 4096, LONG(0x80040007), "Quality setting out of range", false},
        {u"Quality", -2, LONG(0x80040007), "Quality setting out of range", false},
        {u"Style", 2, LONG(0x80040008), "Style setting out of range", false},
        {u"Style", -1, LONG(0x80040008), "Style setting out of range", false},
        {u"Resolution", 0, LONG(0x80040009), "Resolution setting out of range", true},
        {u"Resolution", -5, LONG(0x80040009), "Resolution setting out of range", true},
    };
    for (const Case& k : cases) {
        // A new sink and a new meter for each case, so that an error or notification from one case
        // cannot be counted in the next.
        Events ev;
        host::ControlInstance* c = Place(&ev);
        ASSERT_NE(c, nullptr);
        const LONG before = GetLong(c, k.property);
        // Drops whatever was reported so far, so that the list checked below holds the effect of
        // this one write.
        c->ClearChanged();
        EXPECT_EQ(Put(c, k.property, Variant(int(k.value))), S_OK)
            << automation::ToUtf8(k.property);
        // Comparing the whole list also proves that the error is raised once and not repeated.
        EXPECT_EQ(ev.errors, (std::vector<ErrorEvent>{{k.number, k.message}}))
            << automation::ToUtf8(k.property) << "=" << k.value;
        EXPECT_EQ(GetLong(c, k.property), before)
            << automation::ToUtf8(k.property) << "=" << k.value;
        // Quality and Style report nothing when they refuse. Resolution reports its name although
        // the value stays as it was, and this test holds that behaviour in place.
        EXPECT_EQ(c->changed(), k.still_reported ? std::vector<std::u16string>{k.property}
                                                 : std::vector<std::u16string>{})
            << automation::ToUtf8(k.property) << "=" << k.value;
        // The sink was handed over by pointer and ends with this pass of the loop, so the meter is
        // removed first.
        Host().RemoveControl(c);
    }
}

// Every accepted write must report exactly its own property name and read back as written. The
// cases run one after another on the same meter.
TEST_F(Surface, AcceptedWritesStoreTheValueAndReportItsName) {
    struct Case {
        std::u16string property;
        Variant value;
    };
    // Orientation has no range check: 7 is stored although the enumeration stops at 1. Background
    // takes a path that names no file without raising an error. 0x8000000D is a system colour
    // reference with the top bit set, and it has to survive as a negative number when passed as an
    // int.
    const Case cases[] = {
        {u"Quality", Variant(2048)},      {u"Quality", Variant(1)},
        {u"Style", Variant(1)},           {u"Style", Variant(0)},
        {u"Resolution", Variant(1)},      {u"Resolution", Variant(10)},
        {u"Orientation", Variant(1)},     {u"Orientation", Variant(7)},
        {u"FileName", Variant(u"a.wav")}, {u"Background", Variant(u"/no/such.bmp")},
        {u"RedOFF", Variant(0x123456)},   {u"YellowON", Variant(int(0x8000000D))},
    };
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        // Cleared before each write; otherwise the names reported by earlier cases would still be
        // in the list.
        c->ClearChanged();
        ASSERT_EQ(Put(c, k.property, k.value), S_OK) << automation::ToUtf8(k.property);
        EXPECT_EQ(c->changed(), std::vector<std::u16string>{k.property});
        Variant back = Get(c, k.property);
        Variant want = k.value;
        // Numbers are brought to VT_I4 on both sides, because a property may come back in another
        // numeric type than the one written. Strings are compared as they are.
        if (want.VarType() != VT_BSTR) {
            back.ChangeType(VT_I4);
            want.ChangeType(VT_I4);
            EXPECT_EQ(back.get()->lVal, want.get()->lVal) << automation::ToUtf8(k.property);
        } else {
            EXPECT_EQ(back.str(), want.str());
        }
    }
    EXPECT_TRUE(ev.errors.empty());
}

// The three colours differ from each other and from the defaults, so a cell that follows the wrong
// property, or was not repainted at all, shows up. The zones are split at cells 14 and 20, as for
// a new meter.
TEST_F(Surface, ColourWritesRecolourEveryCellOfTheirZone) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Put(c, u"GreenOFF", Variant(0x010101)), S_OK);
    ASSERT_EQ(Put(c, u"YellowOFF", Variant(0x020202)), S_OK);
    ASSERT_EQ(Put(c, u"RedOFF", Variant(0x030303)), S_OK);
    for (LONG k = 0; k < 24; ++k) {
        const OLE_COLOR want = k < 14 ? 0x010101 : k < 20 ? 0x020202 : 0x030303;
        EXPECT_EQ(Child(c, u"vuL", k)->fill_color(), want) << k;
        EXPECT_EQ(Child(c, u"vuR", k)->fill_color(), want) << k;
    }
}

// Follows the scope through on, refused and off on one meter. The helper picture tmpPic has to
// stay hidden even while the scope is shown.
TEST_F(Surface, StyleShowsTheScopeOnlyForTheOscilloscope) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Put(c, u"Style", Variant(1)), S_OK);
    EXPECT_TRUE(Child(c, u"picOsc")->visible());
    EXPECT_FALSE(Child(c, u"tmpPic")->visible());
    ASSERT_EQ(Put(c, u"Style", Variant(2)), S_OK);  // refused: stays shown
    EXPECT_TRUE(Child(c, u"picOsc")->visible());
    ASSERT_EQ(Put(c, u"Style", Variant(0)), S_OK);
    EXPECT_FALSE(Child(c, u"picOsc")->visible());
}

// ---- stored properties ----

// A store that records the order of reads and writes over a JSON object.
class RecordingStore : public IPropertyStore {
  public:
    // Storage itself is left to the JSON store, so the control sees real reads and writes while
    // this class only takes notes.
    explicit RecordingStore(nlohmann::json* values)
        : inner_(host::JsonPropertyStore::Create(values)) {}
    // Hands out this object without counting, which fits a store that lives on the test's stack.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPropertyStore) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts that do not reach zero: the object is a local variable, so releasing it must
    // not delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The key is noted before the call goes on, so a read is listed even when the key is absent
    // and the default is used.
    HRESULT Read(LPCOLESTR key, const VARIANT* def, VARIANT* value) override {
        reads.push_back(automation::ToUtf8(key));
        return inner_->Read(key, def, value);
    }
    // Also keeps the default passed with each key, converted to JSON so that it can be compared
    // with plain numbers and strings. The inner store gets the original arguments and decides
    // whether the value is left out. def is dereferenced, so it must not be null.
    HRESULT Write(LPCOLESTR key, const VARIANT* value, const VARIANT* def) override {
        writes.push_back(automation::ToUtf8(key));
        Variant d(*def);
        defaults[automation::ToUtf8(key)] = host::VariantToJson(*d.get());
        return inner_->Write(key, value, def);
    }
    std::vector<std::string> reads, writes;
    std::map<std::string, nlohmann::json> defaults;

  private:
    automation::ComPtr<host::JsonPropertyStore> inner_;
};

// Calls the control's own store methods directly, which lets the recording store see the order of
// keys that a JSON object would not show.
TEST_F(Surface, PropertiesAreReadAndWrittenInTheirOrdersWithTheirDefaults) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    nlohmann::json values = nlohmann::json::object();
    RecordingStore store(&values);
    IControl* control = c->control();
    ASSERT_EQ(control->OnWriteProperties(&store), S_OK);
    // Writing puts the green pair before the red one, while reading below takes red before green.
    // The two lists differ on purpose and must not be merged into one.
    EXPECT_EQ(store.writes,
              (std::vector<std::string>{"Orientation", "Quality", "Style", "FileName", "Resolution",
                                        "Background", "GreenOFF", "GreenON", "RedOFF", "RedON",
                                        "YellowOFF", "YellowON"}));
    // JSON holds the colours in decimal: 32768 is 0x008000, 32896 is 0x008080 and 65535 is
    // 0x00FFFF. They match the values of a new meter, which is why the object checked next stays
    // empty.
    const std::map<std::string, nlohmann::json> defaults = {
        {"Orientation", 0},  {"Quality", 2},     {"Style", 0},         {"FileName", ""},
        {"Resolution", 3},   {"Background", ""}, {"RedOFF", 128},      {"RedON", 255},
        {"GreenOFF", 32768}, {"GreenON", 65280}, {"YellowOFF", 32896}, {"YellowON", 65535},
    };
    EXPECT_EQ(store.defaults, defaults);
    EXPECT_EQ(values, nlohmann::json::object());  // every value at its default is left out

    // The object is still empty here, so this pass covers reading when no key is present.
    ASSERT_EQ(control->OnReadProperties(&store), S_OK);
    EXPECT_EQ(store.reads,
              (std::vector<std::string>{"Orientation", "Quality", "Style", "FileName", "Resolution",
                                        "Background", "RedOFF", "RedON", "GreenOFF", "GreenON",
                                        "YellowOFF", "YellowON"}));
}

TEST_F(Surface, StoredPropertiesRoundTripWithoutTheirDefaults) {
    // Declared outside the block because it carries the saved state from the first meter to the
    // second.
    nlohmann::json saved;
    {
        Events ev;
        host::ControlInstance* c = Place(&ev);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(Put(c, u"Quality", Variant(2048)), S_OK);
        ASSERT_EQ(Put(c, u"Orientation", Variant(1)), S_OK);
        ASSERT_EQ(Put(c, u"FileName", Variant(u"/tmp/take one.wav")), S_OK);
        ASSERT_EQ(Put(c, u"GreenON", Variant(int(0x8000000D))), S_OK);
        ASSERT_EQ(Put(c, u"RedOFF", Variant(128)), S_OK);  // its default
        ASSERT_EQ(c->Save(&saved), S_OK);
    }
    // RedOFF is missing because it was set to its own default. GreenON is stored as a signed
    // 32-bit number, so 0x8000000D appears as -2147483635.
    EXPECT_EQ(saved, (nlohmann::json{{"Quality", 2048},
                                     {"Orientation", 1},
                                     {"FileName", "/tmp/take one.wav"},
                                     {"GreenON", int32_t(0x8000000D)}}));
    Events ev;
    // Placed under a name of its own, since the first meter was not removed.
    host::ControlInstance* again = Place(&ev, &saved, {0, 0, 0, 0}, "lumoVU2");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLong(again, u"Quality"), 2048);
    EXPECT_EQ(GetLong(again, u"Orientation"), 1);
    EXPECT_EQ(Get(again, u"FileName").str(), u"/tmp/take one.wav");
    // GetLong gives a negative number for this colour; the cast compares the bits.
    EXPECT_EQ(ULONG(GetLong(again, u"GreenON")), 0x8000000Du);
    EXPECT_EQ(GetLong(again, u"RedOFF"), 128);
    // Resolution was not in the saved object, so this shows that an absent key falls back to its
    // default.
    EXPECT_EQ(GetLong(again, u"Resolution"), 3);
    EXPECT_EQ(GetLong(again, u"State"), 0);
    nlohmann::json resaved;
    ASSERT_EQ(again->Save(&resaved), S_OK);
    // Saving what was loaded must give the same object again, so loading neither adds keys nor
    // changes values.
    EXPECT_EQ(resaved, saved);
}

// Quality 3 and Resolution 0 are refused when written as properties, yet they are taken here
// without an error. Code that uses these values therefore cannot rely on the range checks of the
// property writes.
TEST_F(Surface, StoredValuesAreTakenWithoutTheChecksOfTheWrites) {
    nlohmann::json stored = {{"Quality", 3}, {"Style", 1}, {"Resolution", 0}};
    Events ev;
    host::ControlInstance* c = Place(&ev, &stored);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetLong(c, u"Quality"), 3);
    EXPECT_EQ(GetLong(c, u"Resolution"), 0);
    EXPECT_TRUE(Child(c, u"picOsc")->visible());  // shown for the stored style
    EXPECT_TRUE(ev.errors.empty());
}

TEST_F(Surface, AboutPageShowsTheNameAndVersionOfTheLibrary) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    // The same id as the page key in the registration test, here in binary form.
    const CLSID about = {
        0x69EE0A12, 0xD9AF, 0x42B9, {0x8B, 0xA1, 0xD8, 0xC2, 0xC0, 0x89, 0x53, 0x1B}};
    // Compares the whole list, so the about page must be the only page the control offers.
    ASSERT_EQ(c->PropertyPages(), std::vector<CLSID>{about});
    host::PageInstance* page = Host().OpenPage(about, {c});
    ASSERT_NE(page, nullptr);
    host::Element* title = page->surface()->Find(u"lblTitle", -1);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->caption(), u"Lumo Meter 1.0.0");
    host::Element* credits = page->surface()->Find(u"lblCredits", -1);
    ASSERT_NE(credits, nullptr);
    // Only requires that the credits span more than one line; their wording can change without
    // touching this test.
    EXPECT_NE(credits->caption().find(u'\n'), std::u16string::npos);
    EXPECT_EQ(page->Title(), u"About");
}

}  // namespace
