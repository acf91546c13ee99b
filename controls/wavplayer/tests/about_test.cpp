// The about box of SoundWav in the headless host: its window, its elements, its place on the
// screen, one box however often it is asked for, and its OK button.
#include "host/image.h"
#include "sonello_fixture.h"

using host::ControlInstance;
using host::Element;
using host::HeadlessHost;

namespace {

class SoundWavAbout : public SonelloTest {
  protected:
    // Places a SoundWav in `h` and calls its About: the box, or null (with a failure) when the
    // control or its box is missing. *control is the control.
    Element* OpenAbout(HeadlessHost& h, ControlInstance** control) {
        ControlInstance* c = *control = Place(h);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        EXPECT_EQ(Call(c, u"About"), S_OK);
        Element* about = Window(c, u"frmAbout");
        EXPECT_NE(about, nullptr);
        return about;
    }
};

std::array<LONG, 4> PlaceOf(const Element* e) {
    return {e->left() * host::kTwipsPerPixel, e->top() * host::kTwipsPerPixel,
            e->width() * host::kTwipsPerPixel, e->height() * host::kTwipsPerPixel};
}

// The element of a window by name and index.
Element* In(Element* window, std::u16string_view name, LONG index = -1) {
    Element* e = window ? window->Find(name, index) : nullptr;
    EXPECT_NE(e, nullptr) << automation::ToUtf8(name) << "(" << index << ")";
    return e;
}

TEST_F(SoundWavAbout, IsAFixedWindowTitledAboutWithItsTitleTextsIconAndButton) {
    HeadlessHost h;
    ControlInstance* c = nullptr;
    Element* about = OpenAbout(h, &c);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->open());
    EXPECT_EQ(about->caption(), u"About");
    EXPECT_EQ(about->window_style(), wsFixedDialog);
    EXPECT_EQ(about->width() * host::kTwipsPerPixel, 3750);
    EXPECT_EQ(about->height() * host::kTwipsPerPixel, 1995);

    Element* icon = In(about, u"imgIcona");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->kind(), ekImage);
    EXPECT_EQ(PlaceOf(icon), (std::array<LONG, 4>{120, 120, 360, 330}));
    EXPECT_TRUE(icon->picture()) << "the library's own icon";

    // The title three times, grey lowest and red on top, each one in the drawing order above
    // the one before.
    struct Copy {
        LONG left, top;
        OLE_COLOR color;
    };
    const Copy copies[] = {{360, 60, 0x00808080}, {405, 105, 0x00000080}, {435, 120, 0x000000FF}};
    const auto& order = about->children();
    auto depth = [&](const Element* e) {
        return std::find_if(order.begin(), order.end(), [&](auto& r) { return r.get() == e; }) -
               order.begin();
    };
    ptrdiff_t below = -1;
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Element* title = In(about, u"lblTitolo", i);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->kind(), ekLabel);
        EXPECT_EQ(title->caption(), u"Sonello 2.00");
        EXPECT_EQ(PlaceOf(title), (std::array<LONG, 4>{copies[i].left, copies[i].top, 3495, 555}));
        EXPECT_EQ(title->fore_color(), copies[i].color);
        EXPECT_EQ(title->back_style(), 0) << "transparent";
        EXPECT_EQ(title->alignment(), 2) << "centred";
        EXPECT_EQ(title->font_name(), u"Arial");
        EXPECT_FLOAT_EQ(title->font_size(), 21.75f);
        EXPECT_TRUE(title->bold());
        EXPECT_GT(depth(title), below);
        below = depth(title);
    }

    struct Line {
        LONG top;
        const char16_t* text;  // null: the credit, whatever it says
    };
    const Line lines[] = {
        {720, u"Controllo OCX che permette di eseguire un"},
        {960, u"file .WAV"},
        {1200, nullptr},
    };
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Element* line = In(about, u"lblRiga", i);
        ASSERT_NE(line, nullptr);
        if (lines[i].text)
            EXPECT_EQ(line->caption(), lines[i].text);
        else
            EXPECT_FALSE(line->caption().empty());
        // 195 twips are 13 pixels.
        EXPECT_EQ(PlaceOf(line), (std::array<LONG, 4>{120, lines[i].top, 3495, 195}));
        EXPECT_EQ(line->alignment(), 2) << "centred";
    }

    Element* ok = In(about, u"cmdOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->kind(), ekButton);
    EXPECT_EQ(ok->caption(), u"&Ok");
    EXPECT_EQ(PlaceOf(ok), (std::array<LONG, 4>{1260, 1560, 1155, 375}));
    EXPECT_EQ(ok->font_name(), u"MS Sans Serif");
    EXPECT_FLOAT_EQ(ok->font_size(), 8.25f);
    EXPECT_TRUE(ok->bold());
    EXPECT_TRUE(ok->is_default());
    EXPECT_EQ(about->children().size(), 8u) << "icon, three titles, three lines, button";
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(SoundWavAbout, StandsInTheMiddleOfTheScreenByWholeTwipsHalvedDownward) {
    // The box is 3750 x 1995 twips; the screens are pixels of 15 twips. The place is the
    // difference halved toward zero, kept by the host in whole pixels (halves to even).
    struct Case {
        LONG screen_width, screen_height;  // pixels
        LONG left, top;                    // pixels
    };
    const Case cases[] = {
        // (15360 - 3750) \ 2 = 5805 = 387 px; (11520 - 1995) \ 2 = 4762 -> 317.47 px
        {1024, 768, 387, 317},
        // (15375 - 3750) \ 2 = 5812 -> 387.47 px, where the true middle 5812.5 would be 388
        {1025, 769, 387, 318},
        // (3750 - 3750) \ 2 = 0; (2010 - 1995) \ 2 = 7 -> 0.47 px
        {250, 134, 0, 0},
        // a screen smaller than the box: (3000 - 3750) \ 2 = -375 = -25 px; (1500 - 1995) \ 2 =
        // -247 -> -16.47 px
        {200, 100, -25, -16},
    };
    for (const Case& x : cases) {
        SCOPED_TRACE(std::to_string(x.screen_width) + " x " + std::to_string(x.screen_height));
        host::HostOptions options;
        options.screen_width = x.screen_width;
        options.screen_height = x.screen_height;
        HeadlessHost h(options);
        ControlInstance* c = nullptr;
        Element* about = OpenAbout(h, &c);
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->left(), x.left);
        EXPECT_EQ(about->top(), x.top);
        EXPECT_EQ(about->width() * host::kTwipsPerPixel, 3750);
        EXPECT_EQ(about->height() * host::kTwipsPerPixel, 1995);
    }
}

