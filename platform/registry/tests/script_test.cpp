// Registration scripts: what registering writes, what unregistering removes, and how a malformed
// script is reported.
#include "registry/script.h"

#include "temp_registry.h"

using registry::Registry;
using registry::ScriptVariables;

namespace {

// The two Test.Message keys carry no flag, CLSID is marked NoRemove and the class key below it
// ForceRemove, so one registration exercises all three ways a key is treated later. %MODULE% has
// to be supplied by the caller, as an unknown variable is an error.
const char kMessageScript[] = R"(HKCR
{
    Test.Message.1 = s 'Message Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    Test.Message = s 'Message Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
        CurVer = s 'Test.Message.1'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Message Class'
        {
            ProgID = s 'Test.Message.1'
            VersionIndependentProgID = s 'Test.Message'
            Programmable
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            val SomeNumber = d '5'
        }
    }
}
)";

// Keep this in step with the identifier spelled out in kMessageScript. If they differ, checks that
// the key is gone would pass without proving anything.
const char kClassKey[] = "CLSID\\{11111111-2222-3333-4444-555555555555}";

class Script : public TempRegistry {
  protected:
    void SetUp() override {
        TempRegistry::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use reg_
        // without checking it.
        ASSERT_EQ(Registry::Open(&reg_), S_OK);
    }
    // Without a name this reads the text a script gives the key itself, as in "Test.Message.1 = s
    // 'Message Class'". Any failed read becomes "<missing>", so a comparison shows it as plain
    // text but does not tell a missing key from a missing value.
    std::string Text(const std::string& path, const std::string& name = "") {
        std::string text;
        HRESULT hr = reg_->GetString(path, name, &text);
        return SUCCEEDED(hr) ? text : "<missing>";
    }
    std::unique_ptr<Registry> reg_;
    ScriptVariables vars_ = {{"MODULE", "/opt/lib/libtest.so"}};
};

