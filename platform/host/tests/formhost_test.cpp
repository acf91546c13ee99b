// formhost opens, edits and saves forms with the probe control (offscreen).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/testing/probe_fixture.h"

namespace {

// Runs the formhost program as a separate process on small JSON forms and checks what it leaves
// behind: exit code, printed messages, saved form, JSON report and PNG files. A test writes a
// form, or asks for a new one with --new, calls Run with a list of scripted steps, then reads the
// results back through Read or Form. The files live in dir(), which Run makes the working
// directory, so the steps can use short file names. In these tests exit code 0 means the run went
// through, 1 that something in the run failed, and 2 that the form or the command line itself was
// refused.
class FormHostProgram : public ProbeRegistry {
  protected:
    // Runs formhost with the arguments; its exit code, and its messages in *output.
    // Runs formhost with the arguments; its exit code (-1 for a death by a signal), and its
    // messages in *output. `environment` goes before the command.
    int Run(const std::string& args, std::string* output = nullptr,
            const std::string& environment = "QT_QPA_PLATFORM=offscreen", bool quit = true) {
        // The log sits beside the form, and the redirection truncates it at the start of a run. A
        // test that calls Run twice therefore sees the messages of the latest run and not a
        // mixture.
        std::string log = dir() + "/formhost.log";
        // The line goes through a shell, so a test must quote arguments that hold spaces,
        // ampersands or parentheses. The error stream is joined to the output after the
        // redirection to the log; the other order would leave errors out of the file.
        std::string command = "cd " + dir() + " && " + environment + " " +
                              std::string(BUILD_BIN_DIR) + "/formhost " + args +
                              (quit ? " --quit" : "") + " > " + log + " 2>&1";
        // Blocks until the program has ended, so the log, the saved form and the pictures are
        // complete when the caller reads them.
        int status = std::system(command.c_str());
        if (output) *output = Read(log);
        // The status is an encoded wait status and not the exit code itself: on Linux an exit code
        // of 2 arrives as 512, which WEXITSTATUS turns back into 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Returns the bytes unchanged, as PNG files are read here too. A file that cannot be opened
    // gives an empty string and no error, so callers compare the content or check its size.
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces an existing file. The temporary stream is destroyed at the end of the statement,
    // which flushes and closes the file before a following Run opens it.
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Also used for reports, by passing their file name. An absent or empty file makes parse
    // throw, which gtest records as a failure of the running test.
    nlohmann::json Form(const std::string& name = "form.json") {
        return nlohmann::json::parse(Read(dir() + "/" + name));
    }
};

TEST_F(FormHostProgram, MakesEditsAndSavesANewForm) {
    std::string out;
    // The colour is in single quotes because the shell would take its ampersand as the end of a
    // background command.
    ASSERT_EQ(Run("--new Host.Probe form.json --set Probe1.Caption=Edited --set Probe1.Level=8 "
                  "--set 'Probe1.Color=&H000000FF&' --call Probe1.Notify=4 --save",
                  &out),
              0)
        << out;
    // Reads the form back from disk, so the checks below cover what --save wrote and not what the
    // program held in memory.
    nlohmann::json form = Form();
    ASSERT_EQ(form["controls"].size(), 1u);
    const nlohmann::json& c = form["controls"][0];
    EXPECT_EQ(c["progid"], "Host.Probe");
    EXPECT_EQ(c["name"], "Probe1");
    EXPECT_EQ(c["left"], 120);
    EXPECT_EQ(c["width"], 5400);
    // Just the three properties set above are stored; the others stay at their defaults and are
    // left out. The colour text &H000000FF& is saved as the number 255.
    EXPECT_EQ(c["properties"],
              (nlohmann::json{{"Caption", "Edited"}, {"Level", 8}, {"Color", 255}}));
    // Notify raises Changing before it returns. Nothing here alters Value or sets Cancel, so the 4
    // that went in is also the result in the next check.
    EXPECT_NE(out.find("Probe1.Changing(Value=4, Cancel=False)"), std::string::npos) << out;
    EXPECT_NE(out.find("Probe1.Notify(4) = 4"), std::string::npos) << out;
}

TEST_F(FormHostProgram, OpensAFormAndKeepsWhatItDoesNotKnow) {
    // Grid, tag, Future and comment stand for data from elsewhere at four depths: the form's
    // settings, a control, a control's properties and the top level. The second control has a
    // class that cannot be created.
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
    // The run succeeds although one control of the opened form could not be created. That differs
    // from --new with an unknown class, which ends with 1.
    ASSERT_EQ(Run("form.json --set Meter.Level=4 --pages Meter --save", &out), 0) << out;
    EXPECT_NE(out.find("Nowhere.Control: cannot create"), std::string::npos) << out;
    nlohmann::json form = Form();
    EXPECT_EQ(form["comment"], "kept too");
    EXPECT_EQ(form["form"]["grid"], 60);
    EXPECT_EQ(form["form"]["caption"], "Kept");
    ASSERT_EQ(form["controls"].size(), 2u);
    EXPECT_EQ(form["controls"][0]["tag"], "mine");
    EXPECT_EQ(form["controls"][0]["width"], 6000);
    // Level goes from 3 to 4 by the step, while Future, which the probe does not know, comes back
    // with its stored value.
    EXPECT_EQ(form["controls"][0]["properties"], (nlohmann::json{{"Level", 4}, {"Future", true}}));
    // The control that could not be created keeps its place in the list and its properties. Its
    // stored entry had no position or size, so the save writes these four as 0.
    EXPECT_EQ(form["controls"][1], (nlohmann::json{{"progid", "Nowhere.Control"},
                                                   {"name", "Lost"},
                                                   {"left", 0},
                                                   {"top", 0},
                                                   {"width", 0},
                                                   {"height", 0},
                                                   {"properties", {{"X", 1}}}}));
}

TEST_F(FormHostProgram, RefusesADamagedFormNamingThePlace) {
    // This text is valid JSON with a value of the wrong type, so the message can name the place by
    // its path, controls[0].progid.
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
    // The form and the control are fine here; it is the refused value -4 that turns the exit code
    // into 1.
    EXPECT_EQ(Run("--new Host.Probe form.json --set Probe1.Level=-4", &out), 1);
    EXPECT_NE(out.find("error 380: Invalid property value"), std::string::npos) << out;
}

TEST_F(FormHostProgram, AnEventRaisedWhileAControlTerminatesIsServed) {
    std::string out;
    // No step calls Notify, so the Changing event looked for below comes from the control itself
    // after Level was set to 99. The run must still end with 0.
    EXPECT_EQ(Run("--new Host.Probe form.json --set Probe1.Level=99", &out), 0) << out;
    EXPECT_NE(out.find("Probe1.Changing(Value=99"), std::string::npos) << out;
}

TEST_F(FormHostProgram, TakesAScreenshotOfTheForm) {
    std::string out;
    ASSERT_EQ(Run("--new Host.Probe form.json --call Probe1.Draw --screenshot shot.png", &out), 0)
        << out;
    std::string png = Read(dir() + "/shot.png");
    // Checked with ASSERT because substr(1, 3) throws on an empty string, which is what Read
    // returns if no picture was written.
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with an eight-byte signature whose first byte is not a letter; the letters
    // PNG follow it, hence the offset of 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A form with the probe and steps of its own: one entry that succeeds, one with a failing step.
constexpr char kFormWithSteps[] = R"({
  "controls": [ {"progid": "Host.Probe", "name": "Probe1"} ],
  "steps": [
    {"caption": "Raise", "run": ["--set Probe1.Level=5", "--call Probe1.Notify=2"]},
    {"caption": "Then fail", "run": ["--set Probe1.Level=-4", "--call Probe1.Notify=3"]}
  ]
})";

TEST_F(FormHostProgram, RunStepsRunsEveryEntryOfTheFormInOrder) {
    Write(dir() + "/form.json", kFormWithSteps);
    std::string out;
    // The steps of the command line run in the order given, so the form's two entries come first
    // and Notify=4 last. The refused step inside the second entry is enough for exit code 1.
    EXPECT_EQ(Run("form.json --run-steps --call Probe1.Notify=4 --report r.json", &out), 1) << out;
    nlohmann::json r = Form("r.json");
    std::vector<std::pair<std::string, int>> results;
    for (const auto& x : r["results"])
        results.emplace_back(x["step"].get<std::string>(), x["value"].get<int>());
    // Set steps leave no result, so the list holds the calls alone: 2 from the first entry, 3 from
    // the second after its failed step, and 4 from the command line.
    EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"--call Probe1.Notify=2", 2},
                                                                 {"--call Probe1.Notify=3", 3},
                                                                 {"--call Probe1.Notify=4", 4}}));
    // The failing step is named as the form writes it; the entry goes on after it.
    ASSERT_EQ(r["errors"].size(), 1u);
    EXPECT_EQ(r["errors"][0]["number"], 380);
    EXPECT_EQ(r["errors"][0]["source"], "--set Probe1.Level=-4");
    // The first entry set Level to 5 and the second tried -4. The refused value leaves the
    // property as it was, so 5 is reported.
    EXPECT_EQ(r["controls"][0]["properties"]["Level"], 5);
}

