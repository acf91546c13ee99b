// Passwords of saved forms: a reference in the form, the secret sealed under the user's own key,
// and clear passwords of older forms still read.
#include <sys/stat.h>

#include <filesystem>

#include "ftp_server.h"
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
    size_t SealedFiles() const {
        const std::string folder = home().File("home/.local/share/pictavo/secrets");
        if (!std::filesystem::exists(folder)) return 0;
        return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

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

// Copies of a form share a reference: a password changed in one is kept under a new reference,
// and the other copy keeps its own. A stored secret is never overwritten, and saving a password
// that is already stored under the form's reference stores nothing new.
TEST_F(Passwords, AChangedPasswordGetsANewReferenceAndCopiesKeepTheirs) {
    nlohmann::json saved = SaveWithPassword(u"first");
    RecordingHost h;
    ControlInstance* a = Place(h, &saved, "A");
    ControlInstance* b = Place(h, &saved, "B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    nlohmann::json again;
    ASSERT_EQ(a->Save(&again), S_OK);
    EXPECT_EQ(again["Password"], saved["Password"]);
    Put(a, u"Password", Variant(u"first"));  // the same password given again
    ASSERT_EQ(a->Save(&again), S_OK);
    EXPECT_EQ(again["Password"], saved["Password"]);
    EXPECT_EQ(SealedFiles(), 1u);

    Put(a, u"Password", Variant(u"second"));
    ASSERT_EQ(a->Save(&again), S_OK);
    ASSERT_TRUE(pictavo::IsPasswordReference(again["Password"]));
    EXPECT_NE(again["Password"], saved["Password"]);
    ASSERT_EQ(a->Save(&again), S_OK);
    ASSERT_EQ(a->Save(&again), S_OK);
    EXPECT_EQ(SealedFiles(), 2u);
    EXPECT_EQ(LoadPassword(again), u"second");
    nlohmann::json copy;
    ASSERT_EQ(b->Save(&copy), S_OK);
    EXPECT_EQ(copy["Password"], saved["Password"]);
    EXPECT_EQ(LoadPassword(copy), u"first");

    // An emptied password leaves the form without the key; the secret stays until it is
    // forgotten by name.
    Put(a, u"Password", Variant(u""));
    ASSERT_EQ(a->Save(&again), S_OK);
    EXPECT_FALSE(again.contains("Password"));
    EXPECT_EQ(SealedFiles(), 2u);
    EXPECT_TRUE(h.reports().empty());
}

// A form whose password is stored where this session cannot find it (another account, a session
// with a secret service) keeps its reference; Connect says what is missing and where it was
// looked for; the send stays silent and writes the same reason to the host's log.
TEST_F(Passwords, AMissingSecretKeepsTheReferenceAndConnectSaysWhy) {
    const std::string reference = "pictavo-secret:0123456789abcdef0123456789abcdef";
    nlohmann::json form = {
        {"Password", reference},
        {"UserName", "kestrane"},
        {"RemoteAddress", "127.0.0.1:" + std::to_string(outside::testing::DeadPort())}};
    uploader_testing::LogCapture log;
    RecordingHost h;
    ControlInstance* c = Place(h, &form);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Text(Get(c, u"Password")), u"");
    nlohmann::json saved;
    ASSERT_EQ(c->Save(&saved), S_OK);
    EXPECT_EQ(saved["Password"], reference);

    host::ErrorRecord error;
    EXPECT_TRUE(FAILED(Call(c, u"Connect", {}, nullptr, &error)));
    const std::string why = automation::ToUtf8(error.description);
    EXPECT_EQ(error.number, 70);
    EXPECT_NE(why.find("could not be found"), std::string::npos) << why;
    EXPECT_NE(why.find(reference), std::string::npos) << why;
    EXPECT_NE(why.find("secret service"), std::string::npos) << why;
    EXPECT_NE(why.find(home().File("home/.local/share/pictavo/secrets/0123456789abcdef")),
              std::string::npos)
        << why;

    const std::string picture = home().File("cat.jpg");
    uploader_testing::WritePhoto(picture, 60, 40);
    ASSERT_EQ(h.Type(Child(c, u"Text1"), automation::FromUtf8(picture)), S_OK);
    EXPECT_EQ(h.Click(Child(c, u"Image2")), S_OK);
    EXPECT_TRUE(h.reports().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Pictavo: " + why});
    EXPECT_EQ(Opened().size(), 1u);

    // A password given now is used, and kept under a new reference.
    Put(c, u"Password", Variant(u"new one"));
    ASSERT_EQ(c->Save(&saved), S_OK);
    EXPECT_NE(saved["Password"], reference);
    EXPECT_EQ(LoadPassword(saved), u"new one");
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
    // Saved again and again in one session, an old clear password is sealed once.
    {
        RecordingHost h;
        nlohmann::json form = {{"Password", "older-pass"}};
        ControlInstance* c = Place(h, &form);
        ASSERT_NE(c, nullptr);
        nlohmann::json first, second;
        ASSERT_EQ(c->Save(&first), S_OK);
        ASSERT_EQ(c->Save(&second), S_OK);
        EXPECT_EQ(first["Password"], second["Password"]);
        EXPECT_EQ(SealedFiles(), 1u);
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
