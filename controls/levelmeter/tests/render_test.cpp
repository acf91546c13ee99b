// Drawing: LED levels and their transitions, the sample values of 8- and 16-bit blocks, the
// layouts of both orientations, the scope trace and the two scope backgrounds.
#include <cmath>

#include "host/element_access.h"
#include "host/image.h"
#include "meter_fixture.h"
#include "render.h"

using automation::Variant;
using namespace meter_test;
using lumometer::DrawingState;

namespace {

// OLE_COLOR puts blue in the high byte and red in the low one (0x00BBGGRR), so 0x0000FF is red and
// 0x00FFFF is yellow.
constexpr OLE_COLOR kGreenOff = 0x008000, kGreenOn = 0x00FF00, kYellowOff = 0x008080,
                    kYellowOn = 0x00FFFF, kRedOff = 0x000080, kRedOn = 0x0000FF;

// The colour bands of a column: cells 0 to 13 are green, 14 to 19 yellow, 20 to 23 red. Dark and
// Lit must keep the same limits, as LitCells tells a lit cell from a dark one by comparing against
// both for the same index.
OLE_COLOR Dark(int k) {
    return k < 14 ? kGreenOff : k < 20 ? kYellowOff : kRedOff;
}
OLE_COLOR Lit(int k) {
    return k < 14 ? kGreenOn : k < 20 ? kYellowOn : kRedOn;
}

class Render : public MeterTest {
  protected:
    // A drawing state of the test's own over the cells and scope of a placed meter.
    DrawingState Over(host::ControlInstance* c) {
        // The elements belong to the placed meter, so whatever the render functions draw can be
        // read back from `c`. The remembered levels in `d` are the test's own and can be set
        // freely.
        DrawingState d;
        for (LONG k = 0; k < 24; ++k) {
            d.left_leds[size_t(k)] = static_cast<IElement*>(Child(c, u"vuL", k));
            d.right_leds[size_t(k)] = static_cast<IElement*>(Child(c, u"vuR", k));
        }
        d.scope = static_cast<IElement*>(Child(c, u"picOsc"));
        // The default LedColours have to yield the same colours as Dark and Lit, otherwise
        // LitCells reports every cell that differs.
        lumometer::BuildColourTables(d, lumometer::LedColours{});
        return d;
    }
    // Which cells of a column are lit.
    static std::vector<int> LitCells(host::ControlInstance* c, const char16_t* column) {
        // A cell in neither of its two colours fails the test here instead of passing as unlit, so
        // a wrong colour cannot hide behind a correct list of lit cells.
        std::vector<int> lit;
        for (int k = 0; k < 24; ++k) {
            OLE_COLOR fill = c->surface()->Find(column, k)->fill_color();
            if (fill == Lit(k))
                lit.push_back(k);
            else
                EXPECT_EQ(fill, Dark(k)) << k;
        }
        return lit;
    }
    // Both ends are included; Range(3, 7) has five entries.
    static std::vector<int> Range(int from, int to) {
        std::vector<int> r;
        for (int k = from; k <= to; ++k) r.push_back(k);
        return r;
    }
};

TEST_F(Render, LedIndexRoundsHalvesToEvenAndStopsAtTheTopCell) {
    struct Case {
        // A hundred units of level make one cell, and an exact half goes to the even neighbour:
        // 150 is 1.5 and gives 2, 250 is 2.5 and also gives 2, 350 gives 4. 2350 would round to 24
        // and is held at 23, the last index of the column.
        int32_t level, index;
    } cases[] = {{0, 0},   {49, 0},    {50, 0},    {51, 1},    {150, 2},   {250, 2},  {350, 4},
                 {700, 7}, {2249, 22}, {2349, 23}, {2350, 23}, {3800, 23}, {6537, 23}};
    for (const Case& k : cases) EXPECT_EQ(lumometer::LedIndex(k.level), k.index) << k.level;
}

// A level above the remembered index lights the cells from old to new, both included. A level at
// or below it darkens from the old index down to the new one, again both included, so a fall from
// 7 to 2 leaves only cells 0 and 1 lit. Cells outside that span keep their colour, which is why
// some cases begin with cells that do not match the remembered index.
TEST_F(Render, LedTransitionsChangeOnlyTheCellsBetweenOldAndNewLevel) {
    struct Case {
        const char* what;
        std::vector<int> lit_before;
        int32_t last_level;  // the remembered index
        int32_t level;       // the new level (x 100 per cell)
        std::vector<int> lit_after;
        // Expected twice: in the drawing state, for the next update to start from, and in the
        // caller's variable, where the index replaces the level passed in.
        int32_t remembered;
    };
    const Case cases[] = {
        {"rise lights old to new", {}, 3, 700, Range(3, 7), 7},
        {"fall darkens new to old", Range(0, 7), 7, 200, Range(0, 1), 2},
        {"steady level darkens its own cell", Range(0, 5), 5, 500, Range(0, 4), 5},
        {"silence darkens down to cell 0", Range(0, 9), 9, 0, {}, 0},
        {"loud input lights up to the top cell", {}, 0, 3800, Range(0, 23), 23},
        {"a fall from the top", Range(0, 23), 23, 250, Range(0, 1), 2},
        {"after a reset cells below the old level stay dark", {}, 12, 1500, Range(12, 15), 15},
    };
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        DrawingState d = Over(c);
        // All cases share one control, so the cells lit by the previous case have to be darkened
        // first. The lit cells and remembered levels of this case are set after that.
        lumometer::ResetLeds(d);
        for (int cell : k.lit_before) {
            // The cells are painted directly and not through UpdateLeds, which allows a starting
            // picture that disagrees with the remembered index, as in the first case: index 3 with
            // nothing lit.
            ASSERT_EQ(host::SetLong(Child(c, u"vuL", cell), epFillColor, LONG(Lit(cell))), S_OK);
            ASSERT_EQ(host::SetLong(Child(c, u"vuR", cell), epFillColor, LONG(Lit(cell))), S_OK);
        }
        d.last_left = d.last_right = k.last_level;
        int32_t left = k.level, right = k.level;
        lumometer::UpdateLeds(d, &left, &right);
        EXPECT_EQ(left, k.remembered) << k.what;
        EXPECT_EQ(d.last_left, k.remembered) << k.what;
        EXPECT_EQ(LitCells(c, u"vuL"), k.lit_after) << k.what;
        EXPECT_EQ(LitCells(c, u"vuR"), k.lit_after) << k.what;
    }
}