TEST_F(FormHostProgram, RunStepRunsOneEntryByItsCaption) {
    Write(dir() + "/form.json", kFormWithSteps);
    std::string out;
    // The unknown caption stands between two good ones, so the second Raise shows that the script
    // goes on after the error.
    EXPECT_EQ(Run("form.json --run-step Raise --run-step 'No such entry' --run-step Raise "
                  "--report r.json",
                  &out),
              1)
        << out;
    nlohmann::json r = Form("r.json");
    // One call per Raise, two in all; the unknown entry adds an error and no result.
    ASSERT_EQ(r["results"].size(), 2u);
    EXPECT_EQ(r["results"][1]["step"], "--call Probe1.Notify=2");
    // The source has no quotes around the caption because the shell removed them before the
    // program saw the argument.
    EXPECT_EQ(r["errors"],
              (nlohmann::json::array({{{"number", 5},
                                       {"description", "Invalid procedure call or argument"},
                                       {"source", "--run-step No such entry"}}})));
    // Saved again, the form keeps its steps.
    EXPECT_EQ(Run("form.json --run-step Raise --save", &out), 0) << out;
    // Running an entry changes the control's properties but not the entry itself, so the saved
    // steps must equal the ones the form was written with.
    EXPECT_EQ(Form()["steps"], nlohmann::json::parse(kFormWithSteps)["steps"]);
}

