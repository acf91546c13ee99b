// VARIANT life cycle and type coercion.
//
// Coercion goes through a small number model: every scalar source becomes an exact integer, a
// floating value or a currency amount, and every scalar target is produced from that with its
// own range check. Text is parsed in the C locale; floating values are rounded half to even when
// an integer is wanted.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "automation/datetime.h"
#include "automation/oleauto.h"
#include "automation/unknwn.h"
#include "text/ascii.h"

namespace {

using Int128 = __int128;

// Convert uses this list to decide what may go through the number model, so it must stay in step
// with NumberOf and StoreNumber. A type added only here would read as 0 in NumberOf and be refused
// as a target by StoreNumber.
bool IsNumericBase(VARTYPE t) {
    switch (t) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BOOL:
            return true;
        default:
            return false;
    }
}

// Types a VARIANT may hold by value.
bool IsValueBase(VARTYPE t) {
    // VT_VARIANT is absent on purpose: a variant can hold another variant only by reference or as
    // an array element, and CheckVartype admits those two cases separately.
    return IsNumericBase(t) || t == VT_EMPTY || t == VT_NULL || t == VT_BSTR || t == VT_DISPATCH ||
           t == VT_UNKNOWN || t == VT_ERROR;
}

// Types an array may hold.
bool IsArrayBase(VARTYPE t) {
    // VT_EMPTY and VT_NULL describe the absence of a value and so are no element types; an element
    // that needs them has to be a VT_VARIANT.
    return IsNumericBase(t) || t == VT_BSTR || t == VT_DISPATCH || t == VT_UNKNOWN ||
           t == VT_ERROR || t == VT_VARIANT;
}

// Splits the tag into base type and flags and accepts only the array and by-reference flags.
// VT_ARRAY is tested first, so VT_ARRAY | VT_BYREF follows the array rule: VT_BYREF | VT_ARRAY |
// VT_VARIANT passes, while VT_BYREF | VT_EMPTY does not. The public functions run this check
// before they trust the tag to choose a union member.
HRESULT CheckVartype(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    VARTYPE flags = vt & ~VT_TYPEMASK;
    if (flags & ~(VT_ARRAY | VT_BYREF)) return DISP_E_BADVARTYPE;
    if (flags & VT_ARRAY) return IsArrayBase(base) ? S_OK : DISP_E_BADVARTYPE;
    if (flags & VT_BYREF)
        return (IsValueBase(base) && base != VT_EMPTY && base != VT_NULL) || base == VT_VARIANT
                   ? S_OK
                   : DISP_E_BADVARTYPE;
    return IsValueBase(base) ? S_OK : DISP_E_BADVARTYPE;
}

