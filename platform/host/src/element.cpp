// Elements as data: places in pixels, captions, colours, fonts, arrays, drawing.
#include <algorithm>

#include "host/host.h"
#include "values.h"

namespace host {

namespace {

bool Creatable(LONG kind) {
    return kind >= ekLabel && kind <= ekFrame;
}
bool Draws(LONG kind) {
    return kind == ekPictureBox || kind == ekSurface || kind == ekWindow;
}

HRESULT InvalidValue() {
    return HostRaiseError(380, u"Invalid property value");
}
HRESULT NoSuchElement() {
    return HostRaiseError(340, u"Control array element does not exist");
}
HRESULT NotSupported() {
    return HostRaiseError(438, u"Object doesn't support this property or method");
}

}  // namespace

Element::Element(Host* host, Element* parent, LONG kind, std::u16string name, LONG index)
    : host_(host), parent_(parent), kind_(kind), name_(std::move(name)), index_(index) {
    switch (kind) {
        case ekTextBox:
        case ekComboBox:
            back_color = 0x80000005;
            fore_color = 0x80000008;
            border_style = 1;
            tab_stop = true;
            break;
        case ekCheckBox:
        case ekButton:
            tab_stop = true;
            break;
        case ekPictureBox:
            border_style = 1;
            break;
        case ekShape:
            back_style = 0;
            fill_style = 1;
            border_style = 1;
            break;
        case ekSurface:
        case ekWindow:
            visible = kind == ekSurface;
            window_id = host->NewWindowId(this);
            break;
        default:
            break;
    }
}

HRESULT Element::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IElement)
        *out = static_cast<IElement*>(this);
    else if (riid == IID_IContainer && is_container())
        *out = static_cast<IContainer*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG Element::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

void Element::Notify(Change change) {
    host_->OnChange(this, change);
}

Site* Element::site() const {
    const Element* e = this;
    while (e->parent_) e = e->parent_;
    return e->site_;
}

Element* Element::Find(std::u16string_view name, LONG index) const {
    for (const auto& c : children_)
        if (c->index_ == index && EqualsNoCase(c->name_, name)) return c.get();
    return nullptr;
}

void Element::DropChildren() {
    for (auto& c : children_) {
        c->DropChildren();
        c->Notify(Change::Removed);
        c->parent_ = nullptr;
    }
    children_.clear();
}

void Element::SetUserText(std::u16string text) {
    caption = std::move(text);
}

HRESULT Element::GetKind(LONG* kind) {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
}

HRESULT Element::GetName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), UINT(name_.size()));
    return S_OK;
}

HRESULT Element::GetIndex(LONG* index) {
    if (!index) return E_POINTER;
    *index = index_;
    return S_OK;
}

HRESULT Element::GetProperty(LONG property, VARIANT* v) {
    if (!v) return E_POINTER;
    SetEmpty(v);
    switch (property) {
        case epLeft:
            SetR4(v, PixelsToTwips(left));
            break;
        case epTop:
            SetR4(v, PixelsToTwips(top));
            break;
        case epWidth:
            SetR4(v, PixelsToTwips(width));
            break;
        case epHeight:
            SetR4(v, PixelsToTwips(height));
            break;
        case epCaption:
            SetText(v, caption);
            break;
        case epBackColor:
            SetI4(v, LONG(back_color));
            break;
        case epForeColor:
            SetI4(v, LONG(fore_color));
            break;
        case epFillColor:
            SetI4(v, LONG(fill_color));
            break;
        case epFillStyle:
            SetI4(v, fill_style);
            break;
        case epBorderColor:
            SetI4(v, LONG(border_color));
            break;
        case epBorderStyle:
            SetI4(v, border_style);
            break;
        case epBackStyle:
            SetI4(v, back_style);
            break;
        case epAlignment:
            SetI4(v, alignment);
            break;
        case epShape:
            SetI4(v, shape);
            break;
        case epFontName:
            SetText(v, font_name);
            break;
        case epFontSize:
            SetR4(v, font_size);
            break;
        case epFontBold:
            SetBool(v, bold);
            break;
        case epFontItalic:
            SetBool(v, italic);
            break;
        case epFontUnderline:
            SetBool(v, underline);
            break;
        case epVisible:
            SetBool(v, visible);
            break;
        case epEnabled:
            SetBool(v, enabled);
            break;
        case epValue:
            SetI4(v, value);
            break;
        case epToolTip:
            SetText(v, tooltip);
            break;
        case epAutoRedraw:
            SetBool(v, auto_redraw);
            break;
        case epStretch:
            SetBool(v, stretch);
            break;
        case epListCount:
            SetI4(v, LONG(items.size()));
            break;
        case epListIndex:
            SetI4(v, list_index);
            break;
        case epMousePointer:
            SetI4(v, mouse_pointer);
            break;
        case epTabIndex:
            SetI4(v, tab_index);
            break;
        case epAutoSize:
            SetBool(v, auto_size);
            break;
        case epDefault:
            SetBool(v, is_default);
            break;
        case epTabStop:
            SetBool(v, tab_stop);
            break;
        case epWindowStyle:
            SetI4(v, window_style);
            break;
        case epZIndex: {
            LONG z = 0;
            if (parent_)
                for (size_t i = 0; i < parent_->children_.size(); ++i)
                    if (parent_->children_[i].get() == this) z = LONG(i);
            SetI4(v, z);
            break;
        }
        default:
            return NotSupported();
    }
    return S_OK;
}

