// SoundWav driven end to end by the form host program, offscreen, as a person would: set the
// path and the mode, play, open the about box twice and close it with its button; the report
// and the saved form tell what happened.
#include <cstdlib>
#include <sstream>

#include "sonello_fixture.h"
#include "sound/testing.h"

namespace {

// Runs the form host as a separate process through the shell and judges it by what it leaves in
// the test's folder: its exit status, its log, the JSON reports and the saved form. Each test
// writes its wave file first, passes the whole scenario as one argument string to Run, then parses
// the files with Json. ElementsOf turns a report's flat element list into a map for one window, so
// the checks can look elements up by name.
class SoundWavInFormHost : public SonelloTest {
  protected:
    // Runs formhost in the test's folder with a simulated sound device; its exit status.
    int Run(const std::string& args, std::string* output) {
        const std::string log = (dir() / "formhost.log").string();
        // The cd makes relative names in args, such as form.json, land where Json looks for them.
        // Nothing is quoted for the shell, so the folder and the arguments must hold no spaces or
        // shell characters of their own.
        const std::string command =
            "cd " + dir().string() + " && QT_QPA_PLATFORM=offscreen PLATFORM_SOUND=simulated " +
            std::string(BUILD_BIN_DIR) + "/formhost " + args + " --quit > " + log + " 2>&1";
        const int status = std::system(command.c_str());
        *output = Read(log);
        // A process ended by a signal has no exit status; -1 keeps it apart from the 0 and 1 the
        // tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Read(const std::string& path) const {
        // A file that can't be opened reads as an empty string, which makes the parse in Json
        // throw and so fails the test.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    nlohmann::json Json(const std::string& name) const {
        return nlohmann::json::parse(Read((dir() / name).string()));
    }
    // A wave file with its 44-byte header and no sound.
    std::string EmptyWave(const std::string& name) const {
        const std::string path = (dir() / name).string();
        // With no samples the file is 44 bytes long, hence the "44 (bytes)" expected of the
        // caption.
        EXPECT_TRUE(sound::testing::WriteWave(path, sound::PcmFormat(22050, 1, 8), {}));
        return path;
    }
};

// The elements of the report that belong to a window (or surface), by name.
std::map<std::string, nlohmann::json> ElementsOf(const nlohmann::json& report,
                                                 const std::string& window) {
    std::map<std::string, nlohmann::json> found;
    for (const auto& e : report["elements"]) {
        if (e["window"] != window) continue;
        std::string key = e["name"].get<std::string>();
        // Members of a control array share a name, so the index joins the key: lblTitolo with
        // index 2 becomes "lblTitolo(2)". A null index leaves the bare name.
        if (!e["index"].is_null()) key += "(" + std::to_string(e["index"].get<int>()) + ")";
        found[key] = e;
    }
    return found;
}

TEST_F(SoundWavInFormHost, PlaysAFileShowsItAndOpensOneAboutBoxThatOkCloses) {
    const std::string file = EmptyWave("clic.wav");
    std::string out;
    // The order of the steps matters: open.json must be written before the click that closes the
    // box, closed.json after it.
    ASSERT_EQ(Run("--new Sonello.SoundWav form.json --set SoundWav1.Path=" + file +
                      " --set SoundWav1.Modalita=2 --call SoundWav1.Play --call SoundWav1.About"
                      " --call SoundWav1.About --report open.json --click frmAbout.cmdOK"
                      " --save --report closed.json",
                  &out),
              0)
        << out;

    const nlohmann::json open = Json("open.json");
    EXPECT_EQ(open["errors"], nlohmann::json::array());
    EXPECT_EQ(open["messageBoxes"], nlohmann::json::array());
    ASSERT_EQ(open["controls"].size(), 1u);
    EXPECT_EQ(open["controls"][0]["progId"], "Sonello.SoundWav");
    EXPECT_EQ(open["controls"][0]["properties"], (nlohmann::json{{"Modalita", 2}, {"Path", file}}));
    EXPECT_EQ(open["results"].size(), 3u);

    // Not const, because the map's operator[] needs it; a missing name yields a null value, so its
    // check fails without a crash.
    auto surface = ElementsOf(open, "SoundWav1");
    EXPECT_EQ(surface["SoundWav1"]["width"], 4230);
    EXPECT_EQ(surface["SoundWav1"]["height"], 690);
    EXPECT_EQ(surface["lblNomeFile"]["caption"], file);
    EXPECT_EQ(surface["lblDimensioni"]["caption"], "44 (bytes)");
    EXPECT_EQ(surface["Label1"]["caption"], "Nome File :");
    EXPECT_EQ(surface["Label2"]["font"]["bold"], true);

    // One box, however often asked for.
    size_t windows = 0;
    // Counted over the raw list, since ElementsOf would merge two boxes of the same name into one
    // entry. Each comparison adds 0 or 1.
    for (const auto& e : open["elements"]) windows += e["kind"] == "window";
    EXPECT_EQ(windows, 1u);
    auto about = ElementsOf(open, "frmAbout");
    EXPECT_EQ(about["frmAbout"]["caption"], "About");
    EXPECT_EQ(about["frmAbout"]["width"], 3750);
    EXPECT_EQ(about["lblTitolo(2)"]["caption"], "Sonello 2.00");
    EXPECT_EQ(about["lblTitolo(2)"]["foreColor"], 0x000000FFu);
    EXPECT_EQ(about["lblRiga(0)"]["caption"], "Controllo OCX che permette di eseguire un");
    EXPECT_EQ(about["cmdOK"]["caption"], "&Ok");

    const nlohmann::json closed = Json("closed.json");
    EXPECT_TRUE(ElementsOf(closed, "frmAbout").empty()) << "OK closed it";
    EXPECT_EQ(closed["errors"], nlohmann::json::array());

    const nlohmann::json form = Json("form.json");
    ASSERT_EQ(form["controls"].size(), 1u);
    EXPECT_EQ(form["controls"][0]["properties"], (nlohmann::json{{"Modalita", 2}, {"Path", file}}));
}

TEST_F(SoundWavInFormHost, ReportsTheWarningForNoPathAndTheErrorForAMissingFile) {
    const std::string file = EmptyWave("clic.wav");
    const std::string missing = (dir() / "manca.wav").string();
    std::string out;
    // Three Plays in one run: an existing file, an empty path, a missing file. The report comes
    // after the failing step and is still read below, so that step must not end the run.
    EXPECT_EQ(Run("--new Sonello.SoundWav form.json --set SoundWav1.Path=" + file +
                      " --call SoundWav1.Play --set SoundWav1.Path= --call SoundWav1.Play"
                      " --set SoundWav1.Path=" +
                      missing +
                      " --call SoundWav1.Play"
                      " --report r.json",
                  &out),
              1)
        << out;  // the missing file fails its step
    const nlohmann::json r = Json("r.json");
    // Comparing the whole array also proves that the other two Plays showed no box.
    EXPECT_EQ(r["messageBoxes"],
              (nlohmann::json::array({{{"title", "AVVISO"},
                                       {"text", "Bisogna specificare un file .WAV ."},
                                       {"style", 48},
                                       {"answer", 1}}})));
    ASSERT_EQ(r["errors"].size(), 1u);
    EXPECT_EQ(r["errors"][0]["number"], 53);
    EXPECT_EQ(r["errors"][0]["description"], "File not found");
    // An error's source is the text of the step that failed.
    EXPECT_EQ(r["errors"][0]["source"], "--call SoundWav1.Play");
    // What the first Play showed stays.
    auto surface = ElementsOf(r, "SoundWav1");
    // Path now names the missing file, yet the label must still show the first one.
    EXPECT_EQ(surface["lblNomeFile"]["caption"], file);
    EXPECT_EQ(surface["lblDimensioni"]["caption"], "44 (bytes)");
}

}  // namespace
