#include "picture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "gifwriter.h"
#include "text/ascii.h"

namespace outside::picture {

namespace {

// A picture file opened by its name's bytes for Qt's reader, which takes no name that is not
// UTF-8; the reader finds the format from the content.
class PictureFile {
  public:
    explicit PictureFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0) file_.open(fd_, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    }
    ~PictureFile() {
        file_.close();
        if (fd_ >= 0) ::close(fd_);
    }
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    QIODevice* device() { return &file_; }

  private:
    int fd_;
    QFile file_;
};

// The writer that a name names: a Qt image format, "gif" for our own writer, or empty.
std::string WriterNamed(const std::string& name) {
    const std::string ext = text::ToAsciiLower(name);
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return "jpeg";
    if (ext == "tif" || ext == "tiff") return "tiff";
    if (ext == "png" || ext == "bmp" || ext == "webp" || ext == "gif") return ext;
    return "";
}

// The writer that the extension of a file names, or empty.
std::string FormatOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return WriterNamed(path.substr(dot + 1));
}

// A private name for the file being written, in the target's folder: short, so that a target
// whose own name is near the longest a folder takes still gets one.
std::string TempNameBeside(const std::string& target) {
    size_t slash = target.find_last_of('/');
    return (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
           ".picture-XXXXXX";
}

// A picture of one bit a pixel (line art) as 8-bit grey, or as colour when its two colours are
// not greys, so that scaling blends its pixels instead of picking black or white ones.
QImage WithoutOneBit(const QImage& image) {
    if (image.depth() != 1) return image;
    bool grey = true;
    for (QRgb c : image.colorTable()) grey = grey && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    return image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
}

// The permissions a new file gets from the process's file creation mask.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~mode_t(strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

Result Fail(Status status, std::string detail) {
    return Result{status, std::move(detail)};
}

}  // namespace

Result Picture::Open(const std::string& path, Picture* out) {
    *out = Picture();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Fail(Status::kNotFound, "File not found");
        return Fail(Status::kUnreadable, strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return Fail(Status::kUnreadable, "Not a picture file");
    PictureFile file(path);
    QImageReader reader(file.device());
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return Fail(Status::kUnreadable, "Invalid picture: " + reader.errorString().toStdString());
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    out->path_ = path;
    out->width_ = size.width();
    out->height_ = size.height();
    return {};
}

void Picture::ScaledSize(int width, int height, int longest, int* out_width, int* out_height) {
    if (longest <= 0 || width <= 0 || height <= 0) {
        *out_width = width;
        *out_height = height;
        return;
    }
    auto other = [longest](int small, int large) {
        return std::max(1, int(std::lround(double(small) * longest / large)));
    };
    if (width >= height) {
        *out_width = longest;
        *out_height = other(height, width);
    } else {
        *out_width = other(width, height);
        *out_height = longest;
    }
}

Result Picture::WriteScaled(int longest, const std::string& target) const {
    if (!IsLoaded()) return Fail(Status::kUnreadable, "No picture loaded");
    PictureFile source(path_);
    QImageReader reader(source.device());
    reader.setAutoTransform(true);
    // A target whose extension names no format that is written (a JPEG called "photo" or
    // "photo.jfif") is written in the picture's own format.
    std::string format = FormatOf(target);
    if (format.empty()) format = WriterNamed(reader.format().toStdString());
    if (format.empty()) return Fail(Status::kUnknownFormat, "Unknown picture format: " + target);

    // The size asked of the decoder is in the file's stored orientation, which the longest side
    // does not depend on.
    QSize stored = reader.size();
    if (!stored.isValid())
        return Fail(Status::kUnreadable, "Invalid picture: " + reader.errorString().toStdString());
    int w = 0, h = 0;
    ScaledSize(stored.width(), stored.height(), longest, &w, &h);
    // A one-bit picture is decoded whole and scaled as grey; any other shrinks while decoding.
    const bool one_bit = reader.imageFormat() == QImage::Format_Mono ||
                         reader.imageFormat() == QImage::Format_MonoLSB;
    if (QSize(w, h) != stored && !one_bit) reader.setScaledSize(QSize(w, h));
    QImage image = reader.read();
    if (image.isNull())
        return Fail(Status::kUnreadable, "Invalid picture: " + reader.errorString().toStdString());
    if (image.depth() == 1) {
        image = WithoutOneBit(image);
        ScaledSize(image.width(), image.height(), longest, &w, &h);
        if (image.size() != QSize(w, h))
            image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // Written under a private name beside the target, then renamed over it.
    std::string temp = TempNameBeside(target);
    int fd = mkstemp(temp.data());
    if (fd < 0) return Fail(Status::kWriteFailed, target + ": " + strerror(errno));
    bool written = false;
    std::string why;
    if (format == "gif") {
        written = WriteGif(image, fd, &why);
    } else {
        QFile file;
        if (file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            QImageWriter writer(&file, QByteArray(format.c_str()));
            written = writer.write(image);
            if (!written) why = writer.errorString().toStdString();
            file.close();
        } else {
            why = file.errorString().toStdString();
        }
    }
    struct stat st;
    mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    if (written && fchmod(fd, mode) != 0) written = false, why = strerror(errno);
    if (close(fd) != 0 && written) written = false, why = strerror(errno);
    if (written && rename(temp.c_str(), target.c_str()) != 0)
        written = false, why = strerror(errno);
    if (!written) {
        unlink(temp.c_str());
        return Fail(Status::kWriteFailed, target + ": " + why);
    }
    return {};
}

}  // namespace outside::picture
