// SoundWav: shows the path and the size of a wave file in two lines and hands the file to the
// system sound player. Its size is fixed; its about box is frmAbout.
#include "soundwav.h"

#include <string>

#include "about.h"
#include "automation/bstr.h"
#include "automation/codepage.h"
#include "host/element_access.h"
#include "host/error.h"
#include "registry/server.h"
#include "registry/typelibs.h"
#include "shell/shell.h"

namespace sonello {

namespace {

using automation::Bstr;
using automation::ComPtr;
using automation::Variant;

constexpr char16_t kLabelFont[] = u"MS Sans Serif";
constexpr FLOAT kLabelPoints = 8.25f;
constexpr OLE_COLOR kHighlight = 0x8000000D;

constexpr char16_t kNameLabel[] = u"lblNomeFile";
constexpr char16_t kSizeLabel[] = u"lblDimensioni";

constexpr LONG kDefaultModalita = SYNCSound;

// The flags word of the play call for a mode, or 0 when the mode plays nothing.
UINT PlayFlags(LONG modalita) {
    switch (modalita) {
        case SYNCSound:
            return 1;
        case ASYNCSound:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

HRESULT LoadSonelloTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

// ---- life cycle ---------------------------------------------------------------------------------

HRESULT SoundWav::SetSite(IControlSite* site) {
    site_ = site;
    if (!site) surface_ = nullptr;
    return S_OK;
}

HRESULT SoundWav::OnInitialize() {
    if (!site_) return E_UNEXPECTED;
    RETURN_IF_FAILED(site_->GetSurface(&surface_));
    RETURN_IF_FAILED(surface_->SetExtent(kControlWidth, kControlHeight));

    // The two titles in the highlight colour, bold; the two values beside them, transparent.
    struct Title {
        const char16_t* name;
        const char16_t* caption;
        FLOAT top;
    };
    for (const Title& t :
         {Title{u"Label1", u"Nome File :", 0}, Title{u"Label2", u"Dimensioni:", 360}}) {
        ComPtr<IElement> e;
        RETURN_IF_FAILED(
            host::MakeElement(surface_.get(), ekLabel, t.name, -1, 120, t.top, 975, 255, &e));
        RETURN_IF_FAILED(host::SetText(e.get(), epCaption, t.caption));
        RETURN_IF_FAILED(host::SetLong(e.get(), epForeColor, LONG(kHighlight)));
        RETURN_IF_FAILED(host::SetFont(e.get(), kLabelFont, kLabelPoints, host::FontWeight::kBold));
    }
    struct Value {
        const char16_t* name;
        FLOAT top, width;
    };
    for (const Value& v : {Value{kNameLabel, 0, 3015}, Value{kSizeLabel, 360, 2895}}) {
        ComPtr<IElement> e;
        RETURN_IF_FAILED(
            host::MakeElement(surface_.get(), ekLabel, v.name, -1, 1200, v.top, v.width, 255, &e));
        RETURN_IF_FAILED(host::SetText(e.get(), epCaption, u""));
        RETURN_IF_FAILED(host::SetLong(e.get(), epBackStyle, bkTransparent));
    }
    return S_OK;
}

HRESULT SoundWav::OnInitProperties() {
    modalita_ = kDefaultModalita;
    path_.clear();
    return S_OK;
}

HRESULT SoundWav::OnReadProperties(IPropertyStore* store) {
    if (!store) return E_POINTER;
    return automation::GuardStatus([&] { return ReadProperties(store); });
}

HRESULT SoundWav::ReadProperties(IPropertyStore* store) {
    Variant modalita, path;
    RETURN_IF_FAILED(store->Read(u"Modalita", Variant(int(kDefaultModalita)).get(), &modalita));
    RETURN_IF_FAILED(modalita.ChangeType(VT_I4));
    RETURN_IF_FAILED(store->Read(u"Path", Variant(u"").get(), &path));
    RETURN_IF_FAILED(path.ChangeType(VT_BSTR));
    modalita_ = modalita.get()->lVal;
    path_ = path.str();
    return S_OK;
}

HRESULT SoundWav::OnWriteProperties(IPropertyStore* store) {
    if (!store) return E_POINTER;
    RETURN_IF_FAILED(store->Write(u"Modalita", Variant(int(modalita_)).get(),
                                  Variant(int(kDefaultModalita)).get()));
    return store->Write(u"Path", Variant(std::u16string_view(path_)).get(), Variant(u"").get());
}

HRESULT SoundWav::OnShow() {
    return S_OK;
}

// The control keeps its size: whatever the host makes it, it sets itself back.
HRESULT SoundWav::OnResize() {
    if (!surface_) return S_OK;
    return surface_->SetExtent(kControlWidth, kControlHeight);
}

HRESULT SoundWav::OnTerminate() {
    if (about_) about_->Close();
    about_ = nullptr;
    // A sound started in the background does not outlive its host: it stops now.
    if (sounding_) sndPlaySoundA(nullptr, 0);
    sounding_ = false;
    return S_OK;
}

HRESULT SoundWav::OnMouseDown(SHORT, SHORT, FLOAT, FLOAT) {
    return S_OK;
}

HRESULT SoundWav::GetPropertyPages(ULONG, CLSID*, ULONG* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

// The about box's OK button closes it.
HRESULT SoundWav::ElementEvent(IElement* element, LONG event, SHORT, SHORT, FLOAT, FLOAT) {
    if (!element || event != eeClick || !about_) return S_OK;
    Bstr name;
    RETURN_IF_FAILED(element->GetName(&name));
    if (name.view() != kAboutOk) return S_OK;
    ComPtr<IContainer> about = std::move(about_);
    return about->Close();
}

// ---- _SoundWav ------------------------------------------------------------------------------

HRESULT SoundWav::get_Modalita(tmModalita* value) {
    if (!value) return E_POINTER;
    *value = tmModalita(modalita_);
    return S_OK;
}

HRESULT SoundWav::put_Modalita(tmModalita value) {
    modalita_ = value;
    return site_ ? site_->PropertyChanged(u"Modalita") : S_OK;
}

HRESULT SoundWav::get_Path(BSTR* value) {
    if (!value) return E_POINTER;
    *value = Bstr(std::u16string_view(path_)).Detach();
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT SoundWav::put_Path(BSTR value) {
    return automation::GuardStatus([&] {
        path_ = value ? std::u16string(value, SysStringLen(value)) : std::u16string();
        return site_ ? site_->PropertyChanged(u"Path") : S_OK;
    });
}

HRESULT SoundWav::Play() {
    return automation::GuardStatus([&] { return PlayFile(); });
}

HRESULT SoundWav::PlayFile() {
    if (!site_ || !surface_) return E_UNEXPECTED;
    if (path_.empty()) {
        LONG answer = 0;
        return site_->MsgBox(u"Bisogna specificare un file .WAV .", mbOKOnly | mbExclamation,
                             u"AVVISO", &answer);
    }
    // A name holding a NUL names no file (the file system would see only its first part).
    if (path_.find(u'\0') != std::u16string::npos)
        return HostRaiseError(52, u"Bad file name or number");
    // A missing file fails here, with its error left for the caller, before any caption changes.
    LONGLONG length = 0;
    RETURN_IF_FAILED(site_->FileLengthByName(path_.c_str(), &length));

    ComPtr<IElement> label;
    RETURN_IF_FAILED(surface_->GetElement(kNameLabel, -1, &label));
    RETURN_IF_FAILED(host::SetText(label.get(), epCaption, path_));
    RETURN_IF_FAILED(surface_->GetElement(kSizeLabel, -1, &label));
    std::u16string size = automation::FromUtf8(std::to_string(length) + " (bytes)");
    RETURN_IF_FAILED(host::SetText(label.get(), epCaption, size));

    const UINT flags = PlayFlags(modalita_);
    if (flags == 0) return S_OK;
    // The player's result reaches no caller: a file it cannot play is played silently or not at
    // all. It only tells whether a sound of this control may still be playing.
    const std::string path = automation::WideToAnsi(path_);
    const BOOL started = sndPlaySoundA(path.c_str(), flags);
    sounding_ = flags == SND_ASYNC && started;
    return S_OK;
}

HRESULT SoundWav::About() {
    return automation::GuardStatus([&] { return OpenAbout(); });
}

HRESULT SoundWav::OpenAbout() {
    ComPtr<IContainer> about;
    RETURN_IF_FAILED(ShowAbout(site_.get(), &about));
    about_ = std::move(about);
    return S_OK;
}

}  // namespace sonello
