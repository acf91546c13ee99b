// The counter's property pages in the headless host: their elements, keyboard order, loading and
// applying, the changed flag, the cell count's stepping, the font lists and the About links.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "automation/testing/tempdir.h"
#include "counter_fixture.h"
#include "ids.h"

using automation::Variant;
using host::ControlInstance;
using host::Element;
using host::PageInstance;

namespace {

// Rounds to the nearest pixel instead of cutting off, so a place that is no whole number of pixels
// still has one expected value.
LONG Px(double twips) {
    return LONG(std::nearbyint(twips / kTwipsPerPixel));
}

// A missing element is recorded as a failure but doesn't end the test, and null is returned.
// Callers that use the result directly rely on the element being there. Index -1 means an element
// outside an array.
Element* Child(PageInstance* p, std::u16string_view name, LONG index = -1) {
    Element* e = p->surface()->Find(name, index);
    EXPECT_NE(e, nullptr) << automation::ToUtf8(name) << "(" << index << ")";
    return e;
}

// The elements that the keyboard stops at, in their order.
std::vector<std::string> KeyboardOrder(PageInstance* p) {
    // Array elements get their index in brackets, such as "Text1(1)"; others keep the bare name,
    // because their index is negative.
    std::vector<std::string> names;
    for (Element* e : p->surface()->TabOrder())
        names.push_back(automation::ToUtf8(e->name()) +
                        (e->index() >= 0 ? "(" + std::to_string(e->index()) + ")" : ""));
    return names;
}

// Where an element is expected, in twips as ExpectPlaces converts them. A null caption means that
// the caption isn't compared. In the fixture's tests, Place(h) calls an inherited method instead,
// which hides this name.
struct Place {
    const char16_t* name;
    LONG index;
    LONG kind;
    double left, top, width, height;
    const char16_t* caption;
};

// Checks the size of the page as well as the listed elements. With sized false only kind, position
// and caption are compared, for labels whose size follows their text.
void ExpectPlaces(PageInstance* p, const std::vector<Place>& places, bool sized = true) {
    EXPECT_EQ(p->surface()->width(), Px(5925));
    EXPECT_EQ(p->surface()->height(), Px(3495));
    for (const Place& k : places) {
        SCOPED_TRACE(automation::ToUtf8(k.name) + "(" + std::to_string(k.index) + ")");
        Element* e = Child(p, k.name, k.index);
        // Child has already recorded the failure, so the remaining places can still be checked.
        if (!e) continue;
        EXPECT_EQ(e->kind(), k.kind);
        EXPECT_EQ(e->left(), Px(k.left));
        EXPECT_EQ(e->top(), Px(k.top));
        if (sized) {
            EXPECT_EQ(e->width(), Px(k.width));
            EXPECT_EQ(e->height(), Px(k.height));
        }
        if (k.caption) {
            EXPECT_EQ(e->caption(), k.caption);
        }
    }
}

class PagesTest : public DialixTest {
  protected:
    // The first control in the selection is the one these pages load and write. Opening must leave
    // no reports, so that a test which later counts reports sees just those of its own steps.
    PageInstance* Open(host::Host& h, const CLSID& page, std::vector<ControlInstance*> selection) {
        PageInstance* p = h.OpenPage(page, std::move(selection));
        EXPECT_NE(p, nullptr);
        EXPECT_TRUE(h.reports().empty());
        return p;
    }
};

// ---- General ----------------------------------------------------------------------------------

TEST_F(PagesTest, GeneralPageHoldsItsElementsInPlaceAndInKeyboardOrder) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_General, {c});
    ExpectPlaces(p, {
                        {u"chkEnabled", -1, ekCheckBox, 2160, 720, 1860, 285, u"Enabled"},
                        {u"lblNumber", 0, ekLabel, 1080, 1320, 1485, 240, u"Number:"},
                        {u"lblNumber", 2, ekLabel, 2880, 1320, 1485, 240, u"Delay:"},
                        {u"Text1", 0, ekTextBox, 1110, 1635, 1455, 285, nullptr},
                        {u"Text1", 1, ekTextBox, 2910, 1635, 1455, 285, nullptr},
                        {u"Label1", -1, ekLabel, 1800, 2400, 1455, 255, u"Number of Cells"},
                        {u"Text2", -1, ekTextBox, 3360, 2370, 255, 285, nullptr},
                        {u"Command1", 0, ekButton, 3600, 2340, 255, 195, u"+"},
                        {u"Command1", 1, ekButton, 3600, 2520, 255, 195, u"-"},
                    });
    // The label array has a gap: indexes 0 and 2 exist, 1 does not.
    EXPECT_EQ(p->surface()->Find(u"lblNumber", 1), nullptr);
    EXPECT_EQ(Child(p, u"lblNumber", 0)->tooltip(),
              u"The number to display. It's a LONG integer expression");
    EXPECT_EQ(Child(p, u"lblNumber", 2)->tooltip(), u"This value is expressed in Milliseconds");
    for (auto [name, index] : {std::pair{u"lblNumber", 0}, {u"lblNumber", 2}, {u"Label1", -1}}) {
        EXPECT_EQ(Child(p, name, index)->alignment(), 2) << automation::ToUtf8(name);
        EXPECT_EQ(Child(p, name, index)->border_style(), 1) << automation::ToUtf8(name);
    }
    // The cell count can't be typed, only stepped with the two buttons, and being disabled it is
    // also absent from the keyboard order below.
    EXPECT_FALSE(Child(p, u"Text2")->enabled());
    // The order differs from the layout: the delay box Text1(1) comes before the number box
    // Text1(0), and both come before the check box at the top.
    EXPECT_EQ(KeyboardOrder(p), (std::vector<std::string>{"Text1(1)", "Text1(0)", "chkEnabled",
                                                          "Command1(0)", "Command1(1)"}));
}

