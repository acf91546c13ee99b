// The host side of the control contract, shared by the headless host and the Qt host: elements as
// data, control instances with their sites, the property store over JSON, the message queue, file
// services and property pages. A host backend (headless or Qt) derives from Host and supplies the
// parts that differ: dialogs, message processing, window ids and the default error report.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/control.h"
#include "host/error.h"
#include "host/image.h"

namespace host {

class Host;
class MessageQueue;
class ControlInstance;
class PageInstance;
class Site;

// A counted reference to an object of the model.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    // Takes over a reference already counted.
    static Ref Adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** put() {
        *this = Ref();
        return &p_;
    }
    T* Detach() { return std::exchange(p_, nullptr); }

  private:
    T* p_ = nullptr;
};

// What changed, for the observers of a host (the Qt host mirrors elements into widgets).
enum class Change { Created, Property, Drawing, Removed, Shown, Closed };

// One element of a surface or window, or a surface or window itself (kind ekSurface, ekWindow).
// Positions and sizes are kept in device pixels.
class Element final : public IElement, public IContainer {
  public:
    Element(Host* host, Element* parent, LONG kind, std::u16string name, LONG index);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    // IElement
    HRESULT GetKind(LONG* kind) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT GetIndex(LONG* index) override;
    HRESULT GetProperty(LONG property, VARIANT* value) override;
    HRESULT SetProperty(LONG property, const VARIANT* value) override;
    HRESULT Move(FLOAT left, FLOAT top, FLOAT width, FLOAT height) override;
    HRESULT ZOrder(LONG position) override;
    HRESULT SetPicture(IPicture* picture) override;
    HRESULT GetImage(IPicture** image) override;
    HRESULT Cls() override;
    HRESULT Line(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2, OLE_COLOR color) override;
    HRESULT PaintPicture(IPicture* picture, FLOAT x, FLOAT y, FLOAT width, FLOAT height) override;
    HRESULT Point(FLOAT x, FLOAT y, OLE_COLOR* color) override;
    HRESULT AddItem(LPCOLESTR text) override;
    HRESULT GetItem(LONG index, BSTR* text) override;
    HRESULT ClearItems() override;
    HRESULT Refresh() override;
    HRESULT SetFocus() override;
    HRESULT SetMouseIcon(IPicture* picture) override;

    // IContainer
    HRESULT CreateElement(LONG kind, LPCOLESTR name, LONG index, IElement** element) override;
    HRESULT GetElement(LPCOLESTR name, LONG index, IElement** element) override;
    HRESULT LoadElement(LPCOLESTR name, LONG index, IElement** element) override;
    HRESULT UnloadElement(LPCOLESTR name, LONG index) override;
    HRESULT GetInnerSize(FLOAT* width, FLOAT* height) override;
    HRESULT SetExtent(FLOAT width, FLOAT height) override;
    HRESULT GetWindowId(ULONGLONG* id) override;
    HRESULT ShowModeless() override;
    HRESULT Close() override;
    HRESULT IsOpen(VARIANT_BOOL* open) override;

    // ---- the element as data, for hosts and tests ----
    LONG kind() const { return kind_; }
    const std::u16string& name() const { return name_; }
    LONG index() const { return index_; }
    Element* parent() const { return parent_; }
    bool is_container() const { return kind_ == ekSurface || kind_ == ekWindow; }
    // Pixels.
    LONG left = 0, top = 0, width = 0, height = 0;
    std::u16string caption, tooltip;
    OLE_COLOR back_color = 0x8000000F, fore_color = 0x80000012, fill_color = 0,
              border_color = 0x80000008;
    LONG fill_style = 1, border_style = 0, back_style = 1, alignment = 0, shape = 0, value = 0;
    LONG list_index = -1, mouse_pointer = 0, tab_index = 0, window_style = wsSizable;
    std::u16string font_name = u"MS Sans Serif";
    FLOAT font_size = 8.25f;
    bool bold = false, italic = false, underline = false, visible = true, enabled = true;
    bool auto_redraw = true, stretch = false, open = false;
    bool auto_size = false, is_default = false, tab_stop = false;
    std::vector<std::u16string> items;
    Ref<Picture> picture;     // the persistent background / shown picture
    Ref<Picture> mouse_icon;  // the pointer shown while mouse_pointer is mpCustom
    Image drawing;            // picture boxes and surfaces: what is drawn
    ULONGLONG window_id = 0;
    // How many times Refresh asked for an immediate repaint.
    int refreshes = 0;

