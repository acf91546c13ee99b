// Base64 and quoted-printable: decoding with its stopping rules and bad-input results, the
// capacities, the encoders, the size estimate, the text wrappers, and the streaming decoders fed
// in windows of many sizes against the one-shot decoders.

#include "codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvela {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    std::string input;
    std::string output;
    int result;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '[' << c.input << ']';
}

// ---- base64 decoding --------------------------------------------------------------------------

std::string Base64Once(const std::string& in, int* result) {
    std::vector<char> buf(in.size() + 3);
    std::size_t n = 12345;
    *result = DecodeBase64Bytes(in.data(), in.size(), buf.data(), buf.size(), &n);
    return std::string(buf.data(), n);
}

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, GivesBytesAndResult) {
    const DecodeCase& c = GetParam();
    int result = 0;
    EXPECT_EQ(Base64Once(c.input, &result), c.output);
    EXPECT_EQ(result, c.result);
}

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

TEST(Base64Decode, RefusesTooSmallCapacityAndAbsentPointers) {
    const char in[] = "QUJDR";  // five bytes need room for six
    char buf[8] = "xxxxxxx";
    std::size_t n = 99;
    EXPECT_EQ(DecodeBase64Bytes(in, 5, buf, 5, &n), -1);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(DecodeBase64Bytes(in, 5, buf, 6, &n), -1);  // accepted, but the tail is bad
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, buf, 2, &n), -1);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, buf, 3, &n), 0);
    EXPECT_EQ(DecodeBase64Bytes(nullptr, 4, buf, 8, &n), -1);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, nullptr, 8, &n), -1);
    EXPECT_EQ(DecodeBase64Bytes(in, 4, buf, 8, nullptr), -1);
}

TEST(Base64Decode, IsBase64CharCoversExactlyTheAlphabet) {
    int count = 0;
    for (int c = 0; c < 256; ++c) count += IsBase64Char(static_cast<unsigned char>(c));
    EXPECT_EQ(count, 64);
    EXPECT_TRUE(IsBase64Char('+'));
    EXPECT_TRUE(IsBase64Char('/'));
    EXPECT_FALSE(IsBase64Char('='));
    EXPECT_FALSE(IsBase64Char('A' | 0x80));
}

// ---- quoted-printable decoding ------------------------------------------------------------------

std::string QPOnce(const std::string& in, int* result) {
    std::vector<char> buf(in.size() * 2 + 1, 'x');
    std::size_t n = 12345;
    *result = DecodeQPBytes(in.data(), in.size(), buf.data(), &n);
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

TEST(QPDecode, RefusesAbsentPointers) {
    char buf[4];
    std::size_t n;
    EXPECT_EQ(DecodeQPBytes(nullptr, 1, buf, &n), -1);
    EXPECT_EQ(DecodeQPBytes("a", 1, nullptr, &n), -1);
    EXPECT_EQ(DecodeQPBytes("a", 1, buf, nullptr), -1);
}

// ---- encoders -----------------------------------------------------------------------------------

TEST(Base64Encode, PadsAndWritesOneLine) {
    struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"\xFF\xFE", "//4="}};
    for (const auto& c : cases) {
        char buf[16];
        std::size_t n = 0;
        ASSERT_EQ(EncodeBase64Bytes(c.in.data(), c.in.size(), buf, sizeof buf, &n), 0);
        EXPECT_EQ(std::string(buf, n), c.out);
        EXPECT_EQ(buf[n], '\0');
    }
    std::string hundred(100, 'x');
    char buf[137];
    std::size_t n = 0;
    EXPECT_EQ(EncodeBase64Bytes(hundred.data(), 100, buf, 136, &n), -1);  // no room for the NUL
    ASSERT_EQ(EncodeBase64Bytes(hundred.data(), 100, buf, 137, &n), 0);
    EXPECT_EQ(n, 136u);
    EXPECT_EQ(std::string(buf, n).find_first_of("\r\n"), std::string::npos);
}

TEST(Base64Encode, RoundTripsEveryLength) {
    std::mt19937 rng(7);
    for (std::size_t len = 0; len < 200; ++len) {
        std::string raw(len, '\0');
        for (auto& c : raw) c = static_cast<char>(rng());
        std::vector<char> enc(len * 2 + 8);
        std::size_t n = 0;
        ASSERT_EQ(EncodeBase64Bytes(raw.data(), len, enc.data(), enc.size(), &n), 0);
        int result = -1;
        EXPECT_EQ(Base64Once(std::string(enc.data(), n), &result), raw);
        EXPECT_EQ(result, 0);
    }
}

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

