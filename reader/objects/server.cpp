// The entry points of the in-process server: class factories for the four classes, the module
// counter, and registration from the library's own resources (registration scripts 101 to 104
// and the type library).
#include "registry/server.h"
#include "attachment.h"
#include "automation/module.h"
#include "automation/object.h"
#include "message.h"
#include "mime.h"
#include "orvela/orvela.h"
#include "recipient.h"

AUTOMATION_DEFINE_MODULE();

REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid == orvela::CLSID_Message)
        return automation::GetClassObject<orvela::Message>(riid, ppv);
    if (rclsid == orvela::CLSID_Recipient)
        return automation::GetClassObject<orvela::Recipient>(riid, ppv);
    if (rclsid == orvela::CLSID_Attachment)
        return automation::GetClassObject<orvela::Attachment>(riid, ppv);
    if (rclsid == orvela::CLSID_Mime) return automation::GetClassObject<orvela::Mime>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
