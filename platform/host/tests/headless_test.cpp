// The probe control in the headless host: life cycle, stored properties, events, elements,
// drawing, message processing, dialogs, files, windows and property pages.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "host/headless.h"
#include "host/testing/probe_fixture.h"

using automation::Variant;
using host::ControlInstance;
using host::HeadlessHost;

namespace {

// Drives the probe control inside the test process through HeadlessHost, without a window system.
// A test creates a host, places one or more controls on it, then acts as the container (saving,
// resizing, handling events), as a caller (Put, Get, Call) or as a user (Click, Type, ChooseItem),
// and checks the control's log, its elements and the host's reports. The host owns what it
// creates, so the ControlInstance and Element pointers in these tests are borrowed and must not
// outlive it. Work the host defers waits in its queue until messages are processed.
constexpr DISPID kChanging = 1, kClicked = 2, kPumped = 3;

class Headless : public ProbeRegistry {
  protected:
    // With no stored values the control starts through InitProperties, with stored ones through
    // ReadProperties. The result stays owned by the host. It may be null after a failure, since
    // ASSERT cannot be used in a function that returns a value.
    ControlInstance* Place(HeadlessHost& h, std::string name = "Probe1",
                           const nlohmann::json* stored = nullptr) {
        std::string error;
        ControlInstance* c = h.CreateControl("Host.Probe", name, stored, {0, 0, 0, 0}, &error);
        EXPECT_NE(c, nullptr) << error;
        return c;
    }
    // Index -1 asks for an element outside an array; array elements are found by their index from
    // 0. A name not found fails the test here but still returns null to the caller.
    static host::Element* Child(ControlInstance* c, std::u16string_view name, LONG index = -1) {
        host::Element* e = c->surface()->Find(name, index);
        EXPECT_NE(e, nullptr) << automation::ToUtf8(name);
        return e;
    }
};

TEST_F(Headless, LifeCycleRunsInOrderForNewAndStoredControls) {
    HeadlessHost h;
    ControlInstance* fresh = Place(h, "Fresh");
    ASSERT_NE(fresh, nullptr);
    // The control keeps this log itself, so it shows the calls in the order they reached the
    // control and not just what the host meant to do.
    EXPECT_EQ(Text(Get(fresh, u"Log")), u"Initialize,InitProperties,Show,Resize");
    nlohmann::json stored = {{"Level", 9}};
    ControlInstance* loaded = Place(h, "Loaded", &stored);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Text(Get(loaded, u"Log")), u"Initialize,ReadProperties,Show,Resize");
    EXPECT_EQ(Get(loaded, u"Level").get()->lVal, 9);

    // Passing null runs WriteProperties without collecting the values, which is enough to see it
    // in the log.
    ASSERT_EQ(loaded->Save(nullptr), S_OK);
    ASSERT_EQ(loaded->Place(0, 0, 6000, 3000), S_OK);
    EXPECT_EQ(Text(Get(loaded, u"Log")),
              u"Initialize,ReadProperties,Show,Resize,WriteProperties,Resize");
    // After Stop the control is terminated, so the last step is read from the instance's own
    // record rather than from the Log property.
    loaded->Stop();
    EXPECT_EQ(loaded->lifecycle().back(), "Terminate");
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(Headless, StoreKeepsOnlyValuesThatDifferFromTheirDefaults) {
    nlohmann::json saved;
    {
        // This host goes away before the second one loads, so the JSON in saved is what carries
        // the values across.
        HeadlessHost h;
        // A key the control does not know is kept as it was stored.
        const nlohmann::json unknown = {{"Unknown", "kept"}};
        ControlInstance* c = Place(h, "Probe1", &unknown);
        ASSERT_EQ(c->Save(&saved), S_OK);
        EXPECT_EQ(saved, unknown);  // every value of the control at its default is left out

        EXPECT_EQ(Put(c, u"Caption", Variant(u"Grüße")), S_OK);
        EXPECT_EQ(Put(c, u"Level", Variant(7)), S_OK);
        // The literal does not fit a positive int; the cast keeps its 32 bits as the negative
        // number -2147483635.
        EXPECT_EQ(Put(c, u"Color", Variant(int(0x8000000D))), S_OK);  // a system colour
        EXPECT_EQ(Put(c, u"Ratio", Variant(1.5f)), S_OK);             // its default
        // Lists what was set, in order, even where the new value equals the default: Ratio is here
        // but is left out of the saved values below.
        EXPECT_EQ(c->changed(),
                  (std::vector<std::u16string>{u"Caption", u"Level", u"Color", u"Ratio"}));
        EXPECT_TRUE(c->dirty());
        ASSERT_EQ(c->Save(&saved), S_OK);
        // A successful save resets the flag; it says whether there are changes since the last
        // save.
        EXPECT_FALSE(c->dirty());
    }
    // The colour is stored as a signed number, hence the cast in the expected value. The unknown
    // key has survived two saves.
    EXPECT_EQ(saved, (nlohmann::json{{"Caption", "Grüße"},
                                     {"Level", 7},
                                     {"Color", int32_t(0x8000000D)},
                                     {"Unknown", "kept"}}));
    HeadlessHost h;
    ControlInstance* again = Place(h, "Again", &saved);
    EXPECT_EQ(Text(Get(again, u"Caption")), u"Grüße");
    EXPECT_EQ(Get(again, u"Level").get()->lVal, 7);
    EXPECT_EQ(ULONG(Get(again, u"Color").get()->lVal), 0x8000000Du);
    // Loading must also bring the elements up to date, not just the property values behind them.
    EXPECT_EQ(Child(again, u"lblCaption")->caption(), u"Grüße");
    nlohmann::json resaved;
    ASSERT_EQ(again->Save(&resaved), S_OK);
    // Saving right after loading gives the same values, so repeated open and save do not alter a
    // form.
    EXPECT_EQ(resaved, saved);
}

TEST_F(Headless, StoredValueOfTheWrongKindIsReportedByTheHost) {
    HeadlessHost h;
    nlohmann::json stored = {{"Level", "many"}};
    ControlInstance* c = Place(h, "Bad", &stored);
    // A failed ReadProperties does not prevent the control from being created; the error goes to
    // the host's reports, under the control's name.
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].where, "Bad_ReadProperties");
    EXPECT_EQ(h.reports()[0].error.number, 13);
    EXPECT_EQ(h.reports()[0].error.description, u"Type mismatch");
}