HRESULT Element::SetProperty(LONG property, const VARIANT* v) {
    if (!v) return E_POINTER;
    double d = 0;
    bool b = false;
    std::u16string text;
    auto number = [&]() { return ToDouble(v, &d); };
    auto length = [&](LONG* field, bool size) {
        if (!number()) return InvalidValue();
        LONG px = TwipsToPixels(d);
        if (size && px < 0) return InvalidValue();
        *field = px;
        return S_OK;
    };
    auto color = [&](OLE_COLOR* field) {
        if (!number() || d < -2147483648.0 || d > 4294967295.0) return InvalidValue();
        *field = d < 0 ? OLE_COLOR(LONG(d)) : OLE_COLOR(d);
        return S_OK;
    };
    auto integer = [&](LONG* field) {
        if (!number() || d < -2147483648.0 || d > 2147483647.0) return InvalidValue();
        *field = LONG(d);
        return S_OK;
    };
    auto flag = [&](bool* field) {
        if (!ToBool(v, &b)) return InvalidValue();
        *field = b;
        return S_OK;
    };
    auto string = [&](std::u16string* field) {
        if (!ToText(v, &text)) return InvalidValue();
        *field = text;
        return S_OK;
    };
    HRESULT hr = S_OK;
    LONG old_w = width, old_h = height;
    switch (property) {
        case epLeft:
            hr = length(&left, false);
            break;
        case epTop:
            hr = length(&top, false);
            break;
        case epWidth:
            hr = length(&width, true);
            break;
        case epHeight:
            hr = length(&height, true);
            break;
        case epCaption:
            hr = string(&caption);
            break;
        case epBackColor:
            hr = color(&back_color);
            break;
        case epForeColor:
            hr = color(&fore_color);
            break;
        case epFillColor:
            hr = color(&fill_color);
            break;
        case epFillStyle:
            hr = integer(&fill_style);
            break;
        case epBorderColor:
            hr = color(&border_color);
            break;
        case epBorderStyle:
            hr = integer(&border_style);
            break;
        case epBackStyle:
            hr = integer(&back_style);
            break;
        case epAlignment:
            hr = integer(&alignment);
            break;
        case epShape:
            hr = integer(&shape);
            break;
        case epFontName:
            hr = string(&font_name);
            break;
        case epFontSize:
            if (!number() || d <= 0 || d > 2048) return InvalidValue();
            font_size = FLOAT(d);
            break;
        case epFontBold:
            hr = flag(&bold);
            break;
        case epFontItalic:
            hr = flag(&italic);
            break;
        case epFontUnderline:
            hr = flag(&underline);
            break;
        case epVisible:
            hr = flag(&visible);
            break;
        case epEnabled:
            hr = flag(&enabled);
            break;
        case epValue:
            hr = integer(&value);
            break;
        case epToolTip:
            hr = string(&tooltip);
            break;
        case epAutoRedraw:
            hr = flag(&auto_redraw);
            break;
        case epStretch:
            hr = flag(&stretch);
            break;
        case epMousePointer:
            hr = integer(&mouse_pointer);
            break;
        case epTabIndex:
            hr = integer(&tab_index);
            break;
        case epAutoSize:
            hr = flag(&auto_size);
            break;
        case epDefault:
            hr = flag(&is_default);
            // One default button per container.
            if (SUCCEEDED(hr) && is_default && parent_)
                for (const auto& c : parent_->children_)
                    if (c.get() != this && c->is_default) {
                        c->is_default = false;
                        c->Notify(Change::Property);
                    }
            break;
        case epTabStop:
            hr = flag(&tab_stop);
            break;
        case epWindowStyle: {
            LONG style = 0;
            hr = integer(&style);
            if (FAILED(hr)) return hr;
            if (style != wsSizable && style != wsFixedDialog) return InvalidValue();
            window_style = style;
            break;
        }
        case epListIndex: {
            LONG i = 0;
            hr = integer(&i);
            if (FAILED(hr)) return hr;
            if (i < -1 || i >= LONG(items.size())) return InvalidValue();
            list_index = i;
            if (i >= 0) caption = items[size_t(i)];
            break;
        }
        default:
            return NotSupported();
    }
    if (FAILED(hr)) return hr;
    switch (property) {
        case epCaption:
        case epFontName:
        case epFontSize:
        case epFontBold:
        case epFontItalic:
        case epBorderStyle:
        case epAutoSize:
            FitCaption();
            break;
        default:
            break;
    }
    if (Draws(kind_) && (width != old_w || height != old_h))
        drawing.Resize(width, height, ResolveColor(back_color));
    Notify(Change::Property);
    return S_OK;
}