// The value a VARIANT stands for, by value: a by-reference variant is read through its pointer.
// The result shares strings, arrays and interfaces with the source (nothing is copied).
HRESULT View(const VARIANT* src, VARIANT* out) {
    if (!(src->vt & VT_BYREF)) {
        *out = *src;
        return S_OK;
    }
    if (!src->byref) return E_INVALIDARG;
    VARIANT v;
    // Small types fill only part of the union; clearing it first keeps the remaining bytes and the
    // reserved fields from being indeterminate.
    std::memset(&v, 0, sizeof v);
    v.vt = src->vt & ~VT_BYREF;
    // The array flag has to be tested before the switch, whose cases name bare base types only. An
    // array reference is a pointer to the SAFEARRAY pointer, hence the single dereference.
    if (v.vt & VT_ARRAY) {
        v.parray = *src->pparray;
    } else {
        switch (v.vt) {
            case VT_I1:
                v.cVal = *src->pcVal;
                break;
            case VT_UI1:
                v.bVal = *src->pbVal;
                break;
            case VT_I2:
                v.iVal = *src->piVal;
                break;
            case VT_UI2:
                v.uiVal = *src->puiVal;
                break;
            case VT_BOOL:
                v.boolVal = *src->pboolVal;
                break;
            case VT_I4:
                v.lVal = *src->plVal;
                break;
            case VT_UI4:
                v.ulVal = *src->pulVal;
                break;
            case VT_INT:
                v.intVal = *src->pintVal;
                break;
            case VT_UINT:
                v.uintVal = *src->puintVal;
                break;
            case VT_ERROR:
                v.scode = *src->pscode;
                break;
            case VT_I8:
                v.llVal = *src->pllVal;
                break;
            case VT_UI8:
                v.ullVal = *src->pullVal;
                break;
            case VT_R4:
                v.fltVal = *src->pfltVal;
                break;
            case VT_R8:
                v.dblVal = *src->pdblVal;
                break;
            case VT_DATE:
                v.date = *src->pdate;
                break;
            case VT_CY:
                v.cyVal = *src->pcyVal;
                break;
            case VT_BSTR:
                v.bstrVal = *src->pbstrVal;
                break;
            case VT_UNKNOWN:
                v.punkVal = *src->ppunkVal;
                break;
            case VT_DISPATCH:
                v.pdispVal = *src->ppdispVal;
                break;
            case VT_VARIANT:
                // A reference to a variant that is itself a reference is not followed further.
                if (src->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
                // The caller's check covered only the outer tag, which says VT_BYREF | VT_VARIANT.
                // The inner variant brings its own tag, and that one decides how CopyInto and
                // Convert read the union.
                if (HRESULT hr = CheckVartype(src->pvarVal->vt); FAILED(hr)) return hr;
                *out = *src->pvarVal;
                return S_OK;
            default:
                return DISP_E_BADVARTYPE;
        }
    }
    *out = v;
    return S_OK;
}

// Copies src into the raw (not yet owning) dest: strings and arrays deeply, interfaces with
// AddRef, references as the reference. On failure dest is VT_EMPTY.
HRESULT CopyInto(VARIANT* dest, const VARIANT& src) {
    *dest = src;
    // A reference owns nothing, so copying the pointer is the whole job. Both variants then refer
    // to the same storage, which has to outlive them.
    if (src.vt & VT_BYREF) return S_OK;
    HRESULT hr = S_OK;
    if (src.vt & VT_ARRAY) {
        if (src.parray) hr = SafeArrayCopy(src.parray, &dest->parray);
    } else if (src.vt == VT_BSTR) {
        if (src.bstrVal) {
            // The copy goes by byte length, so embedded null characters and an odd trailing byte
            // survive. A null BSTR stays null.
            dest->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal),
                                                  SysStringByteLen(src.bstrVal));
            if (!dest->bstrVal) hr = E_OUTOFMEMORY;
        }
    } else if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
        // punkVal and pdispVal share the union's storage and IDispatch derives from IUnknown, so
        // one AddRef through punkVal serves both types.
        if (src.punkVal) src.punkVal->AddRef();
    }
    if (FAILED(hr)) {
        // dest may still hold the pointer taken over from src by the plain assignment. Wiping it
        // prevents a later VariantClear from freeing something that src owns.
        std::memset(dest, 0, sizeof *dest);
        dest->vt = VT_EMPTY;
    }
    return hr;
}

// ---- the number model -------------------------------------------------------------------------

struct Number {
    // Currency has its own kind so that amounts stay exact: 1.25 is held as the integer 12500 and
    // never passes through a double on its way to text, to an integer or back to currency.
    enum Kind { kInteger, kReal, kCurrency } kind;
    Int128 integer = 0;      // kInteger: the value; kCurrency: the amount times 10,000
    double real = 0.0;       // kReal
    bool too_large = false;  // text whose magnitude is beyond any floating value
};

Number FromInteger(Int128 v) {
    return Number{Number::kInteger, v, 0.0, false};
}
Number FromReal(double v) {
    return Number{Number::kReal, 0, v, false};
}

// Expects a by-value variant that is empty or of a type listed in IsNumericBase; Convert filters
// out everything else first. 128 bits hold the full signed and unsigned 64-bit ranges, so no
// source loses anything here.
Number NumberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            // Whether plain char is signed depends on the platform; the cast makes the byte 0xFF
            // read as -1 everywhere.
            return FromInteger(static_cast<signed char>(v.cVal));
        case VT_UI1:
            return FromInteger(v.bVal);
        case VT_I2:
            return FromInteger(v.iVal);
        case VT_UI2:
            return FromInteger(v.uiVal);
        case VT_BOOL:
            // Any nonzero boolVal counts as true and becomes -1, the numeric value of
            // VARIANT_TRUE, so a stray 1 also reads as -1.
            return FromInteger(v.boolVal ? -1 : 0);
        case VT_I4:
            return FromInteger(v.lVal);
        case VT_UI4:
            return FromInteger(v.ulVal);
        case VT_INT:
            return FromInteger(v.intVal);
        case VT_UINT:
            return FromInteger(v.uintVal);
        case VT_I8:
            return FromInteger(v.llVal);
        case VT_UI8:
            return FromInteger(v.ullVal);
        case VT_R4:
            return FromReal(v.fltVal);
        case VT_R8:
            return FromReal(v.dblVal);
        case VT_DATE:
            return FromReal(v.date);
        case VT_CY:
            return Number{Number::kCurrency, v.cyVal.int64, 0.0, false};
        default:
            return FromInteger(0);  // VT_EMPTY
    }
}

