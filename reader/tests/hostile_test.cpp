// Hostile message files: truncated and malformed structure, NUL bytes, huge header lines, huge
// header blocks, many parts, deep nesting, a file that disappears while a message is open, and a
// file too large for 32-bit offsets. Each must open or fail with a clear error code, and every
// later read must come back with a result, without a crash, a leak or unbounded work.
//
// The files are made by the cases themselves in a private temporary folder.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/testing/tempdir.h"
#include "codecs.h"
#include "encoded_words.h"
#include "extract.h"
#include "headers.h"
#include "parts.h"
#include "xfile.h"

namespace {

// The boundary of nesting level `n`: "b" and the number, appended piece by piece (GCC 12 wrongly
// reports "b" + std::to_string(n) as an overlapping copy, -Wrestrict, in Release builds).
std::string BoundaryName(int n) {
    std::string name = "b";
    name += std::to_string(n);
    return name;
}

}  // namespace

namespace orvela {
namespace {

namespace fs = std::filesystem;

// The byte-level steps of opening a message: header block, boundary, uuencode pre-scan, top-level
// parts. Returns 0 or the error code that the message's LastError would carry.
struct OpenedMessage {
    std::string file;
    HeaderLines lines;
    std::string boundary;
    PartList parts;
};

int32_t OpenMessage(const std::string& file, OpenedMessage& m) {
    m = OpenedMessage{file, {}, {}, {}};
    if (int32_t rc = ReadHeaderBlock(file, &m.lines); rc != 0) return rc;
    if (m.lines.empty()) return 514;  // ERR_INVALID_PARAMETER: empty file or empty first line
    std::string value;
    if (FindHeader("content-type", m.lines, HeaderMatch::kFirst, HeaderValue::kStripped, &value))
        GetHeaderParam(m.lines, "content-type", "boundary", EncodedWords::kKeep, &m.boundary);
    int32_t error = 0;
    bool uuencoded = false;
    if (m.boundary.empty()) {
        int scan = ScanForUuencode(file, &error);
        if (scan < 0) return error;
        uuencoded = scan == 1;
    }
    if (!ParseParts(file, m.lines, m.boundary,
                    !uuencoded ? BodyLayout::kMime : BodyLayout::kUuencoded, &m.parts, &error))
        return error;
    return 0;
}

// A part's text as the body getters load it: bytes of its range, transfer encoding undone.
// False when the file cannot be read or the text does not decode.
bool LoadText(CMimePart& part, std::string& out) {
    std::string raw(static_cast<size_t>(std::max(part.Size(), 0)), '\0');
    try {
        CXFile f(part.message_file, "rb");
        raw.resize(f.ReadAt(part.start, raw.data(), raw.size()));
    } catch (const CXFileException&) {
        return false;
    }
    raw.resize(raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0'));
    switch (MapTransferEncoding(part.TransferEncoding())) {
        case TransferEncoding::kQuotedPrintable:
            return DecodeQPText(raw.data(), raw.size(), &out) == 0;
        case TransferEncoding::kBase64:
            return DecodeBase64Text(raw.data(), raw.size(), &out) == 0;
        default:
            out = raw;
            return true;
    }
}

bool ExtractDecoded(CMimePart& part, const std::string& out) {
    const std::string& f = part.message_file;
    switch (MapTransferEncoding(part.TransferEncoding())) {
        case TransferEncoding::kQuotedPrintable:
            return DecodeQPToFile(f, out, part.start, part.end);
        case TransferEncoding::kBase64:
            return DecodeBase64ToFile(f, out, part.start, part.end);
        case TransferEncoding::kUuencoded:
            return UudecodeToFile(f, out, part.start, part.end);
        default:
            return CopyRangeToFile(f, out, part.start, part.end);
    }
}

// Nesting depth of a part's multipart content, following the first nested part down.
int NestingDepth(CMimePart& part, int limit) {
    int depth = 0;
    std::shared_ptr<CMimePart> p(std::shared_ptr<CMimePart>(), &part);
    while (depth < limit && !p->Boundary().empty()) {
        PartList nested;
        int32_t error = 0;
        if (!ParseParts(p->message_file, p->header_lines, p->Boundary(), BodyLayout::kMime, &nested,
                        &error))
            return -1;
        if (nested.empty()) break;
        p = nested.front();
        ++depth;
    }
    return depth;
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

class HostileFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    std::string Path(const std::string& name) const { return temp_.File(name); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        return temp_.Write(name, bytes);
    }

    const automation::testing::TempDir temp_{"hostile-test"};
};

std::string Multipart(const std::string& boundary, const std::string& body) {
    return "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"" + boundary +
           "\"\r\n\r\n" + body;
}

std::string Part(const std::string& boundary, const std::string& headers,
                 const std::string& content) {
    return "--" + boundary + "\r\n" + headers + "\r\n" + content;
}

// One row per hostile file: how it is made, what opening it gives, and what must hold after.
struct HostileCase {
    const char* name;
    std::function<std::string()> bytes;
    int32_t open_error;                  // 0: opens
    int parts;                           // expected number of top-level parts, -1: not checked
    std::optional<std::string> subject;  // expected raw Subject value; nullopt: absent
};

std::string HugeHeaderBlock() {
    std::string s;
    s.reserve(100000 * 16 + 64);
    for (int i = 0; i < 100000; ++i) s += "X-Line-" + std::to_string(i) + ": v\r\n";
    s += "Subject: after the cut\r\n\r\nbody\r\n";
    return s;
}

std::string TenThousandParts() {
    std::string body;
    for (int i = 0; i < 10000; ++i)
        body += Part("b", "Content-Type: text/plain\r\n", "part " + std::to_string(i) + "\r\n");
    return Multipart("b", body + "--b--\r\n");
}

const HostileCase kCases[] = {
    {"truncated multipart: last part and closing delimiter cut off",
     [] {
         return Multipart("b", Part("b", "Content-Type: text/plain\r\n", "first\r\n") +
                                   Part("b",
                                        "Content-Type: application/octet-stream\r\n"
                                        "Content-Transfer-Encoding: base64\r\n",
                                        "QUJDRE"));
     },
     0, 1, "parts"},
    {"truncated multipart: cut inside a part's header block",
     [] {
         return Multipart("b", Part("b", "Content-Type: text/plain\r\n", "first\r\n") +
                                   "--b\r\nContent-Type: text/pl");
     },
     0, 1, "parts"},
    {"boundary declared, no delimiter anywhere", [] { return Multipart("b", "just text\r\n"); }, 0,
     0, "parts"},
    {"no end of the header block", [] { return std::string("Subject: only\r\nX-A: b"); }, 0, 1,
     "only"},
    {"empty file", [] { return std::string(); }, 514, 0, std::nullopt},
    {"first line empty", [] { return std::string("\r\nSubject: late\r\n\r\nbody"); }, 514, 0,
     std::nullopt},
    {"NUL bytes in header and body",
     [] {
         using namespace std::string_literals;
         return "Subject: a\0b\r\nX-N\0: c\r\n\r\nbody\0tail\r\n\0\0\0"s;
     },
     0, 1, "a"},  // a value ends at its first NUL
    {"1 MB header line",
     [] { return "X-Long: " + std::string(1 << 20, 'a') + "\r\nSubject: s\r\n\r\nbody\r\n"; }, 0, 1,
     "s"},
    {"1 MB body line without end",
     [] {
         return Multipart(
             "b", Part("b", "Content-Type: text/plain\r\n", std::string(1 << 20, 'x') + "\r\n") +
                      "--b--\r\n");
     },
     0, 1, "parts"},
    {"100,000 header lines: only the first 256 are kept", HugeHeaderBlock, 0, 1, std::nullopt},
    {"10,000 parts", TenThousandParts, 0, 10000, "parts"},
    {"part header block that never ends",
     [] {
         std::string s = Multipart("b", "--b\r\n");
         for (int i = 0; i < 5000; ++i) s += "X-H" + std::to_string(i) + ": v\r\n";
         return s + "\r\ncontent\r\n--b--\r\n";
     },
     0, 1, "parts"},
    {"uuencoded block without end, begin line with a huge name",
     [] {
         return "Subject: uu\r\n\r\ntext\r\nbegin 644 " + std::string(100000, 'n') + "\r\nM" +
                std::string(60, '!') + "\r\n";
     },
     0, 1, "uu"},
    {"base64 part full of foreign bytes",
     [] {
         std::string junk;
         for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i * 7);
         return Multipart(
             "b", Part("b", "Content-Transfer-Encoding: base64\r\n", junk + "\r\n") + "--b--\r\n");
     },
     0, 1, "parts"},
};

TEST_F(HostileFileTest, OpensOrFailsCleanlyAndEveryReadReturns) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("case.eml", c.bytes());
        OpenedMessage m;
        ASSERT_EQ(OpenMessage(file, m), c.open_error);
        if (c.open_error != 0) continue;

