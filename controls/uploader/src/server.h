// The class objects of the library's classes, for DllGetClassObject.
#pragma once

#include "automation/types.h"

namespace pictavo {

HRESULT GetUploadClassObject(REFIID riid, void** ppv);

}  // namespace pictavo
