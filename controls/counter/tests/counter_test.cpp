// The counter in the headless host: its surface and cells, its type information and version, the
// roll, the cell count, fonts, colours and places, and its stored properties.
#include <climits>
#include <tuple>

#include "automation/bstr.h"
#include "counter_fixture.h"
#include "host/control.h"
#include "host/jsonstore.h"
#include "ids.h"
#include "registry/resources.h"
#include "registry/typelibs.h"

using automation::ComPtr;
using automation::Variant;
using host::ControlInstance;
using host::Element;

namespace {

// Index of the cell that slides during a roll. There is no cell 9, so loops over the cells list
// their indices instead of counting through.
constexpr LONG kRolling = 10;

LONG Px(double twips) {
    return LONG(std::nearbyint(twips / kTwipsPerPixel));
}

// Everything a cell shows, to compare before and after.
auto Look(const Element* e) {
    // The tuple compares member by member, so two looks are equal only when caption, place, size,
    // font, visibility and both colours all agree.
    return std::make_tuple(e->caption(), e->left(), e->top(), e->width(), e->height(),
                           e->font_name(), e->font_size(), e->bold(), e->italic(), e->underline(),
                           e->visible(), e->back_color(), e->fore_color());
}

// The nullptr inside decltype is never evaluated; it only names the tuple type. The calls in the
// loop do dereference their cell, so index 9, for which Cella returns null, has to stay out of the
// list.
std::vector<decltype(Look(nullptr))> LookOfAll(ControlInstance* c) {
    std::vector<decltype(Look(nullptr))> out;
    for (LONG i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) out.push_back(Look(Cella(c, i)));
    return out;
}

// The font of a cell that no font property has reached yet. Tests use it to prove that a write
// left the cells outside the count alone. It shares the size 9.75 with a new counter's Arial, so
// face and boldness are what tell the two apart.
bool HasDesignFont(const Element* e) {
    return e->font_name() == u"Times New Roman" && e->bold() && !e->italic() && !e->underline() &&
           e->font_size() == 9.75f;
}

// ---- surface, type information, version ------------------------------------------------------

TEST_F(DialixTest, NewCounterShowsFiveCellsInTheCurrentFontNextToEachOther) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(h.reports().empty());
    Element* surface = c->surface();
    EXPECT_EQ(surface->back_color(), 0x00C0C0C0u);
    // Checked before At(0, 0) is read, since an empty drawing has no pixel to look at. The pixel
    // shows that the back colour was painted and not merely stored.
    ASSERT_FALSE(surface->drawing().empty());
    EXPECT_EQ(surface->drawing().At(0, 0), 0x00C0C0C0u);
    EXPECT_EQ(surface->width(), Px(6690));
    EXPECT_EQ(surface->height(), Px(3510));
    EXPECT_EQ(Cella(c, 9), nullptr);

    Element* first = Cella(c, 0);
    ASSERT_NE(first, nullptr);
    // Cell 0 keeps its font size in twips as its left margin: 9.75 twips, one pixel.
    EXPECT_EQ(first->left(), Px(9.75));
    for (LONG i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        SCOPED_TRACE(i);
        Element* e = Cella(c, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind(), ekLabel);
        EXPECT_EQ(e->caption(), u"0");
        EXPECT_EQ(e->back_color(), 0u);
        EXPECT_EQ(e->fore_color(), 0x00FFFFFFu);
        EXPECT_EQ(e->alignment(), 2);
        EXPECT_EQ(e->border_style(), 1);
        EXPECT_EQ(e->visible(), i < 5);
        // Being in use and being visible differ for one cell: the rolling cell is hidden between
        // rolls but still takes the font, because it has to look like the digit it slides over.
        bool in_use = i < 5 || i == kRolling;
        if (in_use) {
            EXPECT_EQ(e->font_name(), u"Arial");
            EXPECT_FALSE(e->bold());
            EXPECT_FLOAT_EQ(e->font_size(), 9.75f);
        } else {
            EXPECT_TRUE(HasDesignFont(e));
        }
        // Cells in use are packed edge to edge by the width of cell 0. Cells 5 to 8 have not been
        // laid out and keep their design places, for instance cell 5 at 30 + 240 * 5 = 1230 twips.
        if (i < 5) {
            EXPECT_EQ(e->left(), first->left() + i * first->width());
            EXPECT_EQ(e->top(), 0);
        } else if (i < 9) {
            EXPECT_EQ(e->left(), Px(30 + 240 * i));
        }
    }
    // The first roll (which changes no digit) left the rolling cell at cell 0, below it.
    Element* rolling = Cella(c, kRolling);
    EXPECT_EQ(rolling->left(), first->left());
    EXPECT_EQ(rolling->top(), first->top() + first->height());
    // The rolling cell lies above the digit cells.
    const auto& children = surface->children();
    // The last child is the topmost one. If the rolling cell came earlier in the list, the digit
    // cells would cover it while it slides.
    EXPECT_EQ(children.back().get(), rolling);
}

// One expected member of the counter's interface. The position in the table counts as well,
// because the test compares the order of the ids with the order in the type library.
struct MemberCase {
    const char16_t* name;
    DISPID dispid;
    const char16_t* help;
};