// An 8-bit sample is unsigned around 128 and comes out with its sign turned: 200 gives 128 - 200 =
// -72. A 16-bit sample is stored low byte first, keeps its sign and is divided by 256, halves
// going to even: 0x0180 is 1.5 and gives 2, 0x0280 is 2.5 and gives 2. 0x7FFF rounds up to 128,
// which is expected as -128.
TEST_F(Render, SampleValuesOfEightAndSixteenBitBlocks) {
    struct Case {
        std::vector<uint8_t> block;
        int bits;
        int32_t value;
    } cases[] = {
        {{128}, 8, 0},
        {{0}, 8, 128},
        {{255}, 8, -127},
        {{200}, 8, -72},
        {{0x00, 0x00}, 16, 0},
        {{0x00, 0xFF}, 16, -1},
        {{0x7F, 0x00}, 16, 0},
        {{0x81, 0x00}, 16, 1},
        {{0x80, 0x01}, 16, 2},
        {{0x80, 0x02}, 16, 2},
        {{0x00, 0x7F}, 16, 127},
        {{0xFF, 0x7F}, 16, -128},
        {{0x00, 0x80}, 16, -128},
    };
    for (const Case& k : cases) {
        // 999 is none of the expected values, so a call that returns true without storing a result
        // is noticed.
        int32_t v = 999;
        EXPECT_TRUE(lumometer::SampleValue(k.block, 0, k.bits, &v));
        EXPECT_EQ(v, k.value) << int(k.block[0]) << " " << k.bits;
    }
    int32_t v = 0;
    EXPECT_FALSE(lumometer::SampleValue({0x00}, 0, 16, &v));  // the high byte is missing
    // Offset 1 is just past the end of a one-byte block.
    EXPECT_FALSE(lumometer::SampleValue({0x00}, 1, 8, &v));
}

