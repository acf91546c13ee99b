// VARIANT life cycle and coercion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "automation/object.h"
#include "automation/variant.h"

using automation::Variant;

namespace {

// Used for failure messages. VARIANT_ALPHABOOL makes a boolean read True or False instead of -1 or
// 0. Each UTF-16 unit is cut down to one char, so only ASCII text comes out faithfully.
std::string Describe(const Variant& v) {
    Variant text = v.ConvertedTo(VT_BSTR, nullptr, VARIANT_ALPHABOOL);
    std::u16string s(text.str());
    return "vt=" + std::to_string(v.VarType()) + " '" + std::string(s.begin(), s.end()) + "'";
}

// Exact comparison of two scalar or string values of the same type.
bool SameValue(const Variant& a, const Variant& b) {
    // The type is part of the value here: a VT_I2 holding 7 does not match a VT_I4 holding 7. That
    // lets Check catch a conversion that gives the right number in the wrong type.
    if (a.VarType() != b.VarType()) return false;
    const VARIANT &x = a.Raw(), &y = b.Raw();
    // Cases are grouped by the width of the union member, since only that many bytes belong to the
    // value. Signedness does not matter: both sides have the same type, so equal bits mean equal
    // values. A VARIANT_BOOL is 16 bits wide and so goes with the short integers.
    switch (a.VarType()) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_BSTR:
            return a.str() == b.str();
        // Floating-point values are compared without a tolerance, so an expected value must be the
        // very double or float that the conversion produces. A NaN would never match, not even
        // itself.
        case VT_R4:
            return x.fltVal == y.fltVal;
        case VT_R8:
        case VT_DATE:
            return x.dblVal == y.dblVal;
        case VT_BOOL:
        case VT_I2:
        case VT_UI2:
            return x.iVal == y.iVal;
        case VT_I1:
        case VT_UI1:
            return x.bVal == y.bVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return x.lVal == y.lVal;
        default:
            // Whatever is not named above is compared as 64 bits, which suits VT_I8, VT_UI8 and
            // the scaled integer of VT_CY. A new row with a narrower type needs its own case, or
            // bytes outside its value would be compared too.
            return x.llVal == y.llVal;
    }
}

// One row of a conversion table. Rows that expect a failure give {} as the expected value, which
// Check does not read, and flags comes last so that most rows can leave it out.
struct Coercion {
    const char* name;
    Variant from;
    VARTYPE to;
    HRESULT hr;
    Variant expected;  // when hr is S_OK
    USHORT flags = 0;
};

// Runs one row through the C function itself. The branch follows the expected result, not the
// actual one, so a row that should fail still has its destination inspected when the call wrongly
// succeeds.
void Check(const Coercion& c) {
    SCOPED_TRACE(c.name);
    // A recognisable VT_I4 is put in the destination so that both its type and its number can show
    // whether a failed conversion wrote to it.
    Variant dest = Variant(int(12345));  // must stay untouched on failure
    HRESULT hr = VariantChangeType(dest.get(), c.from.get(), c.flags, c.to);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(c.hr)) {
        EXPECT_TRUE(SameValue(dest, c.expected))
            << "got " << Describe(dest) << ", expected " << Describe(c.expected);
    } else {
        EXPECT_EQ(dest.VarType(), VT_I4);
        EXPECT_EQ(dest.Raw().lVal, 12345);
    }
}

Variant Bool(bool b) {
    return Variant(b);
}
// An integer literal is an int and would make a VT_I4. The cast selects the constructor for VT_I2,
// which SameValue needs to find equal types.
Variant Short(int i) {
    return Variant(static_cast<short>(i));
}
// The cast to unsigned char selects VT_UI1 in the same way. Arguments have to lie in 0 to 255, or
// the cast wraps them.
Variant Byte(int i) {
    return Variant(static_cast<unsigned char>(i));
}

