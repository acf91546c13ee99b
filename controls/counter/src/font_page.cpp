// Font: the face, the size and the style flags of the first selected counter.
#include <string>

#include "automation/bstr.h"
#include "automation/variant.h"
#include "host/element_access.h"
#include "pages.h"

namespace dialix {

namespace {

struct Item {
    LONG kind;
    const char16_t* name;
    FLOAT left, top, width, height;
    const char16_t* caption;
    LONG tab;  // keyboard order
};

// The keyboard moves through the check boxes from top to bottom, the size box, the face box.
const Item kItems[] = {
    {ekCheckBox, u"chkFontUnderline", 120, 120, 2700, 285, u"FontUnderline", 0},
    {ekCheckBox, u"chkFontItalic", 120, 720, 2700, 285, u"FontItalic", 1},
    {ekCheckBox, u"chkFontBold", 120, 1230, 2700, 285, u"FontBold", 2},
    {ekCheckBox, u"chkFontStrikethru", 120, 1800, 2700, 285, u"FontStrikethru", 3},
    {ekCheckBox, u"chkFontTransparent", 120, 2280, 2700, 285, u"FontTransparent", 4},
    {ekLabel, u"lblFontName", 3000, 770, 2700, 240, u"FontName:", 7},
    {ekComboBox, u"Combo2", 3000, 960, 2655, 315, nullptr, 6},
    {ekLabel, u"lblFontSize", 2970, 1605, 2700, 240, u"FontSize:", 8},
    {ekComboBox, u"Combo1", 3000, 1800, 2655, 315, nullptr, 5},
};

bool IsStyleBox(const automation::Bstr& name) {
    for (const char16_t* box : {u"chkFontUnderline", u"chkFontItalic", u"chkFontBold",
                                u"chkFontStrikethru", u"chkFontTransparent"})
        if (name == box) return true;
    return false;
}

}  // namespace

HRESULT FontPage::OnInitialize() {
    return automation::GuardStatus([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenSurface());
        for (const Item& item : kItems) {
            ComPtr<IElement> e;
            RETURN_IF_FAILED(host::MakeElement(surface_.get(), item.kind, item.name, -1, item.left,
                                               item.top, item.width, item.height, &e));
            if (item.caption) RETURN_IF_FAILED(host::SetText(e.get(), epCaption, item.caption));
            RETURN_IF_FAILED(host::SetLong(e.get(), epTabIndex, item.tab));
        }
        // The faces of the screen's fonts, and one size per font from 8 upward.
        ComPtr<IElement> faces, sizes;
        RETURN_IF_FAILED(Element(u"Combo2", -1, &faces));
        RETURN_IF_FAILED(Element(u"Combo1", -1, &sizes));
        RETURN_IF_FAILED(faces->ClearItems());
        RETURN_IF_FAILED(sizes->ClearItems());
        LONG fonts = 0;
        RETURN_IF_FAILED(site_->GetFontCount(&fonts));
        for (LONG i = 0; i < fonts; ++i) {
            automation::Bstr face;
            RETURN_IF_FAILED(site_->GetFontName(i, &face));
            RETURN_IF_FAILED(faces->AddItem(face.get() ? face.get() : u""));
            std::u16string size = automation::FromUtf8(std::to_string(i + 8));
            RETURN_IF_FAILED(sizes->AddItem(size.c_str()));
        }
        return S_OK;
    });
}

namespace {

// The page's fields, in the order they are shown and applied: a counter property and the
// element that shows it, a combo box (text) or a check box (flag).
enum class Shown { kText, kCheckBox };
struct Field {
    const char16_t* property;
    const char16_t* element;
    Shown shown;
};
constexpr Field kFields[] = {
    {u"FontName", u"Combo2", Shown::kText},
    {u"FontTransparent", u"chkFontTransparent", Shown::kCheckBox},
    {u"FontStrikethru", u"chkFontStrikethru", Shown::kCheckBox},
    {u"FontBold", u"chkFontBold", Shown::kCheckBox},
    {u"FontItalic", u"chkFontItalic", Shown::kCheckBox},
    {u"FontSize", u"Combo1", Shown::kText},
    {u"FontUnderline", u"chkFontUnderline", Shown::kCheckBox},
};

}  // namespace

HRESULT FontPage::OnSelectionChanged() {
    // Reading the font properties makes the counter re-apply its fonts and layout, so the
    // counter on the form is brought in step whenever the page loads.
    return automation::GuardStatus([&]() -> HRESULT {
        for (const Field& f : kFields)
            RETURN_IF_FAILED(f.shown == Shown::kText ? ShowText(f.property, f.element, -1)
                                                     : ShowChecked(f.property, f.element));
        return S_OK;
    });
}

// In the order of the fields; a size that is not a number stops the apply there, with the writes
// before it made.
HRESULT FontPage::OnApplyChanges() {
    return automation::GuardStatus([&]() -> HRESULT {
        for (const Field& f : kFields)
            RETURN_IF_FAILED(f.shown == Shown::kText ? PutText(f.property, f.element, -1)
                                                     : PutChecked(f.property, f.element));
        return S_OK;
    });
}

// Typing a face name alone does not mark the page changed; choosing one from the list does.
HRESULT FontPage::ElementEvent(IElement* element, LONG event, SHORT, SHORT, FLOAT, FLOAT) {
    if (!element) return E_POINTER;
    return automation::GuardStatus([&]() -> HRESULT {
        automation::Bstr name;
        RETURN_IF_FAILED(element->GetName(&name));
        bool changes = (IsStyleBox(name) && event == eeClick) ||
                       (name == u"Combo1" && (event == eeChange || event == eeClick)) ||
                       (name == u"Combo2" && event == eeClick);
        return changes ? MarkChanged() : S_OK;
    });
}

}  // namespace dialix
