/*
 * Wraps automation objects for Python: creates them, calls their members and describes their
 * types, enumerations and events from type information. A call turns Python arguments into
 * VARIANTs, runs with the interpreter's lock released and comes back as a tuple holding the
 * status, result, by-reference values and error details, so a failing status is returned instead
 * of raised. Handles of the same object share one recursive call lock, found by the object's
 * IUnknown identity, so calls from several Python threads take turns. Type descriptions are read
 * afresh from the object or its library when they are needed.
 */
#include "objects.h"

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/guid.h"
#include "automation/typelib.h"
#include "automation/variant.h"
#include "host/control.h"
#include "host/error.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "registry/typelibs.h"
#include "values.h"

namespace pyauto {

namespace {

using automation::ComPtr;
using automation::Variant;

// The description of a failure: the exception record the callee filled, else the thread's error
// record (host services and controls leave their number and text there).
std::string FailureText(EXCEPINFO& info) {
    // The callee's own description wins, and the thread's record only fills in when that is empty.
    // The record is cleared either way, so that it cannot be taken for the cause of a later
    // failure.
    std::string text;
    if (info.bstrDescription)
        text = automation::ToUtf8({info.bstrDescription, SysStringLen(info.bstrDescription)});
    LONG number = 0;
    BSTR description = nullptr;
    if (HostGetError(&number, &description)) {
        if (text.empty() && description)
            text = automation::ToUtf8({description, SysStringLen(description)});
        SysFreeString(description);
        HostClearError();
    }
    return text;
}

// Frees the three strings and resets the record, so that clearing it again frees nothing twice.
// SysFreeString accepts null, so fields the callee left unset need no check.
void ClearExcepInfo(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info = EXCEPINFO{};
}

// Gives an empty pointer for a null dispatch, for an object that reports no type information and
// for a failing call; callers test for that. Attach takes over the reference GetTypeInfo returned.
ComPtr<ITypeInfo> TypeInfoOf(IDispatch* dispatch) {
    ComPtr<ITypeInfo> info;
    UINT count = 0;
    if (!dispatch || FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0) return info;
    ITypeInfo* raw = nullptr;
    if (SUCCEEDED(dispatch->GetTypeInfo(0, 0, &raw)) && raw) info.Attach(raw);
    return info;
}

// The type library that contains the type, or an empty pointer. The index is filled because the
// call asks for it, but it is not used here.
ComPtr<ITypeLib> LibraryOf(ITypeInfo* info) {
    ComPtr<ITypeLib> library;
    ITypeLib* raw = nullptr;
    UINT index = 0;
    if (info && SUCCEEDED(info->GetContainingTypeLib(&raw, &index)) && raw) library.Attach(raw);
    return library;
}

// Every type of a library as described by DescribeType, with its kind.
std::vector<automation::TypeView> TypesOf(ITypeLib* library) {
    std::vector<automation::TypeView> types;
    if (!library) return types;
    // A type that cannot be fetched or described is skipped, so one bad entry does not cost the
    // rest of the library.
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ITypeInfo* raw = nullptr;
        if (FAILED(library->GetTypeInfo(i, &raw)) || !raw) continue;
        ComPtr<ITypeInfo> info;
        info.Attach(raw);
        automation::TypeView view;
        if (SUCCEEDED(automation::DescribeType(info.get(), &view)))
            types.push_back(std::move(view));
    }
    return types;
}

py::list ParamsOf(const automation::MemberView& member) {
    py::list params;
    for (const automation::ParamView& p : member.params) {
        py::dict param;
        param["name"] = p.name;
        param["vt"] = static_cast<int>(p.vt);
        param["byref"] = p.by_ref;
        // Either flag lets a caller leave the argument out: the parameter is marked optional, or
        // it carries a default value.
        param["optional"] = (p.flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0;
        param["out"] = (p.flags & PARAMFLAG_FOUT) != 0;
        params.append(param);
    }
    return params;
}

// The enumerations of a library as {enum name: {member: value}}.
py::dict EnumerationsOf(ITypeLib* library) {
    py::dict out;
    for (const automation::TypeView& type : TypesOf(library)) {
        if (type.kind != TKIND_ENUM) continue;
        py::dict values;
        for (const auto& [name, value] : type.values) values[py::str(name)] = value;
        out[py::str(type.name)] = values;
    }
    return out;
}

// The names of a registry key's subkeys.
std::vector<std::string> SubkeysOf(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // The size is both input and output: the call overwrites the buffer's capacity with the
        // length of the name, so it is set again on each round. A key name has at most 255
        // characters, which fits with its terminator.
        DWORD size = sizeof name;
        // Any status but success ends the list, whether the keys have run out or the read failed.
        if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

// Every registered type library as {library name: {enum name: {member: value}}}: for each
// library id its highest registered version.
py::dict TypeLibraries() {
    py::dict out;
    HKEY root = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "TypeLib", 0, KEY_READ, &root) != ERROR_SUCCESS) return out;
    for (const std::string& libid : SubkeysOf(root)) {
        GUID guid{};
        // A subkey whose name is not a GUID in text form cannot be a library id and is passed
        // over.
        if (FAILED(CLSIDFromString(automation::FromUtf8(libid).c_str(), &guid))) continue;
        HKEY versions = nullptr;
        if (RegOpenKeyEx(root, libid.c_str(), 0, KEY_READ, &versions) != ERROR_SUCCESS) continue;
        unsigned long best_major = 0, best_minor = 0;
        bool found = false;
        for (const std::string& version : SubkeysOf(versions)) {
            char* end = nullptr;
            // Version keys read "major.minor" in hexadecimal: "1.a" is major 1, minor 10, and so
            // ranks above "1.9", while "2.0" beats both. A name without a dot right after its
            // first number is ignored.
            unsigned long major = std::strtoul(version.c_str(), &end, 16);
            if (*end != '.') continue;
            unsigned long minor = std::strtoul(end + 1, nullptr, 16);
            // The found flag lets the first version in even when it is 0.0, which would not
            // compare as greater than the starting values.
            if (!found || major > best_major || (major == best_major && minor > best_minor)) {
                best_major = major;
                best_minor = minor;
                found = true;
            }
        }
        RegCloseKey(versions);
        ITypeLib* raw = nullptr;
        if (!found ||
            FAILED(LoadRegTypeLib(guid, static_cast<WORD>(best_major),
                                  static_cast<WORD>(best_minor), 0, &raw)) ||
            !raw)
            continue;
        ComPtr<ITypeLib> library;
        library.Attach(raw);
        BSTR name = nullptr;
        // Member id -1 asks for the documentation of the library itself, here only its name. A
        // library without a name is left out, since the name is the key; two libraries of the same
        // name share one entry, and the later one stays.
        if (FAILED(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr)) || !name)
            continue;
        std::string text = automation::ToUtf8({name, SysStringLen(name)});
        SysFreeString(name);
        out[py::str(text)] = EnumerationsOf(library.get());
    }
    RegCloseKey(root);
    return out;
}

