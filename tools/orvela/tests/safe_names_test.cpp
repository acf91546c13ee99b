// File names for extracted parts: a name from the message never leads out of the folder, never
// carries control characters and never replaces a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "automation/testing/tempdir.h"

#include "safe_names.h"

namespace orvela_cli {
namespace {

TEST(SafeFileName, KeepsOnlyASafeLastComponent) {
    struct Case {
        std::string fromMessage;
        std::string expected;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../evil.txt", "evil.txt"},
        {"/etc/passwd", "passwd"},
        {"a\\..\\b.txt", "b.txt"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"dir/sub/", "part-7"},
        {"..", "part-7"},
        {".", "part-7"},
        {"x/..", "part-7"},
        {"x\\.", "part-7"},
        {"/", "part-7"},
        {"", "part-7"},
        {"...", "..."},  // an ordinary name in the folder
        {".profile", ".profile"},
        {"bell\aand\x1b[2J.txt", "bell_and_[2J.txt"},
        {"tab\tand\nnewline\x7f", "tab_and_newline_"},
        {"c1\xc2\x9b"
         "31m.txt",
         "c1_31m.txt"},  // U+009B, the one-character CSI
        {"Gr\xc3\xbc\xc3\x9f"
         "e.txt",
         "Grüße.txt"},                       // UTF-8 stays
        {"latin\xe9.txt", "latin\xe9.txt"},  // bytes that are no UTF-8 stay too
    };
    for (const Case& k : cases)
        EXPECT_EQ(SafeFileName(k.fromMessage, 7), k.expected) << k.fromMessage;
}

TEST(SafeFileName, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
    std::string longName(400, 'a');
    std::string name = SafeFileName(longName + ".pdf", 1);
    EXPECT_LE(name.size() + std::string(" (9999)").size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");

    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xc3\xbc";  // 400 bytes of "ü"
    name = SafeFileName(umlauts, 1);
    EXPECT_LE(name.size(), 248u);
    EXPECT_EQ(name.size() % 2, 0u) << "a character was split";
    EXPECT_LE(NumberedName(name, 9999).size(), 255u);
}

TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
    EXPECT_EQ(NumberedName("report.pdf", 0), "report.pdf");
    EXPECT_EQ(NumberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(NumberedName("archive.tar.gz", 1), "archive.tar (1).gz");
    EXPECT_EQ(NumberedName("notes", 1), "notes (1)");
    EXPECT_EQ(NumberedName(".profile", 1), ".profile (1)");
    EXPECT_EQ(NumberedName("part-3", 4), "part-3 (4)");
}

TEST(PrintableText, KeepsTabsAndLineFeedsOnly) {
    EXPECT_EQ(PrintableText("a\tb\nc\rd\x1b[0m\xc2\x9b"
                            "e"),
              "a\tb\nc_d_[0m_e");
    EXPECT_EQ(PrintableText("Caf\xc3\xa9"), "Caf\xc3\xa9");
}

class CreateNewFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("orvela-names");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
        fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        temp_.reset();
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::optional<automation::testing::TempDir> temp_;
    std::filesystem::path dir_;
    int fd_ = -1;
};

TEST_F(CreateNewFileTest, NeverOpensAnExistingFileOrLink) {
    Write(dir_ / "a.txt", "old");
    Write(dir_ / "a (1).txt", "old one");
    // A link in the folder under the next free name must not lead the write elsewhere.
    std::filesystem::path outside = dir_ / "outside";
    std::filesystem::create_directory(outside);
    Write(outside / "target", "precious");
    std::filesystem::create_symlink(outside / "target", dir_ / "a (2).txt");
    std::filesystem::create_symlink(outside / "missing", dir_ / "a (3).txt");  // dangling

    std::string chosen;
    int fd = CreateNewFile(fd_, "a.txt", &chosen);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(chosen, "a (4).txt");
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);

    EXPECT_EQ(Read(dir_ / "a.txt"), "old");
    EXPECT_EQ(Read(dir_ / "a (1).txt"), "old one");
    EXPECT_EQ(Read(outside / "target"), "precious");
    EXPECT_FALSE(std::filesystem::exists(outside / "missing"));
    EXPECT_EQ(Read(dir_ / "a (4).txt"), "new");
}

TEST_F(CreateNewFileTest, AFreeNameIsTakenAsItIs) {
    std::string chosen;
    int fd = CreateNewFile(fd_, "fresh.bin", &chosen);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(chosen, "fresh.bin");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "fresh.bin"));
}

}  // namespace
}  // namespace orvela_cli
