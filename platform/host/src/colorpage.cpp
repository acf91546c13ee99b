// The host's standard colour page: edits every colour property (OLE_COLOR) of the first selected
// control, by typed value or from a palette of sixteen colours.
#include <cstdio>
#include <cwchar>

#include "automation/codepage.h"
#include "automation/object.h"
#include "automation/typelib.h"
#include "colorpage.h"
#include "host/host.h"
#include "values.h"

namespace host {

using automation::ComPtr;

namespace {

// The position in this table is also the lblPalette element's index. OLE_COLOR keeps red in the
// low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr OLE_COLOR kPalette[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                    0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                    0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Always eight digits, so red (0xFF) gives "&H000000FF&". That is 11 characters plus the
// terminator, which fits in buf.
std::u16string Hex(OLE_COLOR c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "&H%08X&", unsigned(c));
    return automation::FromUtf8(buf);
}

// "&H0000FF&", "0x0000FF" or a decimal number.
bool ParseColor(std::u16string text, OLE_COLOR* out) {
    // The text is trimmed of spaces, then a prefix selects base 16 and is removed, and strtoull
    // has to consume all that remains. On failure *out is left untouched.
    std::string t = automation::ToUtf8(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t start = t.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    t = t.substr(start);
    int base = 10;
    if (t.size() > 2 && (t.compare(0, 2, "&H") == 0 || t.compare(0, 2, "&h") == 0)) {
        t = t.substr(2);
        // The closing '&' is optional. "&H&" ends up empty here and is rejected below.
        if (!t.empty() && t.back() == '&') t.pop_back();
        base = 16;
    } else if (t.size() > 2 && (t.compare(0, 2, "0x") == 0 || t.compare(0, 2, "0X") == 0)) {
        t = t.substr(2);
        base = 16;
    }
    // Ten characters are enough for the largest decimal value, 4294967295.
    if (t.empty() || t.size() > 10) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, base);
    // A leftover character such as the 'x' in "12x" leaves *end non-zero. "-1" wraps round to a
    // huge unsigned value and fails the range test.
    if (!end || *end || v > 0xFFFFFFFFull) return false;
    *out = OLE_COLOR(v);
    return true;
}

// The page works on a copy of the selection. OnSelectionChanged reads the colours into names_,
// values_ and dirty_, element events change only that copy, and OnApplyChanges writes the changed
// entries back through the site. SetPageSite must come before OnInitialize, which builds the
// elements that the later calls look up by name.
class ColorPage final : public automation::ComObject<ColorPage, IPropertyPage, IElementEvents> {
  public:
    using Base = automation::ComObject<ColorPage, IPropertyPage, IElementEvents>;
    // The host's own page: no library to keep loaded.
    static constexpr bool kCountsInModule = false;