// Rounds to an integer, halves to the even neighbour (whatever the thread's rounding mode); false
// when the result cannot be an Int128.
bool RoundHalfEven(double d, Int128* out) {
    // The bound of 1e30 lies well inside Int128, whose limit is about 1.7e38, so the cast at the
    // end is defined. NaN and infinities are refused here too.
    if (!std::isfinite(d) || std::fabs(d) > 1e30) return false;
    double whole = std::trunc(d);
    double frac = std::fabs(d - whole);  // exact for doubles
    double away = d < 0 ? -1.0 : 1.0;
    // Trunc moves toward zero, so a correction steps away from it. 2.5 gives whole 2 and frac 0.5,
    // and stays 2 because 2 is even; 3.5 goes to 4, and -1.5 goes to -2.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += away;
    *out = static_cast<Int128>(whole);
    return true;
}

// Divides by 10,000 rounding halves to even.
Int128 CurrencyToInteger(Int128 cy) {
    Int128 q = cy / 10000, r = cy % 10000;
    // Comparing twice the remainder with 10,000 finds the half without fractions. 25000 (2.5) has
    // q = 2 and twice = 10000, so it stays 2; 35000 (3.5) has an odd q and becomes 4.
    Int128 twice = (r < 0 ? -r : r) * 2;
    // The sign is taken from cy and not from q, since q is 0 for amounts between -1 and 1: -6000
    // (-0.6) must become -1.
    if (twice > 10000 || (twice == 10000 && (q % 2 != 0))) q += cy < 0 ? -1 : 1;
    return q;
}

// Fails only for reals that RoundHalfEven refuses. Whether the result fits the target type is a
// separate question, answered by InRange in StoreNumber.
bool ToInteger(const Number& n, Int128* out) {
    switch (n.kind) {
        case Number::kInteger:
            *out = n.integer;
            return true;
        case Number::kCurrency:
            *out = CurrencyToInteger(n.integer);
            return true;
        case Number::kReal:
            return RoundHalfEven(n.real, out);
    }
    return false;
}

double ToReal(const Number& n) {
    switch (n.kind) {
        case Number::kInteger:
            // Integers beyond 2^53 may be rounded to the nearest double here, so a large 64-bit
            // value can change when its target is VT_R8 or VT_DATE.
            return static_cast<double>(n.integer);
        case Number::kCurrency:
            return static_cast<double>(n.integer) / 10000.0;
        case Number::kReal:
            return n.real;
    }
    return 0.0;
}

// Tests the unrounded value, so that a real 0.3 or a currency amount of 0.0001 converts to true
// although either would round to the integer 0.
bool IsZero(const Number& n) {
    return n.kind == Number::kReal ? n.real == 0.0 : n.integer == 0;
}

template <class T>
bool InRange(Int128 v) {
    // Both limits are widened to Int128, which avoids the wraparound of a mixed signed and
    // unsigned comparison: -1 is correctly below the minimum of an unsigned type.
    return v >= static_cast<Int128>(std::numeric_limits<T>::min()) &&
           v <= static_cast<Int128>(std::numeric_limits<T>::max());
}

