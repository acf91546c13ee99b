// Control and page instances: the life cycle, events, pages and late-bound calls.
#include <dlfcn.h>

#include "automation/codepage.h"
#include "host/host.h"
#include "host/jsonstore.h"
#include "text/ascii.h"
#include "values.h"

namespace host {

using automation::ComPtr;

// Asks the dynamic loader which loaded file holds the object's vtable. The result is empty for a
// null object or an address dladdr can't place. Any other pointer must lead to a live object with
// virtual functions, since its first word is read unchecked.
std::string LibraryPathOf(const void* object) {
    if (!object) return {};
    // The first word of an object is its vtable, which lies in the library of its class.
    const void* vtable = *static_cast<const void* const*>(object);
    Dl_info info{};
    if (dladdr(vtable, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags,
                     std::vector<VARIANT>& args, VARIANT* result, ErrorRecord* error) {
    ErrorRecord ignored;
    if (!error) error = &ignored;
    // A null object and a name the object doesn't know end in the same error 438, so the caller
    // can't tell them apart.
    auto no_member = [&]() {
        error->number = 438;
        error->description = DescribeErrorNumber(438);
        return ErrorNumberToHResult(438);
    };
    if (!object) return no_member();
    std::u16string n(name);
    LPOLESTR names[1] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return no_member();
    // DISPPARAMS holds its arguments last first: a call with (a, b) passes {b, a}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    // A property put must name its new value DISPID_PROPERTYPUT. Named arguments come first in
    // rgvarg, and the reversal has put the last of args, the new value, there.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT arg_error = 0;
    HostClearError();
    HRESULT hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info,
                                &arg_error);
    if (hr == DISP_E_EXCEPTION) {
        // The object's own scode wins; wCode counts only when scode is zero. The caller gets this
        // code back, not DISP_E_EXCEPTION.
        HRESULT code = info.scode ? info.scode : ErrorNumberToHResult(info.wCode);
        error->number = HResultToErrorNumber(code);
        error->description =
            info.bstrDescription
                ? std::u16string(info.bstrDescription, SysStringLen(info.bstrDescription))
                : DescribeErrorNumber(error->number);
        // The strings of an EXCEPINFO belong to the caller of Invoke, so they are freed here,
        // after the description has been copied.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        HostClearError();
        return code;
    }
    if (FAILED(hr)) *error = TakeError(hr);
    return hr;
}

// ---- controls -------------------------------------------------------------------------------

ControlInstance::ControlInstance(Host* host, ComPtr<IUnknown> object, std::string name,
                                 LibraryInfo library)
    : host_(host),
      name_(std::move(name)),
      object_(std::move(object)),
      library_(std::move(library)) {
    // An object without IControl still makes an instance, but Start then answers E_NOINTERFACE.
    if (object_) {
        object_->QueryInterface(IID_IControl, control_.ReleaseAndGetVoidAddress());
        object_->QueryInterface(IID_IDispatch, dispatch_.ReleaseAndGetVoidAddress());
    }
    site_.Attach(new Site(host, this, nullptr));
}

// Stop does nothing if the control never got as far as started_, so the site is detached here as
// well. After a normal Stop this is the second Detach, which the site has to bear.
ControlInstance::~ControlInstance() {
    Stop();
    if (site_) site_->Detach();
}

// The control's method has already run when this body starts, as it is evaluated as the argument.
// A step is therefore logged when it ends: a Resize caused from within OnShow stands before Show.
HRESULT ControlInstance::Call(const char* what, HRESULT hr) {
    lifecycle_.emplace_back(what);
    if (FAILED(hr)) host_->ReportError(name_ + "_" + what, TakeError(hr));
    return hr;
}

// A failure of SetSite or Initialize ends the start. A failure to read or set up the properties
// does not: the control is still shown and that result returned, while failures of Show and Resize
// are only reported.
HRESULT ControlInstance::Start(const nlohmann::json* stored, double width, double height) {
    if (!control_) return E_NOINTERFACE;
    HostClearError();
    HRESULT hr = control_->SetSite(site_.get());
    if (FAILED(hr)) return Call("SetSite", hr);
    if (FAILED(hr = Call("Initialize", control_->OnInitialize()))) return hr;
    if (stored) {
        properties_ = stored->is_object() ? *stored : nlohmann::json::object();
        ComPtr<JsonPropertyStore> store = JsonPropertyStore::Create(&properties_);
        hr = Call("ReadProperties", control_->OnReadProperties(store.get()));
        // It is not known how far a failed read got, so every stored key counts as unread, and
        // Save treats them specially.
        if (FAILED(hr)) {
            read_failed_ = true;
            for (const auto& [key, value] : properties_.items()) unread_.insert(key);
        }
    } else {
        hr = Call("InitProperties", control_->OnInitProperties());
    }
    // Names recorded up to here come from loading; Save looks only at those after this mark.
    changed_at_load_ = changed_.size();
    // This comes before started_ is set, so a call to Resized that it causes does not reach the
    // control. The Resize below does that once.
    if (width > 0 && height > 0) surface()->SetExtent(FLOAT(width), FLOAT(height));
    started_ = true;
    Call("Show", control_->OnShow());
    Call("Resize", control_->OnResize());
    return hr;
}

// The control writes into a copy, so a failed write leaves properties_ and dirty_ as they were,
// and `out` receives the last good state.
HRESULT ControlInstance::Save(nlohmann::json* out) {
    if (!control_ || !started_) return E_UNEXPECTED;
    std::set<std::string> kept;
    // An unread key is kept unless its property changed after loading, ignoring case. With Caption
    // and Width unread and "caption" changed since, only Width is kept.
    for (const std::string& key : unread_) {
        std::u16string wide = automation::FromUtf8(key);
        bool since = false;
        for (size_t i = changed_at_load_; i < changed_.size() && !since; ++i)
            since = text::EqualsIgnoreCase(changed_[i], wide);
        if (!since) kept.insert(key);
    }
    nlohmann::json next = properties_;
    ComPtr<JsonPropertyStore> store = JsonPropertyStore::Create(&next, std::move(kept));
    HRESULT hr = Call("WriteProperties", control_->OnWriteProperties(store.get()));
    if (SUCCEEDED(hr)) {
        properties_ = std::move(next);
        dirty_ = false;
    }
    if (out) *out = properties_;
    return hr;
}

HRESULT ControlInstance::Stop() {
    if (!started_ || !control_) return S_OK;
    // Cleared first, so that a Stop, Save or MouseDown arriving during the steps below is turned
    // away.
    started_ = false;
    // Nested controls go before their container, the last added first. Each leaves the list before
    // Dispose runs, so no emptied pointer is left in it.
    while (!nested_.empty()) {
        std::unique_ptr<ControlInstance> inner = std::move(nested_.back());
        nested_.pop_back();
        host_->Dispose(std::move(inner));
    }
    // The site is taken away only after OnTerminate, which can still use it, and also when
    // OnTerminate fails.
    HRESULT hr = Call("Terminate", control_->OnTerminate());
    control_->SetSite(nullptr);
    site_->Detach();
    return hr;
}

// The position is converted to pixels, but the size is passed on unconverted. A width or height
// that isn't positive moves the control without resizing it.
HRESULT ControlInstance::Place(double l, double t, double w, double h) {
    left_ = TwipsToPixels(l);
    top_ = TwipsToPixels(t);
    host_->OnChange(surface(), Change::kProperty);
    if (w > 0 && h > 0) return surface()->SetExtent(FLOAT(w), FLOAT(h));
    return S_OK;
}

// Outside the started state this succeeds quietly, whereas MouseDown answers E_UNEXPECTED.
HRESULT ControlInstance::Resized() {
    if (!started_ || !control_) return S_OK;
    return Call("Resize", control_->OnResize());
}

HRESULT ControlInstance::MouseDown(SHORT button, SHORT shift, double x, double y) {
    if (!started_ || !control_) return E_UNEXPECTED;
    HRESULT hr = control_->OnMouseDown(button, shift, FLOAT(x), FLOAT(y));
    if (FAILED(hr)) host_->ReportError(name_ + "_MouseDown", TakeError(hr));
    return hr;
}

HRESULT ControlInstance::Raise(DISPID event, DISPPARAMS* arguments) {
    // Handlers can raise further events. Only the outermost call, which brings the count back to
    // 0, may report the removal, as the outer ones still use this instance.
    ++raising_;
    std::vector<VARIANT*> args;
    // Turns the arguments into source order: of three, rgvarg[2] comes first. These are pointers,
    // so what a handler assigns lands in the caller's array.
    if (arguments)
        for (UINT i = 0; i < arguments->cArgs; ++i)
            args.push_back(&arguments->rgvarg[arguments->cArgs - 1 - i]);
    auto it = handlers_.find(event);
    if (it != handlers_.end()) {
        // A handler may add handlers: walk a copy. Once one has removed the control, the
        // handlers after it are not called.
        std::vector<EventHandler> list = it->second;
        for (auto& handler : list) {
            if (removed_) break;
            HostClearError();
            HRESULT hr = handler(args);
            if (FAILED(hr))
                host_->ReportError(name_ + "_Event" + std::to_string(event), TakeError(hr));
        }
    }
    // Observers see the arguments as the handlers left them.
    host_->OnEventRaised(this, event, args);
    // Removed by a handler: the host frees the instance later, from its message queue.
    if (--raising_ == 0 && removed_) host_->Released(this);
    return S_OK;
}

std::vector<CLSID> ControlInstance::PropertyPages() const {
    std::vector<CLSID> pages;
    if (!control_) return pages;
    // The first call asks for the count alone, the second fills the list. The final resize drops
    // unfilled entries if the second count is smaller and never grows the list.
    ULONG count = 0;
    if (FAILED(control_->GetPropertyPages(0, nullptr, &count)) || count == 0) return pages;
    pages.resize(count);
    if (FAILED(control_->GetPropertyPages(count, pages.data(), &count))) return {};
    pages.resize(std::min<size_t>(count, pages.size()));
    return pages;
}

// ---- pages ----------------------------------------------------------------------------------

PageInstance::PageInstance(Host* host, ComPtr<IUnknown> object,
                           std::vector<ControlInstance*> selection, LibraryInfo library)
    : host_(host),
      object_(std::move(object)),
      selection_(std::move(selection)),
      library_(std::move(library)) {
    if (object_) object_->QueryInterface(IID_IPropertyPage, page_.ReleaseAndGetVoidAddress());
    site_.Attach(new Site(host, nullptr, this));
}

// The page is told to let go of its site before the site is cut off from this instance.
PageInstance::~PageInstance() {
    if (page_) page_->SetPageSite(nullptr);
    site_->Detach();
}

HRESULT PageInstance::Start() {
    if (!page_) return E_NOINTERFACE;
    HRESULT hr = page_->SetPageSite(site_.get());
    if (SUCCEEDED(hr)) hr = page_->OnInitialize();
    if (SUCCEEDED(hr)) hr = page_->OnSelectionChanged();
    if (FAILED(hr)) host_->ReportError(automation::ToUtf8(Title()) + "_Initialize", TakeError(hr));
    // Whatever the steps above did to changed_ is dropped, so a page begins with nothing to apply.
    changed_ = false;
    return hr;
}

HRESULT PageInstance::SelectionChanged(std::vector<ControlInstance*> selection) {
    // Replaced before the page is told, so that a page asking for the selection meanwhile finds
    // the new one.
    selection_ = std::move(selection);
    HRESULT hr = page_ ? page_->OnSelectionChanged() : E_NOINTERFACE;
    if (FAILED(hr))
        host_->ReportError(automation::ToUtf8(Title()) + "_SelectionChanged", TakeError(hr));
    return hr;
}

// A failed apply leaves changed_ as it was, so the edits still count as pending.
HRESULT PageInstance::Apply() {
    if (!page_) return E_NOINTERFACE;
    HostClearError();
    HRESULT hr = page_->OnApplyChanges();
    if (FAILED(hr))
        host_->ReportError(automation::ToUtf8(Title()) + "_ApplyChanges", TakeError(hr));
    else
        changed_ = false;
    return hr;
}

// Falls back to "Page" without a page, on failure or for a null string; an empty string that isn't
// null stays empty.
std::u16string PageInstance::Title() const {
    BSTR t = nullptr;
    if (!page_ || FAILED(page_->GetTitle(&t)) || !t) return u"Page";
    std::u16string title(t, SysStringLen(t));
    SysFreeString(t);
    return title;
}

}  // namespace host
