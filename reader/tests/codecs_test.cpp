// Base64 and quoted-printable: decoding with its stopping rules and bad-input results, the
// capacities, the encoders, the size estimate, the text wrappers, the streaming decoders fed
// in windows of many sizes against the one-shot decoders, and the vector paths against the
// scalar reference.

#include "codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orvela {
namespace {

using namespace std::string_literals;

// One decoding example, used by both the base64 and the quoted-printable suites. The fields are
// std::string, so input and output may hold NUL bytes, and result is the decoder's return value:
// 0, or -1 for flagged input.
struct DecodeCase {
    std::string input;
    std::string output;
    int result;
};

// GoogleTest finds this by argument-dependent lookup and prints the input when a case fails, so it
// has to stay in the same namespace as DecodeCase.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '[' << c.input << ']';
}

// ---- base64 decoding --------------------------------------------------------------------------

std::string Base64Once(const std::string& in, int* result) {
    // Three spare bytes cover the decoder's capacity rule of three bytes for every started group
    // of four: one character needs 3 and gets 4, five need 6 and get 8. They also keep the output
    // pointer non-null for an empty input.
    std::vector<char> buf(in.size() + 3);
    // A count that no case expects, so a decoder that forgot to set it would not pass for one that
    // decoded nothing.
    std::size_t n = 12345;
    *result = DecodeBase64Bytes(in.data(), in.size(), buf.data(), buf.size(), &n);
    // The bytes are returned even when the result is -1, which lets the cases check what was
    // decoded before or around the bad input.
    return std::string(buf.data(), n);
}

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The output is compared for failing cases too: "QUJDR" has to give "ABC" along with its -1.
TEST_P(Base64DecodeTest, GivesBytesAndResult) {
    const DecodeCase& c = GetParam();
    int result = 0;
    EXPECT_EQ(Base64Once(c.input, &result), c.output);
    EXPECT_EQ(result, c.result);
}

// In "QUJ=" the J stands for 9, binary 001001; its low two bits belong to no whole byte and are
// dropped, so the text decodes to "AB" although the encoder writes "QUI=". The place of a pad
// matters: "Q===" fills a group and stops decoding with 0, while "QUJDR=" ends inside a group that
// has a single data character and gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeTest,
    ::testing::Values(
        DecodeCase{"QUJD", "ABC", 0}, DecodeCase{"QQ==", "A", 0}, DecodeCase{"QUJ=", "AB", 0},
        DecodeCase{"QU JD\r\nRA==", "ABCD", 0}, DecodeCase{"QUJD\r\n", "ABC", 0},
        DecodeCase{"", "", 0}, DecodeCase{"\r\n \t", "", 0},
        // An unpadded tail gives the bytes it holds; a single character left over is bad.
        DecodeCase{"QQ", "A", 0}, DecodeCase{"QUJDRA", "ABCD", 0},
        DecodeCase{"QUJDREU", "ABCDE", 0}, DecodeCase{"QUJDREU\r\n", "ABCDE", 0},
        DecodeCase{"QQ=", "A", 0}, DecodeCase{"QUJDR", "ABC", -1}, DecodeCase{"QUJDR=", "ABC", -1},
        DecodeCase{"Q", "", -1},
        // Foreign bytes are skipped but flagged, bytes of the upper half included.
        DecodeCase{"QUJD-RA==", "ABCD", -1}, DecodeCase{"QU\xC3JD", "ABC", -1},
        // Decoding stops at the first padded group or a misplaced pad; nothing after is read.
        DecodeCase{"QQ==QUJD", "A", 0}, DecodeCase{"QQ==-", "A", 0}, DecodeCase{"=QUJD", "", 0},
        DecodeCase{"QU=J", "", 0}, DecodeCase{"QUJD=QUJD", "ABC", 0}, DecodeCase{"Q===", "", 0}));

