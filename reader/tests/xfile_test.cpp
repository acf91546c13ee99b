// The file wrapper: the line rule and its byte offsets, lines that cross buffer loads, byte-range
// reads, writing, and the failures it reports (missing file, bad mode, files of 2^31 bytes).

#include "xfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "automation/testing/tempdir.h"

namespace orvela {
namespace {

namespace fs = std::filesystem;

class XFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("xfile-test");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }

    std::string Write(const std::string& name, const std::string& bytes) {
        return temp_->Write(name, bytes);
    }

    // Every line of the file with tell() after it.
    static std::vector<std::pair<std::string, int32_t>> Lines(const std::string& path) {
        std::vector<std::pair<std::string, int32_t>> lines;
        CXFile file(path, "rt");
        std::string line;
        while (file.ReadLine(&line)) lines.emplace_back(line, file.Tell());
        EXPECT_TRUE(line.empty());
        return lines;
    }

    static int ErrorOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const CXFileException& e) {
            return e.error;
        }
        return 0;
    }

    std::optional<automation::testing::TempDir> temp_;
    fs::path dir_;
};

using LineList = std::vector<std::pair<std::string, int32_t>>;

TEST_F(XFileTest, LineEndsAndOffsets) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        LineList lines;
    } cases[] = {
        {"", {}},
        {"a\r\nbb\r\n", {{"a", 3}, {"bb", 7}}},
        {"a\nbb\n", {{"a", 2}, {"bb", 5}}},
        {"a\r\nbb", {{"a", 3}, {"bb", 5}}},      // last line without terminator
        {"\r\n\n", {{"", 2}, {"", 3}}},          // empty lines
        {"a\rb\r\n", {{"a\rb", 5}}},             // a lone CR stays in the line
        {"a\r\r\n", {{"a\r", 4}}},               // only the CR before LF belongs to the end
        {"tail\r", {{"tail\r", 5}}},             // a CR at the end of the file is no line end
        {"x\0y\nz"s, {{"x\0y"s, 4}, {"z", 5}}},  // NUL bytes are kept
        {"mixed\r\nends\nhere\r\n", {{"mixed", 7}, {"ends", 12}, {"here", 18}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(Lines(Write("lines.txt", c.bytes)), c.lines);
    }
}

TEST_F(XFileTest, LongLinesAcrossBufferLoads) {
    // A 3 MB line, a line whose CR is the last byte of a 256 KiB buffer load and whose LF is the
    // first of the next, and short lines around them.
    const std::string huge(3 * 1024 * 1024, 'q');
    const std::string boundary_line(256 * 1024 - 1 - 6, 'w');  // after "first\n" the CR lands on
                                                               // offset 262143
    std::string bytes = "first\n" + boundary_line + "\r\n" + huge + "\r\nlast";
    const std::string path = Write("long.txt", bytes);
    const int32_t after_first = 6;
    const int32_t after_boundary = after_first + int32_t(boundary_line.size()) + 2;
    const int32_t after_huge = after_boundary + int32_t(huge.size()) + 2;
    ASSERT_EQ(bytes[262143], '\r');
    EXPECT_EQ(Lines(path), (LineList{{"first", after_first},
                                     {boundary_line, after_boundary},
                                     {huge, after_huge},
                                     {"last", after_huge + 4}}));

    // A short view of the same lines: only `keep` bytes are kept, the length is the whole one.
    CXFile file(path, "rt");
    std::string_view view;
    std::vector<std::pair<std::string, int64_t>> seen;
    while (file.ReadLineView(4, &view)) seen.emplace_back(view, file.LastLineLength());
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, int64_t>>{{"firs", 5},
                                                            {"wwww", int64_t(boundary_line.size())},
                                                            {"qqqq", int64_t(huge.size())},
                                                            {"last", 4}}));
    EXPECT_EQ(file.Tell(), after_huge + 4);
}

TEST_F(XFileTest, CrLfSplitAcrossLoadsWithShortView) {
    // The CR of a long line's CR LF falls on the last byte of a load; a view keeping every byte
    // but the CR must not show it.
    const std::string long_line(256 * 1024 - 1, 'z');
    const std::string path = Write("split.txt", long_line + "\r\nnext\n");
    CXFile file(path, "rt");
    std::string_view view;
    ASSERT_TRUE(file.ReadLineView(long_line.size(), &view));
    EXPECT_EQ(view.size(), long_line.size());
    EXPECT_EQ(view.back(), 'z');
    EXPECT_EQ(file.Tell(), int32_t(long_line.size() + 2));
    ASSERT_TRUE(file.ReadLineView(&view));
    EXPECT_EQ(view, "next");
}

