// bin/orvela end to end: the server library registered in a registry of the test's own, the
// program run on fixture messages, its output read back.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/testing/file_names.h"
#include "automation/testing/tempdir.h"
#include "late_bound.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "report.h"

// Runs the built orvela program in a child process and compares its exit status, standard output
// and standard error with expected text. The fixture registers the server library in a registry
// file inside a fresh temporary folder before a test body starts, and Env() points the later runs
// at that same file. Tests about budgets, changed files and a missing type library use the message
// objects inside the test process instead, so they set PLATFORM_REGISTRY themselves before they
// create an object. Messages that no fixture file covers are composed in memory, mainly by
// Multipart, and written to the temporary folder first.
extern char** environ;

namespace {

// The boundary of nesting level `n`: "b" and the number, appended piece by piece (GCC 12 wrongly
// reports "b" + std::to_string(n) as an overlapping copy, -Wrestrict, in Release builds).
std::string BoundaryName(int n) {
    std::string name = "b";
    name += std::to_string(n);
    return name;
}

namespace fs = std::filesystem;
using nlohmann::json;
using namespace orvela_cli;

// The directory macros must expand to string literals, because they are joined to the file names
// by literal concatenation at compile time.
const std::string kOrvela = BUILD_BIN_DIR "/orvela";
const std::string kRegsvr = BUILD_BIN_DIR "/regsvr";
const std::string kServer = BUILD_LIB_DIR "/liborvela.so";
const fs::path kData = TEST_DATA_DIR;

// `status` is the exit code, or -1 when the program was ended by a signal. RunProgram's child adds
// two codes of its own: 126 when its output could not be redirected and 127 when the program could
// not be started.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, because the iterator is at its end at once.
// A comparison with non-empty text therefore also proves that the file exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held before. The stream is a temporary that is closed at the end of the
// statement, so the bytes have left its buffer before a program started on the next line reads the
// file.
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Runs a program without a shell, its environment ours with the given variables replaced; its
// output goes through files, so nothing can block.
// `in_child` runs in the new process before the program starts (to set a limit, say).
Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const fs::path& dir,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::function<void()>& in_child = {}) {
    Result r;
    // Runs in the same folder reuse these two names and the child truncates them, so the texts are
    // copied into the Result before returning. The files stay in the folder, which is one reason
    // why tests that check a listing extract into a subfolder.
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // The name is compared together with its "=", so replacing TMPDIR drops "TMPDIR=/x" but
        // keeps "TMPDIR_OLD=/x".
        for (const auto& [name, value] : env)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) env_text.push_back(entry);
    }
    // Added after the inherited entries of the same names were dropped, so the program finds one
    // value and not two. An empty value becomes "PLATFORM_REGISTRY=", a variable that is set but
    // empty, which is a different case from one that is absent.
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    pid_t pid = fork();
    if (pid == 0) {
        // The output is redirected before `in_child` runs, so whatever that function prints lands
        // in the files too. _exit leaves without running the exit handlers that the child
        // inherited as a copy of the test process.
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
        if (in_child) in_child();
        // The arrays for execve hold borrowed pointers into `program`, `args` and `env_text`,
        // which stay alive until the call. Both need a closing null pointer, since that is how
        // execve finds their ends.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        // execve does not search PATH, so `program` has to be a path. It returns only on failure,
        // which the next line turns into status 127.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // The output files are complete only once the child has ended, so the wait has to come before
    // they are read. It has no time limit: a program that blocks also blocks the test.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

// Splits at LF and keeps a CR at the end of a line. A final LF adds no empty line: "a\nb\n" gives
// two lines and "" gives none. Since "a" and "a\n" give the same result, tests that care about the
// last line break compare the whole output.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Names of the direct entries, without descending into folders. Hidden files are included, so a
// forgotten staging file would show up, and a symbolic link counts under its own name. The set
// makes the comparison independent of the order in which the folder is read.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Gives a test its own folder, registry file and scratch folder. googletest builds a new fixture
// object per test, so nothing registered, extracted or damaged by one test is seen by the next.
class Client : public ::testing::Test {
  protected:
    void SetUp() override {
        // FAIL and the ASSERT macros return from SetUp, and googletest then skips the test body,
        // so a missing library or a failed registration is reported once here and not as a series
        // of odd failures later.
        if (!fs::exists(kServer)) FAIL() << kServer << " is not built";
        temp_.emplace("orvela-client");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->path();
        registry_ = (dir_ / "registry.db").string();
        scratch_ = dir_ / "tmp";
        fs::create_directory(scratch_);
        Result reg = RunProgram(kRegsvr, {kServer}, dir_, Env());
        ASSERT_EQ(reg.status, 0) << reg.err;
    }
    void TearDown() override { temp_.reset(); }
    // Used for registering, unregistering and running alike, so these work on one registry. TMPDIR
    // points to a folder that starts empty, which lets a test check afterwards that the program
    // left nothing there.
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"PLATFORM_REGISTRY", registry_}, {"TMPDIR", scratch_.string()}};
    }
    Result Orvela(const std::vector<std::string>& args,
                  const std::function<void()>& in_child = {}) {
        return RunProgram(kOrvela, args, dir_, Env(), in_child);
    }
    static std::string Data(const char* name) { return (kData / name).string(); }

    // The JSON of show --json for one fixture.
    json ShowJson(const char* name) {
        Result r = Orvela({"show", "--json", Data(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = Lines(r.out);
        EXPECT_EQ(lines.size(), 1u) << r.out;
        // A null value stands for output that is missing or not JSON, since parse would throw on
        // it. The EXPECT checks above do not end the test, so callers assert is_object() before
        // they look up members.
        if (lines.empty() || !json::accept(lines[0])) return json();
        return json::parse(lines[0]);
    }

    // Optional because the folder is made in SetUp, where a failure can be reported, and given up
    // in TearDown. The paths below point into it and are of use only between the two.
    std::optional<automation::testing::TempDir> temp_;
    fs::path dir_;
    fs::path scratch_;
    std::string registry_;
};

// Starts from json::array() so that an empty list stays an array; a default json would be null and
// differ from the program's "[]". The inner braces become an object because both of their elements
// are pairs that begin with a string.
json Recipients(std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (const auto& [name, mailbox] : list) out.push_back({{"name", name}, {"mailbox", mailbox}});
    return out;
}

// The expected form of one part, without "size", to be compared with what WithoutSizes returns.
// `number` counts from 0 within its own list, so nested lists start at 0 again. `te` and
// `encoding` must agree, as in "quoted-printable" with 3 or "base64" with 4. A part without
// children has an empty array, not null.
json Part(long number, const char* type, const char* te, long encoding, const char* filename,
          json parts = json::array()) {
    return {{"number", number},     {"contentType", type},  {"transferEncoding", te},
            {"encoding", encoding}, {"filename", filename}, {"parts", parts}};
}

// Compares the parts without their sizes, which depend on the fixture's exact bytes; the sizes
// are checked where they matter.
json WithoutSizes(json parts) {
    // Works on a copy, so the caller's JSON keeps its sizes. Nested lists are treated the same
    // way. If a part had no "parts" member, the lookup would add a null, which differs from the
    // empty array that Part() puts there, so the comparison would still fail.
    for (auto& p : parts) {
        p.erase("size");
        p["parts"] = WithoutSizes(p["parts"]);
    }
    return parts;
}

TEST_F(Client, ShowJsonReportsEachFixture) {
    // The json members can be null as well as text, which keeps a missing header apart from an
    // empty one: nomailer.eml expects null for subject, date and mailer. The sender's fields and
    // the bodies are plain strings because a missing one is reported as "".
    struct Case {
        const char* file;
        json subject, mailer;
        const char* from;
        const char* from_name;
        json date;
        int time_zone;
        const char* body;
        const char* body_html;
        json to, cc, parts;
    };
    // `date` is the sender's local time and `time_zone` its offset in minutes: plain.eml's
    // "14:30:05 +0200" gives 14:30:05 and 120, and an offset of -0230 gives -150. Literals such as
    // "\x9f" "e" are split because a hexadecimal escape takes in all the hex digits that follow,
    // so the "e" would become part of the number.
    const Case cases[] = {
        {"plain.eml", "Plain hello", "Orvela Test Mailer 1.0", "alice@example.org", "Alice Example",
         "2000-08-15T14:30:05", 120, "Hello Bob,\nthis is a plain message.\n", "",
         Recipients({{"Bob Builder", "bob@example.org"}}), json::array(),
         json::array({Part(0, "text/plain", "", 0, "")})},
        {"multipart.eml", "Multipart with attachments", "Orvela Test Mailer 1.0",
         "mixed@example.org", "Mixed Sender", "1999-01-01T10:00:00", -300,
         "Plain part with a soft break.\r\n", "<p>HTML part</p>\r\n",
         Recipients({{"", "team@example.org"}}), json::array(),
         json::array({Part(0, "multipart/alternative", "", 0, "",
                           json::array({Part(0, "text/plain", "quoted-printable", 3, ""),
                                        Part(1, "text/html", "quoted-printable", 3, "")})),
                      Part(1, "text/plain", "base64", 4, "notes.txt"),
                      Part(2, "multipart/mixed", "", 0, "",
                           json::array({Part(0, "text/plain", "7bit", 1, "inner.txt")}))})},
        {"qp.eml", "Quoted-printable body", nullptr, "qp@example.org", "", "2000-08-15T14:30:00",
         -240, "Caf\xc3\xa9 au lait, a softbreak and a=sign.\r\n", "", json::array(), json::array(),
         json::array({Part(0, "text/plain", "quoted-printable", 3, "")})},
        {"uuencoded.eml", "Uuencoded attachment", nullptr, "uu@example.org", "",
         "2000-01-01T10:00:00", 0, "Here comes the file.\n\n", "", json::array(), json::array(),
         json::array({Part(0, "text/plain", "", 0, ""), Part(1, "", "uuencoded", 6, "hello.txt")})},
        {"utf8-subject.eml",
         "Gr\xc3\xbc\xc3\x9f"
         "e aus K\xc3\xb6ln",
         "Orvela Test Mailer 1.0", "juergen@example.org", "J\xc3\xbcrgen", "2006-07-03T08:15:00",
         60, "Body.\n", "", json::array(), json::array(),
         json::array({Part(0, "text/plain", "", 0, "")})},
        {"latin1-subject.eml", "D\xc3\xa9j\xc3\xa0 vu again", "Orvela Test Mailer 1.0",
         "andre@example.org", "Andr\xc3\xa9", "2006-07-03T08:15:00", -150, "Body.\n", "",
         json::array(), json::array(), json::array({Part(0, "text/plain", "", 0, "")})},
        {"nomailer.eml", nullptr, nullptr, "bare@example.org", "", nullptr, 0,
         "A message without subject, date or mailer.\n", "",
         Recipients({{"", "someone@example.org"}}), json::array(),
         json::array({Part(0, "text/plain", "", 0, "")})},
        {"recipients.eml", "Recipients", "Orvela Test Mailer 1.0", "lists@example.org", "Lists",
         "2000-08-15T14:30:05", 0, "Lists.\n", "",
         Recipients(
             {{"\"Smith, John\"", "js@x.y"}, {"Jane", "jane@u.v"}, {"John Q . Public", "jqp@x.y"}}),
         Recipients({{"Andr\xc3\xa9", "andre@example.org"}, {"", "carol@example.org"}}),
         json::array({Part(0, "text/plain", "", 0, "")})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        json j = ShowJson(k.file);
        ASSERT_TRUE(j.is_object());
        // Counts the members so that a new or dropped one fails here even if no line below names
        // it. A change to the set of members has to change this number and the one for a file that
        // does not open.
        EXPECT_EQ(j.size(), 15u) << j.dump();
        EXPECT_EQ(j["file"], Data(k.file));
        EXPECT_EQ(j["open"], true);
        EXPECT_EQ(j["lastError"], 0);
        EXPECT_EQ(j["subject"], k.subject);
        EXPECT_EQ(j["mailer"], k.mailer);
        EXPECT_EQ(j["from"], k.from);
        EXPECT_EQ(j["fromName"], k.from_name);
        EXPECT_EQ(j["date"], k.date);
        EXPECT_EQ(j["timeZone"], k.time_zone);
        EXPECT_EQ(j["body"], k.body);
        EXPECT_EQ(j["bodyHtml"], k.body_html);
        EXPECT_EQ(j["to"], k.to);
        EXPECT_EQ(j["cc"], k.cc);
        EXPECT_EQ(WithoutSizes(j["parts"]), k.parts);
    }
}

TEST_F(Client, ShowJsonGivesTheSendersNameDecodedAndAsWritten) {
    // The decoded name is UTF-8 whatever the header's character set: "=E9" in ISO-8859-1 becomes
    // the two bytes C3 A9, while "=C3=BC" in UTF-8 keeps its bytes. A name without an encoded word
    // is the same in both members, and a missing name is "" in both.
    const struct {
        const char* file;
        const char* decoded;
        const char* raw;
    } cases[] = {
        {"utf8-subject.eml", "J\xc3\xbcrgen", "=?UTF-8?Q?J=C3=BCrgen?="},
        {"latin1-subject.eml", "Andr\xc3\xa9", "=?ISO-8859-1?Q?Andr=E9?="},
        {"plain.eml", "Alice Example", "Alice Example"},
        {"qp.eml", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        json j = ShowJson(c.file);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["fromName"], c.decoded);
        EXPECT_EQ(j["fromNameRaw"], c.raw);
    }
}

TEST_F(Client, PartSizesAreTheEncodedSizesInTheFile) {
    json j = ShowJson("multipart.eml");
    ASSERT_TRUE(j.is_object());
    const std::string base64 = "bm90ZXMgZm9yIHRoZSBtZWV0aW5nCg==\n";  // 22 bytes of notes
    // Counts the bytes as they stand in the message, line break included: 22 bytes of notes make 8
    // groups of 4 base64 characters, 32 in all, and the LF makes 33. The nested part is not
    // encoded, so its 22 bytes are its text itself.
    EXPECT_EQ(j["parts"][1]["size"], base64.size());
    EXPECT_EQ(j["parts"][2]["parts"][0]["size"], std::string("inner text attachment\n").size());
}

TEST_F(Client, AFileThatDoesNotOpenStillGetsItsObject) {
    std::string missing = (dir_ / "missing.eml").string();
    // One argument that opens and one that does not: the output has a line for both, in the order
    // of the arguments, while the exit status reports the failure. A caller can so match lines to
    // files by position.
    Result r = Orvela({"show", "--json", Data("plain.eml"), missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.eml"), std::string::npos) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    json good = json::parse(lines[0]);
    json bad = json::parse(lines[1]);
    EXPECT_EQ(good["open"], true);
    EXPECT_EQ(bad.size(), 15u);
    EXPECT_EQ(bad["file"], missing);
    EXPECT_EQ(bad["open"], false);
    // For a file that cannot be opened, the member holds the system's own error number, so it is
    // compared with the constant from errno.h.
    EXPECT_EQ(bad["lastError"], ENOENT);
    EXPECT_TRUE(bad["subject"].is_null());
    EXPECT_TRUE(bad["parts"].empty());

    // An empty file is no message either.
    WriteFile(dir_ / "empty.eml", "");
    r = Orvela({"show", "--json", (dir_ / "empty.eml").string()});
    EXPECT_EQ(r.status, 1);
    // at(0) throws when nothing was printed, which googletest reports as a failure of this test;
    // indexing with [] would be undefined.
    EXPECT_EQ(json::parse(Lines(r.out).at(0))["lastError"], 514);

    // The headers command has no object to print for such a file, so its standard output stays
    // empty and the reason goes to standard error.
    r = Orvela({"headers", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

TEST_F(Client, ShowWithoutJsonIsReadable) {
    Result r = Orvela({"show", Data("multipart.eml")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The fragments are looked for one by one, so other lines may stand between them. The offset
    // of -300 minutes is printed as -0500, and the attachment inside the nested multipart is
    // listed after the outer one.
    for (const char* expected :
         {"Subject:     Multipart with attachments\n",
          "From:        Mixed Sender <mixed@example.org>\n",
          "Date:        1999-01-01 10:00:00 -0500\n", "Mailer:      Orvela Test Mailer 1.0\n",
          "To:          team@example.org\n", "Attachments: notes.txt, inner.txt\n",
          "\nPlain part with a soft break.\r\n"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(Client, WithoutRegistrationItSaysHowToRegister) {
    // No file is made at this path. A registry that does not exist counts as one where nothing is
    // registered, so the advice to register fits. The damaged and unreadable ones in the next test
    // must not get that advice.
    fs::path empty = dir_ / "empty-registry.db";
    // One command that opens a message and one that only converts text: both need the registered
    // objects, so both must stop with status 2 and print nothing on standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "--json", Data("plain.eml")},
          std::vector<std::string>{"mime", "encode-base64", "ABC"}}) {
        Result r = RunProgram(kOrvela, args, dir_, {{"PLATFORM_REGISTRY", empty.string()}});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("Orvela is not registered"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("regsvr"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("/lib/liborvela.so"), std::string::npos) << r.err;
    }

    // After unregistering, the same.
    Result un = RunProgram(kRegsvr, {"-u", kServer}, dir_, Env());
    // Unregistering has to succeed first, or the run below would find the library and the test
    // would fail for another reason.
    ASSERT_EQ(un.status, 0) << un.err;
    Result r = Orvela({"body", Data("plain.eml")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Orvela is not registered"), std::string::npos) << r.err;
}

TEST_F(Client, ARegistryThatCannotBeReadIsReportedWithItsReasonAndNoAdviceToRegister) {
    fs::path bad = dir_ / "bad-registry.db";
    const struct {
        const char* what;
        // A function, not a finished file, because the cases share one path: each form is made
        // just after the one before it was removed.
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a damaged database", [&] { WriteFile(bad, std::string(4096, 'x')); },
         "file is not a database"},
        {"a folder", [&] { fs::create_directory(bad); }, "it is a folder"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(bad.c_str(), 0600), 0); }, "not a regular file"},
        {"a dangling link", [&] { fs::create_symlink(dir_ / "nowhere" / "r.db", bad); },
         "it is a symbolic link to a file that does not exist"},
        {"a link loop", [&] { fs::create_symlink(bad, bad); }, std::strerror(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all takes away a file, a folder, a pipe or a link, and removes a link itself
        // without following it, so the dangling link and the loop can be cleared too. In the first
        // round there is nothing at the path, which is no error.
        fs::remove_all(bad);
        c.make();
        Result r = RunProgram(kOrvela, {"show", Data("plain.eml")}, dir_,
                              {{"PLATFORM_REGISTRY", bad.string()}});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The path and the reason are both checked, and the two checks at the end make sure that
        // registering is not suggested: it would not help with a database that cannot be read.
        EXPECT_NE(r.err.find("the registry database at " + bad.string() + " cannot be read: "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("regsvr"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not registered"), std::string::npos) << r.err;
    }
}

TEST_F(Client, AnEmptyRegistryVariableIsNamedAndNotTakenForTheDefault) {
    // The empty value replaces a variable inherited from the test's environment. If the program
    // took it for "not set", it would use the default registry and the result would depend on the
    // machine.
    Result r = RunProgram(kOrvela, {"show", Data("plain.eml")}, dir_, {{"PLATFORM_REGISTRY", ""}});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("PLATFORM_REGISTRY is set but empty"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("regsvr"), std::string::npos) << r.err;
}

TEST_F(Client, AMessageThatIsNotARegularFileIsRefusedAtOnce) {
    fs::path fifo = dir_ / "pipe.eml";
    // Opening a pipe for reading waits for a writer, and none comes here; /dev/zero can be read
    // without end. Since RunProgram waits without a limit, a program that tried to read either
    // would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {fifo.string(), std::string("/dev/zero")}) {
        Result r = Orvela({"show", file});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot open " + file + ": not a regular file"), std::string::npos)
            << r.err;
    }
}

TEST_F(Client, UsageErrorsExitWithTwo) {
    // In order: no command, a command without its file, an unknown command, an option the command
    // does not have, and an unknown coding. The first list is empty, which is why the message
    // below tests for that before it takes args[0].
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"show"},
                                                 {"bogus", "x"},
                                                 {"body", "--raw", Data("plain.eml")},
                                                 {"mime", "rot13", "x"}}) {
        Result r = Orvela(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage: orvela"), std::string::npos);
    }
}

TEST_F(Client, HeadersAndHeader) {
    Result r = Orvela({"headers", Data("plain.eml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "From: Alice Example <alice@example.org>\n"
              "To: Bob Builder <bob@example.org>\n"
              "Subject: Plain hello\n"
              "Date: Tue, 15 Aug 2000 14:30:05 +0200\n"
              "X-Mailer: Orvela Test Mailer 1.0\n"
              "Message-ID: <plain-1@example.org>\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // "subject" finds "Subject", so case does not matter in a header's name. In decoded form
    // "=E9", "=E0" and "_" become é, à and a space, while --raw leaves them. Of two Received
    // headers the first is printed unless --all is given, and a header that is not there gives
    // status 1 with no output.
    const Case cases[] = {
        {{"header", "subject", Data("latin1-subject.eml")}, 0, "D\xc3\xa9j\xc3\xa0 vu again\n"},
        {{"header", "--raw", "Subject", Data("latin1-subject.eml")},
         0,
         "=?ISO-8859-1?Q?D=E9j=E0_vu?= again\n"},
        {{"header", "Received", Data("multipart.eml")},
         0,
         "from relay.example.org by mx.example.org\n"},
        {{"header", "--all", "Received", Data("multipart.eml")},
         0,
         "from relay.example.org by mx.example.org\nfrom desk.example.org by relay.example.org\n"},
        {{"header", "X-Nothing", Data("plain.eml")}, 1, ""},
    };
    for (const Case& k : cases) {
        Result h = Orvela(k.args);
        EXPECT_EQ(h.status, k.status) << k.args[1] << h.err;
        EXPECT_EQ(h.out, k.out) << k.args[1];
    }
}

TEST_F(Client, BodyPartsAndRecipients) {
    Result r = Orvela({"body", Data("qp.eml")});
    EXPECT_EQ(r.out, "Caf\xc3\xa9 au lait, a softbreak and a=sign.\r\n");
    r = Orvela({"body", "--html", Data("multipart.eml")});
    EXPECT_EQ(r.out, "<p>HTML part</p>\r\n");
    // A message without an HTML body is not an error: the status is 0 and the output is empty.
    r = Orvela({"body", "--html", Data("plain.eml")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    r = Orvela({"parts", Data("multipart.eml")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0].rfind("0 multipart/alternative, ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("  0 text/plain quoted-printable, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("  1 text/html quoted-printable, ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "1 text/plain base64, 33 bytes, file \"notes.txt\"");
    EXPECT_EQ(lines[4].rfind("2 multipart/mixed, ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "  0 text/plain 7bit, 22 bytes, file \"inner.txt\"");

    r = Orvela({"recipients", "To", Data("recipients.eml")});
    EXPECT_EQ(r.out, "\"Smith, John\" <js@x.y>\nJane <jane@u.v>\nJohn Q . Public <jqp@x.y>\n");
    r = Orvela({"recipients", "cc", Data("recipients.eml")});
    EXPECT_EQ(r.out, "Andr\xc3\xa9 <andre@example.org>\ncarol@example.org\n");
    r = Orvela({"recipients", "--raw", "Cc", Data("recipients.eml")});
    EXPECT_EQ(r.out, "=?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\ncarol@example.org\n");
    // A list without recipients gives status 0, unlike the header command, which answers 1 for a
    // header that is missing.
    r = Orvela({"recipients", "Bcc", Data("recipients.eml")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(Client, MimeCodings) {
    struct Case {
        const char* op;
        const char* text;
        int status;
        const char* out;
    };
    // "a b=c?" becomes "a_b=3Dc=3F": the space turns into "_", "=" into "=3D" and "?" into "=3F".
    // "Grüße" is 7 bytes in UTF-8, two groups of three and one byte left, hence the "==". Bad
    // input is refused as a whole: "QUJD-RA==" begins with a good group, yet "ABC" is not printed.
    const Case cases[] = {
        {"encode-base64", "ABC", 0, "QUJD\n"},
        {"encode-base64",
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         0, "R3LDvMOfZQ==\n"},
        {"decode-base64", "QUJD", 0, "ABC\n"},
        {"decode-base64", "R3LDvMOfZQ==", 0,
         "Gr\xc3\xbc\xc3\x9f"
         "e\n"},
        {"decode-base64", "QUJD-RA==", 1, ""},
        {"decode-base64", "", 1, ""},
        {"encode-q", "a b=c?", 0, "a_b=3Dc=3F\n"},
        {"decode-qp", "a=3Db", 0, "a=b\n"},
        {"decode-qp", "=ZZ", 1, ""},
    };
    for (const Case& k : cases) {
        // "--" ends the options, so the text is taken as text whatever character it begins with.
        Result r = Orvela({"mime", k.op, "--", k.text});
        EXPECT_EQ(r.status, k.status) << k.op << " " << k.text << ": " << r.err;
        EXPECT_EQ(r.out, k.out) << k.op << " " << k.text;
    }
}

TEST_F(Client, ExtractWritesDecodedPartsNestedOnesToo) {
    fs::path out = dir_ / "out";
    fs::create_directory(out);
    Result r = Orvela({"extract", Data("multipart.eml"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The printed paths follow the order of the parts, with the nested one last. The text and HTML
    // bodies have no file name and are not written.
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{(out / "notes.txt").string(),
                                                      (out / "inner.txt").string()}));
    EXPECT_EQ(ReadFile(out / "notes.txt"), "notes for the meeting\n");
    EXPECT_EQ(ReadFile(out / "inner.txt"), "inner text attachment\n");

    r = Orvela({"extract", Data("uuencoded.eml"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out / "hello.txt"),
              "Hello from a uuencoded file! It is long enough for a full line.\n");

    // --raw: the bytes as they stand in the message; the decoded files stay.
    r = Orvela({"extract", "--raw", Data("multipart.eml"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // notes.txt is taken by the first extraction, so the raw bytes get the first numbered name.
    // They are the 33 bytes that the parts command counts.
    EXPECT_EQ(ReadFile(out / "notes (1).txt"), "bm90ZXMgZm9yIHRoZSBtZWV0aW5nCg==\n");
    EXPECT_EQ(ReadFile(out / "notes.txt"), "notes for the meeting\n");
    EXPECT_TRUE(fs::is_empty(scratch_)) << "the scratch folders are removed";

    // The target folder has to exist; extract reports a missing one by name and does not create
    // it.
    r = Orvela({"extract", Data("plain.eml"), (dir_ / "no-such-folder").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-such-folder"), std::string::npos);
}

TEST_F(Client, ExtractSaysWhichPartsItCannotDecode) {
    fs::path out = dir_ / "out";
    fs::create_directory(out);
    // binhex and x-gzip64 have no decoder: those parts are reported and leave no file behind.
    Result r = Orvela({"extract", Data("unknown-encoding.eml"), out.string()});
    // One part that fails is enough for status 1, but it does not stop the others: good.txt is
    // still written and its path printed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{(out / "good.txt").string()});
    EXPECT_NE(r.err.find("mac.hqx"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("odd.bin"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(out), std::set<std::string>{"good.txt"});
    EXPECT_EQ(ReadFile(out / "good.txt"), "good\n");

    // Raw, every part is written as it stands.
    r = Orvela({"extract", "--raw", Data("unknown-encoding.eml"), out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // good.txt is there from the first run, so the raw one is numbered. mac.hqx and odd.bin get
    // their own names, which shows that the failed attempts did not use them up.
    EXPECT_EQ(Listing(out),
              (std::set<std::string>{"good.txt", "good (1).txt", "mac.hqx", "odd.bin"}));
    EXPECT_EQ(ReadFile(out / "good (1).txt"), "Z29vZAo=\n");
    EXPECT_EQ(ReadFile(out / "mac.hqx"), "(This file must be converted with BinHex 4.0)\n");
    EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(Client, ExtractKeepsHostileNamesInsideTheFolderAndNeverOverwrites) {
    // Two levels below dir_, so that a name with "../../" would still land inside the test's own
    // folder, where the checks below can see it.
    fs::path out = dir_ / "out" / "deeper";
    fs::create_directories(out);
    fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    WriteFile(outside / "victim.txt", "precious");
    WriteFile(out / "same.txt", "was here first");
    // A link under the name that a part asks for. Publish makes its files with linkat, which fails
    // with EEXIST on a name held by a link, so the part moves on to "evil (1).txt" and the link's
    // target is not written to.
    fs::create_symlink(outside / "victim.txt", out / "evil.txt");

    Result r = Orvela({"extract", Data("evil-names.eml"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    // Parts, in order: ../../evil.txt, /etc/passwd, .., a\..\b.txt, sub/, "" (no name: skipped),
    // a name with BEL and ESC, same.txt twice, and one without a transfer encoding.
    std::vector<std::string> expected = {"evil (1).txt", "passwd",       "part-3",
                                         "b.txt",        "part-5",       "bell_and_[2Jclear.txt",
                                         "same (1).txt", "same (2).txt", "plain.txt"};
    std::vector<std::string> printed;
    for (const std::string& line : Lines(r.out)) {
        // The prefix has to be there before it is cut off below, and it is itself a check that the
        // path lies under the target folder.
        ASSERT_EQ(line.rfind(out.string() + "/", 0), 0u) << line;
        printed.push_back(line.substr(out.string().size() + 1));
    }
    // "part-3" and "part-5" carry the part's place in the message counted from 1: ".." is the
    // third and "sub/", whose last component is empty, the fifth. ESC turns into "_" but "[2J"
    // stays, as these are ordinary characters. same.txt was there before the run, so the two parts
    // of that name begin at 1.
    EXPECT_EQ(printed, expected);

    std::set<std::string> listing = Listing(out);
    std::set<std::string> wanted(expected.begin(), expected.end());
    wanted.insert({"same.txt", "evil.txt"});
    EXPECT_EQ(listing, wanted);
    EXPECT_EQ(Listing(dir_ / "out"), std::set<std::string>{"deeper"});
    EXPECT_EQ(Listing(outside), std::set<std::string>{"victim.txt"});
    EXPECT_EQ(ReadFile(outside / "victim.txt"), "precious");
    EXPECT_EQ(ReadFile(out / "same.txt"), "was here first");
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));  // where ../../evil.txt would lead

    EXPECT_EQ(ReadFile(out / "evil (1).txt"), "evil one\n");
    EXPECT_EQ(ReadFile(out / "passwd"), "not the password file\n");
    EXPECT_EQ(ReadFile(out / "part-3"), "dot dot\n");
    EXPECT_EQ(ReadFile(out / "b.txt"), "backslashes\n");
    EXPECT_EQ(ReadFile(out / "part-5"), "empty last component\n");
    EXPECT_EQ(ReadFile(out / "same (1).txt"), "first same\n");
    EXPECT_EQ(ReadFile(out / "same (2).txt"), "second same\n");
    EXPECT_EQ(ReadFile(out / "plain.txt"), "no transfer encoding\n");

    // Again: every file gets a new name, none is replaced.
    r = Orvela({"extract", Data("evil-names.eml"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // 11 names after the first run, nine written and two that were there before, and nine more
    // now: 20. A lower number would mean that a file was replaced.
    EXPECT_EQ(Listing(out).size(), wanted.size() + expected.size());
    EXPECT_EQ(ReadFile(out / "passwd"), "not the password file\n");
    EXPECT_EQ(ReadFile(out / "passwd (1)"), "not the password file\n");
    EXPECT_EQ(ReadFile(out / "same.txt"), "was here first");
    EXPECT_EQ(ReadFile(outside / "victim.txt"), "precious");
}

// A multipart message whose parts are given as (headers, content) pairs, with CR LF line ends.
std::string Multipart(const std::string& boundary,
                      const std::vector<std::pair<std::string, std::string>>& parts) {
    // `headers` must end with CR LF for each of its lines, because only the blank line that closes
    // them is added here; with "" the blank line follows the delimiter directly. Non-empty content
    // must end with CR LF too, or the next delimiter would not begin a line and would be taken for
    // text.
    std::string text =
        "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const auto& [headers, content] : parts)
        text += "--" + boundary + "\r\n" + headers + "\r\n" + content;
    return text + "--" + boundary + "--\r\n";
}

// Nested parts that reuse their parent's boundary: the reader finds the message's own parts
// inside each of them, again and again (each level doubles the walk).
const std::string kSelfSimilar =
    "Subject: self-similar\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b--\r\n";

TEST_F(Client, PartsThatReuseTheirParentsBoundaryAreListedOnceAndReported) {
    const fs::path file = dir_ / "self-similar.eml";
    WriteFile(file, kSelfSimilar);
    Result r = Orvela({"parts", file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"0 multipart/mixed, 0 bytes",
                                                      "1 multipart/mixed, 0 bytes"}));
    // The message's own list takes in the delimiter lines, so its two parts are empty and their
    // supposed children lie outside them. The parts are still listed, but the status is 1. Error
    // texts number parts from 1 in the order of the walk, while the listing counts from 0 within a
    // list.
    for (const char* part : {"part 1 (multipart/mixed)", "part 2 (multipart/mixed)"}) {
        EXPECT_NE(r.err.find(file.string() + ": " + part +
                             ": its nested parts are not followed: its parts do not lie inside it"),
                  std::string::npos)
            << r.err;
    }

    r = Orvela({"show", "--json", file.string()});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.out).size(), 1u);
    json j = json::parse(Lines(r.out)[0]);
    EXPECT_EQ(WithoutSizes(j["parts"]), json::array({Part(0, "multipart/mixed", "", 0, ""),
                                                     Part(1, "multipart/mixed", "", 0, "")}));
    EXPECT_NE(r.err.find("its nested parts are not followed"), std::string::npos) << r.err;
}

TEST_F(Client, NestingDeeperThanSixtyFourLevelsIsFollowed) {
    constexpr int kDepth = 100;
    std::string body =
        "--b99\r\nContent-Disposition: attachment; filename=\"deep.txt\"\r\n\r\n"
        "at the bottom\r\n--b99--\r\n";
    // Builds from the inside out. The text starts with list b99, which holds the file, and the
    // rounds for 98 down to 0 wrap it in a part of the list one level further out. The boundaries
    // differ at every level, so a list's delimiters are not mistaken for those of another.
    for (int level = kDepth - 2; level >= 0; --level) {
        const std::string b = BoundaryName(level);
        const std::string inner = BoundaryName(level + 1);
        body = "--" + b + "\r\nContent-Type: multipart/mixed; boundary=" + inner + "\r\n\r\n" +
               body + "--" + b + "--\r\n";
    }
    const fs::path file = dir_ / "deep.eml";
    WriteFile(file,
              "Subject: deep\r\nContent-Type: multipart/mixed; boundary=top\r\n\r\n--top\r\n"
              "Content-Type: multipart/mixed; boundary=b0\r\n\r\n" +
                  body + "--top--\r\n");
    Result r = Orvela({"parts", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // The lists are "top" and b0 to b99, 101 in all with one part each, so there are 101 lines.
    // The file lies 100 levels down and its line starts with 200 spaces and the number 0.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kDepth) + 1);
    EXPECT_EQ(lines.back().substr(0, 2 * kDepth + 1), std::string(2 * kDepth, ' ') + "0");
    EXPECT_NE(lines.back().find("file \"deep.txt\""), std::string::npos) << lines.back();

    fs::path out = dir_ / "out";
    fs::create_directory(out);
    r = Orvela({"extract", file.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line break before the closing delimiter is kept as part of the content.
    EXPECT_EQ(ReadFile(out / "deep.txt"), "at the bottom\r\n");
}

// The budget of parts reached through nesting, run in this process with a small budget.
TEST_F(Client, TheBudgetOfNestedPartsEndsTheWalkThereAndSaysSo) {
    // The objects are created in this process, so the variable must be in its own environment,
    // before the first Create. Programs started by RunProgram get theirs through Env() instead.
    setenv("PLATFORM_REGISTRY", registry_.c_str(), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Each list has a boundary of its own: a list that reused another's would be refused, since
    // its delimiter lines would lie outside its part.
    auto two = [](const std::string& in) {
        return "--" + in + "\r\n\r\nx\r\n--" + in + "\r\n\r\ny\r\n--" + in + "--\r\n";
    };
    auto nested = [](const std::string& in) {
        return "Content-Type: multipart/mixed; boundary=" + in + "\r\n";
    };
    struct Case {
        const char* what;
        std::string message;
        // Parts of the outermost list and parts reached through nesting, written as a sum. Only
        // the second kind counts against the budget, which is why the flat list of five passes
        // with a budget of three.
        int visited;
        std::vector<std::string> not_followed;
    } cases[] = {
        {"three lists of two, budget three: the third list is not followed",
         Multipart("top", {{nested("in1"), two("in1")},
                           {nested("in2"), two("in2")},
                           {nested("in3"), two("in3")}}),
         3 + 4,
         {"part 7 (multipart/mixed): its nested parts are not followed: the walk has reached 4 "
          "parts through nesting, the most it follows"}},
        {"a flat list is never cut",
         Multipart("top",
                   {{"", "1\r\n"}, {"", "2\r\n"}, {"", "3\r\n"}, {"", "4\r\n"}, {"", "5\r\n"}}),
         5,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir_ / "budget.eml";
        WriteFile(file, c.message);
        // Declared inside the loop so that the object is released at the end of its round, before
        // the file is written anew and before CoUninitialize after the last one.
        Object message;
        ASSERT_EQ(Object::Create("Orvela.Message", &message), S_OK);
        ASSERT_TRUE(Bool(message.Call(u"Open", {PathArg(file.string())})));
        int visited = 0;
        // With budget 3, the first nested list brings the count to 2, still below it, so the
        // second is read whole and brings it to 4. The third is then not opened, but the part that
        // holds it was already visited: 3 + 4 = 7. A nested list is not cut in the middle, so the
        // count can pass the budget.
        std::vector<std::string> not_followed = WalkParts(
            message, [&](const Object&, int, int) { ++visited; }, 3);
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(not_followed, c.not_followed);
        message.Call(u"Close");
    }
    CoUninitialize();
    unsetenv("PLATFORM_REGISTRY");
}

// A message cut short between its open and the reads after it: the report says so, whatever it
// could still read. The cut is made through ReadReport's hook, between two reads.
TEST_F(Client, AMessageCutWhileItIsReadIsReportedAsChanged) {
    setenv("PLATFORM_REGISTRY", registry_.c_str(), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // One part takes 21 bytes with its delimiter, after 63 bytes of headers, so the message has
    // 6370 bytes. A third of that is 2123, just past the 98th part: the cut removes about 200
    // parts that the open had already found.
    std::vector<std::pair<std::string, std::string>> parts(300, {"", "some content\r\n"});
    const std::string text = Multipart("b", parts);
    const fs::path file = dir_ / "cut.eml";
    struct Case {
        const char* what;
        std::function<void()> between;
        bool changed;
        size_t parts;
    } cases[] = {
        {"left alone", {}, false, 300},
        // The parts were found at the open; what is read after it comes from the cut file.
        {"cut to a third", [&] { fs::resize_file(file, text.size() / 3); }, true, 300},
        {"emptied", [&] { fs::resize_file(file, 0); }, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again in every round, because the case before may have cut the file. The cuts
        // measure `text`, which stays unchanged.
        WriteFile(file, text);
        Object message;
        ASSERT_EQ(Object::Create("Orvela.Message", &message), S_OK);
        MessageReport r = ReadReport(message, file.string(), c.between);
        EXPECT_TRUE(r.open);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.parts.size(), c.parts);
    }
    CoUninitialize();
    unsetenv("PLATFORM_REGISTRY");

    // The command over a file left alone passes (the one cut says it and fails, through the same
    // report).
    WriteFile(file, text);
    Result r = Orvela({"show", "--json", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The type library unregistered between two reads: the member that fails, and why, with the file.
TEST_F(Client, ATypeLibraryRemovedWhileReadingIsNamedAsTheCause) {
    setenv("PLATFORM_REGISTRY", registry_.c_str(), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const fs::path file = dir_ / "two.eml";
    WriteFile(file, Multipart("b", {{"", "one\r\n"}, {"", "two\r\n"}}));
    Object message;
    ASSERT_EQ(Object::Create("Orvela.Message", &message), S_OK);
    // Stays empty if ReadReport returns without throwing, so the assertion after the catch fails
    // in that case instead of letting the test pass unnoticed.
    std::optional<std::string> said;
    try {
        // Called between two reads, when the message is already open. The deletion reaches the
        // test's registry through the variable set above, so the registration of the user who runs
        // the tests is not touched.
        ReadReport(message, file.string(), [] {
            std::unique_ptr<registry::Registry> reg;
            ASSERT_EQ(registry::Registry::Open(&reg), S_OK);
            ASSERT_EQ(reg->DeleteTree("TypeLib\\{5BF15606-0476-421B-B5E0-D454A96D2D09}"), S_OK);
        });
    } catch (const CallFailed& e) {
        EXPECT_EQ(e.Status(), TYPE_E_LIBNOTREGISTERED);
        said = CallFailedText(e, file.string());
    }
    ASSERT_TRUE(said.has_value());
    // The search begins at " failed:", so the name of the member that failed, which stands before
    // it, is left open.
    EXPECT_NE(said->find(" failed: the type library of Orvela was removed while reading " +
                         file.string()),
              std::string::npos)
        << *said;
    // This object lives until the end of the test body, so it is released by hand: that has to
    // happen before CoUninitialize.
    message = Object();
    CoUninitialize();
    unsetenv("PLATFORM_REGISTRY");
}

TEST_F(Client, TenThousandPartsOfOneNameGetNumberedInTurn) {
    // One more than kMaxAlternative: the first part gets the plain name and the others the numbers
    // 1 to 9999, so the last one uses the highest there is. Publish keeps the next number per
    // name, starting at 0, so in an empty folder a part finds its name at the first try and does
    // not go through those already taken.
    constexpr int kParts = 10000;
    std::vector<std::pair<std::string, std::string>> parts(
        kParts, {"Content-Disposition: attachment; filename=\"same.txt\"\r\n", "x\r\n"});
    const fs::path file = dir_ / "same-names.eml";
    WriteFile(file, Multipart("b", parts));
    // The 10,000 files go into memory where there is a memory file system: on a disk that
    // discards freed blocks, removing them afterwards would take far longer than writing them.
    std::string pattern = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : dir_.string()) +
                          "/orvela-names-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in `pattern`, so the path can be taken
    // from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path out = pattern;
    // Removes the folder however the test ends, since a failed ASSERT returns early and /dev/shm
    // lies outside the fixture's folder. The form with an error_code is used because an exception
    // must not leave a destructor.
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } remove{out};
    Result r = Orvela({"extract", file.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kParts));
    EXPECT_EQ(lines.front(), (out / "same.txt").string());
    EXPECT_EQ(lines[1], (out / "same (1).txt").string());
    EXPECT_EQ(lines.back(), (out / "same (9999).txt").string());
    EXPECT_EQ(Listing(out).size(), static_cast<size_t>(kParts));
}

TEST_F(Client, ExtractionNeedsNoTemporaryFolderAndLeavesNothingBehind) {
    // A temporary folder that cannot be used at all (as full as it gets): extraction writes into
    // the target folder only.
    const fs::path no_temp = dir_ / "not-a-folder";
    // An ordinary file in place of the folder: creating something beneath it fails even for a user
    // whom permissions do not stop.
    WriteFile(no_temp, "");
    fs::path out = dir_ / "out";
    fs::create_directory(out);
    // Calls RunProgram directly, because Orvela() would set TMPDIR to the usable scratch folder.
    Result r = RunProgram(kOrvela, {"extract", Data("unknown-encoding.eml"), out.string()}, dir_,
                          {{"PLATFORM_REGISTRY", registry_}, {"TMPDIR", no_temp.string()}});
    EXPECT_EQ(r.status, 1);  // two parts cannot be decoded
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{(out / "good.txt").string()});
    // The failed parts left nothing, not even a hidden staging file.
    EXPECT_EQ(Listing(out), std::set<std::string>{"good.txt"});
    EXPECT_EQ(ReadFile(out / "good.txt"), "good\n");
}

TEST_F(Client, EveryFailedPartSaysWhy) {
    const fs::path file = dir_ / "failing.eml";
    WriteFile(file, Multipart("b", {{"Content-Transfer-Encoding: binhex\r\n"
                                     "Content-Disposition: attachment; filename=\"mac.hqx\"\r\n",
                                     "(This file must be converted with BinHex 4.0)\r\n"},
                                    {"Content-Transfer-Encoding: x-gzip64\r\n"
                                     "Content-Disposition: attachment; filename=\"odd.bin\"\r\n",
                                     "H4sIAAAAAAAAA0vPzwcAKVM0xQMAAAA=\r\n"},
                                    {"Content-Transfer-Encoding: base64\r\n"
                                     "Content-Disposition: attachment; filename=\"empty.bin\"\r\n",
                                     ""},
                                    {"Content-Transfer-Encoding: base64\r\n"
                                     "Content-Disposition: attachment; filename=\"bad.bin\"\r\n",
                                     "QUJD!!!!\r\n"},
                                    {"Content-Disposition: attachment; filename=\"big.txt\"\r\n",
                                     std::string(64 * 1024, 'x') + "\r\n"}}));
    fs::path out = dir_ / "out";
    fs::create_directory(out);
    // Files may grow to 16 KiB in the program: the large part fails to be written.
    Result r = Orvela({"extract", file.string(), out.string()}, [] {
        // Writing past the limit raises SIGXFSZ, which ends a process by default. An ignored
        // signal stays ignored across execve, so the program's write fails with EFBIG instead and
        // it can report the part.
        signal(SIGXFSZ, SIG_IGN);
        // The 64 KiB part exceeds this and the other parts stay well below it. The limit is set in
        // the child after the fork and is kept across execve, so the test process can still write
        // larger files.
        rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    const std::vector<std::string> expected = {
        "orvela: cannot extract part 1 (mac.hqx): binhex encoding is not decoded",
        "orvela: cannot extract part 2 (odd.bin): unknown transfer encoding \"x-gzip64\"",
        "orvela: cannot extract part 3 (empty.bin): the part is empty",
        "orvela: cannot extract part 4 (bad.bin): bad encoded data",
        "orvela: cannot extract part 5 (big.txt): " + std::string(std::strerror(EFBIG)),
    };
    // Compared as a whole and in order: one line per part, numbered from 1, and nothing else on
    // standard error. One failure does not keep the later parts from being tried.
    EXPECT_EQ(Lines(r.err), expected);
    EXPECT_TRUE(Listing(out).empty());
}

// What orvela scan writes about a message (through the archive library and the reader's
// byte-level modules) is what the objects say about it through orvela show.
// The client's fixtures and the reader's.
TEST_F(Client, ScanRecordsSayWhatTheObjectsSay) {
    // Reached by going up four folders from the client's data, so moving either folder means
    // changing this path.
    const fs::path reader_data = kData / ".." / ".." / ".." / ".." / "reader" / "tests" / "data";
    Result scan =
        Orvela({"scan", "--quiet", "--body", "--jobs", "2", kData.string(), reader_data.string()});
    EXPECT_EQ(scan.status, 0) << scan.err;
    const std::vector<std::string> lines = Lines(scan.out);
    size_t files = 0;
    for (const fs::path& dir : {kData, reader_data})
        files += static_cast<size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    EXPECT_EQ(lines.size(), files);
    // Scan gives a subject on one line, while show may keep the LF of a folded header; taking
    // those out makes the two comparable.
    auto no_breaks = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    };
    for (const std::string& line : lines) {
        ASSERT_TRUE(json::accept(line)) << line;
        const json record = json::parse(line);
        // The message to compare with is found by the record's own path, so the test does not
        // depend on the order in which two jobs deliver their records.
        const std::string path = record["source"]["path"];
        SCOPED_TRACE(path);
        Result shown = Orvela({"show", "--json", path});
        ASSERT_EQ(shown.status, 0) << shown.err;
        const json show = json::parse(Lines(shown.out).at(0));
        ASSERT_FALSE(record.contains("error"));
        if (show["subject"].is_null()) {
            EXPECT_TRUE(record["subject"].is_null());
        } else {
            EXPECT_EQ(record["subject"], no_breaks(show["subject"]));
        }
        // A record holds the senders as a list and show gives one mailbox, so the first address is
        // compared, and an empty list stands for "".
        EXPECT_EQ(record["from"].empty() ? "" : record["from"][0]["address"], show["from"]);
        for (const char* field : {"to", "cc"}) {
            json recipients = json::array();
            // Show also lists entries where both name and mailbox are empty, and scan leaves them
            // out. The member that show calls "mailbox" is "address" in a record.
            for (const json& r : show[field])
                if (r["name"] != "" || r["mailbox"] != "")
                    recipients.push_back({{"name", r["name"]}, {"address", r["mailbox"]}});
            EXPECT_EQ(record[field], recipients) << field;
        }
        EXPECT_EQ(record["body"], show["body"]);
        EXPECT_EQ(record["hasText"], show["body"] != "");
        EXPECT_EQ(record["hasHtml"], show["bodyHtml"] != "");
        if (show["date"].is_null()) {
            EXPECT_TRUE(record["date"].is_null());
        } else {
            const std::string date = record["date"];
            // The first 19 characters are the local time, as in "2000-08-15T14:30:05"; what
            // follows is the offset.
            EXPECT_EQ(date.substr(0, 19), show["date"]);
            const int zone = show["timeZone"];
            char offset[32];
            // The sign is written separately and the numbers from the absolute value: -150 gives
            // "-02:30". Dividing the negative number directly would put a second sign into the
            // minutes, and an offset of -30 would lose its sign in the hours.
            std::snprintf(offset, sizeof offset, "%c%02d:%02d", zone < 0 ? '-' : '+',
                          std::abs(zone) / 60, std::abs(zone) % 60);
            EXPECT_EQ(date.substr(19), offset);
        }
        // The parts with a file name, depth first.
        std::vector<std::string> names;
        // A std::function because the lambda calls itself by this name. A part's own name is added
        // before those of its children: for multipart.eml that gives notes.txt, then inner.txt.
        std::function<void(const json&)> walk = [&](const json& parts) {
            for (const json& p : parts) {
                if (p["filename"] != "") names.push_back(p["filename"]);
                walk(p["parts"]);
            }
        };
        walk(show["parts"]);
        std::vector<std::string> scanned;
        for (const json& a : record["attachments"]) scanned.push_back(a["name"]);
        EXPECT_EQ(scanned, names);
    }
}

}  // namespace

namespace {

// Every name of the table, as the file system's bytes on the command line: the message opens, and
// the JSON's "file" is the name that Python's json and os.fsencode turn back into the same bytes.
TEST_F(Client, EveryFileNameOpensAndComesBackAsItsBytesThroughPython) {
    // The script reads the JSON from a file and writes the name as raw bytes through
    // sys.stdout.buffer. os.fsencode also restores bytes that are not valid UTF-8, which Python
    // holds as lone surrogates in its text.
    const std::string to_bytes =
        "import json, os, sys\n"
        "with open(sys.argv[1], encoding='utf-8') as f: line = f.readline()\n"
        "sys.stdout.buffer.write(os.fsencode(json.loads(line)['file']))\n";
    for (const auto& name : automation::testing::FileNames()) {
        SCOPED_TRACE(name.what);
        const std::string file = (dir_ / (name.bytes + ".eml")).string();
        WriteFile(file, ReadFile(kData / "plain.eml"));
        Result r = Orvela({"show", "--json", file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"open\":true"), std::string::npos) << r.out;
        // Saved under another name because the Python run below writes its own output over
        // stdout.txt in the same folder.
        WriteFile(dir_ / "show.json", r.out);
        Result back =
            RunProgram("/usr/bin/python3", {"-c", to_bytes, (dir_ / "show.json").string()}, dir_,
                       {{"PYTHONIOENCODING", "utf-8"}});
        ASSERT_EQ(back.status, 0) << back.err;
        // The complete path has to match byte for byte, with its folder and its ".eml".
        EXPECT_EQ(back.out, file);

        r = Orvela({"show", file});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