// The level is not averaged over the samples. The expected numbers follow the square root of their
// count: 512 x sqrt(55) = 3797 and 512 x sqrt(163) = 6537, 512 being four times the sample value
// 128. A smaller step therefore reads higher for the same sound. The end of the segment is
// included: 1296 / 24 = 54 steps make 55 samples.
TEST_F(Render, SegmentLevelsGrowWithTheNumberOfSamples) {
    const std::vector<uint8_t> full_scale(1300, 0);  // 8-bit samples of 0: value 128
    const std::vector<uint8_t> silence(1300, 128);
    struct Case {
        const char* code;
        const std::vector<uint8_t>* block;
        int64_t step;
        int32_t left, right;
    } cases[] = {
        {"1S08", &full_scale, 24, 3797, 3797},  // 55 samples per channel: index 38 unclamped
        {"1S08", &full_scale, 8, 6537, 6537},   // 163 samples: index 65
        {"1S08", &silence, 24, 0, 0},
        {"1M08", &full_scale, 24, 3797, 3797},  // mono: the right column reads the left
    };
    for (const Case& k : cases) {
        int32_t left = -1, right = -1;
        ASSERT_TRUE(lumometer::SegmentLevels(*k.block, k.code, 0, 1296, k.step, &left, &right));
        EXPECT_EQ(left, k.left) << k.code << " step " << k.step;
        EXPECT_EQ(right, k.right) << k.code << " step " << k.step;
    }
    // Stereo, one channel loud: the columns differ.
    std::vector<uint8_t> left_only(1300, 128);
    // Even bytes belong to the left channel. They become 0 (value 128), while the odd bytes stay
    // at 128 (value 0), so a mix-up of the channels would swap the two results below.
    for (size_t i = 0; i < left_only.size(); i += 2) left_only[i] = 0;
    int32_t left = 0, right = 0;
    ASSERT_TRUE(lumometer::SegmentLevels(left_only, "1S08", 0, 1296, 24, &left, &right));
    EXPECT_EQ(left, 3797);
    EXPECT_EQ(right, 0);
    // A segment that reaches past the block leaves the display alone.
    EXPECT_FALSE(lumometer::SegmentLevels(silence, "1S08", 0, 1400, 24, &left, &right));
}

TEST_F(Render, ZeroStepIsThePrecisionError) {
    Events ev;
    host::ControlInstance* c = Place(&ev);
    ASSERT_NE(c, nullptr);
    DrawingState d = Over(c);
    lumometer::WaveFormat format;
    ASSERT_TRUE(lumometer::FormatFromCode("1S08", &format));
    // The step grows in proportion to the resolution: 8 bytes at 1 for this format, 24 at 3, and
    // nothing at 0.
    EXPECT_EQ(lumometer::DisplayStep(format, 3), 24);
    EXPECT_EQ(lumometer::DisplayStep(format, 0), 0);
    const std::vector<uint8_t> block(2000, 0);
    // The two calls differ in the last argument alone, so the refusal is due to the zero and not
    // to the block or the segment.
    EXPECT_FALSE(lumometer::RenderBlock(d, block, format, "1S08", 0, 0, 1296, 0));
    EXPECT_TRUE(lumometer::RenderBlock(d, block, format, "1S08", 0, 0, 1296, 1));
    struct Step {
        const char* code;
        int64_t bytes;
    } steps[] = {{"1S08", 8}, {"2S08", 20}, {"4S16", 84}, {"1M08", 4}};
    // Each step is a whole number of sample frames, which keeps a walk through the block on the
    // same channel: 84 bytes are 21 frames of 4 bytes, 20 bytes are 10 frames of 2.
    for (const Step& s : steps) {
        ASSERT_TRUE(lumometer::FormatFromCode(s.code, &format));
        EXPECT_EQ(lumometer::DisplayStep(format, 1), s.bytes) << s.code;
    }
}

// ---- layout ----

TEST_F(Render, VerticalLayoutStacksCellsFromTheBottom) {
    // A pixel is 15 twips. The expected height fits a cell whose two edges are rounded separately:
    // 1969.4 twips gives row 131, 2048 gives 137, and the difference is 6. The cell's own 78.6
    // twips would round to 5.
    Events ev;
    host::ControlInstance* c = Place(&ev, nullptr, {0, 0, 735, 2055});
    ASSERT_NE(c, nullptr);
    // Height 2055 (137 pixels): gap 7, each cell a 24th (85.625 twips) less the gap.
    host::Element* l0 = Child(c, u"vuL", 0);
    host::Element* r0 = Child(c, u"vuR", 0);
    EXPECT_EQ(l0->top(), 131);   // 2055 - 85.625 = 1969.4 twips, 131.3 pixels
    EXPECT_EQ(l0->height(), 6);  // down to 2055 - 7 = 2048 twips, 136.5 pixels, to even
    EXPECT_EQ(l0->left(), 1);
    EXPECT_EQ(l0->width(), 24);  // 735 / 2 - 15 = 352.5 twips: 23.5 pixels, to even
    EXPECT_EQ(r0->top(), l0->top());
    EXPECT_EQ(r0->height(), l0->height());
    EXPECT_EQ(r0->width(), 24);
    // The right column is set off from the right edge by the rounded width, 24 pixels or 360
    // twips. 375 twips is pixel 25, exactly where the left column ends (1 + 24).
    EXPECT_EQ(r0->left(), 25);  // 735 - 360 twips
    // Cell k+1 lies above cell k; the top cell reaches the top edge.
    for (LONG k = 1; k < 24; ++k) {
        host::Element* below = Child(c, u"vuL", k - 1);
        host::Element* cell = Child(c, u"vuL", k);
        EXPECT_LE(cell->top() + cell->height(), below->top()) << k;
        EXPECT_EQ(Child(c, u"vuR", k)->top(), cell->top()) << k;
    }
    EXPECT_EQ(Child(c, u"vuL", 23)->top(), 0);
}

