// The JSON form of a message report and the date text, without the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/oleauto.h"
#include "report.h"

namespace orvela_cli {
namespace {

double DateOf(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    double d = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&t, &d));
    return d;
}

TEST(DateText, IsIsoWithoutZoneAndAbsentForZero) {
    EXPECT_EQ(DateText(DateOf(2000, 8, 15, 14, 30, 5)), "2000-08-15T14:30:05");
    EXPECT_EQ(DateText(DateOf(1999, 1, 1, 0, 0, 0)), "1999-01-01T00:00:00");
    EXPECT_EQ(DateText(DateOf(1899, 12, 29, 23, 59, 59)), "1899-12-29T23:59:59");
    EXPECT_EQ(DateText(0.0), std::nullopt);
    EXPECT_EQ(DateText(1e12), std::nullopt);  // no valid date
}

TEST(ReportJson, HasExactlyTheDocumentedKeysInOrder) {
    MessageReport r;
    r.file = "m.eml";
    r.open = true;
    r.subject = "Hi";
    r.from = "a@x.y";
    r.from_name = "A";
    r.date = "2000-08-15T14:30:05";
    r.time_zone = -300;
    r.body = "text";
    r.to = {{"Bob", "bob@x.y"}};
    // Depth first: a multipart part, the two parts inside it, one of them a multipart part with
    // one part inside, and a last part of the message.
    r.parts = {PartInfo{2, "multipart/mixed", "", 0, "", 99, 0},
               PartInfo{0, "text/plain", "7bit", 1, "in.txt", 12, 1},
               PartInfo{1, "multipart/mixed", "", 0, "", 40, 1},
               PartInfo{0, "text/plain", "", 0, "deep.txt", 3, 2},
               PartInfo{3, "text/html", "", 0, "", 5, 0}};

    nlohmann::ordered_json j = nlohmann::ordered_json::parse(JsonLine(r));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "open", "lastError", "subject", "mailer",
                                              "from", "fromName", "fromNameRaw", "date", "timeZone",
                                              "body", "bodyHtml", "to", "cc", "parts"}));
    EXPECT_EQ(j["subject"], "Hi");
    EXPECT_TRUE(j["mailer"].is_null());
    EXPECT_EQ(j["timeZone"], -300);
    EXPECT_EQ(j["to"], nlohmann::ordered_json::parse(R"([{"name":"Bob","mailbox":"bob@x.y"}])"));
    EXPECT_TRUE(j["cc"].is_array());
    EXPECT_TRUE(j["cc"].empty());

    const auto& part = j["parts"][0];
    std::vector<std::string> part_keys;
    for (auto it = part.begin(); it != part.end(); ++it) part_keys.push_back(it.key());
    EXPECT_EQ(part_keys, (std::vector<std::string>{"number", "contentType", "transferEncoding",
                                                   "encoding", "filename", "size", "parts"}));
    EXPECT_EQ(part["parts"][0]["filename"], "in.txt");
    EXPECT_TRUE(part["parts"][0]["parts"].empty());
    ASSERT_EQ(part["parts"].size(), 2u);
    ASSERT_EQ(part["parts"][1]["parts"].size(), 1u);
    EXPECT_EQ(part["parts"][1]["parts"][0]["filename"], "deep.txt");
    ASSERT_EQ(j["parts"].size(), 2u);
    EXPECT_EQ(j["parts"][1]["contentType"], "text/html");
    EXPECT_TRUE(j["parts"][1]["parts"].empty());
}

TEST(ReportJson, PartsNestedDeeperThanAnyStackAreWrittenWhole) {
    MessageReport r;
    constexpr int kDepth = 200000;
    for (int depth = 0; depth < kDepth; ++depth)
        r.parts.push_back(PartInfo{0, "multipart/mixed", "", 0, "", 1, depth});
    const std::string line = JsonLine(r);
    // Every object and array that is opened is closed again, in order.
    std::string closing;
    for (int depth = 0; depth < kDepth; ++depth) closing += "]}";
    EXPECT_EQ(line.substr(line.size() - closing.size() - 2), closing + "]}");
    EXPECT_EQ(std::count(line.begin(), line.end(), '['), kDepth + 3);  // and "to", "cc"
}

TEST(ReportJson, AMessageThatDidNotOpenStillHasEveryKey) {
    MessageReport r;
    r.file = "missing.eml";
    r.last_error = 2;
    nlohmann::json j = nlohmann::json::parse(JsonLine(r));
    EXPECT_EQ(j.size(), 15u);
    EXPECT_EQ(j["open"], false);
    EXPECT_EQ(j["lastError"], 2);
    EXPECT_TRUE(j["subject"].is_null());
    EXPECT_TRUE(j["date"].is_null());
    EXPECT_TRUE(j["parts"].is_array());
}

TEST(ReportJson, OneLineOfUtf8AsItIs) {
    MessageReport r;
    r.file = "bad\xff.eml";  // a file name that is no UTF-8
    r.subject =
        "Gr\xc3\xbc\xc3\x9f"
        "e\nzweite Zeile";
    std::string line = JsonLine(r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("Gr\xc3\xbc\xc3\x9f"
                        "e\\nzweite"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("\\u00fc"), std::string::npos);
    // The name's byte that is no UTF-8 is written as a lone surrogate escape, which Python's json
    // and os.fsencode turn back into the same byte; nlohmann's parser refuses lone surrogates, so
    // the rest of the line is checked with a stand-in character.
    const size_t escape = line.find("\"bad\\udcff.eml\"");
    ASSERT_NE(escape, std::string::npos) << line;
    std::string checked = line;
    checked.replace(escape + 4, 6, "\\u00ff");
    EXPECT_TRUE(nlohmann::json::accept(checked)) << checked;
}

}  // namespace
}  // namespace orvela_cli