TEST_F(Script, RegistersKeysAndValues) {
    ASSERT_EQ(registry::RegisterScript(*reg_, kMessageScript, vars_), S_OK)
        << registry::LastErrorMessage();
    EXPECT_EQ(Text("Test.Message.1"), "Message Class");
    EXPECT_EQ(Text("Test.Message.1\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(Text("Test.Message\\CurVer"), "Test.Message.1");
    EXPECT_EQ(Text(kClassKey), "Message Class");
    EXPECT_EQ(Text(std::string(kClassKey) + "\\InprocServer32"), "/opt/lib/libtest.so");
    EXPECT_EQ(Text(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // Programmable has no value in the script, so only the key itself can be looked for.
    EXPECT_TRUE(reg_->KeyExists(std::string(kClassKey) + "\\Programmable"));
    registry::Value v;
    ASSERT_EQ(reg_->GetValue(kClassKey, "SomeNumber", &v), S_OK);
    // The script quotes the 5, but the letter d decides the type: it is stored as a number, not as
    // text.
    EXPECT_EQ(v.type, registry::ValueType::kNumber);
    EXPECT_EQ(v.number, 5u);
}

TEST_F(Script, ForceRemoveReplacesTheClassKeyWhole) {
    // Neither this subkey nor the value below is in the script, so merging the script into the
    // existing key would leave both behind.
    ASSERT_EQ(reg_->SetString(std::string(kClassKey) + "\\Stale", "", "old"), S_OK);
    ASSERT_EQ(reg_->SetString(kClassKey, "StaleValue", "old"), S_OK);
    ASSERT_EQ(registry::RegisterScript(*reg_, kMessageScript, vars_), S_OK);
    EXPECT_FALSE(reg_->KeyExists(std::string(kClassKey) + "\\Stale"));
    EXPECT_EQ(Text(kClassKey, "StaleValue"), "<missing>");
    // Registering twice is the same as once.
    ASSERT_EQ(registry::RegisterScript(*reg_, kMessageScript, vars_), S_OK);
    // The second run removes the class key again before writing it, so its subkeys must have been
    // written anew.
    EXPECT_EQ(Text(std::string(kClassKey) + "\\InprocServer32"), "/opt/lib/libtest.so");
    // Unregistering removes it whole, with what others added below it.
    ASSERT_EQ(reg_->SetString(std::string(kClassKey) + "\\Implemented Categories\\{X}", "", ""),
              S_OK);
    // A key without ForceRemove survives unregistering when somebody else has a subkey in it, as
    // the Shared test shows. This one goes regardless.
    ASSERT_EQ(registry::UnregisterScript(*reg_, kMessageScript, vars_), S_OK);
    EXPECT_FALSE(reg_->KeyExists(kClassKey));
}

TEST_F(Script, UnregisterRemovesWhatWasWrittenAndKeepsClsid) {
    // A class that belongs to someone else, placed next to the script's own below CLSID.
    ASSERT_EQ(reg_->SetString("CLSID\\{99999999-0000-0000-0000-000000000000}", "", "Other"), S_OK);
    ASSERT_EQ(registry::RegisterScript(*reg_, kMessageScript, vars_), S_OK);
    ASSERT_EQ(registry::UnregisterScript(*reg_, kMessageScript, vars_), S_OK)
        << registry::LastErrorMessage();
    EXPECT_FALSE(reg_->KeyExists("Test.Message.1"));
    EXPECT_FALSE(reg_->KeyExists("Test.Message"));
    EXPECT_FALSE(reg_->KeyExists(kClassKey));
    // At this point two things could keep CLSID: its NoRemove flag and the foreign class below it.
    // The second half of the test deletes that class, which leaves the flag as the only cause.
    EXPECT_TRUE(reg_->KeyExists("CLSID"));
    EXPECT_TRUE(reg_->KeyExists("CLSID\\{99999999-0000-0000-0000-000000000000}"));

    // With nothing else left below it, "CLSID" still stays.
    ASSERT_EQ(reg_->DeleteTree("CLSID\\{99999999-0000-0000-0000-000000000000}"), S_OK);
    ASSERT_EQ(registry::RegisterScript(*reg_, kMessageScript, vars_), S_OK);
    ASSERT_EQ(registry::UnregisterScript(*reg_, kMessageScript, vars_), S_OK);
    EXPECT_TRUE(reg_->KeyExists("CLSID"));
    // Unregistering what is not there is no error.
    EXPECT_EQ(registry::UnregisterScript(*reg_, kMessageScript, vars_), S_OK);
}

TEST_F(Script, UnregisterKeepsAKeyThatOthersStillUse) {
    // Shared has neither NoRemove nor ForceRemove, so what happens to it depends on what is left
    // below it.
    const char script[] = R"(HKCR { Shared = s 'mine' { Mine = s 'x' val Flag = d 1 } })";
    ASSERT_EQ(registry::RegisterScript(*reg_, script, {}), S_OK) << registry::LastErrorMessage();
    ASSERT_EQ(reg_->SetString("Shared\\Theirs", "", "y"), S_OK);
    ASSERT_EQ(registry::UnregisterScript(*reg_, script, {}), S_OK);
    EXPECT_TRUE(reg_->KeyExists("Shared\\Theirs"));
    EXPECT_FALSE(reg_->KeyExists("Shared\\Mine"));
    registry::Value v;
    // The error is about the value, not the key: Shared is still there, but the script's own Flag
    // has been taken out of it.
    EXPECT_EQ(reg_->GetValue("Shared", "Flag", &v), REGDB_E_INVALIDVALUE);
}

TEST_F(Script, DeleteFlagAndOtherRoots) {
    ASSERT_EQ(reg_->SetString("Obsolete\\Sub", "", "x"), S_OK);
    // The script has two root blocks, one with its root in lower case and one with its root in the
    // long form.
    const char script[] = R"(
hkcr { delete Obsolete }
HKEY_CURRENT_USER { Software { Test = s 'user' } }
)";
    ASSERT_EQ(registry::RegisterScript(*reg_, script, {}), S_OK) << registry::LastErrorMessage();
    // The delete flag acts while registering, and takes the subkey Sub along.
    EXPECT_FALSE(reg_->KeyExists("Obsolete"));
    // Paths below HKCR are written without a root, those of the other root start with its full
    // name. The next check makes sure that the key did not land under HKCR.
    EXPECT_EQ(Text("HKEY_CURRENT_USER\\Software\\Test"), "user");
    EXPECT_FALSE(reg_->KeyExists("Software"));
    ASSERT_EQ(registry::UnregisterScript(*reg_, script, {}), S_OK);
    EXPECT_FALSE(reg_->KeyExists("HKEY_CURRENT_USER\\Software"));
}

TEST_F(Script, ByteOrderMarkAndWindowsLineEnds) {
    // The escape \xBF ends before HKCR because H is no hexadecimal digit. A script starting with a
    // letter from A to F would be drawn into the escape.
    const char script[] = "\xEF\xBB\xBFHKCR\r\n{\r\n    A = s 'x'\r\n}\r\n";
    ASSERT_EQ(registry::RegisterScript(*reg_, script, {}), S_OK) << registry::LastErrorMessage();
    EXPECT_EQ(Text("A"), "x");
}

TEST_F(Script, TextsNumbersAndVariables) {
    const char script[] = R"(HKCR
{
    'Key With Blanks' = s 'it''s 100%% %Module%'
    {
        val Hex = d '0x10'
        val Minus = d '-1'
        val Max = d 4294967295
    }
})";
    ASSERT_EQ(registry::RegisterScript(*reg_, script, vars_), S_OK) << registry::LastErrorMessage();
    // Two quotes inside a text give one, two percent signs give one, and %Module% finds the
    // variable MODULE although the case differs.
    EXPECT_EQ(Text("Key With Blanks"), "it's 100% /opt/lib/libtest.so");
    registry::Value v;
    ASSERT_EQ(reg_->GetValue("Key With Blanks", "Hex", &v), S_OK);
    EXPECT_EQ(v.number, 16u);
    ASSERT_EQ(reg_->GetValue("Key With Blanks", "Minus", &v), S_OK);
    // Minus one is kept as its 32-bit pattern, so it reads back as 4294967295, the same number as
    // Max, which is written without quotes.
    EXPECT_EQ(v.number, 0xFFFFFFFFu);
    ASSERT_EQ(reg_->GetValue("Key With Blanks", "Max", &v), S_OK);
    EXPECT_EQ(v.number, 0xFFFFFFFFu);
}

TEST_F(Script, MalformedScriptsNameTheLineAndWriteNothing) {
    struct Case {
        const char* script;
        const char* line;
        const char* about;
    };
    const Case cases[] = {
        {"HKCR\n{\n  A = s 'x'\n", "line 4", "missing '}'"},
        {"HKXX\n{\n}\n", "line 1", "unknown root"},
        {"HKCR\n{\n  A = s 'x\n}\n", "line 3", "not closed"},
        {"HKCR\n{\n  A = q 'x'\n}\n", "line 3", "unsupported value type"},
        {"HKCR\n{\n  A\n  {\n    val N = d 'many'\n  }\n}\n", "line 5", "not a 32-bit number"},
        {"HKCR\n{\n  A\n  {\n    val N = d '4294967296'\n  }\n}\n", "line 5", "32-bit"},
        {"HKCR\n{\n  A = s '%NOPE%'\n}\n", "line 3", "unknown variable %NOPE%"},
        {"HKCR\n{\n  val A = s 'x'\n}\n", "line 3", "'val' outside a key"},
        {"HKCR\n{\n  A =\n}\n", "line 4", "expected s or d"},
        {"HKCR\n{\n  A { val B s 'x' }\n}\n", "line 3", "expected '='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(registry::RegisterScript(*reg_, c.script, vars_), DISP_E_EXCEPTION);
        // Copied before CheckScript runs on the same script, as that call fails too and may set a
        // message of its own.
        std::string message = registry::LastErrorMessage();
        EXPECT_NE(message.find(c.line), std::string::npos) << message;
        EXPECT_NE(message.find(c.about), std::string::npos) << message;
        EXPECT_EQ(registry::CheckScript(c.script, vars_), DISP_E_EXCEPTION);
        std::vector<std::string> keys;
        EXPECT_EQ(reg_->SubKeys("", &keys), S_OK);
        // The first script has a complete key before its error, so this also shows that nothing is
        // written ahead of the failure. The registry is shared by all cases: a key left by one
        // would fail the later ones too.
        EXPECT_TRUE(keys.empty());
    }
}

// Inside a larger transaction a failing script leaves the decision to it: rolling it back undoes
// the scripts applied before in it, and nothing else.
TEST_F(Script, AFailingScriptInsideATransactionIsUndoneWithIt) {
    // Applied before Begin, so the rollback must not reach it.
    ASSERT_EQ(registry::RegisterScript(*reg_, "HKCR { First = s '1' }", {}), S_OK);
    ASSERT_EQ(reg_->Begin(), S_OK);
    EXPECT_EQ(registry::RegisterScript(*reg_, "HKCR { Second = s '2' }", {}), S_OK);
    EXPECT_EQ(registry::RegisterScript(*reg_, "HKCR { Third = s '%X%' }", {}), DISP_E_EXCEPTION);
    // The failed third script has not ended the transaction. Second is still pending here, and
    // this call is what removes it.
    reg_->Rollback();
    EXPECT_TRUE(reg_->KeyExists("First"));
    EXPECT_FALSE(reg_->KeyExists("Second"));
}

}  // namespace
