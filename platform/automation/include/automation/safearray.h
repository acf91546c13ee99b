// SafeArray: owns one one-dimensional SAFEARRAY and destroys it when it goes.
#pragma once

#include <memory>
#include <utility>

#include "automation/bstr.h"
#include "automation/oleauto.h"
#include "automation/unknwn.h"
#include "automation/variant.h"

namespace automation {

// Holds a single SAFEARRAY pointer and ties its lifetime to the object: copying duplicates the
// array, moving passes the pointer on and leaves the source null. Arrays enter through Vector,
// Attach, Reset or the slot from operator&, and leave through Detach. Get and Put compare the C++
// type with the array's element type before they hand the index to the automation calls, so a
// mismatch returns a status and no memory is reinterpreted. A null array is a valid empty state
// with size 0 and type VT_EMPTY, on which Get and Put return E_POINTER.
class SafeArray {
  public:
    SafeArray() = default;
    // A vector of `count` zeroed elements of type vt, indexed from `lbound`; null when vt is not
    // an element type or memory runs out.
    static SafeArray Vector(VARTYPE vt, ULONG count, LONG lbound = 0) {
        // The API takes the lower bound before the count, the reverse of this function's own
        // parameters.
        return Attach(SafeArrayCreateVector(vt, lbound, count));
    }
    // Takes ownership without copying, so the caller must not destroy psa afterwards.
    static SafeArray Attach(SAFEARRAY* psa) {
        SafeArray r;
        r.psa_ = psa;
        return r;
    }

    // psa_ is already null here through its member initializer, so the copy is written over an
    // empty slot.
    SafeArray(const SafeArray& other) { SafeArrayCopy(other.psa_, &psa_); }
    SafeArray(SafeArray&& other) noexcept : psa_(std::exchange(other.psa_, nullptr)) {}
    SafeArray& operator=(const SafeArray& other) {
        // std::addressof is used because this class overloads operator& to empty the object and
        // return its slot.
        if (this != std::addressof(other)) {
            // The copy is taken before Reset destroys the old array.
            SAFEARRAY* copy = nullptr;
            SafeArrayCopy(other.psa_, &copy);
            Reset(copy);
        }
        return *this;
    }
    SafeArray& operator=(SafeArray&& other) noexcept {
        if (this != std::addressof(other)) Reset(std::exchange(other.psa_, nullptr));
        return *this;
    }
    ~SafeArray() { Reset(); }

    SAFEARRAY* get() const { return psa_; }
    explicit operator bool() const { return psa_ != nullptr; }
    // Gives up ownership without destroying: the caller must now free the array, and this object
    // is empty.
    SAFEARRAY* Detach() { return std::exchange(psa_, nullptr); }
    void Reset(SAFEARRAY* psa = nullptr) {
        // Resetting to the pointer already held must not destroy it, or psa_ would be left
        // dangling.
        if (psa_ != psa) SafeArrayDestroy(psa_);
        psa_ = psa;
    }
    // For out-parameters: destroys what is held and hands out the slot to fill.
    SAFEARRAY** operator&() {
        // Emptying first keeps the old array from leaking when the callee overwrites the slot.
        Reset();
        return &psa_;
    }

    // Reads the first bound only, which is the whole size because the class deals with
    // one-dimensional arrays.
    ULONG size() const { return psa_ ? psa_->rgsabound[0].cElements : 0; }
    LONG LBound() const { return psa_ ? psa_->rgsabound[0].lLbound : 0; }
    // Inclusive: a lower bound of 1 with 5 elements gives 5. An empty array gives one less than
    // its lower bound, so 0 and 0 give -1 and a loop from LBound() to UBound() does not run.
    LONG UBound() const { return LBound() + static_cast<LONG>(size()) - 1; }
    VARTYPE VarType() const {
        VARTYPE vt = VT_EMPTY;
        if (psa_) SafeArrayGetVartype(psa_, &vt);
        return vt;
    }

