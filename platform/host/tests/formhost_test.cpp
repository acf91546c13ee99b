// formhost opens, edits and saves forms with the probe control (offscreen).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "probe_fixture.h"

namespace {

class FormHostProgram : public ProbeRegistry {
  protected:
    // Runs formhost with the arguments; its exit code, and its messages in *output.
    int Run(const std::string& args, std::string* output = nullptr) {
        std::string log = dir() + "/formhost.log";
        std::string command = "cd " + dir() + " && QT_QPA_PLATFORM=offscreen " +
                              std::string(BUILD_BIN_DIR) + "/formhost " + args + " --quit > " +
                              log + " 2>&1";
        int status = std::system(command.c_str());
        if (output) *output = Read(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    nlohmann::json Form(const std::string& name = "form.json") {
        return nlohmann::json::parse(Read(dir() + "/" + name));
    }
};

TEST_F(FormHostProgram, MakesEditsAndSavesANewForm) {
    std::string out;
    ASSERT_EQ(Run("--new Host.Probe form.json --set Probe1.Caption=Edited --set Probe1.Level=8 "
                  "--set 'Probe1.Color=&H000000FF&' --call Probe1.Notify=4 --save",
                  &out),
              0)
        << out;
    nlohmann::json form = Form();
    ASSERT_EQ(form["controls"].size(), 1u);
    const nlohmann::json& c = form["controls"][0];
    EXPECT_EQ(c["progid"], "Host.Probe");
    EXPECT_EQ(c["name"], "Probe1");
    EXPECT_EQ(c["left"], 120);
    EXPECT_EQ(c["width"], 5400);
    EXPECT_EQ(c["properties"],
              (nlohmann::json{{"Caption", "Edited"}, {"Level", 8}, {"Color", 255}}));
    EXPECT_NE(out.find("Probe1.Changing(Value=4, Cancel=False)"), std::string::npos) << out;
    EXPECT_NE(out.find("Probe1.Notify(4) = 4"), std::string::npos) << out;
}

TEST_F(FormHostProgram, OpensAFormAndKeepsWhatItDoesNotKnow) {
    Write(dir() + "/form.json", R"({
      "form": {"caption": "Kept", "width": 9000, "height": 5000, "grid": 60},
      "controls": [
        {"progid": "Host.Probe", "name": "Meter", "left": 240, "top": 360, "width": 6000,
         "height": 3000, "tag": "mine", "properties": {"Level": 3, "Future": true}},
        {"progid": "Nowhere.Control", "name": "Lost", "properties": {"X": 1}}
      ],
      "comment": "kept too"
    })");
    std::string out;
    ASSERT_EQ(Run("form.json --set Meter.Level=4 --pages Meter --save", &out), 0) << out;
    EXPECT_NE(out.find("Nowhere.Control: cannot create"), std::string::npos) << out;
    nlohmann::json form = Form();
    EXPECT_EQ(form["comment"], "kept too");
    EXPECT_EQ(form["form"]["grid"], 60);
    EXPECT_EQ(form["form"]["caption"], "Kept");
    ASSERT_EQ(form["controls"].size(), 2u);
    EXPECT_EQ(form["controls"][0]["tag"], "mine");
    EXPECT_EQ(form["controls"][0]["width"], 6000);
    EXPECT_EQ(form["controls"][0]["properties"], (nlohmann::json{{"Level", 4}, {"Future", true}}));
    EXPECT_EQ(form["controls"][1], (nlohmann::json{{"progid", "Nowhere.Control"},
                                                   {"name", "Lost"},
                                                   {"left", 0},
                                                   {"top", 0},
                                                   {"width", 0},
                                                   {"height", 0},
                                                   {"properties", {{"X", 1}}}}));
}

TEST_F(FormHostProgram, RefusesADamagedFormNamingThePlace) {
    Write(dir() + "/form.json", "{\n  \"controls\": [ { \"progid\": 5 } ]\n}\n");
    std::string out;
    EXPECT_EQ(Run("form.json", &out), 2);
    EXPECT_NE(out.find("form.json: controls[0].progid: expected the program id of a control"),
              std::string::npos)
        << out;
    Write(dir() + "/form.json", "{\n  \"controls\": [\n");
    EXPECT_EQ(Run("form.json", &out), 2);
    EXPECT_NE(out.find("form.json: line 3, column 1:"), std::string::npos) << out;
    EXPECT_EQ(Read(dir() + "/form.json"), "{\n  \"controls\": [\n");  // left as it was
}

TEST_F(FormHostProgram, FailedStepsAndUnknownClassesFail) {
    std::string out;
    EXPECT_EQ(Run("--new Nowhere.Control form.json", &out), 1);
    EXPECT_EQ(Run("--new Host.Probe form.json --set Probe1.Level=-4", &out), 1);
    EXPECT_NE(out.find("error 380: Invalid property value"), std::string::npos) << out;
}

TEST_F(FormHostProgram, TakesAScreenshotOfTheForm) {
    std::string out;
    ASSERT_EQ(Run("--new Host.Probe form.json --call Probe1.Draw --screenshot shot.png", &out), 0)
        << out;
    std::string png = Read(dir() + "/shot.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(FormHostProgram, AFailedSaveInAScriptIsRecordedAndTheScriptGoesOn) {
    const std::string old = R"({"controls": [{"progid": "Host.Probe", "name": "Meter"}]})";
    Write(dir() + "/form.json", old);
    ASSERT_EQ(chmod((dir() + "/form.json").c_str(), 0444), 0);
    std::string out;
    EXPECT_EQ(Run("form.json --set Meter.Level=4 --save --screenshot shot.png", &out), 1);
    EXPECT_NE(out.find("Form_Save: error 75: form.json: the file is read-only"), std::string::npos)
        << out;
    EXPECT_EQ(Read(dir() + "/form.json"), old);
    EXPECT_GT(Read(dir() + "/shot.png").size(), 8u);  // the step after the save ran
}

TEST_F(FormHostProgram, SavesThroughALinkKeepingTheFilesRights) {
    ASSERT_EQ(mkdir((dir() + "/real").c_str(), 0700), 0);
    Write(dir() + "/real/form.json", R"({"controls": [{"progid": "Host.Probe", "name": "M"}]})");
    ASSERT_EQ(chmod((dir() + "/real/form.json").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/form.json", (dir() + "/form.json").c_str()), 0);
    std::string out;
    ASSERT_EQ(Run("form.json --set M.Level=4 --save", &out), 0) << out;
    struct stat st {};
    ASSERT_EQ(lstat((dir() + "/form.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir() + "/real/form.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Form("real/form.json")["controls"][0]["properties"], (nlohmann::json{{"Level", 4}}));
}

TEST_F(FormHostProgram, AControlThatCannotReadItsPropertiesKeepsThemOnSave) {
    const nlohmann::json stored = {{"Level", "many"}, {"Color", 255}, {"Flag", true}};
    Write(dir() + "/form.json",
          nlohmann::json{
              {"controls", {{{"progid", "Host.Probe"}, {"name", "Meter"}, {"properties", stored}}}}}
              .dump());
    std::string out;
    ASSERT_EQ(Run("form.json --save", &out), 0) << out;
    EXPECT_NE(out.find("Meter_ReadProperties: error 13: Type mismatch"), std::string::npos) << out;
    EXPECT_EQ(Form()["controls"][0]["properties"], stored);
}

// The window's width: bytes 16 to 19 of a PNG file, most significant first.
uint32_t PngWidth(const std::string& png) {
    if (png.size() < 24) return 0;
    uint32_t w = 0;
    for (int i = 16; i < 20; ++i) w = w << 8 | uint8_t(png[size_t(i)]);
    return w;
}

TEST_F(FormHostProgram, NamesNeitherSizeTheWindowNorPassTheirBound) {
    std::vector<uint32_t> widths;
    for (const std::string& name : {std::string("M"), std::string(40, 'W')}) {
        Write(dir() + "/form.json",
              R"({"controls": [{"progid": "Host.Probe", "name": ")" + name + "\"}]}");
        std::string out;
        ASSERT_EQ(Run("form.json --screenshot shot.png", &out), 0) << out;
        widths.push_back(PngWidth(Read(dir() + "/shot.png")));
    }
    EXPECT_GT(widths[0], 0u);
    EXPECT_EQ(widths[1], widths[0]);

    Write(dir() + "/form.json", R"({"controls": [{"progid": "Host.Probe", "name": ")" +
                                    std::string(100000, 'W') + "\"}]}");
    std::string out;
    EXPECT_EQ(Run("form.json", &out), 2);
    EXPECT_NE(out.find("form.json: controls[0].name: longer than 40 characters"), std::string::npos)
        << out.substr(0, 300);
}

}  // namespace
