// Saving forms: files keep their rights, read-only files stay untouched, links are saved through
// to their targets; a control that could not read its stored properties does not lose them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/testing/tempdir.h"
#include "host/formsave.h"
#include "host/headless.h"
#include "host/savefile.h"
#include "host/testing/probe_fixture.h"

namespace fs = std::filesystem;
using automation::Variant;

namespace {

// A test's own folder (removed with what it holds), with the names it holds.
class Folder {
  public:
    // A constructor cannot return a failure to the test, so a missing folder is only recorded and
    // the test runs on. path_ is built from dir_, which is why dir_ is declared first: members are
    // initialised in the order of their declaration.
    Folder() : dir_("host-save"), path_(dir_.path().string()) {
        if (!dir_.ok()) ADD_FAILURE() << "no temporary folder";
    }
    // Plain joining of text, so d / "folder: Is a directory" gives the full path followed by the
    // message. The expected errors below are written that way.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // The names in the folder (and its subfolders), sorted: shows leftovers.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // The cut drops path_ and the slash after it: with path_ "/tmp/a", the entry
        // "/tmp/a/real/target.json" becomes "real/target.json".
        for (const auto& e : fs::recursive_directory_iterator(path_))
            names.push_back(e.path().string().substr(path_.size() + 1));  // links not followed
        // A directory is listed in no fixed order, so only the sorted names can be compared with a
        // written-out list.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    automation::testing::TempDir dir_;
    std::string path_;
};

// A file that cannot be opened reads as an empty text, with no failure of its own.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& text, mode_t mode) {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // its rights change. chmod comes second because some modes here forbid writing, and because
    // the umask does not cut it down as it does a file's creation.
    std::ofstream(path, std::ios::binary) << text;
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// and keeps the permission bits with set-user-ID, set-group-ID and sticky, so the result compares
// directly with 0640.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(SaveFileWhole, ReplacedFilesKeepTheirRights) {
    // Each of these modes has the owner's write bit. 0200 has no read bit, so reading the text
    // back takes a user whom the bits do not stop, such as root.
    for (mode_t mode : {0600, 0640, 0644, 0660, 0604, 0755, 0200}) {
        Folder d;
        Write(d / "form.json", "old", mode);
        std::string error;
        ASSERT_TRUE(host::SaveFileWhole(d / "form.json", "new", &error)) << error;
        EXPECT_EQ(ModeOf(d / "form.json"), mode) << std::oct << mode;
        EXPECT_EQ(Read(d / "form.json"), "new");
        EXPECT_EQ(d.Names(), std::vector<std::string>{"form.json"});
    }
}

