// Small helpers over the host's element interface: setting an element's property from a plain
// C++ value, and creating an element in its place.
#pragma once

#include <string_view>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/variant.h"
#include "host/control.h"
#include "host/elements.h"

namespace sonello {

using host::SetBool;
using host::SetFloat;
using host::SetLong;
using host::SetText;

enum class Weight { kNormal, kBold };

// Sets a font: face, size in points, weight.
inline HRESULT SetFont(IElement* e, std::u16string_view face, FLOAT points, Weight weight) {
    HRESULT hr = SetText(e, epFontName, face);
    if (SUCCEEDED(hr)) hr = SetFloat(e, epFontSize, points);
    if (SUCCEEDED(hr)) hr = SetBool(e, epFontBold, weight == Weight::kBold);
    return hr;
}

// Creates an element of a container (index -1: not part of an array) and places it (twips).
inline HRESULT MakeElement(IContainer* container, LONG kind, const char16_t* name, LONG index,
                           FLOAT left, FLOAT top, FLOAT width, FLOAT height,
                           automation::ComPtr<IElement>& element) {
    HRESULT hr = container->CreateElement(kind, name, index, &element);
    if (FAILED(hr)) return hr;
    return element->Move(left, top, width, height);
}

using host::GuardStatus;

}  // namespace sonello
