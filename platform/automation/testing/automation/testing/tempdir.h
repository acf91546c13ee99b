// A folder of a test's own: made under the temporary directory when the object is made and removed
// with everything in it when the object goes. Needs nothing but the standard library, so the tests
// of the byte-level modules can use it without the automation runtime.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace automation::testing {

class TempDir {
  public:
    // The folder is named `prefix` followed by six random characters, in the temporary directory
    // ($TMPDIR, else /tmp, as std::filesystem::temp_directory_path() says); path() is empty when
    // it could not be made, also when $TMPDIR names no directory (no other folder is chosen).
    explicit TempDir(const std::string& prefix = "test") {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
    // The path of an entry of the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes `bytes` as the whole content of the entry `name`; returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::string path = File(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace automation::testing
