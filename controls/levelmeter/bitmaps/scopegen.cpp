// Draws the two oscilloscope backgrounds of the level meter and writes them as 24-bit BMP files:
//
//   lumometer-scopegen MONO.bmp STEREO.bmp
//
// Both are 320 x 200 pixels, black, with a grey axis along the left edge and tick marks on it.
// The mono picture has one zero line across the middle; the stereo picture has a zero line for
// each channel (a grey pair of rows between two faint rows) and a divider between the channels.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
  public:
    Canvas() : pixels_(size_t(kWidth) * kHeight, Rgb{0, 0, 0}) {}
    void Fill(int x0, int y0, int width, int height, Rgb c) {
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x)
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
                    pixels_[size_t(y) * kWidth + x] = c;
    }
    void Row(int y, Rgb c) { Fill(0, y, kWidth, 1, c); }
    // The axis along the left edge, two pixels wide, with 10-pixel ticks two rows high.
    void Axis(std::initializer_list<int> ticks) {
        const Rgb grey{128, 128, 128};
        Fill(0, 0, 2, kHeight, grey);
        for (int top : ticks) Fill(0, top, 10, 2, grey);
    }
    // A 24-bit bottom-up Windows bitmap file.
    bool Write(const char* path) const {
        const uint32_t row = kWidth * 3;  // 960: already a multiple of four
        const uint32_t data = row * kHeight;
        std::vector<uint8_t> out;
        auto u16 = [&](uint32_t v) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        out.push_back('B');
        out.push_back('M');
        u32(54 + data);  // file size
        u32(0);          // reserved
        u32(54);         // offset of the pixels
        u32(40);         // info header size
        u32(kWidth);
        u32(kHeight);
        u16(1);   // planes
        u16(24);  // bits per pixel
        u32(0);   // no compression
        u32(data);
        u32(3780);  // 96 dots per inch, in dots per metre
        u32(3780);
        u32(0);
        u32(0);
        for (int y = kHeight - 1; y >= 0; --y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb& p = pixels_[size_t(y) * kWidth + x];
                out.push_back(p.b);
                out.push_back(p.g);
                out.push_back(p.r);
            }
        FILE* f = std::fopen(path, "wb");
        if (!f) return false;
        bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        return std::fclose(f) == 0 && ok;
    }

  private:
    std::vector<Rgb> pixels_;
};

Canvas Mono() {
    Canvas c;
    c.Axis({0, 50, 150, 198});
    c.Row(100, {148, 148, 148});
    c.Row(101, {148, 148, 148});
    return c;
}

Canvas Stereo() {
    Canvas c;
    c.Axis({0, 24, 74, 124, 174, 198});
    for (int top : {49, 149}) {
        c.Row(top, {19, 19, 19});
        c.Row(top + 1, {126, 126, 126});
        c.Row(top + 2, {126, 126, 126});
        c.Row(top + 3, {19, 19, 19});
    }
    for (int y = 99; y <= 101; ++y) c.Row(y, {148, 148, 148});
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MONO.bmp STEREO.bmp\n", argv[0]);
        return 2;
    }
    if (!Mono().Write(argv[1]) || !Stereo().Write(argv[2])) {
        std::perror("lumometer-scopegen");
        return 1;
    }
    return 0;
}
