// The file dialog control: the host's open-file dialog, with the chosen file kept as FileName.
#include <memory>
#include <string>

#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/guard.h"
#include "automation/module.h"
#include "automation/object.h"
#include "host/error.h"
#include "outside/filedialog.h"
#include "outside/hidden_control.h"
#include "registry/server.h"
#include "registry/typelibs.h"

AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SELF_REGISTRATION();

using automation::Bstr;

namespace {

// {207FBA43-57DC-4010-A977-66E51D50E906}
constexpr CLSID CLSID_FileDialog = {
    0x207FBA43, 0x57DC, 0x4010, {0xA9, 0x77, 0x66, 0xE5, 0x1D, 0x50, 0xE9, 0x06}};

// The type library is read from the file of this very module, so it has to be built into it.
HRESULT LoadFileDialogTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

}  // namespace

// The order of these methods is the order of the vtable, which callers bound to this interface
// rely on. The destructor is protected so that nobody deletes an object through the interface;
// Release ends it.
struct _FileDialog : IDispatch {
    virtual HRESULT get_FileName(BSTR* value) = 0;
    virtual HRESULT put_FileName(BSTR value) = 0;
    virtual HRESULT get_DialogTitle(BSTR* value) = 0;
    virtual HRESULT put_DialogTitle(BSTR value) = 0;
    virtual HRESULT get_Filter(BSTR* value) = 0;
    virtual HRESULT put_Filter(BSTR value) = 0;
    virtual HRESULT ShowOpen() = 0;

  protected:
    ~_FileDialog() = default;
};
AUTOMATION_INTERFACE_IID(
    _FileDialog, {0x37407A72, 0xE7B2, 0x46A0, {0xA8, 0x8A, 0x63, 0x4B, 0xD9, 0x9E, 0x7D, 0x5B}});

namespace fd = outside::filedialog;
// A property has one id for reading and writing; the invoke flag tells the two entries apart.
AUTOMATION_DISPATCH_MAP(_FileDialog){
    {fd::kFileName, INVOKE_PROPERTYGET, &_FileDialog::get_FileName},
    {fd::kFileName, INVOKE_PROPERTYPUT, &_FileDialog::put_FileName},
    {fd::kDialogTitle, INVOKE_PROPERTYGET, &_FileDialog::get_DialogTitle},
    {fd::kDialogTitle, INVOKE_PROPERTYPUT, &_FileDialog::put_DialogTitle},
    {fd::kFilter, INVOKE_PROPERTYGET, &_FileDialog::get_Filter},
    {fd::kFilter, INVOKE_PROPERTYPUT, &_FileDialog::put_Filter},
    {fd::kShowOpen, INVOKE_FUNC, &_FileDialog::ShowOpen},
};

namespace {

class FileDialog
    : public automation::ComObject<FileDialog,
                                   automation::DispatchImpl<_FileDialog, &LoadFileDialogTypeLib>,
                                   outside::HiddenControl> {
  public:
    HRESULT get_FileName(BSTR* value) override { return Get(file_, value); }
    // std::addressof gives the Bstr itself, whereas a plain & on a Bstr gives the BSTR* for an out
    // parameter, as with chosen in ShowOpen.
    HRESULT put_FileName(BSTR value) override { return Put(std::addressof(file_), value); }
    HRESULT get_DialogTitle(BSTR* value) override { return Get(title_, value); }
    HRESULT put_DialogTitle(BSTR value) override { return Put(std::addressof(title_), value); }
    HRESULT get_Filter(BSTR* value) override { return Get(filter_, value); }
    HRESULT put_Filter(BSTR value) override { return Put(std::addressof(filter_), value); }

    // The dialog starts in the folder of the last file; a cancel keeps FileName.
    HRESULT ShowOpen() override {
        return automation::GuardStatus([&] {
            // Without a site there is no host to show the dialog.
            if (!Site()) return E_UNEXPECTED;
            std::u16string folder;
            const std::u16string_view file = file_.view();
            // "/data/notes.txt" gives "/data", and "/notes.txt" keeps its slash and gives "/". A
            // name without a slash leaves the folder empty.
            if (size_t slash = file.find_last_of(u'/'); slash != std::u16string_view::npos)
                folder = std::u16string(file.substr(0, slash == 0 ? 1 : slash));
            Bstr chosen;
            // A property never set may hold a null string, so the host gets an empty text in its
            // place.
            HRESULT hr = Site()->GetOpenFileName(title_.get() ? title_.get() : u"",
                                                 filter_.get() ? filter_.get() : u"",
                                                 folder.c_str(), &chosen);
            if (FAILED(hr)) return hr;
            // A cancel comes back as S_FALSE, which is no failure: the call still returns S_OK and
            // only the unchanged FileName shows it. The view in file ends with this assignment and
            // must not be used after it.
            if (hr == S_OK && !chosen.empty()) file_ = std::move(chosen);
            return S_OK;
        });
    }

  private:
    // The caller gets a copy of its own to free. A null copy means that memory ran out, since an
    // empty text is a string too.
    static HRESULT Get(const Bstr& field, BSTR* value) {
        if (!value) return E_POINTER;
        *value = Bstr(field.view()).Detach();
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Put(Bstr* field, BSTR value) {
        // SysStringLen gives 0 for null, so null is stored as an empty text. Using the length also
        // keeps zero characters inside the text. The old value stays if the copy fails.
        Bstr copy(std::u16string_view(value ? value : u"", SysStringLen(value)));
        if (!copy.get()) return E_OUTOFMEMORY;
        *field = std::move(copy);
        return S_OK;
    }

    Bstr file_, title_, filter_;
};

}  // namespace

// ppv is cleared first, so that an unknown class leaves null behind.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == CLSID_FileDialog) return automation::GetClassObject<FileDialog>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllCanUnloadNow() {
    return automation::ThisModule().CanUnloadNow();
}
