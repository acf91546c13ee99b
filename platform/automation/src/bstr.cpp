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

// Allocates a string of `bytes` bytes, zero-filled including the terminating NUL character.
BSTR AllocBytes(size_t bytes) {
    if (bytes > kMaxBytes) return nullptr;
    // The terminator is a whole character after the last byte, even for an odd byte length.
    size_t total = kPrefix + bytes + sizeof(OLECHAR) + (bytes & 1);
    auto* block = static_cast<unsigned char*>(std::calloc(1, total));
    if (!block) return nullptr;
    uint32_t len = static_cast<uint32_t>(bytes);
    std::memcpy(block, &len, kPrefix);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* BlockOf(BSTR bstr) {
    return reinterpret_cast<unsigned char*>(bstr) - kPrefix;
}

size_t WideLen(const OLECHAR* psz) {
    size_t n = 0;
    while (psz[n]) ++n;
    return n;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(std::min<size_t>(WideLen(psz), UINT(-1))));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    if (cch > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    BSTR b = AllocBytes(size_t(cch) * sizeof(OLECHAR));
    if (b && pch) std::memcpy(b, pch, size_t(cch) * sizeof(OLECHAR));
    return b;
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) {
    BSTR b = AllocBytes(len);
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
