// Writing a part's byte range to a file: raw copy, base64, quoted-printable and uudecoding, with
// the failures (missing files and folders, ranges outside the file, bad encoded text) and the
// windowed reading checked against the one-shot decoders. Each test works in its own folder.

#include "extract.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "automation/testing/tempdir.h"
#include "codecs.h"
#include "xfile.h"

namespace orvela {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

class ExtractTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("orvela-extract");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes a message file: a small header block, then `body`. Returns the file's path; the
    // body's range is [body_start_, body_end_).
    std::string message(const std::string& body, const std::string& after = "") {
        const std::string head = "Subject: test\r\nContent-Transfer-Encoding: x\r\n\r\n";
        const std::string name = path("message.eml");
        std::ofstream(name, std::ios::binary) << head << body << after;
        body_start_ = static_cast<int32_t>(head.size());
        body_end_ = static_cast<int32_t>(head.size() + body.size());
        return name;
    }

    static std::string read(const std::string& name) {
        std::ifstream f(name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::optional<automation::testing::TempDir> temp_;
    fs::path dir_;
    int32_t body_start_ = 0;
    int32_t body_end_ = 0;
};

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

std::string EncodeBase64(const std::string& raw) {
    std::vector<char> buf(raw.size() / 3 * 4 + 8);
    std::size_t n = 0;
    EncodeBase64Bytes(raw.data(), raw.size(), buf.data(), buf.size(), &n);
    return std::string(buf.data(), n);
}

std::string FoldLines(const std::string& text, std::size_t width, const std::string& eol) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + eol;
    return out;
}

TEST_F(ExtractTest, RawCopyIsExact) {
    const std::string body = "bin\0\xFF\xFE\r\n\r\nary"s;
    const std::string msg = message(body, "\r\n--after\r\n");
    const std::string out = path("raw.bin");
    ASSERT_TRUE(CopyRangeToFile(msg, out, body_start_, body_end_));
    EXPECT_EQ(read(out), body);
}

TEST_F(ExtractTest, RawCopyOfARangeLargerThanAReadWindowIsExactAndReplacesALongerFile) {
    // Several MiB at an odd offset, with bytes after it that must not follow, over an output
    // that held more before.
    const std::string body = RandomBytes((std::size_t{3} << 20) + 4097, 7);
    const std::string msg = message(body, "\r\n--after\r\n");
    const std::string out = path("raw.bin");
    std::ofstream(out, std::ios::binary) << RandomBytes(body.size() + 5000, 8);
    ASSERT_TRUE(CopyRangeToFile(msg, out, body_start_, body_end_));
    EXPECT_TRUE(read(out) == body);
    EXPECT_EQ(fs::file_size(out), body.size());
}

TEST_F(ExtractTest, Base64PartOf1000CharactersGives750Bytes) {
    const std::string raw = RandomBytes(750, 1);
    const std::string encoded = EncodeBase64(raw);
    ASSERT_EQ(encoded.size(), 1000u);
    const std::string msg = message(encoded, "\r\n--b--\r\n");
    const std::string out = path("a.bin");
    ASSERT_TRUE(DecodeBase64ToFile(msg, out, body_start_, body_end_));
    EXPECT_EQ(fs::file_size(out), 750u);
    EXPECT_EQ(read(out), raw);

    // The same bytes folded into lines of 76 characters.
    const std::string folded = message(FoldLines(encoded, 76, "\r\n"));
    ASSERT_TRUE(DecodeBase64ToFile(folded, out, body_start_, body_end_));
    EXPECT_EQ(read(out), raw);
}

TEST_F(ExtractTest, Base64StrayCharacterWritesTheFileAndFails) {
    const std::string msg = message("QUJD\r\nRE*VG\r\n");
    const std::string out = path("stray.bin");
    int32_t error = -1;
    EXPECT_FALSE(DecodeBase64ToFile(msg, out, body_start_, body_end_, &error));
    EXPECT_EQ(error, 0);  // bad text is no system failure
    EXPECT_EQ(read(out), "ABCDEF");
}

TEST_F(ExtractTest, ShortBase64PartsDecodeLikeLongOnes) {
    struct {
        std::string body;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"QUJD\n", true, "ABC"}, {"QQ", true, "A"}, {"Q", false, ""}, {"QQ==\r", true, "A"}};
    for (const auto& c : cases) {
        const std::string msg = message(c.body);
        const std::string out = path("short.bin");
        EXPECT_EQ(DecodeBase64ToFile(msg, out, body_start_, body_end_), c.ok) << c.body;
        EXPECT_EQ(read(out), c.bytes) << c.body;
    }
}

