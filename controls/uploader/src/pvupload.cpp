// pvUpload: a one-line file box with two icons. The first picks an image file; the second writes a
// thumbnail beside the picked image, sends the image and its thumbnail to the images folder of an
// FTP server and opens the web page of that folder. The work is done by three outside controls on
// the control's own surface (image box, FTP client, file dialog) and the desktop's document opener.
#include <string>
#include <vector>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/guard.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "host/control.h"
#include "host/element_access.h"
#include "host/error.h"
#include "host/log.h"
#include "interfaces.h"
#include "outside/address.h"
#include "outside/filedialog.h"
#include "outside/ftpclient.h"
#include "outside/imagebox.h"
#include "passwords.h"
#include "server.h"
#include "shell/shell.h"

using automation::Bstr;
using automation::ComPtr;
using automation::Variant;
using host::SetLong;
using host::SetText;

namespace {

constexpr LONG kPickIcon = 101, kSendIcon = 102;

// A login that is not tried because the form's stored password could not be found.
constexpr LONG kErrPasswordMissing = host::kErrPermissionDenied;

// The images folder on the FTP server, the thumbnail's prefix, and the web page that publishes the
// folder (on the web server of the FTP server's host).
constexpr char16_t kRemoteFolder[] = u"/Kestrane/public_html/images/";
constexpr char16_t kThumbnailPrefix[] = u"th_";
constexpr char kPagePath[] = "/~Kestrane/images/";

// The folder part of the last path split by ExtractFilenameFromPath, shared by every control of
// the library on the thread.
thread_local std::u16string last_split_folder;

std::u16string ToWide(BSTR s) {
    return std::u16string(s ? s : u"", SysStringLen(s));
}

// ---- late-bound calls of the outside controls -------------------------------------------------

HRESULT PutValue(IDispatch* target, DISPID id, const Variant& value) {
    VARIANT arg = *value.get();  // borrowed for the call
    return automation::InvokeByDispid(target, id, {&arg, 1}, nullptr, DISPATCH_PROPERTYPUT);
}

HRESULT GetValue(IDispatch* target, DISPID id, VARIANT* value) {
    return automation::InvokeByDispid(target, id, {}, value, DISPATCH_PROPERTYGET);
}

HRESULT GetText(IDispatch* target, DISPID id, std::u16string* text) {
    Variant v;
    RETURN_IF_FAILED(GetValue(target, id, &v));
    RETURN_IF_FAILED(VariantChangeType(v.get(), v.get(), 0, VT_BSTR));
    *text = ToWide(v.get()->bstrVal);
    return S_OK;
}

HRESULT CallMethod(IDispatch* target, DISPID id, std::vector<Variant> args = {}) {
    std::vector<VARIANT> raw;
    for (const Variant& a : args) raw.push_back(*a.get());
    return automation::InvokeByDispid(target, id, raw, nullptr, DISPATCH_METHOD);
}

}  // namespace

