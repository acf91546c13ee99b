// The part parser on small messages of our own, each written with LF and with CR LF line ends:
// multipart bodies (exact byte ranges, delimiter rules, missing closing delimiter, empty header
// blocks, nested multiparts), single-part bodies, uuencoded blocks in plain text, the pre-scan,
// the derived values of a record and file failures.

#include "parts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "automation/testing/tempdir.h"

namespace orvela {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Fixtures are written with LF; the CR LF variant replaces every LF.
class PartsTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        temp_.emplace("parts-test");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }

    bool Crlf() const { return GetParam(); }
    std::string Eol() const { return Crlf() ? "\r\n" : "\n"; }

    // Writes the message (LF template) in this test's line ends and keeps its bytes.
    std::string Write(const std::string& lf_text, const std::string& name = "m.eml") {
        bytes_.clear();
        for (char c : lf_text) {
            if (c == '\n' && Crlf()) bytes_ += '\r';
            bytes_ += c;
        }
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(bytes_.data(), std::streamsize(bytes_.size()));
        return path;
    }

    // Offset of the first byte of the line that starts with `lf_text` (which may span lines),
    // searched from `from`.
    int32_t LineAt(const std::string& lf_text, size_t from = 0) const {
        const size_t at = bytes_.find(Lines(lf_text), from);
        EXPECT_NE(at, std::string::npos) << lf_text;
        EXPECT_TRUE(at == 0 || bytes_[at - 1] == '\n') << lf_text;
        return static_cast<int32_t>(at);
    }
    std::string Content(const CMimePart& part) const {
        return bytes_.substr(size_t(part.start), size_t(part.end - part.start));
    }
    std::string Lines(const std::string& lf_text) const {
        std::string out;
        for (char c : lf_text) {
            if (c == '\n' && Crlf()) out += '\r';
            out += c;
        }
        return out;
    }

    PartList Parse(const std::string& path, const HeaderLines& lines, const std::string& boundary,
                   bool mime_mode = true) {
        PartList list;
        int32_t error = -1;
        EXPECT_TRUE(ParseParts(path, lines, boundary,
                               mime_mode ? BodyLayout::kMime : BodyLayout::kUuencoded, &list,
                               &error));
        EXPECT_EQ(error, 0);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->number, int32_t(i));
            EXPECT_EQ(list[i]->message_file, path);
            EXPECT_LE(list[i]->start, list[i]->end);
        }
        return list;
    }

    std::optional<automation::testing::TempDir> temp_;
    fs::path dir_;
    std::string bytes_;
};

INSTANTIATE_TEST_SUITE_P(LineEnds, PartsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CrLf" : "Lf"; });

const char kMultipart[] =
    "From: a@b.c\n"
    "Content-Type: multipart/mixed; boundary=\"XYZ\"\n"
    "\n"
    "This is the preamble.\n"
    "--XYZ--\n"  // a closing delimiter before any part closes nothing
    "--XYZ\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "Content-Transfer-Encoding: 7bit\n"
    "\n"
    "first body\n"
    "--XYZ \n"  // trailing blank: content
    "--xyz\n"   // letter case counts: content
    "--XYZX\n"
    "--XYZ\n"
    "Content-Type: application/octet-stream\n"
    "\n"
    "second body\n"
    "--XYZ--\n"
    "epilogue\n"
    "--XYZ\n"
    "\n"
    "never read\n";

TEST_P(PartsTest, MultipartRangesSkipPreambleAndEpilogue) {
    const std::string path = Write(kMultipart);
    const PartList parts = Parse(path, {}, "XYZ");
    ASSERT_EQ(parts.size(), 2u);

    // Content starts just past the empty line after the part's headers and ends at the first byte
    // of the next delimiter line, so it holds the line end before that line.
    const int32_t second = LineAt("--XYZ\nContent-Type: application");
    EXPECT_EQ(parts[0]->start, LineAt("first body"));
    EXPECT_EQ(parts[0]->end, second);
    EXPECT_EQ(Content(*parts[0]), Lines("first body\n--XYZ \n--xyz\n--XYZX\n"));
    EXPECT_EQ(parts[0]->header_lines, (Strings{"Content-Type: text/plain; charset=us-ascii",
                                               "Content-Transfer-Encoding: 7bit"}));

    EXPECT_EQ(parts[1]->start, LineAt("second body"));
    EXPECT_EQ(parts[1]->end, LineAt("--XYZ--", size_t(parts[1]->start)));
    EXPECT_EQ(Content(*parts[1]), Lines("second body\n"));
    EXPECT_EQ(parts[1]->header_lines, Strings{"Content-Type: application/octet-stream"});

    for (const auto& part : parts) {
        EXPECT_TRUE(part->auto_decode);
        EXPECT_TRUE(part->charset.empty() && part->content_type.empty() && part->file_name.empty());
    }
}

TEST_P(PartsTest, MultipartStructuralDefects) {
    // No closing delimiter: the last part is dropped. An empty header block gives no header
    // lines; an empty part has an empty range.
    const std::string path = Write(
        "Subject: defects\n"
        "\n"
        "--B\n"
        "\n"
        "no headers\n"
        "--B\n"
        "Content-Type: text/plain\n"
        "\n"
        "--B\n"
        "Content-Type: text/html\n"
        "\n"
        "<p>lost</p>\n");
    const PartList parts = Parse(path, {}, "B");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0]->header_lines.empty());
    EXPECT_EQ(parts[0]->start, LineAt("no headers"));
    EXPECT_EQ(Content(*parts[0]), Lines("no headers\n"));
    EXPECT_EQ(parts[1]->header_lines, Strings{"Content-Type: text/plain"});
    EXPECT_EQ(parts[1]->start, parts[1]->end);
    EXPECT_EQ(parts[1]->end, LineAt("--B\nContent-Type: text/html"));

    // A body without any delimiter line gives no parts.
    EXPECT_TRUE(Parse(path, {}, "NOPE").empty());
}

