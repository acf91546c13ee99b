// Keeps C++ exceptions from crossing the automation boundary: an interface member, a function with
// a Windows name or a server entry point runs its body through a guard and returns a status, never
// throws. In practice the exception is std::bad_alloc; anything else is a fault of ours that the
// caller still sees as a failure, not as a crash.
#pragma once

#include <new>
#include <type_traits>

#include "automation/types.h"

namespace automation {

// Runs `body` and returns its result; `out_of_memory` when it throws std::bad_alloc, `otherwise`
// when it throws anything else. For bodies whose result is not an HRESULT (a registry status, a
// pointer) or whose failures are mapped differently.
template <class Body, class Result = std::invoke_result_t<Body&>>
Result GuardResult(Body&& body, std::type_identity_t<Result> out_of_memory,
                   std::type_identity_t<Result> otherwise) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    } catch (...) {
        return otherwise;
    }
}

// Runs the body of an interface member: its status when it returns, E_OUTOFMEMORY when it runs out
// of memory, E_UNEXPECTED for any other exception.
template <class Body>
HRESULT GuardStatus(Body&& body) noexcept {
    return GuardResult<Body&, HRESULT>(body, E_OUTOFMEMORY, E_UNEXPECTED);
}

}  // namespace automation
