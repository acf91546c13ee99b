// Variant: owns one VARIANT and clears it when it goes.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "automation/bstr.h"
#include "automation/oleauto.h"
#include "automation/unknwn.h"

namespace automation {

class Variant {
  public:
    Variant() { VariantInit(&v_); }
    Variant(bool b) : Variant() { Set(VT_BOOL).boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
    Variant(signed char i) : Variant() { Set(VT_I1).cVal = static_cast<CHAR>(i); }
    Variant(unsigned char i) : Variant() { Set(VT_UI1).bVal = i; }
    Variant(short i) : Variant() { Set(VT_I2).iVal = i; }
    Variant(unsigned short i) : Variant() { Set(VT_UI2).uiVal = i; }
    Variant(int i) : Variant() { Set(VT_I4).lVal = i; }
    Variant(unsigned int i) : Variant() { Set(VT_UI4).ulVal = i; }
    Variant(long i) : Variant() { Set(VT_I8).llVal = i; }
    Variant(unsigned long i) : Variant() { Set(VT_UI8).ullVal = i; }
    Variant(long long i) : Variant() { Set(VT_I8).llVal = i; }
    Variant(unsigned long long i) : Variant() { Set(VT_UI8).ullVal = i; }
    Variant(float f) : Variant() { Set(VT_R4).fltVal = f; }
    Variant(double d) : Variant() { Set(VT_R8).dblVal = d; }
    // A string (copied, NULs included).
    Variant(std::u16string_view s) : Variant() { TakeBstr(SysAllocStringLen(s.data(), Len(s))); }
    Variant(const char16_t* s) : Variant(std::u16string_view(s ? s : u"")) {}
    // 8-bit text must say its code page: use FromAnsi.
    Variant(const char*) = delete;
    Variant(const Bstr& s) : Variant() { TakeBstr(s.Copy()); }
    // An object (AddRef).
    Variant(IDispatch* p) : Variant() { TakeObject(VT_DISPATCH, p); }
    Variant(IUnknown* p) : Variant() { TakeObject(VT_UNKNOWN, p); }
    // Copies a raw VARIANT (deeply).
    explicit Variant(const VARIANT& raw) : Variant() { VariantCopy(&v_, &raw); }

    static Variant FromDate(DATE d) {
        Variant r;
        r.Set(VT_DATE).date = d;
        return r;
    }
    static Variant FromCurrency(LONGLONG scaled) {
        Variant r;
        r.Set(VT_CY).cyVal.int64 = scaled;
        return r;
    }
    static Variant FromError(SCODE sc) {
        Variant r;
        r.Set(VT_ERROR).scode = sc;
        return r;
    }
    static Variant Null() {
        Variant r;
        r.v_.vt = VT_NULL;
        return r;
    }
    // 8-bit text in the platform's code page.
    static Variant FromAnsi(std::string_view text) {
        Variant r;
        r.TakeBstr(AnsiToBstr(text));
        return r;
    }
    // Adopts a raw VARIANT without copying; the source is left VT_EMPTY.
    static Variant Attach(VARIANT* raw) {
        Variant r;
        if (raw) {
            r.v_ = *raw;
            VariantInit(raw);
        }
        return r;
    }

    Variant(const Variant& other) : Variant() { VariantCopy(&v_, &other.v_); }
    Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    Variant& operator=(const Variant& other) {
        if (this != std::addressof(other)) VariantCopy(&v_, &other.v_);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        if (this != std::addressof(other)) {
            Clear();
            v_ = other.v_;
            VariantInit(&other.v_);
        }
        return *this;
    }
    ~Variant() { VariantClear(&v_); }

    VARTYPE VarType() const { return v_.vt; }
    const VARIANT& Raw() const { return v_; }
    const VARIANT* get() const { return &v_; }
    VARIANT* get() { return &v_; }
    bool empty() const { return v_.vt == VT_EMPTY; }

    HRESULT Clear() { return VariantClear(&v_); }
    // For out-parameters: clears what is held and hands out the VARIANT to fill.
    VARIANT* operator&() {
        Clear();
        return &v_;
    }
    // Hands the value to a raw VARIANT that takes ownership (its old content is not cleared).
    void Detach(VARIANT* out) {
        *out = v_;
        VariantInit(&v_);
    }
    VARIANT Detach() {
        VARIANT out = v_;
        VariantInit(&v_);
        return out;
    }
    // A deep copy into an initialised VARIANT (which is cleared first).
    HRESULT CopyTo(VARIANT* out) const { return VariantCopy(out, &v_); }

    // Changes the type in place; on failure the value stays as it was.
    HRESULT ChangeType(VARTYPE vt, USHORT flags = 0) {
        return VariantChangeType(&v_, &v_, flags, vt);
    }
    // A converted copy; on failure `hr` tells why and the result is empty.
    Variant ConvertedTo(VARTYPE vt, HRESULT* hr = nullptr, USHORT flags = 0) const {
        Variant r;
        HRESULT h = VariantChangeType(&r.v_, &v_, flags, vt);
        if (hr) *hr = h;
        return r;
    }
    // The string of a VT_BSTR value (empty for anything else).
    std::u16string_view str() const {
        if (v_.vt != VT_BSTR || !v_.bstrVal) return {};
        return {v_.bstrVal, SysStringLen(v_.bstrVal)};
    }

  private:
    static UINT Len(std::u16string_view s) { return static_cast<UINT>(s.size()); }
    VARIANT& Set(VARTYPE vt) {
        std::memset(&v_, 0, sizeof v_);
        v_.vt = vt;
        return v_;
    }
    void TakeBstr(BSTR b) {
        if (!b) return;  // out of memory: stays empty
        Set(VT_BSTR).bstrVal = b;
    }
    void TakeObject(VARTYPE vt, IUnknown* p) {
        if (p) p->AddRef();
        Set(vt).punkVal = p;
    }
    VARIANT v_;
};

}  // namespace automation
