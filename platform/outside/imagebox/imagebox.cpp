// The image box control: holds the picture of a file and writes thumbnails of it.
#include <string>

#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/guard.h"
#include "automation/module.h"
#include "automation/object.h"
#include "host/error.h"
#include "outside/hidden_control.h"
#include "outside/imagebox.h"
#include "outside/text.h"
#include "picture.h"
#include "registry/server.h"
#include "registry/typelibs.h"

AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

using outside::picture::Picture;
using outside::picture::Status;

namespace {

HRESULT LoadImageBoxTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

// Turns a picture result into the error the host raises: 53 for a missing file, 481 for one that
// cannot be read, 380 for an unknown format and 75 for a failed write. All but the first carry the
// detail text.
HRESULT Raise(const outside::picture::Result& result) {
    const std::u16string text = automation::FromUtf8(result.detail);
    switch (result.status) {
        case Status::kOk:
            return S_OK;
        case Status::kNotFound:
            return HostRaiseError(53, u"File not found");
        case Status::kUnreadable:
            return HostRaiseError(481, text.c_str());
        case Status::kUnknownFormat:
            return HostRaiseError(380, text.c_str());
        case Status::kWriteFailed:
            return HostRaiseError(75, text.c_str());
    }
    // Reached only for a status outside the cases above.
    return E_FAIL;
}

}  // namespace

// Early-bound callers use these methods by vtable position, so neither the order nor the
// signatures can change without breaking them.
struct _ImageBox : IDispatch {
    virtual HRESULT get_FileName(BSTR* value) = 0;
    virtual HRESULT put_FileName(BSTR path) = 0;
    virtual HRESULT get_ThumbnailSize(SHORT* value) = 0;
    virtual HRESULT put_ThumbnailSize(SHORT pixels) = 0;
    virtual HRESULT SaveThumbnail(BSTR path) = 0;
    virtual HRESULT get_PictureWidth(LONG* value) = 0;
    virtual HRESULT get_PictureHeight(LONG* value) = 0;

  protected:
    ~_ImageBox() = default;
};
AUTOMATION_INTERFACE_IID(
    _ImageBox, {0x24575F0D, 0x343A, 0x431A, {0xB8, 0xC3, 0x6D, 0xED, 0x5E, 0xAE, 0xBF, 0x25}});

namespace ib = outside::imagebox;
// The picture's width and height have no INVOKE_PROPERTYPUT entry, which makes them read-only for
// late-bound callers.
AUTOMATION_DISPATCH_MAP(_ImageBox){
    {ib::kFileName, INVOKE_PROPERTYGET, &_ImageBox::get_FileName},
    {ib::kFileName, INVOKE_PROPERTYPUT, &_ImageBox::put_FileName},
    {ib::kThumbnailSize, INVOKE_PROPERTYGET, &_ImageBox::get_ThumbnailSize},
    {ib::kThumbnailSize, INVOKE_PROPERTYPUT, &_ImageBox::put_ThumbnailSize},
    {ib::kSaveThumbnail, INVOKE_FUNC, &_ImageBox::SaveThumbnail},
    {ib::kPictureWidth, INVOKE_PROPERTYGET, &_ImageBox::get_PictureWidth},
    {ib::kPictureHeight, INVOKE_PROPERTYGET, &_ImageBox::get_PictureHeight},
};

namespace {

// Keeps one opened picture and a thumbnail size. Setting FileName reads the file's dimensions but
// no pixels; SaveThumbnail opens the file again by its path and decodes it, so the file must still
// be there at that time.
class ImageBox
    : public automation::ComObject<ImageBox,
                                   automation::DispatchImpl<_ImageBox, &LoadImageBoxTypeLib>,
                                   outside::HiddenControl> {
  public:
    HRESULT get_FileName(BSTR* value) override {
        if (!value) return E_POINTER;
        return automation::GuardStatus([&] { return outside::ToBstr(picture_.Path(), value); });
    }
    // An empty name drops the current picture and succeeds without touching the disk. Any other
    // name is opened at once, so a missing or invalid file is reported here and not first in
    // SaveThumbnail.
    HRESULT put_FileName(BSTR path) override {
        return automation::GuardStatus([&] {
            const std::string name = automation::BstrToFileName(path);
            if (name.empty()) {
                picture_ = Picture();
                return S_OK;
            }
            // Opened into a local picture because Open resets its target before it checks the
            // file. On failure the control keeps its former picture and name.
            Picture opened;
            outside::picture::Result result = Picture::Open(name, &opened);
            if (!result.Succeeded()) return Raise(result);
            picture_ = std::move(opened);
            return S_OK;
        });
    }
    HRESULT get_ThumbnailSize(SHORT* value) override {
        if (!value) return E_POINTER;
        *value = size_;
        return S_OK;
    }
    // The longest side of the thumbnail in pixels. 0 is allowed and keeps the picture's own size;
    // a negative value is refused, and the old size stays.
    HRESULT put_ThumbnailSize(SHORT pixels) override {
        if (pixels < 0) return HostRaiseError(380, u"Invalid property value");
        size_ = pixels;
        return S_OK;
    }
    // Writes the picture with its longest side scaled to the size set before: a 4000 by 3000
    // picture with size 160 becomes 160 by 120. A smaller picture is enlarged in the same way. The
    // extension of the path chooses the format, and the picture's own format is used when it names
    // none that can be written.
    HRESULT SaveThumbnail(BSTR path) override {
        return automation::GuardStatus([&] {
            const std::string target = automation::BstrToFileName(path);
            // An empty path is caught here, before a temporary file would be made for it.
            if (target.empty()) return HostRaiseError(75, u"Path/File access error");
            return Raise(picture_.WriteScaled(size_, target));
        });
    }
    // The width as displayed: Open swaps the sides of a picture whose stored orientation calls for
    // a quarter turn.
    HRESULT get_PictureWidth(LONG* value) override {
        if (!value) return E_POINTER;
        *value = picture_.Width();
        return S_OK;
    }
    HRESULT get_PictureHeight(LONG* value) override {
        if (!value) return E_POINTER;
        *value = picture_.Height();
        return S_OK;
    }

  private:
    Picture picture_;
    // Starts at 0, so without a ThumbnailSize the picture is written unscaled.
    SHORT size_ = 0;
};

}  // namespace

// Clears the result first, so that the failing paths hand back a null pointer. ImageBox is the one
// class this module creates.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == outside::imagebox::kClassId)
        return automation::GetClassObject<ImageBox>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
