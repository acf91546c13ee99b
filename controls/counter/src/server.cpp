// The library's entry points: its class factory for the counter and its three pages, its
// registration from its own resources, and its type library.
#include "registry/server.h"
#include "automation/module.h"
#include "automation/object.h"
#include "counter.h"
#include "ids.h"
#include "pages.h"
#include "registry/typelibs.h"

AUTOMATION_DEFINE_MODULE();

REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

HRESULT dialix::LoadDialixTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

// The pages are made here too: a host opens a page by its class id through this factory.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == dialix::CLSID_Counter)
        return automation::GetClassObject<dialix::Counter>(riid, ppv);
    if (clsid == dialix::CLSID_General)
        return automation::GetClassObject<dialix::GeneralPage>(riid, ppv);
    if (clsid == dialix::CLSID_Font) return automation::GetClassObject<dialix::FontPage>(riid, ppv);
    if (clsid == dialix::CLSID_About)
        return automation::GetClassObject<dialix::AboutPage>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
