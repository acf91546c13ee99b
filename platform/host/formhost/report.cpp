// The elements and properties of formhost's --report.
#include "report.h"

#include "automation/codepage.h"
#include "members.h"

namespace formhost {

namespace {

double Twips(LONG pixels) {
    return double(host::PixelsToTwips(pixels));
}

LONG DrawnPixels(const host::Element& e) {
    OLE_COLOR back = host::ResolveColor(e.back_color());
    LONG count = 0;
    for (LONG y = 0; y < e.drawing().height(); ++y)
        for (LONG x = 0; x < e.drawing().width(); ++x)
            if (e.drawing().At(x, y) != back) ++count;
    return count;
}

nlohmann::json ElementEntry(const std::string& window, const std::string& name,
                            const host::Element& e, LONG left, LONG top, const char* kind) {
    bool captioned = e.kind() == ekLabel || e.kind() == ekButton || e.kind() == ekCheckBox ||
                     e.kind() == ekFrame || e.kind() == ekWindow;
    bool texted = e.kind() == ekTextBox || e.kind() == ekComboBox;
    nlohmann::json j = {
        {"window", window},
        {"name", name},
        {"index", e.index() >= 0 ? nlohmann::json(e.index()) : nlohmann::json(nullptr)},
        {"kind", kind},
        {"caption", captioned ? automation::ToUtf8(e.caption()) : ""},
        {"text", texted ? automation::ToUtf8(e.caption()) : ""},
        {"left", Twips(left)},
        {"top", Twips(top)},
        {"width", Twips(e.width())},
        {"height", Twips(e.height())},
        {"visible", e.visible()},
        {"enabled", e.enabled()},
        {"backColor", uint32_t(e.back_color())},
        {"foreColor", uint32_t(e.fore_color())},
        {"font",
         {{"name", automation::ToUtf8(e.font_name())},
          {"size", ReportValue(*automation::Variant(e.font_size()).get(), VT_R4)},
          {"bold", e.bold()},
          {"italic", e.italic()},
          {"underline", e.underline()}}},
    };
    if (e.kind() == ekShape) j["fillColor"] = uint32_t(e.fill_color());
    if (e.kind() == ekCheckBox) j["value"] = e.value();
    if (e.kind() == ekPictureBox) j["drawnPixels"] = DrawnPixels(e);
    return j;
}

void AddContainer(nlohmann::json* out, const std::string& window, const host::Element& c, LONG left,
                  LONG top, const char* kind) {
    out->push_back(ElementEntry(window, window, c, left, top, kind));
    for (const auto& child : c.children())
        out->push_back(ElementEntry(window, automation::ToUtf8(child->name()), *child.get(),
                                    child->left(), child->top(),
                                    host::ElementKindName(child->kind())));
}

void AddControl(nlohmann::json* out, host::ControlInstance* c) {
    const host::Element* surface = c->surface();
    if (!surface || !c->site()) return;
    AddContainer(out, c->name(), *surface, c->left(), c->top(), "surface");
    for (const auto& [name, window] : c->site()->windows())
        if (window->open())
            AddContainer(out, automation::ToUtf8(name), *window.get(), window->left(),
                         window->top(), "window");
    for (const auto& inner : c->nested()) AddControl(out, inner.get());
}

// A reported value with the password inside an address masked.
nlohmann::json MaskAddressPassword(nlohmann::json value) {
    if (!value.is_string()) return value;
    return formhost::MaskAddressPassword(value.get_ref<const std::string&>());
}

}  // namespace

nlohmann::json ElementsReport(const std::vector<host::ControlInstance*>& controls,
                              const std::vector<std::unique_ptr<host::PageInstance>>& pages) {
    nlohmann::json out = nlohmann::json::array();
    for (host::ControlInstance* c : controls) AddControl(&out, c);
    for (const auto& page : pages)
        if (page->site())
            AddContainer(&out, automation::ToUtf8(page->Title()), *page->surface(), 0, 0, "page");
    return out;
}

nlohmann::json PropertiesReport(host::ControlInstance* control) {
    nlohmann::json out = nlohmann::json::object();
    if (!control || !control->dispatch()) return out;
    for (const Member& m : MembersOf(control->dispatch())) {
        if (m.kind != INVOKE_PROPERTYGET) continue;
        std::string name = automation::ToUtf8(m.name);
        if (IsSecret(m.name)) {
            out[name] = kHidden;
            continue;
        }
        automation::Variant value;
        std::vector<VARIANT> none;
        HRESULT hr = host::InvokeByName(control->dispatch(), m.name, DISPATCH_PROPERTYGET, none,
                                        value.get(), nullptr);
        out[name] = FAILED(hr) ? nlohmann::json(nullptr)
                               : MaskAddressPassword(ReportValue(*value.get(), m.type));
    }
    return out;
}

}  // namespace formhost
