// Small typed accessors over the host's element interface, shared by the counter and its pages:
// element properties travel as VARIANTs, these read and write them as C++ values.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "automation/comptr.h"
#include "automation/variant.h"
#include "host/control.h"
#include "host/elements.h"

namespace dialix {

using automation::ComPtr;

using host::SetBool;
using host::SetFloat;
using host::SetLong;
using host::SetText;

// Reads a property as text (numbers are written in decimal), as a float, or as a 32-bit integer.
HRESULT GetText(IElement* e, LONG property, std::u16string* text);
HRESULT GetFloat(IElement* e, LONG property, FLOAT* value);
HRESULT GetLong(IElement* e, LONG property, LONG* value);

// Creates an element on a container and places it (left, top, width, height in twips).
HRESULT MakeElement(IContainer* on, LONG kind, std::u16string_view name, LONG index, FLOAT left,
                    FLOAT top, FLOAT width, FLOAT height, IElement** out);

// The element of a container itself (its size, colours, picture).
HRESULT ContainerElement(IContainer* container, IElement** out);

// Sets a property that an older host may not offer yet (AutoSize, pointer pictures): a refusal
// leaves the element as it was and is not an error of the caller.
void SetOptional(IElement* e, LONG property, const VARIANT& value);

using host::GuardStatus;

// The text of a value as the automation layer converts it (a number in decimal, "9.75");
// DISP_E_TYPEMISMATCH when it has none.
HRESULT ToText(const VARIANT& value, std::u16string* text);

}  // namespace dialix