// The capacity is judged from the input length before anything is decoded, so a refusal leaves
// both the buffer and the count as they were. Once the capacity is accepted, -1 comes with a valid
// count of the bytes decoded so far.
TEST(Base64Decode, RefusesTooSmallCapacityAndAbsentPointers) {
    const char in[] = "QUJDR";  // five bytes need room for six
    char buf[8] = "xxxxxxx";
    std::size_t n = 99;
    EXPECT_EQ(DecodeBase64Bytes(in, 5, buf, 5, &n), -1);
    // Still the starting value: the refused call did not touch the count.
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(DecodeBase64Bytes(in, 5, buf, 6, &n), -1);  // accepted, but the tail is bad
    // The whole group QUJD gave three bytes; the lone R after it gave none and caused the -1.
    EXPECT_EQ(n, 3u);
    // One group of four needs room for exactly three bytes, so 2 is refused and 3 is enough.
    EXPECT_EQ(DecodeBase64Bytes(in, 4, buf, 2, &n), -1);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, buf, 3, &n), 0);
    EXPECT_EQ(DecodeBase64Bytes(nullptr, 4, buf, 8, &n), -1);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, nullptr, 8, &n), -1);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, buf, 8, nullptr), -1);
}

TEST(Base64Decode, IsBase64CharCoversExactlyTheAlphabet) {
    int count = 0;
    // Adds one for each accepted byte value. A total of 64 along with the checks below catches
    // both a missing character and an extra one.
    for (int c = 0; c < 256; ++c) count += IsBase64Char(static_cast<unsigned char>(c));
    EXPECT_EQ(count, 64);
    EXPECT_TRUE(IsBase64Char('+'));
    EXPECT_TRUE(IsBase64Char('/'));
    EXPECT_FALSE(IsBase64Char('='));
    // This is 0xC1, the letter A with its top bit set. A lookup that dropped that bit would take
    // it for A.
    EXPECT_FALSE(IsBase64Char('A' | 0x80));
}

// ---- quoted-printable decoding ------------------------------------------------------------------

std::string QPOnce(const std::string& in, int* result) {
    // A lone LF grows to CR LF, so "\n\n" turns two bytes into four; twice the input plus one for
    // the NUL covers that worst case. The 'x' fill makes the terminator check below meaningful,
    // since a zeroed buffer would pass it without the decoder writing anything.
    std::vector<char> buf(in.size() * 2 + 1, 'x');
    std::size_t n = 12345;
    *result = DecodeQPBytes(in.data(), in.size(), buf.data(), &n);
    // Checked on each call, so the other tests that use this helper also confirm that the NUL sits
    // right after the counted bytes.
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf.data(), n);
}

class QPDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(QPDecodeTest, GivesBytesAndResult) {
    const DecodeCase& c = GetParam();
    int result = 0;
    EXPECT_EQ(QPOnce(c.input, &result), c.output);
    EXPECT_EQ(result, c.result);
}

// The expected bytes of a malformed escape follow from 16 * first + second, kept to eight bits,
// where a character that is no hex digit counts as its own byte value. For "=ZZ", Z is 0x5A and
// the sum 0x5FA leaves 0xFA; for "=\xB3\xB3" the sum 0xBE3 leaves 0xE3; for "=  x" the two spaces
// give 0x220, which leaves one space. An escape cut off by the line end loses its "=" and keeps
// the digit, as in "ab=4".
INSTANTIATE_TEST_SUITE_P(
    Cases, QPDecodeTest,
    ::testing::Values(
        DecodeCase{"a=3Db", "a=b", 0}, DecodeCase{"abc=\r\ndef", "abcdef", 0},
        DecodeCase{"abc  \r\n", "abc\r\n", 0}, DecodeCase{"line1\nline2", "line1\r\nline2", 0},
        DecodeCase{"=3d=3D=e9", "==\xE9", 0}, DecodeCase{"", "", 0},
        DecodeCase{"a\rb\n", "a\rb\r\n", 0}, DecodeCase{"a \t b \t\r\n", "a \t b\r\n", 0},
        DecodeCase{"soft= \t\r\nbreak", "softbreak", 0}, DecodeCase{"\n\n", "\r\n\r\n", 0},
        // Bytes of the upper half stay as they are and are never trimmed as white space.
        DecodeCase{"caf\xE9 \xA0\n", "caf\xE9 \xA0\r\n", 0},
        DecodeCase{"x\x8A\x8D", "x\x8A\x8D", 0},
        // Malformed escapes are flagged; every line is still decoded.
        DecodeCase{"ab=4\r\n", "ab4\r\n", -1}, DecodeCase{"=ZZ", "\xFA", -1},
        DecodeCase{"a==\nb", "ab", -1}, DecodeCase{"=  x", " x", -1},
        DecodeCase{"=\xB3\xB3", "\xE3", -1}, DecodeCase{"=4\n=41", "4\r\nA", -1},
        // A NUL byte ends the input.
        DecodeCase{"ab\0=ZZ"s, "ab", 0}, DecodeCase{"\0abc"s, "", 0}));