        EXPECT_LE(m.lines.size(), static_cast<size_t>(kMaxHeaderIndex) + 1);
        EXPECT_EQ(GetHeaderValue(m.lines, "Subject", HeaderMatch::kFirst, EncodedWords::kKeep),
                  c.subject);
        GetHeaderValue(m.lines, "Subject", HeaderMatch::kAll, EncodedWords::kDecode);
        if (c.parts >= 0) {
            EXPECT_EQ(m.parts.size(), static_cast<size_t>(c.parts));
        }

        const int32_t size = static_cast<int32_t>(fs::file_size(file));
        for (size_t i = 0; i < m.parts.size(); ++i) {
            CMimePart& p = *m.parts[i];
            EXPECT_EQ(p.number, static_cast<int32_t>(i));
            EXPECT_LE(0, p.start);
            EXPECT_LE(p.start, p.end);
            EXPECT_LE(p.end, size);
            // Bounded work: read and extract the first and last few parts only.
            if (i < 3 || i + 3 >= m.parts.size()) {
                std::string text;
                LoadText(p, text);
                ExtractDecoded(p, Path("out.bin"));
                PartList nested;
                int32_t error = 0;
                EXPECT_TRUE(ParseParts(file, p.header_lines, p.Boundary(), BodyLayout::kMime,
                                       &nested, &error));
            }
        }
    }
}

