// The entry points of the Sonello library: its class factory, unloading and self-registration.
#include "registry/server.h"
#include "automation/module.h"
#include "soundwav.h"

AUTOMATION_DEFINE_MODULE();

REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == sonello::CLSID_SoundWav)
        return automation::GetClassObject<sonello::SoundWav>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
