// A property page shown for a selection of controls.
#pragma once

#include <string>
#include <vector>

#include "automation/comptr.h"
#include "host/control.h"
#include "host/element.h"
#include "host/library.h"
#include "host/site.h"

namespace host {

class Host;
class ControlInstance;

class PageInstance {
  public:
    PageInstance(Host* host, automation::ComPtr<IUnknown> object,
                 std::vector<ControlInstance*> selection, LibraryInfo library);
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
    // Whether the page reports changes not yet applied.
    bool changed() const { return changed_; }
    void set_changed(bool changed) { changed_ = changed; }

  private:
    Host* host_;
    automation::ComPtr<IUnknown> object_;
    automation::ComPtr<IPropertyPage> page_;
    automation::ComPtr<Site> site_;
    std::vector<ControlInstance*> selection_;
    LibraryInfo library_;
    bool changed_ = false;
};

}  // namespace host