    HRESULT SetPageSite(IPropertyPageSite* site) override {
        site_ = ComPtr<IPropertyPageSite>(site);
        // Clearing the site also drops the surface, so the page holds no reference to either.
        if (!site) surface_ = ComPtr<IContainer>();
        return S_OK;
    }
    HRESULT OnInitialize() override {
        if (!site_) return E_UNEXPECTED;
        HRESULT hr = site_->GetSurface(&surface_);
        if (FAILED(hr)) return hr;
        surface_->SetExtent(5925, 3495);
        Make(ekLabel, u"lblProperty", -1, 120, 120, 2400, 255, u"Properties:");
        Make(ekComboBox, u"cboProperty", -1, 120, 360, 2400, 315, u"");
        Make(ekLabel, u"lblColor", -1, 120, 840, 2400, 255, u"Color:");
        Make(ekTextBox, u"txtColor", -1, 120, 1080, 2400, 285, u"");
        IElement* sample = Make(ekShape, u"shpSample", -1, 2760, 360, 1500, 1005, u"");
        VARIANT solid;
        SetI4(&solid, fsSolid);
        if (sample) sample->SetProperty(epFillStyle, &solid);
        // Two rows of eight cells, 300 units apart. For i = 9 the column is 1 and the row is 1, so
        // the cell sits at 420, 1860.
        for (LONG i = 0; i < 16; ++i) {
            IElement* cell = Make(ekLabel, u"lblPalette", i, FLOAT(120 + (i % 8) * 300),
                                  FLOAT(1560 + (i / 8) * 300), 285, 285, u"");
            VARIANT c;
            SetI4(&c, LONG(kPalette[i]));
            if (cell) {
                cell->SetProperty(epBackColor, &c);
                // c is reused, now for the border style, because the back colour has already been
                // set.
                SetI4(&c, bdFixedSingle);
                cell->SetProperty(epBorderStyle, &c);
            }
        }
        return S_OK;
    }
    HRESULT OnSelectionChanged() override {
        names_.clear();
        values_.clear();
        dirty_.clear();
        ComPtr<IDispatch> control;
        HRESULT hr = site_->GetSelectedControl(0, &control);
        if (FAILED(hr)) return hr;
        // Fills names_ only. The loop below adds one value and one flag per name, which keeps the
        // three vectors in step.
        ListColorProperties(control.get());
        for (const auto& name : names_) {
            VARIANT v;
            SetEmpty(&v);
            hr = site_->GetSelectedProperty(name.c_str(), &v);
            if (FAILED(hr)) return hr;
            double d = 0;
            ToDouble(&v, &d);
            // A colour with the top bit set may arrive as a negative number: 0x80000005 read as a
            // signed long is -2147483643. Going through LONG restores the same bits, whereas
            // converting a negative double straight to an unsigned type is undefined.
            values_.push_back(d < 0 ? OLE_COLOR(LONG(d)) : OLE_COLOR(d));
            dirty_.push_back(false);
        }
        ComPtr<IElement> combo = Get(u"cboProperty");
        combo->ClearItems();
        for (const auto& name : names_) combo->AddItem(name.c_str());
        VARIANT index;
        // The first property is preselected, and -1 means the control has none to edit.
        SetI4(&index, names_.empty() ? -1 : 0);
        combo->SetProperty(epListIndex, &index);
        current_ = names_.empty() ? -1 : 0;
        return ShowCurrent();
    }
    HRESULT OnApplyChanges() override {
        for (size_t i = 0; i < names_.size(); ++i) {
            // Only edited properties are written, so the others are not set again to the value
            // they were read with.
            if (!dirty_[i]) continue;
            VARIANT v;
            SetI4(&v, LONG(values_[i]));
            HRESULT hr = site_->PutSelectedProperty(names_[i].c_str(), &v);
            if (FAILED(hr)) return hr;
            // Cleared only once the put has succeeded. If a later property fails, it and those
            // after it stay dirty and a further apply tries them again.
            dirty_[i] = false;
        }
        return S_OK;
    }
    HRESULT GetTitle(BSTR* title) override {
        if (!title) return E_POINTER;
        *title = SysAllocString(u"Color");
        return S_OK;
    }

    HRESULT ElementEvent(IElement* element, LONG event, SHORT, SHORT, FLOAT, FLOAT) override {
        Element* e = static_cast<Element*>(element);
        // Handled before the range check below, since this is the event that sets current_.
        if (e->name() == u"cboProperty" && event == eeClick) {
            current_ = e->list_index();
            return ShowCurrent();
        }
        // Choose indexes values_ and dirty_ without a check of its own, so both calls to it depend
        // on this test.
        if (current_ < 0 || size_t(current_) >= values_.size()) return S_OK;
        if (e->name() == u"txtColor" && event == eeChange) {
            OLE_COLOR c = 0;
            if (!ParseColor(e->caption(), &c)) return S_OK;  // not a colour yet: keep typing
            // Passing false leaves the text box alone. Rewriting it in the &H form would disturb
            // what the user is still typing.
            return Choose(c, false);
        }
        if (e->name() == u"lblPalette" && event == eeClick && e->index() >= 0 && e->index() < 16)
            return Choose(kPalette[e->index()], true);
        return S_OK;
    }