TEST_F(DialixTest, TypeInformationNamesEveryMemberWithItsIdAndHelp) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(registry::LoadTypeLibFromFile(kDialixLibrary, &lib), S_OK);
    automation::Bstr lib_name;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &lib_name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(lib_name, u"Brindle_Dialix");

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(dialix::IID__Counter, &info), S_OK);
    const MemberCase members[] = {
        {u"visibili", 0x6003000D, u""},
        {u"giranumero", 0x6003000E, u""},
        {u"Enabled", 0x6803000C, u""},
        {u"Show", 0x60030010, u"Attiva il processo di visualizzazione del numero"},
        {u"riassetta", 0x60030012, u""},
        {u"BackColor", 0x6803000B,
         u"Restituisce o imposta il colore di sfondo utilizzato per la visualizzazione di testo e "
         u"grafica in un oggetto."},
        {u"ForeColor", 0x6803000A, u""},
        {u"Number", 0x68030009, u"Il numero da visualizzare"},
        {u"Delay", 0x68030008,
         u"Imposta o restituisce il ritardo con il quale viene visualizzata l'animazione"},
        {u"FontUnderline", 0x68030007, u""},
        {u"FontItalic", 0x68030006, u""},
        {u"FontBold", 0x68030005, u""},
        {u"FontStrikethru", 0x68030004, u""},
        {u"FontTransparent", 0x68030003, u""},
        {u"FontName", 0x68030002, u""},
        {u"FontSize", 0x68030001, u""},
        {u"Cell", 0x68030000, u"Number of Cells used to display Counter.Number"},
    };
    // In this order, a property's get and put side by side.
    std::vector<DISPID> order;
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        // The get and put of a property share one member id, so neighbours with the same id are
        // folded into one entry. A pair split by another member would appear twice and make the
        // order comparison fail.
        if (order.empty() || order.back() != f->memid) order.push_back(f->memid);
        info->ReleaseFuncDesc(f);
    }
    // The description belongs to the type info and has to be handed back to it, as each FUNCDESC
    // is in the loop. cFuncs is not needed after this point.
    info->ReleaseTypeAttr(attr);
    std::vector<DISPID> expected_order;
    for (const MemberCase& m : members) {
        SCOPED_TRACE(automation::ToUtf8(m.name));
        expected_order.push_back(m.dispid);
        // GetIDsOfNames takes pointers to writable characters, so the constant name is copied into
        // a string that outlives the call.
        std::u16string name(m.name);
        LPOLESTR names[1] = {name.data()};
        MEMBERID id = 0;
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
        EXPECT_EQ(id, m.dispid);
        automation::Bstr doc;
        ASSERT_EQ(info->GetDocumentation(id, nullptr, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(doc, m.help);
    }
    EXPECT_EQ(order, expected_order);
    // colora is the control's own business.
    std::u16string colora = u"colora";
    LPOLESTR names[1] = {colora.data()};
    MEMBERID id = 0;
    // The name must not resolve at all; a caller that finds it in the type information could bind
    // to something meant to stay internal.
    EXPECT_NE(info->GetIDsOfNames(names, 1, &id), S_OK);
}

TEST_F(DialixTest, EventInterfaceDeclaresTheSixEventsWithTheirHelp) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(registry::LoadTypeLibFromFile(kDialixLibrary, &lib), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(dialix::DIID___Counter, &info), S_OK);
    // An expected event, with its number of parameters. The row number is also the function index,
    // so moving a row changes what is tested.
    struct EventCase {
        const char16_t* name;
        DISPID id;
        SHORT params;
        const char16_t* help;
    };
    const EventCase events[] = {
        {u"KeyDown", 1, 2,
         u"Viene generato quando si preme un tasto mentre lo stato attivo si trova su un oggetto."},
        {u"KeyPress", 2, 1, u"Viene generato quando si preme e si rilascia un tasto ANSI."},
        {u"KeyUp", 3, 2,
         u"Viene generato quando si rilascia un tasto mentre lo stato attivo si trova su un "
         u"oggetto."},
        {u"MouseDown", 4, 4,
         u"Viene generato quando si preme il pulsante del mouse mentre lo stato attivo si trova "
         u"su un oggetto."},
        {u"MouseMove", 5, 4, u"Viene generato quando si sposta il mouse."},
        {u"MouseUp", 6, 4,
         u"Viene generato quando si rilascia il pulsante del mouse mentre lo stato attivo si "
         u"trova su un oggetto."},
    };
    // Functions are fetched by index and not by id, which checks the declared order together with
    // the ids 1 to 6.
    for (UINT i = 0; i < 6; ++i) {
        const EventCase& e = events[i];
        SCOPED_TRACE(automation::ToUtf8(e.name));
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->memid, e.id);
        EXPECT_EQ(f->cParams, e.params);
        // Each parameter has to be a pointer type. An event sink compiled against by-value
        // parameters would not match these signatures.
        for (SHORT p = 0; p < f->cParams; ++p)
            EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, VT_PTR);  // by reference
        info->ReleaseFuncDesc(f);
        automation::Bstr name, doc;
        ASSERT_EQ(info->GetDocumentation(e.id, &name, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(name, e.name);
        EXPECT_EQ(doc, e.help);
    }
}

