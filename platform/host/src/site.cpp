// The site of a control or property page: every host service, over the host that made it.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "automation/codepage.h"
#include "host/host.h"
#include "queue.h"
#include "registry/objbase.h"
#include "values.h"

namespace host {

using automation::ComPtr;

namespace {

HRESULT FileError(int error, LONG not_found = kErrFileNotFound) {
    return RaiseError(ErrorNumberFromErrno(error, not_found));
}

HRESULT BadFileNumber() {
    return RaiseError(kErrBadFileName);
}

// A path from an automation string, as the file system's bytes: refused when empty or holding a
// NUL.
bool PathOf(LPCOLESTR text, std::string* path) {
    if (!text || !*text) return false;
    *path = automation::WideToFileName(text);
    // c_str() ends at the first NUL, so a path holding one would make the system calls act on a
    // shorter name.
    return path->find('\0') == std::string::npos;
}

bool HasWildcards(const std::string& name) {
    // A bracket does not count, so "a[1].txt" is looked up as a literal name.
    return name.find_first_of("*?") != std::string::npos;
}

// The regular files that a name or pattern (wildcards in its last component) names. Fails with
// the errno of a folder that cannot be read; a missing folder is no failure.
int Matches(const std::string& pattern, std::vector<std::string>* out) {
    size_t slash = pattern.rfind('/');
    // "/a/b*.txt" splits into "/a" and "b*.txt", and "b*.txt" is searched in ".". For "/b*" the
    // slash itself is kept, since cutting before it would leave an empty folder name.
    std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // A pattern that ends in a slash names a folder, which is never a match here.
    if (last.empty()) return 0;
    if (!HasWildcards(last)) {
        struct stat st;
        if (stat(pattern.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) out->push_back(pattern);
            return 0;
        }
        return (errno == ENOENT || errno == ENOTDIR) ? 0 : errno;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return (errno == ENOENT || errno == ENOTDIR) ? 0 : errno;
    while (dirent* entry = readdir(d)) {
        // FNM_PERIOD makes a leading dot match only a literal dot, so "*" passes over ".", ".."
        // and hidden files.
        if (fnmatch(last.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
        // The folder stays as the pattern spells it and "." is not added: "*.txt" yields "a.txt",
        // not "./a.txt".
        std::string full = slash == std::string::npos
                               ? entry->d_name
                               : pattern.substr(0, slash + 1) + entry->d_name;
        struct stat st;
        // stat follows links, so a link to a regular file counts, while folders and dangling links
        // are left out.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out->push_back(full);
    }
    closedir(d);
    return 0;
}

}  // namespace

// The site serves a control or a page, and the pointer that is set decides which calls work. The
// surface gets its site before the host hears of it, so a handler of kCreated can already reach
// the site.
Site::Site(Host* host, ControlInstance* control, PageInstance* page)
    : queue_(host->queue()), host_(host), control_(control), page_(page) {
    std::u16string name = control ? automation::FromUtf8(control->name()) : u"PropertyPage";
    surface_.Attach(new Element(host, nullptr, ekSurface, name, -1));
    surface_->set_site(this);
    host->OnChange(surface_.get(), Change::kCreated);
}

HRESULT Site::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IControlSite)
        *out = static_cast<IControlSite*>(this);
    else if (riid == IID_IPropertyPageSite && page_)
        *out = static_cast<IPropertyPageSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG Site::Release() {
    // The count is kept in a local because refs_ is gone once the object is deleted.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Cuts the site off from its control or page, though others may still hold references to it. The
// caller needs a reference of its own, because discarding the queued work releases those that the
// work holds.
void Site::Detach() {
    {
        // PostWork tests the flag and pushes under this same mutex, so no work can slip into the
        // queue after the Discard below. The lock is released first because destroying the dropped
        // work may run code that calls PostWork.
        std::lock_guard<std::mutex> lock(post_mutex_);
        accepting_ = false;
    }
    queue_->Discard(this);
    for (auto& [name, window] : windows_) {
        window->Close();
        window->DropChildren();
        // Callers may still hold this window from CreateWindow, so its pointer back to the site is
        // cleared before the site can go away.
        window->set_site(nullptr);
        host_->OnChange(window.get(), Change::kRemoved);
    }
    windows_.clear();
    // A surface without a site has been detached already, so a second Detach does not report the
    // removal again.
    if (surface_->site()) {
        surface_->DropChildren();
        surface_->set_site(nullptr);
        host_->OnChange(surface_.get(), Change::kRemoved);
    }
    // With both pointers null, the methods that need an owner fail or return an empty result from
    // here on.
    control_ = nullptr;
    page_ = nullptr;
}

const LibraryInfo& Site::library() const {
    // Static because a reference is returned: it must stay valid for a site that has neither
    // control nor page.
    static const LibraryInfo kNone;
    return control_ ? control_->library() : page_ ? page_->library() : kNone;
}

HRESULT Site::PropertyChanged(LPCOLESTR name) {
    if (!name) return E_POINTER;
    // A page has no control to notify, so the call succeeds and does nothing. Only a detached
    // site, with both pointers null, gets E_UNEXPECTED; RaiseEvent keeps the same rule.
    if (!control_) return page_ ? S_OK : E_UNEXPECTED;
    std::u16string n(name);
    control_->PropertyChanged(n);
    host_->OnPropertyChanged(control_, n);
    return S_OK;
}

HRESULT Site::RaiseEvent(DISPID event, DISPPARAMS* arguments) {
    if (!control_) return page_ ? S_OK : E_UNEXPECTED;
    return control_->Raise(event, arguments);
}

HRESULT Site::GetSurface(IContainer** surface) {
    if (!surface) return E_POINTER;
    // This reference is the caller's to release; the site keeps its own.
    surface_->AddRef();
    *surface = static_cast<IContainer*>(surface_.get());
    return S_OK;
}

HRESULT Site::CreateWindow(LPCOLESTR name, IContainer** window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    if (!control_ && !page_) return E_UNEXPECTED;
    auto it = windows_.find(name);
    // Windows are kept by name: asking twice for "About" gives the same element while it is open.
    // Once it is closed, the next call tears it down, reports it removed and puts a new one in its
    // place.
    if (it == windows_.end() || !it->second->open()) {
        if (it != windows_.end()) {
            it->second->DropChildren();
            it->second->set_site(nullptr);
            host_->OnChange(it->second.get(), Change::kRemoved);
        }
        ComPtr<Element> w;
        w.Attach(new Element(host_, nullptr, ekWindow, name, -1));
        w->set_site(this);
        windows_[name] = w;
        host_->OnChange(w.get(), Change::kCreated);
        // Looked up again because the iterator was end() when the name was new.
        it = windows_.find(name);
    }
    it->second->AddRef();
    *window = static_cast<IContainer*>(it->second.get());
    return S_OK;
}

HRESULT Site::LoadPicture(LPCOLESTR path, IPicture** picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    std::string p;
    // The out pointer is already null here, so a failure from the path or from the host's reader
    // leaves the caller no stale picture.
    if (!PathOf(path, &p)) return BadFileNumber();
    Image image;
    HRESULT hr = host_->ReadPictureFile(p, &image);
    if (FAILED(hr)) return hr;
    *picture = Picture::Create(std::move(image));
    return S_OK;
}

HRESULT Site::LoadResPicture(LONG id, IPicture** picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    Image image;
    HRESULT hr = host_->ReadResourceBitmap(library(), id, &image);
    if (FAILED(hr)) return hr;
    *picture = Picture::Create(std::move(image));
    return S_OK;
}

HRESULT Site::GetLibraryInfo(BSTR* folder, LONG* major, LONG* minor, LONG* revision) {
    const LibraryInfo& lib = library();
    // Each out parameter may be null when the caller does not want it.
    if (folder) {
        std::string path = lib.path;
        size_t slash = path.rfind('/');
        // "/opt/x/a.so" gives "/opt/x", "/a.so" gives "/", and a path without a slash gives ".".
        std::u16string dir =
            automation::FileNameToWide(slash == std::string::npos ? std::string(".")
                                       : slash == 0               ? std::string("/")
                                                                  : path.substr(0, slash));
        *folder = SysAllocStringLen(dir.data(), UINT(dir.size()));
    }
    if (major) *major = lib.major;
    if (minor) *minor = lib.minor;
    if (revision) *revision = lib.revision;
    return S_OK;
}

HRESULT Site::GetScreenSize(FLOAT* width, FLOAT* height) {
    if (!width || !height) return E_POINTER;
    *width = PixelsToTwips(host_->options().screen_width);
    *height = PixelsToTwips(host_->options().screen_height);
    return S_OK;
}

HRESULT Site::GetFontCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(host_->options().fonts.size());
    return S_OK;
}

HRESULT Site::GetFontName(LONG index, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    const auto& fonts = host_->options().fonts;
    // Indexes count from zero, so with three fonts 0 to 2 are valid and 3 is a subscript error.
    if (index < 0 || index >= LONG(fonts.size())) return RaiseError(kErrSubscript);
    *name = SysAllocStringLen(fonts[size_t(index)].data(), UINT(fonts[size_t(index)].size()));
    return S_OK;
}

HRESULT Site::GetMousePointer(LONG* pointer) {
    if (!pointer) return E_POINTER;
    *pointer = host_->mouse_pointer();
    return S_OK;
}

HRESULT Site::SetMousePointer(LONG pointer) {
    // Stored before the notification, so a handler that reads the pointer back sees the new value.
    host_->set_mouse_pointer(pointer);
    host_->OnMousePointer(pointer);
    return S_OK;
}

HRESULT Site::DoEvents() {
    host_->DoEvents();
    return S_OK;
}

HRESULT Site::MsgBox(LPCOLESTR text, LONG style, LPCOLESTR title, LONG* result) {
    LONG answer = host_->ShowMessageBox(text ? text : u"", style, title ? title : u"");
    if (result) *result = answer;
    return S_OK;
}

HRESULT Site::FileExists(LPCOLESTR pattern, VARIANT_BOOL* exists) {
    if (!exists) return E_POINTER;
    *exists = VARIANT_FALSE;
    std::string p;
    // Tested ahead of PathOf, which refuses an empty path: here an empty pattern simply names no
    // file and is no error.
    if (!pattern || !*pattern) return S_OK;
    if (!PathOf(pattern, &p)) return BadFileNumber();
    std::vector<std::string> found;
    if (int error = Matches(p, &found)) return FileError(error);
    *exists = found.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT Site::FileDelete(LPCOLESTR path) {
    std::string p;
    if (!PathOf(path, &p)) return BadFileNumber();
    std::vector<std::string> found;
    if (int error = Matches(p, &found)) return FileError(error);
    if (found.empty()) return RaiseError(kErrFileNotFound);
    // All matches are checked before the first is removed. If "*.tmp" finds a.tmp and b.tmp and
    // b.tmp is open under that path, neither is deleted.
    for (const auto& f : found)
        for (const auto& [n, open] : host_->files_)
            if (open.path == f) return RaiseError(kErrPathFileAccess);
    for (const auto& f : found)
        if (unlink(f.c_str()) != 0) return FileError(errno);
    return S_OK;
}

HRESULT Site::FreeFile(LONG* number) {
    if (!number) return E_POINTER;
    // Gives the lowest free number without reserving it: a second call before FileOpen returns the
    // same one. The search ends at 255, although FileOpen takes numbers up to 511.
    for (LONG n = 1; n <= 255; ++n)
        if (!host_->files_.count(n)) {
            *number = n;
            return S_OK;
        }
    return RaiseError(kErrTooManyFiles);
}

HRESULT Site::FileOpen(LONG number, LPCOLESTR path, LONG mode) {
    if (number < 1 || number > 511) return BadFileNumber();
    if (host_->files_.count(number)) return RaiseError(kErrFileAlreadyOpen);
    std::string p;
    if (!PathOf(path, &p)) return BadFileNumber();
    int flags = O_CLOEXEC;
    switch (mode) {
        case fmRead:
            flags |= O_RDONLY;
            break;
        case fmWrite:
            // Without O_TRUNC an existing file keeps its contents: writing 3 bytes at the start of
            // a 10-byte file leaves it 10 bytes long.
            flags |= O_WRONLY | O_CREAT;
            break;
        case fmReadWrite:
            flags |= O_RDWR | O_CREAT;
            break;
        default:
            return RaiseError(kErrInvalidCall);
    }
    int fd = open(p.c_str(), flags, 0644);
    // The writing modes create a missing file, so "not found" there points to the folder and gets
    // the path error instead.
    if (fd < 0) return FileError(errno, mode == fmRead ? kErrFileNotFound : kErrPathNotFound);
    struct stat st;
    // Checked on the descriptor, so the test applies to the very file that was opened. A folder
    // can be opened for reading and is turned away here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return RaiseError(kErrPathFileAccess);
    }
    // The table belongs to the host, so its sites share one set of numbers. From here on the entry
    // owns the descriptor, until FileClose.
    host_->files_[number] = Host::OpenFile{fd, p, mode};
    return S_OK;
}

HRESULT Site::FileRead(LONG number, BYTE* buffer, ULONG count, ULONG* read) {
    if (read) *read = 0;
    auto it = host_->files_.find(number);
    if (it == host_->files_.end()) return BadFileNumber();
    if (it->second.mode == fmWrite) return RaiseError(kErrBadFileMode);
    if (!buffer && count) return E_POINTER;
    ULONG done = 0;
    // One read may return less than asked, so the loop goes on until the count is met or the file
    // ends. Asking for 10 bytes with 8 left succeeds with *read at 8.
    while (done < count) {
        ssize_t n = ::read(it->second.fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // *read is still 0 on this path, even if earlier rounds already filled part of the buffer
        // and moved the file position.
        if (n < 0) return FileError(errno);
        if (n == 0) break;
        done += ULONG(n);
    }
    if (read) *read = done;
    return S_OK;
}

HRESULT Site::FileWrite(LONG number, const BYTE* buffer, ULONG count) {
    auto it = host_->files_.find(number);
    if (it == host_->files_.end()) return BadFileNumber();
    if (it->second.mode == fmRead) return RaiseError(kErrBadFileMode);
    if (!buffer && count) return E_POINTER;
    ULONG done = 0;
    while (done < count) {
        ssize_t n = ::write(it->second.fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno and would loop forever if retried, so it is
        // reported as EIO. Bytes written in earlier rounds stay in the file.
        if (n <= 0) return FileError(n < 0 ? errno : EIO);
        done += ULONG(n);
    }
    return S_OK;
}

HRESULT Site::FileLength(LONG number, LONGLONG* length) {
    if (!length) return E_POINTER;
    auto it = host_->files_.find(number);
    if (it == host_->files_.end()) return BadFileNumber();
    struct stat st;
    if (fstat(it->second.fd, &st) != 0) return FileError(errno);
    *length = st.st_size;
    return S_OK;
}

HRESULT Site::FileLengthByName(LPCOLESTR path, LONGLONG* length) {
    if (!length) return E_POINTER;
    std::string p;
    if (!PathOf(path, &p)) return BadFileNumber();
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return FileError(errno);
    // A folder or device has no length to report here, so it counts as a file that was not found.
    if (!S_ISREG(st.st_mode)) return RaiseError(kErrFileNotFound);
    *length = st.st_size;
    return S_OK;
}

HRESULT Site::FileClose(LONG number) {
    auto it = host_->files_.find(number);
    if (it == host_->files_.end()) return S_OK;  // closing a number not open does nothing
    int fd = it->second.fd;
    // Erased before the close, so the number is free again even when close reports an error.
    host_->files_.erase(it);
    // On Linux the descriptor is released even when close is interrupted; closing again could hit
    // a descriptor opened meanwhile by another thread.
    if (close(fd) != 0 && errno != EINTR) return FileError(errno);
    return S_OK;
}

HRESULT Site::CreateControl(LPCOLESTR prog_id, LPCOLESTR name, FLOAT left, FLOAT top, FLOAT width,
                            FLOAT height, IDispatch** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    if (!prog_id || !*prog_id || !name || !*name) return E_INVALIDARG;
    // Only a control can hold nested controls, so the site of a page refuses, as does a detached
    // one.
    if (!control_) return E_UNEXPECTED;
    ComPtr<IUnknown> object;
    HRESULT hr = registry::CreateInstance(automation::ToUtf8(prog_id), nullptr, IID_IUnknown,
                                          object.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return RaiseError(kErrCannotCreateObject);
    ComPtr<IDispatch> dispatch;
    hr = object->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return RaiseError(kErrNoAutomation);
    ComPtr<IControl> is_control;
    // An object that is not an IControl is still returned to the caller, but gets no instance,
    // name or place in the host.
    if (SUCCEEDED(object->QueryInterface(IID_IControl, is_control.ReleaseAndGetVoidAddress()))) {
        // The nested name is prefixed with its parent's: "Timer1" created by "Form1" becomes
        // "Form1.Timer1".
        auto inner = std::make_unique<ControlInstance>(
            host_, object, control_->name() + "." + automation::ToUtf8(name),
            ReadLibraryInfo(LibraryPathOf(object.get())));
        inner->set_prog_id(automation::ToUtf8(prog_id));
        hr = inner->Start(nullptr, width, height);
        // The early return destroys the instance and releases the references held here, and
        // *control is still null.
        if (FAILED(hr)) return hr;
        inner->Place(left, top, 0, 0);
        // A nested control starts out hidden. The host is told after the flag is set, and before
        // ownership moves to the parent control.
        inner->surface()->set_visible(false);
        host_->OnChange(inner->surface(), Change::kProperty);
        control_->AddNested(std::move(inner));
    }
    *control = dispatch.Detach();
    return S_OK;
}

// ---- property pages ---------------------------------------------------------------------------

HRESULT Site::GetSelectedCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = page_ ? LONG(page_->selection().size()) : 0;
    return S_OK;
}

HRESULT Site::GetSelectedControl(LONG index, IDispatch** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    // Without a page every index is refused, which agrees with GetSelectedCount returning 0.
    if (!page_ || index < 0 || index >= LONG(page_->selection().size()))
        return RaiseError(kErrSubscript);
    IDispatch* d = page_->selection()[size_t(index)]->dispatch();
    if (!d) return E_NOINTERFACE;
    // The pointer goes out to the caller, who releases it, so it needs a reference of its own.
    d->AddRef();
    *control = d;
    return S_OK;
}

HRESULT Site::GetSelectedProperty(LPCOLESTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    SetEmpty(value);
    if (!page_ || page_->selection().empty()) return RaiseError(kErrSubscript);
    std::vector<VARIANT> args;
    ErrorRecord error;
    // With several controls selected, the value comes from the first one.
    HRESULT hr = InvokeByName(page_->selection()[0]->dispatch(), name, DISPATCH_PROPERTYGET, args,
                              value, &error);
    // The failure of the selected control is raised again under its own number and description, so
    // the page's code sees that error.
    if (FAILED(hr)) return HostRaiseError(error.number, error.description.c_str());
    return S_OK;
}

HRESULT Site::PutSelectedProperty(LPCOLESTR name, const VARIANT* value) {
    if (!name || !value) return E_POINTER;
    if (!page_ || page_->selection().empty()) return RaiseError(kErrSubscript);
    std::vector<VARIANT> args(1);
    args[0] = *value;  // borrowed for the call: the callee copies what it keeps
    ErrorRecord error;
    HRESULT hr = InvokeByName(page_->selection()[0]->dispatch(), name, DISPATCH_PROPERTYPUT, args,
                              nullptr, &error);
    if (FAILED(hr)) return HostRaiseError(error.number, error.description.c_str());
    return S_OK;
}

HRESULT Site::SetChanged(VARIANT_BOOL changed) {
    if (!page_) return E_UNEXPECTED;
    // The flag is set first, so a handler of the change that reads it gets the new state.
    page_->set_changed(changed != VARIANT_FALSE);
    host_->OnChange(surface_.get(), Change::kProperty);
    return S_OK;
}

HRESULT Site::GetChanged(VARIANT_BOOL* changed) {
    if (!changed) return E_POINTER;
    *changed = page_ && page_->changed() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace host

namespace host {

HRESULT Site::PostWork(IWorkItem* work) {
    if (!work) return E_POINTER;
    // Called from any thread: only the queue and the flag are touched here.
    std::lock_guard<std::mutex> lock(post_mutex_);
    if (!accepting_) return E_UNEXPECTED;
    // The closure copies both references, which keep the site and the work alive until the work
    // has run or been discarded.
    ComPtr<Site> self(this);
    ComPtr<IWorkItem> item(work);
    queue_->Push(this, [self, item] { self->RunWork(item.get()); });
    return S_OK;
}

void Site::RunWork(IWorkItem* work) {
    // Detach discards queued work, but an item already taken from the queue can still arrive here
    // afterwards.
    if (!control_ && !page_) return;
    // Clears what an earlier call may have left, so that a failure below is not reported with an
    // old error.
    HostClearError();
    HRESULT hr = work->Run();
    if (FAILED(hr)) {
        // Run may have detached the site, so both pointers are tested again. Work of "Timer1" is
        // reported as "Timer1_Work".
        std::string owner = control_ ? control_->name()
                            : page_  ? automation::ToUtf8(page_->Title())
                                     : std::string("Work");
        host_->ReportError(owner + "_Work", TakeError(hr));
    }
}

HRESULT Site::GetOpenFileName(LPCOLESTR title, LPCOLESTR filter, LPCOLESTR initial_folder,
                              BSTR* path) {
    if (!path) return E_POINTER;
    *path = nullptr;
    if (!control_ && !page_) return E_UNEXPECTED;
    FileDialogRequest request{title ? title : u"", filter ? filter : u"",
                              initial_folder ? initial_folder : u""};
    std::u16string chosen = host_->ChooseOpenFile(request);
    *path = SysAllocStringLen(chosen.data(), UINT(chosen.size()));
    // SysAllocStringLen returns a valid empty string for length 0, so null can only mean that the
    // allocation failed.
    if (!*path) return E_OUTOFMEMORY;
    // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK or check for an empty path to
    // learn that no file was chosen.
    return chosen.empty() ? S_FALSE : S_OK;
}

}  // namespace host
