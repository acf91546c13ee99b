// One-dimensional safe arrays.
//
// Each array is allocated as [hidden header][SAFEARRAY]; the header holds the element VARTYPE
// (FADF_HAVEVARTYPE), so SafeArrayGetVartype can answer for every array made here. Elements are
// zero-filled when created: a null BSTR, an empty VARIANT, a null interface pointer.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "automation/oleauto.h"
#include "automation/unknwn.h"

namespace {

// Creates, copies, locks, resizes and destroys arrays whose elements may own strings, interfaces
// or VARIANTs. Callers hold a pointer to the sa member, and BlockOf steps back from it to the
// whole allocation; the element data is a separate allocation, null when the array is empty.
// VartypeOf decides how CopyElement and ClearElements treat an element, and reading, writing,
// resizing and destroying rest on those two. A lock count above zero makes SafeArrayDestroy and
// SafeArrayRedim refuse, which keeps data pointers valid between lock and unlock.
struct Block {
    uint32_t reserved;
    uint32_t vt;
    SAFEARRAY sa;
};

constexpr ULONG kMaxLocks = 0xFFFF;

// Valid only for arrays made by Create, since it relies on the header lying directly before the
// SAFEARRAY.
Block* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(psa) - offsetof(Block, sa));
}

// The element size for a supported element type, or 0.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

USHORT FeatureOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

// The header gives the exact type. Without it only the owning types can be told from the flags,
// and VT_EMPTY means unknown.
VARTYPE VartypeOf(SAFEARRAY* psa) {
    if (psa->fFeatures & FADF_HAVEVARTYPE) return static_cast<VARTYPE>(BlockOf(psa)->vt);
    if (psa->fFeatures & FADF_BSTR) return VT_BSTR;
    if (psa->fFeatures & FADF_DISPATCH) return VT_DISPATCH;
    if (psa->fFeatures & FADF_UNKNOWN) return VT_UNKNOWN;
    if (psa->fFeatures & FADF_VARIANT) return VT_VARIANT;
    return VT_EMPTY;
}

bool BoundsFit(LONG lbound, ULONG count) {
    // Computed in 64 bits so that it can't wrap: lower bound 2147483647 with two elements gives
    // 2147483648, which no LONG index could reach.
    long long last = static_cast<long long>(lbound) + static_cast<long long>(count) - 1;
    return last <= std::numeric_limits<LONG>::max() &&
           last >= static_cast<long long>(std::numeric_limits<LONG>::min()) - 1;
}

void* ElementAt(SAFEARRAY* psa, ULONG offset) {
    // The offset is widened before multiplying, so the product isn't cut to 32 bits where size_t
    // is wider.
    return static_cast<char*>(psa->pvData) + static_cast<size_t>(offset) * psa->cbElements;
}

// Position of an index in the data, or false when it is out of bounds.
bool OffsetOf(SAFEARRAY* psa, LONG index, ULONG* offset) {
    // With lower bound 1, index 3 gives offset 2, and index 0 gives -1 and is refused. The 64-bit
    // difference can't overflow for bounds far apart.
    long long rel = static_cast<long long>(index) - psa->rgsabound[0].lLbound;
    if (rel < 0 || rel >= static_cast<long long>(psa->rgsabound[0].cElements)) return false;
    *offset = static_cast<ULONG>(rel);
    return true;
}

// Releases what the elements [from, to) own and zeroes them.
void ClearElements(SAFEARRAY* psa, ULONG from, ULONG to) {
    if (!psa->pvData) return;
    VARTYPE vt = VartypeOf(psa);
    for (ULONG i = from; i < to; ++i) {
        void* p = ElementAt(psa, i);
        switch (vt) {
            case VT_BSTR:
                SysFreeString(*static_cast<BSTR*>(p));
                break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (auto* unk = *static_cast<IUnknown**>(p)) unk->Release();
                break;
            case VT_VARIANT:
                VariantClear(static_cast<VARIANT*>(p));
                break;
            default:
                break;
        }
    }
    // Zero is the empty state of each element type, so a cleared element can be cleared again or
    // overwritten without a double release.
    std::memset(ElementAt(psa, from), 0, static_cast<size_t>(to - from) * psa->cbElements);
}

// Copies one element from src into the raw slot dst (which owns nothing).
HRESULT CopyElement(VARTYPE vt, void* dst, const void* src, ULONG size) {
    switch (vt) {
        case VT_BSTR: {
            BSTR s = *static_cast<const BSTR*>(src);
            BSTR copy = nullptr;
            if (s) {
                // Copies by byte length, so embedded zeros and an odd number of bytes survive. A
                // null string stays null and does not become an empty one.
                copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
                if (!copy) return E_OUTOFMEMORY;
            }
            *static_cast<BSTR*>(dst) = copy;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* unk = *static_cast<IUnknown* const*>(src);
            if (unk) unk->AddRef();
            *static_cast<IUnknown**>(dst) = unk;
            return S_OK;
        }
        case VT_VARIANT: {
            auto* d = static_cast<VARIANT*>(dst);
            // dst may be uninitialised memory of the caller, and VariantCopy would try to release
            // whatever it seemed to hold.
            VariantInit(d);
            return VariantCopy(d, static_cast<const VARIANT*>(src));
        }
        default:
            std::memcpy(dst, src, size);
            return S_OK;
    }
}

