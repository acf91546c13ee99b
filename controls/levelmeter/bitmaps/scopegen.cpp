// Draws the two oscilloscope backgrounds of the level meter and writes them as 24-bit BMP files:
//
//   lumometer-scopegen MONO.bmp STEREO.bmp
//
// Both are 320 x 200 pixels, black, with a grey axis along the left edge and tick marks on it.
// The mono picture has one zero line across the middle; the stereo picture has a zero line for
// each channel (a grey pair of rows between two faint rows) and a divider between the channels.
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "host/image.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
  public:
    Canvas() : image_(kWidth, kHeight, host::MakeColor(0, 0, 0)) {}
    void Fill(int x0, int y0, int width, int height, Rgb c) {
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x) image_.Set(x, y, host::MakeColor(c.r, c.g, c.b));
    }
    void Row(int y, Rgb c) { Fill(0, y, kWidth, 1, c); }
    // The axis along the left edge, two pixels wide, with 10-pixel ticks two rows high.
    void Axis(std::initializer_list<int> ticks) {
        const Rgb grey{128, 128, 128};
        Fill(0, 0, 2, kHeight, grey);
        for (int top : ticks) Fill(0, top, 10, 2, grey);
    }
    // A 24-bit bottom-up Windows bitmap file, as the host writes every picture.
    bool Write(const char* path) const {
        const std::vector<uint8_t> out = host::EncodeBitmap(image_);
        FILE* f = std::fopen(path, "wb");
        if (!f) return false;
        bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        return std::fclose(f) == 0 && ok;
    }

  private:
    host::Image image_;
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
