// A native automation object as Python holds it: one counted reference to its IDispatch (or to an
// IUnknown that has none), with late-bound calls by dispatch id and the description of its type.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "automation/comptr.h"
#include "automation/typelib.h"
#include "automation/variant.h"

namespace pyauto {

namespace py = pybind11;

class NativeObject {
  public:
    explicit NativeObject(automation::ComPtr<IUnknown> object);

    IDispatch* Dispatch() const { return dispatch_.get(); }
    IUnknown* Unknown() const { return unknown_.get(); }

    // Calls a member: `args` in declaration order (a None in `missing` positions is sent as
    // "missing"), `byref` the positions passed by reference, `names` the parameters' names (for
    // the message of an argument that has no automation form). Returns (status, result, values
    // of the by-reference arguments after the call, description of a failure, position of the
    // argument the failure names or None, the failure's source as the callee named it). The
    // interpreter's lock is released during the call.
    py::tuple Invoke(LONG dispid, int kind, py::list args, py::list missing, py::list byref,
                     py::list names);
    // The description of the object's default interface: {"name", "help", "members": [...]},
    // members as {"name", "help", "dispid", "kind", "params": [...], "result_vt"} and parameters as
    // {"name", "vt", "byref", "optional", "out"}. None for an object without type information.
    py::object Describe() const;
    // The enumerations of the object's type library as {enum name: {member: value}}.
    py::dict Enumerations() const;
    // The event members of the object's class: {name: (dispid, [parameter names])}, found through
    // the class in its type library whose default interface is the object's.
    py::dict Events() const;
    bool Same(const NativeObject& other) const { return unknown_.get() == other.unknown_.get(); }

  private:
    // The argument at `position` as an automation value; `params` caches the member's parameters
    // once a file-name argument needed them.
    automation::Variant ArgumentToVariant(
        py::handle value, size_t position, LONG dispid, int kind,
        std::optional<std::vector<automation::ParamView>>* params);

    automation::ComPtr<IUnknown> unknown_;
    automation::ComPtr<IDispatch> dispatch_;
    // Held during a call, shared by every Python handle of the same object: calls from two
    // threads into one object take turns (the lock is released while they run); a call that
    // re-enters from an event handler on the same thread passes.
    std::shared_ptr<std::recursive_mutex> calls_;
};

// Creates an object of a registered class by ProgID or braced class id: (status, object or None,
// the registry's reason for a failure).
py::tuple Create(const std::string& prog_id_or_clsid);

void BindObjects(py::module_& m);
void BindHosting(py::module_& m);

}  // namespace pyauto
