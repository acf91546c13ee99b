// The registry's test server library: two classes behind dual interfaces, registered from its own
// resources and dispatched through its registered type library.
#include "testserver.h"

#include <string>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "registry/server.h"
#include "registry/typelibs.h"

AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

namespace {

// A null BSTR counts as an empty string. The length comes from the BSTR itself, so embedded zero
// characters are kept. The view owns nothing and must not outlive the string.
std::u16string_view View(BSTR b) {
    return {b ? b : u"", SysStringLen(b)};
}

// Late-bound calls resolve names through the registered type library.
HRESULT LoadRegTestTypeLib(ITypeLib** out) {
    // Version 1.0 has to be registered; otherwise this returns TYPE_E_LIBNOTREGISTERED.
    return LoadRegTypeLib(LIBID_RegTest, 1, 0, 0, out);
}

}  // namespace

// The numbers must agree with the type library, which turns names into them. Number 4 appears
// twice because reading and writing Total share it and differ only in the invoke kind.
AUTOMATION_DISPATCH_MAP(ICalculator){
    {1, INVOKE_FUNC, &ICalculator::Add},
    {2, INVOKE_FUNC, &ICalculator::Scale},
    {3, INVOKE_FUNC, &ICalculator::Swap},
    {4, INVOKE_PROPERTYGET, &ICalculator::get_Total},
    {4, INVOKE_PROPERTYPUT, &ICalculator::put_Total},
};

AUTOMATION_DISPATCH_MAP(IGreeter){
    {1, INVOKE_FUNC, &IGreeter::Greet},
    {2, INVOKE_FUNC, &IGreeter::Append},
};

namespace {

class Calculator final
    : public automation::ComObject<Calculator,
                                   automation::DispatchImpl<ICalculator, &LoadRegTestTypeLib>> {
  public:
    HRESULT Add(LONG a, LONG b, LONG* result) override {
        if (!result) return E_POINTER;
        *result = a + b;
        // Each sum is also added to the object's total: Add(2, 3) and then Add(1, 1) leave Total
        // at 7. Scale and Swap do not touch it.
        total_ += *result;
        return S_OK;
    }
    HRESULT Scale(LONG value, LONG factor, LONG* result) override {
        if (!result) return E_POINTER;
        *result = value * factor;
        return S_OK;
    }
    HRESULT Swap(LONG* a, LONG* b) override {
        if (!a || !b) return E_POINTER;
        std::swap(*a, *b);
        return S_OK;
    }
    HRESULT get_Total(LONG* total) override {
        if (!total) return E_POINTER;
        *total = total_;
        return S_OK;
    }
    HRESULT put_Total(LONG total) override {
        total_ = total;
        return S_OK;
    }

  private:
    LONG total_ = 0;
};

class Greeter final
    : public automation::ComObject<Greeter,
                                   automation::DispatchImpl<IGreeter, &LoadRegTestTypeLib>> {
  public:
    // This class cannot be aggregated.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
        // Cleared before the refusal, so a caller who tries to aggregate gets a null pointer with
        // the error.
        if (ppv) *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return ComObject::Create(nullptr, riid, ppv);
    }

    HRESULT Greet(BSTR name, BSTR greeting, BSTR* result) override {
        if (!result) return E_POINTER;
        // The default greeting is not applied here; it has to arrive as an argument. "Hello" and
        // "World" give "Hello, World!", in a new string that the caller must free.
        std::u16string text(View(greeting));
        text += u", ";
        text += View(name);
        text += u"!";
        *result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Append(BSTR* text, BSTR suffix) override {
        if (!text) return E_POINTER;
        // The text is joined in a separate buffer because the reallocation below replaces the
        // string that *text points to.
        std::u16string joined(View(*text));
        joined += View(suffix);
        return SysReAllocStringLen(text, joined.data(), static_cast<UINT>(joined.size()))
                   ? S_OK
                   : E_OUTOFMEMORY;
    }
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Each branch leaves *ppv null unless a class object is really handed out, which is what the
    // Hollow case relies on.
    if (clsid == CLSID_Calculator) return automation::GetClassObject<Calculator>(riid, ppv);
    if (clsid == CLSID_Greeter) return automation::GetClassObject<Greeter>(riid, ppv);
    if (clsid == CLSID_Hollow) return S_OK;  // success without an object
    return CLASS_E_CLASSNOTAVAILABLE;
}
