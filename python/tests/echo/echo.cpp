// Echo: a server for the Python package's tests. It gives values back as it got them, so that the
// conversions of both directions can be checked against each other, and it has a member of each
// calling convention: optional arguments with defaults, by-reference arguments, arrays with a
// chosen lower bound, an indexed property, an enumeration, an object result, raised errors and a
// call that takes a while (for threads that overlap).
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/module.h"
#include "automation/object.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "host/error.h"
#include "registry/server.h"
#include "registry/typelibs.h"

AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

namespace {

// {5E1C7A22-6B3D-4E2F-9A10-2C3D4E5F6A01}
constexpr CLSID CLSID_Echo = {
    0x5E1C7A22, 0x6B3D, 0x4E2F, {0x9A, 0x10, 0x2C, 0x3D, 0x4E, 0x5F, 0x6A, 0x01}};

// The type library is read from this module's own file, so the binary has to carry it as a
// resource. EchoObject passes this function to DispatchImpl.
HRESULT LoadEchoTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

enum EchoShape : LONG { esRound = 1, esSquare = 2 };

}  // namespace

// The order of the methods is the vtable layout that binary callers rely on, so moving one breaks
// them. The destructor is protected and not virtual: objects end through Release, and a virtual
// one would add to the vtable.
struct IEcho : IDispatch {
    virtual HRESULT Echo(VARIANT value, VARIANT* result) = 0;
    virtual HRESULT Join(BSTR text, LONG count, SHORT loud, BSTR* result) = 0;
    virtual HRESULT Swap(LONG* number, BSTR* text) = 0;
    virtual HRESULT Range(LONG lower, LONG count, VARIANT* result) = 0;
    virtual HRESULT Fail(LONG number, BSTR text) = 0;
    virtual HRESULT TypeName(VARIANT value, LONG* result) = 0;
    virtual HRESULT get_Self(IDispatch** result) = 0;
    virtual HRESULT get_Item(LONG index, VARIANT* result) = 0;
    virtual HRESULT put_Item(LONG index, VARIANT value) = 0;
    virtual HRESULT get_Shape(EchoShape* result) = 0;
    virtual HRESULT put_Shape(EchoShape value) = 0;
    virtual HRESULT Null(IDispatch** result) = 0;
    virtual HRESULT Wait(LONG milliseconds) = 0;

  protected:
    ~IEcho() = default;
};
AUTOMATION_INTERFACE_IID(
    IEcho, {0x5E1C7A21, 0x6B3D, 0x4E2F, {0x9A, 0x10, 0x2C, 0x3D, 0x4E, 0x5F, 0x6A, 0x01}});

// Each row ties a dispatch id and a kind of call to a method. Ids 8 and 9 appear twice, because
// reading and writing a property share an id and differ only in the kind.
AUTOMATION_DISPATCH_MAP(IEcho){
    {1, INVOKE_FUNC, &IEcho::Echo},
    {2, INVOKE_FUNC, &IEcho::Join},
    {3, INVOKE_FUNC, &IEcho::Swap},
    {4, INVOKE_FUNC, &IEcho::Range},
    {5, INVOKE_FUNC, &IEcho::Fail},
    {6, INVOKE_FUNC, &IEcho::TypeName},
    {7, INVOKE_PROPERTYGET, &IEcho::get_Self},
    {8, INVOKE_PROPERTYGET, &IEcho::get_Item},
    {8, INVOKE_PROPERTYPUT, &IEcho::put_Item},
    {9, INVOKE_PROPERTYGET, &IEcho::get_Shape},
    {9, INVOKE_PROPERTYPUT, &IEcho::put_Shape},
    {10, INVOKE_FUNC, &IEcho::Null},
    {11, INVOKE_FUNC, &IEcho::Wait},
};

