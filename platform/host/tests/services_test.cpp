// The probe control in the headless host, through the services a control gets from the second
// step of the host: posted work, AutoSize labels, repaint, the keyboard and the file dialog.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "host/headless.h"
#include "host/testing/probe_fixture.h"
#include "host/work.h"

using automation::Variant;
using host::ControlInstance;
using host::HeadlessHost;
using host::Key;

namespace {

// Event ids under which the fixture hooks its handlers with OnEvent.
constexpr DISPID kChanging = 1, kWorked = 4;

// Gives each test a fresh host with one probe. The event handlers only record what arrives, and
// the tests compare these records after they have let the host process its messages or pressed a
// key.
class Services : public ProbeRegistry {
  protected:
    void SetUp() override {
        // The base is set up first and torn down last, so the host and its control live wholly
        // within it.
        ProbeRegistry::SetUp();
        host_ = std::make_unique<HeadlessHost>();
        std::string error;
        probe_ = host_->CreateControl("Host.Probe", "Probe1", nullptr, {0, 0, 0, 0}, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use probe_
        // without checking it.
        ASSERT_NE(probe_, nullptr) << error;
        // The arguments arrive by reference, hence plVal and pboolVal. The second is compared with
        // VARIANT_TRUE, which is -1, so a plain 1 would be counted in foreign_ too.
        probe_->OnEvent(kWorked, [this](std::vector<VARIANT*>& args) {
            worked_.push_back(*args[0]->plVal);
            if (*args[1]->pboolVal != VARIANT_TRUE) ++foreign_;
            return S_OK;
        });
        // The comma counts the event and then returns S_OK.
        probe_->OnEvent(kChanging, [this](std::vector<VARIANT*>&) { return ++changing_, S_OK; });
    }
    void TearDown() override {
        host_.reset();
        ProbeRegistry::TearDown();
    }
    // A missing element is reported under its name but still returned as null, because an ASSERT
    // cannot be used in a function that returns a value. An index of -1 asks for an element
    // outside an array.
    host::Element* Child(std::u16string_view name, LONG index = -1) {
        host::Element* e = probe_->surface()->Find(name, index);
        EXPECT_NE(e, nullptr) << automation::ToUtf8(name);
        return e;
    }
    host::Element* Focused() { return host_->FocusedElement(); }
    std::u16string FocusedName() { return Focused() ? Focused()->name() : u"(none)"; }

    std::unique_ptr<HeadlessHost> host_;
    // Not owned by the fixture. Tests that remove the control set this to null, since the pointer
    // is of no use afterwards.
    ControlInstance* probe_ = nullptr;
    std::vector<LONG> worked_;
    int foreign_ = 0, changing_ = 0;
};

// ---- posted work ------------------------------------------------------------------------------

TEST_F(Services, WorkPostedFromAThreadWaitsForMessageProcessingAndRunsInOrder) {
    // The VARIANT is a plain copy of the one inside the temporary Variant, which lives until the
    // end of the whole expression. That is long enough for the call, also where later tests pass a
    // text this way.
    ASSERT_EQ(Call(probe_, u"Post", {*Variant(3).get()}), S_OK);
    EXPECT_TRUE(worked_.empty());
    // The three pieces have to be queued by the time Post returns, while none has run yet.
    EXPECT_EQ(host_->pending(), 3u);
    host_->ProcessMessages();
    EXPECT_EQ(worked_, (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(foreign_, 0);
    EXPECT_EQ(host_->pending(), 0u);
    // The control's own DoEvents runs it too.
    ASSERT_EQ(Call(probe_, u"Post", {*Variant(1).get()}), S_OK);
    Variant depth;
    ASSERT_EQ(Call(probe_, u"Pump", {}, &depth), S_OK);
    // Each Post counts from 1 again, so the single new piece adds a 1 at the end.
    EXPECT_EQ(worked_, (std::vector<LONG>{1, 2, 3, 1}));
}

TEST_F(Services, WorkFromManyThreadsKeepsEachThreadsOrder) {
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread> threads;
    host::Site* site = probe_->site();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The work runs on the test's thread inside ProcessMessages, so ran needs no lock. t
            // and i are copied because the loop has moved on by then.
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(host::PostWork(site, [&ran, t, i] { ran.emplace_back(t, i); }), S_OK);
        });
    // All threads are joined before the messages are processed, so all 4 * 200 = 800 pieces are
    // queued and none can come late.
    for (auto& t : threads) t.join();
    host_->ProcessMessages();
    ASSERT_EQ(ran.size(), size_t(kThreads * kEach));
    // next[t] is the number expected next from thread t. Pieces of different threads may mix in
    // any way, but within one thread they must come as 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    for (const auto& [t, i] : ran) EXPECT_EQ(i, next[size_t(t)]++) << "thread " << t;
}

TEST_F(Services, WorkOfATerminatedControlIsReleasedUnrun) {
    auto held = std::make_shared<int>(0);
    bool ran = false;
    // Keeps the site alive past the removal of the control, so that posting to it can still be
    // tried.
    automation::ComPtr<host::Site> site(probe_->site());
    ASSERT_EQ(host::PostWork(site.get(), [held, &ran] { ran = true; }), S_OK);
    // One count is the test's own, the other belongs to the copy captured by the queued work. The
    // count therefore shows whether the work still exists, without running it.
    EXPECT_EQ(held.use_count(), 2);
    host_->RemoveControl(probe_);
    probe_ = nullptr;
    EXPECT_EQ(held.use_count(), 1);  // released at termination
    EXPECT_EQ(host_->pending(), 0u);
    EXPECT_EQ(host::PostWork(site.get(), [held, &ran] { ran = true; }), E_UNEXPECTED);
    host_->ProcessMessages();
    EXPECT_FALSE(ran);
    // The refused post must not have kept its copy either.
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(Services, FailedWorkGoesToTheHostsErrorHandling) {
    ASSERT_EQ(host::PostWork(probe_->site(), [] { return HostRaiseError(53, u"File not found"); }),
              S_OK);
    // An exception thrown by the work must not get out of ProcessMessages. It carries no error
    // number, so the report has E_FAIL itself. The return type is written out because the body has
    // no return to deduce it from.
    ASSERT_EQ(host::PostWork(probe_->site(), []() -> HRESULT { throw 1; }), S_OK);
    host_->ProcessMessages();
    // The first failure does not keep the second piece from running.
    ASSERT_EQ(host_->reports().size(), 2u);
    EXPECT_EQ(host_->reports()[0].where, "Probe1_Work");
    EXPECT_EQ(host_->reports()[0].error.number, 53);
    EXPECT_EQ(host_->reports()[0].error.description, u"File not found");
    EXPECT_EQ(host_->reports()[1].error.number, LONG(E_FAIL));
}

// ---- AutoSize -----------------------------------------------------------------------------------

struct Fit {
    std::u16string caption;
    float size;
    bool bold;
    LONG border;
    LONG width, height;  // pixels
};

TEST_F(Services, AutoSizeLabelsTakeTheSizeOfTheirCaption) {
    const Fit cases[] = {
        {u"Hello", 8.25f, false, 0, 30, 14},        // 6 px a character, 14 px a line
        {u"Hello", 12, false, 0, 40, 20},           // 8 and 20
        {u"Bold", 9.75f, true, 0, 32, 17},          // 7 + 1 for bold, ceil(16.25)
        {u"Hi\r\nthere", 8.25f, false, 0, 30, 28},  // the longest line, two lines
        {u"a\nbc\nd", 8.25f, false, 0, 12, 42},
        {u"", 8.25f, false, 0, 0, 14},     // an empty caption keeps one line
        {u"ab", 8.25f, false, 1, 14, 16},  // a border adds two pixels
    };
    IContainer* surface = probe_->surface();
    LONG n = 0;
    for (const Fit& c : cases) {
        SCOPED_TRACE(automation::ToUtf8(c.caption) + " " + std::to_string(c.size));
        IElement* raw = nullptr;
        // The labels share one name and differ by index, so each case gets a new element on the
        // same surface.
        ASSERT_EQ(surface->CreateElement(ekLabel, u"lblFit", n++, &raw), S_OK);
        automation::ComPtr<host::Element> e;
        // Attach takes over the reference that CreateElement handed out, without adding another.
        e.Attach(static_cast<host::Element*>(raw));
        // Positions are given in twips, 15 to a pixel: 300, 450 and 3000 become 20, 30 and 200.
        ASSERT_EQ(e->Move(300, 450, 3000, 3000), S_OK);
        ASSERT_EQ(e->SetProperty(epFontSize, Variant(c.size).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epFontBold, Variant(c.bold).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epBorderStyle, Variant(c.border).get()), S_OK);
        ASSERT_EQ(e->SetProperty(epCaption, Variant(std::u16string_view(c.caption)).get()), S_OK);
        EXPECT_EQ(e->width(), 200);  // no AutoSize yet: as placed
        // Switched on last, so the size has to be worked out at this moment from the properties
        // already set.
        ASSERT_EQ(e->SetProperty(epAutoSize, Variant(true).get()), S_OK);
        EXPECT_EQ(e->width(), c.width);
        EXPECT_EQ(e->height(), c.height);
        EXPECT_EQ(e->left(), 20);  // left and top stay
        EXPECT_EQ(e->top(), 30);
    }
}

TEST_F(Services, AutoSizeLabelGrowsWithCaptionAndFont) {
    host::Element* label = Child(u"lblAuto");
    EXPECT_EQ(label->width(), 24);  // "Auto"
    ASSERT_EQ(Put(probe_, u"AutoText", Variant(u"Automatic sizing")), S_OK);
    // 16 characters of 6 pixels.
    EXPECT_EQ(label->width(), 96);
    Variant width;
    ASSERT_EQ(label->GetProperty(epWidth, &width), S_OK);
    // The property is in twips while width() is in pixels: 96 * 15 = 1440.
    EXPECT_EQ(width.get()->fltVal, 1440.f);
    ASSERT_EQ(label->SetProperty(epFontBold, Variant(true).get()), S_OK);
    // Bold adds one pixel to each character: 16 * 7 = 112. At size 12 it is 16 * 9 = 144.
    EXPECT_EQ(label->width(), 112);
    ASSERT_EQ(label->SetProperty(epFontSize, Variant(12.f).get()), S_OK);
    EXPECT_EQ(label->width(), 144);
    EXPECT_EQ(label->height(), 20);
    // Without AutoSize the size stays as it is.
    ASSERT_EQ(label->SetProperty(epAutoSize, Variant(false).get()), S_OK);
    ASSERT_EQ(Put(probe_, u"AutoText", Variant(u"A")), S_OK);
    EXPECT_EQ(label->width(), 144);
}

TEST_F(Services, LoadedCopiesOfAnAutoSizeLabelSizeThemselves) {
    host::Element* cell = Child(u"lblCell", 0);
    // Set before the copy is loaded, and never on the copy itself, which has to take it from
    // element 0. Its three characters then give 3 * 6 = 18 pixels.
    ASSERT_EQ(cell->SetProperty(epAutoSize, Variant(true).get()), S_OK);
    IElement* raw = nullptr;
    ASSERT_EQ(probe_->surface()->LoadElement(u"lblCell", 1, &raw), S_OK);
    automation::ComPtr<IElement> copy;
    copy.Attach(raw);
    ASSERT_EQ(copy->SetProperty(epCaption, Variant(u"123").get()), S_OK);
    EXPECT_EQ(static_cast<host::Element*>(copy.get())->width(), 18);
}

// ---- repaint ------------------------------------------------------------------------------------

TEST_F(Services, RefreshIsCountedForEachRepaint) {
    host::Element* cell = Child(u"lblCell", 0);
    LONG top = cell->top();
    // Each of the five steps moves the label down by one pixel and repaints it. The last caption
    // is the number of the last step.
    ASSERT_EQ(Call(probe_, u"Animate", {*Variant(5).get()}), S_OK);
    EXPECT_EQ(cell->refreshes(), 5);
    EXPECT_EQ(cell->top(), top + 5);
    EXPECT_EQ(cell->caption(), u"5");
    EXPECT_EQ(probe_->surface()->refreshes(), 0);
}

// ---- the keyboard -------------------------------------------------------------------------------

TEST_F(Services, TabWalksTheStopsInTabIndexOrder) {
    host::Element* surface = probe_->surface();
    std::vector<std::u16string> seen;
    // There are four stops, so the fifth press shows the walk starting over at txtInput. Going
    // back from there leads to the last stop, cboChoice.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(host_->PressKey(Key::kTab, surface), S_OK);
        seen.push_back(FocusedName());
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"txtInput", u"cmdGo", u"chkFlag", u"cboChoice",
                                                 u"txtInput"}));
    ASSERT_EQ(host_->PressKey(Key::kBackTab), S_OK);
    EXPECT_EQ(FocusedName(), u"cboChoice");