TEST_F(XFileTest, SkipsToLinesWithAPrefix) {
    // The sought line sits at and around the 256 KiB buffer boundary, with decoys: the prefix in
    // the middle of a line just before the boundary and a hyphen as the first byte of a load that
    // does not start a line.
    const size_t load = 256 * 1024;
    for (int shift = -5; shift <= 3; ++shift) {
        SCOPED_TRACE(shift);
        const size_t target = load + size_t(int(shift));
        std::string bytes = "--Bx\n-- B\n";  // near misses at the start
        while (bytes.size() + 80 < target - 40) bytes += std::string(76, 'A') + "\r\n";
        bytes += "x--B";
        bytes += std::string(target - 2 - bytes.size(), '-');  // hyphens up to the line end
        bytes += "\r\n--B-rest\r\nafter\n";
        ASSERT_EQ(bytes.substr(target, 4), "--B-");
        const std::string path = Write("skip.txt", bytes);

        CXFile file(path, "rt");
        ASSERT_TRUE(file.SkipToLinePrefix("--B-"));
        EXPECT_EQ(file.Tell(), int32_t(target));
        std::string line;
        ASSERT_TRUE(file.ReadLine(&line));
        EXPECT_EQ(line, "--B-rest");
        EXPECT_FALSE(file.SkipToLinePrefix("--B"));
        EXPECT_EQ(file.Tell(), int32_t(bytes.size()));
    }

    // A load that begins with the prefix's first byte in the middle of a line is no line start;
    // one that begins right after a line end is.
    for (const char before : {'x', '\n'}) {
        std::string bytes(load - 1, 'a');
        bytes += before;
        bytes += "-\n--\n";
        const std::string path = Write("edge.txt", bytes);
        CXFile file(path, "rt");
        ASSERT_TRUE(file.SkipToLinePrefix("-"));
        EXPECT_EQ(file.Tell(), int32_t(before == '\n' ? load : load + 2));
    }

    // The file's first line counts; a last line shorter than the prefix does not.
    CXFile first(Write("first.txt", "--B\n--"), "rt");
    EXPECT_TRUE(first.SkipToLinePrefix("--B"));
    EXPECT_EQ(first.Tell(), 0);
    std::string line;
    ASSERT_TRUE(first.ReadLine(&line));
    EXPECT_FALSE(first.SkipToLinePrefix("--B"));
}

// With a stop offset, the search ends at the first line that begins at or after it unless a line
// before it begins with the prefix; the next search goes on from there.
TEST_F(XFileTest, SkipToLinePrefixStopsAtTheFirstLineFromAnOffset) {
    // Lines start at 0, 3, 7, 12 and 17; the file is 21 bytes.
    const std::string path = Write("stop.txt", "aa\n--x\nbbbb\ncc--\n--y\n");
    const struct {
        const char* prefix;
        int64_t stop_at;
        bool found;
        int32_t at;
    } cases[] = {
        {"--", 100, true, 3},   {"--", 4, true, 3},     {"--", 3, false, 3},
        {"--", 2, false, 3},    {"--y", 0, false, 0},   {"--y", 8, false, 12},
        {"--y", 12, false, 12}, {"--y", 17, false, 17}, {"--y", 18, true, 17},
        {"--y", 21, true, 17},  {"zz", 19, false, 21},
    };
    for (const auto& c : cases) {
        CXFile file(path, "rt");
        EXPECT_EQ(file.SkipToLinePrefix(c.prefix, c.stop_at), c.found)
            << c.prefix << " stop " << c.stop_at;
        EXPECT_EQ(file.Tell(), c.at) << c.prefix << " stop " << c.stop_at;
    }

    // A stop in a later buffer load, inside a line; then on to the line sought. A stop inside a
    // last line without a line end leaves the file at its end.
    std::string bytes;
    while (bytes.size() < 600000) bytes += std::string(76, 'A') + "\r\n";
    const auto sought = static_cast<int64_t>(bytes.size());
    bytes += "--B\r\n" + std::string(5000, 'z');
    CXFile file(Write("far.txt", bytes), "rt");
    EXPECT_FALSE(file.SkipToLinePrefix("--B", 300000));
    EXPECT_EQ(file.Tell(), int32_t(300000 / 78 * 78 + 78));
    EXPECT_TRUE(file.SkipToLinePrefix("--B", sought + 1));
    EXPECT_EQ(file.Tell(), int32_t(sought));
    std::string line;
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_FALSE(file.SkipToLinePrefix("--", sought + 100));
    EXPECT_EQ(file.Tell(), int32_t(bytes.size()));
}

