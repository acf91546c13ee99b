// One control placed on a form: its life cycle, its stored properties, its events.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/comptr.h"
#include "host/control.h"
#include "host/element.h"
#include "host/library.h"
#include "host/site.h"

namespace host {

class Host;

// An event raised by a control, as handlers see it: arguments in declaration order, by reference.
using EventHandler = std::function<HRESULT(std::vector<VARIANT*>& args)>;

// One control placed on the form.
class ControlInstance {
  public:
    ControlInstance(Host* host, automation::ComPtr<IUnknown> object, std::string name,
                    LibraryInfo library);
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
    // Runs the handlers of an event in the order they were added, then tells the host's
    // observers. A handler may remove the control (Host::RemoveControl): the instance then stays
    // until this call, and every other event it is raising, has returned.
    HRESULT Raise(DISPID event, DISPPARAMS* arguments);

    const std::string& name() const { return name_; }
    // The program id the control was created by (empty when placed as an object).
    const std::string& prog_id() const { return prog_id_; }
    void set_prog_id(std::string prog_id) { prog_id_ = std::move(prog_id); }
    // Place on the form, pixels (the size is the surface's).
    LONG left() const { return left_; }
    LONG top() const { return top_; }
    IUnknown* object() const { return object_.get(); }
    IControl* control() const { return control_.get(); }
    IDispatch* dispatch() const { return dispatch_.get(); }
    Site* site() const { return site_.get(); }
    Element* surface() const { return site_ ? site_->surface() : nullptr; }
    const LibraryInfo& library() const { return library_; }
    // The stored properties (as last read or saved).
    const nlohmann::json& properties() const { return properties_; }
    // The names the control reported changed (PropertyChanged), in order, and whether any was
    // reported since the last save.
    const std::vector<std::u16string>& changed() const { return changed_; }
    bool dirty() const { return dirty_; }
    void PropertyChanged(std::u16string name) {
        changed_.push_back(std::move(name));
        dirty_ = true;
    }
    // Forgets the names reported so far (a test that looks at what one change reports).
    void ClearChanged() { changed_.clear(); }
    // Every life-cycle call made, in order ("Initialize", "InitProperties", ...).
    const std::vector<std::string>& lifecycle() const { return lifecycle_; }
    // Controls placed on this control's surface by the control itself (IControlSite::
    // CreateControl); they stop before it does.
    const std::vector<std::unique_ptr<ControlInstance>>& nested() const { return nested_; }
    void AddNested(std::unique_ptr<ControlInstance> inner) { nested_.push_back(std::move(inner)); }
    std::vector<CLSID> PropertyPages() const;

  private:
    friend class Host;  // places the control before its life cycle starts
    HRESULT Call(const char* what, HRESULT hr);
    Host* host_;
    std::string name_;
    automation::ComPtr<IUnknown> object_;
    automation::ComPtr<IControl> control_;
    automation::ComPtr<IDispatch> dispatch_;
    automation::ComPtr<Site> site_;
    LibraryInfo library_;
    std::map<DISPID, std::vector<EventHandler>> handlers_;
    bool started_ = false;
    bool read_failed_ = false;
    int raising_ = 0;       // events being raised, nested ones included
    bool removed_ = false;  // taken off the form while raising; the host frees it afterwards
    std::set<std::string> unread_;  // the keys stored at a failed load
    size_t changed_at_load_ = 0;    // the entries of `changed_` made before the load ended
    std::string prog_id_;
    LONG left_ = 0, top_ = 0;
    nlohmann::json properties_ = nlohmann::json::object();
    std::vector<std::u16string> changed_;
    bool dirty_ = false;
    std::vector<std::string> lifecycle_;
    std::vector<std::unique_ptr<ControlInstance>> nested_;
};

}  // namespace host
