// About: the product name, the logo twice, the version line and two links that open in the
// desktop's browser.
#include <string>

#include "automation/bstr.h"
#include "automation/variant.h"
#include "host/element_access.h"
#include "host/error.h"
#include "pages.h"
#ifdef DIALIX_HAVE_SHELL
#include "shell/shell.h"
#endif

namespace dialix {

namespace {

constexpr OLE_COLOR kPageColor = 0x000080FF;   // orange
constexpr OLE_COLOR kTitleColor = 0x00FF0000;  // blue
constexpr OLE_COLOR kLinkColor = 0x8000000D;   // the system's highlight colour
constexpr LONG kLogoBitmap = 101, kPointerBitmap = 102;

// The two links: what they show and where they lead.
constexpr const char16_t* kSiteText = u"www.brindle.example/dialix";
constexpr const char* kSiteAddress = "https://www.brindle.example/dialix/";
constexpr const char16_t* kCreditText = u"Dialix by Brindle Software";
constexpr const char* kCreditAddress = "https://www.brindle.example/about/";

// The working folder of an opened link: the root folder of the system drive.
constexpr const char* kLinkFolder = "c:\\";

struct Text {
    const char16_t* name;
    FLOAT left, top, width, height;
    const char16_t* font;  // null: the page's own
    FLOAT size;
    bool bold;
    OLE_COLOR color;
    bool link;
};

constexpr OLE_COLOR kTextColor = 0x80000012;  // the system's button text colour

const Text kTexts[] = {
    {u"Titolo", 2130, 240, 1755, 465, u"Times New Roman", 20.25f, true, kTitleColor, false},
    {u"Versione", 2400, 840, 1230, 255, u"Times New Roman", 11.25f, false, kTextColor, false},
    {u"Label2", 1920, 1320, 2310, 225, u"Times New Roman", 9.75f, false, kTextColor, false},
    {u"Label3", 960, 1800, 4305, 330, nullptr, 0, false, kLinkColor, true},
    {u"Label1", 1920, 3000, 2010, 195, nullptr, 0, false, kLinkColor, true},
};

std::u16string Decimal(LONG n) {
    return automation::FromUtf8(std::to_string(n));
}

}  // namespace

HRESULT AboutPage::OnInitialize() {
    return automation::GuardStatus([&]() -> HRESULT {
        const OLE_COLOR page_color = kPageColor;
        RETURN_IF_FAILED(OpenSurface(&page_color));

        ComPtr<IPicture> logo, pointer;
        RETURN_IF_FAILED(site_->LoadResPicture(kLogoBitmap, &logo));
        RETURN_IF_FAILED(site_->LoadResPicture(kPointerBitmap, &pointer));
        const FLOAT logo_left[] = {120, 4440};
        for (LONG i = 0; i < 2; ++i) {
            ComPtr<IElement> icon;
            RETURN_IF_FAILED(host::MakeElement(surface_.get(), ekPictureBox, u"Icona", i,
                                               logo_left[i], 480, 1230, 270, &icon));
            RETURN_IF_FAILED(icon->SetPicture(logo.get()));
        }

        automation::Bstr folder;
        LONG major = 0, minor = 0, revision = 0;
        RETURN_IF_FAILED(site_->GetLibraryInfo(&folder, &major, &minor, &revision));
        const std::u16string version =
            u"Versione: " + Decimal(major) + u"." + Decimal(minor) + u"." + Decimal(revision);

        for (const Text& t : kTexts) {
            ComPtr<IElement> e;
            RETURN_IF_FAILED(host::MakeElement(surface_.get(), ekLabel, t.name, -1, t.left, t.top,
                                               t.width, t.height, &e));
            IElement* label = e.get();
            std::u16string_view name(t.name);
            std::u16string caption = name == u"Titolo"     ? u"Dialix"
                                     : name == u"Versione" ? version
                                     : name == u"Label2"   ? u"Upgrade and other products:"
                                     : name == u"Label3"   ? kSiteText
                                                           : kCreditText;
            RETURN_IF_FAILED(host::SetText(label, epCaption, caption));
            if (t.font) {
                RETURN_IF_FAILED(host::SetText(label, epFontName, t.font));
                RETURN_IF_FAILED(host::SetFloat(label, epFontSize, t.size));
                RETURN_IF_FAILED(host::SetBool(label, epFontBold, t.bold));
            }
            RETURN_IF_FAILED(host::SetLong(label, epForeColor, LONG(t.color)));
            if (name == u"Titolo") RETURN_IF_FAILED(host::SetLong(label, epAlignment, alCenter));
            RETURN_IF_FAILED(host::SetLong(label, epBackStyle, bkTransparent));
            host::SetOptional(label, epAutoSize, *automation::Variant(true).get());
            if (t.link) {
                // A pointing hand of our own over the links; the host's own hand where it
                // cannot show a pointer picture.
                bool own = SUCCEEDED(label->SetMouseIcon(pointer.get()));
                if (!own) HostClearError();
                RETURN_IF_FAILED(host::SetLong(label, epMousePointer, own ? mpCustom : mpHand));
            }
        }
        return S_OK;
    });
}

HRESULT AboutPage::ElementEvent(IElement* element, LONG event, SHORT, SHORT, FLOAT, FLOAT) {
    if (!element) return E_POINTER;
    if (event != eeClick) return S_OK;
    return automation::GuardStatus([&]() -> HRESULT {
        automation::Bstr name;
        RETURN_IF_FAILED(element->GetName(&name));
        if (name == u"Label1") return OpenLink(kCreditAddress, 0);
        if (name == u"Label3") return OpenLink(kSiteAddress, 1);
        return S_OK;
    });
}

// The shell's failure is silent: its answer is kept and nothing else happens.
HRESULT AboutPage::OpenLink(const char* address, LONG owner) {
    ULONGLONG window = 0;
    ComPtr<IElement> icon;
    ComPtr<IContainer> own;
    if (SUCCEEDED(Element(u"Icona", owner, &icon)) &&
        SUCCEEDED(icon->QueryInterface(IID_IContainer, reinterpret_cast<void**>(&own))))
        own->GetWindowId(&window);
    // A picture box without a window of its own: the page's window owns the opener.
    if (!window && surface_) surface_->GetWindowId(&window);
#ifdef DIALIX_HAVE_SHELL
    // The default action, no parameters, shown normally.
    shell_result_ = ShellExecuteA(window, nullptr, address, nullptr, kLinkFolder, SW_SHOWNORMAL);
#else
    (void)address;
    (void)kLinkFolder;
    shell_result_ = 0;
#endif
    return S_OK;
}

}  // namespace dialix