TEST_F(PagesTest, GeneralPageLoadsTheFirstSelectedCounter) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    // Three different values, one of them negative, show a field that was filled from the wrong
    // property.
    Set(c, u"Number", Variant(-42));
    Set(c, u"Delay", Variant(15));
    Set(c, u"Cell", Variant(SHORT(3)));
    PageInstance* p = Open(h, dialix::CLSID_General, {c});
    EXPECT_EQ(Child(p, u"Text1", 0)->caption(), u"-42");
    EXPECT_EQ(Child(p, u"Text1", 1)->caption(), u"15");
    EXPECT_EQ(Child(p, u"Text2")->caption(), u"3");
    EXPECT_EQ(Child(p, u"chkEnabled")->value(), 0);
    // Filling the fields while loading must not count as an edit, or each freshly opened page
    // would look as if it had something to apply.
    EXPECT_FALSE(p->changed());
}

TEST_F(PagesTest, EnabledBoxIsCheckedWhenTheFlagsLowestBitIsSet) {
    struct FlagCase {
        VARIANT_BOOL enabled;
        LONG checked;
    };
    // VARIANT_TRUE is -1, with all bits set, so its lowest bit is 1 and the box is checked. The
    // value 1 checks it too, while 2 is binary 10, with a lowest bit of 0, and leaves it clear
    // although it isn't zero.
    for (FlagCase k :
         {FlagCase{VARIANT_TRUE, 1}, FlagCase{VARIANT_FALSE, 0}, FlagCase{1, 1}, FlagCase{2, 0}}) {
        SCOPED_TRACE(k.enabled);
        RecordingHost h;
        ControlInstance* c = Place(h);
        // Filling the VARIANT by hand lets the flag hold 1 and 2, which are neither VARIANT_TRUE
        // nor VARIANT_FALSE.
        VARIANT raw;
        raw.vt = VT_BOOL;
        raw.boolVal = k.enabled;
        Set(c, u"Enabled", Variant(raw));  // a flag of the declared type passes as it is
        PageInstance* p = Open(h, dialix::CLSID_General, {c});
        EXPECT_EQ(Child(p, u"chkEnabled")->value(), k.checked);
    }
}

TEST_F(PagesTest, PlusAndMinusStepTheCellCountWithinOneToNine) {
    struct StepCase {
        SHORT loaded;
        LONG button;  // 0 "+", 1 "-"
        const char16_t* shown;
    };
    // Both ends are tried in both directions: 9 stays at 9 on "+" and falls to 8 on "-", 1 stays
    // at 1 on "-" and rises to 2 on "+". The two cases from 5 show a plain step.
    for (StepCase k : {StepCase{9, 0, u"9"}, StepCase{9, 1, u"8"}, StepCase{1, 1, u"1"},
                       StepCase{1, 0, u"2"}, StepCase{5, 0, u"6"}, StepCase{5, 1, u"4"}}) {
        SCOPED_TRACE(std::to_string(k.loaded) + (k.button ? " -" : " +"));
        RecordingHost h;
        ControlInstance* c = Place(h);
        Set(c, u"Cell", Variant(k.loaded));
        PageInstance* p = Open(h, dialix::CLSID_General, {c});
        ASSERT_EQ(h.Click(Child(p, u"Command1", k.button)), S_OK);
        EXPECT_EQ(Child(p, u"Text2")->caption(), k.shown);
        // This holds at the limits as well: a click on "+" at 9 marks the page although the number
        // shown stays the same.
        EXPECT_TRUE(p->changed());
        EXPECT_EQ(Get(c, u"Cell").get()->iVal, k.loaded);  // not before Apply
    }
}

