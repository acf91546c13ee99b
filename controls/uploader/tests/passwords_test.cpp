// Passwords of saved forms: a reference in the form, the secret sealed under the user's own key,
// and clear passwords of older forms still read.
#include <sys/stat.h>

#include <filesystem>

#include "passwords.h"
#include "uploader_fixture.h"

using automation::Variant;
using host::ControlInstance;
using uploader_testing::RecordingHost;
using uploader_testing::Slurp;
using uploader_testing::Uploader;

namespace {

// Every file under a folder that holds `needle` among its bytes.
std::vector<std::string> FilesHolding(const std::filesystem::path& root,
                                      const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() &&
            Slurp(entry.path().string()).find(needle) != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

class Passwords : public Uploader {
  protected:
    std::string KeyFile() const { return home().File("home/.config/pictavo/secret.key"); }

    nlohmann::json SaveWithPassword(const std::u16string& password) {
        nlohmann::json saved;
        RecordingHost h;
        ControlInstance* c = Place(h);
        if (!c) return saved;
        EXPECT_EQ(Put(c, u"Password", Variant(password)), S_OK);
        EXPECT_EQ(c->Save(&saved), S_OK);
        EXPECT_TRUE(h.reports().empty());
        return saved;
    }
    std::u16string LoadPassword(const nlohmann::json& saved) {
        RecordingHost h;
        ControlInstance* c = Place(h, &saved);
        if (!c) return u"<not placed>";
        EXPECT_TRUE(h.reports().empty());
        return Text(Get(c, u"Password"));
    }
};

TEST_F(Passwords, ASavedFormHoldsAReferenceAndGivesThePasswordBack) {
    const std::u16string secret = u"Pa55-wörd \"q\"";
    nlohmann::json saved = SaveWithPassword(secret);
    ASSERT_TRUE(saved.contains("Password"));
    const std::string stored = saved["Password"];
    EXPECT_TRUE(pictavo::IsPasswordReference(stored)) << stored;
    EXPECT_EQ(saved.dump().find("Pa55"), std::string::npos);
    // Nowhere on disk in the clear: neither in the form nor in the key or sealed files.
    EXPECT_TRUE(FilesHolding(home().path(), "Pa55").empty());

    struct stat st;
    ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(home().File("home/.config/pictavo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(LoadPassword(saved), secret);
}

TEST_F(Passwords, SavingAgainKeepsTheReferenceAndAChangedPasswordReplacesTheSecret) {
    nlohmann::json saved = SaveWithPassword(u"first");
    RecordingHost h;
    ControlInstance* c = Place(h, &saved);
    ASSERT_NE(c, nullptr);
    nlohmann::json again;
    ASSERT_EQ(c->Save(&again), S_OK);
    EXPECT_EQ(again["Password"], saved["Password"]);
    Put(c, u"Password", Variant(u"second"));
    ASSERT_EQ(c->Save(&again), S_OK);
    EXPECT_EQ(again["Password"], saved["Password"]);
    EXPECT_EQ(LoadPassword(again), u"second");
    // An emptied password leaves the form without the key.
    Put(c, u"Password", Variant(u""));
    ASSERT_EQ(c->Save(&again), S_OK);
    EXPECT_FALSE(again.contains("Password"));
}

TEST_F(Passwords, StoredValuesThatAreNotReferencesAreClearPasswordsOfOlderForms) {
    struct Case {
        const char* stored;
        const char16_t* password;
    } cases[] = {
        {"old-pass", u"old-pass"},
        {"pictavo-secret:", u"pictavo-secret:"},
        {"pictavo-secret:0123", u"pictavo-secret:0123"},
        {"pictavo-secret:0123456789ABCDEF0123456789ABCDEF",
         u"pictavo-secret:0123456789ABCDEF0123456789ABCDEF"},
        // A reference whose secret is not here (a form of another user): no password.
        {"pictavo-secret:0123456789abcdef0123456789abcdef", u""},
    };
    for (const Case& k : cases) {
        nlohmann::json form = {{"Password", k.stored}, {"UserName", "kestrane"}};
        EXPECT_EQ(LoadPassword(form), k.password) << k.stored;
    }
    // Saved again, an old clear password becomes a reference.
    RecordingHost h;
    nlohmann::json form = {{"Password", "old-pass"}};
    ControlInstance* c = Place(h, &form);
    ASSERT_NE(c, nullptr);
    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    EXPECT_TRUE(pictavo::IsPasswordReference(saved["Password"]));
    EXPECT_EQ(LoadPassword(saved), u"old-pass");
}

TEST_F(Passwords, AKeyFileOthersMayReadIsRefusedAndNothingIsWrittenInTheClear) {
    nlohmann::json saved = SaveWithPassword(u"first");
    ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
    RecordingHost h;
    ControlInstance* c = Place(h);
    ASSERT_NE(c, nullptr);
    Put(c, u"Password", Variant(u"second-secret"));
    nlohmann::json again;
    EXPECT_TRUE(FAILED(c->Save(&again)));
    EXPECT_EQ(again.dump().find("second-secret"), std::string::npos);
    EXPECT_TRUE(FilesHolding(home().path(), "second-secret").empty());
    // Nor is a sealed password opened with it.
    EXPECT_EQ(LoadPassword(saved), u"");
}

TEST_F(Passwords, ASealedSecretMovedUnderAnotherReferenceDoesNotOpen) {
    nlohmann::json a = SaveWithPassword(u"alpha");
    nlohmann::json b = SaveWithPassword(u"beta");
    const std::string folder = home().File("home/.local/share/pictavo/secrets/");
    const std::string id_a = std::string(a["Password"]).substr(15);
    const std::string id_b = std::string(b["Password"]).substr(15);
    std::filesystem::copy_file(folder + id_a, folder + id_b,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(LoadPassword(a), u"alpha");
    EXPECT_EQ(LoadPassword(b), u"");
}

}  // namespace
