// Element access for controls and pages: reading and writing an element's properties as plain
// C++ values instead of VARIANTs, and making an element in its place. (host/element.h is the
// host's own element, the data behind the interface; controls never see it.)
//
// Every function returns its status and writes its result through the last argument, a pointer;
// a null element or output is E_POINTER. On failure the output is left as it was, so a caller
// that lays out or draws and ignores the status keeps the value it started with.
#pragma once

#include <string>
#include <string_view>

#include "automation/oleauto.h"
#include "automation/variant.h"
#include "host/control.h"

namespace host {

// ---- writing --------------------------------------------------------------------------------

// Sets a property from a value of its natural type.
HRESULT SetProperty(IElement* e, LONG property, const automation::Variant& value);
HRESULT SetText(IElement* e, LONG property, std::u16string_view text);
HRESULT SetLong(IElement* e, LONG property, LONG value);
HRESULT SetFloat(IElement* e, LONG property, FLOAT value);
HRESULT SetBool(IElement* e, LONG property, bool value);

enum class FontWeight { kNormal, kBold };

// Sets the font of an element: face, size in points, weight.
HRESULT SetFont(IElement* e, std::u16string_view face, FLOAT points, FontWeight weight);

// Sets a property that an older host may not offer yet (AutoSize, pointer pictures): a refusal
// leaves the element as it was, clears the error record and is not an error of the caller.
void SetOptional(IElement* e, LONG property, const VARIANT& value);

// ---- reading --------------------------------------------------------------------------------

// Reads a property as text (numbers are written in decimal), as a float (lengths: twips), or
// as a 32-bit integer, converted as the automation layer converts values.
HRESULT GetText(IElement* e, LONG property, std::u16string* text);
HRESULT GetFloat(IElement* e, LONG property, FLOAT* value);
HRESULT GetLong(IElement* e, LONG property, LONG* value);

// The text of a value as the automation layer converts it (a number in decimal, "9.75");
// DISP_E_TYPEMISMATCH when it has none.
HRESULT VariantToText(const VARIANT& value, std::u16string* text);

// ---- making ---------------------------------------------------------------------------------

// Creates an element on a container (index -1: not part of an element array) and places it:
// left, top, width, height in twips. *out is null on failure.
HRESULT MakeElement(IContainer* on, LONG kind, std::u16string_view name, LONG index, FLOAT left,
                    FLOAT top, FLOAT width, FLOAT height, IElement** out);

// The element of a container itself (its size, colours, caption, picture).
HRESULT ContainerElement(IContainer* container, IElement** out);

}  // namespace host
