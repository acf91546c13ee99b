// The entry points of the Sonello library: its class factory, unloading and self-registration.
#include "registry/server.h"
#include "automation/module.h"
#include "soundwav.h"

AUTOMATION_DEFINE_MODULE();

// The library is built with hidden visibility; these four are its interface.
extern "C" {
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID, void**);
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
__attribute__((visibility("default"))) HRESULT DllRegisterServer();
__attribute__((visibility("default"))) HRESULT DllUnregisterServer();
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == sonello::CLSID_SoundWav)
        return automation::GetClassObject<sonello::SoundWav>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllCanUnloadNow() {
    return automation::ThisModule().CanUnloadNow();
}

REGISTRY_DEFINE_SELF_REGISTRATION();
