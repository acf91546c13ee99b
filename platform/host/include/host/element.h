// An element of a control's surface or window, kept as data: what the host shows and what tests
// read. The element implements the element and container interfaces the controls call.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "automation/comptr.h"
#include "host/control.h"
#include "host/image.h"

namespace host {

class Host;
class Site;

// What changed, for the observers of a host (the Qt host mirrors elements into widgets).
enum class Change { kCreated, kProperty, kDrawing, kRemoved, kShown, kClosed };

// The name of an element kind as reports give it: "label", "textBox", "pictureBox", "shape",
// "image", "checkBox", "comboBox", "button", "frame", "surface", "window"; "element" for any other.
const char* ElementKindName(LONG kind);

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
    // Place and size, pixels.
    LONG left() const { return left_; }
    LONG top() const { return top_; }
    LONG width() const { return width_; }
    LONG height() const { return height_; }
    const std::u16string& caption() const { return caption_; }
    const std::u16string& tooltip() const { return tooltip_; }
    OLE_COLOR back_color() const { return back_color_; }
    OLE_COLOR fore_color() const { return fore_color_; }
    OLE_COLOR fill_color() const { return fill_color_; }
    OLE_COLOR border_color() const { return border_color_; }
    LONG fill_style() const { return fill_style_; }
    LONG border_style() const { return border_style_; }
    LONG back_style() const { return back_style_; }
    LONG alignment() const { return alignment_; }
    LONG shape() const { return shape_; }
    LONG value() const { return value_; }
    LONG list_index() const { return list_index_; }
    LONG mouse_pointer() const { return mouse_pointer_; }
    LONG tab_index() const { return tab_index_; }
    LONG window_style() const { return window_style_; }
    const std::u16string& font_name() const { return font_name_; }
    FLOAT font_size() const { return font_size_; }
    bool bold() const { return bold_; }
    bool italic() const { return italic_; }
    bool underline() const { return underline_; }
    bool visible() const { return visible_; }
    bool enabled() const { return enabled_; }
    bool auto_redraw() const { return auto_redraw_; }
    bool stretch() const { return stretch_; }
    bool open() const { return open_; }
    bool auto_size() const { return auto_size_; }
    bool is_default() const { return is_default_; }
    bool tab_stop() const { return tab_stop_; }
    const std::vector<std::u16string>& items() const { return items_; }
    // The persistent background / shown picture; the pointer shown while mouse_pointer is
    // mpCustom.
    Picture* picture() const { return picture_.get(); }
    Picture* mouse_icon() const { return mouse_icon_.get(); }
    // What is drawn (picture boxes and surfaces).
    const Image& drawing() const { return drawing_; }
    ULONGLONG window_id() const { return window_id_; }
    // How many times Refresh asked for an immediate repaint.
    int refreshes() const { return refreshes_; }

    // Changes made by the host from the user's side (a check box toggled, an entry chosen, a
    // window hidden), without echoing to observers.
    void set_value(LONG value) { value_ = value; }
    void set_list_index(LONG index) { list_index_ = index; }
    void set_visible(bool visible) { visible_ = visible; }

    // Kinds that can hold the keyboard focus; whether Tab stops here now (a stop that is shown
    // and enabled, on a shown container).
    bool Focusable() const;
    bool IsTabStop() const;
    // The stops of a container in tab order: by tab index, equal ones in the container's order.
    std::vector<Element*> TabOrder() const;

    // Children in drawing order, bottom first.
    const std::vector<automation::ComPtr<Element>>& children() const { return children_; }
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
    // The properties, a row each: kind, member and whether a new value re-fits the caption
    // (element.cpp); null for an id that is no property.
    struct PropertyRow;
    static const PropertyRow* FindProperty(LONG property);
    // The place in the container's drawing order, 0 at the bottom.
    LONG ZIndex() const;

    std::atomic<ULONG> refs_{1};
    Host* host_;
    Element* parent_;
    Site* site_ = nullptr;
    LONG kind_;
    std::u16string name_;
    LONG index_;
    bool loaded_ = false;  // made by LoadElement, so UnloadElement may remove it
    std::vector<automation::ComPtr<Element>> children_;

    LONG left_ = 0;
    LONG top_ = 0;
    LONG width_ = 0;
    LONG height_ = 0;
    std::u16string caption_;
    std::u16string tooltip_;
    OLE_COLOR back_color_ = 0x8000000F;
    OLE_COLOR fore_color_ = 0x80000012;
    OLE_COLOR fill_color_ = 0;
    OLE_COLOR border_color_ = 0x80000008;
    LONG fill_style_ = 1;
    LONG border_style_ = 0;
    LONG back_style_ = 1;
    LONG alignment_ = 0;
    LONG shape_ = 0;
    LONG value_ = 0;
    LONG list_index_ = -1;
    LONG mouse_pointer_ = 0;
    LONG tab_index_ = 0;
    LONG window_style_ = wsSizable;
    std::u16string font_name_ = u"MS Sans Serif";
    FLOAT font_size_ = 8.25f;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    bool auto_redraw_ = true;
    bool stretch_ = false;
    bool open_ = false;
    bool auto_size_ = false;
    bool is_default_ = false;
    bool tab_stop_ = false;
    std::vector<std::u16string> items_;
    automation::ComPtr<Picture> picture_;
    automation::ComPtr<Picture> mouse_icon_;
    Image drawing_;
    ULONGLONG window_id_ = 0;
    int refreshes_ = 0;
};

}  // namespace host
