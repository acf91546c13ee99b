#include "render.h"

#include <cmath>
#include <limits>

#include "elements.h"

namespace lumometer {

namespace {

// Rounds to the nearest whole number, halves to the even neighbour.
double Round(double v) {
    return std::nearbyint(v);
}

void SetFill(IElement* cell, OLE_COLOR colour) {
    SetLong(cell, epFillColor, LONG(colour));  // a failing cell is skipped
}

// The bits (8 or 16) and channels (1 or 2) of a code; false for anything else.
bool Shape(std::string_view code, int* bits, int* channels) {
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
    if (to <= from) {
        for (int32_t k = to; k <= from; ++k)
            if (k >= 0 && k < kLedCount) SetFill(cells[size_t(k)].get(), off[size_t(k)]);
    } else {
        for (int32_t k = from; k <= to; ++k)
            if (k >= 0 && k < kLedCount) SetFill(cells[size_t(k)].get(), on[size_t(k)]);
    }
}

}  // namespace

void DrawingState::DropTargets() {
    for (auto& cell : leftLeds) cell = nullptr;
    for (auto& cell : rightLeds) cell = nullptr;
    scope = nullptr;
    owner = nullptr;
}

void BuildColourTables(DrawingState& d, const LedColours& c) {
    for (int k = 0; k < kLedCount; ++k) {
        bool red = k >= kFirstRedLed, yellow = !red && k >= kFirstYellowLed;
        d.offColours[size_t(k)] = red ? c.redOff : yellow ? c.yellowOff : c.greenOff;
        d.onColours[size_t(k)] = red ? c.redOn : yellow ? c.yellowOn : c.greenOn;
    }
    d.traceLeft = c.greenOn;
    d.traceRight = c.yellowOn;
}

void ResetLeds(DrawingState& d) {
    for (size_t k = 0; k < kLedCount; ++k) {
        SetFill(d.leftLeds[k].get(), d.offColours[k]);
        SetFill(d.rightLeds[k].get(), d.offColours[k]);
    }
}

int32_t LedIndex(int32_t level) {
    double index = Round(double(level) / 100);
    if (index > kLedCount - 1) return kLedCount - 1;
    if (index < 0) return 0;
    return int32_t(index);
}

void UpdateLeds(DrawingState& d, int32_t* levelLeft, int32_t* levelRight) {
    *levelLeft = LedIndex(*levelLeft);
    *levelRight = LedIndex(*levelRight);
    MoveColumn(d.leftLeds, d.offColours, d.onColours, d.lastLeft, *levelLeft);
    MoveColumn(d.rightLeds, d.offColours, d.onColours, d.lastRight, *levelRight);
    d.lastLeft = *levelLeft;
    d.lastRight = *levelRight;
}

bool SampleValue(const std::vector<uint8_t>& block, int64_t i, int bits, int32_t* value) {
    if (i < 0) return false;
    size_t at = size_t(i);
    if (bits == 8) {
        if (at >= block.size()) return false;
        *value = 128 - int32_t(block[at]);
        return true;
    }
    if (at + 1 >= block.size()) return false;
    int32_t v = int32_t(Round(double(block[at]) / 256 + double(block[at + 1])));
    if (v > 127) v -= 256;
    *value = v;
    return true;
}

int64_t DisplayStep(const WaveFormat& captureFormat, int32_t resolution) {
    return int64_t((captureFormat.avg_bytes_per_sec / 2048) / 4) * resolution * 4;
}

bool SegmentLevels(const std::vector<uint8_t>& block, std::string_view code, int64_t start,
                   int64_t end, int64_t step, int32_t* left, int32_t* right) {
    int bits = 0, channels = 0;
    if (!Shape(code, &bits, &channels) || step == 0) return false;
    const int64_t rightOffset = bits == 8 ? 1 : 2;
    int64_t sumL = 0, sumR = 0;
    // A negative step counts downward, as a counting loop with a negative step does: from start
    // while the offset is at least `end`.
    for (int64_t i = start; step > 0 ? i <= end : i >= end; i += step) {
        int32_t v = 0;
        if (!SampleValue(block, i, bits, &v)) return false;
        sumL += int64_t(v) * v;
        if (channels == 2) {
            if (!SampleValue(block, i + rightOffset, bits, &v)) return false;
            sumR += int64_t(v) * v;
        }
        // The sums are 32-bit: an overflow ends the segment like any other failure.
        if (sumL > std::numeric_limits<int32_t>::max() ||
            sumR > std::numeric_limits<int32_t>::max())
            return false;
    }
    if (channels == 1) sumR = sumL;
    *left = int32_t(Round(std::sqrt(double(sumL)) * 4));
    *right = int32_t(Round(std::sqrt(double(sumR)) * 4));
    return true;
}

bool RenderBlock(DrawingState& d, const std::vector<uint8_t>& block,
                 const WaveFormat& captureFormat, std::string_view code, int32_t style,
                 int64_t start, int64_t end, int32_t resolution) {
    const int64_t step = DisplayStep(captureFormat, resolution);
    if (step == 0) return false;
    int bits = 0, channels = 0;
    if (!Shape(code, &bits, &channels)) return true;

    if (style == scVU) {
        int32_t left = 0, right = 0;
        if (SegmentLevels(block, code, start, end, step, &left, &right))
            UpdateLeds(d, &left, &right);
        return true;
    }
    if (style != scOsc || !d.scope) return true;

    IElement* scope = d.scope.get();
    scope->Cls();
    const double ws = GetLength(scope, epWidth), hs = GetLength(scope, epHeight);
    const int64_t rightOffset = bits == 8 ? 1 : 2;
    double x = 0;
    double y = Round(hs / 2);  // mono
    double yL = Round(hs / 4), yR = Round(hs - yL);
    // Offsets run from one step past the start, each joined to the one before; a negative step
    // draws nothing (it never reaches the end from the start).
    if (step < 0) return true;
    for (int64_t i = start + step; i <= end; i += step) {
        const double x2 = Round(double(i - start) / double(end - start) * ws);
        int32_t vL = 0, vR = 0;
        if (!SampleValue(block, i, bits, &vL)) return true;
        if (channels == 1) {
            const double y2 = Round(vL / 256.0 * hs + hs / 2);
            scope->Line(FLOAT(x), FLOAT(y), FLOAT(x2), FLOAT(y2), d.traceLeft);
            y = y2;
        } else {
            const double y2L = Round(vL / 256.0 * hs / 2 + hs / 4);
            scope->Line(FLOAT(x), FLOAT(yL), FLOAT(x2), FLOAT(y2L), d.traceLeft);
            yL = y2L;
            if (!SampleValue(block, i + rightOffset, bits, &vR)) return true;
            const double y2R = Round(hs - hs / 4 + vR / 256.0 * hs / 2);
            scope->Line(FLOAT(x), FLOAT(yR), FLOAT(x2), FLOAT(y2R), d.traceRight);
            yR = y2R;
        }
        x = x2;
    }
    return true;
}

}  // namespace lumometer