  private:
    // Creates an element on the surface and places it. The result is null on failure and otherwise
    // a borrowed pointer that the caller must not release. An index of -1 is used for single
    // elements, and 0 upwards for the palette cells that share a name.
    IElement* Make(LONG kind, const char16_t* name, LONG index, FLOAT l, FLOAT t, FLOAT w, FLOAT h,
                   std::u16string_view caption) {
        IElement* e = nullptr;
        if (FAILED(surface_->CreateElement(kind, name, index, &e))) return nullptr;
        e->Move(l, t, w, h);
        if (!caption.empty()) {
            VARIANT v;
            SetText(&v, caption);
            e->SetProperty(epCaption, &v);
            // The string made for v is still the page's to free after the property has been set.
            SysFreeString(v.bstrVal);
        }
        e->Release();  // the surface keeps it
        return e;
    }
    // Looks up a single element by name, using the same index of -1 that Make was given.
    ComPtr<IElement> Get(const char16_t* name) {
        ComPtr<IElement> e;
        surface_->GetElement(name, -1, &e);
        return e;
    }
    // Appends to names_ each property that has both a parameterless getter returning VT_UI4, the
    // type underlying OLE_COLOR, and a setter. If the control gives no type information, the list
    // stays empty.
    void ListColorProperties(IDispatch* control) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* attr = nullptr;
        if (FAILED(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) || !info ||
            FAILED(info->GetTypeAttr(&attr)))
            return;
        // Copied out because attr may not be used after ReleaseTypeAttr.
        WORD count = attr->cFuncs;
        info->ReleaseTypeAttr(attr);
        std::vector<MEMBERID> gets, puts;
        for (UINT i = 0; i < count; ++i) {
            FUNCDESC* f = nullptr;
            if (FAILED(info->GetFuncDesc(i, &f))) continue;
            // A property's getter and setter are separate function entries with the same member
            // id. They are collected apart and matched afterwards, so their order in the type
            // information doesn't matter.
            if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0 &&
                f->elemdescFunc.tdesc.vt == VT_UI4)
                gets.push_back(f->memid);
            if (f->invkind == INVOKE_PROPERTYPUT) puts.push_back(f->memid);
            info->ReleaseFuncDesc(f);
        }
        for (MEMBERID id : gets) {
            // A getter without a matching setter is read-only, so there would be no way to apply
            // an edit.
            if (std::find(puts.begin(), puts.end(), id) == puts.end()) continue;
            BSTR name = nullptr;
            UINT got = 0;
            if (SUCCEEDED(info->GetNames(id, &name, 1, &got)) && got == 1) {
                names_.emplace_back(name, SysStringLen(name));
                SysFreeString(name);
            }
        }
    }
    // Records the colour for the current property and tells the site there is something to apply.
    // The control itself is unchanged until OnApplyChanges. current_ must be a valid index.
    HRESULT Choose(OLE_COLOR c, bool show_text) {
        values_[size_t(current_)] = c;
        dirty_[size_t(current_)] = true;
        site_->SetChanged(VARIANT_TRUE);
        return show_text ? ShowCurrent() : ShowSample();
    }
    // Brings the text box and the sample into line with current_. With no property selected, the
    // text is emptied.
    HRESULT ShowCurrent() {
        ComPtr<IElement> text = Get(u"txtColor");
        VARIANT v;
        SetText(&v, current_ >= 0 ? Hex(values_[size_t(current_)]) : u"");
        text->SetProperty(epCaption, &v);
        SysFreeString(v.bstrVal);
        return ShowSample();
    }
    HRESULT ShowSample() {
        ComPtr<IElement> sample = Get(u"shpSample");
        VARIANT v;
        // With no property selected the sample is filled with 0, which is black.
        SetI4(&v, current_ >= 0 ? LONG(values_[size_t(current_)]) : 0);
        return sample->SetProperty(epFillColor, &v);
    }

    ComPtr<IPropertyPageSite> site_;
    ComPtr<IContainer> surface_;
    // names_, values_ and dirty_ are parallel: entry i of each describes the same property, and
    // the combo box lists the names in that order.
    std::vector<std::u16string> names_;
    std::vector<OLE_COLOR> values_;
    std::vector<bool> dirty_;
    // Index into the three vectors, taken from the combo box's list index, or -1 for no property.
    LONG current_ = -1;
};

}  // namespace

IUnknown* NewStandardColorPage() {
    // Detach hands the reference over to the caller, who must release it. The cast picks one of
    // the two interface bases to supply the IUnknown.
    return static_cast<IPropertyPage*>(ColorPage::Base::Make().Detach());
}

}  // namespace host
