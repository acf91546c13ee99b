// 8-bit text to automation strings and back, in both code pages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "automation/bstr.h"
#include "automation/codepage.h"

using namespace automation;

namespace {

class CodePage : public ::testing::Test {
  protected:
    void TearDown() override { SetCodePageForTesting(0); }
};

TEST_F(CodePage, Utf8AndLatin1BytesGiveTheSameWideText) {
    const std::u16string expected = u"Gr\u00fc\u00dfe";
    EXPECT_EQ(AnsiToWide("Gr\xC3\xBC\xC3\x9F"
                         "e"),
              expected);  // UTF-8
    EXPECT_EQ(AnsiToWide("Gr\xFC\xDF"
                         "e"),
              expected);  // Latin-1
}

TEST_F(CodePage, BytesOutsideUtf8SequencesReadAsWindows1252) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"caf\xC3\xA9 et caf\xE9 \xE2\x82\xAC", u"caf\u00e9 et caf\u00e9 \u20ac"},  // lone 0xE9
        {"\x80", u"\u20ac"},
        {"\x93quoted\x94", u"\u201cquoted\u201d"},
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008d\u008f\u0090\u009d"},  // undefined in 1252
        {"\xC3", u"\u00c3"},                                          // truncated sequence
        {"\xC0\xAF", u"\u00c0\u00af"},                                // overlong '/'
        {"\xED\xA0\x80", u"\u00ed\u00a0\u20ac"},                      // encoded surrogate
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                          // outside the BMP
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},         // NUL carried
    };
    for (const auto& c : cases) EXPECT_EQ(AnsiToWide(c.bytes), c.wide) << c.bytes;
}

TEST_F(CodePage, WideToUtf8) {
    EXPECT_EQ(GetACP(), CP_UTF8);
    EXPECT_EQ(WideToAnsi(u"Gr\u00fc\u00dfe \u20ac \U0001F600"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    // Unpaired surrogates become U+FFFD.
    EXPECT_EQ(WideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(WideToAnsi(std::u16string(u"x\0y", 3)), std::string("x\0y", 3));
}

TEST_F(CodePage, Strict1252) {
    SetCodePageForTesting(1252);
    EXPECT_EQ(GetACP(), CP_WINDOWS_1252);
    // Every byte is one character by the table, UTF-8 sequences included.
    EXPECT_EQ(AnsiToWide("\xC3\xA9\x80"), u"\u00c3\u00a9\u20ac");
    EXPECT_EQ(WideToAnsi(u"\u00e9\u20ac\u0178"), "\xE9\x80\x9F");
    // Characters outside the table: one "?" each, a surrogate pair counts as one.
    EXPECT_EQ(WideToAnsi(u"a\u4e2db\U0001F600c"), "a?b?c");
}

TEST_F(CodePage, EnvironmentSelectsTheCodePage) {
    ::setenv("PLATFORM_CODEPAGE", "1252", 1);
    EXPECT_EQ(GetACP(), CP_WINDOWS_1252);
    EXPECT_EQ(WideToAnsi(u"\u4e2d"), "?");
    ::unsetenv("PLATFORM_CODEPAGE");
    EXPECT_EQ(GetACP(), CP_UTF8);
    EXPECT_EQ(WideToAnsi(u"\u4e2d"), "\xE4\xB8\xAD");
}

TEST_F(CodePage, EveryCodePointRoundTripsThroughUtf8) {
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string wide;
        if (cp < 0x10000) {
            wide.push_back(static_cast<char16_t>(cp));
        } else {
            wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        std::string bytes = WideToAnsi(wide);
        ASSERT_EQ(AnsiToWide(bytes), wide) << std::hex << static_cast<uint32_t>(cp);
    }
}

TEST_F(CodePage, NonAsciiAtEveryPlaceOfLongText) {
    // Long runs of ASCII are converted in blocks; a character outside ASCII may sit anywhere in
    // or after a block, and the text may end anywhere in one.
    struct Insert {
        std::u16string wide;
        std::string bytes;  // its UTF-8 form
        bool round_trips;
    } inserts[] = {
        {u"\u00e9", "\xC3\xA9", true},
        {u"\u20ac", "\xE2\x82\xAC", true},
        {u"\U0001F600", "\xF0\x9F\x98\x80", true},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD", false},  // unpaired: U+FFFD
    };
    for (size_t length = 0; length <= 40; ++length) {
        std::string ascii_bytes;
        for (size_t i = 0; i < length; ++i) ascii_bytes += char('a' + i % 26);
        const std::u16string ascii_wide(ascii_bytes.begin(), ascii_bytes.end());
        ASSERT_EQ(WideToAnsi(ascii_wide), ascii_bytes);
        ASSERT_EQ(AnsiToWide(ascii_bytes), ascii_wide);
        for (size_t at = 0; at <= length; ++at) {
            for (const Insert& c : inserts) {
                const std::u16string wide =
                    ascii_wide.substr(0, at) + c.wide + ascii_wide.substr(at);
                const std::string bytes =
                    ascii_bytes.substr(0, at) + c.bytes + ascii_bytes.substr(at);
                ASSERT_EQ(WideToAnsi(wide), bytes) << length << " " << at;
                if (c.round_trips) {
                    ASSERT_EQ(AnsiToWide(bytes), wide) << length << " " << at;
                }
                // A lone byte outside any sequence reads as its Windows-1252 character.
                const std::string latin =
                    ascii_bytes.substr(0, at) + "\xE9" + ascii_bytes.substr(at);
                ASSERT_EQ(AnsiToWide(latin),
                          ascii_wide.substr(0, at) + u"\u00e9" + ascii_wide.substr(at));
            }
        }
    }
}

TEST_F(CodePage, EveryByteRoundTripsThroughStrict1252) {
    SetCodePageForTesting(1252);
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string wide = AnsiToWide(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(WideToAnsi(wide), all);
    // In the default code page each lone high byte reads as its 1252 character as well.
    SetCodePageForTesting(0);
    for (int b = 0x80; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(AnsiToWide(one), std::u16string(1, wide[b])) << b;
    }
}

TEST_F(CodePage, BstrConversions) {
    BSTR empty = AnsiToBstr("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    Bstr b = Bstr::Attach(AnsiToBstr(std::string("d\xE9j\xC3\xA0\0!", 7)));
    EXPECT_EQ(b.view(), std::u16string_view(u"d\u00e9j\u00e0\0!", 6));
    EXPECT_EQ(BstrToAnsi(b.get()), std::string("d\xC3\xA9j\xC3\xA0\0!", 8));
    EXPECT_EQ(BstrToAnsi(nullptr), "");

    // The string is cut to the characters the bytes make, with its terminator in place: a little
    // shorter (two-byte sequences) or much shorter (three-byte sequences) than the text.
    for (const auto& [unit, bytes] : {std::pair<std::u16string, std::string>{u"\u00e9", "\xC3\xA9"},
                                      {u"\u4e2d", "\xE4\xB8\xAD"}}) {
        std::string text = "ab";
        std::u16string wide = u"ab";
        for (int i = 0; i < 300; ++i) {
            text += bytes;
            wide += unit;
        }
        Bstr s = Bstr::Attach(AnsiToBstr(text));
        ASSERT_EQ(SysStringLen(s.get()), wide.size());
        EXPECT_EQ(s.view(), wide);
        EXPECT_EQ(s.get()[wide.size()], u'\0');
    }
}

}  // namespace
