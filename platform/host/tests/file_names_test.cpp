// File names in form files and saved properties: a name that is not UTF-8 is written with the
// escapes \udcXX of its bytes and read back into the same bytes; the property store hands the
// control the name's automation form.
#include <gtest/gtest.h>

#include "automation/codepage.h"
#include "automation/testing/file_names.h"
#include "automation/testing/tempdir.h"
#include "automation/variant.h"
#include "host/formfile.h"
#include "host/jsonstore.h"
#include "host/jsontext.h"

namespace {

using automation::testing::FileNames;

TEST(JsonText, EveryNameIsWrittenWithItsEscapesAndReadBackAsItsBytes) {
    struct Case {
        std::string bytes;
        std::string written;
    } cases[] = {
        {"caf\xE9", "[\"caf\\udce9\"]"},
        {"end\xE2\x82", "[\"end\\udce2\\udc82\"]"},
        {"caf\xC3\xA9\n", "[\"caf\xC3\xA9\\n\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::JsonText(nlohmann::json::array({c.bytes})), c.written);
    for (const auto& name : FileNames()) {
        SCOPED_TRACE(name.what);
        const nlohmann::json value = {{"Path", name.bytes}, {"list", {name.bytes, 1, true}}};
        const host::EscapedBytes escaped(host::JsonText(value));
        ASSERT_TRUE(escaped.ok());
        nlohmann::json read = nlohmann::json::parse(escaped.text());
        escaped.Restore(&read);
        EXPECT_EQ(read, value);
    }
}

TEST(JsonText, EscapesOfPairsAndPrivateCharactersStayAsTheyAre) {
    // A real pair, and a private-use character of the first block, written and escaped.
    const std::string text =
        "{\"a\":\"\\ud83d\\ude00 \\udb80\\udc00 \xF3\xB0\x80\x81\",\"b\":\"caf\\udce9 \\\\udce9\"}";
    const host::EscapedBytes escaped(text);
    ASSERT_TRUE(escaped.ok());
    nlohmann::json read = nlohmann::json::parse(escaped.text());
    escaped.Restore(&read);
    EXPECT_EQ(read["a"], "\xF0\x9F\x98\x80 \xF3\xB0\x80\x80 \xF3\xB0\x80\x81");
    EXPECT_EQ(read["b"], "caf\xE9 \\udce9");
}

TEST(FormFile, ANameThatIsNotUtf8SurvivesSaveAndLoad) {
    automation::testing::TempDir dir("host-names");
    ASSERT_TRUE(dir.ok());
    for (const auto& name : FileNames()) {
        SCOPED_TRACE(name.what);
        host::FormFile form;
        std::string error;
        ASSERT_TRUE(host::FormFile::Parse(
            R"({"controls": [{"progid": "Host.Probe", "name": "P1"}]})", &form, &error))
            << error;
        // As the property store writes what the control gives it.
        automation::Variant path{std::u16string_view(name.wide)};
        form.controls[0].properties["Path"] = host::VariantToJson(*path.get());
        const std::string file = dir.File("form.json");
        ASSERT_TRUE(form.Save(file, &error)) << error;
        host::FormFile again;
        ASSERT_TRUE(host::FormFile::Load(file, &again, &error)) << error;
        automation::Variant read;
        ASSERT_EQ(host::JsonToVariant(again.controls[0].properties["Path"], VT_BSTR, read.get()),
                  S_OK);
        EXPECT_EQ(read.str(), name.wide);
    }
}

}  // namespace