    // Hidden, disabled and non-stop elements are passed over.
    ASSERT_EQ(Child(u"cmdGo")->SetProperty(epTabStop, Variant(false).get()), S_OK);
    ASSERT_EQ(Child(u"chkFlag")->SetProperty(epVisible, Variant(false).get()), S_OK);
    ASSERT_EQ(Child(u"cboChoice")->SetProperty(epEnabled, Variant(false).get()), S_OK);
    ASSERT_EQ(Call(probe_, u"FocusOn", {*Variant(u"txtInput").get()}), S_OK);
    ASSERT_EQ(host_->PressKey(Key::kTab), S_OK);
    // With the other three out of the walk, txtInput is the only stop left and Tab comes back to
    // it.
    EXPECT_EQ(FocusedName(), u"txtInput");
    // Tab index decides over the order of creation.
    ASSERT_EQ(Child(u"cmdGo")->SetProperty(epTabStop, Variant(true).get()), S_OK);
    ASSERT_EQ(Child(u"cmdGo")->SetProperty(epTabIndex, Variant(-1).get()), S_OK);
    std::vector<host::Element*> order = surface->TabOrder();
    // Only cmdGo and txtInput remain, as chkFlag is still hidden and cboChoice disabled. The index
    // -1 puts cmdGo first.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->name(), u"cmdGo");
}