void Element::FitCaption() {
    if (kind_ != ekLabel || !auto_size) return;
    host_->MeasureCaption(*this, &width, &height);
}

HRESULT Element::Move(FLOAT l, FLOAT t, FLOAT w, FLOAT h) {
    LONG pw = TwipsToPixels(w), ph = TwipsToPixels(h);
    if (pw < 0 || ph < 0) return InvalidValue();
    left = TwipsToPixels(l);
    top = TwipsToPixels(t);
    if (Draws(kind_) && (pw != width || ph != height))
        drawing.Resize(pw, ph, ResolveColor(back_color));
    width = pw;
    height = ph;
    Notify(Change::Property);
    return S_OK;
}

HRESULT Element::ZOrder(LONG position) {
    if (!parent_) return S_OK;
    auto& list = parent_->children_;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Ref<Element>& e) { return e.get() == this; });
    if (it == list.end()) return S_OK;
    Ref<Element> self = *it;
    list.erase(it);
    if (position == 0)
        list.push_back(self);
    else
        list.insert(list.begin(), self);
    Notify(Change::Property);
    return S_OK;
}

void Element::RedrawBackground() {
    drawing = Image(width, height, ResolveColor(back_color));
    if (picture) {
        const Image& p = picture->image();
        drawing.Paint(p, 0, 0, p.width(), p.height());
    }
}

HRESULT Element::SetPicture(IPicture* p) {
    Picture* ours = nullptr;
    if (p && !(ours = Picture::From(p))) return HostRaiseError(481, u"Invalid picture");
    picture = Ref<Picture>(ours);
    if (kind_ == ekImage && ours && !stretch) {
        width = ours->image().width();
        height = ours->image().height();
    }
    if (Draws(kind_)) RedrawBackground();
    Notify(Change::Drawing);
    return S_OK;
}

HRESULT Element::GetImage(IPicture** image) {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!Draws(kind_)) return NotSupported();
    if (drawing.width() != width || drawing.height() != height)
        drawing.Resize(width, height, ResolveColor(back_color));
    *image = Picture::Create(drawing);
    return S_OK;
}

HRESULT Element::Cls() {
    if (!Draws(kind_)) return NotSupported();
    RedrawBackground();
    Notify(Change::Drawing);
    return S_OK;
}

HRESULT Element::Line(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2, OLE_COLOR color) {
    if (!Draws(kind_)) return NotSupported();
    if (drawing.width() != width || drawing.height() != height)
        drawing.Resize(width, height, ResolveColor(back_color));
    drawing.DrawLine(TwipsToPixels(x1), TwipsToPixels(y1), TwipsToPixels(x2), TwipsToPixels(y2),
                     ResolveColor(color));
    Notify(Change::Drawing);
    return S_OK;
}

