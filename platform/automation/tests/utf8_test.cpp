// The one pair for UTF-16 <-> UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "automation/bstr.h"
#include "automation/codepage.h"

using namespace automation;

namespace {

using namespace std::string_literals;

// Text that crosses both ways unchanged.
TEST(Utf8, RoundTripsWellFormedText) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string wide;
    };
    // The s suffix on the NUL row builds a string with its length; a plain literal would end at
    // the first NUL and compare just "a". Literals are split before "e" because a hex escape takes
    // in every hex digit that follows, so \x9F and e would merge into one escape.
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII", "Subject: hello", u"Subject: hello"},
        {"NUL inside", "a\0b"s, u"a\0b"s},
        {"two-byte",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00fc\u00dfe"},
        {"three-byte, BMP", "\xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87", u"\u20ac \u4e2d\u6587"},
        {"last of the BMP", "\xEF\xBF\xBF", u"\uffff"},
        {"astral, a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"mixed, long ASCII runs", "0123456789abcdef0123456789\xC3\xA9\xF0\x9D\x84\x9E tail",
         u"0123456789abcdef0123456789\u00e9\U0001D11E tail"},
    };
    // Each row runs in both directions and then through Bstr, so a row passes only if its two
    // spellings agree exactly. U+1F600, for example, is two UTF-16 units and four UTF-8 bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide), c.utf8) << c.what;
        EXPECT_EQ(FromUtf8(c.utf8), c.wide) << c.what;
        EXPECT_EQ(Bstr::FromUtf8(c.utf8).ToUtf8(), c.utf8) << c.what;
    }
}

TEST(Utf8, LoneSurrogatesBecomeTheReplacementCharacter) {
    struct Case {
        const char* what;
        std::u16string wide;
        std::string utf8;
    };
    // Each unpaired unit yields one U+FFFD, which is EF BF BD in UTF-8. In the last row D800 is
    // followed by another high surrogate, so it is replaced alone; D83D then still pairs with DE00
    // and gives F0 9F 98 80.
    const Case cases[] = {
        {"lone high",
         u"a\xD83D"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low", u"\xDE00", "\xEF\xBF\xBD"},
        {"high at the end", u"x\xD800", "x\xEF\xBF\xBD"},
        {"low before high", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A low surrogate that a file name would read as a byte is no byte here.
        {"byte escape of a file name", u"\xDCFF", "\xEF\xBF\xBD"},
        {"pair after a lone high", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.wide), c.utf8) << c.what;
}

TEST(Utf8, InvalidBytesBecomeTheReplacementCharacter) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string wide;
    };
    // The expected count is one U+FFFD per rejected byte, not one per broken sequence: the cut-off
    // E2 82 gives two and the encoded surrogate ED A0 80 gives three. Decoding resumes at the next
    // byte, so the "a" after FF survives.
    const Case cases[] = {
        {"Latin-1 byte",
         "Gr\xFC\xDF"
         "e",
         u"Gr\ufffd\ufffde"},
        {"lone continuation byte", "\x80", u"\ufffd"},
        {"cut short at the end", "ab\xE2\x82", u"ab\ufffd\ufffd"},
        {"overlong slash", "\xC0\xAF", u"\ufffd\ufffd"},
        {"encoded surrogate", "\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"0xFF",
         "\xFF"
         "a",
         u"\ufffda"},
    };
    for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.utf8), c.wide) << c.what;
}

}  // namespace
