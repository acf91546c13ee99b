// The host: control placement, pages, user input, the message queue and the default handling
// of errors; and the headless backend.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "automation/codepage.h"
#include "colorpage.h"
#include "host/headless.h"
#include "host/host.h"
#include "queue.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "registry/resources.h"
#include "values.h"

namespace host {

using automation::ComPtr;

namespace {

// Id 101 gives "Resource with identifier '101' not found". The table's text must keep its %1:
// without it find returns npos and replace throws.
HRESULT NoResource(LONG id) {
    std::u16string text = DescribeErrorNumber(kErrResourceNotFound);
    text.replace(text.find(u"%1"), 2, automation::FromUtf8(std::to_string(id)));
    return HostRaiseError(kErrResourceNotFound, text.c_str());
}

}  // namespace

Host::Host(HostOptions options)
    : options_(std::move(options)), queue_(std::make_shared<MessageQueue>()) {}

// Shutdown comes first, while the queue, the focus and the open files still exist for whatever the
// controls do as they terminate.
Host::~Host() {
    Shutdown();
    // Messages of the host itself die with it; the sites have discarded their work already.
    queue_->SetWaker(nullptr);
    queue_->Clear();
    focus_ = ComPtr<Element>();
    for (auto& [number, file] : files_) close(file.fd);
}

void Host::Shutdown() {
    // Pages go before the controls because they were given plain pointers to the selected ones.
    pages_.clear();
    // Controls go in the reverse order of their placing; each leaves the list before it
    // terminates, so what its Terminate raises cannot remove it twice.
    while (!controls_.empty()) {
        std::unique_ptr<ControlInstance> last = std::move(controls_.back());
        controls_.pop_back();
        Dispose(std::move(last));
    }
    // Controls that Dispose parked are freed now, without waiting for the message that Released
    // posts.
    removed_.clear();
}

// Takes ownership. A control whose raising_ is not 0 still has a call of its own under way, and
// freeing it would let that call return into a dead object; it is stopped, marked and parked in
// removed_ until Released or Shutdown frees it.
void Host::Dispose(std::unique_ptr<ControlInstance> control) {
    if (!control || control->raising_ == 0) return;  // freed here, terminating as it goes
    control->Stop();
    control->removed_ = true;
    removed_.push_back(std::move(control));
}

// The control is freed from the queue and not at once, because the caller may still be running
// inside it. The message only compares the pointer, so it does nothing if Shutdown has emptied
// removed_ in the meantime.
void Host::Released(ControlInstance* control) {
    queue_->Push(nullptr, [this, control] {
        for (auto it = removed_.begin(); it != removed_.end(); ++it)
            if (it->get() == control) {
                // Taken out of the list before it is destroyed, so code that runs during its
                // destruction finds removed_ in a consistent state.
                std::unique_ptr<ControlInstance> gone = std::move(*it);
                removed_.erase(it);
                return;
            }
    });
}

// An empty path or a file without version information still gives a result: the path with the
// version members at their defaults.
LibraryInfo ReadLibraryInfo(const std::string& path) {
    LibraryInfo info{path};
    registry::VersionInfo version;
    if (!path.empty() && SUCCEEDED(registry::ReadVersionInfo(path, &version))) {
        info.major = version.fileVersion[0];
        info.minor = version.fileVersion[1];
        info.revision = version.fileVersion[2];
    }
    return info;
}

// Returns null, with the reason in error, if the object cannot be created or is not a control. In
// place, items 0 and 1 are left and top in twips; items 2 and 3 are handed to Start as the size.
ControlInstance* Host::CreateControl(std::string_view prog_id, std::string name,
                                     const nlohmann::json* stored, std::array<double, 4> place,
                                     std::string* error) {
    ComPtr<IUnknown> object;
    HRESULT hr =
        registry::CreateInstance(prog_id, nullptr, IID_IUnknown, object.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        if (error) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
            std::string why = registry::LastErrorMessage();
            *error = std::string(prog_id) + ": cannot create (" + code + ")" +
                     (why.empty() ? "" : ": " + why);
        }
        return nullptr;
    }
    ControlInstance* c = AddControl(object, std::move(name), stored,
                                    ReadLibraryInfo(LibraryPathOf(object.get())), place);
    if (!c && error) *error = std::string(prog_id) + ": not a control (no IControl)";
    if (c) c->set_prog_id(std::string(prog_id));
    return c;
}