TEST_F(ExtractTest, QuotedPrintableBareLineFeedsBecomeCrLf) {
    const std::string msg = message("one\ntwo caf=E9\nsoft=\nbreak\n");
    const std::string out = path("qp.txt");
    ASSERT_TRUE(DecodeQPToFile(msg, out, body_start_, body_end_));
    EXPECT_EQ(read(out), "one\r\ntwo caf\xE9\r\nsoftbreak\r\n");
}

TEST_F(ExtractTest, QuotedPrintableBadEscapeWritesTheFileAndFails) {
    const std::string msg = message("a=ZZb\r\n\xE9t\xE9\r\n");
    const std::string out = path("qp.txt");
    int32_t error = -1;
    EXPECT_FALSE(DecodeQPToFile(msg, out, body_start_, body_end_, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read(out),
              "a\xFA"
              "b\r\n\xE9t\xE9\r\n");
}

// Parts larger than the read window, cut at awkward places, decode as the one-shot decoders do.
TEST_F(ExtractTest, WindowedDecodingEqualsTheOneShotDecoders) {
    const std::string raw = RandomBytes(3 * 1024 * 1024 + 17, 2);
    const std::string b64 = FoldLines(EncodeBase64(raw), 76, "\r\n");
    std::string msg = message(b64);
    const std::string out = path("big.bin");
    ASSERT_TRUE(DecodeBase64ToFile(msg, out, body_start_, body_end_));
    EXPECT_TRUE(read(out) == raw);

    // Quoted-printable text whose escapes, soft breaks and trailing spaces fall on every
    // position relative to the window boundaries.
    std::string qp;
    std::mt19937 rng(5);
    const char* pieces[] = {"=3D", "=\r\n", "  \r\n", "x", "\xE9", "\t\n", "=E9", "= \n", "=Z"};
    while (qp.size() < 2'200'000) qp += pieces[rng() % 9];
    msg = message(qp);
    std::vector<char> once(qp.size() * 2 + 1);
    std::size_t n = 0;
    const int result = DecodeQPBytes(qp.data(), qp.size(), once.data(), &n);
    EXPECT_EQ(DecodeQPToFile(msg, out, body_start_, body_end_), result == 0);
    EXPECT_TRUE(read(out) == std::string(once.data(), n));
}

// A range split among threads decodes to what one decoder reading it whole writes, with the same
// verdict: pieces cut on line starts, cut inside long lines, after padding or a NUL byte that
// ends the text, with a stray character in an early piece and a cut-off group at the end.
TEST_F(ExtractTest, DecodingInPiecesOnSeveralThreadsEqualsOneDecoder) {
    const std::string raw = RandomBytes(150'000, 3);
    const std::string b64 = EncodeBase64(raw);
    std::string qp;
    std::mt19937 rng(6);
    const char* bits[] = {"=3D", "=\r\n", "  \r\n", "x", "\xE9", "\t\n", "=E9", "= \n", "=Z", "ab"};
    while (qp.size() < 120'000) qp += bits[rng() % 10];
    const struct {
        const char* what;
        bool base64;
        std::string body;
    } cases[] = {
        {"base64 in lines of 76", true, FoldLines(b64, 76, "\r\n")},
        {"base64 in one line", true, b64},
        {"base64 in lines of 75", true, FoldLines(b64, 75, "\n")},
        {"base64 ended by padding", true,
         FoldLines(b64.substr(0, 40'000) + "QQ==" + b64.substr(40'000), 76, "\r\n")},
        {"base64 with a stray character and a cut-off group", true,
         FoldLines(b64.substr(0, 5'000) + "*" + b64.substr(5'000) + "Q", 76, "\r\n")},
        {"quoted-printable", false, qp},
        {"quoted-printable ended by a NUL byte", false, qp.substr(0, 50'000) + '\0' + qp},
    };
    const DecodeSplit splits[] = {{1000, 0, 2}, {77, 0, 3}, {1 << 16, 0, 2}};
    for (const auto& c : cases) {
        const std::string msg = message(c.body, "\r\n--after\r\n");
        const std::string out = path("whole.bin");
        const auto encoding =
            c.base64 ? TransferEncoding::kBase64 : TransferEncoding::kQuotedPrintable;
        auto decode = [&](const std::string& to, const DecodeSplit& split) {
            return DecodeToFile(encoding, msg, to, body_start_, body_end_, nullptr, split);
        };
        const bool whole_ok = decode(out, DecodeSplit{});
        const std::string whole = read(out);
        ASSERT_GT(whole.size(), 10'000u) << c.what;
        for (const auto& split : splits) {
            const std::string pieces = path("pieces.bin");
            EXPECT_EQ(decode(pieces, split), whole_ok) << c.what << ", pieces of " << split.piece;
            EXPECT_TRUE(read(pieces) == whole) << c.what << ", pieces of " << split.piece;
        }
    }
}

// A write that fails half-way ends every thread of a split decoding: false with the error of the
// write, the bytes before it in the file, nothing waiting for a turn that never comes. The file
// size limit makes the write fail (in a child, so that the limit stays there).
TEST_F(ExtractTest, AFailedWriteEndsASplitDecoding) {
    const std::string raw = RandomBytes(600'000, 9);
    const std::string msg = message(FoldLines(EncodeBase64(raw), 76, "\r\n"));
    const std::string out = path("limited.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // a thread left waiting ends the child instead of the run
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200'000, 200'000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        int32_t error = 0;
        const bool ok = DecodeToFile(TransferEncoding::kBase64, msg, out, body_start_, body_end_,
                                     &error, DecodeSplit{10'000, 0, 3});
        _exit(!ok && error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string written = read(out);
    EXPECT_LE(written.size(), 200'000u);
    EXPECT_TRUE(written == raw.substr(0, written.size()));
}

TEST_F(ExtractTest, UuencodedBlockStopsAtEnd) {
    // "Cat" is #0V%T; the zero-count line "`" precedes "end"; text after "end" is not written.
    const std::string block = "#0V%T\r\n`\r\nend\r\n";
    const std::string msg = message(block, "after the block\r\n");
    const std::string out = path("cat.txt");
    ASSERT_TRUE(UudecodeToFile(msg, out, body_start_, body_end_ + 17));
    EXPECT_EQ(read(out), "Cat");
}

TEST_F(ExtractTest, UuencodedLinesOfEveryLength) {
    // A 45-byte line, a line that ends mid-group, a line whose trailing spaces were lost in
    // transit (they stand for zero bits), and an empty line (nothing).
    const std::string raw45 = "The quick brown fox jumps over the lazy dog!!";
    std::string line45 = "M";
    for (std::size_t i = 0; i < 45; i += 3) {
        const auto* b = reinterpret_cast<const unsigned char*>(raw45.data() + i);
        const unsigned v[4] = {static_cast<unsigned>(b[0] >> 2), (b[0] & 3u) << 4 | b[1] >> 4,
                               (b[1] & 15u) << 2 | b[2] >> 6, b[2] & 63u};
        for (unsigned s : v) line45 += static_cast<char>(s ? s + 32 : '`');
    }
    const std::string block = line45 + "\n" + "\"0V$`\n" + "%0V%T80\n" + "\n" + "`\n" + "end\n";
    const std::string msg = message(block);
    const std::string out = path("uu.bin");
    ASSERT_TRUE(UudecodeToFile(msg, out, body_start_, body_end_));
    EXPECT_EQ(read(out), raw45 + "Ca" + "Cata\0"s);
}

TEST_F(ExtractTest, UuencodedRangeEndStopsBeforeEnd) {
    const std::string msg = message("!00``\n!10``\nend\n");
    const std::string out = path("uu.bin");
    ASSERT_TRUE(UudecodeToFile(msg, out, body_start_, body_start_ + 6));
    EXPECT_EQ(read(out), "A");
}

using Writer = bool (*)(const std::string&, const std::string&, int32_t, int32_t, int32_t*);

TEST_F(ExtractTest, MissingOutputFolderFails) {
    const std::string msg = message("QUJD");
    const std::string out = path("no/such/folder/out.bin");
    for (Writer w : {CopyRangeToFile, DecodeBase64ToFile, DecodeQPToFile, UudecodeToFile}) {
        int32_t error = 0;
        EXPECT_FALSE(w(msg, out, body_start_, body_end_, &error));
        EXPECT_EQ(error, ENOENT);
    }
}

TEST_F(ExtractTest, RangeOutsideTheFileFailsWithAnEmptyFile) {
    const std::string msg = message("QUJD");
    const std::string out = path("out.bin");
    for (Writer w : {CopyRangeToFile, DecodeBase64ToFile, DecodeQPToFile}) {
        int32_t error = 0;
        EXPECT_FALSE(w(msg, out, body_start_, body_end_ + 1, &error));
        EXPECT_EQ(error, EINVAL);
        EXPECT_EQ(read(out), "");
        EXPECT_FALSE(w(msg, out, -1, body_end_, nullptr));
        EXPECT_FALSE(w(msg, out, body_end_, body_start_, nullptr));
        EXPECT_FALSE(w(msg, out, body_start_, body_start_, nullptr));  // an empty part
        EXPECT_TRUE(fs::exists(out));
    }
}

TEST_F(ExtractTest, UudecodingRefusesARangeOutsideTheFile) {
    const std::string msg = message("#0V%T\n`\nend\n");
    const std::string out = path("uu.bin");
    int32_t error = 0;
    EXPECT_FALSE(UudecodeToFile(msg, out, body_start_, body_end_ + 1, &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(UudecodeToFile(msg, out, -1, body_end_));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(UudecodeToFile(msg, out, body_start_, body_start_, &error));  // an empty range
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read(out), "");
}

TEST_F(ExtractTest, MessageFileOf2GiBIsRefused) {
    const std::string msg = path("huge.eml");
    std::ofstream(msg) << "QUJD";
    fs::resize_file(msg, std::uintmax_t{1} << 31);  // sparse: no space is used
    const std::string out = path("out.bin");
    for (Writer w : {CopyRangeToFile, DecodeBase64ToFile, DecodeQPToFile}) {
        errno = 0;
        int32_t error = 0;
        EXPECT_FALSE(w(msg, out, 0, 4, &error));
        EXPECT_EQ(errno, EOVERFLOW);
        EXPECT_EQ(error, EOVERFLOW);
    }
    int32_t error = 0;
    EXPECT_FALSE(UudecodeToFile(msg, out, 0, 4, &error));
    EXPECT_EQ(error, EOVERFLOW);
}

TEST_F(ExtractTest, MissingMessageFile) {
    const std::string out = path("out.bin");
    EXPECT_FALSE(CopyRangeToFile(path("absent.eml"), out, 0, 4));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(fs::exists(out));  // created empty, as the writers always create it
    fs::remove(out);
    int32_t error = 0;
    EXPECT_FALSE(UudecodeToFile(path("absent.eml"), out, 0, 4, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExtractTest, OutputFileReplacesAndFollowsTheUmask) {
    const std::string msg = message("QUJD");
    const std::string out = path("out.bin");
    std::ofstream(out) << "an older and longer file";
    const mode_t old = ::umask(027);
    ASSERT_TRUE(DecodeBase64ToFile(msg, out, body_start_, body_end_));
    ::umask(old);
    EXPECT_EQ(read(out), "ABC");
    fs::remove(out);
    ::umask(027);
    ASSERT_TRUE(CopyRangeToFile(msg, out, body_start_, body_end_));
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ExtractTest, AnOutputThatIsTheMessageItselfIsRefusedAndTheMessageStaysWhole) {
    // Good base64, quoted-printable and raw text, and lines the uudecoder takes, so that every
    // writer succeeds on another output.
    const std::string body = "QUJD\r\n";
    const struct {
        const char* writer;
        Writer write;
    } writers[] = {{"raw copy", CopyRangeToFile},
                   {"base64", DecodeBase64ToFile},
                   {"quoted-printable", DecodeQPToFile},
                   {"uudecoding", UudecodeToFile}};
    const struct {
        const char* how;
        std::function<std::string(const std::string&)> name;
    } outputs[] = {
        {"the same path", [](const std::string& msg) { return msg; }},
        {"a hard link",
         [this](const std::string& msg) {
             fs::create_hard_link(msg, path("hard.eml"));
             return path("hard.eml");
         }},
        {"a symbolic link",
         [this](const std::string& msg) {
             fs::create_symlink(msg, path("soft.eml"));
             return path("soft.eml");
         }},
        {"the same path written another way",
         [this](const std::string&) { return (dir_ / "." / "message.eml").string(); }},
    };
    for (const auto& w : writers) {
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(w.writer) + " onto " + o.how);
            const std::string msg = message(body);
            const std::string before = read(msg);
            const std::string out = o.name(msg);
            errno = 0;
            int32_t error = 0;
            EXPECT_FALSE(w.write(msg, out, body_start_, body_end_, &error));
            EXPECT_EQ(read(msg), before);
            EXPECT_EQ(error, EINVAL);
            if (w.write != UudecodeToFile) {
                EXPECT_EQ(errno, EINVAL);
            }
            // Another output is written as usual from the same message.
            EXPECT_TRUE(w.write(msg, path("other.bin"), body_start_, body_end_, &error));
            EXPECT_EQ(error, 0);
            fs::remove(path("hard.eml"));
            fs::remove(path("soft.eml"));
        }
    }
}

TEST_F(ExtractTest, AMessageThatIsNotARegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = path("pipe.eml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& msg : {fifo, std::string("/dev/zero")}) {
        for (Writer w : {CopyRangeToFile, DecodeBase64ToFile, DecodeQPToFile, UudecodeToFile}) {
            SCOPED_TRACE(msg);
            EXPECT_FALSE(w(msg, path("out.bin"), 0, 4, nullptr));
        }
    }
}

// A pipe as output would block the writer until a reader came, for ever without one; a device
// never holds the part. Each is refused before it is opened, as a message of that kind is.
TEST_F(ExtractTest, AnOutputThatIsNotARegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = path("out.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, path("link-to-pipe"));
    const std::string body = "QUJD\r\n";
    for (const std::string& out : {fifo, path("link-to-pipe"), std::string("/dev/null")}) {
        for (Writer w : {CopyRangeToFile, DecodeBase64ToFile, DecodeQPToFile, UudecodeToFile}) {
            SCOPED_TRACE(out);
            const std::string msg = message(body);
            int32_t error = 0;
            EXPECT_FALSE(w(msg, out, body_start_, body_end_, &error));
            EXPECT_EQ(error, kErrorNotAFile);
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(MapTransferEncoding, KnowsTheSevenNames) {
    struct {
        const char* name;
        TransferEncoding value;
    } cases[] = {{"7bit", TransferEncoding::kSevenBit},
                 {"8BIT", TransferEncoding::kEightBit},
                 {"Quoted-Printable", TransferEncoding::kQuotedPrintable},
                 {"base64", TransferEncoding::kBase64},
                 {"binary", TransferEncoding::kBinary},
                 {"uuencoded", TransferEncoding::kUuencoded},
                 {"BinHex", TransferEncoding::kBinHex},
                 {"", TransferEncoding::kUnknown},
                 {"base64 ", TransferEncoding::kUnknown},
                 {"x-uuencode", TransferEncoding::kUnknown}};
    for (const auto& c : cases) EXPECT_EQ(MapTransferEncoding(c.name), c.value) << c.name;
}

}  // namespace
}  // namespace orvela