TEST_F(HostileFileTest, ManyPartsAreNumberedInFileOrder) {
    const std::string file = Write("many.eml", TenThousandParts());
    OpenedMessage m;
    ASSERT_EQ(OpenMessage(file, m), 0);
    ASSERT_EQ(m.parts.size(), 10000u);
    std::string text;
    ASSERT_TRUE(LoadText(*m.parts[9999], text));
    EXPECT_EQ(text, "part 9999\r\n");
    ASSERT_TRUE(LoadText(*m.parts[0], text));
    EXPECT_EQ(text, "part 0\r\n");
}

TEST_F(HostileFileTest, HeaderLookupStopsAtTheKeptLines) {
    const std::string file = Write("long-header.eml", HugeHeaderBlock());
    OpenedMessage m;
    ASSERT_EQ(OpenMessage(file, m), 0);
    EXPECT_EQ(m.lines.size(), 256u);
    EXPECT_EQ(m.lines.back(), "X-Line-255: v");
    EXPECT_FALSE(
        GetHeaderValue(m.lines, "Subject", HeaderMatch::kFirst, EncodedWords::kKeep).has_value());
    // The parser skips the whole header block on its own: the body is the only part.
    ASSERT_EQ(m.parts.size(), 1u);
    std::string body;
    ASSERT_TRUE(LoadText(*m.parts[0], body));
    EXPECT_EQ(body, "body\r\n");
}

TEST_F(HostileFileTest, DeepNestingIsWalkedLevelByLevel) {
    constexpr int kDepth = 200;
    std::string head = "Subject: deep\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
    std::string tail;
    for (int i = 0; i < kDepth; ++i) {
        const std::string b = BoundaryName(i);
        const std::string inner = BoundaryName(i + 1);
        head += "--" + b + "\r\n";
        head += i + 1 < kDepth ? "Content-Type: multipart/mixed; boundary=\"" + inner + "\"\r\n\r\n"
                               : std::string("Content-Type: text/plain\r\n\r\nleaf\r\n");
        tail = "--" + b + "--\r\n" + tail;
    }
    const std::string file = Write("deep.eml", head + tail);
    OpenedMessage m;
    ASSERT_EQ(OpenMessage(file, m), 0);
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(NestingDepth(*m.parts[0], kDepth + 10), kDepth - 1);
}

// Nested multipart messages of two shapes. Self-similar: every level reuses the message's
// boundary "S", so each nested list, cut from the whole file, would hold the parts of the levels
// around it again. Distinct: level n has boundary "bn", its list the one part of the next level.
enum class Nesting { kSelfSimilar, kDistinct };