TEST_F(DialixTest, LibraryCarriesItsVersionAndItalianDescription) {
    registry::VersionInfo version;
    ASSERT_EQ(registry::ReadVersionInfo(kDialixLibrary, &version), S_OK);
    // All four parts of the version are compared, so a change to the library's version resource
    // has to be made here too.
    EXPECT_EQ(registry::VersionInfo::Format(version.fileVersion), "0.5.9.0");
    EXPECT_EQ(version.Text("FileDescription"),
              "Questo Controllo ActiveX vi offre la possibilità di visualizzare valori interi "
              "nelle vostre applicazioni in maniera più accattivante attraverso un'animazione.");
    EXPECT_EQ(version.Text("ProductName"), "Dialix");
}

TEST_F(DialixTest, PagesAreGeneralColourFontAndAboutInThisOrder) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    // The order is that of the tabs, and the standard colour page sits between the counter's own
    // pages. The assertion stops the test here if the list is wrong, since the titles below are
    // collected in the same order.
    ASSERT_EQ(c->PropertyPages(),
              (std::vector<CLSID>{dialix::CLSID_General, CLSID_StandardColorPage,
                                  dialix::CLSID_Font, dialix::CLSID_About}));
    std::vector<std::u16string> titles;
    for (const CLSID& page : c->PropertyPages()) {
        // Each page is really opened on the counter, so this also exercises the class factory for
        // the three own pages and not just the list of class ids.
        host::PageInstance* p = h.OpenPage(page, {c});
        ASSERT_NE(p, nullptr);
        titles.push_back(p->Title());
    }
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"General", u"Color", u"Font", u"About"}));
    EXPECT_TRUE(h.reports().empty());
}

// ---- the roll ---------------------------------------------------------------------------------

struct RollCase {
    // The number of cells in use decides how many low digits are shown: 12345 in three cells gives
    // 345, and in nine cells it is padded to 000012345.
    SHORT cells;
    LONG number;
    const char16_t* shown;
};

TEST_F(DialixTest, ShowRollsEachCellInUseToItsDigit) {
    const RollCase cases[] = {
        {3, 12345, u"345"},
        {9, 12345, u"000012345"},
        {9, 1234567890, u"234567890"},  // ten digits: the lowest nine
        {5, 0, u"00000"},
        {1, 7, u"7"},
        {5, 98765, u"98765"},
        {5, -407, u"00407"},  // the digits of the absolute value
        {9, INT_MIN, u"147483648"},
        {9, INT_MAX, u"147483647"},
    };
    for (const RollCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.cells) + " cells, " + std::to_string(k.number));
        // A new host and counter for each case make the roll start from zeros. Without that, the
        // check that unused cells still show 0 could meet digits left by an earlier case.
        RecordingHost h;
        ControlInstance* c = Place(h);
        Set(c, u"Cell", Variant(k.cells));
        Set(c, u"Number", Variant(int(k.number)));
        Run(c, u"Show");
        // INT_MIN is the hard case: its absolute value 2147483648 does not fit a signed 32-bit
        // integer, yet its lowest nine digits 147483648 must appear.
        EXPECT_EQ(Shown(c, k.cells), k.shown);
        for (LONG i = k.cells; i < 9; ++i) EXPECT_EQ(Cella(c, i)->caption(), u"0");
        EXPECT_FALSE(Cella(c, kRolling)->visible());
        EXPECT_TRUE(h.reports().empty());
    }
}

TEST_F(DialixTest, WritingNumberAloneLeavesTheDisplayUntilTheNextRoll) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    h.Clear();
    Set(c, u"Number", Variant(42));
    // Storing the number must not touch a caption. The digits change only in the roll that
    // follows, here from 00000 to 00042.
    EXPECT_TRUE(h.captions.empty());
    EXPECT_EQ(Shown(c, 5), u"00000");
    Run(c, u"giranumero");
    EXPECT_EQ(Shown(c, 5), u"00042");
}

TEST_F(DialixTest, CellCountsOnlyUpwardAndWrapsFromNineToZero) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"Cell", Variant(SHORT(1)));
    Set(c, u"Number", Variant(7));
    Run(c, u"Show");
    // Forgets the first roll from 0 to 7, so the lists below hold just the steps of the second
    // one.
    h.Clear();
    Set(c, u"Number", Variant(2));
    Run(c, u"Show");
    // From 7 to 2 takes (2 - 7 + 10) mod 10 = 5 steps upward, through 9 to 0, although five steps
    // down would be as short. The rolling cell and the digit cell take the same captions, so both
    // lists must match.
    const std::vector<std::u16string> steps = {u"8", u"9", u"0", u"1", u"2"};
    EXPECT_EQ(h.CaptionsOf(0), steps);
    EXPECT_EQ(h.CaptionsOf(kRolling), steps);
}

TEST_F(DialixTest, UnitsCellFinishesItsRollBeforeTheTensCellStarts) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"Cell", Variant(SHORT(2)));
    Set(c, u"Number", Variant(23));
    h.Clear();
    Run(c, u"Show");
    std::vector<RecordingHost::Caption> cells;
    // The rolling cell takes each caption as well; leaving it out keeps one entry per step of a
    // digit cell.
    for (const auto& k : h.captions)
        if (k.index != kRolling) cells.push_back(k);
    // For 23 in two cells the units are in cell 1, which makes its three steps first; cell 0 then
    // makes two. Interleaved steps would give the same final digits but fail this comparison.
    EXPECT_EQ(cells, (std::vector<RecordingHost::Caption>{
                         {1, u"1"}, {1, u"2"}, {1, u"3"}, {0, u"1"}, {0, u"2"}}));
}