struct EnterCase {
    const char16_t* focused;  // null: no focus
    bool default_enabled;
    HRESULT pressed;
    int changing;  // Changing events: cmdGo clicked
};

TEST_F(Services, EnterPressesTheFocusedOrTheDefaultButton) {
    // The case that disables cmdGo stands last. The focus is set before the enabled state in each
    // round, so a cmdGo left disabled could not take the focus in a later one.
    const EnterCase cases[] = {
        {u"txtInput", true, S_OK, 1},
        {u"chkFlag", true, S_OK, 1},
        {u"cmdGo", true, S_OK, 1},
        {u"txtInput", false, S_FALSE, 0},  // a disabled default button is not pressed
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(automation::ToUtf8(c.focused));
        changing_ = 0;
        ASSERT_EQ(Call(probe_, u"FocusOn", {*Variant(c.focused).get()}), S_OK);
        ASSERT_EQ(Child(u"cmdGo")->SetProperty(epEnabled, Variant(c.default_enabled).get()), S_OK);
        // S_FALSE also counts as success, so the exact value is compared: it means that no button
        // was pressed.
        EXPECT_EQ(host_->PressKey(Key::kEnter), c.pressed);
        EXPECT_EQ(changing_, c.changing);
    }
    // Another default button takes the part over: one default per container.
    IElement* raw = nullptr;
    ASSERT_EQ(probe_->surface()->CreateElement(ekButton, u"cmdOther", -1, &raw), S_OK);
    automation::ComPtr<IElement> other;
    other.Attach(raw);
    ASSERT_EQ(other->SetProperty(epDefault, Variant(true).get()), S_OK);
    EXPECT_FALSE(Child(u"cmdGo")->is_default());
    changing_ = 0;
    ASSERT_EQ(Call(probe_, u"FocusOn", {*Variant(u"txtInput").get()}), S_OK);
    // cmdGo is still disabled from the last case. S_OK shows that a button was pressed, and the
    // unchanged count shows that it was cmdOther.
    ASSERT_EQ(host_->PressKey(Key::kEnter), S_OK);
    EXPECT_EQ(changing_, 0);
}

