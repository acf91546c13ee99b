/*
 * Moves values between a page's elements and the properties of the selected control, through a
 * site and a surface that the helpers share. Attach has to supply the site before OpenSurface can
 * ask it for the surface, and elements can be looked up only after that. The Show helpers read a
 * property and then write an element, while the Put helpers go the other way. A failing HRESULT
 * ends a helper at once and is passed to the caller.
 */
#include "automation/variant.h"
#include "host/element_access.h"
#include "pages.h"

namespace dialix {

namespace {
constexpr FLOAT kPageWidth = 5925, kPageHeight = 3495;
}

HRESULT PageBase::Attach(IPropertyPageSite* site) {
    site_ = site;
    // With the site gone the surface is dropped too, so a later Element call answers E_UNEXPECTED
    // instead of reaching into the old page.
    if (!site) surface_ = nullptr;
    return S_OK;
}

HRESULT PageBase::OpenSurface(const OLE_COLOR* back_color) {
    if (!site_) return E_UNEXPECTED;
    RETURN_IF_FAILED(site_->GetSurface(&surface_));
    // The colour comes first: the surface's drawing is made in it when it takes its size.
    if (back_color) {
        ComPtr<IElement> page;
        RETURN_IF_FAILED(host::ContainerElement(surface_.get(), &page));
        RETURN_IF_FAILED(host::SetLong(page.get(), epBackColor, LONG(*back_color)));
    }
    return surface_->SetExtent(kPageWidth, kPageHeight);
}

HRESULT PageBase::Element(const char16_t* name, LONG index, IElement** element) {
    if (!surface_) return E_UNEXPECTED;
    return surface_->GetElement(name, index, element);
}

HRESULT PageBase::MarkChanged() {
    if (!site_) return E_UNEXPECTED;
    return site_->SetChanged(VARIANT_TRUE);
}

// Only the value 1 counts as checked; another value gives false. On failure *checked keeps what
// the caller put there.
HRESULT PageBase::IsChecked(const char16_t* name, bool* checked) {
    ComPtr<IElement> box;
    RETURN_IF_FAILED(Element(name, -1, &box));
    LONG value = 0;
    RETURN_IF_FAILED(host::GetLong(box.get(), epValue, &value));
    *checked = value == 1;
    return S_OK;
}

HRESULT PageBase::GetProperty(const char16_t* name, VARIANT* value) {
    if (!site_) return E_UNEXPECTED;
    return site_->GetSelectedProperty(name, value);
}

HRESULT PageBase::PutProperty(const char16_t* name, const VARIANT& value) {
    if (!site_) return E_UNEXPECTED;
    return site_->PutSelectedProperty(name, &value);
}

HRESULT PageBase::PutText(const char16_t* property, const char16_t* element, LONG index) {
    ComPtr<IElement> e;
    RETURN_IF_FAILED(Element(element, index, &e));
    automation::Variant text;
    RETURN_IF_FAILED(e->GetProperty(epCaption, &text));
    return PutProperty(property, *text.get());
}

HRESULT PageBase::PutChecked(const char16_t* property, const char16_t* box) {
    bool checked = false;
    RETURN_IF_FAILED(IsChecked(box, &checked));
    return PutProperty(property, *automation::Variant(checked).get());
}

HRESULT PageBase::ShowText(const char16_t* property, const char16_t* element, LONG index) {
    automation::Variant value;
    RETURN_IF_FAILED(GetProperty(property, &value));
    std::u16string text;
    RETURN_IF_FAILED(host::VariantToText(*value.get(), &text));
    ComPtr<IElement> e;
    RETURN_IF_FAILED(Element(element, index, &e));
    return host::SetText(e.get(), epCaption, text);
}

HRESULT PageBase::ShowChecked(const char16_t* property, const char16_t* box) {
    automation::Variant value;
    RETURN_IF_FAILED(GetProperty(property, &value));
    // The property may arrive in another variant type, and boolVal is meaningful only once the
    // variant holds VT_BOOL.
    RETURN_IF_FAILED(value.ChangeType(VT_BOOL));
    ComPtr<IElement> e;
    RETURN_IF_FAILED(Element(box, -1, &e));
    return host::SetLong(e.get(), epValue, value.get()->boolVal != VARIANT_FALSE ? 1 : 0);
}

}  // namespace dialix