// Whatever the size, the cells share the whole control: the column runs from one edge to the
// other (less the gap, a pixel at most at these sizes), no cell overlaps the next, the cells
// differ by at most a pixel in size and so do the gaps between them.
TEST_F(Render, CellsFillTheControlInBothOrientations) {
    struct Size {
        double width, height;
    };
    // Sides such as 1000 and 4001 twips are no whole number of pixels, and 735 twips leaves 24
    // cells only 49 pixels, so rounding affects nearly every edge.
    for (const Size size :
         {Size{735, 2055}, Size{3000, 2400}, Size{1000, 4001}, Size{2055, 735}, Size{4470, 900}}) {
        for (const LONG orientation : {0, 1}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                         (orientation == 0 ? " vertical" : " horizontal"));
            const nlohmann::json stored = {{"Orientation", orientation}};
            Events ev;
            host::ControlInstance* c = Place(&ev, &stored, {0, 0, size.width, size.height});
            ASSERT_NE(c, nullptr);
            const bool vertical = orientation == 0;
            const LONG extent = vertical ? c->surface()->height() : c->surface()->width();
            // Start and length of cell k along the column, from the end where cell 0 lies.
            auto start = [&](const host::Element* e) {
                // Vertical cells are measured up from the bottom edge, where cell 0 lies, so the
                // checks below hold unchanged for both orientations.
                return vertical ? extent - (e->top() + e->height()) : e->left();
            };
            auto length = [&](const host::Element* e) {
                return vertical ? e->height() : e->width();
            };
            LONG shortest = extent, longest = 0, least_gap = extent, most_gap = 0;
            for (LONG k = 0; k < 24; ++k) {
                host::Element* l = Child(c, u"vuL", k);
                host::Element* r = Child(c, u"vuR", k);
                EXPECT_EQ(start(r), start(l)) << k;
                EXPECT_EQ(length(r), length(l)) << k;
                shortest = std::min(shortest, length(l));
                longest = std::max(longest, length(l));
                if (k > 0) {
                    host::Element* before = Child(c, u"vuL", k - 1);
                    // Overlapping cells give a negative gap, which the check on least_gap catches.
                    const LONG gap = start(l) - (start(before) + length(before));
                    least_gap = std::min(least_gap, gap);
                    most_gap = std::max(most_gap, gap);
                }
            }
            host::Element* first = Child(c, u"vuL", 0);
            host::Element* last = Child(c, u"vuL", 23);
            EXPECT_GE(start(first), 0);
            EXPECT_LE(start(first), 1);
            EXPECT_GE(start(last) + length(last), extent - 1);
            EXPECT_LE(start(last) + length(last), extent);
            EXPECT_GE(least_gap, 0);
            EXPECT_LE(most_gap - least_gap, 1);
            EXPECT_LE(longest - shortest, 1);
        }
    }
}

TEST_F(Render, HorizontalLayoutRunsCellsFromTheLeft) {
    nlohmann::json stored = {{"Orientation", 1}};
    Events ev;
    host::ControlInstance* c = Place(&ev, &stored, {0, 0, 3600, 600});
    ASSERT_NE(c, nullptr);
    // Width 3600: gap 12, cell width 138 (9 pixels); height 600: halves of 285 twips.
    for (LONG k = 0; k < 24; ++k) {
        host::Element* l = Child(c, u"vuL", k);
        host::Element* r = Child(c, u"vuR", k);
        EXPECT_EQ(l->left(), 10 * k) << k;  // x advances 138 + 12 = 150 twips
        EXPECT_EQ(l->width(), 9);
        EXPECT_EQ(l->top(), 1);
        EXPECT_EQ(l->height(), 19);
        EXPECT_EQ(r->left(), l->left());
        EXPECT_EQ(r->height(), 19);
        EXPECT_EQ(r->top(), 21);  // 600 - 285 = 315 twips
    }
}