TEST_F(Services, FocusGoesOnlyToShownEnabledInputElements) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"txtInput", true}, {u"cboChoice", true},   {u"chkFlag", true},
        {u"cmdGo", true},    {u"lblCaption", false}, {u"picDraw", false},
    };
    for (const auto& [name, takes] : cases) {
        host::ErrorRecord error;
        HRESULT hr = Call(probe_, u"FocusOn", {*Variant(name).get()}, nullptr, &error);
        EXPECT_EQ(SUCCEEDED(hr), takes) << automation::ToUtf8(name);
        if (takes) {
            EXPECT_EQ(FocusedName(), name);
        } else {
            EXPECT_EQ(error.number, 5) << automation::ToUtf8(name);
        }
    }
    ASSERT_EQ(Child(u"txtInput")->SetProperty(epVisible, Variant(false).get()), S_OK);
    EXPECT_TRUE(FAILED(Call(probe_, u"FocusOn", {*Variant(u"txtInput").get()})));
    // A refused call leaves the focus where it was: cmdGo was the last element in the table to
    // take it.
    EXPECT_EQ(FocusedName(), u"cmdGo");
    // A removed control holds the focus no more.
    host_->RemoveControl(probe_);
    probe_ = nullptr;
    EXPECT_EQ(Focused(), nullptr);
}