TEST_F(PagesTest, GeneralPageAppliesEnabledDelayNumberAndCell) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_General, {c});
    // The edits are made in another order than the one Apply writes in, so the list checked below
    // can't simply mirror the clicks.
    ASSERT_EQ(h.Click(Child(p, u"chkEnabled")), S_OK);
    ASSERT_EQ(h.Type(Child(p, u"Text1", 0), u"77"), S_OK);
    ASSERT_EQ(h.Type(Child(p, u"Text1", 1), u"5"), S_OK);
    ASSERT_EQ(h.Click(Child(p, u"Command1", 0)), S_OK);
    // Empties the control's record of changes, so that it holds just what Apply writes.
    c->ClearChanged();
    ASSERT_EQ(p->Apply(), S_OK);
    EXPECT_FALSE(p->changed());
    EXPECT_EQ(Get(c, u"Enabled").get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(c, u"Number").get()->lVal, 77);
    EXPECT_EQ(Get(c, u"Delay").get()->lVal, 5);
    // A new counter has 5 cells, and one "+" makes 6.
    EXPECT_EQ(Get(c, u"Cell").get()->iVal, 6);
    // The order is part of the contract, since ApplyStopsAtAValueItsPropertyCannotTake depends on
    // it to tell which properties were written before a failure.
    EXPECT_EQ(c->changed(),
              (std::vector<std::u16string>{u"Enabled", u"Delay", u"Number", u"Cell"}));
    // The display waits for a roll.
    EXPECT_EQ(Shown(c, 6), u"000000");
}

TEST_F(PagesTest, ApplyStopsAtAValueItsPropertyCannotTake) {
    struct MismatchCase {
        const char16_t* number;
        const char16_t* delay;
        std::vector<std::u16string> written;
    };
    // Apply writes Enabled, Delay, Number, then Cell. An empty or too large number therefore fails
    // with Enabled and Delay already written, while the delay "soon" fails one step earlier and
    // leaves only Enabled.
    const MismatchCase cases[] = {
        {u"", u"9", {u"Enabled", u"Delay"}},
        {u"12", u"soon", {u"Enabled"}},
        {u"99999999999", u"9", {u"Enabled", u"Delay"}},  // beyond a LONG
    };
    for (const MismatchCase& k : cases) {
        SCOPED_TRACE(automation::ToUtf8(k.number) + " / " + automation::ToUtf8(k.delay));
        RecordingHost h;
        ControlInstance* c = Place(h);
        PageInstance* p = Open(h, dialix::CLSID_General, {c});
        h.Click(Child(p, u"chkEnabled"));
        h.Type(Child(p, u"Text1", 0), k.number);
        h.Type(Child(p, u"Text1", 1), k.delay);
        // Steps the count on the page from 5 to 4. Cell is written last, so after the failure the
        // counter must still have 5.
        h.Click(Child(p, u"Command1", 1));
        c->ClearChanged();
        EXPECT_NE(p->Apply(), S_OK);
        // The mark stays after a failed apply, since some of the page's input hasn't reached the
        // counter.
        EXPECT_TRUE(p->changed());
        EXPECT_EQ(c->changed(), k.written);
        // What was written before the failure is kept; nothing is rolled back.
        EXPECT_EQ(Get(c, u"Enabled").get()->boolVal, VARIANT_TRUE);
        EXPECT_EQ(Get(c, u"Cell").get()->iVal, 5);
        // One failure gives exactly one report, naming the page's handler.
        ASSERT_EQ(h.reports().size(), 1u);
        EXPECT_EQ(h.reports()[0].where, "General_ApplyChanges");
    }
}