TEST_F(Headless, StoredNullKeepsTheDefaultOfEveryKind) {
    HeadlessHost h;
    // A control that never had stored values supplies the expected defaults, so the test does not
    // repeat them as literals.
    ControlInstance* fresh = Place(h, "Fresh");
    const nlohmann::json stored = {{"Caption", nullptr},
                                   {"Level", nullptr},
                                   {"Color", nullptr},
                                   {"Ratio", nullptr},
                                   {"Flag", nullptr}};
    ControlInstance* c = Place(h, "Nulls", &stored);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(h.reports().empty());
    for (const char16_t* name : {u"Caption", u"Level", u"Color", u"Ratio", u"Flag"}) {
        Variant loaded = Get(c, name), made = Get(fresh, name);
        // The types are compared first, because the conversion to text below would hide, for
        // example, a number that came back as a string.
        EXPECT_EQ(loaded.VarType(), made.VarType()) << automation::ToUtf8(name);
        ASSERT_EQ(loaded.ChangeType(VT_BSTR), S_OK);
        ASSERT_EQ(made.ChangeType(VT_BSTR), S_OK);
        EXPECT_EQ(loaded.str(), made.str()) << automation::ToUtf8(name);
    }
    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    EXPECT_EQ(saved, nlohmann::json::object());  // the nulls go as values at their defaults
}

TEST_F(Headless, EventHandlersChangeByReferenceArgumentsInTurn) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    std::vector<LONG> seen;
    // The arguments of Changing are references into the control's call: args[0] is the value as a
    // long, args[1] the cancel flag.
    c->OnEvent(kChanging, [&](std::vector<VARIANT*>& args) {
        EXPECT_EQ(args[0]->vt, VT_BYREF | VT_I4);
        seen.push_back(*args[0]->plVal);
        *args[0]->plVal *= 2;
        return S_OK;
    });
    // Runs after the first handler and sees its change: 21 arrives here as 42, and 60 as 120,
    // which passes 100 and cancels.
    c->OnEvent(kChanging, [&](std::vector<VARIANT*>& args) {
        seen.push_back(*args[0]->plVal);
        if (*args[0]->plVal > 100) *args[1]->pboolVal = VARIANT_TRUE;
        return S_OK;
    });
    Variant result;
    ASSERT_EQ(Call(c, u"Notify", {*Variant(21).get()}, &result), S_OK);
    // Notify returns the value the handlers left, 42, and not the 21 it was called with.
    EXPECT_EQ(result.get()->lVal, 42);
    ASSERT_EQ(Call(c, u"Notify", {*Variant(60).get()}, &result), S_OK);
    EXPECT_EQ(result.get()->lVal, -1);  // cancelled
    EXPECT_EQ(seen, (std::vector<LONG>{21, 42, 60, 120}));
}

TEST_F(Headless, ErrorInAnEventHandlerGoesToTheHostAndTheEventReturns) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    c->OnEvent(kChanging, [](std::vector<VARIANT*>&) { return HostRaiseError(5, u"no, thanks"); });
    Variant result;
    // The error stops at the host: the call succeeds and the value 3 comes back unchanged.
    EXPECT_EQ(Call(c, u"Notify", {*Variant(3).get()}, &result), S_OK);
    EXPECT_EQ(result.get()->lVal, 3);
    ASSERT_EQ(h.reports().size(), 1u);
    // The place is made of the control's name and the event's id, here kChanging, which is 1.
    EXPECT_EQ(h.reports()[0].where, "Probe1_Event1");
    EXPECT_EQ(h.reports()[0].error.number, 5);
    EXPECT_EQ(h.reports()[0].error.description, u"no, thanks");
}

// A handler removes its own control from inside an event raised while another of its events
// runs: the control leaves the form and terminates at once, the instance serves both events to
// their end (arguments, error reports under its name) and is freed with the next messages.
TEST_F(Headless, ControlRemovedByItsOwnHandlerStaysUntilItsEventsReturn) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ControlInstance* other = Place(h, "Other");
    int later_handler = 0;
    c->OnEvent(kChanging, [&](std::vector<VARIANT*>& args) {
        // The same handler serves both levels: the outer event has 1 and raises the inner one,
        // which has 2 and removes the control.
        if (*args[0]->plVal == 1) {
            Variant inner;
            // By the time this returns the control is off the form. The lines after it still use
            // c, which holds because the instance is kept while its events run.
            EXPECT_EQ(Call(c, u"Notify", {*Variant(2).get()}, &inner), S_OK);
            EXPECT_EQ(inner.get()->lVal, 20);
            EXPECT_EQ(c->name(), "Probe1");
            EXPECT_EQ(c->lifecycle().back(), "Terminate");
            *args[0]->plVal = 10;
            return HostRaiseError(5, u"after the removal");
        }
        h.RemoveControl(c);
        *args[0]->plVal = 20;
        return S_OK;
    });
    // Registered before the removal, but due after the first handler at both levels, when the
    // control is already gone. It must stay uncalled.
    c->OnEvent(kChanging, [&](std::vector<VARIANT*>&) {
        ++later_handler;
        return S_OK;
    });
    Variant result;
    // Inner event first: it removes the control and leaves 20. The outer handler then writes 10
    // and raises an error, and the outer call still returns 10.
    ASSERT_EQ(Call(c, u"Notify", {*Variant(1).get()}, &result), S_OK);
    EXPECT_EQ(result.get()->lVal, 10);
    EXPECT_EQ(later_handler, 0);  // the handlers after the removal are not called
    ASSERT_EQ(h.controls().size(), 1u);
    EXPECT_EQ(h.controls()[0].get(), other);
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].where, "Probe1_Event1");
    EXPECT_EQ(h.reports()[0].error.description, u"after the removal");
    EXPECT_EQ(h.pending(), 1u);  // the instance, freed from the queue
    // Frees the instance, so c must not be used from here on.
    h.ProcessMessages();
    EXPECT_EQ(h.pending(), 0u);
    // A control removed outside its events goes at once, as before.
    h.RemoveControl(other);
    EXPECT_TRUE(h.controls().empty());
    EXPECT_EQ(h.pending(), 0u);
}

