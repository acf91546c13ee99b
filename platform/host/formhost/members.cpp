// Type information and values of controls, for formhost.
#include "members.h"

#include <charconv>

#include "automation/codepage.h"
#include "text/ascii.h"

namespace formhost {

using automation::ComPtr;
using automation::Variant;

QString Q(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
std::u16string W(const QString& s) {
    return s.toStdU16String();
}

namespace {

ComPtr<ITypeInfo> TypeInfoOf(IDispatch* d) {
    ComPtr<ITypeInfo> info;
    if (d) d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    return info;
}

// A float as the shortest decimal that reads back as the same float (1.1f is 1.1, not
// 1.100000023841858).
double Shortest(float f) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, f).ptr;
    double d = f;
    std::from_chars(text, end, d);
    return d;
}

bool Unsigned(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

}  // namespace

std::vector<Member> MembersOf(IDispatch* control) {
    std::vector<Member> out;
    ComPtr<ITypeInfo> info = TypeInfoOf(control);
    automation::TypeView view;
    if (!info || FAILED(automation::DescribeType(info.get(), &view))) return out;
    for (const automation::MemberView& m : view.members) {
        if (m.kind == INVOKE_PROPERTYPUT || m.kind == INVOKE_PROPERTYPUTREF) {
            for (Member& other : out)
                if (other.id == m.dispid && other.kind == INVOKE_PROPERTYGET) other.settable = true;
            continue;
        }
        if (m.kind == INVOKE_PROPERTYGET && !m.params.empty()) continue;
        Member member;
        member.name = automation::FromUtf8(m.name);
        member.id = m.dispid;
        member.kind = m.kind;
        member.type = m.result_vt;
        out.push_back(member);
    }
    return out;
}

ComPtr<ITypeInfo> EventsOf(IDispatch* control) {
    ComPtr<ITypeInfo> info = TypeInfoOf(control);
    ComPtr<ITypeInfo> events;
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    TYPEATTR* attr = nullptr;
    if (!info || FAILED(info->GetContainingTypeLib(&lib, &index)) ||
        FAILED(info->GetTypeAttr(&attr)))
        return events;
    GUID iid = attr->guid;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
        ComPtr<ITypeInfo> coclass;
        if (FAILED(lib->GetTypeInfo(i, &coclass)) || FAILED(coclass->GetTypeAttr(&attr))) continue;
        WORD impls = attr->cImplTypes;
        coclass->ReleaseTypeAttr(attr);
        bool ours = false;
        ComPtr<ITypeInfo> source;
        for (UINT j = 0; j < impls; ++j) {
            INT flags = 0;
            HREFTYPE ref = 0;
            ComPtr<ITypeInfo> t;
            if (FAILED(coclass->GetImplTypeFlags(j, &flags)) ||
                FAILED(coclass->GetRefTypeOfImplType(j, &ref)) ||
                FAILED(coclass->GetRefTypeInfo(ref, &t)))
                continue;
            if (flags & IMPLTYPEFLAG_FSOURCE) {
                source = t;
            } else if (SUCCEEDED(t->GetTypeAttr(&attr))) {
                if (attr->guid == iid) ours = true;
                t->ReleaseTypeAttr(attr);
            }
        }
        if (ours) return source;
    }
    return events;
}

EventInfo DescribeEvent(ITypeInfo* events, DISPID id) {
    EventInfo out;
    automation::TypeView view;
    if (!events || FAILED(automation::DescribeType(events, &view))) return out;
    const automation::MemberView* m = view.Find(id, INVOKE_FUNC);
    if (!m) return out;
    out.name = automation::FromUtf8(m->name);
    for (const automation::ParamView& p : m->params) {
        out.params.push_back(automation::FromUtf8(p.name));
        out.types.push_back(p.vt);
    }
    return out;
}

bool IsSecret(std::u16string_view property) {
    return text::EqualsIgnoreCase(property, u"password");
}

std::string MaskAddressPassword(const std::string& text) {
    const size_t scheme = text.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = text.rfind('@');
    if (at == std::string::npos || at < start) return text;
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) return text;
    return text.substr(0, colon + 1) + kHidden + text.substr(at);
}

