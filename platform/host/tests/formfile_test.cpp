// Form files: damaged files name the place, saving keeps every key, the store leaves defaults out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "automation/testing/tempdir.h"
#include "automation/variant.h"
#include "host/formfile.h"
#include "host/host.h"
#include "host/jsonstore.h"

namespace {

TEST(FormFile, DamagedFilesNameThePlace) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\n  \"controls\": [\n    { \"progid\": \"A.B\", }\n  ]\n}",
         "line 3, column 24: syntax error while parsing object key - unexpected '}'; expected "
         "string literal"},
        {"",
         "line 1, column 1: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {"[]", "(top): expected an object"},
        {"{\"controls\": {}}", "controls: expected a list"},
        {"{\"controls\": [{\"name\": \"X\"}]}",
         "controls[0].progid: expected the program id of a control"},
        {"{\"controls\": [{\"progid\": \"A.B\", \"name\": \"X\"}, {\"progid\": \"A.B\"}]}",
         "controls[1].name: expected a name"},
        {"{\"controls\": [{\"progid\": \"A.B\", \"name\": \"X\", \"left\": \"10\"}]}",
         "controls[0].left: expected a number of twips from -32767 to 32767"},
        {"{\"controls\": [{\"progid\": \"A.B\", \"name\": \"X\", \"properties\": [1]}]}",
         "controls[0].properties: expected an object"},
        {"{\"controls\": [{\"progid\": \"A.B\", \"name\": \"X\"}, {\"progid\": \"C.D\", \"name\": "
         "\"X\"}]}",
         "controls[1].name: the name \"X\" is used twice"},
        {"{\"form\": {\"width\": true}}", "form.width: expected a number of twips from 0 to 32767"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the text
    // identifies the one that failed.
    for (const Case& k : cases) {
        host::FormFile form;
        std::string error;
        EXPECT_FALSE(host::FormFile::Parse(k.text, &form, &error)) << k.text;
        EXPECT_EQ(error, k.message) << k.text;
    }
}

// The input has an unknown key at each level: the top, the form, a control and a control's
// properties. They must survive although known members are changed between Parse and Dump.
TEST(FormFile, SavingKeepsKeysItDoesNotKnow) {
    const char* text = R"({
      "version": 3,
      "form": {"caption": "Main", "width": 9000, "height": 6000, "grid": 120},
      "controls": [
        {"progid": "Host.Probe", "name": "P1", "left": 120, "top": 240.5, "tag": [1, 2],
         "properties": {"Level": 7, "Future": {"x": 1}}},
        {"progid": "Gone.Control", "name": "Old", "properties": {}}
      ],
      "notes": "kept"
    })";
    host::FormFile form;
    std::string error;
    ASSERT_TRUE(host::FormFile::Parse(text, &form, &error)) << error;
    ASSERT_EQ(form.controls.size(), 2u);
    EXPECT_EQ(form.caption, "Main");
    EXPECT_EQ(form.controls[0].prog_id, "Host.Probe");
    EXPECT_EQ(form.controls[0].top, 240.5);
    // A size missing from the file reads as 0.
    EXPECT_EQ(form.controls[0].width, 0);
    // Changes are made directly on the public members; Dump has to merge them with the keys it
    // merely carries along.
    form.controls[0].properties["Level"] = 8;
    form.controls[0].left = 300;

    // The output is parsed again so that the checks don't depend on key order or white space.
    nlohmann::json saved = nlohmann::json::parse(form.Dump());
    EXPECT_EQ(saved["version"], 3);
    EXPECT_EQ(saved["notes"], "kept");
    EXPECT_EQ(saved["form"]["grid"], 120);
    EXPECT_EQ(saved["controls"][0]["tag"], nlohmann::json({1, 2}));
    EXPECT_EQ(saved["controls"][0]["left"], 300);
    EXPECT_EQ(saved["controls"][0]["properties"],
              nlohmann::json({{"Level", 8}, {"Future", {{"x", 1}}}}));
    EXPECT_EQ(saved["controls"][1]["progid"], "Gone.Control");

    automation::testing::TempDir dir("host-form");
    ASSERT_TRUE(dir.ok());
    std::string path = dir.File("form.json");
    ASSERT_TRUE(form.Save(path, &error)) << error;
    host::FormFile again;
    ASSERT_TRUE(host::FormFile::Load(path, &again, &error)) << error;
    EXPECT_EQ(again.Dump(), form.Dump());
    // The distance from the iterator to the default-made end counts the folder's entries. Just
    // form.json may remain, so a temporary file left by Save would fail here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              1);  // no leftovers
}