TEST_F(Headless, MouseDownOnTheSurfaceRaisesClickedWithWhatHandlersLeave) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    // The button is a short and the position is given as floats; adding to *args[1] moves X for
    // the control as well.
    c->OnEvent(kClicked, [](std::vector<VARIANT*>& args) {
        EXPECT_EQ(*args[0]->piVal, 2);
        *args[1]->pfltVal += 100;
        return S_OK;
    });
    ASSERT_EQ(c->MouseDown(2, 0, 150, 300), S_OK);
    // X went in as 150 and comes back as 250, so the control works with what the handler left. For
    // a text box, caption() holds its text.
    EXPECT_EQ(Child(c, u"txtInput")->caption(), u"2 250 300");
}

TEST_F(Headless, ControlErrorsReachTheCallerWithNumberAndDescription) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    host::ErrorRecord error;
    // Put returns the failure code and also fills the record, so a caller can use either.
    EXPECT_EQ(Put(c, u"Level", Variant(-1), &error), ErrorNumberToHResult(380));
    EXPECT_EQ(error.number, 380);
    EXPECT_EQ(error.description, u"Invalid property value");
    Variant size;
    std::string missing = dir() + "/missing.wav";
    // The low 16 bits hold the error number: 0x35 is 53, the number checked next.
    EXPECT_EQ(Call(c, u"FileSize", {*Variant(automation::FromUtf8(missing)).get()}, &size, &error),
              static_cast<HRESULT>(0x800A0035u));
    EXPECT_EQ(error.number, 53);
    EXPECT_EQ(error.description, u"File not found");
}

// Twips read back as whole pixels of 15 twips, halves to the even neighbour.
TEST_F(Headless, PositionsReadBackRoundedToDevicePixels) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    host::Element* label = Child(c, u"lblCaption");
    struct Case {
        // Divide by 15, round, multiply by 15: 22.5 is 1.5 pixels and goes to 2, giving 30; 37.5
        // is 2.5 and also goes to 2. The last row shows a bound of 1e9 pixels, which reads back as
        // 1.5e10.
        float twips, back;
    } cases[] = {{0, 0},        {7, 0},      {7.5f, 0},    {8, 15},
                 {22.5f, 30},   {37.5f, 30}, {9.75f, 15},  {-7.5f, 0},
                 {-22.5f, -30}, {197, 195},  {3495, 3495}, {1e12f, 1.5e10f}};
    for (const Case& k : cases) {
        VARIANT v;
        v.vt = VT_R4;
        v.fltVal = k.twips;
        ASSERT_EQ(label->SetProperty(epLeft, &v), S_OK) << k.twips;
        Variant back;
        ASSERT_EQ(label->GetProperty(epLeft, &back), S_OK);
        EXPECT_EQ(back.get()->vt, VT_R4);
        EXPECT_FLOAT_EQ(back.get()->fltVal, k.back) << k.twips;
    }
    VARIANT negative;
    negative.vt = VT_I4;
    negative.lVal = -15;
    // A negative size is refused, while a negative position, as in the rows above, is allowed.
    EXPECT_EQ(label->SetProperty(epWidth, &negative), ErrorNumberToHResult(380));
}

// A property's value as the test reads it: its type and value ("I4 -1", "R4 1500", "BSTR Hi").
std::string Shown(const VARIANT& v) {
    switch (v.vt) {
        case VT_I4:
            return "I4 " + std::to_string(v.lVal);
        case VT_R4:
            // to_string writes six decimals, so 1500 appears as 1500.000000. The table below
            // spells its values the same way.
            return "R4 " + std::to_string(v.fltVal);
        case VT_BOOL:
            // True must be exactly VARIANT_TRUE. Another value that is not zero shows as a
            // question mark and fails the comparison, although C++ would treat it as true.
            return v.boolVal == VARIANT_TRUE ? "BOOL True" : v.boolVal ? "BOOL ?" : "BOOL False";
        case VT_BSTR:
            // The length comes from the BSTR itself, so a null string gives an empty text and is
            // not read as a terminated string.
            return "BSTR " +
                   automation::ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
        case VT_EMPTY:
            return "EMPTY";
        default:
            return "VT " + std::to_string(v.vt);
    }
}

