// The registry store: keys, typed values, enumeration, deletion, transactions and damaged files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "temp_registry.h"

using registry::NamedValue;
using registry::Registry;
using registry::Value;
using registry::ValueType;

namespace {

std::unique_ptr<Registry> OpenOrDie() {
    std::unique_ptr<Registry> reg;
    EXPECT_EQ(Registry::Open(&reg), S_OK) << registry::LastErrorMessage();
    return reg;
}

class Store : public TempRegistry {};

TEST_F(Store, KeysAndValuesRoundTripAndIgnoreCase) {
    auto reg = OpenOrDie();
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->SetString("CLSID\\{A}\\InprocServer32", "", "/lib/x.so"), S_OK);
    EXPECT_EQ(reg->SetString("clsid\\{a}\\inprocserver32", "ThreadingModel", "Apartment"), S_OK);
    EXPECT_EQ(reg->SetNumber("CLSID\\{A}", "Count", 0xFFFFFFFEu), S_OK);

    std::string text;
    EXPECT_EQ(reg->GetString("Clsid\\{A}\\InProcServer32", "", &text), S_OK);
    EXPECT_EQ(text, "/lib/x.so");
    EXPECT_EQ(reg->GetString("CLSID\\{A}\\InprocServer32", "threadingmodel", &text), S_OK);
    EXPECT_EQ(text, "Apartment");
    Value v;
    EXPECT_EQ(reg->GetValue("CLSID\\{A}", "COUNT", &v), S_OK);
    EXPECT_EQ(v.type, ValueType::Number);
    EXPECT_EQ(v.number, 0xFFFFFFFEu);
    EXPECT_EQ(reg->GetString("CLSID\\{A}", "Count", &text), REGDB_E_INVALIDVALUE);

    // Overwriting changes type and value; names keep the case they were first written with.
    EXPECT_EQ(reg->SetString("CLSID\\{A}", "count", "five"), S_OK);
    std::vector<NamedValue> values;
    EXPECT_EQ(reg->Values("CLSID\\{A}", &values), S_OK);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Count");
    EXPECT_EQ(values[0].value.text, "five");

    std::vector<std::string> keys;
    EXPECT_EQ(reg->SubKeys("", &keys), S_OK);
    EXPECT_EQ(keys, std::vector<std::string>{"CLSID"});
    EXPECT_EQ(reg->SubKeys("CLSID\\{A}", &keys), S_OK);
    EXPECT_EQ(keys, std::vector<std::string>{"InprocServer32"});
}

TEST_F(Store, MissingKeysAndValuesAreReportedApart) {
    auto reg = OpenOrDie();
    ASSERT_EQ(reg->CreateKey("A\\B"), S_OK);
    std::string text;
    EXPECT_EQ(reg->GetString("A\\C", "", &text), REGDB_E_KEYMISSING);
    EXPECT_EQ(reg->GetString("A\\B", "", &text), REGDB_E_INVALIDVALUE);
    EXPECT_NE(registry::LastErrorMessage().find(db()), std::string::npos);
    EXPECT_TRUE(reg->KeyExists("a\\b"));
    EXPECT_FALSE(reg->KeyExists("A\\B\\C"));
    std::vector<std::string> keys;
    EXPECT_EQ(reg->SubKeys("Nope", &keys), REGDB_E_KEYMISSING);
}

TEST_F(Store, DeleteValueAndTree) {
    auto reg = OpenOrDie();
    ASSERT_EQ(reg->SetString("A\\B\\C", "x", "1"), S_OK);
    ASSERT_EQ(reg->SetString("A\\B", "y", "2"), S_OK);
    ASSERT_EQ(reg->SetString("A\\D", "", "3"), S_OK);
    ASSERT_EQ(reg->SetString("AB", "", "sibling with a common prefix"), S_OK);

    EXPECT_EQ(reg->DeleteValue("A\\B", "Y"), S_OK);
    EXPECT_EQ(reg->DeleteValue("A\\B", "y"), S_FALSE);
    EXPECT_EQ(reg->DeleteValue("A\\Missing", "y"), S_FALSE);

    EXPECT_EQ(reg->DeleteTree("a\\b"), S_OK);
    EXPECT_FALSE(reg->KeyExists("A\\B"));
    EXPECT_FALSE(reg->KeyExists("A\\B\\C"));
    EXPECT_TRUE(reg->KeyExists("A\\D"));
    EXPECT_TRUE(reg->KeyExists("AB"));
    EXPECT_EQ(reg->DeleteTree("A\\B"), S_FALSE);

    // A reused key name does not bring back old values.
    ASSERT_EQ(reg->CreateKey("A\\B\\C"), S_OK);
    Value v;
    EXPECT_EQ(reg->GetValue("A\\B\\C", "x", &v), REGDB_E_INVALIDVALUE);
}

TEST_F(Store, RootsAreSeparateTrees) {
    auto reg = OpenOrDie();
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
    reg->Rollback();
    EXPECT_FALSE(reg->KeyExists("Gone"));
    EXPECT_TRUE(reg->KeyExists("Keep"));

    // Seen from a second connection, a committed change is there.
    ASSERT_EQ(reg->Begin(), S_OK);
    EXPECT_EQ(reg->SetString("Landed", "", "y"), S_OK);
    EXPECT_EQ(reg->Commit(), S_OK);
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
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(Store, DefaultPathFollowsXdgDataHome) {
    std::string home = getenv("HOME") ? getenv("HOME") : "";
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
    std::string header = "SQLite format 3";
    header.push_back('\0');
    const Case cases[] = {
        {"text", "this is not a database at all, just some text that is long enough........"},
        {"truncated sqlite header", header + std::string(100, '\x07')},
    };
    for (const auto& c : cases) {
        std::string path = dir() + "/bad.db";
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
        reg.reset();
        // A newer schema version: the user version is the big-endian number at offset 60.
        std::fstream f(foreign, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(60);
        f.write("\0\0\0\7", 4);
    }
    EXPECT_EQ(Registry::OpenAt(foreign, &reg), REGDB_E_READREGDB);
    EXPECT_NE(registry::LastErrorMessage().find("newer"), std::string::npos);
}

TEST_F(Store, MissingDatabaseIsCreatedOnlyWhenAsked) {
    std::unique_ptr<Registry> reg;
    EXPECT_EQ(Registry::Open(registry::IfMissing::Fail, &reg), REGDB_E_KEYMISSING);
    EXPECT_NE(registry::LastErrorMessage().find(db()), std::string::npos);
    EXPECT_EQ(access(db().c_str(), F_OK), -1);
    EXPECT_EQ(Registry::Open(registry::IfMissing::Create, &reg), S_OK);
    EXPECT_EQ(access(db().c_str(), F_OK), 0);
}

TEST_F(Store, ThreadConnectionFollowsTheVariable) {
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::Create, &reg), S_OK);
    ASSERT_EQ(reg->SetString("Where", "", "first"), S_OK);
    std::string second = dir() + "/second.db";
    setenv("PLATFORM_REGISTRY", second.c_str(), 1);
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::Create, &reg), S_OK);
    EXPECT_EQ(reg->Path(), second);
    EXPECT_FALSE(reg->KeyExists("Where"));
    // A database replaced under the same name is reopened.
    setenv("PLATFORM_REGISTRY", db().c_str(), 1);
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::Create, &reg), S_OK);
    EXPECT_TRUE(reg->KeyExists("Where"));
    registry::CloseThreadRegistry();
    std::filesystem::remove(db());
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::Create, &reg), S_OK);
    EXPECT_FALSE(reg->KeyExists("Where"));
}

}  // namespace