// Numbers typed in the hexadecimal and octal forms of the runtime.
TEST_F(PagesTest, GeneralPageTakesHexadecimalAndOctalNumbers) {
    struct TypedCase {
        const char16_t* number;
        const char16_t* delay;
        LONG number_value, delay_value;
    };
    // &H7FFFFFFF is the largest LONG, and &O17 is 8 + 7 = 15. &hFFFF has only four digits and is
    // read as a signed 16-bit number, so it gives -1 and not 65535. Its small h shows that the
    // prefix may be in either case.
    const TypedCase cases[] = {
        {u"&H7FFFFFFF", u"&O17", 2147483647, 15},
        {u"&hFFFF", u"&H10", -1, 16},
    };
    for (const TypedCase& k : cases) {
        SCOPED_TRACE(automation::ToUtf8(k.number));
        RecordingHost h;
        ControlInstance* c = Place(h);
        PageInstance* p = Open(h, dialix::CLSID_General, {c});
        ASSERT_EQ(h.Type(Child(p, u"Text1", 0), k.number), S_OK);
        ASSERT_EQ(h.Type(Child(p, u"Text1", 1), k.delay), S_OK);
        ASSERT_EQ(p->Apply(), S_OK);
        // Opening, typing and applying must all pass without a report; the literals are converted
        // and not refused.
        EXPECT_TRUE(h.reports().empty());
        EXPECT_EQ(Get(c, u"Number").get()->lVal, k.number_value);
        EXPECT_EQ(Get(c, u"Delay").get()->lVal, k.delay_value);
    }
}

TEST_F(PagesTest, ApplyChangesOnlyTheFirstSelectedCounter) {
    RecordingHost h;
    ControlInstance* first = Place(h, nullptr, "First");
    ControlInstance* second = Place(h, nullptr, "Second");
    ControlInstance* third = Place(h, nullptr, "Third");
    // The other two get different numbers, so an apply that reached them, or mixed them up, would
    // show.
    Set(second, u"Number", Variant(2));
    Set(third, u"Number", Variant(3));
    PageInstance* general = Open(h, dialix::CLSID_General, {first, second, third});
    // The 0 is the first counter's own number; the page shows neither 2 nor 3 from the rest of the
    // selection.
    EXPECT_EQ(Child(general, u"Text1", 0)->caption(), u"0");
    h.Type(Child(general, u"Text1", 0), u"100");
    h.Click(Child(general, u"chkEnabled"));
    ASSERT_EQ(general->Apply(), S_OK);
    // The second page is opened on the same selection, because each page has its own apply code
    // and each must leave the other counters alone.
    PageInstance* font = Open(h, dialix::CLSID_Font, {first, second, third});
    h.Click(Child(font, u"chkFontBold"));
    ASSERT_EQ(font->Apply(), S_OK);

    EXPECT_EQ(Get(first, u"Number").get()->lVal, 100);
    EXPECT_EQ(Get(first, u"FontBold").get()->boolVal, VARIANT_TRUE);
    for (auto [c, number] : {std::pair{second, 2}, {third, 3}}) {
        SCOPED_TRACE(c->name());
        EXPECT_EQ(Get(c, u"Number").get()->lVal, number);
        EXPECT_EQ(Get(c, u"Enabled").get()->boolVal, VARIANT_FALSE);
        EXPECT_EQ(Get(c, u"FontBold").get()->boolVal, VARIANT_FALSE);
    }
}

// One action on one element, and whether it should mark the page as changed.
struct ChangeCase {
    const char16_t* name;
    LONG index;
    enum { kClick, kType, kChoose } action;
    bool marks;
};

// The caller passes in how to place a counter, since Place belongs to the fixture and this is a
// free function. A failed ASSERT here leaves the whole function, so the cases after it are not
// run.
void ExpectChangedFlags(DialixTest* test, const CLSID& page, const std::vector<ChangeCase>& cases,
                        std::function<ControlInstance*(host::Host&)> place) {
    for (const ChangeCase& k : cases) {
        SCOPED_TRACE(automation::ToUtf8(k.name) + "(" + std::to_string(k.index) + ") " +
                     std::to_string(int(k.action)));
        // Each case gets a new host and page, so a mark left by one action can't make the next one
        // pass.
        RecordingHost h;
        ControlInstance* c = place(h);
        PageInstance* p = h.OpenPage(page, {c});
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p->changed());
        Element* e = Child(p, k.name, k.index);
        ASSERT_NE(e, nullptr);
        // The text "12" is a valid number as well as a valid font size, so one text serves for
        // both pages. Item 1 is the second in a list, so a list needs at least two entries to be
        // chosen from.
        HRESULT hr = k.action == ChangeCase::kClick  ? h.Click(e)
                     : k.action == ChangeCase::kType ? h.Type(e, u"12")
                                                     : h.ChooseItem(e, 1);
        EXPECT_EQ(hr, S_OK);
        // Compared both ways: an input that fails to mark the page is as wrong as a label that
        // does.
        EXPECT_EQ(p->changed(), k.marks);
        EXPECT_TRUE(h.reports().empty());
    }
}

