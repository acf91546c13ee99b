// File names between the file system's bytes and UTF-16: lossless both ways, the mapping Python
// gives file names.
#include <gtest/gtest.h>

#include <string>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/testing/file_names.h"

using namespace automation;

namespace {

class FileName : public ::testing::Test {
  protected:
    void TearDown() override { SetCodePageForTesting(0); }
};

TEST_F(FileName, BytesToWideAndBackAsPythonMapsThem) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},               // encoded surrogate
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                         // overlong '/'
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},     // above U+10FFFF
        {"\xE2\x82x", u"\xDCE2\xDC82x"},                       // cut short by ASCII
        {"\xF0\x9F\x98\x80\xFF", u"\U0001F600\xDCFF"},         // outside the BMP, then 0xFF
        {"\x80\x81\x8D\x9D", u"\xDC80\xDC81\xDC8D\xDC9D"},     // never read as Windows-1252
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NUL carried
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameToWide(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(WideToFileName(c.wide), c.bytes) << c.bytes;
    }
    for (const auto& name : automation::testing::FileNames()) {
        EXPECT_EQ(FileNameToWide(name.bytes), name.wide) << name.what;
        EXPECT_EQ(WideToFileName(name.wide), name.bytes) << name.what;
        Bstr b = Bstr::FromFileName(name.bytes);
        EXPECT_EQ(b.view(), name.wide) << name.what;
        EXPECT_EQ(BstrToFileName(b.get()), name.bytes) << name.what;
        EXPECT_EQ(b.ToFileName(), name.bytes) << name.what;
    }
    EXPECT_EQ(BstrToFileName(nullptr), "");
}

TEST_F(FileName, EveryByteStringOfUpToThreeBytesComesBackUnchanged) {
    std::string bytes;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; b += (b < 0x70 ? 0x11 : 1))
            for (int c : {0x00, 0x41, 0x80, 0xA9, 0xBF, 0xC3, 0xE2, 0xFF}) {
                bytes = {char(a), char(b), char(c)};
                ASSERT_EQ(WideToFileName(FileNameToWide(bytes)), bytes)
                    << a << " " << b << " " << c;
            }
}

TEST_F(FileName, SurrogatesThatEscapeNoByteBecomeTheReplacementCharacter) {
    // U+DC00..U+DC7F would stand for ASCII bytes, which are never escaped.
    for (char16_t c : {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00), char16_t(0xDC7F),
                       char16_t(0xDD00), char16_t(0xDFFF)})
        EXPECT_EQ(WideToFileName(std::u16string{u'a', c, u'b'}),
                  "a\xEF\xBF\xBD"
                  "b")
            << int(c);
    // A pair is one character, never two escapes.
    EXPECT_EQ(WideToFileName(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST_F(FileName, TheCodePageNeverTouchesAFileName) {
    SetCodePageForTesting(1252);
    for (const auto& name : automation::testing::FileNames()) {
        EXPECT_EQ(FileNameToWide(name.bytes), name.wide) << name.what;
        EXPECT_EQ(WideToFileName(name.wide), name.bytes) << name.what;
    }
}

TEST_F(FileName, AnAnsiNameIsTheBytesUnderUtf8AndReadByTheCodePageUnder1252) {
    struct Case {
        std::string ansi;
        std::string utf8_page;  // the file system's bytes under the UTF-8 code page
        std::string page_1252;  // under Windows-1252
    } cases[] = {
        {"plain.wav", "plain.wav", "plain.wav"},
        {"caf\xE9 \xFC.wav", "caf\xE9 \xFC.wav", "caf\xC3\xA9 \xC3\xBC.wav"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\x83\xC2\xA9"},
        {"\x80", "\x80", "\xE2\x82\xAC"},
        {"a?b", "a?b", "a?b"},  // what 1252 made of a character it cannot hold
    };
    for (const auto& c : cases) {
        SetCodePageForTesting(0);
        EXPECT_EQ(AnsiToFileName(c.ansi), c.utf8_page) << c.ansi;
        SetCodePageForTesting(1252);
        EXPECT_EQ(AnsiToFileName(c.ansi), c.page_1252) << c.ansi;
    }
    // Under UTF-8, the 8-bit form of a name is its bytes, escapes included.
    SetCodePageForTesting(0);
    for (const auto& name : automation::testing::FileNames())
        EXPECT_EQ(WideToAnsi(name.wide), name.bytes) << name.what;
}

}  // namespace

namespace {

TEST(FileNameJson, IllFormedBytesAsSurrogateEscapesEverythingElseAsJsonWantsIt) {
    struct Case {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"plain.eml", "\"plain.eml\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"caf\xE9.eml", "\"caf\\udce9.eml\""},
        {"end\xE2\x82", "\"end\\udce2\\udc82\""},
        {"two\nlines\t\x7F\x01", "\"two\\nlines\\t\x7F\\u0001\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameToJson(c.bytes), c.json) << c.bytes;
}

}  // namespace
