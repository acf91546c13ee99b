// The one list of status names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/status.h"

using namespace automation;

namespace {

// Checks how status codes become text: StatusName gives a name or falls back on hexadecimal, and
// StatusHex gives hexadecimal for any value tried. The entries of StatusNames are run back through
// StatusName, so the list and the lookup must agree.
TEST(StatusName, NamesEachCodeOfTheSuite) {
    struct Case {
        HRESULT hr;
        const char* name;
    };
    // The low 16 bits supply the number in a CTL_E name: 0x0035 is 53 and 0x7919 is 31001.
    const Case cases[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {static_cast<HRESULT>(0x80004005u), "E_FAIL"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},  // the runtime's type codes
        {TYPE_E_DUPLICATEID, "TYPE_E_DUPLICATEID"},          // and the type library's
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {HRESULT_FROM_WIN32(2), "ERROR_FILE_NOT_FOUND"},
        {HRESULT_FROM_WIN32(1814), "ERROR_RESOURCE_NAME_NOT_FOUND"},
        // Run-time error numbers by their number.
        {static_cast<HRESULT>(0x800A0035u), "CTL_E_53"},
        {static_cast<HRESULT>(0x800A7919u), "CTL_E_31001"},
        // Anything else as hex.
        {static_cast<HRESULT>(0x8BADF00Du), "0x8BADF00D"},
        {static_cast<HRESULT>(0x80040001u), "0x80040001"},
        {2, "0x00000002"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusName(c.hr), c.name) << StatusHex(c.hr);
}

TEST(StatusName, ListsEachValueAndEachNameOnce) {
    std::set<HRESULT> values;
    std::set<std::string> names;
    for (const StatusEntry& entry : StatusNames()) {
        // insert reports false in second when the value is already there, so a repeated entry
        // fails under its own name.
        EXPECT_TRUE(values.insert(entry.value).second) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_EQ(StatusName(entry.value), entry.name);
    }
    // A lower limit, so adding names needs no change here.
    EXPECT_GE(values.size(), 60u);
}

TEST(StatusHex, WritesEightUpperCaseDigits) {
    EXPECT_EQ(StatusHex(S_OK), "0x00000000");
    EXPECT_EQ(StatusHex(E_UNEXPECTED), "0x8000FFFF");
    EXPECT_EQ(StatusHex(static_cast<HRESULT>(0xdeadbeefu)), "0xDEADBEEF");
}

}  // namespace