// Each pointer is left out in turn while the other two are valid, so every refusal is tied to one
// argument.
TEST(QPDecode, RefusesAbsentPointers) {
    char buf[4];
    std::size_t n;
    EXPECT_EQ(DecodeQPBytes(nullptr, 1, buf, &n), -1);
    EXPECT_EQ(DecodeQPBytes("a", 1, nullptr, &n), -1);
    EXPECT_EQ(DecodeQPBytes("a", 1, buf, nullptr), -1);
}

// ---- encoders -----------------------------------------------------------------------------------

TEST(Base64Encode, PadsAndWritesOneLine) {
    // The lengths 0 to 3 cover both kinds of padding and the unpadded group. The bytes FF FE split
    // into 63, 63 and 56, which are '/', '/' and '4', so the end of the alphabet is checked as
    // well.
    struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"\xFF\xFE", "//4="}};
    for (const auto& c : cases) {
        char buf[16];
        std::size_t n = 0;
        // ASSERT rather than EXPECT, because the lines below use the count and buffer that a
        // failed call may not have filled.
        ASSERT_EQ(EncodeBase64Bytes(c.in.data(), c.in.size(), buf, sizeof buf, &n), 0);
        EXPECT_EQ(std::string(buf, n), c.out);
        EXPECT_EQ(buf[n], '\0');
    }
    // One hundred bytes make 34 groups, the last one padded, so 136 characters and a NUL. The text
    // is well over 76 characters, the usual line length in mail, which shows that the encoder
    // breaks no lines itself.
    std::string hundred(100, 'x');
    char buf[137];
    std::size_t n = 0;
    EXPECT_EQ(EncodeBase64Bytes(hundred.data(), 100, buf, 136, &n), -1);  // no room for the NUL
    ASSERT_EQ(EncodeBase64Bytes(hundred.data(), 100, buf, 137, &n), 0);
    EXPECT_EQ(n, 136u);
    EXPECT_EQ(std::string(buf, n).find_first_of("\r\n"), std::string::npos);
}

TEST(Base64Encode, RoundTripsEveryLength) {
    // The fixed seed repeats the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 rng(7);
    for (std::size_t len = 0; len < 200; ++len) {
        std::string raw(len, '\0');
        for (auto& c : raw) c = static_cast<char>(rng());
        // The encoder needs four characters for every started group of three bytes plus the NUL.
        // The added 8 matters for short inputs: one byte needs 5, and doubling alone would give 2.
        std::vector<char> enc(len * 2 + 8);
        std::size_t n = 0;
        ASSERT_EQ(EncodeBase64Bytes(raw.data(), len, enc.data(), enc.size(), &n), 0);
        // Starts at -1, so the check for 0 passes only if the decoder reported success.
        int result = -1;
        EXPECT_EQ(Base64Once(std::string(enc.data(), n), &result), raw);
        EXPECT_EQ(result, 0);
    }
}