TEST_P(PartsTest, NestedMultipartIsOneRecordAndItsOwnList) {
    const std::string path = Write(
        "Content-Type: multipart/mixed; boundary=outer\n"
        "\n"
        "--outer\n"
        "Content-Type: multipart/alternative;\n"
        "\tboundary=\"inner\"\n"
        "\n"
        "--inner\n"
        "Content-Type: text/plain\n"
        "\n"
        "plain text\n"
        "--inner\n"
        "Content-Type: TEXT/HTML\n"
        "\n"
        "<b>html</b>\n"
        "--inner--\n"
        "--outer\n"
        "Content-Type: application/pdf\n"
        "Content-Disposition: attachment; filename=\"r.pdf\"\n"
        "\n"
        "PDF\n"
        "--outer--\n");
    HeaderLines message{"Content-Type: multipart/mixed; boundary=outer"};
    const PartList top = Parse(path, message, "outer");
    ASSERT_EQ(top.size(), 2u);
    CMimePart& alternative = *top[0];
    EXPECT_TRUE(alternative.IsMultipartAlternative());
    EXPECT_EQ(alternative.Boundary(), "inner");
    EXPECT_EQ(alternative.start, LineAt("--inner"));
    EXPECT_NE(Content(alternative).find(Lines("--inner--\n")), std::string::npos);
    EXPECT_EQ(top[1]->Filename(), "r.pdf");

    const PartList nested = Parse(path, alternative.header_lines, alternative.Boundary());
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_TRUE(nested[0]->IsText());
    EXPECT_EQ(Content(*nested[0]), Lines("plain text\n"));
    EXPECT_TRUE(nested[1]->IsHTML());
    EXPECT_FALSE(nested[1]->IsText());
    EXPECT_EQ(Content(*nested[1]), Lines("<b>html</b>\n"));

    // A part without a boundary: its nested list is one record over the whole message body.
    const PartList single = Parse(path, top[1]->header_lines, top[1]->Boundary());
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]->start, LineAt("--outer"));
    EXPECT_EQ(single[0]->end, int32_t(bytes_.size()));
    EXPECT_EQ(single[0]->header_lines, (Strings{"Content-Type: application/pdf",
                                                "Content-Disposition: attachment; "
                                                "filename=\"r.pdf\""}));
}

