// The class objects of the library's classes, for DllGetClassObject.
#pragma once

#include "automation/types.h"

namespace lumometer {

HRESULT GetLumoVUClassObject(REFIID riid, void** ppv);
HRESULT GetAboutPageClassObject(REFIID riid, void** ppv);

}  // namespace lumometer
