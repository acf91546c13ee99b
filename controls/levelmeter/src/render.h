// Drawing of the meter: two columns of 24 LED cells, or an oscilloscope trace over a background
// picture. The cells and the scope surface are host elements of the meter initialised last in the
// thread; the drawing state lives in the thread's engine record and is shared by every meter of
// the thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "automation/comptr.h"
#include "enums.h"
#include "formats.h"
#include "host/control.h"

namespace lumometer {

constexpr int kLedCount = 24;
// Zones by LED index: 0 to 13 green, 14 to 19 yellow, 20 to 23 red.
constexpr int kFirstYellowLed = 14;
constexpr int kFirstRedLed = 20;

// The six LED colours of a meter, dark and lit per zone.
struct LedColours {
    OLE_COLOR red_off = 0x000080, red_on = 0x0000FF;
    OLE_COLOR green_off = 0x008000, green_on = 0x00FF00;
    OLE_COLOR yellow_off = 0x008080, yellow_on = 0x00FFFF;
};

struct DrawingState {
    std::array<OLE_COLOR, kLedCount> off_colours{}, on_colours{};
    OLE_COLOR trace_left = 0, trace_right = 0;
    // The cells vuL(k), vuR(k) and the scope surface picOsc of the meter initialised last.
    std::array<automation::ComPtr<IElement>, kLedCount> left_leds, right_leds;
    automation::ComPtr<IElement> scope;
    // The meter the targets belong to (it drops them when it terminates).
    const void* owner = nullptr;
    // The LED indices drawn last.
    int32_t last_left = 0, last_right = 0;

    void DropTargets();
};

// Fills the colour tables from a meter's colours: dark and lit colour per LED index; the left
// (or mono) trace in the lit green, the right trace in the lit yellow.
void BuildColourTables(DrawingState& d, const LedColours& colours);

// Turns every LED dark. The remembered levels stay.
void ResetLeds(DrawingState& d);

// The LED index of a level: level / 100 rounded (halves to even), limited to the top cell.
int32_t LedIndex(int32_t level);

// Moves both columns from the remembered levels to new ones: a rising level lights the cells from
// the old index up to the new one, a falling or equal level darkens them from the new index up to
// the old one (so the cell at a steady level is dark). Both arguments are replaced by the indices.
void UpdateLeds(DrawingState& d, int32_t* level_left, int32_t* level_right);

// One sample of a block as a signed value from -128 to 127: 8-bit samples are 128 - byte; a
// 16-bit sample is its high byte as a signed value, nudged by the low byte (rounded, halves to
// even). False when the sample's bytes lie outside the block.
bool SampleValue(const std::vector<uint8_t>& block, int64_t i, int bits, int32_t* value);

// The display step in bytes: ((bytes per second \ 2048) \ 4) x resolution x 4.
int64_t DisplayStep(const WaveFormat& capture_format, int32_t resolution);

// The LED levels of the display segment from `start` to `end` (byte offsets into the block,
// both included) sampled every `step` bytes: 4 x the square root of the sum of the squared
// samples of each channel (the left one twice for mono). False when a sample lies outside the
// block, which leaves the display as it is.
bool SegmentLevels(const std::vector<uint8_t>& block, std::string_view code, int64_t start,
                   int64_t end, int64_t step, int32_t* left, int32_t* right);

// Draws one display segment of a capture block: LED levels for scVU, a trace across the whole
// scope surface for scOsc. False only when the display step is zero (the resolution is below 1);
// any other trouble ends the drawing quietly, leaving what was drawn.
bool RenderBlock(DrawingState& d, const std::vector<uint8_t>& block,
                 const WaveFormat& capture_format, std::string_view code, int32_t style,
                 int64_t start, int64_t end, int32_t resolution);

}  // namespace lumometer
