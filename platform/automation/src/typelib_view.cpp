// TypeView: a type read through the public ITypeInfo interface into plain C++ values.
#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/guard.h"
#include "automation/typelib.h"
#include "text/ascii.h"
#include "typelib_model.h"

namespace automation {
namespace {

// The automation type of a type description: enumerations are LONG, interfaces IDispatch; one
// level of pointer beyond the type's own means "by reference".
HRESULT Resolve(ITypeInfo* info, const TYPEDESC& desc, VARTYPE* vt, bool* by_ref) {
    // Each VT_PTR link is one level of indirection. The loop ends on the first description that is
    // not a pointer and leaves the number of levels in pointers; a link with no target fails with
    // E_UNEXPECTED.
    const TYPEDESC* td = &desc;
    int pointers = 0;
    while (td->vt == VT_PTR) {
        if (!td->lptdesc) return E_UNEXPECTED;
        td = td->lptdesc;
        ++pointers;
    }
    *vt = td->vt;
    if (td->vt == VT_USERDEFINED) {
        ComPtr<ITypeInfo> ref;
        HRESULT hr = info->GetRefTypeInfo(td->hreftype, &ref);
        if (FAILED(hr)) return hr;
        TYPEATTR* attr = nullptr;
        hr = ref->GetTypeAttr(&attr);
        if (FAILED(hr)) return hr;
        // The kind is copied out first because attr must not be read after ReleaseTypeAttr.
        TYPEKIND kind = attr->typekind;
        ref->ReleaseTypeAttr(attr);
        if (kind == TKIND_ENUM) {
            *vt = VT_I4;
        } else {
            *vt = VT_DISPATCH;
            // The first pointer belongs to the interface itself, so IFoo* counts 1 - 1 = 0 and is
            // by value, while IFoo** counts 2 - 1 = 1 and is by reference. A pointer to an
            // enumeration keeps its count of 1 and is by reference.
            --pointers;  // an interface is always held through a pointer
        }
    }
    *by_ref = pointers > 0;
    return S_OK;
}

HRESULT DescribeMember(ITypeInfo* info, UINT index, MemberView* out) {
    FUNCDESC* fd = nullptr;
    HRESULT hr = info->GetFuncDesc(index, &fd);
    if (FAILED(hr)) return hr;
    // The destructor hands the FUNCDESC back on every way out below, including the early error
    // returns. fd therefore stays readable for the whole function.
    struct Release {
        ITypeInfo* info;
        FUNCDESC* fd;
        ~Release() { info->ReleaseFuncDesc(fd); }
    } release{info, fd};

    out->dispid = fd->memid;
    out->kind = fd->invkind;
    // One slot for the member's own name plus one for each parameter: names[0] is the member and
    // names[i + 1] is parameter i. The same shift by one applies to texts below.
    std::vector<BSTR> names(static_cast<size_t>(fd->cParams) + 1, nullptr);
    UINT got = 0;
    hr = info->GetNames(fd->memid, names.data(), static_cast<UINT>(names.size()), &got);
    if (FAILED(hr)) return hr;
    std::vector<std::string> texts;
    // The caller owns the BSTRs that GetNames returns, so each one is freed as soon as its UTF-8
    // copy is made.
    for (UINT i = 0; i < got; ++i) {
        texts.push_back(ToUtf8({names[i], SysStringLen(names[i])}));
        SysFreeString(names[i]);
    }
    if (!texts.empty()) out->name = texts[0];
    {
        // Help text is optional: a failure here leaves out->help as it was and does not fail the
        // member.
        Bstr doc;
        if (SUCCEEDED(info->GetDocumentation(fd->memid, nullptr, &doc, nullptr, nullptr)))
            out->help = doc.ToUtf8();
    }
    // A property's get and put share a memid and GetNames answers for the first of them; the
    // library's own type infos tell each member's parameter names.
    if (const tlb::Type* type = tlb::ModelOf(info); type && index < type->members.size()) {
        const tlb::Member& m = type->members[index];
        // Only the member name in slot 0 is kept, and the model's parameter names follow it. For a
        // FUNC_DISPATCH member the retval parameter is skipped, since there it is the function's
        // result and has no entry in lprgelemdescParam; adding it would shift the names after it.
        texts.resize(1);
        for (const tlb::Param& p : m.params)
            if (!(p.flags & PARAMFLAG_FRETVAL) || fd->funckind != FUNC_DISPATCH)
                texts.push_back(p.name);
    }
    out->params.clear();
    for (SHORT i = 0; i < fd->cParams; ++i) {
        const ELEMDESC& e = fd->lprgelemdescParam[i];
        ParamView p;
        // There may be fewer names than parameters; the ones left over keep an empty name.
        if (static_cast<size_t>(i) + 1 < texts.size()) p.name = texts[i + 1];
        hr = Resolve(info, e.tdesc, &p.vt, &p.by_ref);
        if (FAILED(hr)) return hr;
        p.flags = e.paramdesc.wParamFlags;
        // The default is read only when the flag is set and the extended description is present,
        // because pparamdescex means nothing without the flag.
        if ((p.flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex)
            p.default_value = Variant(e.paramdesc.pparamdescex->varDefaultValue);
        out->params.push_back(std::move(p));
    }
    // An HRESULT return is the call's status and not a value, so it is reported like a function
    // that returns nothing.
    if (fd->elemdescFunc.tdesc.vt == VT_VOID || fd->elemdescFunc.tdesc.vt == VT_HRESULT) {
        out->result_vt = VT_VOID;
    } else {
        bool by_ref = false;
        hr = Resolve(info, fd->elemdescFunc.tdesc, &out->result_vt, &by_ref);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

// The kind is part of the key because a property's get and put share one name and one memid. The
// first match wins, and the pointer refers into members, so it is valid only while that vector is
// left unchanged.
const MemberView* TypeView::Find(std::string_view name, INVOKEKIND kind) const {
    for (const MemberView& m : members)
        if (m.kind == kind && text::EqualsIgnoreCase(m.name, name)) return &m;
    return nullptr;
}

const MemberView* TypeView::Find(MEMBERID dispid, INVOKEKIND kind) const {
    for (const MemberView& m : members)
        if (m.kind == kind && m.dispid == dispid) return &m;
    return nullptr;
}

HRESULT DescribeType(ITypeInfo* info, TypeView* out) {
    if (!info || !out) return E_INVALIDARG;
    return GuardStatus([&]() -> HRESULT {
        // Everything is gathered in a local view that is moved into *out as the last step, so a
        // failure part way leaves the caller's TypeView untouched.
        TypeView view;
        TYPEATTR* attr = nullptr;
        HRESULT hr = info->GetTypeAttr(&attr);
        if (FAILED(hr)) return hr;
        view.guid = attr->guid;
        view.kind = attr->typekind;
        view.flags = attr->wTypeFlags;
        // The counts drive the three loops below and are copied here because attr is given back
        // before they run.
        WORD c_funcs = attr->cFuncs, c_vars = attr->cVars, c_impl = attr->cImplTypes;
        info->ReleaseTypeAttr(attr);
        {
            Bstr name, doc;
            hr = info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            view.name = name.ToUtf8();
            view.help = doc.ToUtf8();
        }
        for (UINT i = 0; i < c_funcs; ++i) {
            MemberView m;
            hr = DescribeMember(info, i, &m);
            if (FAILED(hr)) return hr;
            view.members.push_back(std::move(m));
        }
        for (UINT i = 0; i < c_vars; ++i) {
            VARDESC* vd = nullptr;
            hr = info->GetVarDesc(i, &vd);
            if (FAILED(hr)) return hr;
            // Value and memid are taken before ReleaseVarDesc ends the life of vd. A variable
            // without a constant value is recorded as 0.
            LONG value = vd->lpvarValue ? vd->lpvarValue->lVal : 0;
            MEMBERID id = vd->memid;
            info->ReleaseVarDesc(vd);
            Bstr name;
            hr = info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            view.values.emplace_back(name.ToUtf8(), value);
        }
        for (UINT i = 0; i < c_impl; ++i) {
            ImplTypeView impl;
            HREFTYPE ref = 0;
            hr = info->GetRefTypeOfImplType(i, &ref);
            // Each step runs only if the one before it succeeded, so a single check after the
            // chain covers all three calls.
            if (SUCCEEDED(hr)) hr = info->GetImplTypeFlags(i, &impl.flags);
            ComPtr<ITypeInfo> other;
            if (SUCCEEDED(hr)) hr = info->GetRefTypeInfo(ref, &other);
            if (FAILED(hr)) return hr;
            Bstr name;
            hr = other->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            if (FAILED(hr)) return hr;
            impl.name = name.ToUtf8();
            TYPEATTR* a = nullptr;
            // The GUID is the one optional part of an implemented interface: if its attributes
            // can't be read, the entry is still added with its name and flags.
            if (SUCCEEDED(other->GetTypeAttr(&a))) {
                impl.guid = a->guid;
                other->ReleaseTypeAttr(a);
            }
            view.implemented.push_back(std::move(impl));
        }
        *out = std::move(view);
        return S_OK;
    });
}

}  // namespace automation