// A space is written as an underscore, so a real underscore has to be escaped as =5F or the two
// could not be told apart. The characters "=" and "?", control bytes, DEL and bytes of the upper
// half are escaped too, while other punctuation stays as it is.
TEST(QEncode, EscapesWhatTheWordFormReserves) {
    struct {
        std::string in, out;
    } cases[] = {{"a b=c?", "a_b=3Dc=3F"}, {"\xE9", "=E9"},      {"x_y", "x=5Fy"},
                 {"\r\n", "=0D=0A"},       {"\t\x7F", "=09=7F"}, {"~!<>@^`", "~!<>@^`"}};
    for (const auto& c : cases) {
        char buf[32];
        std::size_t n = 0;
        ASSERT_EQ(EncodeQBytes(c.in.data(), c.in.size(), buf, sizeof buf, &n), 0);
        EXPECT_EQ(std::string(buf, n), c.out);
        EXPECT_EQ(buf[n], '\0');
    }
}

// The count reports the length of the full encoding without the NUL, whatever the capacity. The
// result stays 0 when the text is cut, so a caller learns of the cut by comparing the count with
// the capacity: the output is complete and terminated when the count is smaller.
TEST(QEncode, MeasuresAndWritesOnlyWhatFits) {
    std::size_t n = 0;
    EXPECT_EQ(EncodeQBytes("a=b", 3, nullptr, 0, &n), 0);
    // One for a, three for =3D and one for b.
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(EncodeQBytes("a=b", 3, nullptr, 0, nullptr), 0);
    EXPECT_EQ(EncodeQBytes(nullptr, 3, nullptr, 0, &n), -1);

    char buf[8] = "#######";
    // After the a two bytes are left and =3D needs three. Writing stops there: the b is not moved
    // up into the gap, and no NUL is added.
    EXPECT_EQ(EncodeQBytes("a=b", 3, buf, 3, &n), 0);  // the escape does not fit whole
    EXPECT_EQ(std::string(buf, 7), "a######");
    EXPECT_EQ(n, 5u);
    // All five characters fit exactly, so the sixth byte keeps its '#' and the buffer is not a C
    // string.
    EXPECT_EQ(EncodeQBytes("a=b", 3, buf, 5, &n), 0);  // no room for the NUL
    EXPECT_EQ(std::string(buf, 7), "a=3Db##");
    EXPECT_EQ(EncodeQBytes("a=b", 3, buf, 6, &n), 0);
    EXPECT_STREQ(buf, "a=3Db");
}

// ---- size estimate and text wrappers ------------------------------------------------------------

TEST(EstimateQPLength, CountsAsQuotedPrintableText) {
    // Absent text counts as empty here instead of being an error, whatever length comes with it.
    EXPECT_EQ(EstimateQPLength(nullptr, 4), 0u);
    EXPECT_EQ(EstimateQPLength("abc", 0), 0u);
    EXPECT_EQ(EstimateQPLength("abc", 3), 3u);
    // A dot that starts a line counts as an escape of three characters. The F of "From " does too,
    // giving 3 + 5 = 8, but "From" without the space after it stays at 4.
    EXPECT_EQ(EstimateQPLength(".", 1), 3u);
    EXPECT_EQ(EstimateQPLength("From x", 6), 8u);
    EXPECT_EQ(EstimateQPLength("From", 4), 4u);
    // The space stands right before the line end and counts as an escape: 1 + 3 + 2 for CR LF. In
    // "a b" the space is inside the line and counts as one.
    EXPECT_EQ(EstimateQPLength("a \r\n", 4), 6u);
    EXPECT_EQ(EstimateQPLength("a b", 3), 3u);
    // Three for each of the three bytes: a lone LF costs 3, whereas the CR LF pair above costs 2.
    EXPECT_EQ(EstimateQPLength("=\xE9\n", 3), 9u);
    const std::string line(100, 'a');
    EXPECT_EQ(EstimateQPLength(line.data(), line.size()), 103u);  // one soft line break
}

// Decoding mostly shrinks text, but a lone LF becomes two bytes, so the input length would be no
// upper bound. This checks that the estimate is one, malformed escapes included.
TEST(EstimateQPLength, IsNeverBelowTheDecodedLength) {
    std::mt19937 rng(11);
    const char alphabet[] = "ab=3D \t\r\n.F\xE9\x80";
    for (int round = 0; round < 2000; ++round) {
        std::string in(rng() % 40, '\0');
        // The minus one leaves out the literal's closing NUL. A NUL in the input would end
        // decoding early and weaken the comparison.
        for (auto& c : in) c = alphabet[rng() % (sizeof alphabet - 1)];
        int result = 0;
        const std::string out = QPOnce(in, &result);
        EXPECT_GE(EstimateQPLength(in.data(), in.size()), out.size()) << in;
    }
}