TEST_F(FormHostProgram, RefusesAFormCarryingStepsThatWriteFilesPickFilesOrWaitLong) {
    // One step a form must not carry, with the message it gets. The table covers steps reserved
    // for the command line, a word without its dashes, an argument too few or too many, and waits
    // outside 0 to 60000.
    struct Case {
        const char* step;
        // The part of the message after the place. The place is the same for each row, because the
        // loop puts the step at the same position.
        const char* reason;
    } cases[] = {
        {"--save", "\"--save\" is not a step a form may carry"},
        {"--screenshot shot.png", "\"--screenshot\" is not a step a form may carry"},
        {"--report shot.png", "\"--report\" is not a step a form may carry"},
        {"--choose-file /etc/passwd", "\"--choose-file\" is not a step a form may carry"},
        {"--open-pages Probe1", "\"--open-pages\" is not a step a form may carry"},
        {"--run-steps", "\"--run-steps\" is not a step a form may carry"},
        {"--run-step Raise", "\"--run-step\" is not a step a form may carry"},
        {"--quit", "\"--quit\" is not a step a form may carry"},
        {"--new Host.Probe", "\"--new\" is not a step a form may carry"},
        {"set Probe1.Level=5", "\"set\" is not a step a form may carry"},
        {"--set", "--set takes an argument"},
        {"--set ", "--set takes an argument"},
        {"--apply now", "--apply takes no argument"},
        {"--wait 60001", "--wait takes 0 to 60000 milliseconds"},
        {"--wait -1", "--wait takes 0 to 60000 milliseconds"},
        {"--wait soon", "--wait takes 0 to 60000 milliseconds"},
    };
    for (const Case& k : cases) {
        nlohmann::json form = nlohmann::json::parse(kFormWithSteps);
        // Replaces the second step of the second entry. Both indexes count from 0, hence
        // steps[1].run[1] in the message.
        form["steps"][1]["run"][1] = k.step;
        Write(dir() + "/form.json", form.dump());
        std::string out;
        // Asks for the first entry, which is intact. The exit code of 2 shows that the form is
        // checked as a whole when it is opened, and not entry by entry as they run.
        EXPECT_EQ(Run("form.json --run-step Raise --report r.json", &out), 2) << k.step;
        EXPECT_NE(out.find("form.json: steps[1].run[1]: " + std::string(k.reason)),
                  std::string::npos)
            << k.step << "\n"
            << out;
        // The report is asked for by the command line and is allowed there. Its absence shows that
        // the refusal came before the script started.
        EXPECT_FALSE(std::filesystem::exists(dir() + "/r.json")) << k.step;
        // Two rows name shot.png as their target, so the file would exist if one of those steps
        // had been carried out. The directory is shared by the rows, so a file left by one would
        // also show up in the next.
        EXPECT_FALSE(std::filesystem::exists(dir() + "/shot.png")) << k.step;
    }
}

