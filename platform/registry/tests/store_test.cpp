// The registry store: keys, typed values, enumeration, deletion, transactions and damaged files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "temp_registry.h"

using registry::NamedValue;
using registry::Registry;
using registry::Value;
using registry::ValueType;

namespace {

// Drives the store through Registry and checks status codes, returned data, error texts and what
// is left on disk. OpenOrDie connects to the database that the environment names at that moment,
// so a test that changes PLATFORM_REGISTRY does so before calling it. Other tests hand a path to
// OpenAt, or ask ThreadRegistry for the connection kept for the thread. OpenOrDie records a
// failure but still returns, so the pointer can be null and a test may assert it before going on.
// LastErrorMessage takes no argument that says which call it is about, so it is read straight
// after the failing one.
std::unique_ptr<Registry> OpenOrDie() {
    std::unique_ptr<Registry> reg;
    EXPECT_EQ(Registry::Open(&reg), S_OK) << registry::LastErrorMessage();
    return reg;
}

class Store : public TempRegistry {};

TEST_F(Store, KeysAndValuesRoundTripAndIgnoreCase) {
    auto reg = OpenOrDie();
    ASSERT_TRUE(reg);
    // No CreateKey comes first: writing a value makes every missing key on its path. The empty
    // name addresses the key's default value.
    EXPECT_EQ(reg->SetString("CLSID\\{A}\\InprocServer32", "", "/lib/x.so"), S_OK);
    EXPECT_EQ(reg->SetString("clsid\\{a}\\inprocserver32", "ThreadingModel", "Apartment"), S_OK);
    // 0xFFFFFFFE is 4294967294, above the signed 32-bit maximum, so a store that narrowed it to a
    // signed int would hand back -2.
    EXPECT_EQ(reg->SetNumber("CLSID\\{A}", "Count", 0xFFFFFFFEu), S_OK);

    std::string text;
    EXPECT_EQ(reg->GetString("Clsid\\{A}\\InProcServer32", "", &text), S_OK);
    EXPECT_EQ(text, "/lib/x.so");
    EXPECT_EQ(reg->GetString("CLSID\\{A}\\InprocServer32", "threadingmodel", &text), S_OK);
    EXPECT_EQ(text, "Apartment");
    Value v;
    EXPECT_EQ(reg->GetValue("CLSID\\{A}", "COUNT", &v), S_OK);
    EXPECT_EQ(v.type, ValueType::kNumber);
    EXPECT_EQ(v.number, 0xFFFFFFFEu);
    // Types are not converted on reading: asking for text where a number is stored gives the same
    // status as a value that is absent.
    EXPECT_EQ(reg->GetString("CLSID\\{A}", "Count", &text), REGDB_E_INVALIDVALUE);

    // Overwriting changes type and value; names keep the case they were first written with.
    EXPECT_EQ(reg->SetString("CLSID\\{A}", "count", "five"), S_OK);
    std::vector<NamedValue> values;
    EXPECT_EQ(reg->Values("CLSID\\{A}", &values), S_OK);
    // One entry, not two: "count" replaced the value written as "Count" instead of standing beside
    // it.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Count");
    EXPECT_EQ(values[0].value.text, "five");

    std::vector<std::string> keys;
    // The empty path lists the top level, and only direct children come back, so {A} does not
    // appear here.
    EXPECT_EQ(reg->SubKeys("", &keys), S_OK);
    EXPECT_EQ(keys, std::vector<std::string>{"CLSID"});
    // The vector still holds "CLSID" from the call above; the comparison passes only if SubKeys
    // replaces the contents rather than appending.
    EXPECT_EQ(reg->SubKeys("CLSID\\{A}", &keys), S_OK);
    EXPECT_EQ(keys, std::vector<std::string>{"InprocServer32"});
}

TEST_F(Store, MissingKeysAndValuesAreReportedApart) {
    auto reg = OpenOrDie();
    // Creates A on the way to A\B, so below A\C fails for the key while A\B fails for its unset
    // default value.
    ASSERT_EQ(reg->CreateKey("A\\B"), S_OK);
    std::string text;
    EXPECT_EQ(reg->GetString("A\\C", "", &text), REGDB_E_KEYMISSING);
    EXPECT_EQ(reg->GetString("A\\B", "", &text), REGDB_E_INVALIDVALUE);
    EXPECT_NE(registry::LastErrorMessage().find(db()), std::string::npos);
    EXPECT_TRUE(reg->KeyExists("a\\b"));
    EXPECT_FALSE(reg->KeyExists("A\\B\\C"));
    std::vector<std::string> keys;
    // A missing key is an error, which keeps it distinct from an existing key with no children.
    EXPECT_EQ(reg->SubKeys("Nope", &keys), REGDB_E_KEYMISSING);
}

TEST_F(Store, DeleteValueAndTree) {
    auto reg = OpenOrDie();
    ASSERT_EQ(reg->SetString("A\\B\\C", "x", "1"), S_OK);
    ASSERT_EQ(reg->SetString("A\\B", "y", "2"), S_OK);
    ASSERT_EQ(reg->SetString("A\\D", "", "3"), S_OK);
    ASSERT_EQ(reg->SetString("AB", "", "sibling with a common prefix"), S_OK);

    EXPECT_EQ(reg->DeleteValue("A\\B", "Y"), S_OK);
    // S_FALSE is a success code: deleting what is already gone does not count as a failure. This
    // holds even when the key itself is missing, where a read would give REGDB_E_KEYMISSING.
    EXPECT_EQ(reg->DeleteValue("A\\B", "y"), S_FALSE);
    EXPECT_EQ(reg->DeleteValue("A\\Missing", "y"), S_FALSE);

    // Takes C along with B, in whatever case the path is given. A\D and AB lie outside that
    // subtree and must survive.
    EXPECT_EQ(reg->DeleteTree("a\\b"), S_OK);
    EXPECT_FALSE(reg->KeyExists("A\\B"));
    EXPECT_FALSE(reg->KeyExists("A\\B\\C"));
    EXPECT_TRUE(reg->KeyExists("A\\D"));
    EXPECT_TRUE(reg->KeyExists("AB"));
    EXPECT_EQ(reg->DeleteTree("A\\B"), S_FALSE);

    // A reused key name does not bring back old values.
    ASSERT_EQ(reg->CreateKey("A\\B\\C"), S_OK);
    Value v;
    // INVALIDVALUE rather than KEYMISSING shows that the key exists again while "x", written
    // before the deletion, is gone.
    EXPECT_EQ(reg->GetValue("A\\B\\C", "x", &v), REGDB_E_INVALIDVALUE);
}

TEST_F(Store, RootsAreSeparateTrees) {
    auto reg = OpenOrDie();
    // A leading root name selects the tree. The next path has none and lands under
    // HKEY_CLASSES_ROOT, as the read through the full name confirms.
    ASSERT_EQ(reg->SetString("HKEY_CURRENT_USER\\Software\\Test", "a", "user"), S_OK);
    ASSERT_EQ(reg->SetString("Software\\Test", "a", "classes"), S_OK);
    std::string text;
    EXPECT_EQ(reg->GetString("HKEY_CLASSES_ROOT\\Software\\Test", "a", &text), S_OK);
    EXPECT_EQ(text, "classes");
    EXPECT_EQ(reg->GetString("HKEY_CURRENT_USER\\Software\\Test", "a", &text), S_OK);
    EXPECT_EQ(text, "user");
    // Emptying a root keeps the root.
    EXPECT_EQ(reg->DeleteTree("HKEY_CURRENT_USER"), S_OK);
    EXPECT_FALSE(reg->KeyExists("HKEY_CURRENT_USER\\Software"));
    EXPECT_TRUE(reg->KeyExists("Software\\Test"));
    // Writing under the emptied root must work at once, without any step that recreates the root.
    EXPECT_EQ(reg->SetString("HKEY_CURRENT_USER\\X", "", "again"), S_OK);
}

TEST_F(Store, RolledBackTransactionLeavesNoTrace) {
    auto reg = OpenOrDie();
    ASSERT_EQ(reg->SetString("Keep", "", "before"), S_OK);
    ASSERT_EQ(reg->Begin(), S_OK);
    ASSERT_EQ(reg->Begin(), S_OK);  // nested
    EXPECT_EQ(reg->SetString("Gone\\Sub", "", "x"), S_OK);
    EXPECT_EQ(reg->DeleteTree("Keep"), S_OK);
    EXPECT_EQ(reg->Commit(), S_OK);  // inner: nothing saved yet
    // Two Begins and one Commit leave the outer level open. This single Rollback ends it and also
    // undoes the work that the inner Commit accepted.
    reg->Rollback();
    EXPECT_FALSE(reg->KeyExists("Gone"));
    EXPECT_TRUE(reg->KeyExists("Keep"));

    // Seen from a second connection, a committed change is there.
    ASSERT_EQ(reg->Begin(), S_OK);
    EXPECT_EQ(reg->SetString("Landed", "", "y"), S_OK);
    // This Commit must be the outermost one. Had the Rollback above left a level open, it would
    // count as an inner commit and the second connection would not see "Landed".
    EXPECT_EQ(reg->Commit(), S_OK);
    // A connection can see its own unsaved writes, so only a separate one proves that the change
    // was really committed.
    auto other = OpenOrDie();
    EXPECT_TRUE(other->KeyExists("Landed"));
}

TEST_F(Store, CreatesMissingFoldersPrivately) {
    std::string path = dir() + "/a/b/registry.db";
    setenv("PLATFORM_REGISTRY", path.c_str(), 1);
    EXPECT_EQ(registry::DatabasePath(), path);
    auto reg = OpenOrDie();
    ASSERT_TRUE(reg);
    struct stat st {};
    ASSERT_EQ(stat((dir() + "/a/b").c_str(), &st), 0);
    // The new folder must have exactly 0700. For the file only the group and other bits are
    // tested, so 0600 passes and 0640 does not.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(Store, DefaultPathFollowsXdgDataHome) {
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    // The variable names the file outright, so it has to be gone before the XDG and HOME rules can
    // show. Only the path is asked for; no database is opened under these made-up folders.
    unsetenv("PLATFORM_REGISTRY");
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(registry::DatabasePath(), "/srv/data/platform/registry.db");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(registry::DatabasePath(), "/home/someone/.local/share/platform/registry.db");
    setenv("HOME", home.c_str(), 1);
}

// A file that is no registry gives an error naming it, never a crash.
TEST_F(Store, DamagedOrForeignFilesAreRefusedWithTheirName) {
    struct Case {
        const char* what;
        std::string content;
    };
    // The SQLite signature is 16 bytes, these 15 characters and a zero byte. Building the string
    // from a literal stops at the first zero, so that byte is pushed separately.
    std::string header = "SQLite format 3";
    header.push_back('\0');
    const Case cases[] = {
        {"text", "this is not a database at all, just some text that is long enough........"},
        {"truncated sqlite header", header + std::string(100, '\x07')},
    };
    for (const auto& c : cases) {
        std::string path = dir() + "/bad.db";
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before OpenAt reads them. Each round truncates the previous content.
        std::ofstream(path, std::ios::binary) << c.content;
        std::unique_ptr<Registry> reg;
        EXPECT_EQ(Registry::OpenAt(path, &reg), REGDB_E_READREGDB) << c.what;
        EXPECT_FALSE(reg);
        EXPECT_NE(registry::LastErrorMessage().find(path), std::string::npos) << c.what;
    }
    // A folder in the database's place.
    std::unique_ptr<Registry> reg;
    EXPECT_EQ(Registry::OpenAt(dir(), &reg), REGDB_E_READREGDB);
    EXPECT_NE(registry::LastErrorMessage().find(dir()), std::string::npos);
    // An SQLite database of another program.
    std::string foreign = dir() + "/foreign.db";
    {
        ASSERT_EQ(Registry::OpenAt(foreign, &reg), S_OK);
        // Closes the connection before the file is edited behind SQLite's back.
        reg.reset();
        // A newer schema version: the user version is the big-endian number at offset 60.
        std::fstream f(foreign, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(60);
        // The length is given because the bytes contain zeros. They read as 7 in big-endian order,
        // and the stream closes with the block, before the file is opened again.
        f.write("\0\0\0\7", 4);
    }
    EXPECT_EQ(Registry::OpenAt(foreign, &reg), REGDB_E_READREGDB);
    EXPECT_NE(registry::LastErrorMessage().find("newer"), std::string::npos);
}

// A database that cannot be used says what was attempted (reading it, creating it, writing it)
// and the system's reason, with its path.
TEST_F(Store, UnusableDatabasesSayWhatWasAttemptedAndWhy) {
    const std::string file = dir() + "/plain-file";
    std::ofstream(file) << "not a folder";
    ASSERT_EQ(symlink((dir() + "/missing/target.db").c_str(), (dir() + "/dangling.db").c_str()), 0);
    // Two links that point at each other never resolve, so following either one ends in ELOOP.
    ASSERT_EQ(symlink((dir() + "/loop-b.db").c_str(), (dir() + "/loop-a.db").c_str()), 0);
    ASSERT_EQ(symlink((dir() + "/loop-a.db").c_str(), (dir() + "/loop-b.db").c_str()), 0);
    const std::string dangling = "it is a symbolic link to a file that does not exist";
    struct Case {
        const char* what;
        std::string path;
        registry::IfMissing if_missing;
        HRESULT status;
        std::string says;  // after "the registry database at PATH "
    };
    // Each path is tried both ways: kFail must report a failed read, kCreate a failed creation,
    // with the same reason after it. Using strerror keeps the expected text in step with the
    // platform's wording.
    std::vector<Case> cases = {
        {"a dangling link, read", dir() + "/dangling.db", registry::IfMissing::kFail,
         REGDB_E_READREGDB, "cannot be read: " + dangling},
        {"a dangling link, created", dir() + "/dangling.db", registry::IfMissing::kCreate,
         REGDB_E_WRITEREGDB, "cannot be created: " + dangling},
        {"a link loop, read", dir() + "/loop-a.db", registry::IfMissing::kFail, REGDB_E_READREGDB,
         std::string("cannot be read: ") + std::strerror(ELOOP)},
        {"a link loop, created", dir() + "/loop-a.db", registry::IfMissing::kCreate,
         REGDB_E_WRITEREGDB, std::string("cannot be created: ") + std::strerror(ELOOP)},
        {"a path under a regular file, read", file + "/registry.db", registry::IfMissing::kFail,
         REGDB_E_READREGDB, std::string("cannot be read: ") + std::strerror(ENOTDIR)},
        {"a path under a regular file, created", file + "/registry.db",
         registry::IfMissing::kCreate, REGDB_E_WRITEREGDB,
         std::string("cannot be created: ") + std::strerror(ENOTDIR)},
    };
    // Folder permissions do not hold back the superuser.
    const std::string locked = dir() + "/locked";
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
        // 0500 allows listing and entering the folder but not adding files, so creating the
        // database there gives EACCES.
        ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
        cases.push_back({"a read-only folder, created", locked + "/registry.db",
                         registry::IfMissing::kCreate, REGDB_E_WRITEREGDB,
                         std::string("cannot be created: ") + std::strerror(EACCES)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Registry> reg;
        EXPECT_EQ(Registry::OpenAt(c.path, c.if_missing, &reg), c.status);
        EXPECT_FALSE(reg);
        EXPECT_EQ(registry::LastErrorMessage(),
                  "the registry database at " + c.path + " " + c.says);
    }
    // A database that can be read in a folder where its journal cannot be made: the write fails
    // as a write, with the system's reason.
    if (geteuid() != 0) {
        // Write permission returns just long enough to create the database. The inner block closes
        // that connection before the folder is locked again.
        ASSERT_EQ(chmod(locked.c_str(), 0700), 0);
        const std::string path = locked + "/registry.db";
        {
            std::unique_ptr<Registry> reg;
            ASSERT_EQ(Registry::OpenAt(path, &reg), S_OK);
        }
        ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
        std::unique_ptr<Registry> reg;
        // Opening must still succeed, since the file exists; SQLite makes its journal beside the
        // database only when a write needs it.
        ASSERT_EQ(Registry::OpenAt(path, &reg), S_OK);
        EXPECT_EQ(reg->SetString("A", "", "x"), REGDB_E_WRITEREGDB);
        // rfind with position 0 can match only at the start, so 0 means the message begins with
        // this text. The reason is searched for separately, leaving room for words between.
        EXPECT_EQ(registry::LastErrorMessage().rfind(
                      "the registry database at " + path + " cannot be written: ", 0),
                  0u)
            << registry::LastErrorMessage();
        EXPECT_NE(registry::LastErrorMessage().find(std::strerror(EACCES)), std::string::npos)
            << registry::LastErrorMessage();
        // Deleting a folder's entries needs write permission on it, so the fixture's cleanup
        // depends on this.
        chmod(locked.c_str(), 0700);
    }
}

// PLATFORM_REGISTRY set to nothing names no file: never the default registry in its place.
TEST_F(Store, AnEmptyVariableIsAnErrorThatNamesIt) {
    setenv("PLATFORM_REGISTRY", "", 1);
    // Drops any connection the thread already holds, so the calls below have to go by the empty
    // variable.
    registry::CloseThreadRegistry();
    EXPECT_FALSE(registry::MachineRegistryInUse());
    for (registry::IfMissing m : {registry::IfMissing::kFail, registry::IfMissing::kCreate}) {
        registry::Registry* reg = nullptr;
        EXPECT_EQ(registry::ThreadRegistry(m, &reg), REGDB_E_READREGDB);
        EXPECT_EQ(reg, nullptr);
        EXPECT_NE(registry::LastErrorMessage().find("PLATFORM_REGISTRY is set but empty"),
                  std::string::npos)
            << registry::LastErrorMessage();
    }
    setenv("PLATFORM_REGISTRY", db().c_str(), 1);
    registry::CloseThreadRegistry();
}

TEST_F(Store, MissingDatabaseIsCreatedOnlyWhenAsked) {
    std::unique_ptr<Registry> reg;
    // An absent file counts as a missing key, unlike a file that exists but cannot be used, which
    // gives REGDB_E_READREGDB.
    EXPECT_EQ(Registry::Open(registry::IfMissing::kFail, &reg), REGDB_E_KEYMISSING);
    EXPECT_NE(registry::LastErrorMessage().find(db()), std::string::npos);
    EXPECT_EQ(access(db().c_str(), F_OK), -1);
    EXPECT_EQ(Registry::Open(registry::IfMissing::kCreate, &reg), S_OK);
    // The file is there as soon as the open returns, before any value is written.
    EXPECT_EQ(access(db().c_str(), F_OK), 0);
}

TEST_F(Store, ThreadConnectionFollowsTheVariable) {
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::kCreate, &reg), S_OK);
    ASSERT_EQ(reg->SetString("Where", "", "first"), S_OK);
    std::string second = dir() + "/second.db";
    setenv("PLATFORM_REGISTRY", second.c_str(), 1);
    // No CloseThreadRegistry in between: the changed variable alone must lead to the other
    // database. The pointer belongs to the thread's connection, so it is fetched again after each
    // change and never deleted here.
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::kCreate, &reg), S_OK);
    EXPECT_EQ(reg->Path(), second);
    EXPECT_FALSE(reg->KeyExists("Where"));
    // A database replaced under the same name is reopened.
    setenv("PLATFORM_REGISTRY", db().c_str(), 1);
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::kCreate, &reg), S_OK);
    EXPECT_TRUE(reg->KeyExists("Where"));
    // Closed before the file is removed; the next call then creates an empty database, so "Where"
    // must be missing.
    registry::CloseThreadRegistry();
    std::filesystem::remove(db());
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::kCreate, &reg), S_OK);
    EXPECT_FALSE(reg->KeyExists("Where"));
}

}  // namespace