// Over a long stretch of a file the search is shared among threads: it finds what the search
// over the same bytes in memory (one thread, buffer by buffer) finds, wherever the line lies
// against the chunks the threads take, and leaves the file where that search does.
TEST_F(XFileTest, ASharedSearchFindsWhatOneThreadFinds) {
    std::string bytes = "head\r\n";
    while (bytes.size() < (size_t{12} << 20)) bytes += std::string(76, 'A') + "\r\n";
    // Decoys: the prefix inside a line, a line that starts with part of it.
    const size_t chunk = 256 * 1024;
    for (size_t at : {chunk * 3 - 1, chunk * 5, chunk * 7 + 1}) bytes.replace(at, 3, "--B");
    bytes.replace(bytes.rfind("\r\n", chunk * 9) + 2, 2, "--");
    const struct {
        size_t line_near;  // the sought line is the first that starts at or after this offset
        int64_t start;     // where the search starts (a line start)
        int64_t stop_at;
    } cases[] = {
        {chunk * 10, 0, std::numeric_limits<int64_t>::max()},
        {chunk * 10 + 1, 0, std::numeric_limits<int64_t>::max()},
        {chunk * 41, 7, std::numeric_limits<int64_t>::max()},
        {chunk * 41, 7, int64_t(chunk * 30)},                         // stops first, in a line
        {chunk * 41, 7, int64_t(chunk * 41)},                         // the stop in the sought line
        {bytes.size() - 20, 7, std::numeric_limits<int64_t>::max()},  // the prefix up to the end
        {bytes.size(), 7, std::numeric_limits<int64_t>::max()},       // no such line
    };
    for (const auto& c : cases) {
        std::string text = bytes;
        if (c.line_near < text.size()) {
            const size_t line = text.find("\r\n", c.line_near - 2) + 2;
            text.replace(line, 3, "--B");
            if (c.line_near == bytes.size() - 20) text.resize(line + 3);
        }
        CXFile on_disk(Write("shared.txt", text), "rt");
        CXFile in_memory(CXFile::Memory{text});
        for (CXFile* f : {&on_disk, &in_memory}) f->Seek(c.start);
        const bool want = in_memory.SkipToLinePrefix("--B", c.stop_at);
        EXPECT_EQ(on_disk.SkipToLinePrefix("--B", c.stop_at), want) << c.line_near;
        EXPECT_EQ(on_disk.Tell(), in_memory.Tell()) << c.line_near;
        std::string got_line, want_line;
        EXPECT_EQ(on_disk.ReadLine(&got_line), in_memory.ReadLine(&want_line));
        EXPECT_EQ(got_line, want_line) << c.line_near;
    }
}

TEST_F(XFileTest, ByteRangesAndSeeks) {
    std::string bytes;
    for (int i = 0; i < 700000; ++i) bytes += char('a' + i % 26);
    bytes[10] = '\n';
    const std::string path = Write("range.bin", bytes);
    CXFile file(path, "rb");
    EXPECT_EQ(file.size(), int32_t(bytes.size()));

    std::string line;
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, bytes.substr(0, 10));
    char small[5];
    ASSERT_EQ(file.Read(small, 5), 5u);  // reading goes on just past the line
    EXPECT_EQ(std::string(small, 5), bytes.substr(11, 5));

    file.SeekFromCurrent(100);
    EXPECT_EQ(file.Tell(), 116);
    ASSERT_EQ(file.Read(small, 5), 5u);
    EXPECT_EQ(std::string(small, 5), bytes.substr(116, 5));

    // A window larger than the buffer, from an offset outside it, then a window at the very end.
    std::string big(500000, '\0');
    ASSERT_EQ(file.ReadAt(150000, big.data(), big.size()), big.size());
    EXPECT_EQ(big, bytes.substr(150000, big.size()));
    ASSERT_EQ(file.ReadAt(int32_t(bytes.size()) - 3, small, 5), 3u);
    EXPECT_EQ(std::string(small, 3), bytes.substr(bytes.size() - 3));
    EXPECT_EQ(file.Read(small, 5), 0u);
    EXPECT_FALSE(file.ReadLine(&line));

    file.Seek(0);
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, bytes.substr(0, 10));

    EXPECT_EQ(ErrorOf([&] { file.Seek(-1); }), EINVAL);
    EXPECT_EQ(ErrorOf([&] { file.Seek(int64_t(1) << 31); }), EOVERFLOW);
}