TEST_F(FormHostProgram, AScreenshotWithThePagesOpenShowsEachPage) {
    std::string out;
    // With the pages open, one --screenshot writes more than the named file: the pages and the
    // properties window get files of their own, named after their titles.
    ASSERT_EQ(Run("--new Host.Probe form.json --pages Probe1 --screenshot shot.png", &out), 0)
        << out;
    std::map<std::string, std::string> png;
    for (const char* name : {"General-page.png", "Color-page.png", "Properties-window.png"}) {
        png[name] = Read(dir() + "/" + name);
        ASSERT_GT(png[name].size(), 8u) << name;
        EXPECT_EQ(png[name].substr(1, 3), "PNG") << name;
    }
    // Two valid pictures could still show the same page twice, so the contents are compared as
    // well.
    EXPECT_NE(png["General-page.png"], png["Color-page.png"]);
}

TEST_F(FormHostProgram, WithoutADisplayItRunsOffscreenOnItsOwn) {
    // Takes the place of Run's default environment, which would select the offscreen platform
    // itself. The env command removes the three variables even if the machine running the tests
    // has them set.
    const std::string bare = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
    std::string out;
    EXPECT_EQ(Run("--new Host.Probe form.json --call Probe1.Info --report r.json", &out, bare), 0)
        << out;
    // The result of Info begins with the directory of the control's library, an absolute path, so
    // its first character is a slash.
    EXPECT_EQ(Form("r.json")["results"][0]["value"].get<std::string>().substr(0, 1), "/");
    // The last argument leaves out --quit, so the command line is really empty and the program
    // prints its usage.
    EXPECT_EQ(Run("", &out, bare, false), 2);  // usage
    EXPECT_NE(out.find("--choose-file PATH"), std::string::npos) << out;
    EXPECT_EQ(Run("missing.json", &out, bare), 2);
}

TEST_F(FormHostProgram, AScriptedMessageBoxAnswersAtOnce) {
    std::string out;
    // No --answer step is given, and offscreen there is nobody to press a button, so the box must
    // answer itself or the run would hang.
    ASSERT_EQ(Run("--new Host.Probe f.json --call Probe1.Ask=Really --report r.json", &out), 0)
        << out;
    nlohmann::json report = Form("r.json");
    EXPECT_EQ(report["messageBoxes"],
              (nlohmann::json::array(
                  {{{"title", "Probe"}, {"text", "Really"}, {"style", 36}, {"answer", 1}}})));
    // The answer recorded with the box is also what the control got back and returned from the
    // call.
    EXPECT_EQ(report["results"],
              (nlohmann::json::array({{{"step", "--call Probe1.Ask=Really"}, {"value", 1}}})));
}

// The probe driven one concern at a time: each run takes only the steps that concern needs, so
// that a broken step fails the test of its own concern.

// The element of a report's "elements" in the window (or page) WINDOW named NAME; null if none.
nlohmann::json ReportedElement(const nlohmann::json& report, const std::string& window,
                               const std::string& name) {
    // Returns the first match. For an element array this is the element listed first, as with
    // lblCell below, whose index is checked to be 0.
    for (const auto& e : report["elements"])
        if (e["window"] == window && e["name"] == name) return e;
    // Looking up a key in this null gives null again, so a comparison with an expected text fails
    // normally. Tests for closed windows ask is_null() instead.
    return nlohmann::json();
}