TEST_F(PagesTest, GeneralPageIsMarkedChangedByItsInputsOnly) {
    // Clicks on labels must still succeed; they just leave the mark alone.
    ExpectChangedFlags(this, dialix::CLSID_General,
                       {
                           {u"chkEnabled", -1, ChangeCase::kClick, true},
                           {u"Text1", 0, ChangeCase::kType, true},
                           {u"Text1", 1, ChangeCase::kType, true},
                           {u"Command1", 0, ChangeCase::kClick, true},
                           {u"Command1", 1, ChangeCase::kClick, true},
                           {u"lblNumber", 0, ChangeCase::kClick, false},
                           {u"Label1", -1, ChangeCase::kClick, false},
                       },
                       [this](host::Host& h) { return Place(h); });
}

// ---- Font -------------------------------------------------------------------------------------

TEST_F(PagesTest, FontPageHoldsItsElementsInPlaceAndInKeyboardOrder) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_Font, {c});
    ExpectPlaces(
        p, {
               {u"chkFontUnderline", -1, ekCheckBox, 120, 120, 2700, 285, u"FontUnderline"},
               {u"chkFontItalic", -1, ekCheckBox, 120, 720, 2700, 285, u"FontItalic"},
               {u"chkFontBold", -1, ekCheckBox, 120, 1230, 2700, 285, u"FontBold"},
               {u"chkFontStrikethru", -1, ekCheckBox, 120, 1800, 2700, 285, u"FontStrikethru"},
               {u"chkFontTransparent", -1, ekCheckBox, 120, 2280, 2700, 285, u"FontTransparent"},
               {u"lblFontName", -1, ekLabel, 3000, 770, 2700, 240, u"FontName:"},
               {u"Combo2", -1, ekComboBox, 3000, 960, 2655, 315, nullptr},
               {u"lblFontSize", -1, ekLabel, 2970, 1605, 2700, 240, u"FontSize:"},
               {u"Combo1", -1, ekComboBox, 3000, 1800, 2655, 315, nullptr},
           });
    // Combo1, the size list, comes before Combo2, the face list, although Combo2 stands higher on
    // the page.
    EXPECT_EQ(
        KeyboardOrder(p),
        (std::vector<std::string>{"chkFontUnderline", "chkFontItalic", "chkFontBold",
                                  "chkFontStrikethru", "chkFontTransparent", "Combo1", "Combo2"}));
}

TEST_F(PagesTest, FontListsOfferEveryScreenFontAndOneSizePerFontFromEight) {
    // No font gives two empty lists, one font the single size 8, four fonts the sizes 8 to 11, and
    // fifty fonts 8 to 57. The number of sizes follows the number of fonts, not a fixed table.
    for (int fonts : {0, 1, 4, 50}) {
        SCOPED_TRACE(fonts);
        host::HostOptions options;
        // Removes whatever fonts the options start with, so the face list can be compared whole.
        options.fonts.clear();
        for (int i = 0; i < fonts; ++i)
            options.fonts.push_back(automation::FromUtf8("Face " + std::to_string(i)));
        RecordingHost h(options);
        ControlInstance* c = Place(h);
        PageInstance* p = Open(h, dialix::CLSID_Font, {c});
        std::vector<std::u16string> sizes;
        for (int i = 0; i < fonts; ++i)
            sizes.push_back(automation::FromUtf8(std::to_string(i + 8)));
        // Faces must appear in the host's own order, as the vectors are compared element by
        // element.
        EXPECT_EQ(Child(p, u"Combo2")->items(), options.fonts);
        EXPECT_EQ(Child(p, u"Combo1")->items(), sizes);
    }
}

