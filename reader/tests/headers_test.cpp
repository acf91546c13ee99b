// Header blocks and header lookups: reading the block of a message file (the 256-line cut, long
// lines, failures), the key matching rules, continuation lines with and without get_all, and the
// parameters of structured headers.

#include "headers.h"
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

// Gives each test a private folder and a way to put raw bytes into a file there.
class HeadersFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("headers-test");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs without
        // its folder.
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }

    std::string Write(const std::string& name, const std::string& bytes) {
        return temp_->Write(name, bytes);
    }

    // Optional so that the folder is made in SetUp, where its failure can be asserted, and
    // released in TearDown.
    std::optional<automation::testing::TempDir> temp_;
    fs::path dir_;
};

// The block ends at the first empty line or at the end of the file. Lines lose their CR LF or LF
// but are not unfolded: a continuation line stays an entry of its own with its leading tab.
TEST_F(HeadersFileTest, ReadsTheFirstHeaderBlock) {
    // Used for both the input and the expected line, so a long line that came back split or
    // shortened would show up as a difference.
    const std::string long_value(700, 'v');
    const struct {
        const char* what;
        std::string bytes;
        Strings lines;
    } cases[] = {
        {"empty file", "", {}},
        {"first line empty", "\r\nSubject: late\r\n", {}},
        {"CR LF block, body not read",
         "Subject: Hi\r\nTo: a@b.c\r\n\tcont\r\n\r\nFrom: body@x.y\r\n",
         {"Subject: Hi", "To: a@b.c", "\tcont"}},
        {"LF block without body", "Subject: Hi\nX-A: 1\n", {"Subject: Hi", "X-A: 1"}},
        {"long line does not end the block",
         "X-Long: " + long_value + "\r\nSubject: after\r\n\r\n",
         {"X-Long: " + long_value, "Subject: after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderLines lines;
        // An empty file and an empty first line are no errors here: both return 0 with no lines,
        // and the caller has to tell that apart from a read failure.
        EXPECT_EQ(ReadHeaderBlock(Write("m.eml", c.bytes), &lines), 0);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(HeadersFileTest, KeepsAtMost256Lines) {
    std::string bytes;
    for (int i = 1; i <= 300; ++i) {
        bytes += (i == 280 ? "X-Late: found\r\n" : "X-Line: " + std::to_string(i) + "\r\n");
    }
    bytes += "\r\nbody\r\n";
    HeaderLines lines;
    ASSERT_EQ(ReadHeaderBlock(Write("m.eml", bytes), &lines), 0);
    ASSERT_EQ(lines.size(), 256u);
    EXPECT_EQ(lines.front(), "X-Line: 1");
    EXPECT_EQ(lines.back(), "X-Line: 256");
    std::string out;
    EXPECT_FALSE(FindHeader("X-Late", lines, HeaderMatch::kAll, HeaderValue::kStripped, &out));
}

TEST_F(HeadersFileTest, FailuresGiveTheSystemErrorCode) {
    // A marker entry: after each failure the caller's list must still hold exactly this, neither
    // cleared nor partly filled.
    HeaderLines lines{"kept"};
    EXPECT_EQ(ReadHeaderBlock((dir_ / "missing.eml").string(), &lines), ENOENT);
    // A directory exists but cannot be read as a file, so this failure differs from the missing
    // name above.
    EXPECT_EQ(ReadHeaderBlock(dir_.string(), &lines), EISDIR);
    EXPECT_EQ(lines, Strings{"kept"});

    const std::string big = (dir_ / "big.eml").string();
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to 2^31 = 2147483648 bytes, one more than a signed 32-bit offset can hold,
    // without writing any data. The shift is done in 64 bits because it would not fit an int.
    ASSERT_EQ(::ftruncate(fd, int64_t(1) << 31), 0);
    ::close(fd);
    EXPECT_EQ(ReadHeaderBlock(big, &lines), EOVERFLOW);
    EXPECT_EQ(lines, Strings{"kept"});
}

// The search key is the name plus ": ", unless the name already ends that way, and it is compared
// with the start of the line without regard to case. So "Subject:Hello" lacks the space and does
// not match, while the name "Subject:" becomes "Subject:: " and finds nothing.
TEST(HeadersLookupTest, KeyMatching) {
    const struct {
        Strings lines;
        const char* name;
        const char* found;  // nullptr: not found
    } cases[] = {
        {{"Subject: Hello"}, "Subject", "Hello"},
        {{"Subject: Hello"}, "subject", "Hello"},
        {{"SUBJECT: Hello"}, "Subject", "Hello"},
        {{"Subject: Hello"}, "Subject: ", "Hello"},
        {{"Subject:Hello"}, "Subject", nullptr},
        {{"Subject:Hello"}, "Subject: ", nullptr},
        {{"Subject : Hello"}, "Subject", nullptr},
        {{"Subject: Hello"}, "Subject:", nullptr},  // the key gets a second colon
        {{"Subjects: Hello"}, "Subject", nullptr},
        {{"X-Subject: Hello", "Subject: Real"}, "Subject", "Real"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.lines[0]);
        // Old text in the output shows that a failed FindHeader empties it. GetHeaderParam, tested
        // further down, leaves the output alone instead.
        std::string out = "stale";
        EXPECT_EQ(FindHeader(c.name, c.lines, HeaderMatch::kFirst, HeaderValue::kStripped, &out),
                  c.found != nullptr);
        EXPECT_EQ(out, c.found != nullptr ? c.found : "");
    }
}

// Each row goes through FindHeader, which joins occurrences with a line feed, and FindHeaderList,
// which keeps one entry per occurrence. Continuation lines stay attached to their occurrence in
// both, with the line feed and their leading blank kept.
TEST(HeadersLookupTest, ContinuationLinesAndOccurrences) {
    const Strings received{"Received: a", "Received: b", "X-Other: c", "Received: d"};
    // A line that starts with a blank or tab belongs to the header above it, so " not-r" is part
    // of X and must not show up under Received.
    const Strings folded{"Subject: first", "\tsecond", "Received: r1", " r1b",
                         "X: y",           " not-r",   "Received: r2"};
    // X-Empty has the full key but nothing after it, which is where the two lookups differ.
    const Strings empty{"From: x", "X-Empty: ", "To: y"};
    const struct {
        const char* what;
        // A reference to one of the lists above, which therefore have to outlive the table.
        const Strings& lines;
        const char* name;
        bool get_all;
        bool strip;
        std::string value;  // FindHeader
        Strings list;       // FindHeaderList
    } cases[] = {
        {"first only", received, "Received", false, true, "a", {"a"}},
        {"all", received, "Received", true, true, "a\nb\nd", {"a", "b", "d"}},
        {"whole lines",
         received,
         "received",
         true,
         false,
         "Received: a\nReceived: b\nReceived: d",
         {"Received: a", "Received: b", "Received: d"}},
        {"folded", folded, "Subject", false, true, "first\n\tsecond", {"first\n\tsecond"}},
        {"folded, all", folded, "Received", true, true, "r1\n r1b\nr2", {"r1\n r1b", "r2"}},
        {"folded whole line",
         folded,
         "Received",
         false,
         false,
         "Received: r1\n r1b",
         {"Received: r1\n r1b"}},
        {"empty, first only", empty, "X-Empty", false, true, "", {""}},
        {"empty, all", empty, "X-Empty", true, true, "", {}},
        {"absent", empty, "Cc", true, true, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string value;
        // FindHeader reports whether the value has any text, so an empty header and an absent one
        // both give false.
        EXPECT_EQ(FindHeader(c.name, c.lines, c.get_all ? HeaderMatch::kAll : HeaderMatch::kFirst,
                             c.strip ? HeaderValue::kStripped : HeaderValue::kWholeLine, &value),
                  !c.value.empty());
        EXPECT_EQ(value, c.value);
        Strings list;
        // The list form can tell an empty header from an absent one, but only when asked for the
        // first occurrence: that gives one empty entry and true, while a search for all drops the
        // empty value and gives false.
        EXPECT_EQ(
            FindHeaderList(c.name, c.lines, c.get_all ? HeaderMatch::kAll : HeaderMatch::kFirst,
                           c.strip ? HeaderValue::kStripped : HeaderValue::kWholeLine, &list),
            !c.list.empty());
        EXPECT_EQ(list, c.list);
    }
}

// The cut is made on each physical line, not on the joined value: "a\0b" followed by
// "\tsecond\0hidden" gives "a\n\tsecond", so a NUL in one line does not hide its continuation.
TEST(HeadersLookupTest, EveryValueEndsAtItsFirstNulByte) {
    using namespace std::string_literals;
    // The s suffix makes strings of the literal's full length; built from a plain char pointer,
    // they would already stop at the first NUL and the test would check nothing.
    const Strings lines{"Subject: a\0b"s,
                        "\tsecond\0hidden"s,
                        "Subject: =?utf-8?Q?caf=C3=A9?=\0=?utf-8?Q?more?="s,
                        "X-Nul: \0only hidden"s,
                        "Content-Type: text/plain; charset=\"utf-8\0x\"; name=b"s,
                        "To\0: x@example.org"s};
    const struct {
        const char* what;
        const char* name;
        bool get_all;
        bool decode;
        // nullopt covers two cases: a value with no text before its NUL, and a name cut by the
        // NUL, where the line ends at "To" and has no colon left to match.
        std::optional<std::string> value;
    } cases[] = {
        {"raw, first", "Subject", false, false, "a\n\tsecond"},
        {"decoded, first", "Subject", false, true, "a\n\tsecond"},
        {"raw, all", "Subject", true, false, "a\n\tsecond\n=?utf-8?Q?caf=C3=A9?="},
        {"decoded, all", "Subject", true, true, "a\n\tsecond\ncaf\xc3\xa9"},
        {"nothing before the NUL", "X-Nul", false, false, std::nullopt},
        {"a NUL in the name", "To", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetHeaderValue(lines, c.name, c.get_all ? HeaderMatch::kAll : HeaderMatch::kFirst,
                                 c.decode ? EncodedWords::kDecode : EncodedWords::kKeep),
                  c.value);
    }
    Strings list;
    EXPECT_TRUE(FindHeaderList("Subject", lines, HeaderMatch::kAll, HeaderValue::kStripped, &list));
    EXPECT_EQ(list, (Strings{"a\n\tsecond", "=?utf-8?Q?caf=C3=A9?="}));
    // A parameter is read from the value, so a NUL ends the header line for it too.
    std::string out;
    EXPECT_TRUE(GetHeaderParam(lines, "content-type", "charset", EncodedWords::kKeep, &out));
    // The NUL falls inside the quotes, so the closing quote is lost and the value runs to the end
    // of the cut line.
    EXPECT_EQ(out, "utf-8");
    out = "keep";
    // The name parameter lies behind the NUL and is not found, so out keeps its text. The result
    // is still true because it tells whether out holds text after the call, not whether the
    // parameter exists.
    EXPECT_TRUE(GetHeaderParam(lines, "content-type", "name", EncodedWords::kKeep, &out));
    EXPECT_EQ(out, "keep");
}

// Asking for a parameter with the header's own name gives the main value, the text before the
// first semicolon: "content-type" of Content-Type gives "text/plain".
TEST(HeadersParamTest, ParametersOfStructuredHeaders) {
    const Strings type{"Content-Type: text/plain; charset=\"us-ascii\""};
    const Strings disposition{"Content-Disposition: attachment; filename=\"a;b.txt\"; size=3"};
    // In the header itself this is a\;b.txt: outside quotes, too, a backslash takes the semicolon
    // after it as text and is itself removed.
    const Strings escaped{"Content-Disposition: attachment; filename=a\\;b.txt"};
    const Strings folded{"Content-Type: multipart/mixed;", "\tboundary=\"----=_NextPart_000\""};
    // The escaped quotes do not close the value, so the semicolon after hi is still inside it and
    // the result is say "hi";.txt. The blanks around the later semicolons belong to no name or
    // value.
    const Strings quotes{"Content-Disposition: inline;filename=\"say \\\"hi\\\";.txt\" ;  x=1 ",
                         " ; last=end\\"};
    const Strings continued{"Content-Disposition: attachment;", " filename*0=\"long\""};
    const Strings bare{"Content-Type: text/html", "X-Other: 1"};
    // The first occurrence counts, with its own continuation lines and no others.
    const Strings twice{"Content-Type: text/plain;", " charset=a", "X-Other: 1; name=x",
                        "Content-Type: text/html; charset=b; name=y"};
    const struct {
        const Strings& lines;
        const char* header;
        const char* param;
        const char* value;  // nullptr: not found, the output keeps its text
    } cases[] = {
        {type, "content-type", "charset", "us-ascii"},
        {type, "content-type", "CHARSET", "us-ascii"},
        {type, "content-type", "content-type", "text/plain"},
        {type, "content-type", "boundary", nullptr},
        {type, "content-disposition", "filename", nullptr},
        {disposition, "content-disposition", "filename", "a;b.txt"},  // quoted ; does not cut
        {disposition, "content-disposition", "size", "3"},
        {disposition, "content-disposition", "content-disposition", "attachment"},
        {escaped, "content-disposition", "filename", "a;b.txt"},
        {folded, "content-type", "boundary", "----=_NextPart_000"},
        {folded, "content-type", "content-type", "multipart/mixed"},
        {quotes, "content-disposition", "filename", "say \"hi\";.txt"},
        {quotes, "content-disposition", "x", "1"},
        {quotes, "content-disposition", "last", "end"},          // a final backslash is dropped
        {continued, "content-disposition", "filename", "long"},  // a continued value
        {bare, "content-type", "content-type", "text/html"},
        {twice, "content-type", "charset", "a"},
        {twice, "content-type", "name", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " of " + c.lines[0]);
        // Because the output starts with text, a miss must leave "keep" in place, and the call
        // returns true for found and missing parameters alike.
        std::string out = "keep";
        EXPECT_TRUE(GetHeaderParam(c.lines, c.header, c.param, EncodedWords::kKeep, &out));
        EXPECT_EQ(out, c.value != nullptr ? c.value : "keep");

        std::string empty;
        // With an output that starts empty, the result does tell whether a value was found, which
        // is how a caller should test for a parameter.
        EXPECT_EQ(GetHeaderParam(c.lines, c.header, c.param, EncodedWords::kKeep, &empty),
                  c.value != nullptr && *c.value != '\0');
    }
}

// A name with a section marker whose section cannot be used is no parameter at all: the lookup
// passes over it to a plain parameter of the name, or finds nothing; it never gives the marker as
// text. Names without a marker keep the prefix match.
TEST(HeadersParamTest, UnusableSectionsAreIgnoredInEveryLookup) {
    const struct {
        const char* what;
        // The header value alone; the loop puts the header name in front. In the row with sections
        // 1000, 0 and 1, the first is passed over and the other two join to "ab".
        std::string line;
        const char* value;  // nullptr: not found
    } cases[] = {
        {"a section number of 1000 or more", "attachment; filename*1999=ab", nullptr},
        {"the same, beside a plain parameter", "attachment; filename*1999=ab; filename=p.txt",
         "p.txt"},
        {"the plain parameter first", "attachment; filename=p.txt; filename*1999=ab", "p.txt"},
        {"a leading zero", "attachment; filename*01=a; filename=p.txt", "p.txt"},
        {"a leading zero, encoded", "attachment; filename*00*=utf-8''a", nullptr},
        {"a negative number", "attachment; filename*-1=a", nullptr},
        {"a sign", "attachment; filename*+0=a; filename=p.txt", "p.txt"},
        {"hex digits", "attachment; filename*0x1=a; filename*A=b", nullptr},
        {"sections that do not start at 0", "attachment; filename*1=b; filename*2=c", nullptr},
        {"an unusable section before usable ones",
         "attachment; filename*1000=x; filename*0=a; filename*1=b", "ab"},
        {"a marker without a value", "attachment; filename*; filename=p.txt", "p.txt"},
        {"a longer name without a marker keeps the prefix match", "attachment; filenames=a.txt",
         "s=a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Strings lines{"Content-Disposition: " + c.line};
        // Starts empty, so that a true result can only come from a value found in this call.
        std::string out;
        EXPECT_EQ(
            GetHeaderParam(lines, "content-disposition", "filename", EncodedWords::kDecode, &out),
            c.value != nullptr);
        EXPECT_EQ(out, c.value != nullptr ? c.value : "");
        // A part's file name is the same lookup.
        CMimePart part;
        // The header lines are all the part needs for this: Filename reads no message file here.
        part.header_lines = lines;
        EXPECT_EQ(part.Filename(), c.value != nullptr ? c.value : "");
    }
}

// A charset'language' prefix is removed and percent escapes become bytes, but the bytes stay in
// the named charset: iso-8859-1 caf%E9 gives caf\xe9, not UTF-8. Numbered sections are joined by
// number, whatever their order in the line, up to the first gap, and those without a trailing *
// are taken literally, so " 100%.txt" keeps its percent sign. When plain and extended forms are
// both present, the one that comes first wins.
TEST(HeadersParamTest, ExtendedParametersGiveTheirDecodedValue) {
    const struct {
        const char* what;
        std::string line;
        const char* value;
    } cases[] = {
        {"one piece, UTF-8", "attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf",
         "r\xc3\xa9sum\xc3\xa9.pdf"},
        {"one piece with a language", "attachment; filename*=UTF-8'en-us'a%20b.txt", "a b.txt"},
        {"encoded sections",
         "attachment;\n filename*0*=utf-8''r%C3%A9;\n filename*1*=sum%C3%A9.pdf",
         "r\xc3\xa9sum\xc3\xa9.pdf"},
        {"plain sections, quoted", "attachment; filename*0=\"long \"; filename*1=\"name.pdf\"",
         "long name.pdf"},
        {"encoded and plain sections",
         "attachment; filename*0*=iso-8859-1'fr'caf%E9; filename*1=\" 100%.txt\"",
         "caf\xe9 100%.txt"},
        {"sections out of order", "attachment; filename*1*=b.txt; filename*0*=utf-8''a", "ab.txt"},
        {"a gap ends the value", "attachment; filename*0=a; filename*2=c", "a"},
        {"a section given twice counts once",
         "attachment; filename*0=a; filename*0=x; "
         "filename*1=b",
         "ab"},
        {"control bytes cleaned up", "attachment; filename*=utf-8''a%00b%0D%7Fc", "a?b??c"},
        {"C1 bytes where the charset gives them no meaning",
         "attachment; filename*=iso-8859-1''%80%E9", "?\xe9"},
        {"C1 bytes kept in Windows-1252", "attachment; filename*=windows-1252''%80", "\x80"},
        {"broken escapes stay", "attachment; filename*=utf-8''100%ok%4", "100%ok%4"},
        {"no charset", "attachment; filename*=plain%20name", "plain name"},
        {"the plain form comes first", "attachment; filename=old.txt; filename*=utf-8''new.txt",
         "old.txt"},
        {"the extended form comes first", "attachment; filename*=utf-8''new.txt; filename=old.txt",
         "new.txt"},
        {"a plain value is not percent-decoded", "attachment; filename=\"a%20b.txt\"", "a%20b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folded line is kept as its physical lines.
        Strings lines;
        std::string text = "Content-Disposition: " + c.line;
        // Each pass stores the text before a line feed, and the step then erases it together with
        // the line feed. What is left at the end is the last line, which is added after the loop;
        // the blank that starts a continuation line is kept.
        for (size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
            lines.push_back(text.substr(0, at));
        lines.push_back(text);
        // The switch governs encoded words only; percent escapes are undone under both settings,
        // so the expected value is the same.
        for (bool decode : {false, true}) {
            std::string out;
            EXPECT_TRUE(GetHeaderParam(lines, "content-disposition", "filename",
                                       decode ? EncodedWords::kDecode : EncodedWords::kKeep, &out));
            EXPECT_EQ(out, c.value);
        }
        std::string main;
        // Sections and escapes further along the line must not disturb the main value, even when
        // the parameters stand on continuation lines.
        EXPECT_TRUE(GetHeaderParam(lines, "content-disposition", "content-disposition",
                                   EncodedWords::kKeep, &main));
        EXPECT_EQ(main, "attachment");
    }
}

// ExtractParam works on one header line and reports whether the parameter is there, even if its
// value is empty; GetHeaderParam reports whether the output has text.
TEST(HeadersParamTest, ExtractParamOnOneOccurrence) {
    std::string out = "keep";
    EXPECT_FALSE(ExtractParam("Content-Type: text/plain", "charset", &out));
    EXPECT_EQ(out, "keep");
    // An unterminated quote runs to the end of the line.
    EXPECT_TRUE(ExtractParam("X: a; name=\"open; b=2", "name", &out));
    EXPECT_EQ(out, "open; b=2");
    // The text b=2 is inside the unclosed quote, so it is part of the name value and not a
    // parameter.
    EXPECT_FALSE(ExtractParam("X: a; name=\"open; b=2", "b", &out));
    // Empty value after the name.
    EXPECT_TRUE(ExtractParam("X: a; name=", "name", &out));
    // The earlier text "open; b=2" must be gone: an empty value that was found replaces the
    // output, while a miss leaves it alone.
    EXPECT_EQ(out, "");
}

TEST(HeadersParamTest, DecodesEncodedWordsOnRequest) {
    // The base64 text w6kudHh0 stands for the bytes C3 A9 2E 74 78 74, that is \xc3\xa9.txt. The
    // quotes around the encoded word are removed before it is decoded.
    const Strings lines{"Content-Disposition: attachment;", "\tfilename=\"=?utf-8?B?w6kudHh0?=\"",
                        "Subject: =?iso-8859-1?Q?caf=E9?=", "Subject: plain"};
    std::string out;
    EXPECT_TRUE(
        GetHeaderParam(lines, "content-disposition", "filename", EncodedWords::kDecode, &out));
    EXPECT_EQ(out, "\xc3\xa9.txt");
    EXPECT_TRUE(
        GetHeaderParam(lines, "content-disposition", "filename", EncodedWords::kKeep, &out));
    EXPECT_EQ(out, "=?utf-8?B?w6kudHh0?=");

    // Decoding undoes the encoded word but does not convert the charset: =E9 comes back as the
    // single byte E9, as iso-8859-1 has it.
    EXPECT_EQ(GetHeaderValue(lines, "subject", HeaderMatch::kFirst, EncodedWords::kDecode),
              std::optional<std::string>("caf\xe9"));
    // With all occurrences asked for and encoded words kept, the two Subject values are joined by
    // a line feed in the order of the lines.
    EXPECT_EQ(GetHeaderValue(lines, "subject", HeaderMatch::kAll, EncodedWords::kKeep),
              std::optional<std::string>("=?iso-8859-1?Q?caf=E9?=\nplain"));
    EXPECT_EQ(GetHeaderValue(lines, "To", HeaderMatch::kAll, EncodedWords::kDecode), std::nullopt);
}

}  // namespace
}  // namespace orvela