TEST_F(FormHostProgram, ReportsPropertiesAndThePropertyTableWithPasswordsHidden) {
    std::string out;
    ASSERT_EQ(Run("--new Host.Probe form.json --set Probe1.Password=secret "
                  "--type Probe1.txtInput=typed --set Probe1.AutoText=Automatic --report r.json",
                  &out),
              0)
        << out;
    nlohmann::json r = Form("r.json");
    std::vector<std::string> keys;
    // The JSON object iterates its keys in sorted order, so the expected list is alphabetical
    // whatever order the program wrote them in.
    for (const auto& [key, value] : r.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"controls", "elements", "errors", "events",
                                              "messageBoxes", "results", "table"}));

    // Properties, read through the type information at the end.
    ASSERT_EQ(r["controls"].size(), 1u);
    EXPECT_EQ(r["controls"][0]["name"], "Probe1");
    EXPECT_EQ(r["controls"][0]["progId"], "Host.Probe");
    nlohmann::json props = r["controls"][0]["properties"];
    // No step sets Caption; typing into txtInput did, through the control's own handling of the
    // input.
    EXPECT_EQ(props["Caption"], "typed");
    EXPECT_EQ(props["Color"], 16711680u);
    EXPECT_EQ(props["Ratio"], 1.5);
    EXPECT_EQ(props["Flag"], false);
    EXPECT_EQ(props["Password"], "********");
    EXPECT_EQ(props["AutoText"], "Automatic");
    // The report gives the full length but just the first 16 bytes. They rise by 3 from 0, so the
    // last one listed is 15 * 3 = 45.
    EXPECT_EQ(
        props["Bytes"],
        (nlohmann::json{{"length", 20},
                        {"first", {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45}}}));
    // The password must not leak through the log either, for example in an echo of the step that
    // set it.
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;

    // The property table as a person sees it: every readable property with its value as shown,
    // editable where it can be set.
    EXPECT_EQ(r["table"]["control"], "Probe1");
    std::map<std::string, std::pair<std::string, bool>> rows;
    for (const auto& row : r["table"]["rows"])
        rows[row["property"].get<std::string>()] = {row["value"], row["editable"]};
    // The rows are keyed by property name, so a name listed twice would count once. Equal sizes
    // mean the table shows as many properties as the report does.
    EXPECT_EQ(rows.size(), props.size());
    using Row = std::pair<std::string, bool>;
    EXPECT_EQ(rows["Caption"], Row("typed", true));
    // The report has this colour as the number 16711680, which is FF0000 in hexadecimal; the table
    // shows it in the form a user would type.
    EXPECT_EQ(rows["Color"], Row("&H00FF0000&", true));
    EXPECT_EQ(rows["Flag"], Row("False", true));
    // The mask hides the value but does not make the row read-only.
    EXPECT_EQ(rows["Password"], Row("********", true));
    EXPECT_EQ(rows["Bytes"], Row("(20 bytes)", false));
    EXPECT_FALSE(rows["Depth"].second);
}

TEST_F(FormHostProgram, MessageBoxesAndFileDialogsTakeTheScriptsAnswersInOrder) {
    Write(dir() + "/pick.txt", "x");
    std::string out;
    // Answers and files wait in queues of their own. The first Ask takes 7 and the second finds no
    // answer left; the first Choose takes pick.txt and the second finds no file left.
    ASSERT_EQ(Run("--new Host.Probe form.json --answer 7 --call Probe1.Ask=Really "
                  "--call Probe1.Ask=Again --choose-file pick.txt --call Probe1.Choose "
                  "--call Probe1.Choose --report r.json",
                  &out),
              0)
        << out;
    nlohmann::json r = Form("r.json");
    std::string chosen = dir() + "/pick.txt";
    // The file was queued by its short name but reaches the control as a full path. With the
    // queues empty, a box gives 1 and a file dialog an empty string, as if cancelled.
    EXPECT_EQ(r["results"], (nlohmann::json::array({
                                {{"step", "--call Probe1.Ask=Really"}, {"value", 7}},
                                {{"step", "--call Probe1.Ask=Again"}, {"value", 1}},
                                {{"step", "--call Probe1.Choose"}, {"value", chosen}},
                                {{"step", "--call Probe1.Choose"}, {"value", ""}},
                            })));
    ASSERT_EQ(r["messageBoxes"].size(), 2u);
    EXPECT_EQ(r["messageBoxes"][0]["answer"], 7);
    EXPECT_EQ(r["messageBoxes"][1]["text"], "Again");
}

TEST_F(FormHostProgram, ClicksAndPostedWorkRaiseEventsWithTheirArgumentNames) {
    std::string out;
    // Posted work runs later, from the message loop. The --wait step gives it time to finish
    // before the report is written.
    ASSERT_EQ(Run("--new Host.Probe form.json --click Probe1.cmdGo --click Probe1.lblCaption "
                  "--right-click Probe1 --call Probe1.Post=2 --wait 20 --report r.json",
                  &out),
              0)
        << out;
    nlohmann::json r = Form("r.json");
    EXPECT_EQ(r["results"],
              (nlohmann::json::array({{{"step", "--call Probe1.Post=2"}, {"value", nullptr}}})));
    // Events with their declared argument names, as the handlers left them.
    auto named = [&](const std::string& name) {
        // Copies the events of one name, in the order reported. The ASSERT on the size before an
        // index is needed because indexing an empty vector is undefined.
        std::vector<nlohmann::json> found;
        for (const auto& e : r["events"])
            if (e["event"] == name) found.push_back(e);
        return found;
    };
    ASSERT_EQ(named("Changing").size(), 1u);
    EXPECT_EQ(named("Changing")[0],
              (nlohmann::json{{"control", "Probe1"},
                              {"event", "Changing"},
                              {"dispid", 1},
                              {"arguments", {{"Value", 5}, {"Cancel", false}}}}));
    ASSERT_EQ(named("Clicked").size(), 1u);
    // Button 2 comes from the --right-click step on the surface; the two left clicks on elements
    // raise no Clicked.
    EXPECT_EQ(named("Clicked")[0]["arguments"],
              (nlohmann::json{{"Button", 2}, {"X", 0}, {"Y", 0}}));
    ASSERT_EQ(named("Worked").size(), 2u);
    // Post=2 raises Worked twice and counts from 1, so the second event has Index 2.
    EXPECT_EQ(named("Worked")[1]["arguments"],
              (nlohmann::json{{"Index", 2}, {"OnOwnThread", true}}));
    // The log shows clicks on the label as the control saw them.
    EXPECT_NE(r["controls"][0]["properties"]["Log"].get<std::string>().find("Click:lblCaption"),
              std::string::npos);
}