TEST(QEncode, MeasuresAndWritesOnlyWhatFits) {
    std::size_t n = 0;
    EXPECT_EQ(EncodeQBytes("a=b", 3, nullptr, 0, &n), 0);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(EncodeQBytes("a=b", 3, nullptr, 0, nullptr), 0);
    EXPECT_EQ(EncodeQBytes(nullptr, 3, nullptr, 0, &n), -1);

    char buf[8] = "#######";
    EXPECT_EQ(EncodeQBytes("a=b", 3, buf, 3, &n), 0);  // the escape does not fit whole
    EXPECT_EQ(std::string(buf, 7), "a######");
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(EncodeQBytes("a=b", 3, buf, 5, &n), 0);  // no room for the NUL
    EXPECT_EQ(std::string(buf, 7), "a=3Db##");
    EXPECT_EQ(EncodeQBytes("a=b", 3, buf, 6, &n), 0);
    EXPECT_STREQ(buf, "a=3Db");
}

// ---- size estimate and text wrappers ------------------------------------------------------------

TEST(EstimateQPLength, CountsAsQuotedPrintableText) {
    EXPECT_EQ(EstimateQPLength(nullptr, 4), 0u);
    EXPECT_EQ(EstimateQPLength("abc", 0), 0u);
    EXPECT_EQ(EstimateQPLength("abc", 3), 3u);
    EXPECT_EQ(EstimateQPLength(".", 1), 3u);
    EXPECT_EQ(EstimateQPLength("From x", 6), 8u);
    EXPECT_EQ(EstimateQPLength("From", 4), 4u);
    EXPECT_EQ(EstimateQPLength("a \r\n", 4), 6u);
    EXPECT_EQ(EstimateQPLength("a b", 3), 3u);
    EXPECT_EQ(EstimateQPLength("=\xE9\n", 3), 9u);
    const std::string line(100, 'a');
    EXPECT_EQ(EstimateQPLength(line.data(), line.size()), 103u);  // one soft line break
}

TEST(EstimateQPLength, IsNeverBelowTheDecodedLength) {
    std::mt19937 rng(11);
    const char alphabet[] = "ab=3D \t\r\n.F\xE9\x80";
    for (int round = 0; round < 2000; ++round) {
        std::string in(rng() % 40, '\0');
        for (auto& c : in) c = alphabet[rng() % (sizeof alphabet - 1)];
        int result = 0;
        const std::string out = QPOnce(in, &result);
        EXPECT_GE(EstimateQPLength(in.data(), in.size()), out.size()) << in;
    }
}

TEST(DecodeText, GivesTheDecodedBytes) {
    std::string out = "stale";
    EXPECT_EQ(DecodeBase64Text("SGVsbG8=", 8, &out), 0);
    EXPECT_EQ(out, "Hello");
    EXPECT_EQ(DecodeQPText("caf=E9 \r\nok", 11, &out), 0);
    EXPECT_EQ(out, "caf\xE9\r\nok");
    EXPECT_EQ(DecodeQPText("", 0, &out), 0);
    EXPECT_EQ(out, "");
    // A decoded NUL keeps the decoded length; what follows it reads as NUL bytes.
    EXPECT_EQ(DecodeBase64Text("QQBC", 4, &out), 0);
    EXPECT_EQ(out, "A\0\0"s);
}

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
std::string DecodeInWindows(const std::string& in, std::size_t window, bool* bad) {
    Decoder d;
    std::string out;
    std::vector<char> buf;
    for (std::size_t pos = 0; pos < in.size(); pos += window) {
        const std::size_t n = std::min(window, in.size() - pos);
        buf.assign(d.MaxOutput(n), '\0');
        out.append(buf.data(), d.Feed(in.data() + pos, n, buf.data()));
    }
    buf.assign(d.MaxOutput(0), '\0');
    out.append(buf.data(), d.Finish(buf.data()));
    *bad = d.Bad();
    return out;
}

std::vector<std::string> StreamInputs(const std::string& alphabet, std::vector<std::string> fixed) {
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        std::string in(rng() % 48, '\0');
        for (auto& c : in) c = alphabet[rng() % alphabet.size()];
        fixed.push_back(in);
    }
    return fixed;
}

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

}  // namespace
}  // namespace orvela
