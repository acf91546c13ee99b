// The site offered to one control or property page: every host service, over its host.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "automation/comptr.h"
#include "host/control.h"
#include "host/element.h"
#include "host/library.h"

namespace host {

class Host;
class MessageQueue;
class ControlInstance;
class PageInstance;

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
    HRESULT CreateControl(LPCOLESTR progId, LPCOLESTR name, FLOAT left, FLOAT top, FLOAT width,
                          FLOAT height, IDispatch** control) override;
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
    const std::map<std::u16string, automation::ComPtr<Element>>& windows() const {
        return windows_;
    }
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
    automation::ComPtr<Element> surface_;
    std::map<std::u16string, automation::ComPtr<Element>> windows_;
};

}  // namespace host