HRESULT Element::PaintPicture(IPicture* p, FLOAT x, FLOAT y, FLOAT w, FLOAT h) {
    if (!Draws(kind_)) return NotSupported();
    Picture* ours = Picture::From(p);
    if (!ours) return HostRaiseError(481, u"Invalid picture");
    if (drawing.width() != width || drawing.height() != height)
        drawing.Resize(width, height, ResolveColor(back_color));
    drawing.Paint(ours->image(), TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(w),
                  TwipsToPixels(h));
    Notify(Change::Drawing);
    return S_OK;
}

HRESULT Element::Point(FLOAT x, FLOAT y, OLE_COLOR* color) {
    if (!color) return E_POINTER;
    if (!Draws(kind_)) return NotSupported();
    LONG px = TwipsToPixels(x), py = TwipsToPixels(y);
    *color = drawing.Contains(px, py) ? drawing.At(px, py) : 0xFFFFFFFFu;
    return S_OK;
}

HRESULT Element::AddItem(LPCOLESTR text) {
    if (kind_ != ekComboBox) return NotSupported();
    items.emplace_back(text ? text : u"");
    Notify(Change::Property);
    return S_OK;
}

HRESULT Element::GetItem(LONG index, BSTR* text) {
    if (!text) return E_POINTER;
    if (kind_ != ekComboBox) return NotSupported();
    if (index < 0 || index >= LONG(items.size()))
        return HostRaiseError(381, u"Invalid property array index");
    *text = SysAllocStringLen(items[size_t(index)].data(), UINT(items[size_t(index)].size()));
    return S_OK;
}

HRESULT Element::ClearItems() {
    if (kind_ != ekComboBox) return NotSupported();
    items.clear();
    list_index = -1;
    Notify(Change::Property);
    return S_OK;
}

// ---- containers ---------------------------------------------------------------------------

HRESULT Element::CreateElement(LONG kind, LPCOLESTR name, LONG index, IElement** element) {
    if (element) *element = nullptr;
    if (!Creatable(kind) || !name || !*name || index < -1) return E_INVALIDARG;
    for (const auto& c : children_)
        if (EqualsNoCase(c->name_, name) && (c->index_ == index || c->index_ == -1 || index == -1))
            return HostRaiseError(360, u"Object already loaded");
    Ref<Element> e = Ref<Element>::Adopt(new Element(host_, this, kind, name, index));
    if (kind == ekPictureBox) e->RedrawBackground();
    children_.push_back(e);
    e->Notify(Change::Created);
    if (element) *element = static_cast<IElement*>(e.Detach());
    return S_OK;
}

HRESULT Element::GetElement(LPCOLESTR name, LONG index, IElement** element) {
    if (!element) return E_POINTER;
    *element = nullptr;
    Element* e = name ? Find(name, index) : nullptr;
    if (!e) return NoSuchElement();
    e->AddRef();
    *element = static_cast<IElement*>(e);
    return S_OK;
}

HRESULT Element::LoadElement(LPCOLESTR name, LONG index, IElement** element) {
    if (element) *element = nullptr;
    if (!name || index < 1) return HostRaiseError(5, u"Invalid procedure call or argument");
    Element* first = Find(name, 0);
    if (!first) return NoSuchElement();
    if (Find(name, index)) return HostRaiseError(360, u"Object already loaded");
    Ref<Element> e =
        Ref<Element>::Adopt(new Element(host_, this, first->kind_, first->name_, index));
    Element& c = *e.get();
    c.left = first->left;
    c.top = first->top;
    c.width = first->width;
    c.height = first->height;
    c.caption = first->caption;
    c.tooltip = first->tooltip;
    c.back_color = first->back_color;
    c.fore_color = first->fore_color;
    c.fill_color = first->fill_color;
    c.border_color = first->border_color;
    c.fill_style = first->fill_style;
    c.border_style = first->border_style;
    c.back_style = first->back_style;
    c.alignment = first->alignment;
    c.shape = first->shape;
    c.value = first->value;
    c.mouse_pointer = first->mouse_pointer;
    c.mouse_icon = first->mouse_icon;
    c.tab_index = first->tab_index;
    c.tab_stop = first->tab_stop;
    c.auto_size = first->auto_size;
    c.font_name = first->font_name;
    c.font_size = first->font_size;
    c.bold = first->bold;
    c.italic = first->italic;
    c.underline = first->underline;
    c.enabled = first->enabled;
    c.auto_redraw = first->auto_redraw;
    c.stretch = first->stretch;
    c.items = first->items;
    c.picture = first->picture;
    c.drawing = first->drawing;
    c.visible = false;  // a loaded copy starts hidden
    c.loaded_ = true;
    children_.push_back(e);
    c.Notify(Change::Created);
    if (element) *element = static_cast<IElement*>(e.Detach());
    return S_OK;
}

