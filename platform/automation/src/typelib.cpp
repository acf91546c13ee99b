// ITypeLib and ITypeInfo over a parsed library description.
#include "automation/typelib.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "automation/codepage.h"
#include "text/ascii.h"
#include "typelib_model.h"

namespace automation::tlb {
namespace {

// Parses a library description from text and serves it through ITypeLib and ITypeInfo objects.
// LoadTypeLibFromText builds one TypeLibImpl, which owns the parsed Library and creates a
// TypeInfoImpl for each type, plus a second one for each dual interface. These type infos read
// straight from the library's model and share its reference count, so holding one keeps the whole
// library alive. Descriptors handed out are separate allocations that must go back through the
// matching Release method. The message of the latest load is kept per thread for LastTypeLibError.
thread_local std::string t_last_error;

// The remaining bits are the type's index in the library, so type 3 is href 3 and its twin is
// 0x80000003.
constexpr HREFTYPE kTwinBit = 0x80000000u;  // href of the other view of a dual interface

// Asked of a type info, answers with the TypeInfoImpl itself (no reference taken): how the
// library recognises its own type infos.
constexpr IID kIidTypeInfoModel = {
    0x6b1f4c2e, 0x93a0, 0x4d57, {0x8e, 0x21, 0x5c, 0x0b, 0x7d, 0x44, 0xa9, 0x13}};

// What an empty text becomes in PutString.
enum class EmptyText { kAsEmptyString, kAsNull };

// Allocates a BSTR from UTF-8 into *out when out is given; an empty text gives a null BSTR with
// EmptyText::kAsNull.
HRESULT PutString(std::string_view utf8, EmptyText empty, BSTR* out) {
    // Callers pass null for the parts of a documentation request they do not want, so this counts
    // as success.
    if (!out) return S_OK;
    *out = nullptr;
    if (utf8.empty() && empty == EmptyText::kAsNull) return S_OK;
    std::u16string w = FromUtf8(utf8);
    *out = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    // An empty text that gets this far still yields a non-null BSTR of length 0, so null here
    // means the allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A FUNCDESC with the storage it points into; standard layout, so the FUNCDESC* handed out is also
// the address of the holder.
struct FuncHolder {
    // Must stay the first member: ReleaseFuncDesc casts the FUNCDESC pointer back to the holder.
    FUNCDESC fd;
    // Parameters visible in the view, packed from the front without gaps.
    ELEMDESC* elems;
    // Pool from which FillTypeDesc takes the targets of VT_PTR levels.
    TYPEDESC* nodes;
    // Indexed by the parameter's place in the member, hidden ones included, so an entry here need
    // not line up with the one in elems. Reach it through pparamdescex.
    PARAMDESCEX* defaults;
};

// Keeps an enum constant's value in the same allocation as the descriptor that points to it. As
// with FuncHolder, the descriptor must come first, because ReleaseVarDesc casts its address back.
struct VarHolder {
    VARDESC vd;
    VARIANT value;
};

class TypeLibImpl;

// One view of one type. It has no reference count of its own: AddRef and Release go to the
// library, which owns this object and the Type it points to. Both raw pointers therefore stay
// valid as long as a reference to the library or to any of its type infos is held.
class TypeInfoImpl final : public ITypeInfo {
  public:
    // How a type info shows its interface: as the dispatch interface, or (the twin of a dual
    // interface) as its function table.
    enum class View { kDispatch, kVtable };

    TypeInfoImpl(TypeLibImpl* lib, const Type* type, UINT index, View view)
        : lib_(lib), type_(type), index_(index), vtable_(view == View::kVtable) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
            *ppv = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        // The pointer stored is a TypeInfoImpl*, which is the type ModelOf casts back to. As no
        // reference is taken, the receiver must not call Release for it.
        if (riid == kIidTypeInfoModel) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    const Type* Model() const { return type_; }
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** pp) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** pp) override;
    HRESULT GetVarDesc(UINT index, VARDESC** pp) override;
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT cMax, UINT* pcNames) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRef) override;
    HRESULT GetImplTypeFlags(UINT index, INT* pFlags) override;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* ids) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx,
                             BSTR* file) override;
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** pp) override;
    HRESULT GetContainingTypeLib(ITypeLib** pp, UINT* pIndex) override;
    void ReleaseTypeAttr(TYPEATTR* p) override { delete p; }
    void ReleaseFuncDesc(FUNCDESC* p) override;
    void ReleaseVarDesc(VARDESC* p) override;

  private:
    // True for both views of a dual interface, since the model's kind stays TKIND_DISPATCH even
    // when GetTypeAttr reports TKIND_INTERFACE for the twin.
    bool IsInterface() const { return type_->kind == TKIND_DISPATCH; }
    // Whether parameter p of a member shows in this view (the dispatch view hides the retval).
    bool Shows(const Param& p) const { return vtable_ || !(p.flags & PARAMFLAG_FRETVAL); }
    // Returns the first member with the id. A property's get and put can share one, and then
    // GetNames and GetDocumentation describe whichever is declared first.
    const Member* FindMember(MEMBERID memid) const {
        for (const Member& m : type_->members)
            if (m.id == memid) return &m;
        return nullptr;
    }

    TypeLibImpl* lib_;
    const Type* type_;
    UINT index_;
    bool vtable_;
};