TEST_F(FormHostProgram, ReportsTheSurfacesElementsAsTypedDrawnAndSized) {
    std::string out;
    ASSERT_EQ(Run("--new Host.Probe form.json --type Probe1.txtInput=typed "
                  "--set Probe1.AutoText=Automatic --call Probe1.Draw --report r.json",
                  &out),
              0)
        << out;
    nlohmann::json r = Form("r.json");
    EXPECT_EQ(r["results"],
              (nlohmann::json::array({{{"step", "--call Probe1.Draw"}, {"value", nullptr}}})));
    nlohmann::json text = ReportedElement(r, "Probe1", "txtInput");
    // A text box reports its content as text and leaves caption empty; labels and buttons use
    // caption.
    EXPECT_EQ(text["text"], "typed");
    EXPECT_EQ(text["caption"], "");
    EXPECT_EQ(text["kind"], "textBox");
    // Null marks an element that is not part of an array; lblCell below is one and reports 0.
    EXPECT_EQ(text["index"], nullptr);
    EXPECT_EQ(text["left"], 120);
    EXPECT_EQ(text["top"], 480);
    EXPECT_EQ(text["width"], 2400);
    // A system colour is reported by its index, unresolved. The high bit is set, so the expected
    // number is unsigned.
    EXPECT_EQ(text["backColor"], 0x80000005u);
    EXPECT_EQ(text["font"], (nlohmann::json{{"name", "MS Sans Serif"},
                                            {"size", 8.25},
                                            {"bold", false},
                                            {"italic", false},
                                            {"underline", false}}));
    EXPECT_EQ(ReportedElement(r, "Probe1", "lblCell")["index"], 0);
    EXPECT_EQ(ReportedElement(r, "Probe1", "lblAuto")["caption"], "Automatic");
    // Setting AutoText fills lblAuto, which grows with its caption, while the cell keeps its fixed
    // width.
    EXPECT_GT(ReportedElement(r, "Probe1", "lblAuto")["width"].get<double>(),
              ReportedElement(r, "Probe1", "lblCell")["width"].get<double>());
    EXPECT_GT(ReportedElement(r, "Probe1", "picDraw")["drawnPixels"].get<long>(), 1000);
    EXPECT_EQ(ReportedElement(r, "Probe1", "shpMark")["fillColor"], 16711680u);
    EXPECT_EQ(ReportedElement(r, "Probe1", "chkFlag")["value"], 0);
    EXPECT_EQ(ReportedElement(r, "Probe1", "Probe1")["kind"], "surface");
}