// Every property of an element, row by row: what it reads before and after a value is set, the
// values it refuses (each as Invalid property value, leaving the property as it was), and whether
// a new value re-fits an AutoSize label to its caption. Read-only properties refuse every set.
TEST_F(Headless, EveryElementPropertyReadsBackWhatWasSetRefusesWhatItCannotHoldAndRefits) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        LONG property;
        std::string before;  // on a new label (a new combo box with two entries for the lists)
        Variant set;         // VT_EMPTY for a read-only property
        // Can differ from the value set, since the property converts it: text to a number, a
        // number to a flag, or a size to whole pixels.
        std::string after;
        // Tried one after the other once the good value is in place, so a refused value that
        // changed something would show.
        std::vector<Variant> refused;
        // Whether setting this property makes an AutoSize label measure its caption again. Not
        // used for the read-only rows, which leave the loop earlier.
        bool refits;
    };
    const std::vector<Variant> no_number = {Variant::Null(), Variant(u"many")};
    // Takes both lists by value, so the shared lists such as no_number are not changed by the rows
    // that extend them.
    auto with = [](std::vector<Variant> a, std::vector<Variant> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A colour may be given as a signed or an unsigned 32-bit number. 4294967296 is the first
    // value above that range and -2147483649 the first below.
    const std::vector<Variant> no_colour =
        with(no_number, {Variant(4294967296.0), Variant(-2147483649.0), Variant(nan)});
    // A plain integer stops at 2147483647, so the upper bound tested is 2147483648, a value a
    // colour would still accept.
    const std::vector<Variant> no_integer =
        with(no_number, {Variant(2147483648.0), Variant(-2147483649.0), Variant(nan)});
    const std::vector<Variant> no_flag = {Variant::Null(), Variant(u"maybe")};
    // Numbers convert to text, so what is left to refuse is Null and the marker for an omitted
    // argument.
    const std::vector<Variant> no_text = {Variant::Null(),
                                          Variant::FromError(DISP_E_PARAMNOTFOUND)};
    // Height 2999 is 199.93 pixels, rounds to 200 and reads back as 3000. The colour 4294967295
    // keeps its bits and reads as -1.
    const std::vector<Case> cases = {
        {epLeft, "R4 0.000000", Variant(-1500.f), "R4 -1500.000000", no_number, false},
        {epTop, "R4 0.000000", Variant(u"750"), "R4 750.000000", no_number, false},
        {epWidth, "R4 0.000000", Variant(3000), "R4 3000.000000", with(no_number, {Variant(-15)}),
         false},
        {epHeight, "R4 0.000000", Variant(2999.0), "R4 3000.000000",
         with(no_number, {Variant(-15)}), false},
        {epCaption, "BSTR ", Variant(u"Hi there"), "BSTR Hi there", no_text, true},
        {epBackColor, "I4 -2147483633", Variant(4294967295.0), "I4 -1", no_colour, false},
        {epForeColor, "I4 -2147483630", Variant(-1), "I4 -1", no_colour, false},
        {epFillColor, "I4 0", Variant(u"&HFF"), "I4 255", no_colour, false},
        {epFillStyle, "I4 1", Variant(0), "I4 0", no_integer, false},
        {epBorderColor, "I4 -2147483640", Variant(0x00FF00), "I4 65280", no_colour, false},
        {epBorderStyle, "I4 0", Variant(1), "I4 1", no_integer, true},
        {epBackStyle, "I4 1", Variant(0), "I4 0", no_integer, false},
        {epAlignment, "I4 0", Variant(2.0f), "I4 2", no_integer, false},
        {epShape, "I4 0", Variant(3), "I4 3", no_integer, false},
        {epFontName, "BSTR MS Sans Serif", Variant(u"Arial"), "BSTR Arial", no_text, true},
        {epFontSize, "R4 8.250000", Variant(12), "R4 12.000000",
         with(no_number, {Variant(0.5), Variant(2049), Variant(nan)}), true},
        {epFontBold, "BOOL False", Variant(true), "BOOL True", no_flag, true},
        {epFontItalic, "BOOL False", Variant(u"true"), "BOOL True", no_flag, true},
        {epFontUnderline, "BOOL False", Variant(1), "BOOL True", no_flag, false},
        {epVisible, "BOOL True", Variant(false), "BOOL False", no_flag, false},
        {epEnabled, "BOOL True", Variant(0), "BOOL False", no_flag, false},
        {epValue, "I4 0", Variant(2), "I4 2", no_integer, false},
        {epToolTip, "BSTR ", Variant(12.5), "BSTR 12.5", no_text, false},
        {epAutoRedraw, "BOOL True", Variant(false), "BOOL False", no_flag, false},
        {epStretch, "BOOL False", Variant(true), "BOOL True", no_flag, false},
        {epListCount, "I4 2", Variant(), "I4 2", {Variant(1)}, false},
        {epListIndex, "I4 -1", Variant(1), "I4 1", with(no_integer, {Variant(2), Variant(-2)}),
         false},
        {epMousePointer, "I4 0", Variant(11), "I4 11", no_integer, false},
        {epZIndex, "", Variant(), "", {Variant(0)}, false},  // read as it is made: the top
        {epTabIndex, "I4 0", Variant(-1), "I4 -1", no_integer, false},
        {epAutoSize, "BOOL False", Variant(true), "BOOL True", no_flag, true},
        {epDefault, "BOOL False", Variant(true), "BOOL True", no_flag, false},
        {epTabStop, "BOOL False", Variant(true), "BOOL True", no_flag, false},
        {epWindowStyle, "I4 2", Variant(3), "I4 3", with(no_integer, {Variant(1), Variant(4)}),
         false},
    };
    // Works because the property ids run from 1 to epWindowStyle without a gap. A new property
    // needs its own row, and this check with it if the last id changes.
    ASSERT_EQ(cases.size(), size_t(epWindowStyle));  // a row for every property
    host::Element* surface = c->surface();
    // One counter serves both kinds of element made in the loop, so no name and index pair is
    // created twice.
    LONG n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE("property " + std::to_string(k.property));
        // The list properties need an element with entries; the rest are tried on a label.
        const bool list = k.property == epListCount || k.property == epListIndex;
        IElement* raw = nullptr;
        ASSERT_EQ(surface->CreateElement(list ? ekComboBox : ekLabel, u"elmTried", n++, &raw),
                  S_OK);
        automation::ComPtr<host::Element> e;
        // Attach takes over the reference that CreateElement handed out, so it is released once at
        // the end of the round.
        e.Attach(static_cast<host::Element*>(raw));
        if (list) {
            ASSERT_EQ(e->AddItem(u"first"), S_OK);
            ASSERT_EQ(e->AddItem(u"second"), S_OK);
        }
        auto read = [&] {
            // A new Variant for each read, so that a value left by an earlier read cannot pass for
            // a result.
            Variant v;
            EXPECT_EQ(e->GetProperty(k.property, &v), S_OK);
            return Shown(*v.get());
        };
        // The position from the back depends on how many elements the rounds before have added, so
        // it is computed here and not written in the table.
        const std::string before = k.property == epZIndex
                                       ? "I4 " + std::to_string(surface->children().size() - 1)
                                       : k.before;
        EXPECT_EQ(read(), before);
        // A read-only property refuses with 438 whatever the value, where a writable one refuses a
        // bad value with 380.
        if (k.set.get()->vt == VT_EMPTY) {
            for (const Variant& x : k.refused)
                EXPECT_EQ(e->SetProperty(k.property, x.get()), ErrorNumberToHResult(438));
            EXPECT_EQ(read(), before);
            continue;
        }
        ASSERT_EQ(e->SetProperty(k.property, k.set.get()), S_OK);
        EXPECT_EQ(read(), k.after);
        for (const Variant& x : k.refused) {
            EXPECT_EQ(e->SetProperty(k.property, x.get()), ErrorNumberToHResult(380))
                << Shown(*x.get());
            // Read again after each refusal: the failed set must not leave the property half
            // changed.
            EXPECT_EQ(read(), k.after) << Shown(*x.get());
        }
        if (k.property == epListIndex) {
            EXPECT_EQ(e->caption(), u"second");  // a combo box shows its chosen entry
        }

        // On an AutoSize label made wider than its caption: a property that re-fits brings the
        // label back to the caption's width.
        ASSERT_EQ(surface->CreateElement(ekLabel, u"lblFitted", n++, &raw), S_OK);
        automation::ComPtr<host::Element> label;
        label.Attach(static_cast<host::Element*>(raw));
        ASSERT_EQ(label->SetProperty(epCaption, Variant(u"Hi").get()), S_OK);
        ASSERT_EQ(label->SetProperty(epAutoSize, Variant(true).get()), S_OK);
        const LONG fitted = label->width();
        // 3000 twips are 200 pixels, wider than the caption needs. The size row of the table also
        // sets 3000, so that row does not change the width by itself.
        ASSERT_EQ(label->Move(0, 0, 3000, 3000), S_OK);
        ASSERT_EQ(label->width(), 200);
        // The result is ignored on purpose: a label may refuse some of these properties, and what
        // counts here is whether its width changed.
        label->SetProperty(k.property, k.set.get());
        EXPECT_EQ(label->width() != 200, k.refits) << label->width() << " fitted " << fitted;
    }
    // Ids outside the list are no property.
    for (LONG unknown : {0, -1, LONG(epWindowStyle) + 1}) {
        host::Element* label = Child(c, u"lblCaption");
        // Starts with a value so that the check below can tell that a failed read clears the
        // result.
        Variant v(5);
        EXPECT_EQ(label->GetProperty(unknown, &v), ErrorNumberToHResult(438));
        EXPECT_EQ(v.get()->vt, VT_EMPTY);
        EXPECT_EQ(label->SetProperty(unknown, Variant(1).get()), ErrorNumberToHResult(438));
    }
}