TEST_F(SoundWavAbout, AskedForAgainWhileOpenIsTheSameOneBox) {
    HeadlessHost h;
    ControlInstance* c = nullptr;
    Element* first = OpenAbout(h, &c);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Call(c, u"About"), S_OK);
    ASSERT_EQ(Call(c, u"About"), S_OK);
    EXPECT_EQ(c->site()->windows().size(), 1u);
    EXPECT_EQ(Window(c, u"frmAbout"), first);
    EXPECT_TRUE(first->open());
    EXPECT_EQ(first->children().size(), 8u) << "nothing made twice";
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(SoundWavAbout, OkClosesItAndAboutOpensItAgain) {
    HeadlessHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Call(c, u"About"), S_OK);
        Element* about = Window(c, u"frmAbout");
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(about->open());
        Element* ok = In(about, u"cmdOK");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(h.Click(ok), S_OK);
        EXPECT_FALSE(about->open());
    }
    // The control goes on working while and after the box was open.
    ASSERT_EQ(Put(c, u"Modalita", automation::Variant(2)), S_OK);
    EXPECT_EQ(Get(c, u"Modalita").get()->lVal, 2);
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(SoundWavAbout, EnterPressesOkAndClosesIt) {
    HeadlessHost h;
    ControlInstance* c = nullptr;
    Element* about = OpenAbout(h, &c);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->open());
    EXPECT_EQ(h.PressKey(host::Key::kEnter, about), S_OK);
    EXPECT_FALSE(about->open());
    EXPECT_TRUE(h.reports().empty());
}

TEST_F(SoundWavAbout, DoesNotWaitForTheBoxToClose) {
    HeadlessHost h;
    // About returns with the box still open: it is modeless.
    ControlInstance* c = nullptr;
    Element* about = OpenAbout(h, &c);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->open());
    EXPECT_TRUE(about->visible());
    // And it goes with its control.
    c->Stop();
    EXPECT_FALSE(about->open());
}

}  // namespace