TEST_F(DialixTest, EachStepSlidesTheDigitDownIntoTheCellPausingDelayPerTwip) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"Cell", Variant(SHORT(2)));
    Set(c, u"Delay", Variant(7));
    // With two cells and the number 1, a single step of the units cell is the whole roll: the tens
    // digit is already 0. The counts below therefore describe exactly one slide.
    Set(c, u"Number", Variant(1));
    h.Clear();
    SleepLog().Reset();
    // The refresh counter runs on from the placing of the control, so only the difference across
    // the roll is compared.
    const int refreshes = c->surface()->refreshes();
    Run(c, u"Show");

    Element* units = Cella(c, 1);
    const LONG height = units->height();
    // Hidden above the cell, shown, then down one pixel at a time until it covers the cell, and
    // hidden again.
    const LONG left = units->left();
    // The recorder adds an entry only when the pixel top or the visibility changes. A cell 20
    // pixels high thus gives 2 entries at the start, 20 on the way down and 1 for hiding, 23 in
    // all. The hidden first entry shows that the cell is moved into place before it becomes
    // visible.
    std::vector<RecordingHost::Slide> expected = {{left, -height, false}, {left, -height, true}};
    for (LONG top = -height + 1; top <= units->top(); ++top) expected.push_back({left, top, true});
    expected.push_back({left, units->top(), false});
    EXPECT_EQ(h.slides, expected);
    // One pause of Delay before each position, one position per twip of the cell's height.
    EXPECT_EQ(SleepLog().count, size_t(height * kTwipsPerPixel + 1));
    EXPECT_EQ(SleepLog().shortest, 7u);
    EXPECT_EQ(SleepLog().longest, 7u);
    // The surface is repainted at every new place of the rolling cell, so the slide is seen.
    EXPECT_EQ(c->surface()->refreshes() - refreshes, int(height + 1));
}

TEST_F(DialixTest, ShowWhenEveryCellIsRightNeitherMovesNorPauses) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    // A long delay makes the point clear: when no digit has to move, its length must not matter
    // because Sleep is not called at all.
    Set(c, u"Delay", Variant(100000));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        h.Clear();
        SleepLog().Reset();
        Run(c, u"Show");
        EXPECT_TRUE(h.captions.empty());
        EXPECT_TRUE(h.slides.empty());
        EXPECT_EQ(SleepLog().count, 0u);
        // The second round shows a number that the first one already rolled to.
        Set(c, u"Delay", Variant(0));
        Set(c, u"Number", Variant(31));
        Run(c, u"Show");
        Set(c, u"Delay", Variant(100000));
    }
}

TEST_F(DialixTest, NegativeDelayPausesNoTimeAtAll) {
    struct DelayCase {
        // The delay as written and the longest pause it may cause. A plain conversion of -1 to
        // DWORD would ask for 4294967295 milliseconds, so negative delays have to become 0 before
        // they reach Sleep.
        LONG delay;
        DWORD pause;
    };
    for (DelayCase k :
         {DelayCase{-1, 0}, DelayCase{INT_MIN, 0}, DelayCase{0, 0}, DelayCase{3, 3}}) {
        SCOPED_TRACE(k.delay);
        RecordingHost h;
        ControlInstance* c = Place(h);
        Set(c, u"Delay", Variant(int(k.delay)));
        EXPECT_EQ(Get(c, u"Delay").get()->lVal, k.delay);  // kept as written
        Set(c, u"Number", Variant(1));
        SleepLog().Reset();
        Run(c, u"Show");
        // Needed next to the check on the longest pause: that one would also hold at 0 if Sleep
        // had never been called. Together they show that the roll does pause, but for no time.
        EXPECT_GT(SleepLog().count, 0u);
        EXPECT_EQ(SleepLog().longest, k.pause);
    }
}

TEST_F(DialixTest, CallMadeWhileTheHostWorksDuringARollRunsToItsEndFirst) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"Cell", Variant(SHORT(1)));
    Set(c, u"Number", Variant(3));
    // Runs at the first moment the roll lets the host work: after the step to 1.
    h.Post([&] {
        h.notes.push_back("nested from " + automation::ToUtf8(Cella(c, 0)->caption()));
        Set(c, u"Number", Variant(5));
        Run(c, u"giranumero");
        h.notes.push_back("nested to " + automation::ToUtf8(Cella(c, 0)->caption()));
    });
    // Clear empties the recorded captions, slides and notes but not the queue, so the posted
    // message is still due when Show starts.
    h.Clear();
    Run(c, u"Show");
    EXPECT_EQ(h.notes, (std::vector<std::string>{"nested from 1", "nested to 5"}));
    // The outer roll goes on from where it was, to the digit it started for.
    EXPECT_EQ(h.CaptionsOf(0),
              (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"2", u"3"}));
    // The nested write stands even though the cell ends at 3. The property and the display can
    // therefore differ after a nested call, until the next roll.
    EXPECT_EQ(Get(c, u"Number").get()->lVal, 5);
    EXPECT_TRUE(h.reports().empty());
}