TEST_F(Headless, ElementArraysGrowAsCopiesOfElementZero) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_EQ(Call(c, u"Grow", {*Variant(3).get()}), S_OK);
    // Neighbours are 195 twips apart, the width of a cell, so the cells touch: 4620 + 195 = 4815,
    // and so on.
    const float lefts[] = {4620, 4815, 5010, 5205};
    for (LONG i = 0; i <= 3; ++i) {
        host::Element* cell = Child(c, u"lblCell", i);
        ASSERT_NE(cell, nullptr);
        EXPECT_FLOAT_EQ(host::PixelsToTwips(cell->left()), lefts[i]) << i;
        EXPECT_EQ(host::PixelsToTwips(cell->width()), 195);
        // Colours are set on element 0 alone in the control's design; the copies must have taken
        // them over.
        EXPECT_EQ(cell->back_color(), 0u);
        EXPECT_EQ(cell->fore_color(), 0xFFFFFFu);
        EXPECT_TRUE(cell->visible());
        EXPECT_EQ(cell->caption(), automation::FromUtf8(std::to_string(i)));
    }
    IContainer* surface = c->surface();
    IElement* e = nullptr;
    // Three different refusals: 360 for an index that is already loaded, 340 for a name that has
    // no element 0 to copy, and 362 for unloading element 0 itself.
    EXPECT_EQ(surface->LoadElement(u"lblCell", 2, &e), ErrorNumberToHResult(360));
    EXPECT_EQ(surface->LoadElement(u"lblNothing", 1, &e), ErrorNumberToHResult(340));
    EXPECT_EQ(surface->UnloadElement(u"lblCell", 0), ErrorNumberToHResult(362));
    EXPECT_EQ(surface->UnloadElement(u"lblCell", 3), S_OK);
    EXPECT_EQ(surface->GetElement(u"lblCell", 3, &e), ErrorNumberToHResult(340));
    // Index 3 is free again after the unload above. The call hands out a reference, which the test
    // releases at the end.
    EXPECT_EQ(surface->LoadElement(u"LBLCELL", 3, &e), S_OK);  // names ignore case
    EXPECT_FALSE(static_cast<host::Element*>(e)->visible());   // a new copy starts hidden
    e->Release();
}

TEST_F(Headless, ZOrderBringsToFrontOrSendsToBack) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    auto z = [&](std::u16string_view name) {
        Variant v;
        EXPECT_EQ(Child(c, name)->GetProperty(epZIndex, &v), S_OK);
        return v.get()->lVal;
    };
    // Positions count from 0 at the back, so the front is one less than the number of elements.
    LONG top = LONG(c->surface()->children().size()) - 1;
    EXPECT_EQ(z(u"lblCaption"), 0);  // created first, lowest
    // Argument 0 brings to the front and 1 sends to the back. The elements in between close up,
    // which is why txtInput drops to 0 and later returns to 1.
    ASSERT_EQ(Child(c, u"lblCaption")->ZOrder(0), S_OK);
    EXPECT_EQ(z(u"lblCaption"), top);
    EXPECT_EQ(z(u"txtInput"), 0);
    ASSERT_EQ(Child(c, u"lblCaption")->ZOrder(1), S_OK);
    EXPECT_EQ(z(u"lblCaption"), 0);
    EXPECT_EQ(z(u"txtInput"), 1);
}

