// GUID text form.
#include <gtest/gtest.h>

#include "automation/guid.h"
#include "automation/unknwn.h"

using namespace automation;

namespace {

// The digits run on through the fields, so a swapped field or a wrong byte order shows in the
// text: the first two bytes of the last member, 01 and 23, print as the group 0123.
constexpr GUID kSample = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(Guid, FormatsBracedUpperCase) {
    EXPECT_EQ(GuidToString(kSample), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    EXPECT_EQ(GuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(GuidToWide(IID_ISupportErrorInfo), u"{DF0B3D60-548F-101B-8E65-08002B2BD119}");
}

TEST(Guid, ParsesAndRefusesMalformedText) {
    GUID g{};
    ASSERT_TRUE(GuidFromString("{12345678-9abc-DEF0-0123-456789abcdef}", &g));
    EXPECT_EQ(g, kSample);
    g = GUID_NULL;
    ASSERT_TRUE(GuidFromString(u"12345678-9ABC-DEF0-0123-456789ABCDEF", &g));
    EXPECT_EQ(g, kSample);

    // Each text breaks one rule: no closing brace, a G among the hex digits, a misplaced dash, a
    // leading space, a trailing character, a plus sign that a strtoul-style reader would take. The
    // output must stay as it was.
    for (const char* bad :
         {"", "{12345678-9ABC-DEF0-0123-456789ABCDEF", "{12345678-9ABC-DEF0-0123-456789ABCDEG}",
          "{12345678-9ABCD-EF0-0123-456789ABCDEF}", " {12345678-9ABC-DEF0-0123-456789ABCDEF}",
          "{12345678-9ABC-DEF0-0123-456789ABCDEF}x", "{+2345678-9ABC-DEF0-0123-456789ABCDEF}"}) {
        GUID out = GUID_NULL;
        EXPECT_FALSE(GuidFromString(bad, &out)) << bad;
        EXPECT_EQ(out, GUID_NULL) << bad;
    }
}

TEST(Guid, WindowsStyleFunctions) {
    OLECHAR buf[39];
    // The braced form is 38 characters and the terminator makes 39, which the return value
    // includes. A buffer one short gives 0.
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
    ASSERT_EQ(StringFromGUID2(kSample, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");

    CLSID c{};
    EXPECT_EQ(CLSIDFromString(buf, &c), S_OK);
    EXPECT_EQ(c, kSample);
    // Braces are required here, though GuidFromString takes the same text without them.
    EXPECT_EQ(CLSIDFromString(u"12345678-9ABC-DEF0-0123-456789ABCDEF", &c), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"Orvela.Message", &c), CO_E_CLASSSTRING);
    IID i{};
    EXPECT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &i), S_OK);
    EXPECT_EQ(i, IID_IDispatch);
    // Malformed text is E_INVALIDARG from this function but CO_E_CLASSSTRING from CLSIDFromString.
    EXPECT_EQ(IIDFromString(u"{0}", &i), E_INVALIDARG);
}

}  // namespace