    // Kinds that can hold the keyboard focus; whether Tab stops here now (a stop that is shown
    // and enabled, on a shown container).
    bool Focusable() const;
    bool IsTabStop() const;
    // The stops of a container in tab order: by tab index, equal ones in the container's order.
    std::vector<Element*> TabOrder() const;

    // Children in drawing order, bottom first.
    const std::vector<Ref<Element>>& children() const { return children_; }
    Element* Find(std::u16string_view name, LONG index) const;
    // The owner of this element's tree: the control or page instance (null for a dropped one).
    Site* site() const;
    void set_site(Site* site) { site_ = site; }
    // Drops every child (the surface of a control that goes away).
    void DropChildren();
    // Sets a text from the user's side (typing in a text box), without echoing to observers.
    void SetUserText(std::u16string text);

  private:
    ~Element() = default;
    void Notify(Change change);
    void RedrawBackground();
    // An AutoSize label takes the size of its caption.
    void FitCaption();

    std::atomic<ULONG> refs_{1};
    Host* host_;
    Element* parent_;
    Site* site_ = nullptr;
    LONG kind_;
    std::u16string name_;
    LONG index_;
    bool loaded_ = false;  // made by LoadElement, so UnloadElement may remove it
    std::vector<Ref<Element>> children_;
};

// The stored properties of one control: a JSON object whose keys are property names. Keys that
// the control never writes are kept as they are.
class JsonPropertyStore final : public IPropertyStore {
  public:
    // A store over `properties`. A write to one of the `kept` keys does nothing: its stored value
    // stays as it is, whatever was written (even a value equal to its default).
    static Ref<JsonPropertyStore> Create(nlohmann::json* properties,
                                         std::set<std::string> kept = {});
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT Read(LPCOLESTR key, const VARIANT* defaultValue, VARIANT* value) override;
    HRESULT Write(LPCOLESTR key, const VARIANT* value, const VARIANT* defaultValue) override;

  private:
    JsonPropertyStore(nlohmann::json* p, std::set<std::string> kept)
        : props_(p), kept_(std::move(kept)) {}
    ~JsonPropertyStore() = default;
    std::atomic<ULONG> refs_{1};
    nlohmann::json* props_;
    std::set<std::string> kept_;
};

// VARIANT and JSON: texts as UTF-8 strings, numbers, booleans (VT_BOOL), null for VT_EMPTY.
nlohmann::json VariantToJson(const VARIANT& v);
// The JSON value as a VARIANT of type `vt` (VT_EMPTY: its natural type). DISP_E_TYPEMISMATCH when
// it cannot be converted.
HRESULT JsonToVariant(const nlohmann::json& j, VARTYPE vt, VARIANT* out);

// The library a control class comes from.
struct LibraryInfo {
    std::string path;  // the library file
    LONG major = 0, minor = 0, revision = 0;
};
// The library file that holds the code of an object (its vtable), found through the loader.
std::string LibraryPathOf(const void* object);
// The library at a path with the version of its version resource (0.0.0 without one).
LibraryInfo ReadLibraryInfo(const std::string& path);

// An event raised by a control, as handlers see it: arguments in declaration order, by reference.
using EventHandler = std::function<HRESULT(std::vector<VARIANT*>& args)>;

