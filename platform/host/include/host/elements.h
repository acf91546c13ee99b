// Small helpers that controls share over the element interface: setting an element's property
// from a plain C++ value, and running a member so that no C++ exception leaves it.
#pragma once

#include <new>
#include <string_view>

#include "automation/guard.h"
#include "automation/variant.h"
#include "host/control.h"

namespace host {

// Sets a property from a value of its natural type; E_POINTER for a null element.
inline HRESULT SetProperty(IElement* e, LONG property, const automation::Variant& value) {
    if (!e) return E_POINTER;
    return e->SetProperty(property, value.get());
}
inline HRESULT SetText(IElement* e, LONG property, std::u16string_view text) {
    return SetProperty(e, property, automation::Variant(text));
}
inline HRESULT SetLong(IElement* e, LONG property, LONG value) {
    return SetProperty(e, property, automation::Variant(static_cast<int>(value)));
}
inline HRESULT SetFloat(IElement* e, LONG property, FLOAT value) {
    return SetProperty(e, property, automation::Variant(value));
}
inline HRESULT SetBool(IElement* e, LONG property, bool value) {
    return SetProperty(e, property, automation::Variant(value));
}

// A member's body runs through GuardStatus so that no C++ exception leaves the member: running
// out of memory is E_OUTOFMEMORY, anything else E_UNEXPECTED.
using automation::GuardStatus;

}  // namespace host
