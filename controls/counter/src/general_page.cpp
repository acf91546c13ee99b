// General: the number, the delay, the enabled flag and the cell count of the first selected
// counter.
#include "automation/bstr.h"
#include "automation/variant.h"
#include "host/element_access.h"
#include "pages.h"

namespace dialix {

namespace {

constexpr LONG kNumber = 0, kDelay = 1;  // the two Text1 boxes
constexpr LONG kPlus = 0, kMinus = 1;    // the two Command1 buttons

struct Item {
    LONG kind;
    const char16_t* name;
    LONG index;
    FLOAT left, top, width, height;
    const char16_t* caption;
    const char16_t* tooltip;  // null: none
    bool framed;              // labels: centred in a fixed single border
    LONG tab;                 // keyboard order
};

// The keyboard moves through the delay box, the number box, the check box, "+" and "-".
const Item kItems[] = {
    {ekCheckBox, u"chkEnabled", -1, 2160, 720, 1860, 285, u"Enabled", nullptr, false, 2},
    {ekLabel, u"lblNumber", 0, 1080, 1320, 1485, 240, u"Number:",
     u"The number to display. It's a LONG integer expression", true, 5},
    {ekLabel, u"lblNumber", 2, 2880, 1320, 1485, 240, u"Delay:",
     u"This value is expressed in Milliseconds", true, 6},
    {ekTextBox, u"Text1", kNumber, 1110, 1635, 1455, 285, u"0", nullptr, false, 1},
    {ekTextBox, u"Text1", kDelay, 2910, 1635, 1455, 285, u"0", nullptr, false, 0},
    {ekLabel, u"Label1", -1, 1800, 2400, 1455, 255, u"Number of Cells", nullptr, true, 7},
    {ekTextBox, u"Text2", -1, 3360, 2370, 255, 285, u"5", nullptr, false, 8},
    {ekButton, u"Command1", kPlus, 3600, 2340, 255, 195, u"+", nullptr, false, 3},
    {ekButton, u"Command1", kMinus, 3600, 2520, 255, 195, u"-", nullptr, false, 4},
};

}  // namespace

HRESULT GeneralPage::OnInitialize() {
    return automation::GuardStatus([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenSurface());
        for (const Item& item : kItems) {
            ComPtr<IElement> e;
            RETURN_IF_FAILED(host::MakeElement(surface_.get(), item.kind, item.name, item.index,
                                               item.left, item.top, item.width, item.height, &e));
            RETURN_IF_FAILED(host::SetText(e.get(), epCaption, item.caption));
            RETURN_IF_FAILED(host::SetLong(e.get(), epTabIndex, item.tab));
            if (item.tooltip) RETURN_IF_FAILED(host::SetText(e.get(), epToolTip, item.tooltip));
            if (item.framed) {
                RETURN_IF_FAILED(host::SetLong(e.get(), epAlignment, alCenter));
                RETURN_IF_FAILED(host::SetLong(e.get(), epBorderStyle, bdFixedSingle));
            }
        }
        // The cell count changes only through "+" and "-".
        ComPtr<IElement> count;
        RETURN_IF_FAILED(Element(u"Text2", -1, &count));
        return host::SetBool(count.get(), epEnabled, false);
    });
}

HRESULT GeneralPage::OnSelectionChanged() {
    return automation::GuardStatus([&]() -> HRESULT {
        // Checked when the flag's lowest bit is set (true is -1, and a stray 1 counts too).
        automation::Variant enabled;
        RETURN_IF_FAILED(GetProperty(u"Enabled", &enabled));
        RETURN_IF_FAILED(enabled.ChangeType(VT_BOOL));
        ComPtr<IElement> box;
        RETURN_IF_FAILED(Element(u"chkEnabled", -1, &box));
        RETURN_IF_FAILED(host::SetLong(box.get(), epValue, (enabled.get()->boolVal & 1) ? 1 : 0));
        RETURN_IF_FAILED(ShowText(u"Delay", u"Text1", kDelay));
        RETURN_IF_FAILED(ShowText(u"Number", u"Text1", kNumber));
        return ShowText(u"Cell", u"Text2", -1);
    });
}

// In this order; a value that its property cannot take stops the apply there, with the writes
// before it made.
HRESULT GeneralPage::OnApplyChanges() {
    return automation::GuardStatus([&]() -> HRESULT {
        RETURN_IF_FAILED(PutChecked(u"Enabled", u"chkEnabled"));
        RETURN_IF_FAILED(PutText(u"Delay", u"Text1", kDelay));
        RETURN_IF_FAILED(PutText(u"Number", u"Text1", kNumber));
        return PutText(u"Cell", u"Text2", -1);
    });
}

HRESULT GeneralPage::StepCells(int step) {
    ComPtr<IElement> count;
    RETURN_IF_FAILED(Element(u"Text2", -1, &count));
    automation::Variant text;
    RETURN_IF_FAILED(count->GetProperty(epCaption, &text));
    automation::Variant value;
    RETURN_IF_FAILED(VariantChangeType(&value, text.get(), 0, VT_R8));
    automation::Variant stepped(value.get()->dblVal + step);
    std::u16string written;
    RETURN_IF_FAILED(host::VariantToText(*stepped.get(), &written));
    RETURN_IF_FAILED(host::SetText(count.get(), epCaption, written));
    if (stepped.get()->dblVal < 1) RETURN_IF_FAILED(host::SetText(count.get(), epCaption, u"1"));
    if (stepped.get()->dblVal > 9) RETURN_IF_FAILED(host::SetText(count.get(), epCaption, u"9"));
    return MarkChanged();
}

HRESULT GeneralPage::ElementEvent(IElement* element, LONG event, SHORT, SHORT, FLOAT, FLOAT) {
    if (!element) return E_POINTER;
    return automation::GuardStatus([&]() -> HRESULT {
        automation::Bstr name;
        LONG index = -1;
        RETURN_IF_FAILED(element->GetName(&name));
        RETURN_IF_FAILED(element->GetIndex(&index));
        if (name == u"chkEnabled" && event == eeClick) return MarkChanged();
        if (name == u"Text1" && event == eeChange) return MarkChanged();
        if (name == u"Command1" && event == eeClick) return StepCells(index == kPlus ? 1 : -1);
        return S_OK;
    });
}

}  // namespace dialix