TEST_F(PagesTest, FontPageLoadsAndBringsTheCounterInStep) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"FontName", Variant(u"Courier New"));
    // 12.75 has an exact binary form, so the text shown in the size box has no rounding tail.
    Set(c, u"FontSize", Variant(12.75f));
    Set(c, u"FontStrikethru", Variant(true));
    Set(c, u"FontUnderline", Variant(true));
    Set(c, u"FontItalic", Variant(true));
    // Raised cells keep their old font until the counter lays itself out again.
    Set(c, u"Cell", Variant(SHORT(8)));
    // Confirms the starting point. If cell 7 already had the new face, the check after opening the
    // page would prove nothing.
    ASSERT_NE(Cella(c, 7)->font_name(), u"Courier New");

    PageInstance* p = Open(h, dialix::CLSID_Font, {c});
    EXPECT_EQ(Child(p, u"Combo2")->caption(), u"Courier New");
    EXPECT_EQ(Child(p, u"Combo1")->caption(), u"12.75");
    const std::pair<const char16_t*, LONG> boxes[] = {
        {u"chkFontUnderline", 1},  {u"chkFontItalic", 1},      {u"chkFontBold", 0},
        {u"chkFontStrikethru", 1}, {u"chkFontTransparent", 0},
    };
    // Bold and transparent were left unset, so a page that merely checked all its boxes would fail
    // here.
    for (auto [box, value] : boxes)
        EXPECT_EQ(Child(p, box)->value(), value) << automation::ToUtf8(box);
    EXPECT_FALSE(p->changed());
    // Cells 5 to 7 are the ones added when the count went from 5 to 8. Opening the page alone,
    // with no apply, must bring their font up to date.
    for (LONG i = 5; i < 8; ++i) {
        EXPECT_EQ(Cella(c, i)->font_name(), u"Courier New") << i;
        EXPECT_FLOAT_EQ(Cella(c, i)->font_size(), 12.75f) << i;
    }
}

TEST_F(PagesTest, FontPageAppliesFaceFlagsAndSizeInOrder) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_Font, {c});
    ASSERT_EQ(h.ChooseItem(Child(p, u"Combo2"), 1), S_OK);  // Courier New
    // The size list starts at 8, so item 3 is 8 + 3 = 11.
    ASSERT_EQ(h.ChooseItem(Child(p, u"Combo1"), 3), S_OK);  // 11
    for (const char16_t* box : {u"chkFontUnderline", u"chkFontBold", u"chkFontTransparent"})
        ASSERT_EQ(h.Click(Child(p, box)), S_OK);
    c->ClearChanged();
    ASSERT_EQ(p->Apply(), S_OK);
    // All seven font properties are written, including FontStrikethru and FontItalic, which nobody
    // touched. FontUnderline comes after FontSize, so a bad size keeps it from being written.
    EXPECT_EQ(c->changed(), (std::vector<std::u16string>{
                                u"FontName", u"FontTransparent", u"FontStrikethru", u"FontBold",
                                u"FontItalic", u"FontSize", u"FontUnderline"}));
    EXPECT_EQ(Text(Get(c, u"FontName")), u"Courier New");
    EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, 11.0f);
    EXPECT_EQ(Get(c, u"FontBold").get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(c, u"FontItalic").get()->boolVal, VARIANT_FALSE);
    EXPECT_EQ(Get(c, u"FontUnderline").get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(c, u"FontTransparent").get()->boolVal, VARIANT_TRUE);
    // Cell 4 is the last of the five a new counter has. The font reaches it at once, whereas an
    // applied number waits for a roll.
    EXPECT_EQ(Cella(c, 4)->font_name(), u"Courier New");
    EXPECT_TRUE(Cella(c, 4)->bold() && Cella(c, 4)->underline());
}

TEST_F(PagesTest, FontSizeThatIsNoNumberStopsTheApplyBeforeUnderline) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_Font, {c});
    // A typed face is applied like a chosen one, although typing it doesn't mark the page as
    // changed.
    h.Type(Child(p, u"Combo2"), u"Times New Roman");
    h.Type(Child(p, u"Combo1"), u"big");
    // Underline is clicked first but written last, and italic the other way round, so the result
    // follows the order of the writes and not that of the clicks.
    h.Click(Child(p, u"chkFontUnderline"));
    h.Click(Child(p, u"chkFontItalic"));
    c->ClearChanged();
    EXPECT_NE(p->Apply(), S_OK);
    // Five writes succeed, then "big" fails as the size, and FontUnderline is never reached.
    EXPECT_EQ(c->changed(),
              (std::vector<std::u16string>{u"FontName", u"FontTransparent", u"FontStrikethru",
                                           u"FontBold", u"FontItalic"}));
    EXPECT_EQ(Text(Get(c, u"FontName")), u"Times New Roman");
    EXPECT_EQ(Get(c, u"FontItalic").get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(c, u"FontUnderline").get()->boolVal, VARIANT_FALSE);
    // The refused size leaves the earlier one in place.
    EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, 9.75f);
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].where, "Font_ApplyChanges");
}