TEST_F(Headless, SystemColoursResolveThroughTheFixedTable) {
    // The high bit marks a system colour and the low bits are its index, here 13. Results are in
    // blue, green, red order, so this one has red 0x0A.
    EXPECT_EQ(host::ResolveColor(0x8000000D), 0x6A240Au);  // highlight
    EXPECT_EQ(host::ResolveColor(0x8000000F), 0xC8D0D4u);  // button face
    EXPECT_EQ(host::ResolveColor(0x80000005), 0xFFFFFFu);  // window
    EXPECT_EQ(host::ResolveColor(0x800000FF), 0u);         // no such index
    EXPECT_EQ(host::ResolveColor(0x00123456), 0x123456u);
}

TEST_F(Headless, DrawingPaintsStretchedPicturesAndKeepsTheBackground) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_EQ(Put(c, u"Color", Variant(int(0x0000FF))), S_OK);
    ASSERT_EQ(Call(c, u"Draw", {}), S_OK);
    host::Element* pic = Child(c, u"picDraw");
    // The drawing is measured in pixels, while the control draws in twips: 100 pixels are 1500
    // twips.
    ASSERT_EQ(pic->drawing().width(), 100);
    ASSERT_EQ(pic->drawing().height(), 100);
    const OLE_COLOR red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, face = 0xC8D0D4;
    auto at = [&](LONG x, LONG y) { return pic->drawing().At(x, y); };
    EXPECT_EQ(at(10, 10), red);
    // The last red column next to the first green one at 50 fixes where the two pictures meet, so
    // a stretch that is off by one pixel fails.
    EXPECT_EQ(at(49, 36), red);
    EXPECT_EQ(at(50, 10), green);
    EXPECT_EQ(at(90, 10), green);
    EXPECT_EQ(at(10, 45), blue);  // the icon's bottom row, stretched
    EXPECT_EQ(at(10, 60), face);
    for (LONG x = 0; x < 100; ++x) ASSERT_EQ(at(x, 80), red) << x;  // the line, both ends
    // The line is one pixel thick, so the row above it still shows the background.
    EXPECT_EQ(at(50, 79), face);
    OLE_COLOR point = 0;
    // Point takes twips: 1200 / 15 is pixel 80 in both directions, which is on the line.
    ASSERT_EQ(pic->Point(1200, 1200, &point), S_OK);
    EXPECT_EQ(point, red);
    // 1500 twips are pixel 100, the first one past the right edge. That is not an error; the
    // colour returned tells it.
    ASSERT_EQ(pic->Point(1500, 0, &point), S_OK);
    EXPECT_EQ(point, 0xFFFFFFFFu);  // outside

    // Clearing removes the line and keeps the painted background.
    ASSERT_EQ(pic->Cls(), S_OK);
    // The pixel was part of the red line before Cls; now it has the background colour again.
    EXPECT_EQ(at(50, 80), face);
    EXPECT_EQ(at(10, 10), red);
    EXPECT_EQ(at(90, 10), green);
}

TEST_F(Headless, ProcessingPendingMessagesLetsHandlersReenterTheControl) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    std::vector<int> order;
    // These two wait in the queue and run when the control processes messages inside the Pump call
    // below.
    h.Post([&] { order.push_back(1); });
    h.Post([&] { order.push_back(2); });
    c->OnEvent(kPumped, [&](std::vector<VARIANT*>& args) {
        LONG depth = *args[0]->plVal;
        // The bound of 3 ends the recursion. The posted function copies depth, because this local
        // is gone by the time the function runs.
        if (depth < 3)
            h.Post([&, depth] {
                order.push_back(10 + depth);
                Variant inner;
                EXPECT_EQ(Call(c, u"Pump", {}, &inner), S_OK);
            });
        return S_OK;
    });
    Variant result;
    ASSERT_EQ(Call(c, u"Pump", {}, &result), S_OK);
    EXPECT_EQ(result.get()->lVal, 3);
    // Pump at level 1 runs 1 and 2, then the function its event posted, 11. That one enters level
    // 2, whose event posts 12, and level 3 posts nothing more.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 11, 12}));
    EXPECT_EQ(h.pending(), 0u);
    std::u16string log = Text(Get(c, u"Log"));
    // The levels are entered outermost first and finished innermost first, so each Pump returned
    // before the one that led to it.
    EXPECT_NE(log.find(u"Pump1,Pump2,Pump3,Pumped3,Pumped2,Pumped1"), std::u16string::npos)
        << automation::ToUtf8(log);
}

TEST_F(Headless, MessageBoxesTakeScriptedAnswers) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    // One answer for two boxes: the first takes it and the second must manage without.
    h.QueueAnswer(mrNo);
    Variant answer;
    ASSERT_EQ(Call(c, u"Ask", {*Variant(u"Go on?").get()}, &answer), S_OK);
    EXPECT_EQ(answer.get()->lVal, mrNo);
    ASSERT_EQ(Call(c, u"Ask", {*Variant(u"Sure?").get()}, &answer), S_OK);
    EXPECT_EQ(answer.get()->lVal, mrYes);  // no script left: the first button
    ASSERT_EQ(h.message_boxes().size(), 2u);
    EXPECT_EQ(h.message_boxes()[0].text, u"Go on?");
    EXPECT_EQ(h.message_boxes()[0].title, u"Probe");
    EXPECT_EQ(h.message_boxes()[0].style, mbYesNo | mbQuestion);
}

