#include "text/ascii.h"

#include <clocale>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string_view a, b;
    bool equal;
};

TEST(Ascii, EqualsIgnoreCaseFoldsOnlyAsciiLetters) {
    const Case cases[] = {
        {"Content-Type", "content-type", true},
        {"HKEY_CLASSES_ROOT", "hkey_classes_root", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
        {"@", "`", false},
        {"\xC9", "\xE9", false},  // Latin-1 E-acute in both cases: not ASCII, no folding
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(text::EqualsIgnoreCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(Ascii, Utf16UnitsAboveAsciiCompareAsThemselves) {
    EXPECT_TRUE(text::EqualsIgnoreCase(u"CellaNum", u"cellanum"));
    EXPECT_FALSE(text::EqualsIgnoreCase(u"\u00C9", u"\u00E9"));
    EXPECT_FALSE(text::EqualsIgnoreCase(u"\u0130", u"i"));  // Turkish dotted capital I
    EXPECT_TRUE(text::StartsWithIgnoreCase(u"MULTIPART/mixed", u"multipart/"));
    EXPECT_FALSE(text::StartsWithIgnoreCase(u"multi", u"multipart/"));
}

TEST(Ascii, FoldingDoesNotFollowTheProcessLocale) {
    // Under a Turkish locale, tolower('I') is not 'i'; ASCII folding must not care.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "tr_TR.UTF-8");
    EXPECT_TRUE(text::EqualsIgnoreCase("QUOTED-PRINTABLE", "quoted-printable"));
    EXPECT_EQ(text::ToAsciiLower("IMAGE/GIF"), "image/gif");
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Ascii, IgnoreCaseLessOrdersAMapWithoutRegardToCase) {
    std::map<std::string, int, text::IgnoreCaseLess> m;
    m["Subject"] = 1;
    m["SUBJECT"] = 2;  // the same key
    m["date"] = 3;
    m["Dat"] = 4;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m.find("subject")->second, 2);
    EXPECT_EQ(m.begin()->first, "Dat");  // a common prefix sorts the shorter first
    EXPECT_TRUE(text::StartsWithIgnoreCase("Multipart/Alternative", "multipart/"));
    EXPECT_FALSE(text::StartsWithIgnoreCase("", "m"));
}

}  // namespace
