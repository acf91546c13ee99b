// The counter in formhost (offscreen), driven as a person would: properties, a roll, its pages
// with an apply, an About link, the report and the saved form.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "counter_fixture.h"

namespace {

class CounterInFormHost : public DialixTest {
  protected:
    // Runs formhost in the test's folder with the steps; its exit status and its messages.
    int Run(const std::string& steps, std::string* output) {
        // The opener is a shell script that appends its working folder and arguments to
        // opened.txt, so a test can tell which address was opened, and from where, without
        // starting a browser.
        std::string opener = dir() + "/opener";
        std::ofstream(opener) << "#!/bin/sh\necho \"$(pwd) $*\" >> '" << dir() << "/opened.txt'\n";
        // A file made by ofstream isn't executable, so the script needs this before it can be
        // started.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        std::string log = dir() + "/formhost.log";
        // The cd runs in the same shell as formhost, so form.json and the report names in the
        // steps resolve inside the test's folder.
        std::string command = "cd '" + dir() + "' && QT_QPA_PLATFORM=offscreen PLATFORM_OPENER='" +
                              opener + "' '" + BUILD_BIN_DIR + "/formhost' --new Dialix.Counter " +
                              "form.json " + steps + " --quit > formhost.log 2>&1";
        // std::system returns a wait status, not the exit code; the code is unpacked below, and -1
        // stands for an end by signal.
        int status = std::system(command.c_str());
        *output = Read(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    nlohmann::json Json(const std::string& name) {
        // With exceptions off, a missing or broken file gives a discarded value here instead of a
        // throw.
        return nlohmann::json::parse(Read(dir() + "/" + name), nullptr, false);
    }
    // Returns the first match, or null if there is none. A negative index asks for an element
    // whose index is null in the report, one outside an array.
    static nlohmann::json Find(const nlohmann::json& report, const std::string& window,
                               const std::string& name, int index = -1) {
        for (const auto& e : report["elements"])
            if (e["window"] == window && e["name"] == name &&
                (index < 0 ? e["index"].is_null() : e["index"] == index))
                return e;
        return nullptr;
    }
};

TEST_F(CounterInFormHost, RollsAppliesItsPagesOpensALinkAndSaves) {
    std::string out;
    // Steps run in order: rolled.json is written before the pages open, r.json after the apply and
    // the link.
    ASSERT_EQ(Run("--set Counter1.Cell=3 --set Counter1.Number=12345 --call Counter1.Show "
                  "--report rolled.json --pages Counter1 --page-set 'General.Text1(0)=777' "
                  "--click 'General.Command1(1)' --page-set General.chkEnabled=1 --apply "
                  "--click About.Label3 --report r.json --save",
                  &out),
              0)
        << out;
    nlohmann::json rolled = Json("rolled.json");
    // Three cells show the last three digits of 12345, so cell 0 holds "3", cell 1 "4" and cell 2
    // "5".
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Find(rolled, "Counter1", "CellaNum", i)["caption"], std::string(1, "345"[i]));
    EXPECT_EQ(Find(rolled, "Counter1", "CellaNum", 3)["visible"], false);

    nlohmann::json r = Json("r.json");
    EXPECT_EQ(r["errors"], nlohmann::json::array());
    nlohmann::json props = r["controls"][0]["properties"];
    EXPECT_EQ(props["Number"], 777);
    // One click on "-" took the count from 3 to 2.
    EXPECT_EQ(props["Cell"], 2);
    EXPECT_EQ(props["Enabled"], true);
    // The property table shows every property with the applied values, each one editable.
    std::map<std::string, std::string> table;
    for (const auto& row : r["table"]["rows"]) {
        table[row["property"].get<std::string>()] = row["value"];
        EXPECT_EQ(row["editable"], true) << row;
    }
    // The map keeps one entry per name, so equal sizes also rule out a repeated row hiding a
    // missing one.
    EXPECT_EQ(table.size(), props.size());
    EXPECT_EQ(table["Number"], "777");
    EXPECT_EQ(table["Cell"], "2");
    EXPECT_EQ(table["Enabled"], "True");
    EXPECT_EQ(table["ForeColor"], "&H00FFFFFF&");
    EXPECT_EQ(table["FontName"], "Arial");
    EXPECT_EQ(Find(r, "General", "Text2")["text"], "2");
    EXPECT_EQ(Find(r, "About", "Versione")["caption"], "Versione: 0.5.9");
    // The display waits for the next roll.
    EXPECT_EQ(Find(r, "Counter1", "CellaNum", 0)["caption"], "3");

    EXPECT_EQ(Read(dir() + "/opened.txt"), "/ https://www.brindle.example/dialix/\n");
    nlohmann::json form = Json("form.json");
    // The whole object is compared, so one extra saved property fails too. FontSize is saved
    // although no step set it.
    EXPECT_EQ(
        form["controls"][0]["properties"],
        (nlohmann::json{{"Cell", 2}, {"Enabled", true}, {"FontSize", 9.75}, {"Number", 777}}));
}

TEST_F(CounterInFormHost, FontSizeThatIsNoNumberIsReportedAndStopsTheApply) {
    std::string out;
    // The bad size sits between two flags that the apply writes before and after it; r.json is
    // still written although the exit status is 1.
    EXPECT_EQ(Run("--pages Counter1 --page-set Font.chkFontItalic=1 --page-set Font.Combo1=big "
                  "--page-set Font.chkFontUnderline=1 --apply --report r.json",
                  &out),
              1)
        << out;
    nlohmann::json r = Json("r.json");
    ASSERT_EQ(r["errors"].size(), 1u) << r["errors"];
    EXPECT_EQ(r["errors"][0]["source"], "--apply");
    nlohmann::json props = r["controls"][0]["properties"];
    EXPECT_EQ(props["FontItalic"], true);
    EXPECT_EQ(props["FontUnderline"], false);
    EXPECT_EQ(props["FontSize"], 9.75);
}

}  // namespace
