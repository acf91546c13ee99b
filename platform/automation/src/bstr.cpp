// BSTR allocation. The block is [4-byte byte length][characters][NUL character]; the BSTR points
// at the first character, so the string is both length-counted (it may hold NULs) and usable as a
// NUL-terminated wide string.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "automation/oleauto.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps the byte length and the whole block size representable in 32 bits.
constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max() - kPrefix - 2 * sizeof(OLECHAR);

unsigned char* BlockOf(BSTR bstr) {
    return reinterpret_cast<unsigned char*>(bstr) - kPrefix;
}

// Sets the length prefix and writes the terminating NUL character, a whole character after the
// last byte even for an odd byte length.
void SetByteLength(BSTR bstr, size_t bytes) {
    const uint32_t len = static_cast<uint32_t>(bytes);
    std::memcpy(BlockOf(bstr), &len, kPrefix);
    std::memset(reinterpret_cast<unsigned char*>(bstr) + bytes, 0, sizeof(OLECHAR) + (bytes & 1));
}

// What the bytes of a new string hold before the caller writes them.
enum class Fill { kUndefined, kZero };

// Allocates a string of `bytes` bytes with its terminator; the bytes themselves are zero-filled
// only with Fill::kZero (the caller copies its text over them otherwise).
BSTR AllocBytes(size_t bytes, Fill fill) {
    if (bytes > kMaxBytes) return nullptr;
    size_t total = kPrefix + bytes + sizeof(OLECHAR) + (bytes & 1);
    auto* block = static_cast<unsigned char*>(fill == Fill::kZero ? std::calloc(1, total)
                                                                  : std::malloc(total));
    if (!block) return nullptr;
    auto b = reinterpret_cast<BSTR>(block + kPrefix);
    SetByteLength(b, bytes);
    return b;
}

size_t WideLen(const OLECHAR* psz) {
    size_t n = 0;
    while (psz[n]) ++n;
    return n;
}

}  // namespace

namespace automation::detail {

BSTR AllocStringUninitialised(UINT cch) {
    if (cch > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    return AllocBytes(size_t(cch) * sizeof(OLECHAR), Fill::kUndefined);
}

BSTR ShrinkString(BSTR bstr, UINT cch) {
    const size_t bytes = size_t(cch) * sizeof(OLECHAR);
    if (bytes >= SysStringByteLen(bstr)) return bstr;
    // Much unused room is given back; a little stays with the block.
    if (bytes < SysStringByteLen(bstr) / 2) {
        const size_t total = kPrefix + bytes + sizeof(OLECHAR);
        if (void* block = std::realloc(BlockOf(bstr), total))
            bstr = reinterpret_cast<BSTR>(static_cast<unsigned char*>(block) + kPrefix);
    }
    SetByteLength(bstr, bytes);
    return bstr;
}

}  // namespace automation::detail

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(std::min<size_t>(WideLen(psz), UINT(-1))));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    if (cch > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    BSTR b = AllocBytes(size_t(cch) * sizeof(OLECHAR), pch ? Fill::kUndefined : Fill::kZero);
    if (b && pch) std::memcpy(b, pch, size_t(cch) * sizeof(OLECHAR));
    return b;
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) {
    BSTR b = AllocBytes(len, psz ? Fill::kUndefined : Fill::kZero);
    if (b && psz) std::memcpy(b, psz, len);
    return b;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    return SysReAllocStringLen(pbstr, psz, psz ? static_cast<UINT>(WideLen(psz)) : 0);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
    if (!pbstr) return FALSE;
    // The new text may lie inside the old string, so it is copied before the old one goes.
    BSTR fresh = SysAllocStringLen(psz, cch);
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t len;
    std::memcpy(&len, BlockOf(bstr), kPrefix);
    return len;
}

UINT SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(BlockOf(bstr));
}

}  // extern "C"
