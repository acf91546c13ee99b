// String-level base64 and quoted-printable coding behind the Mime object: results, empty
// arguments, bad data, and texts that end at a NUL byte.

#include "mime_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvela {
namespace {

using R = MimeDecodeResult;

struct DecodeCase {
    // A std::string, so that a row can hold a NUL; such rows must pass the length, since a plain
    // literal would stop at the NUL.
    std::string input;
    R result;
    std::string output;  // meaningful for kOk only
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. The brackets make empty input and trailing blanks visible in failure messages.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '[' << c.input << ']';
}

class MimeDecodeBase64Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MimeDecodeBase64Test, Decodes) {
    const DecodeCase& c = GetParam();
    // Preset so that the last check covers both outcomes: bad data must leave the string as it
    // was, and success must replace it, even with an empty result.
    std::string out = "untouched";
    EXPECT_EQ(MimeDecodeBase64(c.input, &out), c.result);
    EXPECT_EQ(out, c.result == R::kOk ? c.output : "untouched");
}

// "QQBC" holds the bytes 41 00 42 and so gives "A"; "AEFC" holds 00 41 42 and gives nothing.
// "QUJ=" carries 18 bits: two bytes, and two spare bits that are dropped although they are not
// zero. A lone "Q" has six bits, too few for a byte, and is bad data. The first "=" ends the data,
// whatever follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MimeDecodeBase64Test,
    ::testing::Values(DecodeCase{"QUJD", R::kOk, "ABC"}, DecodeCase{"QQ==", R::kOk, "A"},
                      DecodeCase{"QUJ=", R::kOk, "AB"}, DecodeCase{"QU JD\r\nRA==", R::kOk, "ABCD"},
                      // An unpadded tail of two or three characters gives the bytes it holds.
                      DecodeCase{"QQ", R::kOk, "A"}, DecodeCase{"QUJDRA", R::kOk, "ABCD"},
                      DecodeCase{"=QUJD", R::kOk, ""}, DecodeCase{"QQ==QUJD", R::kOk, "A"},
                      // Decoded bytes end at their first NUL.
                      DecodeCase{"QQBC", R::kOk, "A"}, DecodeCase{"AEFC", R::kOk, ""},
                      // The text ends at its first NUL byte.
                      DecodeCase{std::string("QUJD\0-", 6), R::kOk, "ABC"},
                      DecodeCase{std::string("\0QUJD", 5), R::kOk, ""}, DecodeCase{"", R::kOk, ""},
                      // Foreign bytes make the data bad even when the rest decodes.
                      DecodeCase{"QUJD-RA==", R::kBadData, ""},
                      DecodeCase{"QUJD\xC3\xA9", R::kBadData, ""},
                      DecodeCase{"Q", R::kBadData, ""}));

class MimeDecodeQPTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MimeDecodeQPTest, Decodes) {
    const DecodeCase& c = GetParam();
    std::string out = "untouched";
    EXPECT_EQ(MimeDecodeQuotedPrintable(c.input, &out), c.result);
    EXPECT_EQ(out, c.result == R::kOk ? c.output : "untouched");
}

// "=" before a line end joins the lines, and blanks before a line end are dropped. The "=ZZ"
// behind a NUL is not reached, so that row succeeds, while "=4" followed by a line end lacks its
// second digit and is bad data.
INSTANTIATE_TEST_SUITE_P(Cases, MimeDecodeQPTest,
                         ::testing::Values(DecodeCase{"a=3Db", R::kOk, "a=b"},
                                           DecodeCase{"line1\nline2", R::kOk, "line1\r\nline2"},
                                           DecodeCase{"\n\n\n", R::kOk, "\r\n\r\n\r\n"},
                                           DecodeCase{"abc=\r\ndef", R::kOk, "abcdef"},
                                           DecodeCase{"abc  \r\n", R::kOk, "abc\r\n"},
                                           DecodeCase{"caf=E9", R::kOk, "caf\xE9"},
                                           DecodeCase{"a=00b", R::kOk, "a"},
                                           DecodeCase{std::string("a=3Db\0=ZZ", 9), R::kOk, "a=b"},
                                           DecodeCase{"", R::kOk, ""},
                                           DecodeCase{"=ZZ", R::kBadData, ""},
                                           DecodeCase{"ab=4\r\n", R::kBadData, ""}));

TEST(MimeEncode, Base64) {
    // Input stops at its first NUL here too: the five bytes of the last row encode as "AB" alone.
    const std::pair<std::string, std::string> cases[] = {
        {"ABC", "QUJD"}, {"A", "QQ=="},           {"AB", "QUI="},
        {"", ""},        {"caf\xE9", "Y2Fm6Q=="}, {std::string("AB\0CD", 5), "QUI="},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(MimeEncodeBase64(in), expected) << in;
        // The text form must overwrite old content and return 0, also for empty input.
        std::string out = "stale";
        EXPECT_EQ(EncodeBase64Text(in, &out), 0);
        EXPECT_EQ(out, expected);
    }
    // One unbroken line, whatever the length.
    std::string encoded = MimeEncodeBase64(std::string(100, 'x'));
    // 100 bytes are 33 groups of three and one byte left over, so 34 groups of four characters,
    // 136 in all.
    EXPECT_EQ(encoded.size(), 136u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(MimeEncode, QForm) {
    // A space becomes "_", so a real "_" has to be escaped as "=5F" to stay distinct.
    const std::pair<std::string, std::string> cases[] = {
        {"a b=c?", "a_b=3Dc=3F"},       {"x_y", "x=5Fy"},   {"\r\n\t", "=0D=0A=09"},
        {"caf\xE9 \x7F", "caf=E9_=7F"}, {"~!<>@", "~!<>@"}, {"", ""},
        {std::string("a\0b", 3), "a"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(MimeEncodeQuotedPrintable(in), expected) << in;
        std::string out = "stale";
        EXPECT_EQ(EncodeQText(in, &out), 0);
        EXPECT_EQ(out, expected);
    }
    // No line is ever broken.
    EXPECT_EQ(MimeEncodeQuotedPrintable(std::string(200, '=')).size(), 600u);
}

TEST(MimeEncode, RoundTripsThroughTheDecoders) {
    std::string text;
    // Starts at 1 because a NUL would end the text. The counter is an int, as an unsigned char
    // could never reach 256. The 255 bytes divide evenly by three, so this round trip involves no
    // padding.
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
    std::string decoded;
    ASSERT_EQ(MimeDecodeBase64(MimeEncodeBase64(text), &decoded), R::kOk);
    EXPECT_EQ(decoded, text);
}

}  // namespace
}  // namespace orvela