SAFEARRAY* Create(VARTYPE vt, LONG lbound, ULONG count) {
    ULONG size = ElementSize(vt);
    if (size == 0 || !BoundsFit(lbound, count)) return nullptr;
    // Keeps the byte count below half of the address range, which matters where size_t has 32
    // bits.
    if (count > std::numeric_limits<size_t>::max() / 2 / size) return nullptr;
    // The zero fill also sets the lock count to 0 and pvData to null.
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    if (!block) return nullptr;
    block->vt = vt;
    SAFEARRAY* psa = &block->sa;
    psa->cDims = 1;
    psa->fFeatures = FADF_HAVEVARTYPE | FeatureOf(vt);
    psa->cbElements = size;
    psa->rgsabound[0] = {count, lbound};
    if (count > 0) {
        psa->pvData = std::calloc(count, size);
        if (!psa->pvData) {
            std::free(block);
            return nullptr;
        }
    }
    return psa;
}

}  // namespace

extern "C" {

// Only one dimension is supported; any other count returns null.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || !rgsabound) return nullptr;
    return Create(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    return Create(vt, lLbound, cElements);
}

// The elements must be released while the data still exists, and the block is freed last because
// the SAFEARRAY lies inside it. A null array counts as already destroyed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ClearElements(psa, 0, psa->rgsabound[0].cElements);
    std::free(psa->pvData);
    std::free(BlockOf(psa));
    return S_OK;
}

// Makes a deep copy with a header of its own: the copy starts unlocked even when the source is
// locked. A null source succeeds with a null result.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    VARTYPE vt = VartypeOf(psa);
    SAFEARRAY* copy = Create(vt, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
    if (!copy) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
        HRESULT hr = CopyElement(vt, ElementAt(copy, i), ElementAt(psa, i), psa->cbElements);
        if (FAILED(hr)) {
            // The elements not reached yet are still zero, so destroying the half-filled copy
            // releases only what was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}
UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    VARTYPE vt = VartypeOf(psa);
    if (vt == VT_EMPTY) return E_INVALIDARG;
    *pvt = vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *plUbound = static_cast<LONG>(static_cast<long long>(psa->rgsabound[0].lLbound) +
                                  psa->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Each success must be paired with SafeArrayUnaccessData, or the array can't be resized or
// destroyed. The pointer returned is null for an empty array.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// Takes no lock, so the pointer holds only until the array is resized or destroyed.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    ULONG offset;
    if (!OffsetOf(psa, rgIndices[0], &offset)) return DISP_E_BADINDEX;
    *ppvData = ElementAt(psa, offset);
    return S_OK;
}

// `pv` receives a copy that the caller owns; what it held before is not freed (it is an out slot).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv) return E_INVALIDARG;
    ULONG offset;
    if (!OffsetOf(psa, rgIndices[0], &offset)) return DISP_E_BADINDEX;
    VARTYPE vt = VartypeOf(psa);
    // Copying can run foreign code such as AddRef; the lock keeps that code from resizing or
    // destroying the array meanwhile.
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
    HRESULT hr = CopyElement(vt, pv, ElementAt(psa, offset), psa->cbElements);
    SafeArrayUnlock(psa);
    return hr;
}

// `pv` is the value itself for BSTR and interface elements (a BSTR, an IUnknown*), a VARIANT*
// for variant elements and a pointer to the value otherwise. The element keeps a copy; what it
// held before is freed.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    ULONG offset;
    if (!OffsetOf(psa, rgIndices[0], &offset)) return DISP_E_BADINDEX;
    VARTYPE vt = VartypeOf(psa);
    // For strings and interfaces a null pv is itself the value, a null element. The other types
    // need something to read from.
    if (!pv && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) return E_INVALIDARG;
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
    void* slot = ElementAt(psa, offset);
    HRESULT hr = S_OK;
    switch (vt) {
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            void* fresh = nullptr;
            // Since pv is the value, its address is passed as the source. Copying before clearing
            // keeps the old element if the copy fails, and lets an element be stored over itself.
            hr = CopyElement(vt, &fresh, &pv, psa->cbElements);
            if (SUCCEEDED(hr)) {
                ClearElements(psa, offset, offset + 1);
                std::memcpy(slot, &fresh, sizeof fresh);
            }
            break;
        }
        case VT_VARIANT:
            // VariantCopy releases the old content itself, so no ClearElements is needed.
            hr = VariantCopy(static_cast<VARIANT*>(slot), static_cast<const VARIANT*>(pv));
            break;
        default:
            std::memcpy(slot, pv, psa->cbElements);
            break;
    }
    SafeArrayUnlock(psa);
    return hr;
}

// When the count doesn't change, only the lower bound moves and the data stays where it is.
// Otherwise the new memory is obtained before anything is released, so running out of memory
// leaves the array as it was.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew) return E_INVALIDARG;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    // An array of fixed size is refused with the same code as a locked one.
    if (psa->fFeatures & FADF_FIXEDSIZE) return DISP_E_ARRAYISLOCKED;
    ULONG old_count = psa->rgsabound[0].cElements;
    ULONG new_count = psaboundNew->cElements;
    if (!BoundsFit(psaboundNew->lLbound, new_count)) return E_INVALIDARG;
    if (new_count > std::numeric_limits<size_t>::max() / 2 / psa->cbElements) return E_OUTOFMEMORY;
    if (new_count != old_count) {
        void* data = nullptr;
        if (new_count > 0) {
            data = std::calloc(new_count, psa->cbElements);
            if (!data) return E_OUTOFMEMORY;
        }
        // Only the elements cut off are released: going from 5 to 3 clears offsets 3 and 4.
        if (new_count < old_count) ClearElements(psa, new_count, old_count);
        // The surviving elements move as raw bytes and take their ownership along, so the old
        // memory is freed without releasing them. Added elements are zero from calloc.
        if (psa->pvData && data)
            std::memcpy(data, psa->pvData,
                        static_cast<size_t>(std::min(old_count, new_count)) * psa->cbElements);
        std::free(psa->pvData);
        psa->pvData = data;
    }
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}

}  // extern "C"
