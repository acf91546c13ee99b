#include "about.h"

#include <cmath>

#include "host/element_access.h"

namespace sonello {

namespace {

using automation::ComPtr;

constexpr FLOAT kFormWidth = 3750, kFormHeight = 1995;
constexpr LONG kIconBitmap = 101;

constexpr char16_t kTitle[] = u"Sonello 2.00";
constexpr char16_t kTitleFont[] = u"Arial";
constexpr FLOAT kTitlePoints = 21.75f;
constexpr char16_t kButtonFont[] = u"MS Sans Serif";
constexpr FLOAT kButtonPoints = 8.25f;

// The three copies of the title, lowest first: each one is drawn over the one before, so the
// red copy lies on top and the grey one gives the shadow.
struct TitleCopy {
    FLOAT left, top;
    OLE_COLOR color;
};
constexpr TitleCopy kTitleCopies[] = {
    {360, 60, 0x00808080},   // grey
    {405, 105, 0x00000080},  // dark red
    {435, 120, 0x000000FF},  // red
};
constexpr FLOAT kTitleWidth = 3495, kTitleHeight = 555;

struct Line {
    FLOAT top;
    const char16_t* text;
};
constexpr Line kLines[] = {
    {720, u"Controllo OCX che permette di eseguire un"},
    {960, u"file .WAV"},
    {1200, u"Realizzato dagli autori di Sonello"},
};
constexpr FLOAT kLineLeft = 120, kLineWidth = 3495, kLineHeight = 195;

HRESULT Build(IControlSite* site, IContainer* about) {
    ComPtr<IElement> form;
    RETURN_IF_FAILED(host::ContainerElement(about, &form));
    RETURN_IF_FAILED(host::SetText(form.get(), epCaption, u"About"));
    // A fixed dialog: no minimise or maximise button, no task-bar button.
    RETURN_IF_FAILED(host::SetLong(form.get(), epWindowStyle, wsFixedDialog));
    RETURN_IF_FAILED(about->SetExtent(kFormWidth, kFormHeight));

    ComPtr<IElement> e;
    RETURN_IF_FAILED(host::MakeElement(about, ekImage, u"imgIcona", -1, 120, 120, 360, 330, &e));
    ComPtr<IPicture> icon;
    RETURN_IF_FAILED(site->LoadResPicture(kIconBitmap, &icon));
    RETURN_IF_FAILED(host::SetBool(e.get(), epStretch, true));
    RETURN_IF_FAILED(e->SetPicture(icon.get()));

    LONG index = 0;
    for (const TitleCopy& copy : kTitleCopies) {
        RETURN_IF_FAILED(host::MakeElement(about, ekLabel, u"lblTitolo", index++, copy.left,
                                           copy.top, kTitleWidth, kTitleHeight, &e));
        RETURN_IF_FAILED(host::SetText(e.get(), epCaption, kTitle));
        RETURN_IF_FAILED(host::SetLong(e.get(), epAlignment, alCenter));
        RETURN_IF_FAILED(host::SetLong(e.get(), epBackStyle, bkTransparent));
        RETURN_IF_FAILED(host::SetLong(e.get(), epForeColor, LONG(copy.color)));
        RETURN_IF_FAILED(host::SetFont(e.get(), kTitleFont, kTitlePoints, host::FontWeight::kBold));
    }

    index = 0;
    for (const Line& line : kLines) {
        RETURN_IF_FAILED(host::MakeElement(about, ekLabel, u"lblRiga", index++, kLineLeft, line.top,
                                           kLineWidth, kLineHeight, &e));
        RETURN_IF_FAILED(host::SetText(e.get(), epCaption, line.text));
        RETURN_IF_FAILED(host::SetLong(e.get(), epAlignment, alCenter));
    }

    RETURN_IF_FAILED(host::MakeElement(about, ekButton, kAboutOk, -1, 1260, 1560, 1155, 375, &e));
    RETURN_IF_FAILED(host::SetText(e.get(), epCaption, u"&Ok"));
    RETURN_IF_FAILED(host::SetFont(e.get(), kButtonFont, kButtonPoints, host::FontWeight::kBold));
    // Enter presses it.
    RETURN_IF_FAILED(host::SetBool(e.get(), epDefault, true));

    // Centred on the screen, by the size the window really has.
    FLOAT screen_width = 0, screen_height = 0;
    RETURN_IF_FAILED(site->GetScreenSize(&screen_width, &screen_height));
    FLOAT width = 0, height = 0;
    RETURN_IF_FAILED(host::GetFloat(form.get(), epWidth, &width));
    RETURN_IF_FAILED(host::GetFloat(form.get(), epHeight, &height));
    return form->Move(FLOAT(CentredOffset(screen_width, width)),
                      FLOAT(CentredOffset(screen_height, height)), width, height);
}

}  // namespace

LONG CentredOffset(FLOAT screen, FLOAT form) {
    // nearbyint rounds in the current rounding mode, to nearest with halves to even.
    const LONG difference = LONG(std::nearbyint(double(screen) - double(form)));
    return difference / 2;
}

HRESULT ShowAbout(IControlSite* site, IContainer** window) {
    if (window) *window = nullptr;
    if (!site) return E_UNEXPECTED;
    ComPtr<IContainer> about;
    RETURN_IF_FAILED(site->CreateWindow(kAboutWindow, &about));
    VARIANT_BOOL open = VARIANT_FALSE;
    RETURN_IF_FAILED(about->IsOpen(&open));
    // An open box is the one box: it only comes forward.
    if (!open) RETURN_IF_FAILED(Build(site, about.get()));
    RETURN_IF_FAILED(about->ShowModeless());
    if (window) *window = about.Detach();
    return S_OK;
}

}  // namespace sonello