// The site offered to one control or page: implements every service over its host.
class Site : public IPropertyPageSite {
  public:
    Site(Host* host, ControlInstance* control, PageInstance* page);
    virtual ~Site() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT PropertyChanged(LPCOLESTR name) override;
    HRESULT RaiseEvent(DISPID event, DISPPARAMS* arguments) override;
    HRESULT GetSurface(IContainer** surface) override;
    HRESULT CreateWindow(LPCOLESTR name, IContainer** window) override;
    HRESULT LoadPicture(LPCOLESTR path, IPicture** picture) override;
    HRESULT LoadResPicture(LONG id, IPicture** picture) override;
    HRESULT GetLibraryInfo(BSTR* folder, LONG* major, LONG* minor, LONG* revision) override;
    HRESULT GetScreenSize(FLOAT* width, FLOAT* height) override;
    HRESULT GetFontCount(LONG* count) override;
    HRESULT GetFontName(LONG index, BSTR* name) override;
    HRESULT GetMousePointer(LONG* pointer) override;
    HRESULT SetMousePointer(LONG pointer) override;
    HRESULT DoEvents() override;
    HRESULT MsgBox(LPCOLESTR text, LONG style, LPCOLESTR title, LONG* result) override;
    HRESULT FileExists(LPCOLESTR pattern, VARIANT_BOOL* exists) override;
    HRESULT FileDelete(LPCOLESTR path) override;
    HRESULT FreeFile(LONG* number) override;
    HRESULT FileOpen(LONG number, LPCOLESTR path, LONG mode) override;
    HRESULT FileRead(LONG number, BYTE* buffer, ULONG count, ULONG* read) override;
    HRESULT FileWrite(LONG number, const BYTE* buffer, ULONG count) override;
    HRESULT FileLength(LONG number, LONGLONG* length) override;
    HRESULT FileLengthByName(LPCOLESTR path, LONGLONG* length) override;
    HRESULT FileClose(LONG number) override;
    HRESULT CreateControl(LPCOLESTR progId, LPCOLESTR name, IDispatch** control) override;
    HRESULT PostWork(IWorkItem* work) override;
    HRESULT GetOpenFileName(LPCOLESTR title, LPCOLESTR filter, LPCOLESTR initialFolder,
                            BSTR* path) override;

    HRESULT GetSelectedCount(LONG* count) override;
    HRESULT GetSelectedControl(LONG index, IDispatch** control) override;
    HRESULT GetSelectedProperty(LPCOLESTR name, VARIANT* value) override;
    HRESULT PutSelectedProperty(LPCOLESTR name, const VARIANT* value) override;
    HRESULT SetChanged(VARIANT_BOOL changed) override;
    HRESULT GetChanged(VARIANT_BOOL* changed) override;

    Element* surface() const { return surface_.get(); }
    ControlInstance* control() const { return control_; }
    PageInstance* page() const { return page_; }
    const std::map<std::u16string, Ref<Element>>& windows() const { return windows_; }
    // Drops the links to the instance (it went away); the site answers E_UNEXPECTED then, and
    // work still queued for it is released unrun.
    void Detach();

  private:
    const LibraryInfo& library() const;
    // Runs one posted work item on the host's thread (unless the instance went away).
    void RunWork(IWorkItem* work);
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<MessageQueue> queue_;
    std::mutex post_mutex_;  // guards accepting_ against posts from other threads
    bool accepting_ = true;
    Host* host_;
    ControlInstance* control_;
    PageInstance* page_;
    Ref<Element> surface_;
    std::map<std::u16string, Ref<Element>> windows_;
};

// Calls a control's dispatch interface by member name (late bound).
HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags,
                     std::vector<VARIANT>& args, VARIANT* result, ErrorRecord* error);

