// Helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace fuzz {

// A private folder (unpredictable name) for the files a target writes; the files handed out by
// ScratchFile and the folder are removed at exit.
// Both live until the process ends: the clean-up runs from atexit, after static destructors may
// already have run.
inline std::set<std::string>& ScratchFiles() {
    static auto* files = new std::set<std::string>;
    return *files;
}

inline const std::string& ScratchDir() {
    static const std::string* dir = [] {
        auto* tmpl = new std::string(
            (std::filesystem::temp_directory_path() / "orvela-fuzz-XXXXXX").string());
        if (!mkdtemp(tmpl->data())) std::abort();
        std::atexit([] {
            for (const auto& f : ScratchFiles()) unlink(f.c_str());
            rmdir(dir->c_str());
        });
        return tmpl;
    }();
    return *dir;
}

inline std::string ScratchFile(const char* name) {
    std::string path = ScratchDir() + "/" + name;
    ScratchFiles().insert(path);
    return path;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Splits the input into pieces at a separator byte: the first pieces steer the target (names,
// sizes), the rest is the text under test.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next piece up to the byte 0x01 (or everything when there is none).
    std::string_view Piece() {
        size_t cut = rest_.find('\x01');
        std::string_view piece = rest_.substr(0, cut);
        rest_ = cut == std::string_view::npos ? std::string_view() : rest_.substr(cut + 1);
        return piece;
    }
    uint8_t Byte() {
        if (rest_.empty()) return 0;
        uint8_t b = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
};

}  // namespace fuzz