TEST(FormFile, StepsAreReadInOrderWithTheirCaptions) {
    host::FormFile form;
    std::string error;
    ASSERT_TRUE(host::FormFile::Parse(R"({"steps": [
        {"caption": "Roll", "run": ["--set C1.Number=5", "--call C1.Show"], "note": 1},
        {"caption": "Nothing", "run": []}
      ]})",
                                      &form, &error))
        << error;
    ASSERT_EQ(form.steps.size(), 2u);
    EXPECT_EQ(form.steps[0].caption, "Roll");
    // The lines of a step are kept as plain text in the order of the file; Parse does not run
    // them.
    EXPECT_EQ(form.steps[0].run, (std::vector<std::string>{"--set C1.Number=5", "--call C1.Show"}));
    EXPECT_EQ(form.steps[1].caption, "Nothing");
    EXPECT_TRUE(form.steps[1].run.empty());
    // The unknown key "note" of a step is carried through as well.
    EXPECT_EQ(nlohmann::json::parse(form.Dump())["steps"][0]["note"], 1);

    // The same form is parsed into again: steps of the earlier text must not remain when the new
    // text has none.
    ASSERT_TRUE(host::FormFile::Parse("{}", &form, &error)) << error;
    EXPECT_TRUE(form.steps.empty());
}

TEST(FormFile, DamagedStepsNameThePlace) {
    // Each oversized input is one past its limit: 256 bytes for a caption of at most 255, 1025 for
    // a step of at most 1024, 257 entries for 256 and 65 lines for 64.
    const std::string long_caption(256, 'c'), long_step(1025, 's');
    nlohmann::json too_many = nlohmann::json::array(), too_long_run = nlohmann::json::array();
    // The captions are numbered so that they differ; otherwise the error could be about a caption
    // used twice and not about the count.
    for (int i = 0; i < 257; ++i)
        too_many.push_back({{"caption", std::to_string(i)}, {"run", nlohmann::json::array()}});
    for (int i = 0; i < 65; ++i) too_long_run.push_back("--wait 1");
    struct Case {
        // nlohmann reads a braced list of pairs that start with a string as an object. The extra
        // level of braces in most cases below makes the list around it; the first case lacks it
        // and so tests an object in place of the list.
        nlohmann::json steps;
        std::string message;
    } cases[] = {
        {{{"caption", "A"}}, "steps: expected a list"},
        {{1}, "steps[0]: expected an object"},
        {{{{"run", nlohmann::json::array()}}},
         "steps[0].caption: expected a text of 1 to 255 bytes"},
        {{{{"caption", ""}, {"run", nlohmann::json::array()}}},
         "steps[0].caption: expected a text of 1 to 255 bytes"},
        {{{{"caption", 7}, {"run", nlohmann::json::array()}}},
         "steps[0].caption: expected a text of 1 to 255 bytes"},
        {{{{"caption", long_caption}, {"run", nlohmann::json::array()}}},
         "steps[0].caption: expected a text of 1 to 255 bytes"},
        {{{{"caption", "A"}, {"run", nlohmann::json::array()}},
          {{"caption", "A"}, {"run", nlohmann::json::array()}}},
         "steps[1].caption: \"A\" is used twice"},
        {{{{"caption", "A"}}}, "steps[0].run: expected a list of at most 64 steps"},
        {{{{"caption", "A"}, {"run", "--call C1.Show"}}},
         "steps[0].run: expected a list of at most 64 steps"},
        {{{{"caption", "A"}, {"run", too_long_run}}},
         "steps[0].run: expected a list of at most 64 steps"},
        {{{{"caption", "A"}, {"run", {"--wait 1", 5}}}},
         "steps[0].run[1]: expected a text of 1 to 1024 bytes"},
        {{{{"caption", "A"}, {"run", {""}}}},
         "steps[0].run[0]: expected a text of 1 to 1024 bytes"},
        {{{{"caption", "A"}, {"run", {long_step}}}},
         "steps[0].run[0]: expected a text of 1 to 1024 bytes"},
        {too_many, "steps: more than 256 entries"},
    };
    for (const Case& k : cases) {
        const std::string text = nlohmann::json{{"steps", k.steps}}.dump();
        host::FormFile form;
        // A marker set before Parse: a refused text must leave the caller's form as it was, not
        // half filled.
        form.caption = "untouched";
        std::string error;
        // The text is cut to 200 bytes because some of these inputs run to kilobytes.
        EXPECT_FALSE(host::FormFile::Parse(text, &form, &error)) << text.substr(0, 200);
        EXPECT_EQ(error, k.message) << text.substr(0, 200);
        EXPECT_EQ(form.caption, "untouched");
    }
}

// The message is the path followed by the system's text for a missing file, so the folder must not
// exist on the test machine.
TEST(FormFile, LoadErrorsNameTheFile) {
    host::FormFile form;
    std::string error;
    EXPECT_FALSE(host::FormFile::Load("/nonexistent/form.json", &form, &error));
    EXPECT_EQ(error, "/nonexistent/form.json: No such file or directory");
}