// The call lock of an object by its identity, alive while a handle of the object is.
std::shared_ptr<std::recursive_mutex> CallLockOf(IUnknown* identity) {
    static std::mutex table_lock;
    // Allocated once and never freed, so the table is still there for handles that are created
    // while the process shuts down. It holds weak pointers, so it does not keep a lock alive
    // itself.
    static auto* table = new std::unordered_map<IUnknown*, std::weak_ptr<std::recursive_mutex>>();
    std::lock_guard<std::mutex> guard(table_lock);
    std::weak_ptr<std::recursive_mutex>& entry = (*table)[identity];
    std::shared_ptr<std::recursive_mutex> lock = entry.lock();
    // An expired entry means that no handle uses the lock any more, and a new object may since
    // have got the same address. It then receives a new lock in the old entry.
    if (!lock) {
        lock = std::make_shared<std::recursive_mutex>();
        entry = lock;
    }
    // Entries of objects that are gone are dropped now and then.
    if (table->size() > 1024)
        std::erase_if(*table, [](const auto& item) { return item.second.expired(); });
    return lock;
}

// The parameters of the member `dispid` of that kind, as the type information describes them;
// none when it has no description.
std::vector<automation::ParamView> ParamsOfMember(IDispatch* dispatch, LONG dispid, int kind) {
    // Matching on the id alone would not do: the get and put forms of a property share a dispid
    // and can differ in their parameters.
    ComPtr<ITypeInfo> info = TypeInfoOf(dispatch);
    automation::TypeView view;
    if (!info || FAILED(automation::DescribeType(info.get(), &view))) return {};
    for (automation::MemberView& m : view.members)
        if (m.dispid == dispid && static_cast<int>(m.kind) == kind) return std::move(m.params);
    return {};
}

}  // namespace