TEST_F(XFileTest, AWalkBackOverASmallFileReadsItOnce) {
    // The first read of a small file holds all of it; going back to the start after reaching its
    // end (a message's header block, its pre-scan, then its part walk) costs no new read, so a
    // change made to the file in between is not seen by this open file.
    const std::string path = Write("small.eml", "Subject: one\r\n\r\nbody\r\n");
    CXFile file(path, "rt");
    std::string line;
    int lines = 0;
    while (file.ReadLine(&line)) ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(file.Tell(), 22);
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_FALSE(file.ReadLine(&line));

    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "Subject: two", 12, 0), 12);
    ::close(fd);
    file.Seek(0);
    ASSERT_TRUE(file.ReadLine(&line));
    EXPECT_EQ(line, "Subject: one");
    EXPECT_TRUE(file.SkipToLinePrefix("bo"));
    EXPECT_EQ(file.Tell(), 16);
    EXPECT_FALSE(file.SkipToLinePrefix("zz"));

    // A new open sees the file as it is now.
    CXFile again(path, "rt");
    ASSERT_TRUE(again.ReadLine(&line));
    EXPECT_EQ(line, "Subject: two");
}

// Small files read one after another share a buffer: a file read into the buffer of a larger
// one (whole, or after the buffer was taken and given back) holds its own bytes and no others,
// and a file held in memory reads as the file did.
TEST_F(XFileTest, SmallFilesReadOneAfterAnotherHoldOnlyTheirOwnBytes) {
    const std::string large(20000, 'x');
    const std::string small = "Subject: s\n\nbody";
    const std::string large_path = Write("large.eml", "Subject: l\n\n" + large);
    const std::string small_path = Write("small.eml", small);
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the buffer taken and given back" : "the buffer closed with its file");
        {
            CXFile file(large_path, "rt");
            std::string line;
            while (file.ReadLine(&line)) {
            }
            ASSERT_TRUE(file.HoldsWholeFile());
            if (taken) {
                size_t capacity = 0;
                std::unique_ptr<char[]> bytes = file.TakeWholeFile(&capacity);
                ASSERT_NE(bytes, nullptr);
                EXPECT_GT(capacity, large.size());
                EXPECT_FALSE(file.HoldsWholeFile());
                CXFile::ReturnBuffer(std::move(bytes), capacity);
            }
        }
        CXFile file(small_path, "rt");
        std::vector<std::string> lines;
        for (std::string line; file.ReadLine(&line);) lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"Subject: s", "", "body"}));
        ASSERT_TRUE(file.HoldsWholeFile());
        EXPECT_EQ(file.Content(), small);
        size_t capacity = 0;
        std::unique_ptr<char[]> bytes = file.TakeWholeFile(&capacity);
        ASSERT_NE(bytes, nullptr);
        CXFile kept(CXFile::Memory{std::string_view(bytes.get(), small.size())});
        EXPECT_EQ(kept.size(), static_cast<int32_t>(small.size()));
        EXPECT_TRUE(kept.SkipToLinePrefix("bo"));
        std::string line;
        ASSERT_TRUE(kept.ReadLine(&line));
        EXPECT_EQ(line, "body");
        EXPECT_FALSE(kept.ReadLine(&line));
        // The file taken from reads itself again.
        file.Seek(0);
        ASSERT_TRUE(file.ReadLine(&line));
        EXPECT_EQ(line, "Subject: s");
    }
}

TEST_F(XFileTest, RangeReadsOpenWithoutTheSize) {
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += char('a' + i % 26);
    const std::string path = Write("range.bin", bytes);
    CXFile file(path, CXFile::ForRange{});
    EXPECT_EQ(file.size(), 0);
    char small[6];
    ASSERT_EQ(file.ReadAt(27, small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small, sizeof small), "bcdefg");
    std::string big(200000, '\0');
    ASSERT_EQ(file.ReadAt(100000, big.data(), big.size()), big.size());
    EXPECT_EQ(big, bytes.substr(100000, big.size()));
    EXPECT_EQ(file.ReadAt(int32_t(bytes.size()) - 2, small, sizeof small), 2u);
    EXPECT_EQ(file.Read(small, sizeof small), 0u);

    EXPECT_EQ(ErrorOf([&] { CXFile f((dir_ / "missing.eml").string(), CXFile::ForRange{}); }),
              ENOENT);
    EXPECT_EQ(ErrorOf([&] { CXFile f(std::string("range.bin\0x", 11), CXFile::ForRange{}); }),
              EINVAL);
}