TEST(DecodeText, GivesTheDecodedBytes) {
    // The old content has to be replaced; a wrapper that appended would give "staleHello".
    std::string out = "stale";
    EXPECT_EQ(DecodeBase64Text("SGVsbG8=", 8, &out), 0);
    EXPECT_EQ(out, "Hello");
    EXPECT_EQ(DecodeQPText("caf=E9 \r\nok", 11, &out), 0);
    EXPECT_EQ(out, "caf\xE9\r\nok");
    EXPECT_EQ(DecodeQPText("", 0, &out), 0);
    EXPECT_EQ(out, "");
    // A decoded NUL keeps the decoded length; what follows it reads as NUL bytes.
    EXPECT_EQ(DecodeBase64Text("QQBC", 4, &out), 0);
    // QQBC holds the bytes 41 00 42, which is A, NUL, B. The length 3 is kept, but the B is lost
    // and reads as NUL.
    EXPECT_EQ(out, "A\0\0"s);
}

// Unlike the byte decoders, which keep what they decoded, the wrappers hand over no partial text:
// DecodeBase64Bytes gives "ABCD" for the first input here.
TEST(DecodeText, BadInputGivesMinusOneAndNoText) {
    std::string out;
    EXPECT_EQ(DecodeBase64Text("QUJD-RA==", 9, &out), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(DecodeQPText("a=ZZ", 4, &out), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(DecodeBase64Text(nullptr, 4, &out), -1);
    EXPECT_EQ(DecodeQPText(nullptr, 4, &out), -1);
}

// ---- streaming decoders -------------------------------------------------------------------------

template <typename Decoder>
std::string DecodeInWindows(const std::string& in, std::size_t window, bool* bad,
                            CodecPath path = BestCodecPath()) {
    // One decoder object lives through all windows, since it has to carry unfinished groups,
    // escapes and held-back white space from one Feed to the next.
    Decoder d(path);
    std::string out;
    std::vector<char> buf;
    for (std::size_t pos = 0; pos < in.size(); pos += window) {
        const std::size_t n = std::min(window, in.size() - pos);
        // MaxOutput is asked anew before each Feed, and the buffer gets exactly that size. A
        // decoder that writes more than it promised then runs off the end of the vector, where a
        // memory checker can see it.
        buf.assign(d.MaxOutput(n), '\0');
        out.append(buf.data(), d.Feed(in.data() + pos, n, buf.data()));
    }
    // Finish may still release output, such as the A of an unpadded "QQ", so room is asked for
    // with no new input. Bad is read after Finish because a tail like the R of "QUJDR" can be
    // judged only once the input has ended.
    buf.assign(d.MaxOutput(0), '\0');
    out.append(buf.data(), d.Finish(buf.data()));
    *bad = d.Bad();
    return out;
}

// Takes the hand-picked inputs by value and adds 400 random ones of 0 to 47 characters. A
// character repeated in the alphabet is drawn more often, which is how a caller makes pads or "="
// frequent.
std::vector<std::string> StreamInputs(const std::string& alphabet, std::vector<std::string> fixed) {
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        std::string in(rng() % 48, '\0');
        for (auto& c : in) c = alphabet[rng() % alphabet.size()];
        fixed.push_back(in);
    }
    return fixed;
}

// A window of 1 puts a boundary between all neighbouring characters, and the others up to 17 move
// it through groups, line breaks and padding. "QQ==QUJD" checks that the decoder remembers across
// calls that it has stopped.
TEST(Base64Decoder, WindowsOfAnySizeEqualTheOneShotDecoder) {
    const auto inputs =
        StreamInputs("QUJDRA==\r\n \t-+/z\xC3",
                     {"QUJD", "QQ==QUJD", "QUJDRA", "QUJDR", "QU JD\r\nRA==", "QUJD-RA==", "=QUJD",
                      "QQ=", "SGVsbG8gd29ybGQh\r\nSGVsbG8gd29ybGQh\r\nSGVsbG8=\r\n"});
    for (const auto& in : inputs) {
        int result = 0;
        const std::string once = Base64Once(in, &result);
        for (std::size_t window = 1; window <= 17; ++window) {
            bool bad = false;
            EXPECT_EQ(DecodeInWindows<Base64Decoder>(in, window, &bad), once)
                << "[" << in << "] window " << window;
            EXPECT_EQ(bad, result != 0) << "[" << in << "] window " << window;
        }
    }
}

// Splits fall inside escapes, soft line breaks and runs of white space, where the decoder cannot
// decide until it sees more. In "ab\0=ZZ\ncd" the NUL ends the input for all later windows, so the
// bad escape after it must not be flagged.
TEST(QPDecoder, WindowsOfAnySizeEqualTheOneShotDecoder) {
    const auto inputs = StreamInputs(
        "a=3D \t\r\n=\xE9\xA0Zz",
        {"a=3Db", "abc=\r\ndef", "abc  \r\n", "line1\nline2", "ab=4\r\n", "=ZZ", "a==\nb", "=  x",
         "= \t \n", "=4 \t\n=\t4 x\n", "ab\0=ZZ\ncd"s, "x \t \r\n \t y  \r\n\r\n"});
    for (const auto& in : inputs) {
        int result = 0;
        const std::string once = QPOnce(in, &result);
        for (std::size_t window = 1; window <= 17; ++window) {
            bool bad = false;
            EXPECT_EQ(DecodeInWindows<QPDecoder>(in, window, &bad), once)
                << "[" << in << "] window " << window;
            EXPECT_EQ(bad, result != 0) << "[" << in << "] window " << window;
        }
    }
}

// ---- vector paths against the scalar reference --------------------------------------------------

// The vector paths this processor runs; the test is skipped where there is none.
std::vector<CodecPath> VectorPaths() {
    std::vector<CodecPath> paths;
    // Relies on CodecPath being ordered from narrow to wide, so that a path not above the best one
    // can run here. The scalar path is left out because it is the reference; a new path has to be
    // added to this list to be tested.
    for (CodecPath p : {CodecPath::kSsse3, CodecPath::kAvx2, CodecPath::kAvx512})
        if (p <= BestCodecPath()) paths.push_back(p);
    return paths;
}

// The switch has no default, so compilers that warn about unhandled enumerators point out a new
// path. Until it gets a case, it would be printed as "scalar".
const char* PathName(CodecPath path) {
    switch (path) {
        case CodecPath::kAvx512:
            return "avx512";
        case CodecPath::kAvx2:
            return "avx2";
        case CodecPath::kSsse3:
            return "ssse3";
        case CodecPath::kScalar:
            break;
    }
    return "scalar";
}

// Base64 text of `bytes` random bytes, with a line break (CR LF, or LF alone) after every `line`
// characters (none for 0).
std::string Base64Lines(std::mt19937& rng, std::size_t bytes, std::size_t line, const char* brk) {
    std::string raw(bytes, '\0');
    for (auto& c : raw) c = static_cast<char>(rng());
    // Room for the whole groups, up to four characters for a last partial group, and the NUL. The
    // encoder's result is not checked below because this size is enough for any length.
    std::vector<char> enc(bytes / 3 * 4 + 8);
    std::size_t n = 0;
    EncodeBase64Bytes(raw.data(), raw.size(), enc.data(), enc.size(), &n);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // The break goes in front of a character, so the text neither begins nor ends with one:
        // 800 characters in lines of 76 get ten breaks.
        if (line != 0 && i != 0 && i % line == 0) out += brk;
        out += enc[i];
    }
    return out;
}

