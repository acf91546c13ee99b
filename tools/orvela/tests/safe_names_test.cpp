// File names for extracted parts: a name from the message never leads out of the folder and never
// carries control characters.
#include <gtest/gtest.h>

#include <string>

#include "safe_names.h"

namespace orvela_cli {
namespace {

// Both slash and backslash separate components, whatever the platform, and only the text after the
// last one counts: "a\..\b.txt" gives "b.txt". When that text is empty, "." or "..", a name built
// from the part number replaces it.
TEST(SafeFileName, KeepsOnlyASafeLastComponent) {
    struct Case {
        std::string from_message;
        std::string expected;
    };
    // A control character becomes one underscore however many bytes it takes, so the two bytes of
    // U+009B give a single "_". Some literals are split because a hex escape would otherwise
    // swallow the hex digits after it.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../evil.txt", "evil.txt"},
        {"/etc/passwd", "passwd"},
        {"a\\..\\b.txt", "b.txt"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"dir/sub/", "part-7"},
        {"..", "part-7"},
        {".", "part-7"},
        {"x/..", "part-7"},
        {"x\\.", "part-7"},
        {"/", "part-7"},
        {"", "part-7"},
        {"...", "..."},  // an ordinary name in the folder
        {".profile", ".profile"},
        {"bell\aand\x1b[2J.txt", "bell_and_[2J.txt"},
        {"tab\tand\nnewline\x7f", "tab_and_newline_"},
        {"c1\xc2\x9b"
         "31m.txt",
         "c1_31m.txt"},  // U+009B, the one-character CSI
        {"Gr\xc3\xbc\xc3\x9f"
         "e.txt",
         "Grüße.txt"},                       // UTF-8 stays
        {"latin\xe9.txt", "latin\xe9.txt"},  // bytes that are no UTF-8 stay too
    };
    // The 7 is the part number that shows up in the expected "part-7" rows.
    for (const Case& k : cases)
        EXPECT_EQ(SafeFileName(k.from_message, 7), k.expected) << k.from_message;
}

// The limit leaves room for a number added later: " (9999)" takes 7 bytes, so a name of at most
// 248 stays within 255.
TEST(SafeFileName, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
    std::string long_name(400, 'a');
    std::string name = SafeFileName(long_name + ".pdf", 1);
    EXPECT_LE(name.size() + std::string(" (9999)").size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");

    // Each character takes two bytes and there is no extension, so an odd length would mean the
    // cut fell inside one.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xc3\xbc";  // 400 bytes of "ü"
    name = SafeFileName(umlauts, 1);
    EXPECT_LE(name.size(), 248u);
    EXPECT_EQ(name.size() % 2, 0u) << "a character was split";
    EXPECT_LE(NumberedName(name, 9999).size(), 255u);
}

// Only the last dot starts the extension, and a dot at the very front does not, so ".profile" gets
// its number at the end. Zero leaves the name unchanged.
TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
    EXPECT_EQ(NumberedName("report.pdf", 0), "report.pdf");
    EXPECT_EQ(NumberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(NumberedName("archive.tar.gz", 1), "archive.tar (1).gz");
    EXPECT_EQ(NumberedName("notes", 1), "notes (1)");
    EXPECT_EQ(NumberedName(".profile", 1), ".profile (1)");
    EXPECT_EQ(NumberedName("part-3", 4), "part-3 (4)");
}

// Carriage return, escape and the two-byte U+009B each turn into one underscore.
TEST(PrintableText, KeepsTabsAndLineFeedsOnly) {
    EXPECT_EQ(PrintableText("a\tb\nc\rd\x1b[0m\xc2\x9b"
                            "e"),
              "a\tb\nc_d_[0m_e");
    EXPECT_EQ(PrintableText("Caf\xc3\xa9"), "Caf\xc3\xa9");
}

}  // namespace
}  // namespace orvela_cli
