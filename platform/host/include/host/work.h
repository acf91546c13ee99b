// Work for a control's own thread, made from a function: what a control hands to
// IControlSite::PostWork when a notification arrives on another thread.
//
//   host::PostWork(site, [self] { return self->OnBufferDone(); });
//
// The function runs later on the thread that owns the control, in posting order, unless the
// control has terminated by then (it is released unrun). It is released on either thread, so what
// it captures must be safe to release anywhere (counted references are).
#pragma once

#include <atomic>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "automation/guard.h"
#include "host/control.h"

namespace host {

class FunctionWork final : public IWorkItem {
  public:
    // A new item holding one reference (the caller's), or null when out of memory.
    static IWorkItem* Create(std::function<HRESULT()> function) {
        return new (std::nothrow) FunctionWork(std::move(function));
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IWorkItem) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IWorkItem*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Runs the function; an exception it throws becomes E_FAIL (none crosses the interface).
    HRESULT Run() override {
        return automation::GuardResult([&] { return function_ ? function_() : S_OK; }, E_FAIL,
                                       E_FAIL);
    }

  private:
    explicit FunctionWork(std::function<HRESULT()> function) : function_(std::move(function)) {}
    ~FunctionWork() = default;
    std::atomic<ULONG> refs_{1};
    std::function<HRESULT()> function_;
};

// Posts a function onto the control's thread. The function returns an HRESULT (a failure goes to
// the host's default error handling) or nothing. E_POINTER without a site; what PostWork returns
// otherwise (E_UNEXPECTED once the control has terminated).
template <class F>
HRESULT PostWork(IControlSite* site, F&& function) {
    if (!site) return E_POINTER;
    std::function<HRESULT()> wrapped;
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
        wrapped = [f = std::forward<F>(function)]() mutable {
            f();
            return S_OK;
        };
    else
        wrapped = std::forward<F>(function);
    IWorkItem* work = FunctionWork::Create(std::move(wrapped));
    if (!work) return E_OUTOFMEMORY;
    HRESULT hr = site->PostWork(work);
    work->Release();
    return hr;
}

}  // namespace host