// The property accepts the value 2, but the resize that follows must not lay out the cells. With
// the vertical layout, cell 5 would move from row 103 to row 150 at the new height.
TEST_F(Render, OrientationOutsideBothLeavesTheCellsWhereTheyAre) {
    Events ev;
    host::ControlInstance* c = Place(&ev, nullptr, {0, 0, 735, 2055});
    ASSERT_NE(c, nullptr);
    const LONG top = Child(c, u"vuL", 5)->top();
    ASSERT_EQ(Put(c, u"Orientation", Variant(2)), S_OK);
    ASSERT_EQ(c->Place(0, 0, 900, 3000), S_OK);
    EXPECT_EQ(Child(c, u"vuL", 5)->top(), top);
}

// ---- the scope ----

// The background pictures as described: black, a grey axis along the left edge with ticks, and
// the zero lines.
enum class Scope { kMono, kStereo };
// The order of the tests matters: the zero lines run across the full width and so win over the
// axis in the two leftmost columns, and the axis and its ticks win over black.
OLE_COLOR ScopePixel(Scope scope, int x, int y) {
    const bool stereo = scope == Scope::kStereo;
    const OLE_COLOR black = 0, axis = host::MakeColor(128, 128, 128),
                    light = host::MakeColor(148, 148, 148), grey = host::MakeColor(126, 126, 126),
                    faint = host::MakeColor(19, 19, 19);
    if (!stereo) {
        if (y == 100 || y == 101) return light;
    } else {
        if (y >= 99 && y <= 101) return light;
        if (y == 49 || y == 52 || y == 149 || y == 152) return faint;
        if (y == 50 || y == 51 || y == 150 || y == 151) return grey;
    }
    if (x < 2) return axis;
    const std::vector<int> ticks =
        stereo ? std::vector<int>{0, 24, 74, 124, 174, 198} : std::vector<int>{0, 50, 150, 198};
    // Each tick is two rows high and reaches to column 9; the one at 198 fills the last two rows
    // of the picture.
    for (int t : ticks)
        if (x < 10 && (y == t || y == t + 1)) return axis;
    return black;
}

TEST_F(Render, ScopeBackgroundsMatchPixelForPixel) {
    for (LONG quality : {1, 2}) {
        const Scope kind = quality == 2 ? Scope::kStereo : Scope::kMono;
        nlohmann::json stored = {{"Style", 1}, {"Quality", quality}};
        Events ev;
        // 4800 by 3000 twips are 320 by 200 pixels, the size of the background picture, so pixels
        // can be compared without scaling.
        host::ControlInstance* c =
            Place(&ev, &stored, {0, 0, 4800, 3000}, "Scope" + std::to_string(quality));
        ASSERT_NE(c, nullptr);
        host::Element* scope = Child(c, u"picOsc");
        ASSERT_EQ(scope->width(), 320);
        ASSERT_EQ(scope->height(), 200);
        ASSERT_TRUE(scope->picture());
        const host::Image& image = scope->picture()->image();
        ASSERT_EQ(image.width(), 320);
        ASSERT_EQ(image.height(), 200);
        int wrong = 0;
        // Every wrong pixel is counted but only the first four are reported, so a completely wrong
        // picture does not flood the log.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (image.At(x, y) != ScopePixel(kind, x, y) && ++wrong < 5)
                    ADD_FAILURE() << (kind == Scope::kStereo ? "stereo" : "mono") << " pixel " << x
                                  << "," << y;
        EXPECT_EQ(wrong, 0);
        // The picture is also checked where it is drawn, at one point of the zero line, as the
        // loop above reads only the stored image.
        EXPECT_EQ(scope->drawing().At(5, 100), ScopePixel(kind, 5, 100));
        Host().RemoveControl(c);
    }
}

