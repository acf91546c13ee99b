// Writing an extracted part into the extraction folder without ever showing a half-written file
// or replacing one that is there: the part is written into a staging file inside the folder
// itself (so a full temporary folder elsewhere does not matter, and the content never lands
// anywhere else), which gets its name only when it is complete.
#pragma once

#include <string>
#include <unordered_map>

namespace orvela_cli {

// The next number to try per name: after "report (3).pdf" was taken, the next part named
// "report.pdf" starts at "report (4).pdf" instead of probing every taken name again.
using NameNumbers = std::unordered_map<std::string, int>;

class StagedFile {
  public:
    StagedFile() = default;
    ~StagedFile();  // discards the staging file
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the staging file in the folder `dir_fd` (whose path is `dir_path`): a file without a
    // name where the file system has them (nothing is left behind if the program is killed),
    // else a hidden file with a random name. False with errno set.
    bool Create(int dir_fd, const std::string& dir_path);

    // The name under which the file can be opened again for writing (by the message reader),
    // and its descriptor.
    const std::string& path() const { return path_; }
    int Fd() const { return fd_; }

    // Gives the complete file its name in the folder: `name`, or when that is taken the first
    // free numbered alternative ("name (1)", ...) from numbers[name] on. Never replaces or follows
    // anything that is there. True with the name chosen in *chosen and numbers[name] past it;
    // false with errno set (EEXIST when every alternative is taken).
    bool Publish(const std::string& name, NameNumbers& numbers, std::string* chosen);

    // Removes the staging file (a published file keeps its name) and closes it.
    void Discard();

  private:
    int dir_fd_ = -1;
    int fd_ = -1;
    std::string hidden_;  // the hidden file's name; empty for a file without a name
    std::string path_;
};

}  // namespace orvela_cli