// The control joins the list before Start runs, so FindControl can already find it while it
// starts. Only E_NOINTERFACE takes it out again; after another failure it stays on the form and is
// returned.
ControlInstance* Host::AddControl(ComPtr<IUnknown> object, std::string name,
                                  const nlohmann::json* stored, std::optional<LibraryInfo> library,
                                  std::array<double, 4> place) {
    // Must come before object is moved into the instance below, as the library is found through
    // it.
    LibraryInfo lib = library ? *library : ReadLibraryInfo(LibraryPathOf(object.get()));
    controls_.push_back(
        std::make_unique<ControlInstance>(this, std::move(object), std::move(name), lib));
    ControlInstance* c = controls_.back().get();
    c->left_ = TwipsToPixels(place[0]);
    c->top_ = TwipsToPixels(place[1]);
    HRESULT hr = c->Start(stored, place[2], place[3]);
    if (hr == E_NOINTERFACE) {
        controls_.pop_back();
        return nullptr;
    }
    return c;
}

// Closes all open pages, since any of them may hold a pointer to this control. The control leaves
// the list before it is disposed of, so a nested call cannot find it again. An unknown pointer
// changes nothing, not even the pages.
void Host::RemoveControl(ControlInstance* control) {
    for (auto it = controls_.begin(); it != controls_.end(); ++it)
        if (it->get() == control) {
            pages_.clear();
            std::unique_ptr<ControlInstance> removed = std::move(*it);
            controls_.erase(it);
            Dispose(std::move(removed));
            return;
        }
}

// Controls are searched in the order of their placing, so the first of two equal names wins.
ControlInstance* Host::FindControl(std::string_view name) const {
    for (const auto& c : controls_)
        if (c->name() == name) return c.get();
    return nullptr;
}

// The page class comes from the library of the first selected control, except the standard color
// page, which the host makes itself. A failed creation is reported as "PropertyPage"; an empty
// selection just returns null.
PageInstance* Host::OpenPage(const CLSID& clsid, std::vector<ControlInstance*> selection) {
    if (selection.empty()) return nullptr;
    LibraryInfo lib = selection[0]->library();
    ComPtr<IUnknown> object;
    HRESULT hr = S_OK;
    if (clsid == CLSID_StandardColorPage)
        object.Attach(NewStandardColorPage());
    else
        hr = CreateFromLibrary(lib, clsid, &object);
    if (FAILED(hr)) {
        ReportError("PropertyPage", TakeError(hr));
        return nullptr;
    }
    pages_.push_back(std::make_unique<PageInstance>(this, object, std::move(selection), lib));
    PageInstance* page = pages_.back().get();
    // As in AddControl, only E_NOINTERFACE discards the page; after another failure it stays open.
    if (page->Start() == E_NOINTERFACE) {
        pages_.pop_back();
        return nullptr;
    }
    return page;
}

// Sends the event to the control or page that owns the element. Returns S_FALSE if the owner takes
// no element events, E_UNEXPECTED if the element has no site or owner, and otherwise the handler's
// own result, after a failure has been reported.
HRESULT Host::FireElementEvent(Element* element, LONG event, SHORT button, SHORT shift, FLOAT x,
                               FLOAT y) {
    if (!element) return E_POINTER;
    ComPtr<Element> keep(element);  // a handler may unload the element
    Site* site = element->site();
    if (!site) return E_UNEXPECTED;
    IUnknown* owner = site->control() ? site->control()->object()
                      : site->page()  ? site->page()->object()
                                      : nullptr;
    if (!owner) return E_UNEXPECTED;
    ComPtr<IElementEvents> sink;
    if (FAILED(owner->QueryInterface(IID_IElementEvents, sink.ReleaseAndGetVoidAddress())))
        return S_FALSE;
    // Without this, an older record with the same number would lend its text to a failure of this
    // handler.
    HostClearError();
    HRESULT hr = sink->ElementEvent(element, event, button, shift, x, y);
    if (FAILED(hr)) {
        static const char* names[] = {"", "Click", "Change", "MouseDown", "DblClick"};
        // Builds the place of the error: "Command1" with index 2 and event 1 gives
        // "Command1(2)_Click", and with a negative index "Command1_Click". An event outside 1 to 4
        // ends in "_Event". The element may be unloaded by now, but keep still holds it.
        std::string where = automation::ToUtf8(element->name());
        if (element->index() >= 0) {
            where += '(';
            where += std::to_string(element->index());
            where += ')';
        }
        where += std::string("_") + (event >= 1 && event <= 4 ? names[event] : "Event");
        ReportError(where, TakeError(hr));
    }
    return hr;
}

// A disabled element gets no event and returns S_FALSE. A check box changes before the event, so
// the handler reads the new value: 1 becomes 0, and any other value becomes 1.
HRESULT Host::Click(Element* element) {
    if (!element) return E_POINTER;
    if (!element->enabled()) return S_FALSE;
    if (element->kind() == ekCheckBox) {
        element->set_value(element->value() == 1 ? 0 : 1);
        OnChange(element, Change::kProperty);
    }
    return FireElementEvent(element, eeClick);
}

// The Change event goes out even if the new text equals the old one.
HRESULT Host::Type(Element* element, std::u16string text) {
    if (!element) return E_POINTER;
    element->SetUserText(std::move(text));
    return FireElementEvent(element, eeChange);
}

// Valid indexes run from 0 to the item count less one, so an empty list refuses every index and -1
// cannot clear the choice. Index and text are both set before Click, so the handler sees them
// agree.
HRESULT Host::ChooseItem(Element* element, LONG index) {
    if (!element || index < 0 || index >= LONG(element->items().size())) return E_INVALIDARG;
    element->set_list_index(index);
    element->SetUserText(element->items()[size_t(index)]);
    OnChange(element, Change::kProperty);
    return FireElementEvent(element, eeClick);
}

// The null owner marks a message of the host itself, which stays queued until it runs or the host
// is destroyed.
void Host::Post(std::function<void()> message) {
    queue_->Push(nullptr, std::move(message));
}

// Runs until the queue is empty, including messages posted by those it runs; one that keeps
// posting itself would keep this from returning.
void Host::ProcessMessages() {
    std::function<void()> message;
    while (queue_->Pop(&message)) {
        message();
        message = nullptr;  // what it holds goes before the next one runs
    }
}

size_t Host::pending() const {
    return queue_->size();
}

void Host::SetMessageWaker(std::function<void()> waker) {
    queue_->SetWaker(std::move(waker));
}

void Host::MessagesWoken() {
    queue_->Woken();
}

// ---- the keyboard -----------------------------------------------------------------------------

Element* Host::FocusedElement() const {
    // An element that was removed (or whose control went away) holds the focus no more.
    Element* e = focus_.get();
    // focus_ holds a reference, so a removed element can still be asked for its parent and site.
    // Both must be there for it to count as focused.
    return e && e->parent() && e->site() ? e : nullptr;
}

void Host::Focus(Element* element) {
    focus_ = ComPtr<Element>(element);
}

// Without a container the keys act on the parent of the focused element. Any key but the two tabs
// is treated as Enter. S_FALSE means that the key had no effect.
HRESULT Host::PressKey(Key key, Element* container) {
    Element* focused = FocusedElement();
    if (!container) container = focused ? focused->parent() : nullptr;
    if (!container) return S_FALSE;
    if (key == Key::kTab || key == Key::kBackTab) {
        std::vector<Element*> stops = container->TabOrder();
        if (stops.empty()) return S_FALSE;
        // If the focus is not on a stop of this container, Tab starts at the first and back-tab at
        // the last. Otherwise both wrap: with 3 stops, Tab from 2 gives (2 + 1) % 3 = 0, and
        // back-tab from 0 gives (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned
        // value from going below zero.
        auto at = std::find(stops.begin(), stops.end(), focused);
        size_t next;
        if (at == stops.end())
            next = key == Key::kTab ? 0 : stops.size() - 1;
        else if (key == Key::kTab)
            next = (size_t(at - stops.begin()) + 1) % stops.size();
        else
            next = (size_t(at - stops.begin()) + stops.size() - 1) % stops.size();
        Focus(stops[next]);
        return S_OK;
    }
    // Enter: the focused button is pressed, else the default button of the container.
    Element* button = nullptr;
    // A focused button counts only if it sits directly in this container; a button elsewhere
    // leaves the choice to the first default button among the children.
    if (focused && focused->parent() == container && focused->kind() == ekButton) button = focused;
    for (size_t i = 0; !button && i < container->children().size(); ++i) {
        Element* c = container->children()[i].get();
        if (c->kind() == ekButton && c->is_default()) button = c;
    }
    // A hidden or disabled choice ends the search; no other button is tried in its place.
    if (!button || !button->visible() || !button->enabled()) return S_FALSE;
    return Click(button);
}

// The fixed metrics of headless.h.
void Host::MeasureCaption(const Element& label, LONG* width, LONG* height) {
    // At 8.25 points a character is ceil(5.5) = 6 wide, or 7 in bold, and a line is ceil(13.75) =
    // 14 high. "OK" without a border thus measures 12 by 14.
    double size = label.font_size() > 0 ? label.font_size() : 8.25;
    LONG char_width = LONG(std::ceil(size * 2 / 3)) + (label.bold() ? 1 : 0);
    LONG line_height = LONG(std::ceil(size * 5 / 3));
    // Counting starts at one line, so an empty caption still has the height of a line.
    LONG lines = 1, longest = 0, current = 0;
    const std::u16string& text = label.caption();
    for (size_t i = 0; i < text.size(); ++i) {
        // The pair CR LF is one break: the CR is passed over and the LF ends the line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        if (text[i] == u'\n' || text[i] == u'\r') {
            ++lines;
            current = 0;
            continue;
        }
        // A character outside the basic plane counts once.
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) continue;
        longest = std::max(longest, ++current);
    }
    // The border adds 2 to each total, so a bordered "OK" is 14 by 16 at the default size.
    LONG border = label.border_style() != bdNone ? 2 : 0;
    *width = longest * char_width + border;
    *height = lines * line_height + border;
}

// Splits at the bars and pairs each description with the pattern after it: "Text|*.txt|All|*.*"
// gives two pairs.
std::vector<std::pair<std::u16string, std::u16string>> ParseFileFilter(std::u16string_view filter) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    std::vector<std::u16string> parts;
    size_t start = 0;
    // Start may equal the size, so a trailing bar yields a last empty part; the next start is then
    // past the end and the loop stops.
    while (start <= filter.size() && !filter.empty()) {
        size_t bar = filter.find(u'|', start);
        if (bar == std::u16string_view::npos) bar = filter.size();
        parts.emplace_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    // A last part without a partner is dropped, as is a pair whose pattern is empty.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i + 1].empty()) pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

// Only appends to the list of reports; the thread's error record is not touched.
void Host::ReportError(std::string where, ErrorRecord error) {
    reports_.push_back(ErrorReport{std::move(where), std::move(error)});
}

HRESULT Host::ReadPictureFile(const std::string& path, Image* image) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read before RaiseError makes any call that could change it.
    if (fd < 0) return RaiseError(errno == ENOENT ? kErrFileNotFound : kErrPathFileAccess);
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
        // The limit is 268,435,456 bytes, tested after each block is added, so the buffer can pass
        // it by at most one block of 65,536.
        if (bytes.size() > (256u << 20)) break;  // no picture of ours is this large
    }
    close(fd);
    if (!DecodeBitmap(bytes, image)) return RaiseError(kErrInvalidPicture);
    return S_OK;
}

HRESULT Host::ReadResourceBitmap(const LibraryInfo& library, LONG id, Image* image) {
    std::string data;
    // A negative id must be refused before the cast: -1 would turn into resource 4,294,967,295.
    if (id < 0 || library.path.empty() ||
        FAILED(registry::LoadResource(library.path, registry::kBitmapType, uint32_t(id), &data)))
        return NoResource(id);
    std::vector<uint8_t> bytes(data.begin(), data.end());
    // A resource written as a whole file (our own resources are) is read as one.
    const bool file = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    // A plain bitmap resource has no file header and starts with the size of its info header,
    // usually 40, so the letters "BM" tell the two forms apart.
    if (!(file ? DecodeBitmap(bytes, image) : DecodeBitmapResource(bytes, image)))
        return RaiseError(kErrInvalidPicture);
    return S_OK;
}

// Makes an object of a class through the library's own class factory, without going through the
// registry. The output is set to null first, so the early failures leave no stale pointer; on
// success the caller owns the reference.
HRESULT Host::CreateFromLibrary(const LibraryInfo& library, const CLSID& clsid, IUnknown** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The library is already loaded (its control is on the form): this only finds it again.
    void* handle = dlopen(library.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Loads the library after all if it was not in memory yet.
    if (!handle) handle = dlopen(library.path.c_str(), RTLD_NOW);
    if (!handle) return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!get) return CO_E_ERRORINDLL;
    ComPtr<IClassFactory> factory;
    HRESULT hr = get(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
}

// ---- headless ---------------------------------------------------------------------------------

LONG HeadlessHost::ShowMessageBox(const std::u16string& text, LONG style,
                                  const std::u16string& title) {
    message_boxes_.push_back(ShownMessageBox{text, style, title});
    // Runs before answers_ is looked at, so an answer added by the callback already serves this
    // box.
    if (on_message_box_) on_message_box_(message_boxes_.back());
    if (!answers_.empty()) {
        LONG a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // With no answer waiting, the low four bits of the style decide: mbYesNo gives mrYes and
    // everything else mrOK. Higher bits in the style do not matter.
    return (style & 0xF) == mbYesNo ? mrYes : mrOK;
}

std::u16string HeadlessHost::ChooseOpenFile(const FileDialogRequest& request) {
    // The request is recorded even if no choice is waiting. Choices are used up one per call in
    // their order, and after the last the result is an empty path.
    file_dialogs_.push_back(request);
    if (chosen_files_.empty()) return u"";
    std::u16string path = std::move(chosen_files_.front());
    chosen_files_.pop_front();
    return path;
}

}  // namespace host