    // Typed element access by index (lbound-based). Strings, variants and objects are copied in
    // and out; DISP_E_BADINDEX outside the bounds, DISP_E_TYPEMISMATCH for a C++ type that does
    // not match the element type.
    template <class T>
    HRESULT Get(LONG index, T* out) const {
        if (!out) return E_POINTER;
        if (HRESULT hr = Check(VtOf<T>()); FAILED(hr)) return hr;
        // The API expects one index per dimension, so the address of a single LONG is enough here.
        return SafeArrayGetElement(psa_, &index, out);
    }
    HRESULT Get(LONG index, Bstr* out) const {
        if (!out) return E_POINTER;
        if (HRESULT hr = Check(VT_BSTR); FAILED(hr)) return hr;
        // `&*out` goes through the operator& of Bstr to reach the raw BSTR slot; plain `out` would
        // pass the wrapper's own address.
        return SafeArrayGetElement(psa_, &index, &*out);
    }
    HRESULT Get(LONG index, Variant* out) const {
        if (!out) return E_POINTER;
        if (HRESULT hr = Check(VT_VARIANT); FAILED(hr)) return hr;
        return SafeArrayGetElement(psa_, &index, &*out);
    }
    // Raw out-slots (what `&bstr` and `&variant` of the owners give): filled with a copy that the
    // caller owns, without freeing what the slot held.
    HRESULT Get(LONG index, BSTR* out) const {
        if (!out) return E_POINTER;
        if (HRESULT hr = Check(VT_BSTR); FAILED(hr)) return hr;
        return SafeArrayGetElement(psa_, &index, out);
    }
    HRESULT Get(LONG index, VARIANT* out) const {
        if (!out) return E_POINTER;
        if (HRESULT hr = Check(VT_VARIANT); FAILED(hr)) return hr;
        return SafeArrayGetElement(psa_, &index, out);
    }
    HRESULT Get(LONG index, IUnknown** out) const {
        if (!out) return E_POINTER;
        VARTYPE vt = VarType();
        // A null array also lands here, since its VarType() is VT_EMPTY; psa_ then decides which
        // of the two errors is returned.
        if (vt != VT_UNKNOWN && vt != VT_DISPATCH) return psa_ ? DISP_E_TYPEMISMATCH : E_POINTER;
        return SafeArrayGetElement(psa_, &index, out);
    }
    template <class T>
    HRESULT Put(LONG index, const T& value) {
        if (HRESULT hr = Check(VtOf<T>()); FAILED(hr)) return hr;
        // The API takes a non-const void*, hence the cast; simple values are passed by address.
        return SafeArrayPutElement(psa_, &index, const_cast<T*>(&value));
    }
    HRESULT Put(LONG index, const Bstr& value) {
        if (HRESULT hr = Check(VT_BSTR); FAILED(hr)) return hr;
        // Unlike numbers and variants, a string is passed as the BSTR itself, not as a pointer to
        // it.
        return SafeArrayPutElement(psa_, &index, value.get());
    }
    HRESULT Put(LONG index, const Variant& value) {
        if (HRESULT hr = Check(VT_VARIANT); FAILED(hr)) return hr;
        return SafeArrayPutElement(psa_, &index, const_cast<VARIANT*>(value.get()));
    }
    // Pass exactly an IUnknown*: a derived pointer type matches the template better and stops at
    // its static_assert.
    HRESULT Put(LONG index, IUnknown* value) {
        VARTYPE vt = VarType();
        if (vt != VT_UNKNOWN && vt != VT_DISPATCH) return psa_ ? DISP_E_TYPEMISMATCH : E_POINTER;
        return SafeArrayPutElement(psa_, &index, value);
    }

  private:
    // Maps a C++ type to its main element type at compile time. Plain char and bool match no
    // branch and do not compile; the assertion depends on T so that it fires only for such a type.
    template <class T>
    static constexpr VARTYPE VtOf() {
        if constexpr (std::is_same_v<T, unsigned char>)
            return VT_UI1;
        else if constexpr (std::is_same_v<T, short>)
            return VT_I2;  // also VT_BOOL (same C++ type)
        else if constexpr (std::is_same_v<T, int>)
            return VT_I4;
        else if constexpr (std::is_same_v<T, float>)
            return VT_R4;
        else if constexpr (std::is_same_v<T, double>)
            return VT_R8;
        else if constexpr (std::is_same_v<T, signed char>)
            return VT_I1;
        else if constexpr (std::is_same_v<T, unsigned short>)
            return VT_UI2;
        else if constexpr (std::is_same_v<T, unsigned int>)
            return VT_UI4;
        else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, long>)
            return VT_I8;
        else if constexpr (std::is_same_v<T, unsigned long long> ||
                           std::is_same_v<T, unsigned long>)
            return VT_UI8;
        else
            static_assert(sizeof(T) == 0, "no safe array element type for this C++ type");
    }
    // Accepts the exact type or one with the same C++ representation, without converting. Reading
    // a VT_CY array as long long therefore yields the scaled integer: 1.5 comes back as 15000.
    HRESULT Check(VARTYPE wanted) const {
        if (!psa_) return E_POINTER;
        VARTYPE vt = VarType();
        bool ok = vt == wanted || (wanted == VT_I2 && vt == VT_BOOL) ||
                  (wanted == VT_I4 && (vt == VT_INT || vt == VT_ERROR)) ||
                  (wanted == VT_UI4 && vt == VT_UINT) || (wanted == VT_R8 && vt == VT_DATE) ||
                  (wanted == VT_I8 && vt == VT_CY);
        return ok ? S_OK : DISP_E_TYPEMISMATCH;
    }
    // Null, or an array this object alone must destroy.
    SAFEARRAY* psa_ = nullptr;
};

}  // namespace automation
