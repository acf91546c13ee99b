// Keeps C++ exceptions (in practice std::bad_alloc) from crossing the automation boundary: the
// functions with Windows names and the server entry points return statuses, never throw.
#pragma once

#include <new>

#include "automation/types.h"

namespace registry::detail {

template <class Fn>
auto Guarded(Fn&& fn, decltype(fn()) outOfMemory, decltype(fn()) unexpected) noexcept
    -> decltype(fn()) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (...) {
        return unexpected;
    }
}

template <class Fn>
HRESULT GuardedHr(Fn&& fn) noexcept {
    return Guarded(fn, E_OUTOFMEMORY, E_UNEXPECTED);
}

}  // namespace registry::detail
