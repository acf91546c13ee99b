// BSTR allocation and the Bstr owner.
#include <gtest/gtest.h>

#include <cstring>

#include "automation/bstr.h"

using namespace automation;

namespace {

// Checks the raw string calls first and then the class that owns such a string. A raw string made
// here is either freed with SysFreeString or handed to a Bstr through Attach, which then frees it.
// The tests share no state, so their order does not matter.
TEST(BstrAlloc, LengthPrefixAndTerminator) {
    BSTR b = SysAllocString(u"hello");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    uint32_t prefix;
    // The length lies in the four bytes before the pointer. Five UTF-16 units make 10 bytes; the
    // terminator is not counted.
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 10u);  // byte length, before the characters
    EXPECT_EQ(b[5], u'\0');
    SysFreeString(b);
}

TEST(BstrAlloc, NullReadsAsEmpty) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    Bstr none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.view(), u"");
    EXPECT_EQ(none.ToAnsi(), "");
}

TEST(BstrAlloc, EmbeddedNulsAreKept) {
    const char16_t text[] = u"a\0b\0c";
    // The explicit 5 is needed because the text holds NULs: a search for the terminator would stop
    // after "a".
    BSTR b = SysAllocStringLen(text, 5);
    ASSERT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(std::memcmp(b, text, 10), 0);
    EXPECT_EQ(b[5], u'\0');

    Bstr owner = Bstr::Attach(b);
    // Both owners free their string at the end of the scope, so the copy must be a separate
    // allocation.
    Bstr copy = owner;
    EXPECT_NE(copy.get(), owner.get());
    EXPECT_EQ(copy.view(), std::u16string_view(text, 5));

    BSTR c = SysAllocStringLen(nullptr, 3);  // room for three, zero-filled
    EXPECT_EQ(SysStringLen(c), 3u);
    EXPECT_EQ(c[0], u'\0');
    EXPECT_TRUE(SysReAllocStringLen(&c, owner.get(), owner.size()));
    EXPECT_EQ(std::u16string_view(c, SysStringLen(c)), std::u16string_view(text, 5));
    SysFreeString(c);
}

TEST(BstrAlloc, ByteLengthStringsKeepOddLengths) {
    // Three bytes make one whole UTF-16 unit and a spare byte: 3 / 2 = 1 character, while the byte
    // length stays 3.
    BSTR b = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
    Bstr copy = Bstr::Attach(b);
    // Copying must go by the byte length; going by characters would keep 2 bytes of the 3.
    Bstr again = copy;
    EXPECT_EQ(SysStringByteLen(again.get()), 3u);
}

TEST(BstrAlloc, ReAllocFromItsOwnText) {
    BSTR b = SysAllocString(u"abcdef");
    // The source lies inside the string being replaced, so its text must be copied before the old
    // block is freed.
    ASSERT_TRUE(SysReAllocString(&b, b + 2));
    EXPECT_EQ(std::u16string(b), u"cdef");
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 2));
    EXPECT_EQ(std::u16string(b), u"cd");
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    SysFreeString(b);
}

TEST(BstrOwner, OutParamMoveAndDetach) {
    Bstr b(u"first");
    BSTR* slot = &b;  // frees "first"
    EXPECT_TRUE(b.IsNull());
    *slot = SysAllocString(u"second");
    EXPECT_EQ(b.view(), u"second");

    Bstr moved = std::move(b);
    EXPECT_TRUE(b.IsNull());
    // Detach gives up ownership, so raw has to be freed by hand below.
    BSTR raw = moved.Detach();
    EXPECT_TRUE(moved.IsNull());
    EXPECT_EQ(std::u16string(raw), u"second");
    SysFreeString(raw);

    EXPECT_EQ(Bstr::FromUtf8("Gr\xC3\xBC\xC3\x9F"
                             "e")
                  .view(),
              u"Gr\u00fc\u00dfe");
    EXPECT_EQ(Bstr(u"\u20ac").ToUtf8(), "\xE2\x82\xAC");
}

}  // namespace
