// The counter's own property pages: General (number, delay, enabled flag, cell count), Font (face,
// size and style flags) and About (title, version and two links). Each reads and writes the first
// selected control by property name; further selected controls are left alone. The host shows
// its standard colour page among them for BackColor and ForeColor.
#pragma once

#include <string>

#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/object.h"
#include "host/control.h"
#include "ids.h"

// The pages' own dispatch interfaces carry no members.
struct _General : IDispatch {
  protected:
    ~_General() = default;
};
struct _Font : IDispatch {
  protected:
    ~_Font() = default;
};
struct _About : IDispatch {
  protected:
    ~_About() = default;
};
AUTOMATION_INTERFACE_IID(_General, dialix::IID__General);
AUTOMATION_INTERFACE_IID(_Font, dialix::IID__Font);
AUTOMATION_INTERFACE_IID(_About, dialix::IID__About);
AUTOMATION_DISPATCH_MAP(_General){};
AUTOMATION_DISPATCH_MAP(_Font){};
AUTOMATION_DISPATCH_MAP(_About){};

namespace dialix {

using automation::ComPtr;

// What every page shares: its site, its surface of 5925 x 3495 twips and its elements by name.
class PageBase {
  protected:
    HRESULT Attach(IPropertyPageSite* site);
    // Takes the surface, gives it its back colour (when not null) and the page's size.
    HRESULT OpenSurface(const OLE_COLOR* back_color = nullptr);
    HRESULT Element(const char16_t* name, LONG index, IElement** element);
    HRESULT MarkChanged();
    // Whether a check box is checked.
    HRESULT IsChecked(const char16_t* name, bool* checked);
    // Reads a property of the first selected control.
    HRESULT GetProperty(const char16_t* name, VARIANT* value);
    // Writes a property of the first selected control.
    HRESULT PutProperty(const char16_t* name, const VARIANT& value);
    // Writes the text of an element (text box, combo box) into a property of the first selected
    // control, where the automation layer converts it into the property's type.
    HRESULT PutText(const char16_t* property, const char16_t* element, LONG index);
    // Writes whether a check box is checked into a boolean property.
    HRESULT PutChecked(const char16_t* property, const char16_t* box);
    // Shows a property of the first selected control as the text of an element.
    HRESULT ShowText(const char16_t* property, const char16_t* element, LONG index);
    // Checks a box when a boolean property is true.
    HRESULT ShowChecked(const char16_t* property, const char16_t* box);

    ComPtr<IPropertyPageSite> site_;
    ComPtr<IContainer> surface_;
};

// The COM object of a page: its own dispatch interface, the page and element-event interfaces
// and the state every page shares. Page::kTitle is the title on the page's tab.
template <class Page, class Interface>
class CounterPage
    : public automation::ComObject<Page, automation::DispatchImpl<Interface, &LoadDialixTypeLib>,
                                   IPropertyPage, IElementEvents>,
      protected PageBase {
  public:
    HRESULT SetPageSite(IPropertyPageSite* site) override { return Attach(site); }
    HRESULT GetTitle(BSTR* title) override {
        if (!title) return E_POINTER;
        *title = SysAllocString(Page::kTitle);
        return *title ? S_OK : E_OUTOFMEMORY;
    }
};

class GeneralPage final : public CounterPage<GeneralPage, _General> {
  public:
    static constexpr char16_t kTitle[] = u"General";

    HRESULT OnInitialize() override;
    HRESULT OnSelectionChanged() override;
    HRESULT OnApplyChanges() override;
    HRESULT ElementEvent(IElement* element, LONG event, SHORT button, SHORT shift, FLOAT x,
                         FLOAT y) override;

  private:
    // "+" (step 1) and "-" (step -1): the cell count steps within 1 to 9.
    HRESULT StepCells(int step);
};

class FontPage final : public CounterPage<FontPage, _Font> {
  public:
    static constexpr char16_t kTitle[] = u"Font";

    HRESULT OnInitialize() override;
    HRESULT OnSelectionChanged() override;
    HRESULT OnApplyChanges() override;
    HRESULT ElementEvent(IElement* element, LONG event, SHORT button, SHORT shift, FLOAT x,
                         FLOAT y) override;
};

class AboutPage final : public CounterPage<AboutPage, _About> {
  public:
    static constexpr char16_t kTitle[] = u"About";

    HRESULT OnInitialize() override;
    HRESULT OnSelectionChanged() override { return S_OK; }
    HRESULT OnApplyChanges() override { return S_OK; }
    HRESULT ElementEvent(IElement* element, LONG event, SHORT button, SHORT shift, FLOAT x,
                         FLOAT y) override;

  private:
    // Opens a link's address, the window of the picture box Icona(owner) as the owner.
    HRESULT OpenLink(const char* address, LONG owner);
    // What the shell answered for the last link; kept, not acted on.
    long long shell_result_ = 0;
};

}  // namespace dialix