// Owner of the parsed model and of all type infos made from it. The type infos hold pointers into
// lib_.types, so that vector must not grow, shrink or be replaced after construction.
class TypeLibImpl final : public ITypeLib {
  public:
    // The type infos take addresses from the member lib_, not from the parameter, which has been
    // moved from by then. twins_ gets a null entry for each type that is not dual, so one index
    // works for both vectors.
    explicit TypeLibImpl(Library lib) : lib_(std::move(lib)) {
        for (UINT i = 0; i < lib_.types.size(); ++i) {
            infos_.push_back(std::make_unique<TypeInfoImpl>(this, &lib_.types[i], i,
                                                            TypeInfoImpl::View::kDispatch));
            twins_.push_back(lib_.types[i].dual
                                 ? std::make_unique<TypeInfoImpl>(this, &lib_.types[i], i,
                                                                  TypeInfoImpl::View::kVtable)
                                 : nullptr);
        }
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeLib) {
            *ppv = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because refs_ no longer exists once the object has
        // deleted itself. The delete also destroys every type info.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(lib_.types.size()); }

    // Hands out the dispatch view of a dual interface. The twin is reached through
    // GetRefTypeOfImplType with index -1, followed by GetRefTypeInfo.
    HRESULT GetTypeInfo(UINT index, ITypeInfo** pp) override {
        if (!pp) return E_INVALIDARG;
        *pp = nullptr;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pp = infos_[index].get();
        (*pp)->AddRef();
        return S_OK;
    }

    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_INVALIDARG;
        if (index >= lib_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = lib_.types[index].kind;
        return S_OK;
    }

    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** pp) override {
        if (!pp) return E_INVALIDARG;
        *pp = nullptr;
        // Types without a GUID hold GUID_NULL, so that value is refused as a key; otherwise a
        // search for it would return the first such type.
        for (UINT i = 0; i < lib_.types.size(); ++i)
            if (lib_.types[i].guid == guid && guid != GUID_NULL) return GetTypeInfo(i, pp);
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetLibAttr(TLIBATTR** pp) override {
        if (!pp) return E_INVALIDARG;
        *pp = new (std::nothrow) TLIBATTR{};
        if (!*pp) return E_OUTOFMEMORY;
        (*pp)->guid = lib_.guid;
        (*pp)->lcid = lib_.lcid;
        (*pp)->syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
        (*pp)->wMajorVerNum = lib_.major;
        (*pp)->wMinorVerNum = lib_.minor;
        (*pp)->wLibFlags = 0;
        return S_OK;
    }

    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* ctx, BSTR* file) override {
        const std::string* n;
        const std::string* h;
        DWORD c;
        // Index -1 stands for the library itself; 0 and up are its types.
        if (index == -1) {
            n = &lib_.name;
            h = &lib_.help;
            c = lib_.help_context;
        } else if (index >= 0 && static_cast<size_t>(index) < lib_.types.size()) {
            n = &lib_.types[index].name;
            h = &lib_.types[index].help;
            c = lib_.types[index].help_context;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return Document(*n, *h, c, name, doc, ctx, file);
    }

    HRESULT IsName(LPOLESTR buf, ULONG, BOOL* found) override {
        if (!buf || !found) return E_INVALIDARG;
        *found = FALSE;
        std::string wanted = ToUtf8(buf);
        const std::string* hit = nullptr;
        // Keeps the first match in declaration order, looking at a type's name, then its members
        // with their parameters, then its enum values. That decides which spelling is written back
        // if the library holds several.
        auto check = [&](const std::string& n) {
            if (!hit && text::EqualsIgnoreCase(n, wanted)) hit = &n;
        };
        for (const Type& t : lib_.types) {
            check(t.name);
            for (const Member& m : t.members) {
                check(m.name);
                for (const Param& p : m.params) check(p.name);
            }
            for (const EnumValue& v : t.values) check(v.name);
        }
        if (hit) {
            *found = TRUE;
            // The copy writes no terminator; the one already in buf stays in place because the
            // length is unchanged.
            std::u16string w = FromUtf8(*hit);  // same length: only letter case differs
            std::copy(w.begin(), w.end(), buf);
        }
        return S_OK;
    }

    // On entry *pcFound is the room in infos and ids, on return the number filled. With room 0
    // both arrays may be null, as the loop does not run. Parameter names are not searched, unlike
    // in IsName.
    HRESULT FindName(LPOLESTR buf, ULONG, ITypeInfo** infos, MEMBERID* ids,
                     USHORT* pcFound) override {
        if (!buf || !pcFound || (*pcFound && (!infos || !ids))) return E_INVALIDARG;
        std::string wanted = ToUtf8(buf);
        USHORT cap = *pcFound, found = 0;
        for (UINT i = 0; i < lib_.types.size() && found < cap; ++i) {
            const Type& t = lib_.types[i];
            // Each type yields at most one result. A match on the type's own name wins and leaves
            // the id at MEMBERID_NIL; otherwise the first matching member or enum value supplies
            // it.
            MEMBERID id = MEMBERID_NIL;
            bool hit = text::EqualsIgnoreCase(t.name, wanted);
            for (const Member& m : t.members)
                if (!hit && text::EqualsIgnoreCase(m.name, wanted)) hit = true, id = m.id;
            for (size_t v = 0; v < t.values.size(); ++v)
                if (!hit && text::EqualsIgnoreCase(t.values[v].name, wanted))
                    hit = true, id = EnumMemberId(v);
            if (!hit) continue;
            infos[found] = infos_[i].get();
            // The caller owns one reference per returned entry and must release each.
            infos[found]->AddRef();
            ids[found] = id;
            ++found;
        }
        *pcFound = found;
        return S_OK;
    }

    void ReleaseTLibAttr(TLIBATTR* p) override { delete p; }

    // Shared by libraries, types, members and enum values. Outputs are cleared first so that none
    // is left undefined on failure. An empty name becomes an empty BSTR, an empty help text a null
    // one, and the file is always null.
    static HRESULT Document(const std::string& n, const std::string& h, DWORD c, BSTR* name,
                            BSTR* doc, DWORD* ctx, BSTR* file) {
        if (name) *name = nullptr;
        if (doc) *doc = nullptr;
        if (file) *file = nullptr;
        if (ctx) *ctx = c;
        HRESULT hr = PutString(n, EmptyText::kAsEmptyString, name);
        if (SUCCEEDED(hr)) hr = PutString(h, EmptyText::kAsNull, doc);
        if (FAILED(hr)) {
            // The name may already be allocated when the help text fails. It is freed here so that
            // a failed call leaves the caller nothing to free; SysFreeString accepts null if the
            // name itself failed.
            if (name) SysFreeString(*name), *name = nullptr;
        }
        return hr;
    }

    // Returns a borrowed pointer; GetRefTypeInfo adds the reference. The result is null for an
    // index past the end, and also for a twin href whose type is not dual.
    ITypeInfo* Info(HREFTYPE ref) {
        UINT index = ref & ~kTwinBit;
        if (index >= infos_.size()) return nullptr;
        if (ref & kTwinBit) return twins_[index].get();
        return infos_[index].get();
    }
    const Library& Description() const { return lib_; }

  private:
    // Starts at 1 for the caller that receives the new library, and counts references to the
    // library and its type infos together.
    std::atomic<ULONG> refs_{1};
    Library lib_;
    std::vector<std::unique_ptr<TypeInfoImpl>> infos_;
    std::vector<std::unique_ptr<TypeInfoImpl>> twins_;
};

ULONG TypeInfoImpl::AddRef() {
    return lib_->AddRef();
}
ULONG TypeInfoImpl::Release() {
    return lib_->Release();
}

HRESULT TypeInfoImpl::GetTypeAttr(TYPEATTR** pp) {
    if (!pp) return E_INVALIDARG;
    auto* a = new (std::nothrow) TYPEATTR{};
    *pp = a;
    if (!a) return E_OUTOFMEMORY;
    a->guid = type_->guid;
    a->lcid = lib_->Description().lcid;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    // The twin presents itself as a plain interface, but the switch below must still use the
    // model's kind to reach the TKIND_DISPATCH case.
    a->typekind = vtable_ ? TKIND_INTERFACE : type_->kind;
    a->cbAlignment = sizeof(void*);
    a->wTypeFlags = type_->flags;
    switch (type_->kind) {
        case TKIND_ENUM:
            a->cVars = static_cast<WORD>(type_->values.size());
            a->cbSizeInstance = sizeof(LONG);
            a->cbAlignment = sizeof(LONG);
            break;
        case TKIND_DISPATCH:
            a->cFuncs = static_cast<WORD>(type_->members.size());
            a->cbSizeInstance = sizeof(void*);
            // Seven slots belong to IDispatch, including the three of IUnknown. With 5 members and
            // 8-byte pointers the twin reports (7 + 5) * 8 = 96 bytes, the dispatch view 56.
            a->cbSizeVft =
                static_cast<WORD>((7 + (vtable_ ? type_->members.size() : 0)) * sizeof(void*));
            break;
        case TKIND_COCLASS:
            a->cImplTypes = static_cast<WORD>(type_->impls.size());
            a->cbSizeInstance = sizeof(void*);
            break;
        default:
            break;
    }
    return S_OK;
}

// Fills td for a type, dropping `drop` levels of pointer (the retval shown as the result).
void FillTypeDesc(const TypeRef& t, int drop, TYPEDESC* td, TYPEDESC*& pool) {
    // A type with two pointer levels and drop 1 becomes one VT_PTR node leading to the base type.
    // With none left, td itself receives the base type.
    int ptrs = t.pointers - drop;
    TYPEDESC* cur = td;
    for (int i = 0; i < ptrs; ++i) {
        cur->vt = VT_PTR;
        // pool is passed by reference, so successive calls carry on through the same array. There
        // is no bounds check here; the caller has to size the array for all its types.
        cur->lptdesc = pool++;
        cur = cur->lptdesc;
    }
    cur->vt = t.base;
    if (t.base == VT_USERDEFINED) cur->hreftype = t.href;
}

HRESULT TypeInfoImpl::GetFuncDesc(UINT index, FUNCDESC** pp) {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    if (!IsInterface() || index >= type_->members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const Member& m = type_->members[index];
    // Zero initialisation matters: if one of the allocations below fails, ReleaseFuncDesc sees
    // null arrays and a parameter count of 0.
    auto* h = new (std::nothrow) FuncHolder{};
    if (!h) return E_OUTOFMEMORY;
    size_t n = m.params.size();
    h->elems = new (std::nothrow) ELEMDESC[n + 1]{};
    // Two nodes for each parameter and two for the result, which covers two pointer levels apiece.
    h->nodes = new (std::nothrow) TYPEDESC[2 * (n + 1)]{};
    h->defaults = new (std::nothrow) PARAMDESCEX[n + 1]{};
    if (!h->elems || !h->nodes || !h->defaults) {
        ReleaseFuncDesc(&h->fd);
        return E_OUTOFMEMORY;
    }
    FUNCDESC& fd = h->fd;
    fd.memid = m.id;
    fd.funckind = vtable_ ? FUNC_PUREVIRTUAL : FUNC_DISPATCH;
    fd.invkind = m.kind;
    fd.callconv = CC_STDCALL;
    // Slots are counted after the seven of IDispatch, so with 8-byte pointers member 0 sits at
    // offset 56 and member 2 at 72.
    fd.oVft = static_cast<SHORT>(vtable_ ? (7 + index) * sizeof(void*) : 0);
    fd.lprgelemdescParam = h->elems;
    TYPEDESC* pool = h->nodes;
    SHORT count = 0;
    for (size_t i = 0; i < n; ++i) {
        const Param& p = m.params[i];
        // From a hidden parameter on, count lags behind i. Descriptors are packed by count, while
        // defaults are stored by i.
        if (!Shows(p)) continue;
        ELEMDESC& e = h->elems[count++];
        FillTypeDesc(p.type, 0, &e.tdesc, pool);
        e.paramdesc.wParamFlags = p.flags;
        if (p.flags & PARAMFLAG_FOPT) ++fd.cParamsOpt;
        if (p.flags & PARAMFLAG_FHASDEFAULT) {
            PARAMDESCEX& ex = h->defaults[i];
            ex.cBytes = sizeof ex;
            HRESULT hr = ValueToVariant(p.default_value, &ex.varDefaultValue);
            if (FAILED(hr)) {
                // ReleaseFuncDesc walks cParams entries, so the count must be set first or string
                // defaults of earlier parameters would leak. The failing parameter has no
                // pparamdescex yet and is passed over.
                fd.cParams = count;
                ReleaseFuncDesc(&fd);
                return hr;
            }
            e.paramdesc.pparamdescex = &ex;
        }
    }
    fd.cParams = count;
    if (vtable_) {
        // In the function table the call returns an HRESULT and the retval stays among the
        // parameters.
        fd.elemdescFunc.tdesc.vt = VT_HRESULT;
    } else if (m.has_retval) {
        // The retval is taken to be the last parameter. It is declared as a pointer to the result,
        // so one level is dropped: a pointer to VT_BSTR shows as a VT_BSTR result.
        FillTypeDesc(m.params.back().type, 1, &fd.elemdescFunc.tdesc, pool);
    } else {
        fd.elemdescFunc.tdesc.vt = VT_VOID;
    }
    *pp = &fd;
    return S_OK;
}

void TypeInfoImpl::ReleaseFuncDesc(FUNCDESC* p) {
    if (!p) return;
    auto* h = reinterpret_cast<FuncHolder*>(p);
    if (h->defaults) {
        // Of the default values, strings are the ones freed separately; the rest goes with the
        // arrays. cParams must still hold the value GetFuncDesc set.
        for (SHORT i = 0; i < p->cParams; ++i) {
            PARAMDESCEX* ex = h->elems[i].paramdesc.pparamdescex;
            if (ex && ex->varDefaultValue.vt == VT_BSTR) SysFreeString(ex->varDefaultValue.bstrVal);
        }
    }
    delete[] h->elems;
    delete[] h->nodes;
    delete[] h->defaults;
    delete h;
}

HRESULT TypeInfoImpl::GetVarDesc(UINT index, VARDESC** pp) {
    if (!pp) return E_INVALIDARG;
    *pp = nullptr;
    if (type_->kind != TKIND_ENUM || index >= type_->values.size()) return TYPE_E_ELEMENTNOTFOUND;
    auto* h = new (std::nothrow) VarHolder{};
    if (!h) return E_OUTOFMEMORY;
    h->value.vt = VT_I4;
    h->value.lVal = type_->values[index].value;
    // Enum values have no stored id; it is derived from their position. The name lookups use the
    // same function, so the ids agree.
    h->vd.memid = EnumMemberId(index);
    h->vd.lpvarValue = &h->value;
    h->vd.elemdescVar.tdesc.vt = VT_I4;
    h->vd.varkind = VAR_CONST;
    *pp = &h->vd;
    return S_OK;
}

void TypeInfoImpl::ReleaseVarDesc(VARDESC* p) {
    delete reinterpret_cast<VarHolder*>(p);
}

// Gives the member's name first, then its parameters as seen in this view. An enum value has just
// its own name. If cMax is smaller than the list, the rest is dropped and *pcNames tells how many
// were written.
HRESULT TypeInfoImpl::GetNames(MEMBERID memid, BSTR* names, UINT cMax, UINT* pcNames) {
    if (!pcNames || (cMax && !names)) return E_INVALIDARG;
    *pcNames = 0;
    std::vector<const std::string*> found;
    if (type_->kind == TKIND_ENUM) {
        for (size_t i = 0; i < type_->values.size(); ++i)
            if (EnumMemberId(i) == memid) found.push_back(&type_->values[i].name);
    } else if (const Member* m = FindMember(memid)) {
        found.push_back(&m->name);
        for (const Param& p : m->params)
            if (Shows(p)) found.push_back(&p.name);
    }
    if (found.empty()) return TYPE_E_ELEMENTNOTFOUND;
    UINT n = 0;
    for (; n < found.size() && n < cMax; ++n) {
        HRESULT hr = PutString(*found[n], EmptyText::kAsEmptyString, &names[n]);
        if (FAILED(hr)) {
            // Names already handed over are taken back, and *pcNames is still 0, so the caller has
            // nothing to free.
            for (UINT k = 0; k < n; ++k) SysFreeString(names[k]), names[k] = nullptr;
            return hr;
        }
    }
    *pcNames = n;
    return S_OK;
}

HRESULT TypeInfoImpl::GetRefTypeOfImplType(UINT index, HREFTYPE* pRef) {
    if (!pRef) return E_INVALIDARG;
    if (type_->kind == TKIND_COCLASS) {
        if (index >= type_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pRef = type_->impls[index].href;
        return S_OK;
    }
    // On a dual interface, index -1 asks for the other view. For type 3 the dispatch view answers
    // 0x80000003 and the twin answers 3, so asking twice leads back to the start.
    if (type_->dual && index == static_cast<UINT>(-1)) {
        *pRef = vtable_ ? index_ : (index_ | kTwinBit);
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoImpl::GetImplTypeFlags(UINT index, INT* pFlags) {
    if (!pFlags) return E_INVALIDARG;
    if (type_->kind != TKIND_COCLASS || index >= type_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pFlags = type_->impls[index].flags;
    return S_OK;
}

HRESULT TypeInfoImpl::GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* ids) {
    if (!names || !ids || cNames == 0) return E_INVALIDARG;
    // MEMBERID_NIL marks a name as unresolved; the checks below rely on it, and callers can see
    // which names failed.
    for (UINT i = 0; i < cNames; ++i) ids[i] = MEMBERID_NIL;
    std::string wanted = ToUtf8(names[0] ? names[0] : u"");
    if (type_->kind == TKIND_ENUM) {
        for (size_t i = 0; i < type_->values.size(); ++i)
            if (text::EqualsIgnoreCase(type_->values[i].name, wanted)) ids[0] = EnumMemberId(i);
        // Enum values take no parameters, so any further name makes the call fail, even though
        // ids[0] may have been filled.
        if (ids[0] == MEMBERID_NIL || cNames > 1) return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    // Every member of that name (a property's get and put share it) offers its parameters.
    std::vector<const Member*> members;
    for (const Member& m : type_->members)
        if (text::EqualsIgnoreCase(m.name, wanted)) members.push_back(&m);
    if (members.empty()) return DISP_E_UNKNOWNNAME;
    ids[0] = members.front()->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < cNames; ++i) {
        std::string param = ToUtf8(names[i] ? names[i] : u"");
        for (const Member* m : members) {
            // The position counts visible parameters, matching the order in this view's FUNCDESC.
            // If a get has (Index, retval) and its put has (Index, Value), "Value" is not found in
            // the get and resolves to 1 through the put.
            MEMBERID pos = 0;
            for (const Param& p : m->params) {
                if (!Shows(p)) continue;
                if (text::EqualsIgnoreCase(p.name, param)) {
                    ids[i] = pos;
                    break;
                }
                ++pos;
            }
            if (ids[i] != MEMBERID_NIL) break;
        }
        // The loop goes on after a failure so that the remaining names are still resolved.
        if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeInfoImpl::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx,
                                       BSTR* file) {
    // MEMBERID_NIL asks about the type itself rather than one of its members.
    if (memid == MEMBERID_NIL)
        return TypeLibImpl::Document(type_->name, type_->help, type_->help_context, name, doc, ctx,
                                     file);
    if (type_->kind == TKIND_ENUM) {
        for (size_t i = 0; i < type_->values.size(); ++i)
            if (EnumMemberId(i) == memid)
                return TypeLibImpl::Document(type_->values[i].name, type_->values[i].help, 0, name,
                                             doc, ctx, file);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (const Member* m = FindMember(memid))
        return TypeLibImpl::Document(m->name, m->help, 0, name, doc, ctx, file);
    return TYPE_E_ELEMENTNOTFOUND;
}

// Accepts the hrefs given by GetRefTypeOfImplType, with or without the twin bit. The caller owns
// the reference added here.
HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** pp) {
    if (!pp) return E_INVALIDARG;
    *pp = lib_->Info(ref);
    if (!*pp) return TYPE_E_ELEMENTNOTFOUND;
    (*pp)->AddRef();
    return S_OK;
}

// Either output may be null if the caller does not want it. The library is returned with a
// reference of its own.
HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** pp, UINT* pIndex) {
    if (pIndex) *pIndex = index_;
    if (pp) {
        *pp = lib_;
        lib_->AddRef();
    }
    return S_OK;
}

}  // namespace

// Gives the parsed Type behind a type info of this library's making, or null when the object does
// not answer to the private id. The result is borrowed and lasts as long as the library does.
const Type* ModelOf(ITypeInfo* info) {
    void* p = nullptr;
    if (!info || FAILED(info->QueryInterface(kIidTypeInfoModel, &p)) || !p) return nullptr;
    return static_cast<TypeInfoImpl*>(p)->Model();
}

}  // namespace automation::tlb

HRESULT LoadTypeLibFromText(std::string_view text, ITypeLib** out, std::string* error) {
    using namespace automation::tlb;
    std::string message;
    HRESULT hr = E_OUTOFMEMORY;
    // Running out of memory while parsing or building is turned into a result code here, so
    // bad_alloc does not reach the caller. *out has been set to null before either step.
    try {
        if (!out) {
            message = "no place for the type library (null pointer)";
            hr = E_POINTER;
        } else {
            *out = nullptr;
            Library lib;
            hr = ParseLibrary(text, &lib, &message);
            if (SUCCEEDED(hr)) *out = new TypeLibImpl(std::move(lib));
        }
    } catch (const std::bad_alloc&) {
        message = "out of memory";
        hr = E_OUTOFMEMORY;
    }
    // Storing the message can itself run out of memory. That is swallowed so that the result code
    // of the load is still returned. The stored text is replaced after successful loads too.
    try {
        t_last_error = message;
        if (error) *error = message;
    } catch (const std::bad_alloc&) {
    }
    return hr;
}

HRESULT LoadTypeLibFromText(std::string_view text, ITypeLib** out) {
    return LoadTypeLibFromText(text, out, nullptr);
}

// Returns a copy, so a later load on this thread does not change text already fetched.
std::string LastTypeLibError() {
    return automation::tlb::t_last_error;
}