std::vector<std::string> Base64VectorInputs() {
    std::mt19937 rng(38);
    std::vector<std::string> in;
    // Lengths around the vector widths, unbroken, broken every 76 (CR LF and LF) and every 64.
    for (std::size_t bytes :
         {0, 1, 2, 3, 11, 12, 13, 23, 24, 25, 47, 48, 49, 57, 95, 96, 97, 120, 300, 1000})
        for (std::size_t line : {0, 76, 64, 4}) in.push_back(Base64Lines(rng, bytes, line, "\r\n"));
    in.push_back(Base64Lines(rng, 600, 76, "\n"));
    in.push_back(Base64Lines(rng, 600, 72, " \t\r\n"));
    // Breaks inside groups, and blocks of mostly white space.
    for (std::size_t line : {75, 77, 3, 1}) in.push_back(Base64Lines(rng, 700, line, "\r\n"));
    in.push_back(Base64Lines(rng, 300, 2, "\r\n \t \t  \r\n \t"));
    // Every byte value at every position of the first two blocks of a long alphabet-only text,
    // padding and trailing garbage after a padded group.
    const std::string clean = Base64Lines(rng, 96, 0, "");
    for (int b = 0; b < 256; ++b)
        for (std::size_t at : {0, 5, 15, 16, 17, 31, 32, 33, 47, 62, 63, 64, 65, 90, 126, 127})
            in.push_back(clean.substr(0, at) + static_cast<char>(b) + clean.substr(at));
    // The cuts leave one, two or three characters in the last group, at the start of the text and
    // around 32 and 64. The same suffix therefore completes a group after some cuts and is
    // misplaced or too short after others.
    for (std::size_t cut : {1, 2, 3, 30, 31, 33, 62, 63, 65}) {
        in.push_back(clean.substr(0, cut));
        in.push_back(clean.substr(0, cut) + "=");
        in.push_back(clean.substr(0, cut) + "==" + clean);
        in.push_back(clean.substr(0, cut) + "=\r\n-garbage\xFF" + clean);
    }
    // The padded group starts right after the second block of 64, with plenty of valid text behind
    // it that a wide read could decode by mistake.
    in.push_back(clean + "QQ==" + clean);
    in.push_back(clean + "QUJ=\r\n\r\n" + clean);
    return in;
}