// Takes any interface pointer of the object. One without IDispatch is still accepted: dispatch_
// stays empty, and Invoke answers with E_NOINTERFACE.
NativeObject::NativeObject(ComPtr<IUnknown> object) : unknown_(std::move(object)) {
    IDispatch* dispatch = nullptr;
    if (unknown_ &&
        SUCCEEDED(unknown_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) &&
        dispatch)
        dispatch_.Attach(dispatch);
    // The identity of an object is its IUnknown.
    IUnknown* identity = nullptr;
    if (unknown_ &&
        SUCCEEDED(unknown_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) &&
        identity) {
        // Clearing unknown_ releases the pointer that came in; the reference just obtained in
        // identity keeps the object alive until Attach takes it over.
        unknown_ = ComPtr<IUnknown>();
        unknown_.Attach(identity);
    }
    // This has to follow the switch to the identity pointer. Two handles reached through different
    // interfaces would otherwise get different locks, and their calls could overlap.
    calls_ = CallLockOf(unknown_.get());
}

// Returns (status, result, by-reference values, description, failing argument, source), with the
// failing argument as a zero-based position or None. A Python argument that cannot be converted
// raises instead, before anything is called. The positions in `missing` and in the (position,
// type) pairs of `byref` are zero-based too; one out of range raises IndexError.
py::tuple NativeObject::Invoke(LONG dispid, int kind, py::list args, py::list missing,
                               py::list byref, py::list names) {
    if (!dispatch_)
        return py::make_tuple(static_cast<ULONG>(E_NOINTERFACE), py::none(), py::list(), "",
                              py::none(), "");
    const size_t count = py::len(args);
    std::vector<bool> is_missing(count, false), is_by_ref(count, false);
    std::vector<VARTYPE> by_ref_type(count, VT_EMPTY);
    for (py::handle position : missing) is_missing.at(position.cast<size_t>()) = true;
    for (py::handle entry : byref) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
        size_t position = pair[0].cast<size_t>();
        is_by_ref.at(position) = true;
        by_ref_type.at(position) = static_cast<VARTYPE>(pair[1].cast<int>());
    }
    std::optional<std::vector<automation::ParamView>> params_of_member;  // read when needed
    // Values, and for by-reference arguments the storage that the callee writes back into.
    std::vector<Variant> values(count), storage(count);
    // The vectors get their full size before the loop because slots point into `storage`; growing
    // it later would leave those pointers dangling.
    std::vector<VARIANT> rgvarg(count);
    for (size_t i = 0; i < count; ++i) {
        // DISPPARAMS holds arguments in reverse: of three, argument 0 goes to rgvarg[2] and
        // argument 2 to rgvarg[0].
        VARIANT& slot = rgvarg[count - 1 - i];  // last argument first
        VariantInit(&slot);
        if (is_missing[i]) {
            // An omitted argument is still passed, as an error value with this code; that is how
            // automation marks an optional argument that was not given.
            slot.vt = VT_ERROR;
            slot.scode = DISP_E_PARAMNOTFOUND;
            continue;
        }
        try {
            values[i] = ArgumentToVariant(args[i], i, dispid, kind, &params_of_member);
        } catch (py::builtin_exception& e) {
            // The message names the argument: its parameter's name, else its position.
            std::string which = i < py::len(names) ? "'" + names[i].cast<std::string>() + "'"
                                                   : std::to_string(i + 1);
            std::string text = "argument " + which + ": " + e.what();
            // The same Python exception type is thrown again with the longer text, so callers can
            // still tell a wrong type from a bad value.
            if (dynamic_cast<py::type_error*>(&e)) throw py::type_error(text);
            throw py::value_error(text);
        }
        if (!is_by_ref[i]) {
            slot = values[i].Raw();  // borrowed: `values` keeps ownership
            continue;
        }
        VARTYPE vt = by_ref_type[i];
        // For a by-reference VARIANT the callee may store any type, so the value goes over
        // unconverted. A typed parameter needs storage of exactly its own type, hence the
        // conversion in the other branch.
        if (vt == VT_VARIANT) {
            storage[i] = values[i];
            slot.vt = VT_BYREF | VT_VARIANT;
            slot.pvarVal = storage[i].get();
        } else {
            HRESULT hr = S_OK;
            storage[i] = values[i].ConvertedTo(vt, &hr);
            if (FAILED(hr))
                return py::make_tuple(static_cast<ULONG>(hr), py::none(), py::list(),
                                      "argument " + std::to_string(i + 1) +
                                          " cannot be converted for a by-reference parameter",
                                      py::int_(i), "");
            slot.vt = VT_BYREF | vt;
            slot.byref = &storage[i].get()->lVal;  // the value's place in the union
        }
    }
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(count), 0};
    // A property assignment must name its new value with DISPID_PROPERTYPUT. The value is the
    // caller's last argument, so the reversal puts it in rgvarg[0], where the one named argument
    // is expected: (index, value) becomes value, index.
    if (kind == DISPATCH_PROPERTYPUT || kind == DISPATCH_PROPERTYPUTREF) {
        params.rgdispidNamedArgs = &put_id;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO info{};
    constexpr UINT kNoArgument = ~0u;
    // Starts at a value no argument count reaches, so a callee that leaves it alone is not taken
    // to have blamed argument 0.
    UINT arg_error = kNoArgument;
    WORD flags = static_cast<WORD>(kind);
    // A method call goes out with both flags (1 | 2 = 3), so a member that is really a property
    // with a result answers too. A property read is narrowed again to its own flag, 2.
    if (kind == DISPATCH_METHOD || kind == DISPATCH_PROPERTYGET)
        flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (kind == DISPATCH_PROPERTYGET) flags = DISPATCH_PROPERTYGET;
    HRESULT hr = S_OK;
    {
        // The call may take time (a file opened, read or written) or wait: other Python threads
        // run meanwhile. The arguments are native values by now; an event raised during the call
        // takes the lock back in its handler. The thread's error record is this thread's own.
        py::gil_scoped_release unlocked;
        // Taken after the interpreter's lock is released and given back before that is regained.
        // Waiting here with the interpreter's lock held could deadlock with a thread that is
        // inside a call and needs it for an event handler. The lock is recursive because such a
        // handler may call the same object again.
        std::lock_guard<std::recursive_mutex> turn(*calls_);
        // Drops a record left by earlier work on this thread, which FailureText would otherwise
        // report as the cause of this failure.
        HostClearError();
        hr = dispatch_->Invoke(dispid, GUID_NULL, 0, flags, &params, result.get(), &info,
                               &arg_error);
    }
    std::string description, source;
    if (FAILED(hr)) {
        description = FailureText(info);
        if (info.bstrSource)
            source = automation::ToUtf8({info.bstrSource, SysStringLen(info.bstrSource)});
    }
    // The failing argument, for the statuses that name one: rgvarg counts from the last.
    py::object argument = py::none();
    // With three arguments, an arg_error of 0 means the last one, position 3 - 1 - 0 = 2. For
    // other statuses the index carries no meaning and None is returned.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTFOUND) &&
        arg_error < count)
        argument = py::int_(count - 1 - arg_error);
    // Both texts have been copied out by now; the strings they came from are freed here.
    ClearExcepInfo(info);
    py::list outs;
    // One entry for each by-reference argument, in the caller's order, also when the call failed
    // or the argument was marked missing, so the caller can pair them by position.
    for (size_t i = 0; i < count; ++i)
        if (is_by_ref[i]) outs.append(FromVariant(storage[i].Raw()));
    return py::make_tuple(static_cast<ULONG>(hr),
                          FAILED(hr) ? py::none() : FromVariant(result.Raw()), outs, description,
                          argument, source);
}