// Stores n into out as the scalar type vt.
HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT* out) {
    // The tag is set before the conversion is known to succeed, so on failure out carries type vt
    // with a zero value. It owns nothing, and callers can simply drop it.
    std::memset(out, 0, sizeof *out);
    out->vt = vt;
    if (n.too_large) return DISP_E_OVERFLOW;
    Int128 i = 0;
    // T is deduced from the field's address, so each case is checked against the range of the very
    // field it fills. Rounding comes before the range check: 255.4 fits VT_UI1 as 255, while 255.5
    // rounds to 256 and overflows.
    auto integer = [&]<class T>(T* field) -> HRESULT {
        if (!ToInteger(n, &i) || !InRange<T>(i)) return DISP_E_OVERFLOW;
        *field = static_cast<T>(i);
        return S_OK;
    };
    switch (vt) {
        case VT_I1: {
            // A signed char stands in for the field so that the accepted range is -128 to 127 even
            // where CHAR is unsigned.
            signed char c = 0;
            HRESULT hr = integer(&c);
            out->cVal = static_cast<CHAR>(c);
            return hr;
        }
        case VT_UI1:
            return integer(&out->bVal);
        case VT_I2:
            return integer(&out->iVal);
        case VT_UI2:
            return integer(&out->uiVal);
        case VT_I4:
            return integer(&out->lVal);
        case VT_UI4:
            return integer(&out->ulVal);
        case VT_INT:
            return integer(&out->intVal);
        case VT_UINT:
            return integer(&out->uintVal);
        case VT_I8:
            return integer(&out->llVal);
        case VT_UI8:
            return integer(&out->ullVal);
        case VT_BOOL:
            out->boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
            return S_OK;
        case VT_R8:
            out->dblVal = ToReal(n);
            return S_OK;
        case VT_R4: {
            double d = ToReal(n);
            // Only finite values can overflow; infinities and NaN have float counterparts and pass
            // through.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            out->fltVal = static_cast<float>(d);
            return S_OK;
        }
        case VT_DATE: {
            double d = ToReal(n);
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is rejected as well. The upper bound itself is excluded.
            if (!(d >= automation::kMinDate && d < automation::kMaxDate)) return DISP_E_OVERFLOW;
            out->date = d;
            return S_OK;
        }
        case VT_CY: {
            Int128 scaled;
            if (n.kind == Number::kCurrency) {
                scaled = n.integer;
            } else if (n.kind == Number::kInteger) {
                // An integer parsed from text has at most 30 digits, so the product stays below
                // 10^34 and cannot overflow Int128. The range check for the 64-bit field follows
                // below.
                scaled = n.integer * 10000;
            } else if (!RoundHalfEven(n.real * 10000.0, &scaled)) {
                return DISP_E_OVERFLOW;
            }
            if (!InRange<LONGLONG>(scaled)) return DISP_E_OVERFLOW;
            out->cyVal.int64 = static_cast<LONGLONG>(scaled);
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// ---- text -------------------------------------------------------------------------------------

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view t) {
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    return t;
}

// The hexadecimal (&H) and octal (&O) forms, letters in either case, without a sign: the digits
// give a bit pattern, read as a signed Integer when it fits in 16 bits (&HFFFF is -1), as a
// signed Long in 32 bits (&HFFFFFFFF is -1, &H10000 is 65536) and as a signed 64-bit integer
// beyond; more than 64 bits overflow every type. False when `t` is not of this form.
bool ParseRadixNumber(std::u16string_view t, Number* out) {
    if (t.size() < 3 || t[0] != u'&') return false;
    const char16_t marker = text::AsciiUpper(t[1]);
    if (marker != u'H' && marker != u'O') return false;
    const unsigned shift = marker == u'H' ? 4 : 3;
    unsigned __int128 bits = 0;
    for (char16_t c : t.substr(2)) {
        const char16_t u = text::AsciiUpper(c);
        unsigned digit;
        if (u >= u'0' && u <= u'9')
            digit = unsigned(u - u'0');
        else if (shift == 4 && u >= u'A' && u <= u'F')
            digit = unsigned(u - u'A' + 10);
        else
            return false;
        // An octal digit must fit in 3 bits: 8 >> 3 is 1 and is rejected, 7 >> 3 is 0. Hexadecimal
        // digits are at most 15, so for them the shift by 4 gives 0.
        if (digit >> shift) return false;  // 8 or 9 in an octal number
        bits = bits << shift | digit;
        // bits was below 2^64 before this digit, so the shift by at most 4 cannot lose bits in
        // 128. The test looks at the value and not at the digit count, so leading zeros do no
        // harm.
        if (bits >> 64) {
            *out = FromInteger(0);
            out->too_large = true;
            return true;
        }
    }
    // The width follows from the value and not from the digits written: &H8000 fits 16 bits and
    // gives -32768, and so does &H00008000.
    if (bits <= 0xFFFF)
        *out = FromInteger(static_cast<int16_t>(bits));
    else if (bits <= 0xFFFFFFFFu)
        *out = FromInteger(static_cast<int32_t>(bits));
    else
        *out = FromInteger(static_cast<int64_t>(bits));
    return true;
}

// [blanks][sign]digits[.digits][(e|E)[sign]digits][blanks], at least one mantissa digit; or a
// hexadecimal or octal form between blanks (ParseRadixNumber).
bool ParseNumber(std::u16string_view text, Number* out) {
    std::u16string_view t = Trim(text);
    if (!t.empty() && t[0] == u'&') return ParseRadixNumber(t, out);
    std::string s;  // ASCII copy for from_chars, without a leading '+'
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (negative) s += '-';
    // Appends a run of digits to s and returns its length, moving i along; the caller uses the
    // length to tell a missing part from a present one.
    auto digits = [&] {
        size_t n = 0;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') s += static_cast<char>(t[i++]), ++n;
        return n;
    };
    size_t mantissa = digits();
    bool integral = true;
    if (i < t.size() && t[i] == u'.') {
        s += '.';
        ++i;
        mantissa += digits();
        integral = false;
    }
    // Digits on either side of the point are enough, so "5." and ".5" are numbers while "." and
    // "-" are not.
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        s += 'e';
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) s += static_cast<char>(t[i++]);
        if (digits() == 0) return false;
        integral = false;
    }
    // Anything left over makes the whole text no number: "12abc" is refused and not read as 12.
    if (i != t.size()) return false;
    // Plain integers stay exact and avoid the rounding of a double, which matters for 64-bit
    // values above 2^53. The limit of 30 characters, sign included, keeps v below 10^30 and leaves
    // room for the currency scaling in StoreNumber; longer text takes the floating route.
    if (integral && s.size() <= 30) {
        Int128 v = 0;
        for (char c : s)
            if (c != '-') v = v * 10 + (c - '0');
        *out = FromInteger(negative ? -v : v);
        return true;
    }
    double d = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (end != s.data() + s.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: a negative exponent means a tiny value, which reads as
        // zero; otherwise the value is too large for every type.
        size_t e = s.find('e');
        bool tiny = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
        *out = FromReal(negative ? -0.0 : 0.0);
        out->too_large = !tiny;
        return true;
    }
    *out = FromReal(d);
    return true;
}