TEST_P(PartsTest, SinglePartCopiesContentHeaders) {
    const std::string with_headers =
        "Subject: one part\n"
        "content-disposition: inline\n"
        "Content-Type: text/html;\n"
        "\tcharset=\"utf-8\"\n"
        "X-After: 1\n"
        "CONTENT-TRANSFER-ENCODING: quoted-printable\n"
        "Content-Type: text/plain\n"
        "\n"
        "<p>body</p>\n"
        "\n"
        "more\n";
    const std::string path = Write(with_headers);
    HeaderLines lines;
    ASSERT_EQ(ReadHeaderBlock(path, &lines), 0);
    PartList parts = Parse(path, lines, "");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->start, LineAt("<p>body</p>"));
    EXPECT_EQ(parts[0]->end, int32_t(bytes_.size()));
    EXPECT_EQ(parts[0]->header_lines, (Strings{"CONTENT-TRANSFER-ENCODING: quoted-printable",
                                               "Content-Type: text/html;\n\tcharset=\"utf-8\"",
                                               "content-disposition: inline"}));
    EXPECT_TRUE(parts[0]->IsHTML());
    EXPECT_EQ(parts[0]->Charset(), "utf-8");
    EXPECT_EQ(parts[0]->TransferEncoding(), "quoted-printable");

    // Neither content header: the part is plain text in US-ASCII.
    const std::string bare = Write("Subject: bare\nDate: today\n\nhello\n", "bare.eml");
    lines.clear();
    ASSERT_EQ(ReadHeaderBlock(bare, &lines), 0);
    parts = Parse(bare, lines, "");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->header_lines, Strings{kTextPlainLine});
    EXPECT_EQ(Content(*parts[0]), Lines("hello\n"));
    EXPECT_TRUE(parts[0]->IsText());
    EXPECT_EQ(parts[0]->Charset(), "us-ascii");

    // Only a header block, no body: an empty part at the end of the file.
    const std::string header_only = Write("Subject: nothing", "empty.eml");
    parts = Parse(header_only, {"Subject: nothing"}, "");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->start, int32_t(bytes_.size()));
    EXPECT_EQ(parts[0]->end, int32_t(bytes_.size()));
}

TEST_P(PartsTest, UuencodedBlocksBecomeParts) {
    const std::string path = Write(
        "Subject: files\n"
        "\n"
        "Here are the files.\n"
        "begin 644 photo.jpg\n"
        "M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7HP,3(S-#4V-S@Y86)C9&5F9VAI\n"
        "#:FML\n"
        "`\n"
        "end\n"
        "text between blocks\n"
        "begin 600 \"odd\\name\".txt\n"
        "begin 644 inside.txt\n"
        "endless\n"
        "trailing text\n"
        "begin 644 noend.bin\n"
        "M86)C\n");
    const PartList parts = Parse(path, {"Subject: files"}, "", false);
    ASSERT_EQ(parts.size(), 3u);

    EXPECT_EQ(parts[0]->start, LineAt("Here are"));
    EXPECT_EQ(parts[0]->end, LineAt("begin 644 photo.jpg"));
    EXPECT_EQ(parts[0]->header_lines, Strings{kTextPlainLine});
    EXPECT_TRUE(parts[0]->IsText());

    // The block's range runs from just after its begin line to just after its "end" line.
    EXPECT_EQ(parts[1]->start, LineAt("M86)C9"));
    EXPECT_EQ(parts[1]->end, LineAt("text between"));
    EXPECT_EQ(parts[1]->header_lines,
              (Strings{kUuencodedLine, "content-disposition: attachment; filename=\"photo.jpg\""}));
    EXPECT_EQ(parts[1]->Filename(), "photo.jpg");
    EXPECT_EQ(parts[1]->ContentDisposition(), "attachment");
    EXPECT_EQ(parts[1]->TransferEncoding(), "uuencoded");

    // A begin line inside an open block is content; "endless" begins with "end" and closes it.
    // Quotes and backslashes in the name come back unchanged.
    EXPECT_EQ(parts[2]->start, LineAt("begin 644 inside.txt"));
    EXPECT_EQ(parts[2]->end, LineAt("trailing text"));
    EXPECT_EQ(parts[2]->Filename(), "\"odd\\name\".txt");
}

TEST_P(PartsTest, UuencodedOddBeginLines) {
    // The first begin-like line ends the text part even when it opens no block.
    std::string path = Write(
        "Subject: meeting\n"
        "\n"
        "Hello,\n"
        "begin the meeting at noon\n"
        "begin 644\n"
        "M86)C\n"
        "end\n"
        "begin 0644 a b c\n"
        "M86)C\n"
        "end\n");
    PartList parts = Parse(path, {}, "", false);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Content(*parts[0]), Lines("Hello,\n"));
    EXPECT_EQ(parts[1]->start, LineAt("M86)C"));
    // No name after the mode: an attachment without a file name.
    EXPECT_EQ(parts[1]->header_lines[1], "content-disposition: attachment");
    EXPECT_EQ(parts[1]->Filename(), "");
    EXPECT_EQ(parts[2]->Filename(), "a");
    int32_t error = -1;
    EXPECT_EQ(ScanForUuencode(path, &error), 1);
    EXPECT_EQ(error, 0);

    // "begin 6" is a begin line for the pre-scan but too short for the parser.
    path = Write("Subject: short\n\nbegin 6\nM86)C\nend\n", "short.eml");
    EXPECT_EQ(ScanForUuencode(path, &error), 1);
    EXPECT_TRUE(Parse(path, {}, "", false).empty());
}