// One control placed on the form.
class ControlInstance {
  public:
    ControlInstance(Host* host, Ref<IUnknown> object, std::string name, LibraryInfo library);
    ~ControlInstance();
    ControlInstance(const ControlInstance&) = delete;
    ControlInstance& operator=(const ControlInstance&) = delete;

    // Life cycle: site, Initialize, InitProperties (stored null) or ReadProperties, the size
    // (when given, twips), Show, Resize. A failed ReadProperties is reported as
    // "NAME_ReadProperties" and the control goes on; see Save for what becomes of its store.
    HRESULT Start(const nlohmann::json* stored, double width = 0, double height = 0);
    // WriteProperties into the instance's own stored copy; returns it. The copy changes only when
    // WriteProperties succeeds.
    // After a failed ReadProperties the control never learnt some of its stored values, and what
    // it writes for them is not what was stored: every key stored at load stays as it was loaded,
    // unless the control reported that property changed since (PropertyChanged); keys that were
    // not stored are written as usual.
    HRESULT Save(nlohmann::json* properties);
    // Whether ReadProperties failed when the control was loaded.
    bool read_failed() const { return read_failed_; }
    // Terminate and drop the site (the instance stays inspectable).
    HRESULT Stop();

    // Moves/sizes the control on the form (twips, rounded to pixels) and tells it to re-layout.
    HRESULT Place(double left, double top, double width, double height);
    HRESULT MouseDown(SHORT button, SHORT shift, double x, double y);
    // Tells the control that its size changed (Resize).
    HRESULT Resized();

    void OnEvent(DISPID event, EventHandler handler) {
        handlers_[event].push_back(std::move(handler));
    }
    HRESULT Raise(DISPID event, DISPPARAMS* arguments);

    const std::string& name() const { return name_; }
    std::string prog_id;
    // Place on the form, pixels (the size is the surface's).
    LONG left = 0, top = 0;
    IUnknown* object() const { return object_.get(); }
    IControl* control() const { return control_.get(); }
    IDispatch* dispatch() const { return dispatch_.get(); }
    Site* site() const { return site_.get(); }
    Element* surface() const { return site_ ? site_->surface() : nullptr; }
    const LibraryInfo& library() const { return library_; }
    // The stored properties (as last read or saved) and the names reported changed since.
    nlohmann::json properties = nlohmann::json::object();
    std::vector<std::u16string> changed;
    bool dirty = false;
    // Every life-cycle call made, in order ("Initialize", "InitProperties", ...).
    std::vector<std::string> lifecycle;
    // Controls placed on this control's surface by the control itself (IControlSite::
    // CreateControl); they stop before it does.
    std::vector<std::unique_ptr<ControlInstance>> nested;
    std::vector<CLSID> PropertyPages() const;

  private:
    HRESULT Call(const char* what, HRESULT hr);
    Host* host_;
    std::string name_;
    Ref<IUnknown> object_;
    Ref<IControl> control_;
    Ref<IDispatch> dispatch_;
    Ref<Site> site_;
    LibraryInfo library_;
    std::map<DISPID, std::vector<EventHandler>> handlers_;
    bool started_ = false;
    bool read_failed_ = false;
    std::set<std::string> unread_;  // the keys stored at a failed load
    size_t changed_at_load_ = 0;    // the entries of `changed` made before the load ended
};

// A property page shown for a selection of controls.
class PageInstance {
  public:
    PageInstance(Host* host, Ref<IUnknown> object, std::vector<ControlInstance*> selection,
                 LibraryInfo library);
    ~PageInstance();
    PageInstance(const PageInstance&) = delete;
    PageInstance& operator=(const PageInstance&) = delete;

    // The page builds its elements (Initialize) and loads the selection (SelectionChanged).
    HRESULT Start();
    HRESULT SelectionChanged(std::vector<ControlInstance*> selection);
    // ApplyChanges, then the changed flag is cleared.
    HRESULT Apply();
    std::u16string Title() const;