QString ShowValue(const VARIANT& raw, VARTYPE declared) {
    Variant copy;
    if (raw.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(copy.get(), &raw))) return "?";
        return ShowValue(*copy.get(), declared);
    }
    const VARIANT* v = &raw;
    if (v->vt == (VT_ARRAY | VT_UI1)) {
        LONG low = 0, high = -1;
        SafeArrayGetLBound(v->parray, 1, &low);
        SafeArrayGetUBound(v->parray, 1, &high);
        return QString("(%1 bytes)").arg(high - low + 1);
    }
    if (declared == VT_UI4 && (v->vt == VT_UI4 || v->vt == VT_I4))
        return QString("&H%1&").arg(uint(v->ulVal), 8, 16, QChar('0')).toUpper();
    if (v->vt == VT_BOOL) return v->boolVal ? "True" : "False";
    if (v->vt == VT_EMPTY) return "";
    Variant text;
    if (SUCCEEDED(VariantChangeType(text.get(), v, VARIANT_ALPHABOOL, VT_BSTR)) &&
        text.get()->bstrVal)
        return Q(std::u16string_view(text.get()->bstrVal, SysStringLen(text.get()->bstrVal)));
    return QString("(%1)").arg(v->vt);
}

Variant ParseValue(const QString& text) {
    QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith("&H", Qt::CaseInsensitive)) {
        QString digits = t.mid(2);
        if (digits.endsWith('&')) digits.chop(1);
        uint v = digits.toUInt(&ok, 16);
        if (ok) return Variant(int(v));
    }
    if (t.startsWith("0x", Qt::CaseInsensitive)) {
        uint v = t.mid(2).toUInt(&ok, 16);
        if (ok) return Variant(int(v));
    }
    return Variant(std::u16string_view(W(text)));
}

nlohmann::json ReportValue(const VARIANT& raw, VARTYPE declared) {
    if (raw.vt & VT_BYREF) {
        Variant copy;
        if (FAILED(VariantCopyInd(copy.get(), &raw))) return nullptr;
        return ReportValue(*copy.get(), declared);
    }
    const VARIANT& v = raw;
    if (declared == VT_VARIANT || declared == VT_EMPTY || declared == VT_VOID) declared = v.vt;
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return nullptr;
        case VT_BOOL:
            return v.boolVal != VARIANT_FALSE;
        case VT_BSTR:
            return automation::ToUtf8(
                std::u16string_view(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
        case VT_R4:
            return Shortest(v.fltVal);
        case VT_R8:
        case VT_DATE:
            return v.dblVal;
        case VT_CY:
            return double(v.cyVal.int64) / 10000;
        case VT_I1:
            return Unsigned(declared) ? nlohmann::json(uint8_t(v.cVal)) : nlohmann::json(v.cVal);
        case VT_UI1:
            return v.bVal;
        case VT_I2:
            return Unsigned(declared) ? nlohmann::json(uint16_t(v.iVal)) : nlohmann::json(v.iVal);
        case VT_UI2:
            return v.uiVal;
        case VT_I4:
        case VT_INT:
            return Unsigned(declared) ? nlohmann::json(uint32_t(v.lVal)) : nlohmann::json(v.lVal);
        case VT_UI4:
        case VT_UINT:
            return Unsigned(declared) || declared == v.vt ? nlohmann::json(v.ulVal)
                                                          : nlohmann::json(LONG(v.ulVal));
        case VT_I8:
            return v.llVal;
        case VT_UI8:
            return v.ullVal;
        case VT_ARRAY | VT_UI1: {
            LONG low = 0, high = -1;
            SafeArrayGetLBound(v.parray, 1, &low);
            SafeArrayGetUBound(v.parray, 1, &high);
            LONG length = high >= low ? high - low + 1 : 0;
            nlohmann::json first = nlohmann::json::array();
            BYTE* data = nullptr;
            if (length > 0 && SUCCEEDED(SafeArrayAccessData(v.parray, (void**)&data))) {
                for (LONG i = 0; i < length && i < 16; ++i) first.push_back(data[i]);
                SafeArrayUnaccessData(v.parray);
            }
            return {{"length", length}, {"first", first}};
        }
        default:
            return nullptr;
    }
}

}  // namespace formhost