// Text that is ASCII by construction (digits, signs, "E"), one unit per byte.
std::u16string AsciiToWide(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string FormatInteger(Int128 v) {
    if (v == 0) return u"0";
    bool negative = v < 0;
    std::u16string s;
    while (v != 0) {
        // The remainder has the sign of v, so digits are made positive one at a time and v itself
        // is never negated. Digits come out lowest first: -120 yields "0", "2", "1", then the
        // sign, and the reversal puts them in order.
        int digit = static_cast<int>(v % 10);
        s.push_back(static_cast<char16_t>(u'0' + (digit < 0 ? -digit : digit)));
        v /= 10;
    }
    if (negative) s.push_back(u'-');
    std::reverse(s.begin(), s.end());
    return s;
}

// Up to `precision` significant digits, exponent form for very large or small magnitudes.
std::u16string FormatReal(double d, int precision) {
    if (std::isnan(d)) return u"NaN";
    if (std::isinf(d)) return d < 0 ? u"-Infinity" : u"Infinity";
    char buf[64];
    // The general format drops trailing zeros and ignores the locale. Its "e" becomes "E" below,
    // so 1e20 reads "1E+20".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::string s(buf, ec == std::errc() ? end : buf);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return AsciiToWide(s);
}

std::u16string FormatCurrency(LONGLONG cy) {
    Int128 v = cy;
    bool negative = v < 0;
    // Negating in 128 bits also works for the smallest 64-bit amount. The sign is put back at the
    // end because the whole part alone would lose it: -5000 has whole part 0 but must read "-0.5".
    if (negative) v = -v;
    std::u16string s = FormatInteger(v / 10000);
    int frac = static_cast<int>(v % 10000);
    if (frac) {
        std::u16string f = FormatInteger(frac);
        // Restores the leading zeros of the four decimals before the trailing ones are cut: 10050
        // leaves frac 50, which becomes "0050", then "005", and the result is "1.005". As frac is
        // not 0, the trimming loop stops at a nonzero digit.
        f.insert(0, 4 - f.size(), u'0');
        while (f.back() == u'0') f.pop_back();
        s += u'.';
        s += f;
    }
    return negative ? u"-" + s : s;
}

HRESULT StoreText(std::u16string_view text, VARIANT* out) {
    std::memset(out, 0, sizeof *out);
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out->bstrVal) {
        out->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ToText(const VARIANT& v, USHORT flags, VARIANT* out) {
    switch (v.vt) {
        case VT_EMPTY:
            return StoreText(u"", out);
        case VT_BOOL:
            if (flags & VARIANT_ALPHABOOL) return StoreText(v.boolVal ? u"True" : u"False", out);
            return StoreText(v.boolVal ? u"-1" : u"0", out);
        case VT_R4:
            // Seven digits for a float and fifteen for a double hide the binary noise: 0.1f
            // widened to double is 0.100000001490116..., and at seven digits it reads "0.1".
            return StoreText(FormatReal(v.fltVal, 7), out);
        case VT_R8:
            return StoreText(FormatReal(v.dblVal, 15), out);
        case VT_CY:
            return StoreText(FormatCurrency(v.cyVal.int64), out);
        case VT_DATE: {
            std::u16string s = automation::DateToText(v.date);
            // An empty string from DateToText signals a date it can't express.
            if (s.empty()) return DISP_E_OVERFLOW;
            return StoreText(s, out);
        }
        default: {
            Int128 i;
            // The result can be ignored: the types that reach this case are integers, and
            // ToInteger fails only for reals.
            ToInteger(NumberOf(v), &i);
            return StoreText(FormatInteger(i), out);
        }
    }
}

HRESULT FromText(BSTR b, VARTYPE vt, VARIANT* out) {
    // A null BSTR is a valid empty string and SysStringLen gives 0 for it. Empty text is no
    // number, so it ends in DISP_E_TYPEMISMATCH for number targets, unlike VT_EMPTY, which
    // converts to 0.
    std::u16string_view text(b ? b : u"", SysStringLen(b));
    if (vt == VT_DATE) {
        DATE d;
        if (!automation::DateFromText(text, &d)) return DISP_E_TYPEMISMATCH;
        std::memset(out, 0, sizeof *out);
        out->vt = VT_DATE;
        out->date = d;
        return S_OK;
    }
    if (vt == VT_BOOL) {
        std::u16string_view t = Trim(text);
        // Only the two words are handled here; other text falls through to the number parser, so
        // "0" gives false and "2.5" gives true.
        if (text::EqualsIgnoreCase(t, u"true") || text::EqualsIgnoreCase(t, u"false")) {
            std::memset(out, 0, sizeof *out);
            out->vt = VT_BOOL;
            out->boolVal = text::EqualsIgnoreCase(t, u"true") ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    Number n;
    if (!ParseNumber(text, &n)) return DISP_E_TYPEMISMATCH;
    return StoreNumber(n, vt, out);
}

// The value of an object's default property, for coercing an object to a value.
HRESULT DefaultValue(IDispatch* disp, LCID lcid, VARIANT* out) {
    if (!disp) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // out arrives as raw memory and has to be a valid empty variant before Invoke may write to it.
    // On success the caller owns the value and must clear it.
    VariantInit(out);
    HRESULT hr = disp->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &none, out,
                              nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(out);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Converts the by-value `in` into the raw `out` as type vt.
HRESULT Convert(const VARIANT& in, VARIANT* out, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
    // Must come before the VT_NULL and array tests: null to null and an array to its own type are
    // plain copies, although any other conversion of them is refused.
    if (in.vt == vt) return CopyInto(out, in);
    if (vt == VT_EMPTY) {
        if (in.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
        std::memset(out, 0, sizeof *out);
        return S_OK;
    }
    // Null neither turns into a value nor arises from one.
    if (in.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if ((in.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (in.vt != VT_UNKNOWN && in.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        std::memset(out, 0, sizeof *out);
        out->vt = vt;
        // A null object converts to a null pointer of the requested type and not to an error.
        if (!in.punkVal) return S_OK;
        // QueryInterface returns a reference of its own, which out then holds; the source keeps
        // its reference.
        HRESULT hr = in.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                                reinterpret_cast<void**>(&out->punkVal));
        if (FAILED(hr)) {
            out->vt = VT_EMPTY;
            return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
        }
        return S_OK;
    }
    if (in.vt == VT_DISPATCH) {
        // The default property is followed once. If it yields another object, depth is 1 and the
        // conversion stops, so objects that name each other as default value cannot cause endless
        // recursion.
        if ((flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
        VARIANT value;
        HRESULT hr = DefaultValue(in.pdispVal, lcid, &value);
        if (FAILED(hr)) return hr;
        VARIANT view;
        hr = View(&value, &view);
        if (SUCCEEDED(hr)) hr = Convert(view, out, lcid, flags, vt, depth + 1);
        // view only borrows from value, so value must live until Convert has produced its own
        // result, and is cleared on success and failure alike.
        VariantClear(&value);
        return hr;
    }
    if (vt == VT_BSTR) {
        if (in.vt != VT_EMPTY && !IsNumericBase(in.vt)) return DISP_E_TYPEMISMATCH;
        return ToText(in, flags, out);
    }
    // From here on the target is a numeric type; text, object, null and array targets were settled
    // above. VT_ERROR is a known type without conversions, hence a different code.
    if (!IsNumericBase(vt)) return vt == VT_ERROR ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    if (in.vt == VT_BSTR) return FromText(in.bstrVal, vt, out);
    if (in.vt != VT_EMPTY && !IsNumericBase(in.vt)) return DISP_E_TYPEMISMATCH;
    // An empty source reads as the integer 0 in NumberOf, so it becomes 0, false or the zero date,
    // depending on vt.
    return StoreNumber(NumberOf(in), vt, out);
}

}  // namespace

extern "C" {

void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    // Meant for raw memory: nothing is released, so calling this on a variant that owns a string,
    // array or object would leak it. The value bytes are left as they are, since VT_EMPTY gives
    // them no meaning.
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    if (HRESULT hr = CheckVartype(pvarg->vt); FAILED(hr)) return hr;
    // A by-reference variant does not own its target, so only the variant itself is reset and the
    // referenced value stays as it is.
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            // When the array can't be destroyed, the variant is left unchanged and still owns it.
            // The copying functions below rely on this: they then discard their new value and
            // report the error.
            if (HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr)) return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
            if (pvarg->punkVal) pvarg->punkVal->Release();
        }
    }
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    // Copying onto itself is a no-op and returns before the type check.
    if (pvargDest == pvargSrc) return S_OK;
    if (HRESULT hr = CheckVartype(pvargSrc->vt); FAILED(hr)) return hr;
    VARIANT copy;
    // The copy is complete before dest is cleared, so a failed copy leaves dest intact and a
    // source that lives inside something dest owns, such as an array element, is still read in
    // time.
    if (HRESULT hr = CopyInto(&copy, *pvargSrc); FAILED(hr)) return hr;
    if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    // Without a reference there is nothing to follow, and VariantCopy also handles a source that
    // is the destination.
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    if (HRESULT hr = CheckVartype(pvargSrc->vt); FAILED(hr)) return hr;
    VARIANT view, copy;
    if (HRESULT hr = View(pvargSrc, &view); FAILED(hr)) return hr;
    if (HRESULT hr = CopyInto(&copy, view); FAILED(hr)) return hr;
    // Dest may be the source itself: it is cleared only once the copy exists.
    if (HRESULT hr = VariantClear(pvarDest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (HRESULT hr = CheckVartype(pvarSrc->vt); FAILED(hr)) return hr;
    if (HRESULT hr = CheckVartype(vt); FAILED(hr)) return hr;
    // A reference needs storage that belongs to someone else, which a conversion result does not
    // have.
    if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
    VARIANT view, result;
    if (HRESULT hr = View(pvarSrc, &view); FAILED(hr)) return hr;
    // A failed Convert leaves nothing in result that needs clearing, so returning at once leaks
    // nothing, and dest still has its old value.
    if (HRESULT hr = Convert(view, &result, lcid, wFlags, vt, 0); FAILED(hr)) return hr;
    // The result owns its own copies, so dest may be the source (an in-place change).
    if (HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

}  // extern "C"