TEST(SaveFileWhole, NewFilesGetWhatTheUmaskAllows) {
    // The expected mode is 0666 without the bits of the umask: 0666 with 022 taken out is 0644,
    // and with 077 taken out 0600.
    struct Case {
        mode_t umask, mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (const Case& k : cases) {
        Folder d;
        mode_t old = umask(k.umask);
        std::string error;
        bool saved = host::SaveFileWhole(d / "form.json", "new", &error);
        // The umask belongs to the whole process. It is put back before the first ASSERT, since a
        // failed one returns from the test and would leave the changed umask to the tests after
        // it.
        umask(old);
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(ModeOf(d / "form.json"), k.mode) << std::oct << k.umask;
    }
}

TEST(SaveFileWhole, ReadOnlyFilesAreRefusedAndLeftAsTheyWere) {
    // No mode here has a write bit. A user who can read the 0000 file back could also open it for
    // writing, so the refusal has to come from the mode itself and not from a failed open.
    for (mode_t mode : {0444, 0400, 0555, 0000}) {
        Folder d;
        Write(d / "form.json", "old", mode);
        std::string error;
        EXPECT_FALSE(host::SaveFileWhole(d / "form.json", "new", &error));
        EXPECT_EQ(error, d / "form.json: the file is read-only");
        EXPECT_EQ(Read(d / "form.json"), "old");
        EXPECT_EQ(ModeOf(d / "form.json"), mode);
        EXPECT_EQ(d.Names(), std::vector<std::string>{"form.json"});
    }
}

TEST(SaveFileWhole, LinksAreSavedThroughToTheirTargets) {
    // The path saved to is the first link of each case. A leading "@" stands for the test's
    // folder, whose path is not known when the table is written.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
        std::string target;                                      // in the folder "real"
        bool target_exists;
    } cases[] = {
        {"a relative link", {{"form.json", "real/target.json"}}, "real/target.json", true},
        {"a link up and down",
         {{"sub/form.json", "../real/target.json"}},
         "real/target.json",
         true},
        {"an absolute link", {{"form.json", "@/real/target.json"}}, "real/target.json", true},
        {"a chain of links",
         {{"form.json", "sub/middle.json"}, {"sub/middle.json", "../real/target.json"}},
         "real/target.json",
         true},
        {"a link to a file not made yet", {{"form.json", "real/new.json"}}, "real/new.json", false},
    };
    for (const Case& k : cases) {
        Folder d;
        fs::create_directory(d / "real");
        fs::create_directory(d / "sub");
        if (k.target_exists) Write(d / k.target, "old", 0640);
        for (const auto& [link, to] : k.links) {
            std::string points = to[0] == '@' ? d.path() + to.substr(1) : to;
            // A link can be made before what it points to: in the chain, form.json is made while
            // sub/middle.json is still missing.
            fs::create_symlink(points, d / link);
        }
        std::string path = d / k.links[0].first;
        std::string error;
        // A relative target counts from the folder of its link, not from the working directory:
        // "../real/target.json" in sub/form.json leads to real/target.json.
        ASSERT_TRUE(host::SaveFileWhole(path, "new", &error)) << k.what << ": " << error;
        EXPECT_EQ(Read(d / k.target), "new") << k.what;
        // A file made by the save has a mode that depends on the umask of the test run, so only
        // the mode of an existing target is checked.
        if (k.target_exists) {
            EXPECT_EQ(ModeOf(d / k.target), 0640u) << k.what;
        }
        for (const auto& [link, to] : k.links) {
            // Renaming a new file over the given path would replace the link by a regular file;
            // this check and the next catch that.
            ASSERT_TRUE(fs::is_symlink(d / link)) << k.what << ": " << link;
            EXPECT_EQ(fs::read_symlink(d / link).string(),
                      to[0] == '@' ? d.path() + to.substr(1) : to)
                << k.what;
        }
        // Written beside the target: nothing left over anywhere.
        std::vector<std::string> names{"real", k.target, "sub"};
        for (const auto& [link, to] : k.links) names.push_back(link);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(d.Names(), names) << k.what;
    }
}

TEST(SaveFileWhole, RefusesWhatItCannotReplace) {
    Folder d;
    fs::create_directory(d / "folder");
    // Opening a pipe for writing normally waits for a reader, and there is none here, so the type
    // has to be checked before such an open.
    ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
    fs::create_symlink("loop-b", d / "loop-a");
    fs::create_symlink("loop-a", d / "loop-b");
    Write(d / "locked.json", "old", 0444);
    fs::create_symlink("locked.json", d / "to-locked.json");
    // The errors name the path as it was given: for to-locked.json that is the link, not the file
    // it leads to, and for the empty path nothing stands before the colon.
    struct Case {
        std::string path, error;
    } cases[] = {
        {d / "folder", d / "folder: Is a directory"},
        {d / "pipe", d / "pipe: not a regular file"},
        {d / "loop-a", d / "loop-a: Too many levels of symbolic links"},
        {d / "missing/form.json", d / "missing/form.json: No such file or directory"},
        {d / "to-locked.json", d / "to-locked.json: the file is read-only"},
        {"", ": No such file or directory"},
    };
    auto before = d.Names();
    for (const Case& k : cases) {
        std::string error;
        EXPECT_FALSE(host::SaveFileWhole(k.path, "new", &error)) << k.path;
        EXPECT_EQ(error, k.error);
    }
    EXPECT_EQ(d.Names(), before);
    EXPECT_EQ(Read(d / "locked.json"), "old");
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StoredProperties : public ProbeRegistry {};

TEST_F(StoredProperties, AFailedReadLosesNothingOnSave) {
    // "Level" holds a text: the probe's ReadProperties fails there, before it reads the rest.
    const nlohmann::json stored = {{"Caption", "Kept"}, {"Level", "many"}, {"Color", 255},
                                   {"Ratio", 2.5},      {"Flag", true},    {"Future", {{"x", 1}}}};
    host::HeadlessHost h;
    std::string error;
    host::ControlInstance* c = h.CreateControl("Host.Probe", "Bad", &stored, {}, &error);
    ASSERT_NE(c, nullptr) << error;
    // The failed read does not fail the creation: the control exists, is marked, and the error
    // arrives as one report.
    EXPECT_TRUE(c->read_failed());
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].where, "Bad_ReadProperties");
    EXPECT_EQ(h.reports()[0].error.number, 13);

    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    // The comparison covers the values the read never reached and the text in "Level" that it
    // could not take. The order of the keys does not matter to it.
    EXPECT_EQ(saved, stored);

    // Properties changed since the load are written as the control has them; a change to the
    // default value removes the stored one.
    ASSERT_EQ(Put(c, u"Level", Variant(7)), S_OK);
    ASSERT_EQ(Put(c, u"Color", Variant(0x00FF0000)), S_OK);
    ASSERT_EQ(c->Save(&saved), S_OK);
    // Only the two properties put above differ from the stored ones. "Level" turns from a text
    // into the number 7, while "Color" was set to its default and so loses its entry.
    nlohmann::json expected = stored;
    expected["Level"] = 7;
    expected.erase("Color");
    EXPECT_EQ(saved, expected);
    ASSERT_EQ(c->Save(&saved), S_OK);  // and again: nothing else moves
    EXPECT_EQ(saved, expected);
}