// ---- cells in use, fonts, colours, places -----------------------------------------------------

TEST_F(DialixTest, CellIsForcedIntoOneToNine) {
    struct CellCase {
        // The value written and the value read back. The limits of SHORT are included because the
        // forcing must not overflow on its way to 1 or 9.
        SHORT written, kept;
    };
    for (CellCase k : {CellCase{0, 1}, CellCase{-5, 1}, CellCase{SHRT_MIN, 1}, CellCase{1, 1},
                       CellCase{4, 4}, CellCase{9, 9}, CellCase{12, 9}, CellCase{SHRT_MAX, 9}}) {
        SCOPED_TRACE(k.written);
        RecordingHost h;
        ControlInstance* c = Place(h);
        Set(c, u"Cell", Variant(k.written));
        EXPECT_EQ(Get(c, u"Cell").get()->iVal, k.kept);
        // Visibility has to follow the forced count and not the written one: after 12 all nine
        // cells show, after -5 only cell 0.
        for (LONG i = 0; i < 9; ++i) EXPECT_EQ(Cella(c, i)->visible(), i < k.kept) << i;
    }
}

TEST_F(DialixTest, FontPropertiesGiveTheCellsInUseTheFontAndPlaceThemSideBySide) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    // The count is set first, because a font write reaches only the cells in use at that moment.
    // Seven cells leave 7 and 8 as the untouched ones to compare with.
    Set(c, u"Cell", Variant(SHORT(7)));
    Set(c, u"FontName", Variant(u"Courier New"));
    Set(c, u"FontBold", Variant(true));
    Set(c, u"FontItalic", Variant(true));
    Set(c, u"FontUnderline", Variant(true));
    Set(c, u"FontSize", Variant(12.0f));
    EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, 12.0f);

    Element* first = Cella(c, 0);
    // The left margin follows the font size, taken as twips, so it has moved from the 9.75 of a
    // new counter to 12.
    EXPECT_EQ(first->left(), Px(12));
    for (LONG i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        SCOPED_TRACE(i);
        Element* e = Cella(c, i);
        if (i < 7 || i == kRolling) {
            EXPECT_EQ(e->font_name(), u"Courier New");
            EXPECT_TRUE(e->bold() && e->italic() && e->underline());
            EXPECT_FLOAT_EQ(e->font_size(), 12.0f);
        } else {
            EXPECT_TRUE(HasDesignFont(e));
            EXPECT_EQ(e->left(), Px(30 + 240 * i));
        }
        if (i < 7) {
            // Places are worked out from the width of cell 0 as it is after the last font change.
            // If one cell kept an older width or place, the row would show a gap or an overlap
            // here.
            EXPECT_EQ(e->left(), first->left() + i * first->width());
        }
    }
    EXPECT_EQ(Cella(c, kRolling)->top(), first->top() + first->height());
}

// A font is at least one point: a smaller size is refused (380) and the cells keep theirs.
TEST_F(DialixTest, FontSizeIsAtLeastOnePoint) {
    struct SizeCase {
        // The boundary is covered from both sides: 0.99 is refused and 1 is taken. The tiny
        // positive value shows that testing for more than zero would not be enough.
        float size;
        bool taken;
    };
    for (SizeCase k : {SizeCase{1e-30f, false}, SizeCase{0.99f, false}, SizeCase{0, false},
                       SizeCase{-12, false}, SizeCase{1, true}, SizeCase{72, true}}) {
        SCOPED_TRACE(k.size);
        RecordingHost h;
        ControlInstance* c = Place(h);
        host::ErrorRecord error;
        EXPECT_EQ(Put(c, u"FontSize", Variant(k.size), &error),
                  k.taken ? S_OK : ErrorNumberToHResult(380));
        // After a refused write both the property and the cells have to keep 9.75, so a failure
        // must not leave part of the change behind.
        const float kept = k.taken ? k.size : 9.75f;
        EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, kept);
        for (LONG i : {0, 1, 4, 10}) EXPECT_FLOAT_EQ(Cella(c, i)->font_size(), kept) << i;
        // A stored size below a point is reported by the host and leaves the design size.
        if (!k.taken) {
            const nlohmann::json stored = {{"FontSize", k.size}};
            // Loading does not fail as a whole when one stored value is refused: the control still
            // exists and the host receives a report. The second name lets the report be told apart
            // from the first counter's.
            ControlInstance* loaded = Place(h, &stored, "Loaded");
            EXPECT_FLOAT_EQ(Cella(loaded, 0)->font_size(), 9.75f);
            // Has to be an assertion, since back() on an empty list is undefined.
            ASSERT_FALSE(h.reports().empty());
            EXPECT_EQ(h.reports().back().where, "Loaded_ReadProperties");
            EXPECT_EQ(h.reports().back().error.number, 380);
        }
    }
}

