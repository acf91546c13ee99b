// Small helpers over the host's element interface: setting an element's property from a plain
// C++ value, and creating an element in its place.
#pragma once

#include <new>
#include <string_view>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/variant.h"
#include "host/control.h"

namespace sonello {

inline HRESULT SetText(IElement* e, LONG property, std::u16string_view text) {
    automation::Variant v(text);
    return e->SetProperty(property, v.get());
}

inline HRESULT SetLong(IElement* e, LONG property, LONG value) {
    automation::Variant v(static_cast<int>(value));
    return e->SetProperty(property, v.get());
}

inline HRESULT SetFloat(IElement* e, LONG property, FLOAT value) {
    automation::Variant v(value);
    return e->SetProperty(property, v.get());
}

inline HRESULT SetBool(IElement* e, LONG property, bool value) {
    automation::Variant v(value);
    return e->SetProperty(property, v.get());
}

// Sets a font: face, size in points, bold.
inline HRESULT SetFont(IElement* e, std::u16string_view face, FLOAT points, bool bold) {
    HRESULT hr = SetText(e, epFontName, face);
    if (SUCCEEDED(hr)) hr = SetFloat(e, epFontSize, points);
    if (SUCCEEDED(hr)) hr = SetBool(e, epFontBold, bold);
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

// Runs a member's body so that no C++ exception leaves the member: running out of memory is
// E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace sonello

#define SONELLO_RETURN_IF_FAILED(expr) \
    do {                               \
        HRESULT hr_ = (expr);          \
        if (FAILED(hr_)) return hr_;   \
    } while (0)