TEST_F(StoredProperties, AGoodReadWritesWhatTheControlHas) {
    const nlohmann::json stored = {{"Caption", "Kept"}, {"Flag", true}, {"Future", 1}};
    host::HeadlessHost h;
    host::ControlInstance* c = h.CreateControl("Host.Probe", "Good", &stored, {});
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->read_failed());
    ASSERT_EQ(Put(c, u"Flag", Variant(false)), S_OK);
    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    // "Flag" is gone because false is its default, and "Future" is still there although nothing
    // here sets it.
    EXPECT_EQ(saved, (nlohmann::json{{"Caption", "Kept"}, {"Future", 1}}));
}

TEST_F(StoredProperties, AFailedFormSaveIsReportedAndChangesNothing) {
    host::FormFile form;
    std::string error;
    ASSERT_TRUE(host::FormFile::Parse(
        R"({"controls": [{"progid": "Host.Probe", "name": "P", "properties": {"Level": 3}}]})",
        &form, &error))
        << error;
    std::string path = dir() + "/form.json";
    // The file starts with exactly what the form dumps, so one text serves to check both the file
    // and the form in memory after the failed save.
    std::string old = form.Dump();
    Write(path, old, 0444);
    host::HeadlessHost h;
    host::ControlInstance* c =
        h.CreateControl("Host.Probe", "P", &form.controls[0].properties, {120, 240, 0, 0});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Put(c, u"Level", Variant(9)), S_OK);
    // Pairs the index in form.controls with the live control whose state is saved there.
    host::PlacedControls placed{{0, c}};

    EXPECT_FALSE(host::SaveForm(h, &form, placed, path, &error));
    EXPECT_EQ(error, path + ": the file is read-only");
    ASSERT_EQ(h.reports().size(), 1u);
    EXPECT_EQ(h.reports()[0].where, "Form_Save");
    EXPECT_EQ(h.reports()[0].error.number, 75);
    EXPECT_EQ(automation::ToUtf8(h.reports()[0].error.description),
              path + ": the file is read-only");
    EXPECT_EQ(Read(path), old);
    // The form in memory must not take over Level 9 or the position when the file could not be
    // written.
    EXPECT_EQ(form.Dump(), old);

    // The same call with the same arguments succeeds once the file is writable, so the failed
    // attempt left nothing in the way. Level goes from 3 to 9, and left becomes 120 as the control
    // was placed.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(host::SaveForm(h, &form, placed, path, &error)) << error;
    EXPECT_EQ(form.controls[0].properties, (nlohmann::json{{"Level", 9}}));
    EXPECT_EQ(form.controls[0].left, 120);
    EXPECT_EQ(Read(path), form.Dump());
    EXPECT_EQ(ModeOf(path), 0600u);
}

}  // namespace