TEST_F(DialixTest, ColoursGoToTheCellsInUseAndTheRollingCell) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"Cell", Variant(SHORT(3)));
    Set(c, u"BackColor", Variant(int(0x0000FF)));
    // The high bit marks a system colour in an OLE_COLOR. The value has to come back unchanged,
    // not translated into the RGB colour it stands for at the moment.
    Set(c, u"ForeColor", Variant(int(0x8000000D)));
    // lVal is signed, and 0x8000000D is negative in it. The cast to ULONG lets it be compared with
    // the unsigned constants.
    EXPECT_EQ(ULONG(Get(c, u"BackColor").get()->lVal), 0x0000FFu);
    EXPECT_EQ(ULONG(Get(c, u"ForeColor").get()->lVal), 0x8000000Du);
    for (LONG i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        SCOPED_TRACE(i);
        bool in_use = i < 3 || i == kRolling;
        EXPECT_EQ(Cella(c, i)->back_color(), in_use ? 0x0000FFu : 0u);
        EXPECT_EQ(Cella(c, i)->fore_color(), in_use ? 0x8000000Du : 0x00FFFFFFu);
    }
}

TEST_F(DialixTest, RaisingCellShowsStaleCellsUntilColoursAndFontsAreReapplied) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    Set(c, u"Cell", Variant(SHORT(3)));
    Set(c, u"FontName", Variant(u"Courier New"));
    Set(c, u"BackColor", Variant(int(0x0000FF)));
    Set(c, u"Number", Variant(12345));
    Run(c, u"Show");
    // Makes sure the first three cells have rolled before the count goes up; cells 3 and 4 were
    // out of use and still show 0.
    ASSERT_EQ(Shown(c, 3), u"345");

    // Cells 3 and 4 were last laid out by the new control (five cells in Arial); 5 to 7 never
    // were.
    Set(c, u"Cell", Variant(SHORT(8)));
    auto stale = [&](LONG i) {
        Element* e = Cella(c, i);
        // The conditional binds more loosely than &&, so cells 3 and 4 are tested for Arial alone,
        // and cells 5 to 7 for both the design font and the design place.
        bool as_left =
            i < 5 ? e->font_name() == u"Arial" : HasDesignFont(e) && e->left() == Px(30 + 240 * i);
        return e->visible() && e->caption() == u"0" && e->back_color() == 0 && as_left;
    };
    for (LONG i = 3; i < 8; ++i) EXPECT_TRUE(stale(i)) << i;
    // Reading these has no side effect.
    for (const char16_t* name : {u"Enabled", u"Number", u"Delay", u"Cell"}) Get(c, name);
    for (LONG i = 3; i < 8; ++i) EXPECT_TRUE(stale(i)) << i;

    // The value is thrown away; the call is made for its side effect. Reading the colour applies
    // it to the cells now in use, while fonts and places stay as they were, as the loop below
    // checks.
    Get(c, u"BackColor");  // colours them
    for (LONG i = 3; i < 8; ++i) {
        EXPECT_EQ(Cella(c, i)->back_color(), 0x0000FFu) << i;
        EXPECT_NE(Cella(c, i)->font_name(), u"Courier New") << i;
    }
    // Reading one font flag is enough to give the cells the whole font, including the face name,
    // and to lay them out again. The digits still wait for the roll below.
    Get(c, u"FontItalic");  // gives them the font and their places
    Element* first = Cella(c, 0);
    for (LONG i = 3; i < 8; ++i) {
        EXPECT_EQ(Cella(c, i)->font_name(), u"Courier New") << i;
        EXPECT_EQ(Cella(c, i)->left(), first->left() + i * first->width()) << i;
    }
    Run(c, u"Show");
    // Cells 3 to 7 roll from 0 like the others, so eight cells show 12345 with three leading
    // zeros.
    EXPECT_EQ(Shown(c, 8), u"00012345");
}

TEST_F(DialixTest, StrikethruTransparentAndEnabledAreKeptButChangeNothingOnScreen) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    // Taken once before the loop, so each comparison is against the untouched counter and an
    // effect left by an earlier property would also be noticed.
    auto before = LookOfAll(c);
    for (const char16_t* name : {u"FontStrikethru", u"FontTransparent", u"Enabled"}) {
        SCOPED_TRACE(automation::ToUtf8(name));
        Set(c, name, Variant(true));
        EXPECT_EQ(Get(c, name).get()->boolVal, VARIANT_TRUE);
        // Covers all ten cells, hidden ones and the rolling one included, so a change that is not
        // yet visible fails the test too.
        EXPECT_EQ(LookOfAll(c), before);
    }
}

TEST_F(DialixTest, EveryPropertyWriteTellsTheHostUnderItsOwnName) {
    const std::pair<const char16_t*, Variant> writes[] = {
        {u"Enabled", Variant(true)},
        {u"BackColor", Variant(255)},
        {u"ForeColor", Variant(0)},
        {u"Number", Variant(5)},
        {u"Delay", Variant(1)},
        {u"FontUnderline", Variant(true)},
        {u"FontItalic", Variant(true)},
        {u"FontBold", Variant(true)},
        {u"FontStrikethru", Variant(true)},
        {u"FontTransparent", Variant(true)},
        {u"FontName", Variant(u"Arial")},
        {u"FontSize", Variant(11.0f)},
        {u"Cell", Variant(SHORT(2))},
    };
    // A new counter for each property, with the notices from its placing cleared, so the list can
    // hold only what this one write reported.
    for (const auto& [name, value] : writes) {
        SCOPED_TRACE(automation::ToUtf8(name));
        RecordingHost h;
        ControlInstance* c = Place(h);
        c->ClearChanged();
        Set(c, name, value);
        // Exactly one notice is expected, even where the value does not change: a new counter is
        // already in Arial, and writing that name is still reported.
        EXPECT_EQ(c->changed(), std::vector<std::u16string>{name});
    }
}