std::string NestedMessage(Nesting shape, int depth) {
    std::string text = "Subject: nested\r\nContent-Type: multipart/mixed; boundary=\"" +
                       std::string(shape == Nesting::kSelfSimilar ? "S" : "b0") + "\"\r\n\r\n";
    auto boundary = [&](int level) {
        return shape == Nesting::kSelfSimilar ? std::string("S") : BoundaryName(level);
    };
    for (int i = 0; i < depth; ++i) {
        text += "--" + boundary(i) + "\r\n";
        text += i + 1 < depth
                    ? "Content-Type: multipart/mixed; boundary=\"" + boundary(i + 1) + "\"\r\n\r\n"
                    : std::string("Content-Type: text/plain\r\n\r\nleaf\r\n");
    }
    for (int i = depth - 1; i >= 0; --i) text += "--" + boundary(i) + "--\r\n";
    return text;
}

// What walking every nested list of a message finds, the way GetAttachments cuts them.
struct NestedWalk {
    long parts = 0;    // records in every list, the message's own included
    long refused = 0;  // lists refused: their delimiters lie outside their part
    int deepest = 0;   // nesting level of the deepest part (0: a part of the message)
    std::string leaf;  // content type of the last part visited
    bool operator==(const NestedWalk&) const = default;
};

// Walks depth first with a stack of its own; -1 in `parts` when a walk failed.
NestedWalk WalkNested(const std::string& file) {
    NestedWalk w;
    OpenedMessage m;
    if (OpenMessage(file, m) != 0) return {-1, 0, 0, {}};
    std::vector<std::pair<std::shared_ptr<CMimePart>, int>> stack;
    for (auto it = m.parts.rbegin(); it != m.parts.rend(); ++it) stack.emplace_back(*it, 0);
    w.parts = static_cast<long>(m.parts.size());
    while (!stack.empty()) {
        auto [part, level] = stack.back();
        stack.pop_back();
        w.deepest = std::max(w.deepest, level);
        w.leaf = part->ContentType();
        if (part->Boundary().empty()) continue;
        PartList nested;
        int32_t error = 0;
        const NestedParts result = ParseNestedParts(*part, part->Boundary(), &nested, &error);
        if (result == NestedParts::kFileFailure) return {-1, 0, 0, {}};
        if (result == NestedParts::kOutside) ++w.refused;
        w.parts += static_cast<long>(nested.size());
        for (auto it = nested.rbegin(); it != nested.rend(); ++it)
            stack.emplace_back(*it, level + 1);
    }
    return w;
}