TEST_F(PagesTest, FontSizeBelowOnePointStopsTheApply) {
    // Unlike "big", all four are readable numbers: one barely above zero, one just under the
    // limit, zero itself and a negative. Each must be refused for its size.
    for (const char16_t* size : {u"1e-30", u"0.5", u"0", u"-8"}) {
        SCOPED_TRACE(automation::ToUtf8(size));
        // A new host for each size keeps the count of reports at one.
        RecordingHost h;
        ControlInstance* c = Place(h);
        PageInstance* p = Open(h, dialix::CLSID_Font, {c});
        h.Type(Child(p, u"Combo1"), size);
        EXPECT_NE(p->Apply(), S_OK);
        EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, 9.75f);
        ASSERT_EQ(h.reports().size(), 1u);
        EXPECT_EQ(h.reports()[0].error.number, 380);
    }
}

TEST_F(PagesTest, FontPageIsMarkedChangedByChoicesButNotByTypingAFace) {
    // The two lists differ: the size list marks the page when typed in or chosen from, the face
    // list only when an item is chosen.
    ExpectChangedFlags(this, dialix::CLSID_Font,
                       {
                           {u"chkFontUnderline", -1, ChangeCase::kClick, true},
                           {u"chkFontItalic", -1, ChangeCase::kClick, true},
                           {u"chkFontBold", -1, ChangeCase::kClick, true},
                           {u"chkFontStrikethru", -1, ChangeCase::kClick, true},
                           {u"chkFontTransparent", -1, ChangeCase::kClick, true},
                           {u"Combo1", -1, ChangeCase::kType, true},
                           {u"Combo1", -1, ChangeCase::kChoose, true},
                           {u"Combo2", -1, ChangeCase::kChoose, true},
                           {u"Combo2", -1, ChangeCase::kType, false},
                           {u"lblFontName", -1, ChangeCase::kClick, false},
                       },
                       [this](host::Host& h) { return Place(h); });
}

// ---- About ------------------------------------------------------------------------------------

TEST_F(PagesTest, AboutPageShowsTitleLogosVersionAndLinks) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_About, {c});
    EXPECT_EQ(p->surface()->back_color(), 0x000080FFu);
    // The pixel read on the next line needs a drawing that isn't empty, so an empty one ends the
    // test here.
    ASSERT_FALSE(p->surface()->drawing().empty());
    EXPECT_EQ(p->surface()->drawing().At(0, 0), 0x000080FFu);  // what the page shows
    // Labels fit their text, so only their places are fixed.
    ExpectPlaces(
        p,
        {
            {u"Titolo", -1, ekLabel, 2130, 240, 1755, 465, u"Dialix"},
            {u"Versione", -1, ekLabel, 2400, 840, 1230, 255, u"Versione: 0.5.9"},
            {u"Label2", -1, ekLabel, 1920, 1320, 2310, 225, u"Upgrade and other products:"},
            {u"Label3", -1, ekLabel, 960, 1800, 4305, 330, nullptr},
            {u"Label1", -1, ekLabel, 1920, 3000, 2010, 195, nullptr},
        },
        false);
    // The pictures have a fixed size, so they are compared in full, apart from the labels.
    ExpectPlaces(p, {
                        {u"Icona", 0, ekPictureBox, 120, 480, 1230, 270, nullptr},
                        {u"Icona", 1, ekPictureBox, 4440, 480, 1230, 270, nullptr},
                    });
    EXPECT_EQ(p->surface()->Find(u"Label5", -1), nullptr);
    for (LONG i : {0, 1}) {
        Element* icon = Child(p, u"Icona", i);
        ASSERT_TRUE(icon->picture());
        // At 15 twips to a pixel, the 1230 by 270 twips of the element are 82 by 18 pixels, so the
        // image fills it without scaling.
        EXPECT_EQ(icon->picture()->image().width(), 82);
        EXPECT_EQ(icon->picture()->image().height(), 18);
    }
    Element* title = Child(p, u"Titolo");
    // Colours are stored with blue in the high byte, so 0x00FF0000 is pure blue and the page's
    // 0x000080FF is orange.
    EXPECT_EQ(title->fore_color(), 0x00FF0000u);
    EXPECT_EQ(title->font_name(), u"Times New Roman");
    EXPECT_FLOAT_EQ(title->font_size(), 20.25f);
    EXPECT_TRUE(title->bold());
    EXPECT_EQ(title->alignment(), 2);
    EXPECT_EQ(Child(p, u"Versione")->font_name(), u"Times New Roman");
    EXPECT_FLOAT_EQ(Child(p, u"Versione")->font_size(), 11.25f);
    EXPECT_FLOAT_EQ(Child(p, u"Label2")->font_size(), 9.75f);
    for (const char16_t* link : {u"Label3", u"Label1"}) {
        Element* e = Child(p, link);
        // The high byte 0x80 marks a system colour, given by its index, and not an RGB value.
        EXPECT_EQ(e->fore_color(), 0x8000000Du) << automation::ToUtf8(link);
        EXPECT_FALSE(e->caption().empty()) << automation::ToUtf8(link);
        // A custom pointer takes its shape from the mouse icon, so the two are checked together.
        EXPECT_EQ(e->mouse_pointer(), mpCustom) << automation::ToUtf8(link);
        ASSERT_TRUE(e->mouse_icon()) << automation::ToUtf8(link);
        EXPECT_EQ(e->mouse_icon()->image().width(), 32);
    }
    // Back style 0 is transparent: the page's own drawing shows behind the text.
    for (const char16_t* label : {u"Titolo", u"Versione", u"Label2", u"Label3", u"Label1"})
        EXPECT_EQ(Child(p, label)->back_style(), 0) << automation::ToUtf8(label);
}