TEST_F(Headless, FileServicesReadWriteTestAndDelete) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    std::string path = dir() + "/note.txt";
    ASSERT_EQ(Call(c, u"SaveText",
                   {*Variant(automation::FromUtf8(path)).get(), *Variant(u"hello, wörld").get()}),
              S_OK);
    Variant text, size, exists;
    ASSERT_EQ(Call(c, u"LoadText", {*Variant(automation::FromUtf8(path)).get()}, &text), S_OK);
    EXPECT_EQ(Text(text), u"hello, wörld");
    ASSERT_EQ(Call(c, u"FileSize", {*Variant(automation::FromUtf8(path)).get()}, &size), S_OK);
    // The text has 12 characters but 13 bytes, because the ö takes two bytes in UTF-8.
    EXPECT_EQ(size.get()->lVal, 13);
    // Writing does not cut an existing file short.
    ASSERT_EQ(
        Call(c, u"SaveText", {*Variant(automation::FromUtf8(path)).get(), *Variant(u"HE").get()}),
        S_OK);
    ASSERT_EQ(Call(c, u"LoadText", {*Variant(automation::FromUtf8(path)).get()}, &text), S_OK);
    // The two new bytes replace the first two and the rest of the old text stays.
    EXPECT_EQ(Text(text), u"HEllo, wörld");

    struct Case {
        // Appended to the directory. The rows cover a plain name, both wildcards, an unknown
        // extension, a directory that does not exist, and a name in the wrong case, which must not
        // match.
        std::string pattern;
        bool found;
    } cases[] = {{"/note.txt", true}, {"/*.txt", true},       {"/n?te.*", true},
                 {"/*.wav", false},   {"/none/*.txt", false}, {"/NOTE.TXT", false}};
    for (const Case& k : cases) {
        ASSERT_EQ(
            Call(c, u"Exists", {*Variant(automation::FromUtf8(dir() + k.pattern)).get()}, &exists),
            S_OK);
        EXPECT_EQ(exists.get()->boolVal != 0, k.found) << k.pattern;
    }
    ASSERT_EQ(Call(c, u"Kill", {*Variant(automation::FromUtf8(path)).get()}), S_OK);
    ASSERT_EQ(Call(c, u"Exists", {*Variant(automation::FromUtf8(path)).get()}, &exists), S_OK);
    EXPECT_EQ(exists.get()->boolVal, VARIANT_FALSE);

    host::ErrorRecord error;
    // The file was deleted just above, so a second Kill reports that it is not found.
    EXPECT_EQ(Call(c, u"Kill", {*Variant(automation::FromUtf8(path)).get()}, nullptr, &error),
              ErrorNumberToHResult(53));
    // Here the path exists but is a directory, which gives 75 and not 53.
    EXPECT_EQ(Call(c, u"LoadText", {*Variant(automation::FromUtf8(dir())).get()}, &text, &error),
              ErrorNumberToHResult(75));
    EXPECT_EQ(error.description, u"Path/File access error");
    // The parent directory does not exist, so the error is 76 and no file or directory is made.
    EXPECT_EQ(
        Call(c, u"SaveText",
             {*Variant(automation::FromUtf8(dir() + "/no/such/x")).get(), *Variant(u"").get()},
             nullptr, &error),
        ErrorNumberToHResult(76));
    EXPECT_TRUE(h.files().empty());  // every failure closed what it opened
}

TEST_F(Headless, LibraryScreenAndMousePointer) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_EQ(Call(c, u"Busy", {*Variant(true).get()}), S_OK);
    EXPECT_EQ(h.mouse_pointer(), mpHourglass);
    Variant info;
    ASSERT_EQ(Call(c, u"Info", {}, &info), S_OK);
    std::string text = automation::ToUtf8(Text(info));
    size_t bar = text.find('|');
    ASSERT_NE(bar, std::string::npos) << text;
    // Both sides are resolved to canonical paths, so a symbolic link in the build directory does
    // not make equal places differ.
    EXPECT_EQ(std::filesystem::canonical(text.substr(0, bar)),
              std::filesystem::canonical(BUILD_LIB_DIR));
    // The screen size is in twips: 15360 / 15 is 1024 and 11520 / 15 is 768 pixels.
    EXPECT_EQ(text.substr(bar), "|1.2.3|15360x11520|4|11|window");
    ASSERT_EQ(Call(c, u"Busy", {*Variant(false).get()}), S_OK);
    EXPECT_EQ(h.mouse_pointer(), mpDefault);
    // The icon came from the library's bitmap resource.
    host::Element* icon = Child(c, u"imgIcon");
    ASSERT_TRUE(icon->picture());
    EXPECT_EQ(icon->picture()->image().width(), 8);
    EXPECT_EQ(icon->picture()->image().At(0, 3), 0xFF0000u);
}

TEST_F(Headless, ModelessWindowIsOneWindowUntilClosed) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_EQ(Call(c, u"About", {}), S_OK);
    // The second call must find the window already open and not add another one.
    ASSERT_EQ(Call(c, u"About", {}), S_OK);
    ASSERT_EQ(c->site()->windows().size(), 1u);
    host::Element* about = c->site()->windows().begin()->second.get();
    EXPECT_TRUE(about->open());
    EXPECT_EQ(about->caption(), u"About");
    // 5805 twips are 387 pixels. On the screen of 1024 pixels that leaves 250 for a centred
    // window: 387 + 250 + 387.
    EXPECT_FLOAT_EQ(host::PixelsToTwips(about->left()), 5805);  // centred on the screen
    EXPECT_EQ(about->Find(u"lblTitle", -1)->caption(), u"Probe 1.2.3");
    ASSERT_EQ(h.Click(about->Find(u"cmdOK", -1)), S_OK);
    // The element is still there to be asked after closing; its open state is what changes.
    EXPECT_FALSE(about->open());
}