// Converts one argument of Invoke. The member's parameters are looked up at most once per call,
// and only when a bytes or path argument turns up: `params` carries them from one argument to the
// next, and a member without a description is remembered as an empty list.
Variant NativeObject::ArgumentToVariant(py::handle value, size_t position, LONG dispid, int kind,
                                        std::optional<std::vector<automation::ParamView>>* params) {
    // bytes and path objects stand for a file name where the member asks for a string; elsewhere
    // bytes stay an array of bytes.
    if (py::isinstance<py::bytes>(value) ||
        (!py::isinstance<py::str>(value) && PyObject_HasAttrString(value.ptr(), "__fspath__"))) {
        if (!*params) *params = ParamsOfMember(dispatch_.get(), dispid, kind);
        // The file-name reading applies to by-value string parameters alone. If the position lies
        // beyond the described parameters, or FileNameToVariant gives nothing, the value takes the
        // ordinary conversion below.
        if (position < (*params)->size() && (**params)[position].vt == VT_BSTR &&
            !(**params)[position].by_ref)
            if (std::optional<Variant> name = FileNameToVariant(value, (**params)[position].name))
                return std::move(*name);
    }
    return ToVariant(value);
}

// None means that the object offers no usable type information, as distinct from a type with an
// empty member list. The get and put forms of a property appear as separate members with the same
// dispid.
py::object NativeObject::Describe() const {
    ComPtr<ITypeInfo> info = TypeInfoOf(dispatch_.get());
    automation::TypeView view;
    if (!info || FAILED(automation::DescribeType(info.get(), &view))) return py::none();
    py::dict out;
    out["name"] = view.name;
    out["help"] = view.help;
    py::list members;
    for (const automation::MemberView& m : view.members) {
        py::dict member;
        member["name"] = m.name;
        member["help"] = m.help;
        member["dispid"] = static_cast<LONG>(m.dispid);
        member["kind"] = static_cast<int>(m.kind);
        member["params"] = ParamsOf(m);
        member["result_vt"] = static_cast<int>(m.result_vt);
        members.append(member);
    }
    out["members"] = members;
    return out;
}