// ---- the property store -----------------------------------------------------------------------

// A store that answers every read with its default and records reads and writes in order.
class RecordingStore final : public IPropertyStore {
  public:
    struct Entry {
        // In an entry made by a read, value stays null because the store has nothing stored;
        // default_value holds what the control offered.
        std::string key;
        nlohmann::json value, default_value;
    };
    std::vector<Entry> reads, writes;

    // No reference is counted here, because the store lives on the test's stack. The fixed answers
    // of AddRef and Release never reach 0, so nobody is told that the object is gone.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPropertyStore) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(LPCOLESTR key, const VARIANT* def, VARIANT* value) override {
        reads.push_back({automation::ToUtf8(key), nullptr, host::VariantToJson(*def)});
        // VariantCopy clears its destination first, so the caller has to pass an initialised
        // variant. It makes its own copy of a string, which the caller then frees without touching
        // the default.
        return VariantCopy(value, def);
    }
    HRESULT Write(LPCOLESTR key, const VARIANT* value, const VARIANT* def) override {
        // Writes are recorded even when the value equals its default. The control is thus seen to
        // offer all its keys; dropping those equal to their defaults happens elsewhere, in Save.
        writes.push_back(
            {automation::ToUtf8(key), host::VariantToJson(*value), host::VariantToJson(*def)});
        return S_OK;
    }
};

// The keys in the order in which they are written and read, each with its default. Tests use the
// positions as well as the names: index 6 is FontSize. Its default of 10 differs from the 9.75 of
// a new counter.
const std::vector<std::pair<std::string, nlohmann::json>> kStoredKeys = {
    {"BackColor", 0},
    {"ForeColor", 0xFFFFFF},
    {"Enabled", false},
    {"Number", 0},
    {"Delay", 0},
    {"FontUnderline", false},
    {"FontSize", 10.0},
    {"FontItalic", false},
    {"FontBold", false},
    {"FontStrikethru", false},
    {"FontTransparent", false},
    {"FontName", "Arial"},
    {"Cell", 5},
};

TEST_F(DialixTest, PropertiesAreSavedAndLoadedKeyByKeyInTheirOrderWithTheirDefaults) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    RecordingStore store;
    // Writing comes before reading on purpose. This store answers reads with defaults and not with
    // what was written, so the other order would replace the 9.75 looked for at the end with 10.
    ASSERT_EQ(c->control()->OnWriteProperties(&store), S_OK);
    ASSERT_EQ(c->control()->OnReadProperties(&store), S_OK);
    // Both sizes are asserted before the loop, which uses one index for three lists and would run
    // past the end of a shorter one.
    ASSERT_EQ(store.writes.size(), kStoredKeys.size());
    ASSERT_EQ(store.reads.size(), kStoredKeys.size());
    for (size_t i = 0; i < kStoredKeys.size(); ++i) {
        SCOPED_TRACE(kStoredKeys[i].first);
        EXPECT_EQ(store.writes[i].key, kStoredKeys[i].first);
        EXPECT_EQ(store.writes[i].default_value, kStoredKeys[i].second);
        EXPECT_EQ(store.reads[i].key, kStoredKeys[i].first);
        EXPECT_EQ(store.reads[i].default_value, kStoredKeys[i].second);
    }
    // The font size written is cell 0's.
    EXPECT_EQ(store.writes[6].value, 9.75);
}

TEST_F(DialixTest, NewCounterStoresOnlyWhatDiffersFromTheDefaults) {
    RecordingHost h;
    ControlInstance* c = Place(h);
    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    // The design font size of cell 0 is 9.75, the stored default 10.
    EXPECT_EQ(saved, (nlohmann::json{{"FontSize", 9.75}}));
}

