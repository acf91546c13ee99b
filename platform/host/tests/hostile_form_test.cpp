// Form files made to hurt: every one is refused with its place and reason, nothing crashes,
// memory and output stay bounded; forms right at the bounds are read.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "automation/testing/tempdir.h"
#include "host/formfile.h"

namespace {

// Runs FormFile's Parse, Dump and Load over tables of cases, each with a fresh form and error
// string. Small builders assemble the JSON texts, so a length, count or nesting depth is exact and
// can sit one step inside or outside a limit. The first test compares whole error messages; the
// second takes texts at the limits through Parse, Dump and Parse again. The third holds the size
// of the dumped text against that of its source, and the last goes through Load with real file
// system entries. A limit changed in the reader therefore has to change in both the refused and
// the accepted tables.
std::string Repeat(std::string_view piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// `levels` lists inside each other, the innermost holding `inner`.
std::string Nested(size_t levels, std::string_view inner = "0") {
    // The result is 2 * levels + inner.size() characters long, so 10,000 levels around "0" take
    // 20,001 bytes.
    return Repeat("[", levels) + std::string(inner) + Repeat("]", levels);
}

// Members are pasted straight after the name, so the argument must be empty or start with a comma.
// They begin at column 51, inside three open levels: the top object, the list and the control. A
// "properties" object among them is the fourth level, which the depth cases count on.
std::string Control(const std::string& members) {
    return R"({"controls": [{"progid": "Host.Probe", "name": "P")" + members + "}]}";
}

// `count` controls of the given size, named C0, C1, ...
std::string Controls(size_t count, int width, int height) {
    std::string list;
    // The comma goes before every control but the first, which keeps the list valid JSON for a
    // count of 0 or 1 too. Numbering the names keeps them distinct.
    for (size_t i = 0; i < count; ++i)
        list += (i ? "," : "") + std::string(R"({"progid": "Host.Probe", "name": "C)") +
                std::to_string(i) + R"(", "width": )" + std::to_string(width) + R"(, "height": )" +
                std::to_string(height) + "}";
    return R"({"controls": [)" + list + "]}";
}

// The expected messages give the place in three ways: line and column for faults found in the text
// itself, a member path such as controls[0].width for a value out of range, and "(top)" for a text
// that is too large as a whole.
TEST(HostileForm, EachIsRefusedWithItsPlaceAndReason) {
    struct Case {
        // Failures print this label instead of the text, which runs to over 16 MB in one case.
        const char* what;
        // Depth counts objects and lists together. In {"x": [[[... the object is level 1 and six
        // characters come before the first bracket, so the 64th bracket opens level 65 at column 6
        // + 64 = 70. In the properties case four levels are open by column 75 and each {"a": takes
        // six characters, so the 61st opens level 65 at column 76 + 60 * 6 = 436.
        std::string text;
        // Compared in full, so the wording and the column are both fixed here. Only the first
        // fault is named: a control with width and height both out of range reports its width.
        std::string message;
    } cases[] = {
        {"a width past the range of a double", R"({"form": {"width": 1e400}})",
         "line 1, column 24: number overflow parsing '1e400'"},
        {"a negative overflow on a later line", "{\n  \"controls\": [-1e999]\n}",
         "line 2, column 21: number overflow parsing '-1e999'"},
        {"a control of 3e8 twips a side", Control(R"(, "width": 3e8, "height": 3e8)"),
         "controls[0].width: expected a number of twips from 0 to 32767"},
        {"a control of 150,000 twips a side", Control(R"(, "width": 150000, "height": 150000)"),
         "controls[0].width: expected a number of twips from 0 to 32767"},
        {"a height one twip past the bound", Control(R"(, "width": 100, "height": 32768)"),
         "controls[0].height: expected a number of twips from 0 to 32767"},
        {"an integer too large for any integer type",
         Control(R"(, "left": 100000000000000000000000)"),
         "controls[0].left: expected a number of twips from -32767 to 32767"},
        {"the largest unsigned integer", Control(R"(, "top": 18446744073709551615)"),
         "controls[0].top: expected a number of twips from -32767 to 32767"},
        {"a place far to the left", Control(R"(, "left": -40000)"),
         "controls[0].left: expected a number of twips from -32767 to 32767"},
        {"a negative form width", R"({"form": {"width": -1}})",
         "form.width: expected a number of twips from 0 to 32767"},
        {"a negative form height", R"({"form": {"height": -0.5}})",
         "form.height: expected a number of twips from 0 to 32767"},
        {"a form wider than the bound", R"({"form": {"width": 1e9}})",
         "form.width: expected a number of twips from 0 to 32767"},
        {"a negative control width", Control(R"(, "width": -15)"),
         "controls[0].width: expected a number of twips from 0 to 32767"},
        {"200,000 levels under a key of its own", R"({"x": )" + Nested(200000) + "}",
         "line 1, column 70: nested deeper than 64 levels"},
        {"10,000 levels in 20 KB", "{\"x\":\n" + Nested(10000) + "}",
         "line 2, column 64: nested deeper than 64 levels"},
        {"objects inside a control's properties",
         Control(R"(, "properties": {"Deep": )" + Repeat(R"({"a": )", 70) + "1" + Repeat("}", 70) +
                 "}"),
         "line 1, column 436: nested deeper than 64 levels"},
        {"brackets inside strings do not count but the real ones do",
         R"({"s": "[[[[[[[[\"{{{{", "x": )" + Nested(64) + "}",
         "line 1, column 93: nested deeper than 64 levels"},
        {"a damaged place before deep nesting is named first",
         R"({"a" 1, "x": )" + Nested(100) + "}",
         "line 1, column 6: syntax error while parsing object separator - unexpected number "
         "literal; expected ':'"},
        {"unclosed brackets alone", Repeat("[", 65),
         "line 1, column 65: nested deeper than 64 levels"},
        {"a name of 100,000 characters",
         R"({"controls": [{"progid": "A.B", "name": ")" + std::string(100000, 'N') + "\"}]}",
         "controls[0].name: longer than 40 characters"},
        {"a name of 41 characters",
         R"({"controls": [{"progid": "A.B", "name": ")" + std::string(41, 'n') + "\"}]}",
         "controls[0].name: longer than 40 characters"},
        {"a name of 41 two-byte characters",
         R"({"controls": [{"progid": "A.B", "name": ")" + Repeat("é", 41) + "\"}]}",
         "controls[0].name: longer than 40 characters"},
        {"a name with a line break", R"({"controls": [{"progid": "A.B", "name": "a\nb"}]})",
         "controls[0].name: a control character in a name"},
        {"a name with a NUL", R"({"controls": [{"progid": "A.B", "name": "a\u0000b"}]})",
         "controls[0].name: a control character in a name"},
        {"a program id of 40 characters",
         R"({"controls": [{"progid": ")" + std::string(40, 'p') + R"(", "name": "P"}]})",
         "controls[0].progid: longer than 39 characters"},
        {"a program id with an escape", R"({"controls": [{"progid": "A.\u001bB", "name": "P"}]})",
         "controls[0].progid: a control character in a program id"},
        {"a caption of 256 characters",
         R"({"form": {"caption": ")" + std::string(256, 'c') + "\"}}",
         "form.caption: longer than 255 characters"},
        {"a property name of 256 characters",
         Control(R"(, "properties": {")" + std::string(256, 'k') + R"(": 1})"),
         "controls[0].properties: a property name longer than 255 characters"},
        {"1,025 controls", Controls(1025, 0, 0), "controls: more than 1024 controls"},
        {"fifteen controls of the largest size", Controls(15, 32767, 32767),
         "controls[14]: the controls together larger than 67108864 pixels"},
        {"more than 16 MB of text", R"({"x": ")" + std::string(16u << 20, 'a') + "\"}",
         "(top): larger than 16777216 bytes"},
        {"a text that is not UTF-8", "{\"form\": {\"caption\": \"\xff\"}}",
         "line 1, column 23: syntax error while parsing value - invalid string: ill-formed "
         "UTF-8 byte; last read: '\"<FF>'"},
    };
    for (const Case& k : cases) {
        host::FormFile form;
        // A marker to show that a refused text leaves the caller's form as it was, even where the
        // fault comes late, as at controls[14].
        form.caption = "untouched";
        std::string error;
        EXPECT_FALSE(host::FormFile::Parse(k.text, &form, &error)) << k.what;
        EXPECT_EQ(error, k.message) << k.what;
        EXPECT_EQ(form.caption, "untouched") << k.what;
    }
}

// Shows that the limits themselves are allowed, as neighbours of refused cases: 32767 against
// 32768 twips, 1,024 against 1,025 controls, a name of 40 against 41 characters. The two-byte
// names show that characters are counted, not bytes, since 40 of them take 80 bytes. Fourteen of
// the largest controls fit in 67108864 pixels and fifteen do not, so each must count for between
// about 4.47 and 4.79 million; a change in how twips become pixels can break either case.
TEST(HostileForm, FormsAtTheBoundsAreRead) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"the largest sizes and farthest places",
         R"({"form": {"width": 32767, "height": 0}, "controls": [{"progid": "A.B", "name": "P",
             "left": -32767, "top": 32767, "width": 32767, "height": 32767}]})"},
        {"64 levels", R"({"x": )" + Nested(63) + "}"},
        {"64 levels in properties", Control(R"(, "properties": {"Deep": )" + Nested(60) + "}")},
        {"a name of 40 characters",
         R"({"controls": [{"progid": "A.B", "name": ")" + std::string(40, 'n') + "\"}]}"},
        {"a name of 40 two-byte characters",
         R"({"controls": [{"progid": "A.B", "name": ")" + Repeat("é", 40) + "\"}]}"},
        {"a program id of 39 characters",
         R"({"controls": [{"progid": ")" + std::string(39, 'p') + R"(", "name": "P"}]})"},
        {"a caption of 255 characters with a line break",
         R"({"form": {"caption": ")" + std::string(253, 'c') + "\\n\"}}"},
        {"1,024 controls", Controls(1024, 0, 0)},
        {"fourteen controls of the largest size", Controls(14, 32767, 32767)},
        {"a long text in a property",
         Control(R"(, "properties": {"Text": ")" + std::string(1 << 20, 't') + "\"}")},
    };
    for (const Case& k : cases) {
        host::FormFile form;
        std::string error;
        EXPECT_TRUE(host::FormFile::Parse(k.text, &form, &error)) << k.what << ": " << error;
        // What is read is written back and read again unchanged.
        host::FormFile again;
        // ASSERT ends the whole test here, because comparing against a form that was not read
        // would say nothing.
        ASSERT_TRUE(host::FormFile::Parse(form.Dump(), &again, &error)) << k.what << ": " << error;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, one of which
        // holds a property of 1 MB.
        EXPECT_TRUE(again.Dump() == form.Dump()) << k.what;
    }
}