TEST(VariantChangeType, TextToNumbers) {
    // The two 64-bit limits must be parsed as integers: a double has 53 bits of precision and
    // would turn 9223372036854775807 into 9223372036854775808. Currency is an integer scaled by
    // 10,000, so 12.34567 becomes 123456.7 and rounds to 123457. Malformed text is a type
    // mismatch, while a well-formed number that does not fit is an overflow. The embedded-NUL row
    // passes its length, 3, and splits the literal because \0 followed by 2 would be a single
    // octal escape.
    const Coercion cases[] = {
        {"int", Variant(u"12"), VT_I4, S_OK, Variant(12)},
        {"blanks and sign", Variant(u" -42\t"), VT_I4, S_OK, Variant(-42)},
        {"plus sign", Variant(u"+7"), VT_I2, S_OK, Short(7)},
        {"real with blanks", Variant(u" 3.5 "), VT_R8, S_OK, Variant(3.5)},
        {"exponent", Variant(u"1.5e3"), VT_R8, S_OK, Variant(1500.0)},
        {"negative exponent", Variant(u"25E-1"), VT_R4, S_OK, Variant(2.5f)},
        {"leading point", Variant(u".25"), VT_R8, S_OK, Variant(0.25)},
        {"trailing point", Variant(u"4."), VT_I4, S_OK, Variant(4)},
        {"real to int rounds half even", Variant(u"2.5"), VT_I4, S_OK, Variant(2)},
        {"real to int rounds half even up", Variant(u"3.5"), VT_I4, S_OK, Variant(4)},
        {"big int64", Variant(u"9223372036854775807"), VT_I8, S_OK, Variant(9223372036854775807LL)},
        {"big uint64", Variant(u"18446744073709551615"), VT_UI8, S_OK,
         Variant(18446744073709551615ULL)},
        {"currency", Variant(u"12.34567"), VT_CY, S_OK, Variant::FromCurrency(123457)},
        {"not a number", Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text", Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"blanks only", Variant(u"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"trailing junk", Variant(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"two signs", Variant(u"--1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"inner blank", Variant(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"bare exponent", Variant(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"point only", Variant(u"."), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"infinity word", Variant(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"embedded NUL",
         Variant(std::u16string_view(u"1\0"
                                     u"2",
                                     3)),
         VT_I4,
         DISP_E_TYPEMISMATCH,
         {}},
        {"text out of I2", Variant(u"70000"), VT_I2, DISP_E_OVERFLOW, {}},
        {"negative to unsigned", Variant(u"-1"), VT_UI4, DISP_E_OVERFLOW, {}},
        {"beyond uint64", Variant(u"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
        {"beyond double", Variant(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
        {"tiny reads as zero", Variant(u"1e-400"), VT_R8, S_OK, Variant(0.0)},
        {"beyond float", Variant(u"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
    };
    for (const auto& c : cases) Check(c);
}

// The hexadecimal and octal forms: an Integer up to 16 bits, a Long up to 32, then 64 bits.
TEST(VariantChangeType, HexadecimalAndOctalText) {
    // The number of significant bits picks a signed width first, and the requested type is applied
    // to that result. &HFFFF fits 16 bits, so it is the Integer -1 and stays -1 as a VT_I4;
    // &H10000 needs 17 bits, so it is the Long 65536. Leading zeros do not widen it: &H0000FFFF is
    // still -1. &HFFFFFFFF likewise turns into -1.0 as a VT_R8, not 4294967295.
    const Coercion cases[] = {
        {"long max", Variant(u"&H7FFFFFFF"), VT_I4, S_OK, Variant(2147483647)},
        {"lower case with blanks", Variant(u" &hff\t"), VT_I4, S_OK, Variant(255)},
        {"mixed-case digits", Variant(u"&HaBc"), VT_I4, S_OK, Variant(0xABC)},
        {"16 bits are an Integer", Variant(u"&HFFFF"), VT_I4, S_OK, Variant(-1)},
        {"Integer sign bit", Variant(u"&H8000"), VT_I4, S_OK, Variant(-32768)},
        {"past 16 bits a Long", Variant(u"&H10000"), VT_I4, S_OK, Variant(65536)},
        {"32 bits are a Long", Variant(u"&HFFFFFFFF"), VT_R8, S_OK, Variant(-1.0)},
        {"leading zeros count no bits", Variant(u"&H0000FFFF"), VT_I2, S_OK, Short(-1)},
        {"past 32 bits", Variant(u"&H100000000"), VT_I8, S_OK, Variant(4294967296LL)},
        {"past 32 bits into a Long", Variant(u"&H100000000"), VT_I4, DISP_E_OVERFLOW, {}},
        {"64 bits", Variant(u"&HFFFFFFFFFFFFFFFF"), VT_I8, S_OK, Variant(-1LL)},
        {"beyond 64 bits", Variant(u"&H10000000000000000"), VT_R8, DISP_E_OVERFLOW, {}},
        {"octal", Variant(u"&O17"), VT_I2, S_OK, Short(15)},
        {"octal lower case", Variant(u"&o777"), VT_R4, S_OK, Variant(511.0f)},
        {"octal Integer", Variant(u"&O177777"), VT_I4, S_OK, Variant(-1)},
        {"into a boolean", Variant(u"&H1F"), VT_BOOL, S_OK, Bool(true)},
        {"no digits", Variant(u"&H"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"not a hex digit", Variant(u"&HFG"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"8 is no octal digit", Variant(u"&O8"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"no sign", Variant(u"-&H10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"no sign inside", Variant(u"&H-10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"no fraction", Variant(u"&H1.5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"no type suffix", Variant(u"&HFF&"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"no other radix", Variant(u"&B101"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"an ampersand alone", Variant(u"&"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    };
    for (const auto& c : cases) Check(c);
}

TEST(VariantChangeType, NumbersToNumbers) {
    // Fractions round to the nearest integer and exact halves to the even one: 2.5 gives 2, 3.5
    // gives 4, -3.5 gives -4. The range is checked after rounding, so 255.4 fits a VT_UI1 as 255
    // while 32767.5 becomes 32768 and overflows a VT_I2. Currency follows the same rule on its
    // scaled value: 25000 is 2.5 and gives 2. Going the other way, 1LL << 60 times 10,000 no
    // longer fits 64 bits. Day 3,000,000 lies past the last date, 9999-12-31.
    const Coercion cases[] = {
        {"I4 to I2 overflow", Variant(70000), VT_I2, DISP_E_OVERFLOW, {}},
        {"I4 to I2", Variant(-32768), VT_I2, S_OK, Short(-32768)},
        {"I2 to UI1 overflow", Short(256), VT_UI1, DISP_E_OVERFLOW, {}},
        {"negative to UI1", Short(-1), VT_UI1, DISP_E_OVERFLOW, {}},
        {"2.5 to I4", Variant(2.5), VT_I4, S_OK, Variant(2)},
        {"3.5 to I4", Variant(3.5), VT_I4, S_OK, Variant(4)},
        {"-2.5 to I4", Variant(-2.5), VT_I4, S_OK, Variant(-2)},
        {"-3.5 to I4", Variant(-3.5), VT_I4, S_OK, Variant(-4)},
        {"2.51 to I4", Variant(2.51), VT_I4, S_OK, Variant(3)},
        {"-0.4 to I4", Variant(-0.4), VT_I4, S_OK, Variant(0)},
        {"rounding past the range", Variant(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
        {"R8 to UI1 top", Variant(255.4), VT_UI1, S_OK, Byte(255)},
        {"NaN to I4", Variant(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
        {"huge R8 to I8", Variant(1e19), VT_I8, DISP_E_OVERFLOW, {}},
        {"R8 to R4 overflow", Variant(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {"I8 to R8", Variant(1LL << 53), VT_R8, S_OK, Variant(9007199254740992.0)},
        {"currency to I4 half even", Variant::FromCurrency(25000), VT_I4, S_OK, Variant(2)},
        {"currency to I4", Variant::FromCurrency(-35000), VT_I4, S_OK, Variant(-4)},
        {"currency to R8", Variant::FromCurrency(12345), VT_R8, S_OK, Variant(1.2345)},
        {"R8 to currency", Variant(-1.23456), VT_CY, S_OK, Variant::FromCurrency(-12346)},
        {"I8 to currency overflow", Variant(1LL << 60), VT_CY, DISP_E_OVERFLOW, {}},
        {"I4 to date", Variant(45351), VT_DATE, S_OK, Variant::FromDate(45351.0)},
        {"R8 to date out of range", Variant(3e6), VT_DATE, DISP_E_OVERFLOW, {}},
        {"date to R8", Variant::FromDate(-1.25), VT_R8, S_OK, Variant(-1.25)},
        {"UI8 to I8 overflow", Variant(18446744073709551615ULL), VT_I8, DISP_E_OVERFLOW, {}},
    };
    for (const auto& c : cases) Check(c);
}

TEST(VariantChangeType, Booleans) {
    // True is -1, all bits set, which explains both the text "-1" and the overflow into the
    // unsigned VT_UI1. Towards a boolean any nonzero number is true and no rounding comes first:
    // -0.5 is true although it would round to 0 as an integer. The words True and False are
    // understood in any case, but only when the target is VT_BOOL; for VT_I4 they are a type
    // mismatch.
    const Coercion cases[] = {
        {"2 to bool", Variant(2), VT_BOOL, S_OK, Bool(true)},
        {"-0.5 to bool", Variant(-0.5), VT_BOOL, S_OK, Bool(true)},
        {"0 to bool", Variant(0.0), VT_BOOL, S_OK, Bool(false)},
        {"true to I4", Bool(true), VT_I4, S_OK, Variant(-1)},
        {"true to R8", Bool(true), VT_R8, S_OK, Variant(-1.0)},
        {"false to I2", Bool(false), VT_I2, S_OK, Short(0)},
        {"true to UI1", Bool(true), VT_UI1, DISP_E_OVERFLOW, {}},
        {"true to text", Bool(true), VT_BSTR, S_OK, Variant(u"-1")},
        {"false to text", Bool(false), VT_BSTR, S_OK, Variant(u"0")},
        {"true to alpha text", Bool(true), VT_BSTR, S_OK, Variant(u"True"), VARIANT_ALPHABOOL},
        {"false to alpha text", Bool(false), VT_BSTR, S_OK, Variant(u"False"), VARIANT_ALPHABOOL},
        {"text True", Variant(u"True"), VT_BOOL, S_OK, Bool(true)},
        {"text fALSE", Variant(u" fALSE "), VT_BOOL, S_OK, Bool(false)},
        {"text number", Variant(u"-3"), VT_BOOL, S_OK, Bool(true)},
        {"text zero", Variant(u"0"), VT_BOOL, S_OK, Bool(false)},
        {"text yes", Variant(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {"text True to I4", Variant(u"True"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    };
    for (const auto& c : cases) Check(c);
}

TEST(VariantChangeType, NumbersToText) {
    // The sum 0.1 + 0.2 is stored as 0.30000000000000004, so the expected "0.3" pins the shorter
    // output precision; 0.1f must likewise not show the digits it gains when widened to a double.
    // Currency drops trailing zeros: -123450 is -12.3450 and is written -12.345. For dates the
    // fraction is the time of day: 49530 seconds are 13:45:30. The rejected date is a 29 February
    // in a year that has none.
    const Coercion cases[] = {
        {"I4", Variant(-123), VT_BSTR, S_OK, Variant(u"-123")},
        {"UI8", Variant(18446744073709551615ULL), VT_BSTR, S_OK, Variant(u"18446744073709551615")},
        {"I8 min", Variant(-9223372036854775807LL - 1), VT_BSTR, S_OK,
         Variant(u"-9223372036854775808")},
        {"R8", Variant(3.5), VT_BSTR, S_OK, Variant(u"3.5")},
        {"R8 sum", Variant(0.1 + 0.2), VT_BSTR, S_OK, Variant(u"0.3")},
        {"R8 large", Variant(1e20), VT_BSTR, S_OK, Variant(u"1E+20")},
        {"R4", Variant(0.1f), VT_BSTR, S_OK, Variant(u"0.1")},
        {"currency", Variant::FromCurrency(-123450), VT_BSTR, S_OK, Variant(u"-12.345")},
        {"whole currency", Variant::FromCurrency(70000), VT_BSTR, S_OK, Variant(u"7")},
        {"date", Variant::FromDate(45351.5729166666667), VT_BSTR, S_OK,
         Variant(u"2024-02-29 13:45:00")},
        {"text to date", Variant(u"2024-02-29T13:45:30"), VT_DATE, S_OK,
         Variant::FromDate(45351.0 + 49530.0 / 86400.0)},
        {"bad date text", Variant(u"2023-02-29"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    };
    for (const auto& c : cases) Check(c);
}

TEST(VariantChangeType, EmptyNullAndErrors) {
    // Empty and null behave differently. An empty variant converts to the zero value of the
    // target: 0, "" or false. A null one converts to nothing but null, and nothing else in the
    // table converts to null. Any value may become empty, except null. An error code is not
    // treated as a number, even though it is stored as one.
    const Coercion cases[] = {
        {"empty to I4", Variant(), VT_I4, S_OK, Variant(0)},
        {"empty to R8", Variant(), VT_R8, S_OK, Variant(0.0)},
        {"empty to text", Variant(), VT_BSTR, S_OK, Variant(u"")},
        {"empty to bool", Variant(), VT_BOOL, S_OK, Bool(false)},
        {"null to I4", Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"null to text", Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {"null to empty", Variant::Null(), VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
        {"null to null", Variant::Null(), VT_NULL, S_OK, Variant::Null()},
        {"I4 to null", Variant(1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
        {"I4 to empty", Variant(1), VT_EMPTY, S_OK, Variant()},
        {"error code to I4", Variant::FromError(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"to a type that is none", Variant(1), VARTYPE(15), DISP_E_BADVARTYPE, {}},
    };
    for (const auto& c : cases) Check(c);
}

TEST(VariantChangeType, ByReferenceSourceIsRead) {
    LONG value = 70000;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    // The variant only borrows the address of the local, so value must outlive each use of ref,
    // and ref needs no VariantClear.
    ref.plVal = &value;
    Variant out;
    EXPECT_EQ(VariantChangeType(out.get(), &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(out.Raw().dblVal, 70000.0);
    // The same 70000 is now too large for a VT_I2, whose top is 32767, which shows that the range
    // check applies to the value behind the pointer. The destination is reused without being
    // cleared by hand.
    EXPECT_EQ(VariantChangeType(out.get(), &ref, 0, VT_I2), DISP_E_OVERFLOW);

    // A reference to a variant holding a string.
    Variant inner(u"42");
    VARIANT vref;
    VariantInit(&vref);
    vref.vt = VT_VARIANT | VT_BYREF;
    // Two steps are needed here: follow the pointer to inner, then parse its text "42" as a
    // number. inner stays the owner of the string.
    vref.pvarVal = inner.get();
    EXPECT_EQ(VariantChangeType(out.get(), &vref, 0, VT_I4), S_OK);
    EXPECT_EQ(out.Raw().lVal, 42);
    EXPECT_EQ(inner.str(), u"42");  // the source is left alone
}

TEST(VariantChangeType, InPlace) {
    Variant v(u" 3.5 ");
    // Since source and destination are the same variant, the number has to be worked out before
    // the string is released; freeing first would leave the parser reading freed memory.
    EXPECT_EQ(v.ChangeType(VT_R8), S_OK);  // dest == source; the string is freed
    EXPECT_EQ(v.VarType(), VT_R8);
    EXPECT_EQ(v.Raw().dblVal, 3.5);
    EXPECT_EQ(v.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(v.str(), u"3.5");
    EXPECT_EQ(v.ChangeType(VT_BSTR), S_OK);  // same type: a copy replaces the original
    EXPECT_EQ(v.str(), u"3.5");
    // A failed change in place must not have released the old string already, so the next check
    // reads the text again.
    EXPECT_EQ(v.ChangeType(VT_NULL), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(v.str(), u"3.5");  // unchanged on failure
}

TEST(VariantCopy, StringsAreDeepAndKeepNuls) {
    const std::u16string_view text(u"a\0b", 3);
    Variant a(text);
    Variant b = a;
    // Different pointers show that each variant has its own string. With a shared one, both
    // destructors would free the same memory.
    EXPECT_NE(b.Raw().bstrVal, a.Raw().bstrVal);
    EXPECT_EQ(b.str(), text);
    // A BSTR stores its length, so the count includes the NUL in the middle. Scanning for a
    // terminator would give 1.
    EXPECT_EQ(SysStringLen(b.Raw().bstrVal), 3u);

    // A plain VARIANT has no destructor, so the copy made into it has to be released by the
    // VariantClear below.
    VARIANT raw;
    VariantInit(&raw);
    ASSERT_EQ(VariantCopy(&raw, a.get()), S_OK);
    EXPECT_EQ(std::u16string_view(raw.bstrVal, SysStringLen(raw.bstrVal)), text);
    // Clearing the destination before copying would destroy the source here, as they are the same
    // variant.
    EXPECT_EQ(VariantCopy(&raw, &raw), S_OK);  // copying onto itself changes nothing
    EXPECT_EQ(VariantClear(&raw), S_OK);
    EXPECT_EQ(raw.vt, VT_EMPTY);
}

TEST(VariantCopy, BadTypesAreRefused) {
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x7FFF;
    Variant dest(5);
    // The type has to be checked before the destination is cleared, or the 5 read on the next line
    // would be lost.
    EXPECT_EQ(VariantCopy(dest.get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.Raw().lVal, 5);
    // The refused clear leaves nothing behind to release, because only the type field of bad was
    // ever set.
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(VariantCopyInd, DereferencesAndMayWorkInPlace) {
    BSTR s = SysAllocString(u"by ref");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BSTR | VT_BYREF;
    // ref holds the address of the variable s, not the string itself. The test remains the owner
    // of s and frees it at the end.
    ref.pbstrVal = &s;

    Variant plain;
    ASSERT_EQ(VariantCopy(plain.get(), &ref), S_OK);  // VariantCopy keeps the reference
    EXPECT_EQ(plain.VarType(), VT_BSTR | VT_BYREF);
    EXPECT_EQ(plain.Raw().pbstrVal, &s);

    Variant deref;
    ASSERT_EQ(VariantCopyInd(deref.get(), &ref), S_OK);
    EXPECT_EQ(deref.VarType(), VT_BSTR);
    EXPECT_NE(deref.Raw().bstrVal, s);
    EXPECT_EQ(deref.str(), u"by ref");

    // The reference and the string pointer share one union, so the address must be read before the
    // copy is stored over it. Afterwards ref is an owner and needs the VariantClear below, which
    // it did not need as a reference.
    ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);  // in place: now owns a copy
    EXPECT_EQ(ref.vt, VT_BSTR);
    EXPECT_NE(ref.bstrVal, s);
    VariantClear(&ref);
    // Clearing a reference frees nothing it points to.
    Variant r2 = Variant::Attach(plain.get());
    // Attach took the reference over from plain, so r2 is the one being cleared. Reading s
    // afterwards shows that the string behind the reference is still allocated.
    r2.Clear();
    EXPECT_EQ(std::u16string(s), u"by ref");
    SysFreeString(s);
}

TEST(VariantCopyInd, NestedReferenceIsRefused) {
    LONG n = 1;
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I4 | VT_BYREF;
    inner.plVal = &n;
    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_VARIANT | VT_BYREF;
    // This makes a chain of two references, outer to inner to n. Only one level may be followed: a
    // VT_VARIANT reference must lead to a variant that is not itself a reference.
    outer.pvarVal = &inner;
    Variant dest;
    EXPECT_EQ(VariantCopyInd(dest.get(), &outer), E_INVALIDARG);
}

// An object whose default property is the number 7 and whose life is counted.
struct IProbe : IDispatch {};
}  // namespace
// The unnamed namespace is closed before this line and reopened after it so that the macro expands
// at global scope.
AUTOMATION_INTERFACE_IID(IProbe, {0x6A1F0C10, 0x2B3C, 0x4D5E, {0x8F, 1, 2, 3, 4, 5, 6, 7}});
namespace {

// Counts the Probe objects in existence. The constructor and destructor keep it current, so a test
// can see whether references were leaked or dropped too early.
int g_live = 0;

// The smallest object that can stand in a VT_DISPATCH variant and still convert to a value: type
// information and name lookup are declined, and only Invoke does any work.
class Probe : public automation::ComObject<Probe, IProbe> {
  public:
    Probe() { ++g_live; }
    ~Probe() override { --g_live; }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // flags is a bit mask, so the property-get bit is tested instead of comparing the whole
        // word. Any other member or kind of call is refused, leaving the default property as the
        // sole source of a value.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        result->lVal = 7;
        return S_OK;
    }
};

TEST(VariantObjects, CopyAddRefsClearReleases) {
    {
        auto probe = Probe::Make();
        // A borrowed pointer: probe still holds the reference, and the variant built from it has
        // to take its own.
        IDispatch* disp = probe.get();
        Variant v(disp);
        EXPECT_EQ(v.VarType(), VT_DISPATCH);
        Variant copy = v;
        Variant as_unknown = v.ConvertedTo(VT_UNKNOWN);
        EXPECT_EQ(as_unknown.VarType(), VT_UNKNOWN);
        // The default property gives the value; with VARIANT_NOVALUEPROP there is none.
        EXPECT_TRUE(SameValue(v.ConvertedTo(VT_BSTR), Variant(u"7")));
        HRESULT hr;
        // The converted value is of no interest here; the result code comes back through hr. The
        // flag forbids asking for the default property, so the object has nothing to turn into a
        // number.
        v.ConvertedTo(VT_I4, &hr, VARIANT_NOVALUEPROP);
        EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
        // This gives up the test's own reference. The object must now live on through v, copy and
        // as_unknown; a count of 0 on the next line would mean that one of them had not added its
        // reference.
        probe.Reset();
        EXPECT_EQ(g_live, 1);
    }
    // The inner scope has ended and destroyed the three variants. A count still at 1 would mean a
    // reference that was never released.
    EXPECT_EQ(g_live, 0);
}

TEST(VariantOwner, ConstructorsAndDetach) {
    // These checks pin which VARTYPE each C++ type selects. The tables above depend on it, since a
    // bare literal such as 12 has to arrive as VT_I4.
    EXPECT_EQ(Variant(true).Raw().boolVal, VARIANT_TRUE);
    EXPECT_EQ(Variant(short(3)).VarType(), VT_I2);
    EXPECT_EQ(Variant(3u).VarType(), VT_UI4);
    EXPECT_EQ(Variant(3LL).VarType(), VT_I8);
    EXPECT_EQ(Variant(2.0f).VarType(), VT_R4);
    // FC and DF are single-byte characters here and become ü and ß. Read as UTF-8, the same bytes
    // would be invalid.
    EXPECT_EQ(Variant::FromAnsi("Gr\xFC\xDF"
                                "e")
                  .str(),
              u"Gr\u00fc\u00dfe");

    Variant v(u"text");
    // Detach hands the string over without freeing it and leaves v empty. raw cannot release it by
    // itself, so it has to be cleared or, as here, attached to a new owner.
    VARIANT raw = v.Detach();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(raw.vt, VT_BSTR);
    Variant back = Variant::Attach(&raw);
    // Attach empties its source, so the string has one owner again and a later clear of raw could
    // not free it twice.
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(back.str(), u"text");
    // Taking the address with & discards the contents, so it suits only a slot about to be filled.
    // Calls that read or convert an existing value use get() instead, as the tests above do.
    VARIANT* slot = &back;  // out-parameter: cleared first
    EXPECT_EQ(slot->vt, VT_EMPTY);
}

}  // namespace
