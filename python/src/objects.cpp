#include "objects.h"

#include <string>
#include <vector>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/typelib.h"
#include "automation/variant.h"
#include "host/error.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "values.h"

namespace pyauto {

namespace {

using automation::ComPtr;
using automation::Variant;

std::string Utf8(std::u16string_view text) {
    return automation::WideToAnsi(text, automation::CP_UTF8);
}

// The description of a failure: the exception record the callee filled, else the thread's error
// record (host services and controls leave their number and text there).
std::string FailureText(EXCEPINFO& info) {
    std::string text;
    if (info.bstrDescription)
        text = Utf8({info.bstrDescription, SysStringLen(info.bstrDescription)});
    LONG number = 0;
    BSTR description = nullptr;
    if (HostGetError(&number, &description)) {
        if (text.empty() && description) text = Utf8({description, SysStringLen(description)});
        SysFreeString(description);
        HostClearError();
    }
    return text;
}

void ClearExcepInfo(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info = EXCEPINFO{};
}

ComPtr<ITypeInfo> TypeInfoOf(IDispatch* dispatch) {
    ComPtr<ITypeInfo> info;
    UINT count = 0;
    if (!dispatch || FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0) return info;
    ITypeInfo* raw = nullptr;
    if (SUCCEEDED(dispatch->GetTypeInfo(0, 0, &raw)) && raw) info.Attach(raw);
    return info;
}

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
        param["optional"] = (p.flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0;
        param["out"] = (p.flags & PARAMFLAG_FOUT) != 0;
        params.append(param);
    }
    return params;
}

// The parameters of the member `dispid` of that kind, as the type information describes them;
// none when it has no description.
std::vector<automation::ParamView> ParamsOfMember(IDispatch* dispatch, LONG dispid, int kind) {
    ComPtr<ITypeInfo> info = TypeInfoOf(dispatch);
    automation::TypeView view;
    if (!info || FAILED(automation::DescribeType(info.get(), &view))) return {};
    for (automation::MemberView& m : view.members)
        if (m.dispid == dispid && static_cast<int>(m.kind) == kind) return std::move(m.params);
    return {};
}

}  // namespace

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
        unknown_ = ComPtr<IUnknown>();
        unknown_.Attach(identity);
    }
}

py::tuple NativeObject::Invoke(LONG dispid, int kind, py::list args, py::list missing,
                               py::list byref) {
    if (!dispatch_)
        return py::make_tuple(static_cast<ULONG>(E_NOINTERFACE), py::none(), py::list(), "");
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
    std::vector<VARIANT> rgvarg(count);
    for (size_t i = 0; i < count; ++i) {
        VARIANT& slot = rgvarg[count - 1 - i];  // last argument first
        VariantInit(&slot);
        if (is_missing[i]) {
            slot.vt = VT_ERROR;
            slot.scode = DISP_E_PARAMNOTFOUND;
            continue;
        }
        values[i] = ArgumentToVariant(args[i], i, dispid, kind, &params_of_member);
        if (!is_by_ref[i]) {
            slot = values[i].Raw();  // borrowed: `values` keeps ownership
            continue;
        }
        VARTYPE vt = by_ref_type[i];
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
                                          " cannot be converted for a by-reference parameter");
            slot.vt = VT_BYREF | vt;
            slot.byref = &storage[i].get()->lVal;  // the value's place in the union
        }
    }
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(count), 0};
    if (kind == DISPATCH_PROPERTYPUT || kind == DISPATCH_PROPERTYPUTREF) {
        params.rgdispidNamedArgs = &put_id;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO info{};
    UINT argError = 0;
    HostClearError();
    WORD flags = static_cast<WORD>(kind);
    if (kind == DISPATCH_METHOD || kind == DISPATCH_PROPERTYGET)
        flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (kind == DISPATCH_PROPERTYGET) flags = DISPATCH_PROPERTYGET;
    HRESULT hr =
        dispatch_->Invoke(dispid, GUID_NULL, 0, flags, &params, result.get(), &info, &argError);
    std::string description;
    if (FAILED(hr)) description = FailureText(info);
    ClearExcepInfo(info);
    py::list outs;
    for (size_t i = 0; i < count; ++i)
        if (is_by_ref[i]) outs.append(FromVariant(storage[i].Raw()));
    return py::make_tuple(static_cast<ULONG>(hr),
                          FAILED(hr) ? py::none() : FromVariant(result.Raw()), outs, description);
}

Variant NativeObject::ArgumentToVariant(py::handle value, size_t position, LONG dispid, int kind,
                                        std::optional<std::vector<automation::ParamView>>* params) {
    // bytes and path objects stand for a file name where the member asks for a string; elsewhere
    // bytes stay an array of bytes.
    if (py::isinstance<py::bytes>(value) ||
        (!py::isinstance<py::str>(value) && PyObject_HasAttrString(value.ptr(), "__fspath__"))) {
        if (!*params) *params = ParamsOfMember(dispatch_.get(), dispid, kind);
        if (position < (*params)->size() && (**params)[position].vt == VT_BSTR &&
            !(**params)[position].by_ref)
            if (std::optional<Variant> name = FileNameToVariant(value, (**params)[position].name))
                return std::move(*name);
    }
    return ToVariant(value);
}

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
    py::dict out;
    for (const automation::TypeView& type :
         TypesOf(LibraryOf(TypeInfoOf(dispatch_.get()).get()).get())) {
        if (type.kind != TKIND_ENUM) continue;
        py::dict values;
        for (const auto& [name, value] : type.values) values[py::str(name)] = value;
        out[py::str(type.name)] = values;
    }
    return out;
}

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
            if (is_default && !is_source && impl.guid == own.guid) is_ours = true;
            if (is_default && is_source) source = impl.guid;
        }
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

py::tuple Create(const std::string& prog_id_or_clsid) {
    IUnknown* raw = nullptr;
    registry::SetLastErrorMessage("");
    HRESULT hr = registry::CreateInstance(prog_id_or_clsid, nullptr, IID_IUnknown,
                                          reinterpret_cast<void**>(&raw));
    if (SUCCEEDED(hr) && !raw) hr = E_UNEXPECTED;
    if (FAILED(hr))
        return py::make_tuple(static_cast<ULONG>(hr), py::none(), registry::LastErrorMessage());
    ComPtr<IUnknown> object;
    object.Attach(raw);
    return py::make_tuple(static_cast<ULONG>(hr), NativeObject(std::move(object)), "");
}

void BindObjects(py::module_& m) {
    py::class_<NativeObject>(m, "NativeObject")
        .def("invoke", &NativeObject::Invoke, py::arg("dispid"), py::arg("kind"), py::arg("args"),
             py::arg("missing"), py::arg("byref"))
        .def("describe", &NativeObject::Describe)
        .def("enumerations", &NativeObject::Enumerations)
        .def("events", &NativeObject::Events)
        .def("same", &NativeObject::Same)
        .def("has_dispatch", [](const NativeObject& o) { return o.Dispatch() != nullptr; });
    m.def("create", &Create, py::arg("prog_id"));
    m.def("set_object_factory", &SetObjectFactory);
}

}  // namespace pyauto