py::dict NativeObject::Enumerations() const {
    // The nested temporaries live until the whole expression is done, so the raw pointers passed
    // along stay valid. Each step accepts a null from the one before, and an object without type
    // information ends up with an empty dict.
    return EnumerationsOf(LibraryOf(TypeInfoOf(dispatch_.get()).get()).get());
}

// An object's own type does not name its events, so they are found through its library: the
// coclass whose default interface is this object's type also names a default source interface, and
// the members of that one are the events. The result maps each name to (dispid, parameter names).
py::dict NativeObject::Events() const {
    py::dict out;
    ComPtr<ITypeInfo> info = TypeInfoOf(dispatch_.get());
    automation::TypeView own;
    if (!info || FAILED(automation::DescribeType(info.get(), &own))) return out;
    ComPtr<ITypeLib> library = LibraryOf(info.get());
    for (const automation::TypeView& type : TypesOf(library.get())) {
        if (type.kind != TKIND_COCLASS) continue;
        bool is_ours = false;
        GUID source = GUID_NULL;
        for (const automation::ImplTypeView& impl : type.implemented) {
            bool is_default = impl.flags & IMPLTYPEFLAG_FDEFAULT;
            bool is_source = impl.flags & IMPLTYPEFLAG_FSOURCE;
            // Compared by GUID, since the object's type and the coclass entry are described
            // separately. A default entry carrying the source flag is the outgoing interface and
            // must not count as the object's own.
            if (is_default && !is_source && impl.guid == own.guid) is_ours = true;
            if (is_default && is_source) source = impl.guid;
        }
        // A coclass that matches but has no default source interface does not end the search; a
        // later one may still supply the events.
        if (!is_ours || source == GUID_NULL) continue;
        ITypeInfo* raw = nullptr;
        if (FAILED(library->GetTypeInfoOfGuid(source, &raw)) || !raw) break;
        ComPtr<ITypeInfo> events;
        events.Attach(raw);
        automation::TypeView view;
        if (FAILED(automation::DescribeType(events.get(), &view))) break;
        for (const automation::MemberView& m : view.members) {
            py::list names;
            for (const automation::ParamView& p : m.params) names.append(p.name);
            out[py::str(m.name)] = py::make_tuple(static_cast<LONG>(m.dispid), names);
        }
        break;
    }
    return out;
}