// Equality is judged after conversion to JSON, so a short 5 equals an int 5. The colour 0x8000000D
// comes as -2147483635 or 2147483661; their low 32 bits agree, so it is left out. Against the
// default 0 the bits differ, and the negative number is stored.
TEST(PropertyStore, ValuesEqualToTheirDefaultsAreLeftOut) {
    using automation::Variant;
    struct Case {
        Variant value, def;
        nlohmann::json stored;  // null: left out
    } cases[] = {
        {Variant(5), Variant(5), nullptr},
        {Variant(short(5)), Variant(5), nullptr},
        {Variant(6), Variant(5), 6},
        {Variant(1.5f), Variant(1.5f), nullptr},
        {Variant(9.75f), Variant(10.0f), 9.75},
        {Variant(u""), Variant(u""), nullptr},
        {Variant(u"x"), Variant(u""), "x"},
        {Variant(u""), Variant(), nullptr},
        {Variant(false), Variant(false), nullptr},
        {Variant(true), Variant(false), true},
        {Variant(int(0x8000000D)), Variant(0x8000000Du), nullptr},  // one colour, two spellings
        {Variant(int(0x8000000D)), Variant(0), int32_t(0x8000000D)},
    };
    for (const Case& k : cases) {
        nlohmann::json props = {{"Other", 1}};
        auto store = host::JsonPropertyStore::Create(&props);
        // The old value is set after the store was made, which works because the store uses props
        // itself and not a copy. It also makes "left out" mean that Write removed an entry, not
        // just that it added none.
        props["Key"] = "old";
        ASSERT_EQ(store->Write(u"Key", k.value.get(), k.def.get()), S_OK);
        if (k.stored.is_null())
            EXPECT_FALSE(props.contains("Key")) << props.dump();
        else
            EXPECT_EQ(props["Key"], k.stored);
        // A neighbouring key must not be touched by either outcome.
        EXPECT_EQ(props["Other"], 1);
    }
}

// The default passed to Read decides the type of the result: the same stored colour comes back as
// a LONG for an int default and as VT_UI4 for an unsigned one, with the same bits.
TEST(PropertyStore, ReadGivesTheStoredValueInTheDefaultsType) {
    using automation::Variant;
    nlohmann::json props = {{"Count", 7},
                            {"Size", 9.75},
                            {"Name", "Arial"},
                            {"On", true},
                            {"Text", "12"},
                            {"Huge", 1e20},
                            {"Colour", int32_t(0x8000000D)}};
    auto store = host::JsonPropertyStore::Create(&props);
    Variant v;
    ASSERT_EQ(store->Read(u"Count", Variant(short(5)).get(), &v), S_OK);
    EXPECT_EQ(v.get()->vt, VT_I2);
    EXPECT_EQ(v.get()->iVal, 7);
    ASSERT_EQ(store->Read(u"Size", Variant(10.0f).get(), &v), S_OK);
    EXPECT_FLOAT_EQ(v.get()->fltVal, 9.75f);
    ASSERT_EQ(store->Read(u"On", Variant(false).get(), &v), S_OK);
    EXPECT_EQ(v.get()->boolVal, VARIANT_TRUE);
    // A stored text is accepted for a numeric property when it holds a number.
    ASSERT_EQ(store->Read(u"Text", Variant(0).get(), &v), S_OK);
    EXPECT_EQ(v.get()->lVal, 12);
    ASSERT_EQ(store->Read(u"Colour", Variant(0).get(), &v), S_OK);
    EXPECT_EQ(ULONG(v.get()->lVal), 0x8000000Du);
    ASSERT_EQ(store->Read(u"Colour", Variant(0u).get(), &v), S_OK);  // read as unsigned
    EXPECT_EQ(v.get()->vt, VT_UI4);
    EXPECT_EQ(v.get()->ulVal, 0x8000000Du);
    // The temporary default is destroyed at the end of this statement, while its text is compared
    // in the next. The result must therefore own its BSTR.
    ASSERT_EQ(store->Read(u"Missing", Variant(u"dflt").get(), &v), S_OK);
    EXPECT_EQ(std::u16string(v.get()->bstrVal), u"dflt");
    // "Arial" holds no number, and 1e20 in the next check is beyond a short. The two failures
    // differ inside JsonToVariant, but Read reports both as error 13.
    EXPECT_EQ(store->Read(u"Name", Variant(0).get(), &v), ErrorNumberToHResult(13));
    EXPECT_EQ(store->Read(u"Huge", Variant(short(0)).get(), &v), ErrorNumberToHResult(13));
    // The failed reads above raised errors, which are cleared here so that they don't carry over
    // into another test.
    HostClearError();
}

}  // namespace