TEST_F(XFileTest, WritesSmallAndLargeBlocks) {
    const std::string path = (dir_ / "out.bin").string();
    std::string expected;
    {
        CXFile out(path, "wb");
        for (int i = 0; i < 5000; ++i) {
            const std::string piece = std::to_string(i) + "\n";
            out.Write(piece);
            expected += piece;
        }
        const std::string block(300000, 'B');
        out.Write(block.data(), block.size());
        expected += block;
        out.Write("end", 3);
        expected += "end";
        EXPECT_EQ(out.Tell(), int32_t(expected.size()));
        out.Close();
        out.Close();  // a second close does nothing
    }
    std::ifstream in(path, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, expected);

    // "wb" truncates; the destructor flushes what is pending.
    { CXFile(path, "wb").Write("xy", 2); }
    EXPECT_EQ(fs::file_size(path), 2u);
}

TEST_F(XFileTest, FailuresCarryTheSystemErrorCode) {
    const std::string missing = (dir_ / "missing.eml").string();
    EXPECT_EQ(ErrorOf([&] { CXFile f(missing, "rt"); }), ENOENT);
    EXPECT_EQ(ErrorOf([&] { CXFile f((dir_ / "no" / "out.bin").string(), "wb"); }), ENOENT);
    EXPECT_EQ(ErrorOf([&] { CXFile f(Write("m.txt", "x"), "a+"); }), EINVAL);
    EXPECT_EQ(ErrorOf([&] { CXFile f(std::string("m.txt\0x", 7), "rt"); }), EINVAL);
    EXPECT_EQ(ErrorOf([&] {
                  CXFile dir(dir_.string(), "rt");
                  std::string line;
                  dir.ReadLine(&line);
              }),
              EISDIR);
    EXPECT_EQ(ErrorOf([&] {
                  CXFile in(Write("r.txt", "x"), "rt");
                  in.Write("x", 1);
              }),
              EBADF);
}

TEST_F(XFileTest, OnlyRegularFilesAreReadAndNothingWaitsOnTheOthers) {
    const std::string fifo = (dir_ / "pipe.eml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"a pipe without a writer", fifo, kErrorNotAFile},
        {"a device that never ends", "/dev/zero", kErrorNotAFile},
        {"a folder", dir_.string(), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] { CXFile f(c.path, "rt"); }), c.error);
        EXPECT_EQ(ErrorOf([&] { CXFile f(c.path, CXFile::ForRange{}); }), c.error);
    }
}

TEST_F(XFileTest, AWriterThatWouldReplaceItsSourceIsRefusedBeforeTruncating) {
    const std::string source = Write("m.eml", "Subject: keep me\n\nbody\n");
    const std::string link = (dir_ / "link.eml").string();
    fs::create_hard_link(source, link);
    for (const std::string& name : {source, link}) {
        CXFile in(source, "rt");
        EXPECT_EQ(ErrorOf([&] { CXFile out(name, CXFile::NotOver{in}); }), EINVAL);
        EXPECT_EQ(Lines(source).size(), 3u);
    }
    // Another file is created or truncated as with "wb".
    const std::string other = Write("other.bin", "an older and longer content");
    CXFile in(source, "rt");
    {
        CXFile out(other, CXFile::NotOver{in});
        out.Write("new");
        out.Close();
    }
    EXPECT_EQ(Lines(other), (LineList{{"new", 3}}));
}

TEST_F(XFileTest, FilesOf2GiBAreRefused) {
    // Sparse files: no disk space is used.
    const std::string path = (dir_ / "big.eml").string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t(1) << 31), 0);
    EXPECT_EQ(ErrorOf([&] { CXFile f(path, "rt"); }), EOVERFLOW);

    // One byte less is the largest file whose offsets all fit.
    ASSERT_EQ(::ftruncate(fd, (int64_t(1) << 31) - 1), 0);
    ::close(fd);
    CXFile file(path, "rb");
    EXPECT_EQ(file.size(), INT32_MAX);
    char tail[8];
    EXPECT_EQ(file.ReadAt(INT32_MAX - 3, tail, sizeof tail), 3u);
    EXPECT_EQ(file.Tell(), INT32_MAX);
    std::string line;
    EXPECT_FALSE(file.ReadLine(&line));
}

}  // namespace
}  // namespace orvela