#ifdef DIALIX_HAVE_SHELL
// An opener that writes its working folder and its arguments into a file, and answers `status`.
class Opener {
  public:
    // The folder is made first, since both paths lie in it. The script's exit status is fixed
    // here, which lets a test act out an opener that fails.
    explicit Opener(int status = 0) : dir_("counter-opener") {
        script_ = (dir_.path() / "opener").string();
        log_ = (dir_.path() / "opened.txt").string();
        // Appending keeps one line per call, in order. The stream is a temporary and closes at the
        // end of this statement, so the script is complete on disk before it can be started.
        std::ofstream(script_) << "#!/bin/sh\necho \"$(pwd) $*\" >> '" << log_ << "'\nexit "
                               << status << "\n";
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
        // The environment belongs to the whole process, so the opener must exist before the click
        // that uses it.
        setenv("PLATFORM_OPENER", script_.c_str(), 1);
    }
    // Removes the variable instead of putting back an earlier value, so two Openers must not be
    // alive at the same time.
    ~Opener() { unsetenv("PLATFORM_OPENER"); }
    // If the script was never run there is no log, and the result is an empty string.
    std::string Opened() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    // Owns the folder with the script and the log, so both must be read or run while the Opener
    // lives.
    automation::testing::TempDir dir_;
    std::string script_, log_;
};

TEST_F(PagesTest, AboutLinksOpenTheirAddressesFromTheRootFolder) {
    Opener opener;
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_About, {c});
    ASSERT_EQ(h.Click(Child(p, u"Label3")), S_OK);
    ASSERT_EQ(h.Click(Child(p, u"Label1")), S_OK);
    // The title is no link; a third line in the log would show that it opened something.
    ASSERT_EQ(h.Click(Child(p, u"Titolo")), S_OK);
    // The leading "/" is the folder the opener was started in. The log is read straight after the
    // clicks, so the test counts on the opener having finished by the time Click returns.
    EXPECT_EQ(opener.Opened(),
              "/ https://www.brindle.example/dialix/\n/ https://www.brindle.example/about/\n");
}

TEST_F(PagesTest, AboutLinkThatCannotBeOpenedIsSilent) {
    // Any status but 0 tells the caller that the opening failed.
    Opener opener(3);
    RecordingHost h;
    ControlInstance* c = Place(h);
    PageInstance* p = Open(h, dialix::CLSID_About, {c});
    EXPECT_EQ(h.Click(Child(p, u"Label3")), S_OK);
    // Shows that the opener really ran; otherwise the silence checked below could just mean that
    // the click did nothing.
    EXPECT_FALSE(opener.Opened().empty());
    EXPECT_TRUE(h.reports().empty());
    EXPECT_TRUE(h.message_boxes().empty());
}
#endif

}  // namespace