TEST_P(PartsTest, PreScanForUuencodedBlocks) {
    const struct {
        const char* what;
        std::string text;
        int result;
    } cases[] = {
        {"block", "S: x\n\ntext\nbegin 644 a.bin\nM86)C\nend\n", 1},
        {"no data line", "S: x\n\nbegin 644 a.bin\n#86)C\nend\n", 0},
        {"M line before begin", "S: x\n\nMMM\nbegin 644 a.bin\nend\n", 0},
        {"begin in the header block", "begin 644 a.bin\nM86)C\n\nbody\n", 0},
        {"no digit", "S: x\n\nbegin abc\nM86)C\n", 0},
        {"empty body", "S: x\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t error = -1;
        EXPECT_EQ(ScanForUuencode(Write(c.text), &error), c.result);
        EXPECT_EQ(error, 0);
    }
}

TEST_P(PartsTest, PartHeaderBlockKeepsAtMost256Lines) {
    std::string text = "Subject: many\n\n--B\n";
    for (int i = 0; i < 300; ++i) text += "X-H: " + std::to_string(i) + "\n";
    text += "\nbody\n--B--\n";
    const PartList parts = Parse(Write(text), {}, "B");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->header_lines.size(), 256u);
    EXPECT_EQ(parts[0]->header_lines.back(), "X-H: 255");
    EXPECT_EQ(Content(*parts[0]), Lines("body\n"));
}

TEST(PartsRecordTest, DerivedValuesAndTests) {
    CMimePart part;
    part.header_lines = {
        "Content-Type: application/octet-stream; name=\"a.bin\"",
        "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment; filename=\"=?utf-8?Q?caf=C3=A9.bin?=\"",
        "Content-ID: <id@x>",
        "Content-Location: =?utf-8?Q?caf=C3=A9?=",
    };
    EXPECT_EQ(part.ContentType(), "application/octet-stream");
    EXPECT_EQ(part.TransferEncoding(), "base64");
    EXPECT_EQ(part.ContentDisposition(), "attachment");
    EXPECT_EQ(part.ContentID(), "<id@x>");
    EXPECT_EQ(part.Charset(), "");
    EXPECT_EQ(part.Boundary(), "");
    EXPECT_FALSE(part.IsText() || part.IsHTML() || part.IsMultipartAlternative());
    EXPECT_EQ(part.Size(), 0);

    // Decoding follows the auto-decode flag at the time of the first use; a cached value stays.
    part.auto_decode = false;
    EXPECT_EQ(part.Filename(), "=?utf-8?Q?caf=C3=A9.bin?=");
    part.auto_decode = true;
    EXPECT_EQ(part.Filename(), "=?utf-8?Q?caf=C3=A9.bin?=");
    EXPECT_EQ(part.ContentLocation(), "caf\xc3\xa9");
    part.file_name.clear();
    EXPECT_EQ(part.Filename(), "caf\xc3\xa9.bin");

    // A written cache overrides the headers; the tests ignore letter case.
    part.content_type = "Text/Plain";
    EXPECT_TRUE(part.IsText());
    part.content_type = "MULTIPART/ALTERNATIVE";
    EXPECT_TRUE(part.IsMultipartAlternative());
}

TEST(PartsFailureTest, FileFailuresStopTheWalk) {
    const automation::testing::TempDir temp("parts-fail");
    ASSERT_TRUE(temp.ok());
    const fs::path dir = temp.path();
    const std::string missing = (dir / "missing.eml").string();
    const std::string big = (dir / "big.eml").string();
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t(1) << 31), 0);  // sparse: uses no disk space
    ::close(fd);

    for (const auto& [file, code] : {std::pair{missing, ENOENT}, std::pair{big, EOVERFLOW}}) {
        SCOPED_TRACE(file);
        for (const auto& [boundary, mime] :
             {std::pair{"B", true}, std::pair{"", true}, std::pair{"", false}}) {
            PartList list;
            list.push_back(std::make_shared<CMimePart>());
            int32_t error = 0;
            EXPECT_FALSE(ParseParts(file, {"Content-Type: text/plain"}, boundary,
                                    mime ? BodyLayout::kMime : BodyLayout::kUuencoded, &list,
                                    &error));
            EXPECT_EQ(error, code);
            EXPECT_EQ(list.size(), 1u);
        }
        int32_t error = 0;
        EXPECT_EQ(ScanForUuencode(file, &error), -1);
        EXPECT_EQ(error, code);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvela
