// The host side of the control contract, shared by the headless host and the Qt host: elements as
// data, control instances with their sites, the property store over JSON, the message queue, file
// services and property pages. A host backend (headless or Qt) derives from Host and supplies the
// parts that differ: dialogs, message processing, window ids and the default error report.
//
// This header also brings the parts of the model a host works with (elements, sites, control and
// page instances, late-bound calls), so that a host's user includes one header.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/comptr.h"
#include "host/control.h"
#include "host/control_instance.h"
#include "host/element.h"
#include "host/error.h"
#include "host/image.h"
#include "host/invoke.h"
#include "host/library.h"
#include "host/page_instance.h"
#include "host/site.h"

namespace host {

class MessageQueue;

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
enum class Key { kTab, kBackTab, kEnter };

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
    ControlInstance* AddControl(automation::ComPtr<IUnknown> object, std::string name,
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
    // Terminates and removes a control. A control removed by a handler of one of its own events
    // goes off the form and terminates at once, but its instance stays until every event it is
    // raising has returned: it is freed by the next processing of messages after that.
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
    // The pointer the controls asked for over the whole screen (IControlSite::SetMousePointer).
    LONG mouse_pointer() const { return mouse_pointer_; }
    void set_mouse_pointer(LONG pointer) { mouse_pointer_ = pointer; }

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
    virtual ULONGLONG WindowIdOf(Element* element) { return element->window_id(); }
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
    const std::map<LONG, OpenFile>& files() const { return files_; }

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
    friend class Site;             // the file services keep the table
    friend class ControlInstance;  // hands over nested controls and ends deferred removals
    // Frees a control taken off the form, or, while it raises an event, terminates it and keeps
    // the instance until its events have returned.
    void Dispose(std::unique_ptr<ControlInstance> control);
    // A removed control's last event returned: the instance is freed from the message queue,
    // once the control's own code that raised the event has returned too.
    void Released(ControlInstance* control);
    HostOptions options_;
    std::vector<std::unique_ptr<ControlInstance>> controls_;
    std::vector<std::unique_ptr<ControlInstance>> removed_;  // removed while raising events
    std::vector<std::unique_ptr<PageInstance>> pages_;
    std::vector<ErrorReport> reports_;
    std::shared_ptr<MessageQueue> queue_;
    automation::ComPtr<Element> focus_;
    ULONGLONG next_window_id_ = 0x400000;
    LONG mouse_pointer_ = 0;
    std::map<LONG, OpenFile> files_;
};

}  // namespace host