// Runs `work` in a child process whose address space may grow by no more than `room` bytes beyond
// what it starts with, so that a reader whose memory runs away fails here (its allocations fail)
// instead of exhausting the machine. The child's exit status: 0 when `work` returned true.
int InBoundedChild(size_t room, const std::function<bool()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{now + room, now + room};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        try {
            _exit(work() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(2);
        }
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(HostileFileTest, NestedPartsAreFoundInBoundedMemory) {
    struct Case {
        Nesting shape;
        int depth;
        NestedWalk expected;
    };
    std::vector<Case> cases;
    for (int depth : {10, 250, 1500, 10000}) {
        // Every level is a part of the message; inside none of them lie their own delimiters.
        cases.push_back({Nesting::kSelfSimilar, depth, {depth, depth - 1, 0, "text/plain"}});
        // One part per level, each list cut from the delimiters inside its part.
        cases.push_back({Nesting::kDistinct, depth, {depth, 0, depth - 1, "text/plain"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.shape == Nesting::kSelfSimilar ? "self-similar, depth " : "distinct, depth ") +
            std::to_string(c.depth));
        const std::string file = Write("nested.eml", NestedMessage(c.shape, c.depth));
        // The file is made before the child starts: the limit is for the reader alone.
        const int status =
            InBoundedChild(64u << 20, [&] { return WalkNested(file) == c.expected; });
        EXPECT_EQ(status, 0) << "1: other results, 2: out of memory";
        if (c.depth <= 250) {
            EXPECT_EQ(WalkNested(file), c.expected);
        }
    }
}

TEST_F(HostileFileTest, FileThatDisappearsAfterOpen) {
    const std::string file =
        Write("gone.eml", Multipart("b", Part("b",
                                              "Content-Type: text/plain\r\n"
                                              "Content-Transfer-Encoding: base64\r\n",
                                              "aGVsbG8=\r\n") +
                                             Part("b",
                                                  "Content-Type: multipart/mixed; "
                                                  "boundary=c\r\n",
                                                  "--c\r\n\r\nx\r\n--c--\r\n") +
                                             "--b--\r\n"));
    OpenedMessage m;
    ASSERT_EQ(OpenMessage(file, m), 0);
    ASSERT_EQ(m.parts.size(), 2u);
    ASSERT_TRUE(fs::remove(file));

    std::string text = "before";
    EXPECT_FALSE(LoadText(*m.parts[0], text));
    EXPECT_EQ(text, "before");
    const std::string out = Path("out.bin");
    EXPECT_FALSE(DecodeBase64ToFile(file, out, m.parts[0]->start, m.parts[0]->end));
    EXPECT_FALSE(CopyRangeToFile(file, out, m.parts[0]->start, m.parts[0]->end));
    EXPECT_FALSE(DecodeQPToFile(file, out, m.parts[0]->start, m.parts[0]->end));
    EXPECT_FALSE(UudecodeToFile(file, out, m.parts[0]->start, m.parts[0]->end));
    PartList nested;
    int32_t error = 0;
    EXPECT_FALSE(ParseParts(file, m.parts[1]->header_lines, m.parts[1]->Boundary(),
                            BodyLayout::kMime, &nested, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(nested.empty());
    EXPECT_EQ(ScanForUuencode(file, &error), -1);
    EXPECT_EQ(error, ENOENT);
    OpenedMessage again;
    EXPECT_EQ(OpenMessage(file, again), ENOENT);
}

TEST_F(HostileFileTest, FileOf2GiBOrMoreIsRefusedWithEoverflow) {
    const std::string header = "Subject: big\r\n\r\nbody\r\n";
    const std::string file = Write("sparse.eml", header);
    // A sparse file: 2^31 bytes, of which only the header is written.
    ASSERT_EQ(truncate(file.c_str(), int64_t{1} << 31), 0);
    OpenedMessage m;
    EXPECT_EQ(OpenMessage(file, m), EOVERFLOW);
    EXPECT_TRUE(m.lines.empty());
    int32_t error = 0;
    EXPECT_EQ(ScanForUuencode(file, &error), -1);
    EXPECT_EQ(error, EOVERFLOW);
    PartList parts;
    EXPECT_FALSE(ParseParts(file, {}, "", BodyLayout::kMime, &parts, &error));
    EXPECT_EQ(error, EOVERFLOW);
    const std::string out = Path("out.bin");
    EXPECT_FALSE(CopyRangeToFile(file, out, 0, 10));
    EXPECT_FALSE(DecodeBase64ToFile(file, out, 0, 10));
    EXPECT_FALSE(UudecodeToFile(file, out, 0, 10));
    ASSERT_EQ(truncate(file.c_str(), (int64_t{1} << 32) + 5), 0);
    EXPECT_EQ(OpenMessage(file, m), EOVERFLOW);
}

TEST_F(HostileFileTest, HugeLinesAreNotHeldInMemory) {
    // A 64 MB body line (sparse, NUL bytes) in a multipart message and in a plain one: the part
    // parser and the uuencode pre-scan look only at the start of each line.
    const std::string multipart = Write("wide-mp.eml", Multipart("b", "--b\r\n\r\n"));
    const std::string plain = Write("wide.eml", "Subject: wide\r\n\r\n");
    for (const std::string& file : {multipart, plain}) {
        ASSERT_EQ(truncate(file.c_str(), fs::file_size(file) + (64 << 20)), 0);
        const long before = PeakRssKb();
        OpenedMessage m;
        ASSERT_EQ(OpenMessage(file, m), 0);
        EXPECT_LT(PeakRssKb() - before, 32 * 1024) << file;
    }
}

// A header value with a NUL byte (a file with NULs in its header block): the value ends at the
// NUL for both forms of the decoder, and the decoded value never outgrows the text before it,
// even when a malformed word's text runs on past the word's "?=".
TEST(HostileHeaderValue, DecodingEndsAtTheFirstNul) {
    using namespace std::string_literals;
    const std::string value = "=?ut-q????qi?=abcdefghijklmnopqrstuvwxyz\0after the NUL byte"s;
    const std::string text = value.substr(0, value.find('\0'));
    std::string c_string(text.size() + 1, '\x7f');
    DecodeHeaderValue(c_string.data(), value.c_str(), c_string.size());
    c_string.resize(std::strlen(c_string.c_str()));
    const std::string via_string = DecodeHeaderValue(std::string_view(value));
    EXPECT_LE(via_string.size(), text.size());
    EXPECT_EQ(via_string, c_string);
    EXPECT_EQ(via_string, DecodeHeaderValue(std::string_view(text)));
}

}  // namespace
}  // namespace orvela

// The same hostile files through the Message and Attachment objects, as a client meets them.
#if __has_include("orvela_server.h")
#include "orvela_server.h"

namespace orvela_test {
namespace {

class HostileObjectTest : public OrvelaServer {
  protected:
    // Opens `path` on a new Message; returns the object (open or not) and the outcome.
    ComPtr<IMessage> TryOpen(const std::string& path, VARIANT_BOOL& ok, LONG& error) {
        ComPtr<IMessage> m = Create<IMessage>("Orvela.Message");
        ok = VARIANT_FALSE;
        error = -1;
        if (!m) return m;
        EXPECT_EQ(m->Open(B(path).get(), &ok), S_OK);
        EXPECT_EQ(m->get_LastError(&error), S_OK);
        return m;
    }

    // Every member of an attachment that reads the record or the file, bounded to a few parts.
    void ReadAttachment(IAttachment* a, int depth) {
        Get(a, &IAttachment::get_ContentType);
        Get(a, &IAttachment::get_Filename);
        Get(a, &IAttachment::get_ContentDisposition);
        Get(a, &IAttachment::get_TransferEncoding);
        Get(a, &IAttachment::get_Charset);
        LONG size = -1;
        EXPECT_EQ(a->GetSize(&size), S_OK);
        EXPECT_GE(size, 0);
        VARIANT_BOOL done = VARIANT_TRUE;
        EXPECT_EQ(a->Extract(B(Path("out.bin")).get(), VARIANT_TRUE, &done), S_OK);
        EXPECT_EQ(a->Extract(B(Path("out.bin")).get(), VARIANT_FALSE, &done), S_OK);
        if (depth > 0) {
            auto nested = Attachments(a);
            for (size_t i = 0; i < nested.size() && i < 3; ++i)
                if (nested[i]) ReadAttachment(nested[i].get(), depth - 1);
        }
    }
};

TEST_F(HostileObjectTest, OpensOrFailsWithLastErrorAndEveryMemberReturns) {
    for (const auto& c : orvela::kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("case.eml", c.bytes());
        VARIANT_BOOL ok;
        LONG error;
        ComPtr<IMessage> m = TryOpen(file, ok, error);
        ASSERT_TRUE(m);
        EXPECT_EQ(ok, c.open_error == 0 ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(error, c.open_error);
        LONG count = -1;
        EXPECT_EQ(m->GetPartsCount(&count), S_OK);
        EXPECT_EQ(count, c.open_error == 0 ? c.parts : 0);
        if (c.open_error != 0) continue;

        Variant headers;
        EXPECT_EQ(m->GetHeaders(&headers), S_OK);
        EXPECT_LE(Elements(headers.Raw()).size(), 256u);
        BSTR subject = nullptr;
        EXPECT_EQ(m->GetHeader(B("Subject").get(), VARIANT_TRUE, VARIANT_FALSE, &subject), S_OK);
        EXPECT_EQ(subject != nullptr, c.subject.has_value());
        SysFreeString(subject);
        Get(m.get(), &IMessage::get_Body);
        Get(m.get(), &IMessage::get_BodyHTML);
        Variant recipients;
        EXPECT_EQ(m->GetRecipients(B("To").get(), VARIANT_TRUE, &recipients), S_OK);
        DATE date = -1;
        EXPECT_EQ(m->get_Date(&date), S_OK);

        auto parts = Attachments(m.get());
        EXPECT_EQ(parts.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < parts.size(); ++i) {
            ASSERT_TRUE(parts[i]);
            if (i < 3 || i + 3 >= parts.size()) ReadAttachment(parts[i].get(), 1);
        }
        EXPECT_EQ(m->Close(), S_OK);
    }
}

TEST_F(HostileObjectTest, DeepNestingThroughGetAttachments) {
    constexpr int kDepth = 100;
    std::string head = "Subject: deep\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
    std::string tail;
    for (int i = 0; i < kDepth; ++i) {
        const std::string b = BoundaryName(i);
        head += "--" + b + "\r\n";
        head += i + 1 < kDepth ? "Content-Type: multipart/mixed; boundary=\"b" +
                                     std::to_string(i + 1) + "\"\r\n\r\n"
                               : std::string("Content-Type: text/plain\r\n\r\nleaf\r\n");
        tail = "--" + b + "--\r\n" + tail;
    }
    ComPtr<IMessage> m = Open(Write("deep.eml", head + tail));
    ASSERT_TRUE(m);
    auto level = Attachments(m.get());
    int depth = 0;
    while (level.size() == 1 && level[0] &&
           Get(level[0].get(), &IAttachment::get_ContentType) == "multipart/mixed") {
        level = Attachments(level[0].get());
        ++depth;
    }
    EXPECT_EQ(depth, kDepth - 1);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(Get(level[0].get(), &IAttachment::get_ContentType), "text/plain");
    // No transfer encoding named: the raw copy is what can be extracted.
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(level[0]->Extract(B(Path("leaf.txt")).get(), VARIANT_FALSE, &done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    EXPECT_EQ(ReadAll(Path("leaf.txt")), "leaf\r\n");
}

TEST_F(HostileObjectTest, FileThatDisappearsBetweenOpenAndBody) {
    const std::string file =
        Write("gone.eml",
              "Subject: gone\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "aGVsbG8=\r\n"
              "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;"
              " filename=\"a.bin\"\r\n\r\nxyz\r\n--b--\r\n");
    ComPtr<IMessage> m = Open(file);
    ASSERT_TRUE(m);
    auto parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_TRUE(std::filesystem::remove(file));

    // A small message's bodies come from the bytes Open read; everything else reads the file
    // again by name and finds nothing.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "hello");
    EXPECT_EQ(Get(m.get(), &IMessage::get_BodyHTML), "");
    // What was read at Open stays readable.
    BSTR subject = nullptr;
    EXPECT_EQ(m->GetHeader(B("Subject").get(), VARIANT_TRUE, VARIANT_FALSE, &subject), S_OK);
    EXPECT_EQ(Take(subject), "gone");
    EXPECT_EQ(Get(parts[1].get(), &IAttachment::get_Filename), "a.bin");
    for (VARIANT_BOOL decode : {VARIANT_TRUE, VARIANT_FALSE}) {
        VARIANT_BOOL done = VARIANT_TRUE;
        EXPECT_EQ(parts[1]->Extract(B(Path("a.bin")).get(), decode, &done), S_OK);
        EXPECT_EQ(done, VARIANT_FALSE);
    }
    auto nested = Attachments(parts[0].get());
    EXPECT_TRUE(nested.empty());
    EXPECT_EQ(m->Close(), S_OK);

    VARIANT_BOOL ok;
    LONG error;
    TryOpen(file, ok, error);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(error, ENOENT);

    // A message too large to be kept from Open: its body is read by name and is gone.
    const std::string large =
        Write("gone-large.eml",
              "Subject: gone\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" +
                  std::string(100 * 1024, 'x') + "\r\n--b--\r\n");
    ComPtr<IMessage> big = Open(large);
    ASSERT_TRUE(big);
    ASSERT_TRUE(std::filesystem::remove(large));
    EXPECT_EQ(Get(big.get(), &IMessage::get_Body), "");
}

TEST_F(HostileObjectTest, FileOf2GiBIsRefusedWithEoverflow) {
    const std::string file = Write("sparse.eml", "Subject: big\r\n\r\nbody\r\n");
    ASSERT_EQ(truncate(file.c_str(), int64_t{1} << 31), 0);
    VARIANT_BOOL ok;
    LONG error;
    ComPtr<IMessage> m = TryOpen(file, ok, error);
    ASSERT_TRUE(m);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(error, EOVERFLOW);
    Variant headers;
    EXPECT_EQ(m->GetHeaders(&headers), E_FAIL);  // not open
    LONG count = -1;
    EXPECT_EQ(m->GetPartsCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace orvela_test
#endif  // orvela_server.h