TEST(CodecPaths, Base64GivesTheScalarBytesAndResult) {
    const auto paths = VectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector path on this processor";
    for (const std::string& in : Base64VectorInputs()) {
        // The whole buffer is compared: a vector path writes nothing past its decoded bytes.
        const std::size_t cap = in.size() / 4 * 3 + 3;
        // Eight guard bytes lie beyond the capacity passed to the decoder. Both buffers start as
        // '#', so a stray write shows up when they are compared.
        std::vector<char> want(cap + 8, '#');
        std::size_t want_n = 0;
        const int want_result =
            DecodeBase64Bytes(in.data(), in.size(), want.data(), cap, &want_n, CodecPath::kScalar);
        bool want_bad = false;
        const std::string want_streamed =
            DecodeInWindows<Base64Decoder>(in, 1000, &want_bad, CodecPath::kScalar);
        // Ties the scalar streaming decoder to the scalar one-shot decoder first, so the vector
        // results below can be held against either.
        EXPECT_EQ(want_streamed, std::string(want.data(), want_n));
        for (CodecPath path : paths) {
            std::vector<char> got(cap + 8, '#');
            std::size_t got_n = 0;
            EXPECT_EQ(DecodeBase64Bytes(in.data(), in.size(), got.data(), cap, &got_n, path),
                      want_result)
                << PathName(path) << " [" << in << "]";
            EXPECT_EQ(got_n, want_n) << PathName(path) << " [" << in << "]";
            EXPECT_EQ(got, want) << PathName(path) << " [" << in << "]";
            // 31, 32 and 33 lie around a vector width, 7 is shorter than any vector, and 1000
            // hands over most inputs whole.
            for (std::size_t window : {7, 31, 32, 33, 77, 1000}) {
                bool bad = false;
                EXPECT_EQ(DecodeInWindows<Base64Decoder>(in, window, &bad, path), want_streamed)
                    << PathName(path) << " window " << window << " [" << in << "]";
                EXPECT_EQ(bad, want_bad) << PathName(path) << " window " << window;
            }
        }
    }
}