TEST_F(Headless, UserInputOnElementsReachesTheControl) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_EQ(h.Click(Child(c, u"chkFlag")), S_OK);
    EXPECT_EQ(Get(c, u"Flag").get()->boolVal, VARIANT_TRUE);
    // The typed text travels from the text box to the Caption property and from there to the
    // label.
    ASSERT_EQ(h.Type(Child(c, u"txtInput"), u"typed"), S_OK);
    EXPECT_EQ(Text(Get(c, u"Caption")), u"typed");
    EXPECT_EQ(Child(c, u"lblCaption")->caption(), u"typed");
    host::Element* combo = Child(c, u"cboChoice");
    ASSERT_EQ(combo->items().size(), 4u);
    ASSERT_EQ(h.ChooseItem(combo, 3), S_OK);
    EXPECT_EQ(Child(c, u"lblCaption")->font_name(), u"Times New Roman");
    // In the order of the user's actions. Choosing a font in the combo box changed the label but
    // is not among the changed properties.
    EXPECT_EQ(c->changed(), (std::vector<std::u16string>{u"Flag", u"Caption"}));
}

TEST_F(Headless, PropertyPageEditsTheFirstSelectedControl) {
    HeadlessHost h;
    ControlInstance* first = Place(h, "First");
    ControlInstance* second = Place(h, "Second");
    std::vector<CLSID> pages = first->PropertyPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], CLSID_StandardColorPage);
    // Both controls are handed over, but the page reads from and writes to the first, as the
    // checks on second show.
    host::PageInstance* page = h.OpenPage(pages[0], {first, second});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Title(), u"General");
    host::Element* caption = page->surface()->Find(u"txtCaption", -1);
    host::Element* level = page->surface()->Find(u"txtLevel", -1);
    EXPECT_EQ(caption->caption(), u"Probe");
    EXPECT_EQ(level->caption(), u"5");
    // Filling the fields when the page opens must not count as an edit by the user.
    EXPECT_FALSE(page->changed());
    ASSERT_EQ(h.Type(level, u"9"), S_OK);
    EXPECT_TRUE(page->changed());
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_FALSE(page->changed());
    EXPECT_EQ(Get(first, u"Level").get()->lVal, 9);
    EXPECT_EQ(Get(second, u"Level").get()->lVal, 5);

    // A value the property cannot take fails on apply; what came before it was written.
    h.Type(caption, u"Renamed");
    h.Type(level, u"lots");
    EXPECT_NE(page->Apply(), S_OK);
    // Stays set after the failure, so the user's pending edit is not taken for an applied one.
    EXPECT_TRUE(page->changed());
    EXPECT_EQ(Text(Get(first, u"Caption")), u"Renamed");
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].error.number, HResultToErrorNumber(DISP_E_TYPEMISMATCH));
}

}  // namespace

namespace {

TEST_F(Headless, ControlsPlaceOtherControlsOnTheirSurface) {
    HeadlessHost h;
    ControlInstance* outer = Place(h, "Outer");
    Variant level;
    // The outer control creates the inner one and returns a value read from it, so 11 shows that
    // the two can talk to each other.
    ASSERT_EQ(Call(outer, u"Nest", {*Variant(u"Host.Probe").get()}, &level), S_OK);
    EXPECT_EQ(level.get()->lVal, 11);
    ASSERT_EQ(outer->nested().size(), 1u);
    // Owned by the outer control's list. Stop on the outer control empties that list, so inner
    // must not be used afterwards.
    ControlInstance* inner = outer->nested()[0].get();
    EXPECT_EQ(inner->name(), "Outer.Inner");
    EXPECT_FALSE(inner->surface()->visible());
    // Placed where the outer control asked, in pixels of 15 twips.
    EXPECT_EQ(inner->left(), 28);
    EXPECT_EQ(inner->top(), 156);
    EXPECT_EQ(inner->surface()->width(), 112);
    EXPECT_EQ(inner->surface()->height(), 100);
    EXPECT_EQ(inner->lifecycle(),
              (std::vector<std::string>{"Initialize", "InitProperties", "Show", "Resize"}));
    outer->Stop();
    EXPECT_TRUE(outer->nested().empty());

    // A new control is needed because the first one has been stopped.
    ControlInstance* other = Place(h, "Other");
    host::ErrorRecord error;
    EXPECT_EQ(Call(other, u"Nest", {*Variant(u"No.Such").get()}, &level, &error),
              ErrorNumberToHResult(429));
    EXPECT_EQ(error.description, u"ActiveX component can't create object");
}

TEST_F(Headless, StandardColorPageEditsColourProperties) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    host::PageInstance* page = h.OpenPage(CLSID_StandardColorPage, {c});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Title(), u"Color");
    host::Element* names = page->surface()->Find(u"cboProperty", -1);
    host::Element* text = page->surface()->Find(u"txtColor", -1);
    EXPECT_EQ(names->items(), std::vector<std::u16string>{u"Color"});
    // The page starts from the control's current value, 0xFF0000, which is blue in this byte
    // order.
    EXPECT_EQ(text->caption(), u"&H00FF0000&");

    ASSERT_EQ(h.Click(page->surface()->Find(u"lblPalette", 9)), S_OK);  // red
    // The click changes the page's text; the property itself follows with Apply.
    EXPECT_EQ(text->caption(), u"&H000000FF&");
    EXPECT_TRUE(page->changed());
    EXPECT_EQ(Get(c, u"Color").get()->lVal, 0xFF0000);  // not before Apply
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Get(c, u"Color").get()->lVal, 0x0000FF);

    ASSERT_EQ(h.Type(text, u"not a colour"), S_OK);
    // Text that is no colour leaves nothing to apply, so the page does not count as changed.
    EXPECT_FALSE(page->changed());
    ASSERT_EQ(h.Type(text, u"0x8000000D"), S_OK);
    ASSERT_EQ(page->Apply(), S_OK);
    // A system colour goes through the page unresolved; the cast undoes the sign that the long
    // gives it.
    EXPECT_EQ(ULONG(Get(c, u"Color").get()->lVal), 0x8000000Du);
    EXPECT_TRUE(h.reports().empty());
}

}  // namespace