// Returns (status, object or None, reason), so a failure to create reaches Python as data and not
// as an exception.
py::tuple Create(const std::string& prog_id_or_clsid) {
    IUnknown* raw = nullptr;
    HRESULT hr = S_OK;
    std::string reason;
    {
        // Loading a server library and looking up the registry take time: other threads run.
        py::gil_scoped_release unlocked;
        // Emptied first so that a message from an earlier attempt is not given as the reason for
        // this one.
        registry::SetLastErrorMessage("");
        hr = registry::CreateInstance(prog_id_or_clsid, nullptr, IID_IUnknown,
                                      reinterpret_cast<void**>(&raw));
        // Success without an object is turned into a failure, so the code below can rely on a
        // non-null pointer.
        if (SUCCEEDED(hr) && !raw) hr = E_UNEXPECTED;
        if (FAILED(hr)) reason = registry::LastErrorMessage();
    }
    if (FAILED(hr)) return py::make_tuple(static_cast<ULONG>(hr), py::none(), reason);
    ComPtr<IUnknown> object;
    object.Attach(raw);
    // A control draws on, and calls, the form that places it: without one its members fail or do
    // nothing, so it is refused here with the way to place it.
    IUnknown* control = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IControl, reinterpret_cast<void**>(&control))) &&
        control) {
        // The interface was asked for only to see whether it exists, so its reference is given
        // back at once; the object itself is released when `object` goes out of scope.
        control->Release();
        return py::make_tuple(static_cast<ULONG>(E_UNEXPECTED), py::none(),
                              prog_id_or_clsid +
                                  " is a control and needs a host: place it with "
                                  "orvela.HeadlessHost().place('" +
                                  prog_id_or_clsid + "')");
    }
    return py::make_tuple(static_cast<ULONG>(hr), NativeObject(std::move(object)), "");
}

void BindObjects(py::module_& m) {
    // No constructor is bound, so Python cannot build a handle by itself; it receives one from a
    // call such as `create`.
    py::class_<NativeObject>(m, "NativeObject")
        .def("invoke", &NativeObject::Invoke, py::arg("dispid"), py::arg("kind"), py::arg("args"),
             py::arg("missing"), py::arg("byref"), py::arg("names"))
        .def("describe", &NativeObject::Describe)
        .def("enumerations", &NativeObject::Enumerations)
        .def("events", &NativeObject::Events)
        .def("same", &NativeObject::Same)
        .def("identity",
             [](const NativeObject& o) { return reinterpret_cast<uintptr_t>(o.Unknown()); })
        .def("has_dispatch", [](const NativeObject& o) { return o.Dispatch() != nullptr; });
    m.def("create", &Create, py::arg("prog_id"));
    m.def("type_libraries", &TypeLibraries,
          "Every registered type library as {name: {enum name: {member: value}}}.");
    m.def("set_object_factory", &SetObjectFactory);
}

}  // namespace pyauto
