// Encoded words in header values: Q and B words, joining of adjacent words, the cleanup of control
// bytes and the charsets that keep 0x80 to 0x9F, malformed words, the room limit and in-place
// decoding.

#include "encoded_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvela {
namespace {

using namespace std::string_literals;

struct ValueCase {
    std::string raw;
    std::string decoded;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << '[' << c.raw << ']';
}

class DecodeHeaderValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DecodeHeaderValueTest, DecodesTheValue) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(DecodeHeaderValue(c.raw), c.decoded);

    // The buffer form with the capacity the header getters pass.
    std::vector<char> dst(c.raw.size() + 1, '#');
    DecodeHeaderValue(dst.data(), c.raw.c_str(), c.raw.size() + 1);
    EXPECT_EQ(std::string(dst.data()), c.decoded);

    // In place, as recipient names are decoded.
    std::vector<char> buf(c.raw.c_str(), c.raw.c_str() + c.raw.size() + 1);
    DecodeHeaderValue(buf.data(), buf.data(), buf.size());
    EXPECT_EQ(std::string(buf.data()), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Words, DecodeHeaderValueTest,
    ::testing::Values(ValueCase{"=?US-ASCII?Q?Zizez_Vovav?=", "Zizez Vovav"},
                      ValueCase{"=?ISO-8859-1?Q?Andr=E9?= Zazazi", "Andr\xE9 Zazazi"},
                      ValueCase{"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=",
                                "If you can read this yo"},
                      ValueCase{"=?iso-8859-1?q?a=e9?=", "a\xE9"},
                      ValueCase{"=?us-ascii?b?SGk=?=", "Hi"},
                      ValueCase{"Re: =?us-ascii?Q?x?=", "Re: x"},
                      ValueCase{"=?us-ascii?Q?"
                                "?=",
                                ""},
                      // White space between adjacent words goes, next to plain text it stays.
                      ValueCase{"=?us-ascii?Q?a?= =?us-ascii?Q?b?=", "ab"},
                      ValueCase{"=?us-ascii?Q?a?=\n\t=?us-ascii?Q?b?=", "ab"},
                      ValueCase{"=?us-ascii?Q?a?==?us-ascii?Q?b?=", "ab"},
                      ValueCase{"=?us-ascii?Q?a?= b =?us-ascii?Q?c?=", "a b c"},
                      ValueCase{"=?us-ascii?Q?a?= b", "a b"}));

INSTANTIATE_TEST_SUITE_P(
    Cleanup, DecodeHeaderValueTest,
    ::testing::Values(
        // UTF-8 and Windows-1252 keep 0x80 to 0x9F; other charsets lose them.
        ValueCase{"=?utf-8?Q?=E2=82=AC?=", "\xE2\x82\xAC"},
        ValueCase{"=?UTF-8?B?4oKs?=", "\xE2\x82\xAC"},
        ValueCase{"=?Windows-1252?Q?=80_5?=", "\x80 5"},
        ValueCase{"=?ISO-8859-1?Q?=E2=82=AC?=", "\xE2?\xAC"},
        ValueCase{"=?x-unknown?Q?=9F=A0?=", "?\xA0"},
        // Control bytes and DEL never survive, whatever the charset; a NUL does not cut the value.
        ValueCase{"=?utf-8?Q?a=09b=0D=0A?=", "a?b??"},
        ValueCase{"=?windows-1252?Q?=7F=00x?= y", "??x y"}, ValueCase{"=?utf-8?B?AQ==?=", "?"}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, DecodeHeaderValueTest,
    ::testing::Values(
        ValueCase{"plain text", "plain text"}, ValueCase{"=?abc", "=?abc"},
        ValueCase{"a =? b ?= c", "a =? b ?= c"}, ValueCase{"=?cs?Q?x", "=?cs?Q?x"},
        ValueCase{"=?cs?Q?=", "=?cs?Q?="}, ValueCase{"", ""},
        // Q escapes cut off by the end of the word end its output.
        ValueCase{"=?x?Q?ab=4?=", "ab"}, ValueCase{"=?x?Q?ab=?= c", "ab c"},
        // Foreign characters set the bits they touch.
        ValueCase{"=?x?Q?=zz?=", "\xFF"}, ValueCase{"=?x?Q?=z1?=", "\xF1"},
        ValueCase{"=?x?Q?=1z?=", "\xFF"}, ValueCase{"=?x?B?QU*D?=", "AO\xC3"},
        // B text stops at a pad or a lone last character.
        ValueCase{"=?x?B?QUJDRA?=", "ABCD"}, ValueCase{"=?x?B?QUJDR?=", "ABC"},
        // An unknown encoding letter keeps the word's raw text.
        ValueCase{"=?x?X?abc?= y", "=?x?X?abc?= y"},
        ValueCase{"=?x?X?abc?= =?x?Q?d?=", "=?x?X?abc?=d"}, ValueCase{"=??Q?abc?=", "=??Q?abc?="},
        // A "?" inside the text ends the word's text; the word runs to the first "?=".
        ValueCase{"=?x?Q?a?b?= c", "a c"}));

TEST(DecodeHeaderValue, StopsAtTheFirstNulOfAString) {
    EXPECT_EQ(DecodeHeaderValue("=?x?Q?a?=\0b"s), "a");
    EXPECT_EQ(DecodeHeaderValue("ab\0=?x?Q?a?="s), "ab");
}

TEST(DecodeHeaderValue, CutsTheOutputToTheRoom) {
    struct {
        std::string raw;
        std::size_t size;
        std::string decoded;
    } cases[] = {
        {"=?x?Q?abcdef?=", 4, "abc"},     {"=?x?B?QUJDREVG?=", 5, "ABCD"},
        {"xy =?x?Q?abc?=", 5, "xy a"},    {"=?x?Q?a?= tail", 4, "a t"},
        {"=?x?X?abc?= tail", 6, "=?x?X"}, {"plain", 1, ""},
        {"=?x?Q?a?= =?x?Q?b?=", 2, "a"},
    };
    for (const auto& c : cases) {
        std::vector<char> dst(c.raw.size() + 1, '#');
        DecodeHeaderValue(dst.data(), c.raw.c_str(), c.size);
        EXPECT_EQ(std::string(dst.data()), c.decoded) << c.raw;
    }
    char untouched = '#';
    DecodeHeaderValue(&untouched, "abc", 0);
    EXPECT_EQ(untouched, '#');
}

TEST(DecodeEncodedWord, DecodesOneWordWithinItsLimit) {
    char dst[32];
    EXPECT_EQ(DecodeEncodedWord(dst, "=?x?Q?caf=E9?= rest", 31), 0);
    EXPECT_STREQ(dst, "caf\xE9");
    EXPECT_EQ(DecodeEncodedWord(dst, "=?x?b?QUJD?=", 2), 0);
    EXPECT_STREQ(dst, "AB");

    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(DecodeEncodedWord(dst, "=?x?Y?abc?=", 31), -1);
    EXPECT_EQ(dst[0], '#');
    EXPECT_EQ(DecodeEncodedWord(dst, "", 31), 0);
    EXPECT_EQ(dst[0], '#');
}

}  // namespace
}  // namespace orvela