// The written text is the read one's size times a small factor, however it is nested or spread.
TEST(HostileForm, SavedTextGrowsByABoundedFactor) {
    // The shapes are ones where layout could outweigh content. The first text is 7 + 300 * 122 + 3
    // = 36,610 bytes, which allows 110,230 bytes of output. With each bracket on its own line,
    // indented by a single space per level, one list would need 3,780 spaces and all 300 over 1.1
    // million.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"deep lists under a key of its own", R"({"x": [)" + Repeat(Nested(60) + ",", 300) + "0]}"},
        {"deep lists in a control's properties",
         Control(R"(, "properties": {"Deep": [)" + Repeat(Nested(59) + ",", 300) + "0]}")},
        {"a long flat list", R"({"x": [)" + Repeat("0,", 20000) + "0]}"},
        {"many short properties", Control(R"(, "properties": {)" +
                                          [] {
                                              // Builds "0":0,"1":0 and so on in place. The keys
                                              // differ so that they stay 5,000 separate
                                              // properties.
                                              std::string p;
                                              for (int i = 0; i < 5000; ++i)
                                                  p += (i ? ",\"" : "\"") + std::to_string(i) +
                                                       "\":0";
                                              return p;
                                          }() +
                                          "}")},
        {"many small controls", Controls(1000, 0, 0)},
    };
    for (const Case& k : cases) {
        host::FormFile form;
        std::string error;
        ASSERT_TRUE(host::FormFile::Parse(k.text, &form, &error)) << k.what << ": " << error;
        std::string saved = form.Dump();
        // The factor of 3 covers what grows with the input; the 400 bytes are a fixed allowance
        // that matters only for small texts.
        EXPECT_LT(saved.size(), 3 * k.text.size() + 400) << k.what;
        host::FormFile again;
        // Reading the saved text and dumping it again must give the same bytes, so repeated
        // loading and saving does not make a file grow.
        ASSERT_TRUE(host::FormFile::Parse(saved, &again, &error)) << k.what << ": " << error;
        EXPECT_TRUE(again.Dump() == saved) << k.what;  // not printed: too long to read
    }
}