std::vector<std::string> QPVectorInputs() {
    std::mt19937 rng(39);
    std::vector<std::string> in;
    const std::string text = "The quick brown fox jumps over the lazy dog; caf\xE9 cr\xE8me.  ";
    // Long plain lines broken every 76 with soft line breaks, hard breaks, escapes at every
    // position around the vector widths, trailing white space.
    std::string plain;
    while (plain.size() < 300) plain += text;
    for (std::size_t len : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 75, 76, 77, 200, 300}) {
        const std::string line = plain.substr(0, len);
        in.push_back(line);
        in.push_back(line + "=\r\n" + line + "\r\n");
        in.push_back(line + " \t \r\n" + line + "=\n" + line);
        // The guard below is needed because substr throws when the position lies beyond the end of
        // the line.
        for (std::size_t at : {0, 1, 15, 16, 31, 32, 33, 64})
            if (at <= len) {
                // One entry begins with a NUL, for which strlen would give 0, so its length of 4
                // is spelled out below; an entry of another length that begins with NUL would need
                // the same care. After "=" and "=4" the text that follows supplies the missing
                // digits.
                for (const char* esc : {"=3D", "=E9", "=ZZ", "=4", "=", "= \r\n", "==", "\0=41",
                                        "\n", "=\xB3\xB3", "=a\tb"})
                    in.push_back(line.substr(0, at) +
                                 std::string(esc, esc[0] == 0 ? 4 : std::strlen(esc)) +
                                 line.substr(at) + "\r\n" + line);
            }
    }
    // Every byte value at positions around the vector widths.
    for (int b = 0; b < 256; ++b)
        for (std::size_t at : {0, 15, 16, 31, 32, 33, 70, 100})
            in.push_back(plain.substr(0, at) + static_cast<char>(b) + plain.substr(at, 150));
    // Random lines of a small alphabet rich in the bytes that stop a run.
    const char alphabet[] = "abcdefghij=3D \t\r\n\xE9";
    for (int round = 0; round < 200; ++round) {
        std::string s(rng() % 200, '\0');
        for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
        in.push_back(s);
    }
    return in;
}

TEST(CodecPaths, QuotedPrintableGivesTheScalarBytesAndResult) {
    const auto paths = VectorPaths();
    if (paths.empty()) GTEST_SKIP() << "no vector path on this processor";
    for (const std::string& in : QPVectorInputs()) {
        int result = 0;
        // The one-shot decoder is called without a path, so the scalar streaming run is the
        // reference, and the two are checked against each other before the vector paths are
        // compared.
        const std::string once = QPOnce(in, &result);
        bool want_bad = false;
        const std::string want =
            DecodeInWindows<QPDecoder>(in, 1000, &want_bad, CodecPath::kScalar);
        EXPECT_EQ(want, once) << "[" << in << "]";
        EXPECT_EQ(want_bad, result != 0) << "[" << in << "]";
        for (CodecPath path : paths)
            for (std::size_t window : {5, 16, 31, 32, 33, 77, 1000}) {
                bool bad = false;
                EXPECT_EQ(DecodeInWindows<QPDecoder>(in, window, &bad, path), want)
                    << PathName(path) << " window " << window << " [" << in << "]";
                EXPECT_EQ(bad, want_bad) << PathName(path) << " window " << window;
            }
    }
}

TEST(CodecPaths, AWiderPathThanTheProcessorRunsFallsBack) {
    // Asking for Avx512 is always safe: a processor without it decodes on the widest path it has.
    const std::string in = "SGVsbG8gd29ybGQhIFNHVnNiRzhnZDI5eWJHUWg=";
    // The 40 characters need room for 30 bytes and give 29. The decoded text ends in base64 of its
    // own, which has to come out unchanged.
    std::vector<char> buf(in.size());
    std::size_t n = 0;
    ASSERT_EQ(
        DecodeBase64Bytes(in.data(), in.size(), buf.data(), buf.size(), &n, CodecPath::kAvx512), 0);
    EXPECT_EQ(std::string(buf.data(), n), "Hello world! SGVsbG8gd29ybGQh");
}

}  // namespace
}  // namespace orvela