HRESULT Element::UnloadElement(LPCOLESTR name, LONG index) {
    Element* e = name ? Find(name, index) : nullptr;
    if (!e) return NoSuchElement();
    if (!e->loaded_) return HostRaiseError(362, u"Can't unload controls created at design time");
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const Ref<Element>& c) { return c.get() == e; });
    Ref<Element> keep = *it;
    children_.erase(it);
    keep->DropChildren();
    keep->Notify(Change::Removed);
    keep->parent_ = nullptr;
    return S_OK;
}

HRESULT Element::GetInnerSize(FLOAT* w, FLOAT* h) {
    if (!w || !h) return E_POINTER;
    *w = PixelsToTwips(width);
    *h = PixelsToTwips(height);
    return S_OK;
}

HRESULT Element::SetExtent(FLOAT w, FLOAT h) {
    LONG pw = TwipsToPixels(w), ph = TwipsToPixels(h);
    if (pw < 0 || ph < 0) return InvalidValue();
    if (pw == width && ph == height) return S_OK;
    width = pw;
    height = ph;
    drawing.Resize(width, height, ResolveColor(back_color));
    Notify(Change::Property);
    // A control hears of its new size at once, as when the form resizes it.
    if (kind_ == ekSurface && site_ && site_->control()) return site_->control()->Resized();
    return S_OK;
}

HRESULT Element::GetWindowId(ULONGLONG* id) {
    if (!id) return E_POINTER;
    *id = host_->WindowIdOf(this);
    return S_OK;
}

HRESULT Element::ShowModeless() {
    if (kind_ != ekWindow) return NotSupported();
    open = true;
    visible = true;
    Notify(Change::Shown);
    return S_OK;
}

HRESULT Element::Close() {
    if (kind_ != ekWindow) return NotSupported();
    if (!open) return S_OK;
    open = false;
    visible = false;
    Notify(Change::Closed);
    return S_OK;
}

HRESULT Element::IsOpen(VARIANT_BOOL* o) {
    if (!o) return E_POINTER;
    *o = open ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace host

namespace host {

HRESULT Element::Refresh() {
    ++refreshes;
    host_->Repaint(this);
    return S_OK;
}

bool Element::Focusable() const {
    return kind_ == ekTextBox || kind_ == ekComboBox || kind_ == ekCheckBox || kind_ == ekButton;
}

bool Element::IsTabStop() const {
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible || !e->enabled) return false;
    return Focusable() && tab_stop;
}

std::vector<Element*> Element::TabOrder() const {
    std::vector<Element*> stops;
    for (const auto& c : children_)
        if (c->IsTabStop()) stops.push_back(c.get());
    std::stable_sort(stops.begin(), stops.end(), [](const Element* a, const Element* b) {
        return a->tab_index < b->tab_index;
    });
    return stops;
}

HRESULT Element::SetFocus() {
    if (!Focusable() || !parent_) return E_INVALIDARG;
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible || !e->enabled) return E_INVALIDARG;
    host_->Focus(this);
    return S_OK;
}

HRESULT Element::SetMouseIcon(IPicture* p) {
    Picture* ours = nullptr;
    if (p && !(ours = Picture::From(p))) return HostRaiseError(481, u"Invalid picture");
    mouse_icon = Ref<Picture>(ours);
    Notify(Change::Property);
    return S_OK;
}

}  // namespace host
