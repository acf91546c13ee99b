// The merged view of the class root: lookups read the user's registry first and then the
// machine's; writes go to the user's; PLATFORM_REGISTRY alone replaces both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "automation/testing/scoped_env.h"
#include "automation/testing/tempdir.h"
#include "registry/objbase.h"
#include "registry/registry.h"

using registry::Registry;

namespace {

using automation::testing::ScopedEnv;

// Checks how the user's and the machine's registry databases are merged into one view. The members
// point the environment at files in a temporary folder, Put fills either database through a
// connection of its own, and Lookup reads back through the connection kept for the thread. That
// connection is shared state, so it is closed before and after each test; otherwise a test could
// read through one opened under other paths.
class MachineRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        registry::CloseThreadRegistry();
    }
    void TearDown() override { registry::CloseThreadRegistry(); }

    std::string UserPath() const { return dir_.File("data/platform/registry.db"); }
    std::string MachinePath() const { return dir_.File("machine/registry.db"); }

    // Writes one string value straight into a database file.
    void Put(const std::string& db, const std::string& key, const std::string& text) {
        std::unique_ptr<Registry> reg;
        // A failed assertion here leaves only Put, not the test that called it, which then runs on
        // without the value.
        ASSERT_EQ(Registry::OpenAt(db, &reg), S_OK) << registry::LastErrorMessage();
        ASSERT_EQ(reg->SetString(key, "", text), S_OK);
    }
    // The value the thread's registry reads, or "<missing>".
    std::string Lookup(const std::string& key) {
        // The thread keeps ownership of the registry behind this pointer. Opening with kFail keeps
        // a mere lookup from asking for a database to be made.
        registry::Registry* reg = nullptr;
        if (FAILED(registry::ThreadRegistry(registry::IfMissing::kFail, &reg))) return "<error>";
        std::string text;
        return SUCCEEDED(reg->GetString(key, "", &text)) ? text : "<missing>";
    }

    // Must stay the first member: data_ and machine_ build their paths from it, and since members
    // are destroyed in reverse, the variables are restored before the folder goes.
    automation::testing::TempDir dir_{"machine-registry"};
    ScopedEnv only_{"PLATFORM_REGISTRY", std::nullopt};
    ScopedEnv data_{"XDG_DATA_HOME", dir_.File("data")};
    ScopedEnv machine_{"PLATFORM_MACHINE_REGISTRY", dir_.File("machine/registry.db")};
};

TEST_F(MachineRegistry, TheUsersEntryWinsAndTheMachinesFillsIn) {
    Put(MachinePath(), "Only.Machine\\CLSID", "{M}");
    Put(MachinePath(), "Both\\CLSID", "{machine}");
    Put(UserPath(), "Both\\CLSID", "{user}");
    Put(UserPath(), "Only.User\\CLSID", "{U}");
    EXPECT_EQ(Lookup("Only.Machine\\CLSID"), "{M}");
    EXPECT_EQ(Lookup("Both\\CLSID"), "{user}");
    EXPECT_EQ(Lookup("Only.User\\CLSID"), "{U}");
    EXPECT_EQ(Lookup("Neither\\CLSID"), "<missing>");

    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::kFail, &reg), S_OK);
    std::vector<std::string> keys;
    ASSERT_EQ(reg->SubKeys("", &keys), S_OK);
    // "Both" is a key in each database but is listed once, and the names come back in order,
    // whichever file holds them.
    EXPECT_EQ(keys, (std::vector<std::string>{"Both", "Only.Machine", "Only.User"}));
    // Key names match regardless of case: the key was written as "Only.Machine".
    EXPECT_TRUE(reg->KeyExists("only.machine"));
}

TEST_F(MachineRegistry, WithoutAUserRegistryTheMachinesAnswersAlone) {
    Put(MachinePath(), "Only.Machine\\CLSID", "{M}");
    EXPECT_EQ(Lookup("Only.Machine\\CLSID"), "{M}");
    EXPECT_TRUE(registry::MachineRegistryInUse());
    // A write goes to the user's registry, made for it.
    registry::Registry* reg = nullptr;
    ASSERT_EQ(registry::ThreadRegistry(registry::IfMissing::kCreate, &reg), S_OK);
    EXPECT_EQ(reg->Path(), UserPath());
    EXPECT_EQ(reg->SetString("Mine\\CLSID", "", "{mine}"), S_OK);
    EXPECT_EQ(Lookup("Mine\\CLSID"), "{mine}");
    EXPECT_EQ(Lookup("Only.Machine\\CLSID"), "{M}");
    // Opened directly, past the merged view, to prove that the write left the machine's file
    // alone.
    std::unique_ptr<Registry> machine;
    ASSERT_EQ(Registry::OpenAt(MachinePath(), registry::IfMissing::kFail, &machine), S_OK);
    EXPECT_FALSE(machine->KeyExists("Mine"));
}

TEST_F(MachineRegistry, AnUnreadableUserRegistryIsAnErrorNotAFallThrough) {
    Put(MachinePath(), "Only.Machine\\CLSID", "{M}");
    std::filesystem::create_directories(dir_.File("data/platform"));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the registry is opened.
    std::ofstream(UserPath()) << "this is not a database, and it is long enough to be read as one";
    registry::Registry* reg = nullptr;
    EXPECT_EQ(registry::ThreadRegistry(registry::IfMissing::kFail, &reg), REGDB_E_READREGDB);
    EXPECT_NE(registry::LastErrorMessage().find(UserPath()), std::string::npos);
    CLSID clsid{};
    EXPECT_TRUE(FAILED(CLSIDFromProgID(u"Only.Machine", &clsid)));
}

TEST_F(MachineRegistry, PlatformRegistryAloneIsConsulted) {
    Put(MachinePath(), "Only.Machine\\CLSID", "{M}");
    // Overrides the unset variable of the fixture until the test body ends.
    ScopedEnv only("PLATFORM_REGISTRY", dir_.File("only.db"));
    Put(dir_.File("only.db"), "Only.Here\\CLSID", "{H}");
    EXPECT_FALSE(registry::MachineRegistryInUse());
    EXPECT_EQ(Lookup("Only.Here\\CLSID"), "{H}");
    EXPECT_EQ(Lookup("Only.Machine\\CLSID"), "<missing>");
}

}  // namespace