TEST_F(FormHostProgram, OpenPagesAndWindowsAreReportedAndShotUntilClosed) {
    std::string out;
    // Two reports are taken from one run: mid.json while the window and the page are open and the
    // edit is pending, r.json after applying and closing.
    ASSERT_EQ(Run("--new Host.Probe form.json --call Probe1.About --pages Probe1 "
                  "--page-set General.txtLevel=9 --report mid.json --apply "
                  "--screenshot shot.png --close-pages --click frmAbout.cmdOK --report r.json",
                  &out),
              0)
        << out;
    nlohmann::json mid = Form("mid.json");
    EXPECT_EQ(ReportedElement(mid, "frmAbout", "frmAbout")["caption"], "About");
    EXPECT_EQ(ReportedElement(mid, "frmAbout", "frmAbout")["kind"], "window");
    EXPECT_EQ(ReportedElement(mid, "frmAbout", "cmdOK")["caption"], "&Ok");
    EXPECT_EQ(ReportedElement(mid, "General", "txtLevel")["text"], "9");
    EXPECT_EQ(ReportedElement(mid, "General", "General")["kind"], "page");
    EXPECT_EQ(mid["controls"][0]["properties"]["Level"], 5);  // not applied yet

    nlohmann::json r = Form("r.json");
    EXPECT_EQ(r["results"],
              (nlohmann::json::array({{{"step", "--call Probe1.About"}, {"value", nullptr}}})));
    EXPECT_EQ(r["controls"][0]["properties"]["Level"], 9);  // applied from the page
    // Without this flag the loop would pass silently if the table had no Level row.
    bool level_row = false;
    for (const auto& row : r["table"]["rows"])
        if (row["property"] == "Level") {
            level_row = true;
            EXPECT_EQ(row["value"], "9");
            EXPECT_EQ(row["editable"], true);
        }
    EXPECT_TRUE(level_row);
    // The window and the page only while open.
    EXPECT_TRUE(ReportedElement(r, "frmAbout", "frmAbout").is_null());
    EXPECT_TRUE(ReportedElement(r, "General", "txtLevel").is_null());
    for (const char* shot : {"shot.png", "frmAbout-window.png", "Properties-window.png"})
        EXPECT_EQ(Read(dir() + "/" + shot).substr(1, 3), "PNG") << shot;
}

TEST_F(FormHostProgram, FailedStepsAreRecordedWithTheirNumbersAndTheScriptGoesOn) {
    std::string out;
    // The four failing steps differ in what is wrong: an unknown element, an unknown control, a
    // refused value and an array index that does not exist. The last is quoted because of the
    // shell's meaning for parentheses.
    EXPECT_EQ(Run("--new Host.Probe form.json --click Probe1.nothing --set Nobody.Level=1 "
                  "--set Probe1.Level=-4 --click 'Probe1.lblCell(7)' --call Probe1.Notify=3 "
                  "--report r.json",
                  &out),
              1)
        << out;
    nlohmann::json r = Form("r.json");
    // Each failed step with its number and the step as written.
    EXPECT_EQ(r["errors"], (nlohmann::json::array({
                               {{"number", 340},
                                {"description", "Control array element does not exist"},
                                {"source", "--click Probe1.nothing"}},
                               {{"number", 424},
                                {"description", "Object required"},
                                {"source", "--set Nobody.Level=1"}},
                               {{"number", 380},
                                {"description", "Invalid property value"},
                                {"source", "--set Probe1.Level=-4"}},
                               {{"number", 340},
                                {"description", "Control array element does not exist"},
                                {"source", "--click Probe1.lblCell(7)"}},
                           })));
    // The step after them ran.
    EXPECT_EQ(r["results"],
              (nlohmann::json::array({{{"step", "--call Probe1.Notify=3"}, {"value", 3}}})));
}

TEST_F(FormHostProgram, PageStepsActAsAUserWould) {
    std::string out;
    // The first --apply comes before a page is open and must fail. The second one, after the click
    // on the palette, writes the colour. The --page-set steps on Probe1 show that the step reaches
    // the control's own surface too.
    int status =
        Run("--new Host.Probe form.json --apply --pages Probe1 --page-set Color.cboProperty=Color "
            "--click 'Color.lblPalette(4)' --apply --page-set Probe1.chkFlag=1 "
            "--page-set Probe1.chkFlag=2 --report r.json",
            &out);
    EXPECT_EQ(status, 1) << out;
    nlohmann::json r = Form("r.json");
    EXPECT_EQ(r["controls"][0]["properties"]["Color"], 0x800000u);
    // The value 1 ticked the box and the refused 2 left it ticked.
    EXPECT_EQ(r["controls"][0]["properties"]["Flag"], true);
    EXPECT_EQ(r["errors"],
              (nlohmann::json::array({
                  {{"number", 424}, {"description", "Object required"}, {"source", "--apply"}},
                  {{"number", 380},
                   {"description", "Invalid property value"},
                   {"source", "--page-set Probe1.chkFlag=2"}},
              })));
}

TEST_F(FormHostProgram, AFailedSaveInAScriptIsRecordedAndTheScriptGoesOn) {
    const std::string old = R"({"controls": [{"progid": "Host.Probe", "name": "Meter"}]})";
    Write(dir() + "/form.json", old);
    // Takes away the write permission, so that the form can be opened but its save is refused.
    ASSERT_EQ(chmod((dir() + "/form.json").c_str(), 0444), 0);
    std::string out;
    EXPECT_EQ(
        Run("form.json --set Meter.Level=4 --save --screenshot shot.png --report r.json", &out), 1);
    // Messages name the place before the error, here Form_Save, while the report below names the
    // step, --save.
    EXPECT_NE(out.find("Form_Save: error 75: form.json: the file is read-only"), std::string::npos)
        << out;
    // A refused save must leave the old content whole, not an emptied or half-written file.
    EXPECT_EQ(Read(dir() + "/form.json"), old);
    EXPECT_GT(Read(dir() + "/shot.png").size(), 8u);  // the steps after the save ran
    EXPECT_EQ(Form("r.json")["errors"],
              (nlohmann::json{{{"source", "--save"},
                               {"number", 75},
                               {"description", "form.json: the file is read-only"}}}));
}