namespace {

class EchoObject
    : public automation::ComObject<EchoObject, automation::DispatchImpl<IEcho, &LoadEchoTypeLib>> {
  public:
    HRESULT Echo(VARIANT value, VARIANT* result) override {
        // VariantCopyInd clears its destination first, so the result must be a valid empty VARIANT
        // before the call. A by-reference argument comes back as the value it points to.
        VariantInit(result);
        return VariantCopyInd(result, &value);
    }
    // ("ab", 3, 1) gives "ababab!". A count of zero or less repeats nothing and leaves an empty
    // string, or just "!" when `loud` is not zero.
    HRESULT Join(BSTR text, LONG count, SHORT loud, BSTR* result) override {
        std::u16string joined;
        for (LONG i = 0; i < count; ++i) joined += std::u16string(automation::Bstr(text).view());
        if (loud) joined += u"!";
        *result = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
        return S_OK;
    }
    // Changes both arguments in place: 5 and "ab" become -5 and "abab".
    HRESULT Swap(LONG* number, BSTR* text) override {
        *number = -*number;
        // The text is copied before the old string is freed. The new string then belongs to the
        // caller, as the old one did.
        std::u16string doubled(automation::Bstr(*text).view());
        doubled += doubled;
        SysFreeString(*text);
        *text = SysAllocStringLen(doubled.data(), static_cast<UINT>(doubled.size()));
        return S_OK;
    }
    // Each element holds ten times its own index: a lower bound of 5 and a count of 3 give 50, 60
    // and 70 at indexes 5 to 7. A count of zero gives an empty array.
    HRESULT Range(LONG lower, LONG count, VARIANT* result) override {
        if (count < 0) return E_INVALIDARG;
        automation::SafeArray array =
            automation::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(count), lower);
        for (LONG i = 0; i < count; ++i) {
            LONG index = lower + i;
            automation::Variant v(static_cast<int>(index * 10));
            SafeArrayPutElement(array.get(), &index, v.get());
        }
        VariantInit(result);
        result->vt = VT_ARRAY | VT_VARIANT;
        // Detach passes ownership to the caller, who frees the array by clearing the result.
        result->parray = array.Detach();
        return S_OK;
    }
    HRESULT Fail(LONG number, BSTR text) override {
        // A null BSTR is a legal empty string, so it is replaced before the text is used.
        return HostRaiseError(number, text ? text : u"");
    }
    // Reports the type tag as it reached the method, flags included: a byte array, VT_ARRAY |
    // VT_UI1, reads as 8209.
    HRESULT TypeName(VARIANT value, LONG* result) override {
        *result = value.vt;
        return S_OK;
    }
    HRESULT get_Self(IDispatch** result) override {
        // QueryInterface adds the reference that the caller will release.
        return QueryInterface(IID_IDispatch, reinterpret_cast<void**>(result));
    }
    HRESULT get_Item(LONG index, VARIANT* result) override {
        // Setting the result first means a failed lookup still leaves a valid empty VARIANT
        // behind.
        VariantInit(result);
        auto it = items_.find(index);
        if (it == items_.end()) return ErrorNumberToHResult(9);  // subscript out of range
        return it->second.CopyTo(result);
    }
    HRESULT put_Item(LONG index, VARIANT value) override {
        // An index needs no preparation: the first write creates the entry and a later one
        // replaces it. Until then get_Item fails for that index.
        items_[index] = automation::Variant(value);
        return S_OK;
    }
    HRESULT get_Shape(EchoShape* result) override {
        *result = shape_;
        return S_OK;
    }
    HRESULT put_Shape(EchoShape value) override {
        // The enumeration travels as a LONG, so any number can arrive here. A rejected one leaves
        // the stored shape unchanged.
        if (value != esRound && value != esSquare) return E_INVALIDARG;
        shape_ = value;
        return S_OK;
    }
    // Succeeds without an object, which is different from failing; FromVariant turns such a null
    // pointer into None.
    HRESULT Null(IDispatch** result) override {
        *result = nullptr;
        return S_OK;
    }
    // Blocks the calling thread for the given time. A negative time is refused before any sleep.
    HRESULT Wait(LONG milliseconds) override {
        if (milliseconds < 0) return E_INVALIDARG;
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return S_OK;
    }

  private:
    // Sparse storage: any LONG can be an index, negative ones included.
    std::map<LONG, automation::Variant> items_;
    EchoShape shape_ = esRound;
};

}  // namespace

// Clearing the output first means an unknown class id leaves the caller with null and not an old
// pointer. EchoObject is the only class served here.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == CLSID_Echo) return automation::GetClassObject<EchoObject>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
