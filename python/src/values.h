// Python values and automation values, both ways.
//
//   Python                      automation
//   None                        VT_EMPTY (VT_EMPTY and VT_NULL come back as None)
//   bool                        VT_BOOL (-1 / 0)
//   int                         VT_I4 when it fits, else VT_I8 (every integer type comes back)
//   float                       VT_R8 (VT_R4 and VT_CY come back as float)
//   str                         VT_BSTR, UTF-16 (a null string comes back as ""); lone surrogates
//                               pass both ways, so os.fsdecode's file names stay as they are
//   datetime.datetime / date    VT_DATE (days since 30 December 1899)
//   bytes, bytearray            VT_ARRAY | VT_UI1
//   list, tuple                 VT_ARRAY | VT_VARIANT, lower bound 0 (any lower bound comes back)
//   a dispatch object           VT_DISPATCH (comes back through the object factory)
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "automation/variant.h"

namespace pyauto {

namespace py = pybind11;

// The Python value as an automation value. Raises TypeError for a value of no automation type and
// OverflowError for an integer beyond 64 bits.
automation::Variant ToVariant(py::handle value);

// A file name for a parameter that the type information types as a string: `bytes` (the file
// system's bytes, converted by the file-name rule) or an os.PathLike. Nothing for any other value.
// Raises ValueError naming `param` for a name with a NUL inside, which no file can have.
std::optional<automation::Variant> FileNameToVariant(py::handle value, const std::string& param);

// The automation value as a Python value; by-reference values are read through.
py::object FromVariant(const VARIANT& value);

// Turns a native object into the Python object handed to callers (set by the package, so that
// objects returned by members are themselves dispatch objects with attributes).
void SetObjectFactory(py::object factory);

}  // namespace pyauto
