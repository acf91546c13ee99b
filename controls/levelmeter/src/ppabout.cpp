// ppAbout: the meter's information page. It shows the library's name and version and a few lines
// of credits; it has no settings.
#include <string>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/comptr.h"
#include "automation/object.h"
#include "host/element_access.h"
#include "interfaces.h"
#include "server.h"

namespace lumometer {

namespace {

using automation::ComPtr;

constexpr std::u16string_view kCredits =
    u"A level meter for sound captured from the default input.\n"
    u"LED columns, oscilloscope trace, recording to wave files\n"
    u"and playback, in one control.";

// The host site has to arrive through SetPageSite before OnInitialize runs, because the drawing
// surface is obtained from that site and both labels are created on the surface.
class AboutPage
    : public automation::ComObject<AboutPage, automation::DispatchImpl<_ppAbout, &LoadLumoTypeLib>,
                                   IPropertyPage> {
  public:
    // A null site detaches the page: the surface came from the old site, so its reference is
    // dropped along with it.
    HRESULT SetPageSite(IPropertyPageSite* site) override {
        site_ = site;
        if (!site) surface_ = nullptr;
        return S_OK;
    }

    HRESULT OnInitialize() override {
        if (!site_) return E_UNEXPECTED;
        HRESULT hr = site_->GetSurface(&surface_);
        if (FAILED(hr)) return hr;
        // The labels below use the same units: left 240 plus width 5445 leaves 240 free at the
        // right of 5925.
        surface_->SetExtent(5925, 3495);
        automation::Bstr folder;
        LONG major = 0, minor = 0, revision = 0;
        // The result is not checked; the three numbers start at zero so that they are defined even
        // if the call leaves them alone.
        site_->GetLibraryInfo(&folder, &major, &minor, &revision);
        const std::string version =
            std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);

        ComPtr<IElement> title;
        hr = surface_->CreateElement(ekLabel, u"lblTitle", -1, &title);
        if (FAILED(hr)) return hr;
        title->Move(240, 240, 5445, 375);
        host::SetText(title.get(), epCaption, u"Lumo Meter " + automation::FromUtf8(version));
        host::SetFont(title.get(), u"Arial", 12, host::FontWeight::kBold);

        ComPtr<IElement> credits;
        // A failure here is returned with the title already on the surface; nothing is rolled
        // back.
        hr = surface_->CreateElement(ekLabel, u"lblCredits", -1, &credits);
        if (FAILED(hr)) return hr;
        credits->Move(240, 840, 5445, 1500);
        host::SetText(credits.get(), epCaption, kCredits);
        return S_OK;
    }

    HRESULT OnSelectionChanged() override { return S_OK; }
    HRESULT OnApplyChanges() override { return S_OK; }
    HRESULT GetTitle(BSTR* title) override {
        // The string handed out is a new BSTR, which the caller must release with SysFreeString.
        if (!title) return E_POINTER;
        *title = SysAllocString(u"About");
        return S_OK;
    }

  private:
    ComPtr<IPropertyPageSite> site_;
    ComPtr<IContainer> surface_;
};

}  // namespace

// AboutPage is local to this source file, so outside code reaches it through this function.
HRESULT GetAboutPageClassObject(REFIID riid, void** ppv) {
    return automation::GetClassObject<AboutPage>(riid, ppv);
}

}  // namespace lumometer
