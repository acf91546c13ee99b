/*
 * Writes an image as a single-frame GIF to an open descriptor. The picture is reduced to a palette
 * without regard to alpha, and the transparent pixels are put back from the ARGB copy while the
 * lines are written. giflib wants the parts in file order: version, screen with the colour map,
 * transparency extension, image header, then the lines from top to bottom. A failing step skips
 * the later ones, but the clean-up at the end still runs.
 */
#include "gifwriter.h"

#include <gif_lib.h>
#include <unistd.h>

#include <QImage>
#include <QList>
#include <vector>

namespace outside::picture {

namespace {

// giflib's output function. A write may take fewer bytes than asked, so it repeats until the count
// is reached; on an error it returns the smaller number, which tells giflib that the write failed.
int WriteToFd(GifFileType* gif, const GifByteType* bytes, int count) {
    int fd = *static_cast<int*>(gif->UserData);
    int done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, size_t(count - done));
        if (n < 0) return done;
        done += int(n);
    }
    return done;
}

}  // namespace

bool WriteGif(const QImage& source, int fd, std::string* why) {
    // GIF stores width and height in 16 bits, so 65535 is the largest side.
    if (source.width() > 0xFFFF || source.height() > 0xFFFF) {
        *why = "too large for a GIF file";
        return false;
    }
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    bool transparent = false;
    if (source.hasAlphaChannel()) {
        for (int y = 0; y < argb.height() && !transparent; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(row[x]) < 128) {
                    transparent = true;
                    break;
                }
        }
    }
    // Qt's reduction to a palette (exact when the picture has few colours, dithered otherwise);
    // one entry is kept free for the transparent colour when there is one.
    const QImage opaque = argb.convertToFormat(QImage::Format_RGB32);
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8);
    QList<QRgb> table = indexed.colorTable();
    if (transparent && table.size() >= 256) {
        // With 256 colours in use there is no index left for transparency. Reducing again to the
        // first 255 frees index 255.
        table.resize(255);
        indexed = opaque.convertToFormat(QImage::Format_Indexed8, table);
        table = indexed.colorTable();
    }
    // The entry just after the last colour, or -1 when none is needed.
    const int transparent_index = transparent ? int(table.size()) : -1;
    if (transparent) table.push_back(0);

    // giflib accepts only powers of two as map size. Five colours and the transparent one make 6
    // entries and so a map of 8, the spare ones black.
    int map_size = 2;
    while (map_size < table.size()) map_size *= 2;
    std::vector<GifColorType> colors(size_t(map_size), GifColorType{0, 0, 0});
    for (qsizetype i = 0; i < table.size(); ++i)
        colors[size_t(i)] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                         GifByteType(qBlue(table[i]))};

    int error = 0;
    GifFileType* gif = EGifOpen(&fd, WriteToFd, &error);
    if (!gif) {
        *why = GifErrorString(error);
        return false;
    }
    ColorMapObject* map = GifMakeMapObject(map_size, colors.data());
    bool ok = map != nullptr;
    if (ok) {
        // Must precede the screen description, which writes the file's header. The transparency
        // extension needs the 89a version.
        EGifSetGifVersion(gif, transparent);
        ok = EGifPutScreenDesc(gif, argb.width(), argb.height(), 8, 0, map) == GIF_OK;
    }
    // The extension applies to the image that follows it, so it goes out before the image
    // description.
    if (ok && transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = transparent_index;
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    }
    if (ok) ok = EGifPutImageDesc(gif, 0, 0, argb.width(), argb.height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(size_t(argb.width()));
    for (int y = 0; ok && y < argb.height(); ++y) {
        const uchar* src = indexed.constScanLine(y);
        const QRgb* alpha = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // Uses the same limit of 128 as the scan above, so a transparent index is written only
        // when an entry was reserved for it.
        for (int x = 0; x < argb.width(); ++x)
            line[size_t(x)] = transparent && qAlpha(alpha[x]) < 128
                                  ? GifPixelType(transparent_index)
                                  : GifPixelType(src[x]);
        ok = EGifPutLine(gif, line.data(), argb.width()) == GIF_OK;
    }
    if (!ok) *why = GifErrorString(gif->Error);
    if (map) GifFreeMapObject(map);
    // Closing writes the end of the file and frees gif, so it runs after failures too. Its own
    // error counts only when nothing failed earlier, which keeps the first reason.
    if (EGifCloseFile(gif, &error) != GIF_OK && ok) {
        ok = false;
        *why = GifErrorString(error);
    }
    return ok;
}

}  // namespace outside::picture
