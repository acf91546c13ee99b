// The entry points of the Pictavo server library: class objects, unloading, and registration
// from the library's own resources.
#include "server.h"

#include "automation/module.h"
#include "interfaces.h"
#include "registry/server.h"
#include "registry/typelibs.h"

AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

HRESULT pictavo::LoadPictavoTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == pictavo::CLSID_pvUpload) return pictavo::GetUploadClassObject(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
