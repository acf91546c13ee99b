// A message read from a byte range of a larger open file (one message of an mbox), or from the
// content of a small file kept in memory, reads as the same bytes in a file of their own: lines
// and their offsets, byte reads, the end of the file, the header block and the parts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "automation/testing/tempdir.h"
#include "headers.h"
#include "message_layout.h"
#include "xfile.h"

namespace orvela {
namespace {

const std::string kMessage =
    "From: Alice <alice@example.com>\r\n"
    "Subject: window\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "first\r\n"
    "--b1\r\n"
    "Content-Disposition: attachment; filename=\"a.txt\"\r\n"
    "\r\n"
    "second\r\n"
    "--b1--\r\n"
    "no final line break";

// Everything a walk over the file sees: each line with the offset after it, then bytes read at
// offsets in and past the range.
std::vector<std::string> Walk(CXFile& f) {
    std::vector<std::string> seen;
    std::string line;
    while (f.ReadLine(&line)) seen.push_back(line + "@" + std::to_string(f.Tell()));
    seen.push_back("size " + std::to_string(f.size()));
    for (int32_t at : {0, 7, static_cast<int32_t>(kMessage.size()) - 3,
                       static_cast<int32_t>(kMessage.size()), 100000}) {
        char buf[16];
        const size_t n = f.ReadAt(at, buf, sizeof buf);
        seen.push_back(std::to_string(at) + ":" + std::string(buf, n));
    }
    f.Seek(0);
    seen.push_back(f.SkipToLinePrefix("--b1--") ? std::to_string(f.Tell()) : "none");
    return seen;
}

std::vector<std::string> Layout(CXFile& f, const std::string& name) {
    MessageLayout layout;
    std::vector<std::string> seen{std::to_string(ReadMessageLayout(f, name, &layout))};
    for (const std::string& line : layout.header_lines) seen.push_back(line);
    for (const auto& part : layout.parts)
        seen.push_back(std::to_string(part->start) + "-" + std::to_string(part->end) + " " +
                       part->ContentType() + " " + part->Filename());
    return seen;
}

class XFileWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }
    automation::testing::TempDir temp_{"xfile-window"};
};

TEST_F(XFileWindowTest, ARangeReadsAsTheSameBytesInAFileOfTheirOwn) {
    const std::string alone = temp_.Write("alone.eml", kMessage);
    const std::string before = "From x\nSubject: before\n\nnot this one\n\n";
    const std::string big = temp_.Write("mbox", before + kMessage + "\n\nFrom y\nSubject: after\n");
    const int fd = ::open(big.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const CXFile::Window window{fd, static_cast<int64_t>(before.size()),
                                static_cast<int64_t>(kMessage.size())};
    {
        CXFile a(alone, "rb");
        CXFile w(window);
        EXPECT_EQ(Walk(w), Walk(a));
    }
    {
        CXFile a(alone, "rb");
        CXFile w(window);
        EXPECT_EQ(Layout(w, "m"), Layout(a, "m"));
    }
    // The descriptor stays the caller's.
    char c;
    EXPECT_EQ(::pread(fd, &c, 1, 0), 1);
    ::close(fd);
}

TEST_F(XFileWindowTest, ASmallFileReadWholeReadsAgainFromItsContent) {
    const std::string path = temp_.Write("alone.eml", kMessage);
    std::string content;
    {
        CXFile a(path, "rb");
        Layout(a, "m");  // the walk of Open: header block, pre-scan, parts
        ASSERT_TRUE(a.HoldsWholeFile());
        content.assign(a.Content());
    }
    EXPECT_EQ(content, kMessage);
    // The file is gone: the kept bytes read as it was, with no system call.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const std::string copy = temp_.Write("copy.eml", kMessage);
    {
        CXFile kept(CXFile::Memory{content});
        CXFile a(copy, "rb");
        EXPECT_EQ(Walk(kept), Walk(a));
        // Past the end and back again.
        kept.Seek(100000);
        char c;
        EXPECT_EQ(kept.Read(&c, 1), 0u);
        EXPECT_EQ(kept.Tell(), 100000);
        kept.Seek(5);
        EXPECT_EQ(kept.Read(&c, 1), 1u);
        EXPECT_EQ(c, kMessage[5]);
    }
    {
        CXFile kept(CXFile::Memory{content});
        CXFile a(copy, "rb");
        EXPECT_EQ(Layout(kept, "m"), Layout(a, "m"));
    }

    // A file larger than one buffer load is never held whole.
    const std::string big = temp_.Write("big.eml", kMessage + std::string(300 * 1024, 'x'));
    CXFile b(big, "rb");
    Layout(b, "m");
    EXPECT_FALSE(b.HoldsWholeFile());
    EXPECT_TRUE(b.Content().empty());
}

TEST_F(XFileWindowTest, ARangeBeyondTwoGibibytesOfASparseFileIsRead) {
    const std::string path = temp_.path().string() + "/huge";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const int64_t offset = int64_t{5} << 30;
    ASSERT_EQ(::pwrite(fd, kMessage.data(), kMessage.size(), offset),
              static_cast<ssize_t>(kMessage.size()));
    CXFile w(CXFile::Window{fd, offset, static_cast<int64_t>(kMessage.size())});
    HeaderLines lines;
    EXPECT_EQ(ReadHeaderBlock(w, &lines), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Subject: window");
    ::close(fd);
}

TEST_F(XFileWindowTest, BadRangesAreRefused) {
    const std::string path = temp_.Write("small", "abc");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct Case {
        int fd;
        int64_t offset, length;
        int error;
    };
    for (const Case& c : {Case{fd, -1, 3, EINVAL}, Case{fd, 0, -1, EINVAL},
                          Case{fd, 0, int64_t{1} << 31, EOVERFLOW}, Case{-1, 0, 3, EBADF}}) {
        try {
            CXFile w(CXFile::Window{c.fd, c.offset, c.length});
            ADD_FAILURE() << "opened " << c.offset << "+" << c.length;
        } catch (const CXFileException& e) {
            EXPECT_EQ(e.error, c.error) << c.offset << "+" << c.length;
        }
    }
    // A range running past the end of the file ends where the file does.
    CXFile w(CXFile::Window{fd, 1, 10});
    std::string line;
    EXPECT_TRUE(w.ReadLine(&line));
    EXPECT_EQ(line, "bc");
    ::close(fd);
}

}  // namespace
}  // namespace orvela