TEST_F(FormHostProgram, SavesThroughALinkKeepingTheFilesRights) {
    ASSERT_EQ(mkdir((dir() + "/real").c_str(), 0700), 0);
    Write(dir() + "/real/form.json", R"({"controls": [{"progid": "Host.Probe", "name": "M"}]})");
    ASSERT_EQ(chmod((dir() + "/real/form.json").c_str(), 0600), 0);
    // The link's target is relative, so it is resolved from the directory that holds the link.
    ASSERT_EQ(symlink("real/form.json", (dir() + "/form.json").c_str()), 0);
    std::string out;
    ASSERT_EQ(Run("form.json --set M.Level=4 --save", &out), 0) << out;
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. A save that put a new file in
    // the link's place would be caught here.
    ASSERT_EQ(lstat((dir() + "/form.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir() + "/real/form.json").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. With the common umask of 022 a
    // newly created file would get 0644, so 0600 shows that the rights were carried over.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Form("real/form.json")["controls"][0]["properties"], (nlohmann::json{{"Level", 4}}));
}

TEST_F(FormHostProgram, AControlThatCannotReadItsPropertiesKeepsThemOnSave) {
    // Level cannot be turned into a number, while Color and Flag are good. The good ones must
    // survive the save as well as the bad one.
    const nlohmann::json stored = {{"Level", "many"}, {"Color", 255}, {"Flag", true}};
    Write(dir() + "/form.json",
          nlohmann::json{
              {"controls", {{{"progid", "Host.Probe"}, {"name", "Meter"}, {"properties", stored}}}}}
              .dump());
    std::string out;
    EXPECT_EQ(Run("form.json --save", &out), 1);  // the failed read is an error of the run
    EXPECT_NE(out.find("Meter_ReadProperties: error 13: Type mismatch"), std::string::npos) << out;
    EXPECT_NE(out.find("saved form.json"), std::string::npos) << out;
    // Had the save written the control's current values, the text "many" would have been replaced
    // by a default or dropped.
    EXPECT_EQ(Form()["controls"][0]["properties"], stored);
}

// The window's width: bytes 16 to 19 of a PNG file, most significant first.
uint32_t PngWidth(const std::string& png) {
    // The width and height end at byte 24: 8 bytes of signature, 8 of chunk length and type, then
    // 4 for each. A shorter or empty file gives 0.
    if (png.size() < 24) return 0;
    uint32_t w = 0;
    // Bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640. The cast to uint8_t matters where char is
    // signed, as 128 would otherwise be extended to a negative number.
    for (int i = 16; i < 20; ++i) w = w << 8 | uint8_t(png[size_t(i)]);
    return w;
}

TEST_F(FormHostProgram, NamesNeitherSizeTheWindowNorPassTheirBound) {
    std::vector<uint32_t> widths;
    // The shortest name against the longest one allowed, 40 characters.
    for (const std::string& name : {std::string("M"), std::string(40, 'W')}) {
        Write(dir() + "/form.json",
              R"({"controls": [{"progid": "Host.Probe", "name": ")" + name + "\"}]}");
        std::string out;
        ASSERT_EQ(Run("form.json --screenshot shot.png", &out), 0) << out;
        widths.push_back(PngWidth(Read(dir() + "/shot.png")));
    }
    // Rules out two unreadable pictures, whose widths of 0 would pass the comparison below.
    EXPECT_GT(widths[0], 0u);
    EXPECT_EQ(widths[1], widths[0]);

    Write(dir() + "/form.json", R"({"controls": [{"progid": "Host.Probe", "name": ")" +
                                    std::string(100000, 'W') + "\"}]}");
    std::string out;
    EXPECT_EQ(Run("form.json", &out), 2);
    // The failure text is cut to 300 characters in case the output repeats the name of 100000.
    EXPECT_NE(out.find("form.json: controls[0].name: longer than 40 characters"), std::string::npos)
        << out.substr(0, 300);
}

}  // namespace