TEST_F(DialixTest, StoredPropertiesComeBackWithoutARoll) {
    // Declared outside the inner block so that only this JSON survives: the first host and its
    // counter are gone before the second counter is loaded from it.
    nlohmann::json saved;
    {
        RecordingHost h;
        ControlInstance* c = Place(h);
        Set(c, u"BackColor", Variant(int(0x000080)));
        Set(c, u"ForeColor", Variant(int(0x00FFFF)));
        Set(c, u"Enabled", Variant(true));
        Set(c, u"Number", Variant(4321));
        Set(c, u"Delay", Variant(12));
        Set(c, u"FontUnderline", Variant(true));
        Set(c, u"FontSize", Variant(14.25f));
        Set(c, u"FontItalic", Variant(true));
        Set(c, u"FontBold", Variant(true));
        Set(c, u"FontStrikethru", Variant(true));
        Set(c, u"FontTransparent", Variant(true));
        Set(c, u"FontName", Variant(u"Courier New"));
        Set(c, u"Cell", Variant(SHORT(4)));
        ASSERT_EQ(c->Save(&saved), S_OK);
    }
    // Each of the 13 values set above differs from its default, so Save must leave none out. A
    // value equal to its default, such as Cell 5, would shorten the list and go untested.
    EXPECT_EQ(saved.size(), kStoredKeys.size());
    RecordingHost h;
    ControlInstance* c = Place(h, &saved);
    ASSERT_TRUE(h.reports().empty());
    EXPECT_EQ(Get(c, u"BackColor").get()->lVal, 0x000080);
    EXPECT_EQ(Get(c, u"ForeColor").get()->lVal, 0x00FFFF);
    EXPECT_EQ(Get(c, u"Number").get()->lVal, 4321);
    EXPECT_EQ(Get(c, u"Delay").get()->lVal, 12);
    EXPECT_EQ(Get(c, u"Cell").get()->iVal, 4);
    EXPECT_EQ(Text(Get(c, u"FontName")), u"Courier New");
    // 14.25 can be held exactly in binary, so it passes through JSON and back to float without
    // rounding.
    EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, 14.25f);
    for (const char16_t* flag : {u"Enabled", u"FontUnderline", u"FontItalic", u"FontBold",
                                 u"FontStrikethru", u"FontTransparent"})
        EXPECT_EQ(Get(c, flag).get()->boolVal, VARIANT_TRUE) << automation::ToUtf8(flag);
    // The cells in use got colours, font and places; the number waits for a roll.
    Element* first = Cella(c, 0);
    for (LONG i : {0, 1, 2, 3, 10}) {
        SCOPED_TRACE(i);
        Element* e = Cella(c, i);
        EXPECT_EQ(e->caption(), u"0");
        EXPECT_EQ(e->back_color(), 0x000080u);
        EXPECT_EQ(e->font_name(), u"Courier New");
        EXPECT_TRUE(e->italic() && e->bold() && e->underline());
        // The rolling cell is left out here, because it has no fixed place in the row; it goes to
        // whichever cell is rolling.
        if (i < 4) {
            EXPECT_EQ(e->left(), first->left() + i * first->width());
        }
    }
    EXPECT_FALSE(Cella(c, 4)->visible());
    Run(c, u"Show");
    EXPECT_EQ(Shown(c, 4), u"4321");
}

// A key stored as null is no stored value: every property keeps its default (white digits on
// black, the stored default size of 10 points, five cells).
TEST_F(DialixTest, StoredNullsKeepTheDefaults) {
    RecordingHost h;
    nlohmann::json stored = nlohmann::json::object();
    // Present but null is a different case from a missing key, so each key is written out. Without
    // stored properties this size would be the design's 9.75; here it must be the stored default,
    // 10.
    for (const auto& [key, default_value] : kStoredKeys) stored[key] = nullptr;
    ControlInstance* c = Place(h, &stored);
    // A null must not be treated as a value of the wrong type, which would reach the host as a
    // report.
    EXPECT_TRUE(h.reports().empty());
    EXPECT_EQ(Get(c, u"BackColor").get()->lVal, 0);
    EXPECT_EQ(Get(c, u"ForeColor").get()->lVal, 0x00FFFFFF);
    EXPECT_EQ(Get(c, u"Number").get()->lVal, 0);
    EXPECT_EQ(Get(c, u"Cell").get()->iVal, 5);
    EXPECT_EQ(Text(Get(c, u"FontName")), u"Arial");
    EXPECT_FLOAT_EQ(Get(c, u"FontSize").get()->fltVal, 10);
    EXPECT_EQ(Cella(c, 0)->fore_color(), 0x00FFFFFFu);
    EXPECT_EQ(Cella(c, 0)->back_color(), 0u);
    for (LONG i = 0; i < 9; ++i) EXPECT_EQ(Cella(c, i)->visible(), i < 5) << i;
}

TEST_F(DialixTest, StoredCellOutsideOneToNineIsForcedIntoIt) {
    struct StoredCase {
        // An int, unlike the SHORT that is kept, as the number comes from JSON and is converted
        // while loading.
        int stored;
        SHORT kept;
    };
    for (StoredCase k : {StoredCase{0, 1}, StoredCase{-3, 1}, StoredCase{12, 9}, StoredCase{4, 4},
                         StoredCase{9, 9}}) {
        SCOPED_TRACE(k.stored);
        RecordingHost h;
        // Nine different digits make it visible which cells took part; repeated digits could hide
        // a shift by one cell.
        nlohmann::json stored = {{"Cell", k.stored}, {"Number", 987654321}};
        ControlInstance* c = Place(h, &stored);
        EXPECT_TRUE(h.reports().empty());
        EXPECT_EQ(Get(c, u"Cell").get()->iVal, k.kept);
        for (LONG i = 0; i < 9; ++i) EXPECT_EQ(Cella(c, i)->visible(), i < k.kept) << i;
        Run(c, u"Show");
        // The lowest digits are expected: with four cells substr(9 - 4) gives 4321, and with one
        // cell substr(8) gives 1. It would fail if the roll used the stored 12 or -3 instead of
        // the forced count.
        EXPECT_EQ(Shown(c, k.kept), std::u16string(u"987654321").substr(9 - k.kept));
    }
}

}  // namespace
