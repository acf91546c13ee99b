/*
 * Turns captured sample bytes into LED fills or scope lines. RenderBlock works out a byte step and
 * then branches on the style. For LEDs, SegmentLevels folds the samples of a segment into one
 * level per channel, and UpdateLeds converts the levels to cell indices and repaints just the
 * cells between the old and new index. For the scope, each sample is joined to the previous one by
 * a line. The colour tables in DrawingState must be filled before any LED is painted, and the
 * remembered indices there must match what the cells show, since each update starts from them.
 */
#include "render.h"

#include <cmath>
#include <limits>

#include "host/element_access.h"

namespace lumometer {

namespace {

// Rounds to the nearest whole number, halves to the even neighbour.
double Round(double v) {
    // Halves go to even only under the default floating-point rounding mode; std::round would take
    // 2.5 to 3 instead of 2 and shift LED indices and sample values.
    return std::nearbyint(v);
}

void SetFill(IElement* cell, OLE_COLOR colour) {
    host::SetLong(cell, epFillColor, LONG(colour));  // a failing cell is skipped
}

// The bits (8 or 16) and channels (1 or 2) of a code; false for anything else.
bool Shape(std::string_view code, int* bits, int* channels) {
    // The length check protects both code[1] and the two-character suffix. A code ending in "16"
    // with 'S' as its second character gives 16 bits and 2 channels.
    if (code.size() < 3) return false;
    std::string_view last = code.substr(code.size() - 2);
    *bits = last == "08" ? 8 : last == "16" ? 16 : 0;
    *channels = code[1] == 'M' ? 1 : code[1] == 'S' ? 2 : 0;
    return *bits && *channels;
}

// Moves one column: lights (old..new) on a rise, darkens (new..old) otherwise.
void MoveColumn(const std::array<automation::ComPtr<IElement>, kLedCount>& cells,
                const std::array<OLE_COLOR, kLedCount>& off,
                const std::array<OLE_COLOR, kLedCount>& on, int32_t from, int32_t to) {
    // Equal indices take this branch, so a column staying at 5 gets cell 5 darkened. Falling from
    // 9 to 5 darkens cells 5 to 9.
    if (to <= from) {
        for (int32_t k = to; k <= from; ++k)
            if (k >= 0 && k < kLedCount) SetFill(cells[size_t(k)].get(), off[size_t(k)]);
    } else {
        for (int32_t k = from; k <= to; ++k)
            if (k >= 0 && k < kLedCount) SetFill(cells[size_t(k)].get(), on[size_t(k)]);
    }
}

}  // namespace

// Colours and remembered indices survive; just the references to host elements and the owner mark
// are cleared.
void DrawingState::DropTargets() {
    for (auto& cell : left_leds) cell = nullptr;
    for (auto& cell : right_leds) cell = nullptr;
    scope = nullptr;
    owner = nullptr;
}

void BuildColourTables(DrawingState& d, const LedColours& c) {
    for (int k = 0; k < kLedCount; ++k) {
        // Red is tested first because its indices also satisfy the yellow threshold.
        bool red = k >= kFirstRedLed, yellow = !red && k >= kFirstYellowLed;
        d.off_colours[size_t(k)] = red ? c.red_off : yellow ? c.yellow_off : c.green_off;
        d.on_colours[size_t(k)] = red ? c.red_on : yellow ? c.yellow_on : c.green_on;
    }
    d.trace_left = c.green_on;
    d.trace_right = c.yellow_on;
}

void ResetLeds(DrawingState& d) {
    for (size_t k = 0; k < kLedCount; ++k) {
        SetFill(d.left_leds[k].get(), d.off_colours[k]);
        SetFill(d.right_leds[k].get(), d.off_colours[k]);
    }
}

int32_t LedIndex(int32_t level) {
    // The limits are applied while the value is still a double, before the conversion to an index.
    // Level 250 gives 2, 350 gives 4, and anything that rounds above 23 gives 23.
    double index = Round(double(level) / 100);
    if (index > kLedCount - 1) return kLedCount - 1;
    if (index < 0) return 0;
    return int32_t(index);
}

void UpdateLeds(DrawingState& d, int32_t* level_left, int32_t* level_right) {
    *level_left = LedIndex(*level_left);
    *level_right = LedIndex(*level_right);
    // Both columns must move before the remembered indices are overwritten, as those are the
    // starting points of the move.
    MoveColumn(d.left_leds, d.off_colours, d.on_colours, d.last_left, *level_left);
    MoveColumn(d.right_leds, d.off_colours, d.on_colours, d.last_right, *level_right);
    d.last_left = *level_left;
    d.last_right = *level_right;
}

bool SampleValue(const std::vector<uint8_t>& block, int64_t i, int bits, int32_t* value) {
    if (i < 0) return false;
    size_t at = size_t(i);
    if (bits == 8) {
        if (at >= block.size()) return false;
        *value = 128 - int32_t(block[at]);
        return true;
    }
    // Adding to the offset rather than subtracting from the size keeps the test right for an empty
    // block, where size() - 1 would wrap.
    if (at + 1 >= block.size()) return false;
    // The low byte comes first. Bytes 0x80, 0xFE give 254.5, rounded to 254, which becomes -2
    // below.
    int32_t v = int32_t(Round(double(block[at]) / 256 + double(block[at + 1])));
    if (v > 127) v -= 256;
    *value = v;
    return true;
}

int64_t DisplayStep(const WaveFormat& capture_format, int32_t resolution) {
    // Both divisions drop their remainder before the multiplication: 176400 bytes per second gives
    // 86, then 21, so a step of 84 at resolution 1. A rate below 8192 gives 0 at any resolution.
    // The factor 4 keeps the step a whole number of frames for 1, 2 or 4 byte frames, so the
    // channels don't swap.
    return int64_t((capture_format.avg_bytes_per_sec / 2048) / 4) * resolution * 4;
}

bool SegmentLevels(const std::vector<uint8_t>& block, std::string_view code, int64_t start,
                   int64_t end, int64_t step, int32_t* left, int32_t* right) {
    int bits = 0, channels = 0;
    if (!Shape(code, &bits, &channels) || step == 0) return false;
    // Channels are interleaved, so the right sample lies one sample width after the left.
    const int64_t right_offset = bits == 8 ? 1 : 2;
    int64_t sum_l = 0, sum_r = 0;
    // A negative step counts downward, as a counting loop with a negative step does: from start
    // while the offset is at least `end`.
    for (int64_t i = start; step > 0 ? i <= end : i >= end; i += step) {
        int32_t v = 0;
        if (!SampleValue(block, i, bits, &v)) return false;
        // Squares are summed without averaging, so more samples raise the level. A hundred samples
        // of value 10 sum to 10000, whose root times 4 is 400, which is LED index 4.
        sum_l += int64_t(v) * v;
        if (channels == 2) {
            if (!SampleValue(block, i + right_offset, bits, &v)) return false;
            sum_r += int64_t(v) * v;
        }
        // The sums are 32-bit: an overflow ends the segment like any other failure.
        if (sum_l > std::numeric_limits<int32_t>::max() ||
            sum_r > std::numeric_limits<int32_t>::max())
            return false;
    }
    if (channels == 1) sum_r = sum_l;
    *left = int32_t(Round(std::sqrt(double(sum_l)) * 4));
    *right = int32_t(Round(std::sqrt(double(sum_r)) * 4));
    return true;
}

bool RenderBlock(DrawingState& d, const std::vector<uint8_t>& block,
                 const WaveFormat& capture_format, std::string_view code, int32_t style,
                 int64_t start, int64_t end, int32_t resolution) {
    const int64_t step = DisplayStep(capture_format, resolution);
    if (step == 0) return false;
    int bits = 0, channels = 0;
    if (!Shape(code, &bits, &channels)) return true;

    if (style == scVU) {
        int32_t left = 0, right = 0;
        // When this fails, the columns and their remembered indices are both left alone, so they
        // still agree for the next block.
        if (SegmentLevels(block, code, start, end, step, &left, &right))
            UpdateLeds(d, &left, &right);
        return true;
    }
    if (style != scOsc || !d.scope) return true;

    IElement* scope = d.scope.get();
    // Clearing comes before the sample checks, so a block that fails at its first sample leaves an
    // empty scope.
    scope->Cls();
    FLOAT scope_width = 0, scope_height = 0;
    host::GetFloat(scope, epWidth, &scope_width);
    host::GetFloat(scope, epHeight, &scope_height);
    const double ws = scope_width, hs = scope_height;
    const int64_t right_offset = bits == 8 ? 1 : 2;
    // The trace starts at the left edge on the channel's centre line; the sample at `start` itself
    // is not read.
    double x = 0;
    double y = Round(hs / 2);  // mono
    double y_l = Round(hs / 4), y_r = Round(hs - y_l);
    // Offsets run from one step past the start, each joined to the one before; a negative step
    // draws nothing (it never reaches the end from the start).
    if (step < 0) return true;
    for (int64_t i = start + step; i <= end; i += step) {
        // The loop body runs only when `end` is beyond `start`, so the divisor cannot be zero.
        // With a segment of 800 bytes and a width of 400, offset 200 lands at x 100.
        const double x2 = Round(double(i - start) / double(end - start) * ws);
        int32_t v_l = 0, v_r = 0;
        if (!SampleValue(block, i, bits, &v_l)) return true;
        if (channels == 1) {
            const double y2 = Round(v_l / 256.0 * hs + hs / 2);
            scope->Line(FLOAT(x), FLOAT(y), FLOAT(x2), FLOAT(y2), d.trace_left);
            y = y2;
        } else {
            // Each stereo channel has half the height, centred at one and three quarters of it.
            // With height 200 and value 64, the left point is 25 + 50 = 75 and the right one 150 +
            // 25 = 175.
            const double y2_l = Round(v_l / 256.0 * hs / 2 + hs / 4);
            scope->Line(FLOAT(x), FLOAT(y_l), FLOAT(x2), FLOAT(y2_l), d.trace_left);
            y_l = y2_l;
            // The left line is already drawn here, so a block ending between the two samples
            // leaves the left trace one segment longer.
            if (!SampleValue(block, i + right_offset, bits, &v_r)) return true;
            const double y2_r = Round(hs - hs / 4 + v_r / 256.0 * hs / 2);
            scope->Line(FLOAT(x), FLOAT(y_r), FLOAT(x2), FLOAT(y2_r), d.trace_right);
            y_r = y2_r;
        }
        x = x2;
    }
    return true;
}

}  // namespace lumometer