    IPropertyPage* page() const { return page_.get(); }
    IUnknown* object() const { return object_.get(); }
    Site* site() const { return site_.get(); }
    Element* surface() const { return site_->surface(); }
    const std::vector<ControlInstance*>& selection() const { return selection_; }
    const LibraryInfo& library() const { return library_; }
    bool changed = false;

  private:
    Host* host_;
    Ref<IUnknown> object_;
    Ref<IPropertyPage> page_;
    Ref<Site> site_;
    std::vector<ControlInstance*> selection_;
    LibraryInfo library_;
};

// An error reported by the host's default handling: where it happened and the record.
struct ErrorReport {
    std::string where;
    ErrorRecord error;
};

// A request for the open-file dialog, as the control made it.
struct FileDialogRequest {
    std::u16string title, filter, initial_folder;
};
// The pairs of a file dialog filter "Text files|*.txt|All files|*.*": description and patterns
// (";"-separated patterns stay together). A trailing description without patterns is dropped.
std::vector<std::pair<std::u16string, std::u16string>> ParseFileFilter(std::u16string_view filter);

// Keys that a user presses on a container (Host::PressKey).
enum class Key { Tab, BackTab, Enter };

struct HostOptions {
    // Screen size in pixels, and the installed fonts in order.
    LONG screen_width = 1024, screen_height = 768;
    std::vector<std::u16string> fonts = {u"Arial", u"Courier New", u"MS Sans Serif",
                                         u"Times New Roman"};
};

class Host {
  public:
    explicit Host(HostOptions options = {});
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const HostOptions& options() const { return options_; }

    // Places a control object (IUnknown of a class implementing IControl) on the form and runs
    // its life cycle; `stored` null means newly placed. The library defaults to the file that
    // holds the object's code, version 0.0.0.
    // `place` is left, top, width, height in twips; a zero size keeps the control's own.
    ControlInstance* AddControl(Ref<IUnknown> object, std::string name,
                                const nlohmann::json* stored = nullptr,
                                std::optional<LibraryInfo> library = std::nullopt,
                                std::array<double, 4> place = {0, 0, 0, 0});
    // Creates a control of a registered class (ProgID or braced class id) through the class
    // registry and places it as AddControl does; null when it cannot be made, with the reason
    // in *error.
    ControlInstance* CreateControl(std::string_view prog_id, std::string name,
                                   const nlohmann::json* stored = nullptr,
                                   std::array<double, 4> place = {0, 0, 0, 0},
                                   std::string* error = nullptr);
    // Terminates and removes a control.
    void RemoveControl(ControlInstance* control);
    const std::vector<std::unique_ptr<ControlInstance>>& controls() const { return controls_; }
    ControlInstance* FindControl(std::string_view name) const;

    // Creates the property page of a class for the selected controls (the first one's library
    // makes the page; the standard colour page is the host's own).
    PageInstance* OpenPage(const CLSID& page, std::vector<ControlInstance*> selection);
    void ClosePages() { pages_.clear(); }
    const std::vector<std::unique_ptr<PageInstance>>& pages() const { return pages_; }

    // Input from the user side: delivered to the owner's IElementEvents; an error goes to the
    // default handling.
    HRESULT FireElementEvent(Element* element, LONG event, SHORT button = 0, SHORT shift = 0,
                             FLOAT x = 0, FLOAT y = 0);
    // What a user's click does: a check box toggles, a combo entry is chosen; then Click.
    HRESULT Click(Element* element);
    // Typing into a text or combo box: the text changes, then Change.
    HRESULT Type(Element* element, std::u16string text);
    HRESULT ChooseItem(Element* element, LONG index);

    // ---- the keyboard ----
    // The element that holds the focus, or null.
    virtual Element* FocusedElement() const;
    // Gives an element the focus (IElement::SetFocus, Tab).
    virtual void Focus(Element* element);
    // A key pressed on a container (null: the container of the focused element). Tab and BackTab
    // move the focus along the container's tab order (from its first stop when the focus is
    // elsewhere); Enter clicks the focused button, or else the container's default button.
    // S_FALSE when the key does nothing.
    HRESULT PressKey(Key key, Element* container = nullptr);