// ---- the open-file dialog -----------------------------------------------------------------------

TEST_F(Services, FileDialogTakesScriptedAnswersAndCancelsWithoutOne) {
    host_->QueueChosenFile(u"/data/notes.txt");
    Variant path;
    ASSERT_EQ(Call(probe_, u"Choose", {}, &path), S_OK);
    EXPECT_EQ(Text(path), u"/data/notes.txt");
    EXPECT_EQ(Child(u"txtInput")->caption(), u"/data/notes.txt");
    // The one queued answer is used up, so this call counts as cancelled.
    ASSERT_EQ(Call(probe_, u"Choose", {}, &path), S_OK);
    EXPECT_EQ(Text(path), u"");  // cancelled
    ASSERT_EQ(host_->file_dialogs().size(), 2u);
    EXPECT_EQ(host_->file_dialogs()[0].title, u"Open a text");
    EXPECT_EQ(host_->file_dialogs()[0].filter, u"Text files|*.txt|All files|*.*");
    // The starting folder is that of the probe's own library, given without a slash at its end.
    EXPECT_EQ(automation::ToUtf8(host_->file_dialogs()[0].initial_folder) + "/libhost-probe.so",
              kProbeLibrary);

    BSTR raw = nullptr;
    // Even a cancel hands out a string: it is empty but not null, and the caller has to free it.
    EXPECT_EQ(probe_->site()->GetOpenFileName(u"T", u"", u"", &raw), S_FALSE);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(SysStringLen(raw), 0u);
    SysFreeString(raw);
}

// Parts are taken two by two. A last description without a pattern, or with an empty one, is
// dropped, whereas an empty description with a pattern is kept.
TEST(FileFilter, SplitsIntoDescriptionAndPatternPairs) {
    using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
    const std::pair<const char16_t*, Pairs> cases[] = {
        {u"Text|*.txt|All|*.*", {{u"Text", u"*.txt"}, {u"All", u"*.*"}}},
        {u"Pictures|*.bmp;*.jpg", {{u"Pictures", u"*.bmp;*.jpg"}}},
        {u"", {}},
        {u"Odd|*.a|Dangling", {{u"Odd", u"*.a"}}},
        {u"|*.x|Empty|", {{u"", u"*.x"}}},
    };
    for (const auto& [filter, pairs] : cases)
        EXPECT_EQ(host::ParseFileFilter(filter), pairs) << automation::ToUtf8(filter);
}

}  // namespace