TEST_F(Render, BackgroundFileIsStretchedOverTheScopeAndAMissingOneFallsBack) {
    const std::string picture = File("back.bmp");
    // Stretched from 4 by 2 to 320 by 200, each source pixel covers 80 by 100. Point 10,10 falls
    // in the red one and 200,150 in a blue one, both well away from the borders between them.
    host::Image blue(4, 2, host::MakeColor(0, 0, 200));
    blue.Set(0, 0, host::MakeColor(200, 0, 0));  // the top left quarter of the scope is red
    WriteFile(picture, host::EncodeBitmap(blue));
    struct Case {
        std::string background;
        OLE_COLOR at10x10, at200x150;
    } cases[] = {
        {picture, host::MakeColor(200, 0, 0), host::MakeColor(0, 0, 200)},
        {File("missing.bmp"), ScopePixel(Scope::kStereo, 10, 10),
         ScopePixel(Scope::kStereo, 200, 150)},
        {"", ScopePixel(Scope::kStereo, 10, 10), ScopePixel(Scope::kStereo, 200, 150)},
    };
    for (const Case& k : cases) {
        nlohmann::json stored = {{"Style", 1}, {"Background", k.background}};
        Events ev;
        host::ControlInstance* c = Place(&ev, &stored, {0, 0, 4800, 3000});
        ASSERT_NE(c, nullptr);
        host::Element* scope = Child(c, u"picOsc");
        ASSERT_TRUE(scope->picture()) << k.background;
        EXPECT_EQ(scope->picture()->image().At(10, 10), k.at10x10) << k.background;
        EXPECT_EQ(scope->picture()->image().At(200, 150), k.at200x150) << k.background;
        // A background file that cannot be found is not reported to the host; the built-in picture
        // just takes its place, as it does for an empty name.
        EXPECT_TRUE(ev.errors.empty());
        Host().RemoveControl(c);
    }
}

TEST_F(Render, ScopeTracesMonoAcrossTheMiddleAndStereoInTwoHalves) {
    nlohmann::json stored = {{"Style", 1}};
    Events ev;
    host::ControlInstance* c = Place(&ev, &stored, {0, 0, 4800, 3000});
    ASSERT_NE(c, nullptr);
    DrawingState d = Over(c);
    host::Element* scope = Child(c, u"picOsc");
    lumometer::WaveFormat format;

    // Mono 8-bit samples of 64 (value 64): the trace leaves the zero line and runs a quarter of
    // the height lower, 2250 twips = row 150.
    ASSERT_TRUE(lumometer::FormatFromCode("1M08", &format));
    std::vector<uint8_t> mono(1400, 64);
    // Full scale is half the height, 1500 twips: a value of 64 out of 128 moves the trace 750
    // twips down from the zero line at 1500.
    ASSERT_TRUE(lumometer::RenderBlock(d, mono, format, "1M08", 1, 0, 1296, 3));
    EXPECT_EQ(scope->drawing().At(160, 150), kGreenOn);
    EXPECT_EQ(scope->drawing().At(319, 150), kGreenOn);
    EXPECT_EQ(scope->drawing().At(160, 100),
              ScopePixel(Scope::kMono, 160, 100));  // background kept

    // Stereo: left 64 draws in the upper half at row 75, right 192 (value -64) in the lower
    // half at row 125; each new segment clears the last one.
    ASSERT_TRUE(lumometer::FormatFromCode("1S08", &format));
    std::vector<uint8_t> stereo(1400);
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = i % 2 ? 192 : 64;
    // Each channel has half the height, so 64 moves its trace only 375 twips: the left goes from
    // row 50 down to 75, the right, being negative, from row 150 up to 125.
    ASSERT_TRUE(lumometer::RenderBlock(d, stereo, format, "1S08", 1, 0, 1296, 3));
    EXPECT_EQ(scope->drawing().At(160, 75), kGreenOn);
    EXPECT_EQ(scope->drawing().At(160, 125), kYellowOn);
    // Row 150 carried the mono trace of the previous call, so green here would mean it had not
    // been cleared.
    EXPECT_NE(scope->drawing().At(160, 150), kGreenOn);

    // 16-bit: a positive sample draws below the zero line.
    ASSERT_TRUE(lumometer::FormatFromCode("1M16", &format));
    std::vector<uint8_t> loud(2800);
    for (size_t i = 0; i < loud.size(); i += 2) loud[i + 1] = 0x40;  // value 64
    // The segment is twice as long in bytes but holds the same 1296 samples, and the same value 64
    // must land on the same row as in the 8-bit case.
    ASSERT_TRUE(lumometer::RenderBlock(d, loud, format, "1M16", 1, 0, 2592, 3));
    EXPECT_EQ(scope->drawing().At(160, 150), kGreenOn);
    EXPECT_NE(scope->drawing().At(160, 75), kGreenOn);
}

}  // namespace