    // ---- the message queue ----
    // Queues a message; DoEvents (or ProcessMessages) runs it.
    void Post(std::function<void()> message);
    // Runs every message queued, including those queued while running, and work posted by
    // controls; re-entrant (a message may call DoEvents, which goes on with the queue).
    void ProcessMessages();
    size_t pending() const;
    // The queue, shared with the sites (they outlive the host when a control keeps its site).
    const std::shared_ptr<MessageQueue>& queue() const { return queue_; }

    // ---- the screen ----
    LONG mouse_pointer = 0;

    // ---- the default handling of errors that reach the host ----
    virtual void ReportError(std::string where, ErrorRecord error);
    const std::vector<ErrorReport>& reports() const { return reports_; }

    // ---- what backends supply ----
    virtual LONG ShowMessageBox(const std::u16string& text, LONG style,
                                const std::u16string& title) = 0;
    // The open-file dialog: the chosen file's path, or empty when cancelled.
    virtual std::u16string ChooseOpenFile(const FileDialogRequest& request) = 0;
    // The size in pixels that a label's caption takes in the label's font (AutoSize). The base
    // uses the fixed metrics that headless.h describes.
    virtual void MeasureCaption(const Element& label, LONG* width, LONG* height);
    // Repaints an element now (IElement::Refresh); the headless host only counts.
    virtual void Repaint(Element* element) {}
    // Handles pending messages of the backend, then the queue.
    virtual void DoEvents() { ProcessMessages(); }
    virtual ULONGLONG NewWindowId(Element* element) { return ++next_window_id_; }
    // The window id a surface or window reports: by default the one it was given at creation.
    virtual ULONGLONG WindowIdOf(Element* element) { return element->window_id; }
    virtual void OnChange(Element* element, Change change) {}
    virtual void OnEventRaised(ControlInstance* control, DISPID event,
                               const std::vector<VARIANT*>& args) {}
    virtual void OnPropertyChanged(ControlInstance* control, const std::u16string& name) {}
    virtual void OnMousePointer(LONG pointer) {}
    // Pictures: BMP files by default; a backend may read more formats.
    virtual HRESULT ReadPictureFile(const std::string& path, Image* image);
    // A bitmap resource (BITMAP id) embedded in a library file.
    virtual HRESULT ReadResourceBitmap(const LibraryInfo& library, LONG id, Image* image);
    // Makes an object of a class of a library (property pages): by default through the
    // library's own class factory.
    virtual HRESULT CreateFromLibrary(const LibraryInfo& library, const CLSID& clsid,
                                      IUnknown** object);

    // ---- the file table shared by the controls of the host ----
    struct OpenFile {
        int fd = -1;
        std::string path;
        LONG mode = 0;
    };
    std::map<LONG, OpenFile> files;

  protected:
    // Closes the pages and terminates the controls, the last placed first. A backend calls it
    // from its destructor, while its own parts still serve the controls' last calls.
    void Shutdown();
    // A backend with an event loop of its own is woken through `waker` whenever a message is
    // queued (from any thread; the waker must only post, never run the queue), and tells when
    // the wake-up ran with MessagesWoken. Null: no waker.
    void SetMessageWaker(std::function<void()> waker);
    void MessagesWoken();

  private:
    HostOptions options_;
    std::vector<std::unique_ptr<ControlInstance>> controls_;
    std::vector<std::unique_ptr<PageInstance>> pages_;
    std::vector<ErrorReport> reports_;
    std::shared_ptr<MessageQueue> queue_;
    Ref<Element> focus_;
    ULONGLONG next_window_id_ = 0x400000;
};

}  // namespace host