// Load puts the path before the reason, and the rest is either its own wording, the system's error
// text or the message for an oversized text. The system texts are matched literally, so they
// depend on the platform's wording.
TEST(HostileForm, OnlyRegularFilesWithinTheBoundAreLoaded) {
    automation::testing::TempDir dir("host-hostile");
    // Checked before the path is used, since the entries below are all created under it.
    ASSERT_TRUE(dir.ok());
    std::string d = dir.path().string();
    ASSERT_EQ(mkfifo((d + "/pipe.json").c_str(), 0600), 0);  // would block a plain open
    std::filesystem::create_directory(d + "/folder.json");
    { std::ofstream(d + "/big.json") << "{}"; }
    // Extends the two-byte file to 16,777,217 bytes, one past the limit, without writing them out
    // here. The added bytes read as zeros, which are not valid JSON, yet the expected message is
    // about size, so the size has to be what gets reported.
    std::filesystem::resize_file(d + "/big.json", (16u << 20) + 1);
    struct Case {
        std::string path, message;
    } cases[] = {
        {d + "/pipe.json", d + "/pipe.json: not a regular file"},
        {d + "/folder.json", d + "/folder.json: Is a directory"},
        {d + "/big.json", d + "/big.json: (top): larger than 16777216 bytes"},
        {d + "/missing.json", d + "/missing.json: No such file or directory"},
    };
    for (const Case& k : cases) {
        host::FormFile form;
        std::string error;
        EXPECT_FALSE(host::FormFile::Load(k.path, &form, &error)) << k.path;
        // Needs no label, as each expected message already starts with the path.
        EXPECT_EQ(error, k.message);
    }
}

}  // namespace