namespace {

namespace ib = outside::imagebox;
namespace fc = outside::ftpclient;
namespace fd = outside::filedialog;

class pvUpload : public automation::ComObject<
                     pvUpload, automation::DispatchImpl<_pvUpload, &pictavo::LoadPictavoTypeLib>,
                     IControl, IElementEvents> {
  public:
    // ---- IControl ----
    HRESULT SetSite(IControlSite* site) override {
        site_ = site;
        if (!site) {
            surface_ = nullptr;
            text_ = nullptr;
            image_box_ = ftp_ = dialog_ = nullptr;
        }
        return S_OK;
    }
    HRESULT OnInitialize() override {
        return automation::GuardStatus([&] {
            if (!site_) return E_UNEXPECTED;
            RETURN_IF_FAILED(site_->GetSurface(&surface_));
            RETURN_IF_FAILED(surface_->SetExtent(4800, 945));
            ComPtr<IElement> surface;
            RETURN_IF_FAILED(
                surface_->QueryInterface(IID_IElement, reinterpret_cast<void**>(&surface)));
            RETURN_IF_FAILED(SetLong(surface.get(), epBackColor, 0x00FFFFFF));
            RETURN_IF_FAILED(surface->Cls());  // the drawing takes the new background colour

            ComPtr<IElement> e;
            RETURN_IF_FAILED(Make(ekLabel, u"Label1", 60, 210, 585, 255, &e));
            RETURN_IF_FAILED(SetText(e.get(), epCaption, u"File:"));
            RETURN_IF_FAILED(SetLong(e.get(), epBackColor, 0x00FFFFFF));
            RETURN_IF_FAILED(Make(ekTextBox, u"Text1", 450, 180, 4230, 285, &text_));
            RETURN_IF_FAILED(SetLong(text_.get(), epTabIndex, 0));
            RETURN_IF_FAILED(MakeIcon(u"Image1", 4050, kPickIcon));
            RETURN_IF_FAILED(MakeIcon(u"Image2", 4380, kSendIcon));

            // The image box lies below the part of the surface seen at the first size, so it
            // shows only when the control is made larger; the other two are never seen.
            RETURN_IF_FAILED(
                site_->CreateControl(ib::kProgId, u"Gvbox1", 420, 2340, 1680, 1500, &image_box_));
            RETURN_IF_FAILED(site_->CreateControl(fc::kProgId, u"EZFTP1", 1620, 2475, 0, 0, &ftp_));
            return site_->CreateControl(fd::kProgId, u"CommonDialog1", 285, 1215, 0, 0, &dialog_);
        });
    }
    // A new control leaves every setting as its outside control starts it.
    HRESULT OnInitProperties() override { return S_OK; }
    // Every key is read: a bad one keeps its outside control's value and is reported by name
    // once the others are in.
    HRESULT OnReadProperties(IPropertyStore* store) override {
        return automation::GuardStatus([&] {
            if (!store) return E_POINTER;
            std::u16string bad;
            auto read = [&](const char16_t* key, const Variant& fallback, IDispatch* target,
                            DISPID id) {
                Variant v;
                HRESULT hr = store->Read(key, fallback.get(), &v);
                if (SUCCEEDED(hr)) hr = PutValue(target, id, v);
                if (FAILED(hr)) {
                    HostClearError();
                    bad += (bad.empty() ? u"" : u", ") + std::u16string(key);
                }
            };
            read(u"Thumbnail", Variant(SHORT(0)), image_box_.get(), ib::kThumbnailSize);
            read(u"UserName", Variant(u""), ftp_.get(), fc::kUserName);
            Variant v;
            HRESULT hr = store->Read(u"Password", Variant(u"").get(), &v);
            if (SUCCEEDED(hr)) hr = VariantChangeType(v.get(), v.get(), 0, VT_BSTR);
            if (SUCCEEDED(hr)) {
                password_.Load(automation::ToUtf8(ToWide(v.get()->bstrVal)));
                hr = PutValue(ftp_.get(), fc::kPassword,
                              Variant(Bstr::FromUtf8(password_.secret())));
            }
            if (FAILED(hr)) {
                HostClearError();
                bad += (bad.empty() ? u"" : u", ") + std::u16string(u"Password");
            }
            read(u"RemoteAddress", Variant(u""), ftp_.get(), fc::kRemoteAddress);
            if (bad.empty()) return S_OK;
            return HostRaiseError(380, (u"Invalid property value: " + bad).c_str());
        });
    }
    HRESULT OnWriteProperties(IPropertyStore* store) override {
        return automation::GuardStatus([&] {
            if (!store) return E_POINTER;
            Variant v;
            RETURN_IF_FAILED(GetValue(image_box_.get(), ib::kThumbnailSize, &v));
            RETURN_IF_FAILED(VariantChangeType(v.get(), v.get(), 0, VT_I2));
            RETURN_IF_FAILED(store->Write(u"Thumbnail", v.get(), Variant(SHORT(0)).get()));
            RETURN_IF_FAILED(GetValue(ftp_.get(), fc::kUserName, &v));
            RETURN_IF_FAILED(store->Write(u"UserName", v.get(), Variant(u"").get()));
            // The form keeps a reference to the password, never the password itself.
            std::u16string secret;
            RETURN_IF_FAILED(GetText(ftp_.get(), fc::kPassword, &secret));
            std::string stored;
            RETURN_IF_FAILED(password_.Save(automation::ToUtf8(secret), &stored));
            RETURN_IF_FAILED(store->Write(u"Password", Variant(Bstr::FromUtf8(stored)).get(),
                                          Variant(u"").get()));
            RETURN_IF_FAILED(GetValue(ftp_.get(), fc::kRemoteAddress, &v));
            return store->Write(u"RemoteAddress", v.get(), Variant(u"").get());
        });
    }
    HRESULT OnShow() override { return S_OK; }
    HRESULT OnResize() override { return S_OK; }
    HRESULT OnTerminate() override { return S_OK; }
    // The right button on the bare surface picks a file into the box without loading it.
    HRESULT OnMouseDown(SHORT button, SHORT, FLOAT, FLOAT) override {
        if (button != 2) return S_OK;
        return automation::GuardStatus([&] {
            RETURN_IF_FAILED(CallMethod(dialog_.get(), fd::kShowOpen));
            Variant name;
            RETURN_IF_FAILED(GetValue(dialog_.get(), fd::kFileName, &name));
            return text_->SetProperty(epCaption, name.get());
        });
    }
    HRESULT GetPropertyPages(ULONG, CLSID*, ULONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }

    // ---- IElementEvents ----
    HRESULT ElementEvent(IElement* element, LONG event, SHORT, SHORT, FLOAT, FLOAT) override {
        if (!element || event != eeClick) return S_OK;
        return automation::GuardStatus([&] {
            Bstr name;
            RETURN_IF_FAILED(element->GetName(&name));
            if (name == u"Image1") return PickFile();
            if (name == u"Image2") return SendAndShow();
            return S_OK;
        });
    }

    // ---- _pvUpload ----
    HRESULT ExtractFilenameFromPath(BSTR path, BSTR* result) override {
        if (!result) return E_POINTER;
        return automation::GuardStatus([&] {
            std::u16string name;
            Split(ToWide(path), &name);
            *result = Bstr(name).Detach();
            return *result ? S_OK : E_OUTOFMEMORY;
        });
    }
    HRESULT get_Thumbnail(SHORT* value) override {
        if (!value) return E_POINTER;
        return automation::GuardStatus([&] {
            Variant v;
            RETURN_IF_FAILED(GetValue(image_box_.get(), ib::kThumbnailSize, &v));
            RETURN_IF_FAILED(VariantChangeType(v.get(), v.get(), 0, VT_I2));
            *value = v.get()->iVal;
            return S_OK;
        });
    }
    HRESULT put_Thumbnail(SHORT value) override {
        return SetAndTell(image_box_.get(), ib::kThumbnailSize, Variant(value), u"Thumbnail");
    }
    HRESULT get_UserName(BSTR* value) override { return GetString(fc::kUserName, value); }
    HRESULT put_UserName(BSTR value) override {
        return SetAndTell(ftp_.get(), fc::kUserName, Variant(ToWide(value)), u"UserName");
    }
    HRESULT get_Password(BSTR* value) override { return GetString(fc::kPassword, value); }
    HRESULT put_Password(BSTR value) override {
        return SetAndTell(ftp_.get(), fc::kPassword, Variant(ToWide(value)), u"Password");
    }
    HRESULT Connect() override {
        return automation::GuardStatus([&] { return ConnectServer(); });
    }
    HRESULT get_RemoteAddress(BSTR* value) override { return GetString(fc::kRemoteAddress, value); }
    HRESULT put_RemoteAddress(BSTR value) override {
        return SetAndTell(ftp_.get(), fc::kRemoteAddress, Variant(ToWide(value)), u"RemoteAddress");
    }

  private:
    // The file name after the last "/" or "\"; the folder before it (with its separator, or
    // empty) is recorded for the thread.
    static void Split(const std::u16string& path, std::u16string* name) {
        size_t cut = path.find_last_of(u"/\\");
        size_t start = cut == std::u16string::npos ? 0 : cut + 1;
        *name = path.substr(start);
        last_split_folder = path.substr(0, start);
    }

    // Image1: the file dialog's choice goes into the box and is loaded as the picture.
    HRESULT PickFile() {
        RETURN_IF_FAILED(CallMethod(dialog_.get(), fd::kShowOpen));
        Variant name;
        RETURN_IF_FAILED(GetValue(dialog_.get(), fd::kFileName, &name));
        RETURN_IF_FAILED(text_->SetProperty(epCaption, name.get()));
        RETURN_IF_FAILED(PutValue(image_box_.get(), ib::kThumbnailSize, Variant(SHORT(0))));
        RETURN_IF_FAILED(GetValue(dialog_.get(), fd::kFileName, &name));
        return PutValue(image_box_.get(), ib::kFileName, name);
    }

    // Connects with the form's login. A form whose stored password could not be found does not
    // try an empty password: it says which password is missing and where it was looked for.
    HRESULT ConnectServer() {
        if (!password_.missing().empty()) {
            std::u16string secret;
            RETURN_IF_FAILED(GetText(ftp_.get(), fc::kPassword, &secret));
            if (secret.empty())
                return HostRaiseError(kErrPasswordMissing,
                                      automation::FromUtf8(password_.missing()).c_str());
        }
        return CallMethod(ftp_.get(), fc::kConnect);
    }

    // Image2: thumbnail, both sends, and the web page, which opens whatever happened before it.
    // The sending is silent; a login that was not tried (a missing password, a server that
    // refused the TLS it used before) is written to the host's log.
    HRESULT SendAndShow() {
        HRESULT sent = automation::GuardStatus([&] { return Send(); });
        if (FAILED(sent)) {
            host::ErrorRecord error = host::TakeError(sent);
            if (error.number == kErrPasswordMissing || error.number == fc::kErrTlsRefused)
                HostLog(u"Pictavo", error.description.c_str());
        }
        return ShowPage();
    }

    HRESULT Send() {
        Variant box;
        RETURN_IF_FAILED(text_->GetProperty(epCaption, box.get()));
        RETURN_IF_FAILED(VariantChangeType(box.get(), box.get(), 0, VT_BSTR));
        const std::u16string picture = ToWide(box.get()->bstrVal);
        if (picture.empty()) return S_OK;

        // The thumbnail: the picture of the box, 100 pixels on its longest side, written beside it
        // as "th_" and the picture's name. The name is the file's own, after the last "/": a
        // backslash is an ordinary character of a file name here, so "a\cat.jpg" is sent as
        // itself and never replaces another picture's "cat.jpg".
        RETURN_IF_FAILED(PutValue(image_box_.get(), ib::kFileName, box));
        std::u16string split_name;
        Split(picture, &split_name);  // records the folder, as every split does
        const size_t slash = picture.find_last_of(u'/');
        const std::u16string folder =
            slash == std::u16string::npos ? u"" : picture.substr(0, slash + 1);
        const std::u16string name = picture.substr(folder.size());
        RETURN_IF_FAILED(PutValue(image_box_.get(), ib::kThumbnailSize, Variant(SHORT(0))));
        RETURN_IF_FAILED(PutValue(image_box_.get(), ib::kThumbnailSize, Variant(SHORT(100))));
        const std::u16string thumbnail = folder + kThumbnailPrefix + name;
        RETURN_IF_FAILED(CallMethod(image_box_.get(), ib::kSaveThumbnail, {Variant(thumbnail)}));

        // The picture, then its thumbnail, into the images folder.
        RETURN_IF_FAILED(ConnectServer());
        RETURN_IF_FAILED(PutValue(ftp_.get(), fc::kRemoteFolder, Variant(kRemoteFolder)));
        RETURN_IF_FAILED(PutValue(ftp_.get(), fc::kLocalFile, box));
        RETURN_IF_FAILED(
            PutValue(ftp_.get(), fc::kRemoteFile, Variant(std::u16string(kRemoteFolder) + name)));
        RETURN_IF_FAILED(CallMethod(ftp_.get(), fc::kPutFile));
        RETURN_IF_FAILED(PutValue(ftp_.get(), fc::kLocalFile, Variant(thumbnail)));
        RETURN_IF_FAILED(
            PutValue(ftp_.get(), fc::kRemoteFile,
                     Variant(std::u16string(kRemoteFolder) + kThumbnailPrefix + name)));
        return CallMethod(ftp_.get(), fc::kPutFile);
    }

    // The images page on the web server of the FTP server's host, opened by the desktop with the
    // hourglass up meanwhile.
    HRESULT ShowPage() {
        std::u16string address;
        RETURN_IF_FAILED(GetText(ftp_.get(), fc::kRemoteAddress, &address));
        outside::ServerAddress server;
        if (!outside::ParseServerAddress(automation::ToUtf8(address), &server))
            server.host = "localhost";
        const std::string page = "http://" + server.host + kPagePath;
        ULONGLONG window = 0;
        surface_->GetWindowId(&window);
        RETURN_IF_FAILED(site_->SetMousePointer(mpHourglass));
        ShellExecuteA(window, "open", page.c_str(), nullptr, nullptr, 1);
        return site_->SetMousePointer(mpDefault);
    }

    HRESULT GetString(DISPID id, BSTR* value) {
        if (!value) return E_POINTER;
        return automation::GuardStatus([&] {
            std::u16string text;
            RETURN_IF_FAILED(GetText(ftp_.get(), id, &text));
            *value = Bstr(text).Detach();
            return *value ? S_OK : E_OUTOFMEMORY;
        });
    }

    HRESULT SetAndTell(IDispatch* target, DISPID id, const Variant& value, const char16_t* name) {
        return automation::GuardStatus([&] {
            RETURN_IF_FAILED(PutValue(target, id, value));
            return site_->PropertyChanged(name);
        });
    }

    HRESULT Make(LONG kind, const char16_t* name, FLOAT left, FLOAT top, FLOAT width, FLOAT height,
                 IElement** out) {
        RETURN_IF_FAILED(surface_->CreateElement(kind, name, -1, out));
        return (*out)->Move(left, top, width, height);
    }

    HRESULT MakeIcon(const char16_t* name, FLOAT left, LONG bitmap) {
        ComPtr<IElement> e;
        RETURN_IF_FAILED(Make(ekImage, name, left, 525, 240, 240, &e));
        ComPtr<IPicture> icon;
        RETURN_IF_FAILED(site_->LoadResPicture(bitmap, &icon));
        return e->SetPicture(icon.get());
    }

    ComPtr<IControlSite> site_;
    ComPtr<IContainer> surface_;
    ComPtr<IElement> text_;
    ComPtr<IDispatch> image_box_, ftp_, dialog_;
    pictavo::FormPassword password_;  // the form's password and where it is kept
};

}  // namespace

HRESULT pictavo::GetUploadClassObject(REFIID riid, void** ppv) {
    return automation::GetClassObject<pvUpload>(riid, ppv);
}
