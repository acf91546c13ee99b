// Elements as data: places in pixels, captions, colours, fonts, arrays, drawing.
#include <algorithm>

#include "host/host.h"
#include "text/ascii.h"
#include "values.h"

namespace host {

using automation::ComPtr;

namespace {

bool Creatable(LONG kind) {
    return kind >= ekLabel && kind <= ekFrame;
}
bool Draws(LONG kind) {
    return kind == ekPictureBox || kind == ekSurface || kind == ekWindow;
}

HRESULT InvalidValue() {
    return RaiseError(kErrInvalidPropertyValue);
}
HRESULT NoSuchElement() {
    return RaiseError(kErrNoSuchElement);
}
HRESULT NotSupported() {
    return RaiseError(kErrNotSupported);
}

}  // namespace

const char* ElementKindName(LONG kind) {
    switch (kind) {
        case ekLabel:
            return "label";
        case ekTextBox:
            return "textBox";
        case ekPictureBox:
            return "pictureBox";
        case ekShape:
            return "shape";
        case ekImage:
            return "image";
        case ekCheckBox:
            return "checkBox";
        case ekComboBox:
            return "comboBox";
        case ekButton:
            return "button";
        case ekFrame:
            return "frame";
        case ekSurface:
            return "surface";
        case ekWindow:
            return "window";
        default:
            return "element";
    }
}

Element::Element(Host* host, Element* parent, LONG kind, std::u16string name, LONG index)
    : host_(host), parent_(parent), kind_(kind), name_(std::move(name)), index_(index) {
    switch (kind) {
        case ekTextBox:
        case ekComboBox:
            back_color_ = 0x80000005;
            fore_color_ = 0x80000008;
            border_style_ = 1;
            tab_stop_ = true;
            break;
        case ekCheckBox:
        case ekButton:
            tab_stop_ = true;
            break;
        case ekPictureBox:
            border_style_ = 1;
            break;
        case ekShape:
            back_style_ = 0;
            fill_style_ = 1;
            border_style_ = 1;
            break;
        case ekSurface:
        case ekWindow:
            visible_ = kind == ekSurface;
            window_id_ = host->NewWindowId(this);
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
    ULONG left_ = --refs_;
    if (left_ == 0) delete this;
    return left_;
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
        if (c->index_ == index && text::EqualsIgnoreCase(c->name_, name)) return c.get();
    return nullptr;
}

void Element::DropChildren() {
    for (auto& c : children_) {
        c->DropChildren();
        c->Notify(Change::kRemoved);
        c->parent_ = nullptr;
    }
    children_.clear();
}

void Element::SetUserText(std::u16string text) {
    caption_ = std::move(text);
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
            SetR4(v, PixelsToTwips(left_));
            break;
        case epTop:
            SetR4(v, PixelsToTwips(top_));
            break;
        case epWidth:
            SetR4(v, PixelsToTwips(width_));
            break;
        case epHeight:
            SetR4(v, PixelsToTwips(height_));
            break;
        case epCaption:
            SetText(v, caption_);
            break;
        case epBackColor:
            SetI4(v, LONG(back_color_));
            break;
        case epForeColor:
            SetI4(v, LONG(fore_color_));
            break;
        case epFillColor:
            SetI4(v, LONG(fill_color_));
            break;
        case epFillStyle:
            SetI4(v, fill_style_);
            break;
        case epBorderColor:
            SetI4(v, LONG(border_color_));
            break;
        case epBorderStyle:
            SetI4(v, border_style_);
            break;
        case epBackStyle:
            SetI4(v, back_style_);
            break;
        case epAlignment:
            SetI4(v, alignment_);
            break;
        case epShape:
            SetI4(v, shape_);
            break;
        case epFontName:
            SetText(v, font_name_);
            break;
        case epFontSize:
            SetR4(v, font_size_);
            break;
        case epFontBold:
            SetBool(v, bold_);
            break;
        case epFontItalic:
            SetBool(v, italic_);
            break;
        case epFontUnderline:
            SetBool(v, underline_);
            break;
        case epVisible:
            SetBool(v, visible_);
            break;
        case epEnabled:
            SetBool(v, enabled_);
            break;
        case epValue:
            SetI4(v, value_);
            break;
        case epToolTip:
            SetText(v, tooltip_);
            break;
        case epAutoRedraw:
            SetBool(v, auto_redraw_);
            break;
        case epStretch:
            SetBool(v, stretch_);
            break;
        case epListCount:
            SetI4(v, LONG(items_.size()));
            break;
        case epListIndex:
            SetI4(v, list_index_);
            break;
        case epMousePointer:
            SetI4(v, mouse_pointer_);
            break;
        case epTabIndex:
            SetI4(v, tab_index_);
            break;
        case epAutoSize:
            SetBool(v, auto_size_);
            break;
        case epDefault:
            SetBool(v, is_default_);
            break;
        case epTabStop:
            SetBool(v, tab_stop_);
            break;
        case epWindowStyle:
            SetI4(v, window_style_);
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
    enum class Length { kPlace, kSize };  // a size is never negative
    auto length = [&](LONG* field, Length kind) {
        if (!number()) return InvalidValue();
        LONG px = TwipsToPixels(d);
        if (kind == Length::kSize && px < 0) return InvalidValue();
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
    LONG old_w = width_, old_h = height_;
    switch (property) {
        case epLeft:
            hr = length(&left_, Length::kPlace);
            break;
        case epTop:
            hr = length(&top_, Length::kPlace);
            break;
        case epWidth:
            hr = length(&width_, Length::kSize);
            break;
        case epHeight:
            hr = length(&height_, Length::kSize);
            break;
        case epCaption:
            hr = string(&caption_);
            break;
        case epBackColor:
            hr = color(&back_color_);
            break;
        case epForeColor:
            hr = color(&fore_color_);
            break;
        case epFillColor:
            hr = color(&fill_color_);
            break;
        case epFillStyle:
            hr = integer(&fill_style_);
            break;
        case epBorderColor:
            hr = color(&border_color_);
            break;
        case epBorderStyle:
            hr = integer(&border_style_);
            break;
        case epBackStyle:
            hr = integer(&back_style_);
            break;
        case epAlignment:
            hr = integer(&alignment_);
            break;
        case epShape:
            hr = integer(&shape_);
            break;
        case epFontName:
            hr = string(&font_name_);
            break;
        case epFontSize:
            // A point is the smallest size a font is drawn in.
            if (!number() || !(d >= 1 && d <= 2048)) return InvalidValue();
            font_size_ = FLOAT(d);
            break;
        case epFontBold:
            hr = flag(&bold_);
            break;
        case epFontItalic:
            hr = flag(&italic_);
            break;
        case epFontUnderline:
            hr = flag(&underline_);
            break;
        case epVisible:
            hr = flag(&visible_);
            break;
        case epEnabled:
            hr = flag(&enabled_);
            break;
        case epValue:
            hr = integer(&value_);
            break;
        case epToolTip:
            hr = string(&tooltip_);
            break;
        case epAutoRedraw:
            hr = flag(&auto_redraw_);
            break;
        case epStretch:
            hr = flag(&stretch_);
            break;
        case epMousePointer:
            hr = integer(&mouse_pointer_);
            break;
        case epTabIndex:
            hr = integer(&tab_index_);
            break;
        case epAutoSize:
            hr = flag(&auto_size_);
            break;
        case epDefault:
            hr = flag(&is_default_);
            // One default button per container.
            if (SUCCEEDED(hr) && is_default_ && parent_)
                for (const auto& c : parent_->children_)
                    if (c.get() != this && c->is_default_) {
                        c->is_default_ = false;
                        c->Notify(Change::kProperty);
                    }
            break;
        case epTabStop:
            hr = flag(&tab_stop_);
            break;
        case epWindowStyle: {
            LONG style = 0;
            hr = integer(&style);
            if (FAILED(hr)) return hr;
            if (style != wsSizable && style != wsFixedDialog) return InvalidValue();
            window_style_ = style;
            break;
        }
        case epListIndex: {
            LONG i = 0;
            hr = integer(&i);
            if (FAILED(hr)) return hr;
            if (i < -1 || i >= LONG(items_.size())) return InvalidValue();
            list_index_ = i;
            if (i >= 0) caption_ = items_[size_t(i)];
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
    if (Draws(kind_) && (width_ != old_w || height_ != old_h))
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    Notify(Change::kProperty);
    return S_OK;
}

void Element::FitCaption() {
    if (kind_ != ekLabel || !auto_size_) return;
    host_->MeasureCaption(*this, &width_, &height_);
}

HRESULT Element::Move(FLOAT l, FLOAT t, FLOAT w, FLOAT h) {
    LONG pw = TwipsToPixels(w), ph = TwipsToPixels(h);
    if (pw < 0 || ph < 0) return InvalidValue();
    left_ = TwipsToPixels(l);
    top_ = TwipsToPixels(t);
    if (Draws(kind_) && (pw != width_ || ph != height_))
        drawing_.Resize(pw, ph, ResolveColor(back_color_));
    width_ = pw;
    height_ = ph;
    Notify(Change::kProperty);
    return S_OK;
}

HRESULT Element::ZOrder(LONG position) {
    if (!parent_) return S_OK;
    auto& list = parent_->children_;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const ComPtr<Element>& e) { return e.get() == this; });
    if (it == list.end()) return S_OK;
    ComPtr<Element> self = *it;
    list.erase(it);
    if (position == 0)
        list.push_back(self);
    else
        list.insert(list.begin(), self);
    Notify(Change::kProperty);
    return S_OK;
}

void Element::RedrawBackground() {
    drawing_ = Image(width_, height_, ResolveColor(back_color_));
    if (picture_) {
        const Image& p = picture_->image();
        drawing_.Paint(p, 0, 0, p.width(), p.height());
    }
}

HRESULT Element::SetPicture(IPicture* p) {
    Picture* ours = nullptr;
    if (p && !(ours = Picture::From(p))) return RaiseError(kErrInvalidPicture);
    picture_ = ComPtr<Picture>(ours);
    if (kind_ == ekImage && ours && !stretch_) {
        width_ = ours->image().width();
        height_ = ours->image().height();
    }
    if (Draws(kind_)) RedrawBackground();
    Notify(Change::kDrawing);
    return S_OK;
}

HRESULT Element::GetImage(IPicture** image) {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!Draws(kind_)) return NotSupported();
    if (drawing_.width() != width_ || drawing_.height() != height_)
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    *image = Picture::Create(drawing_);
    return S_OK;
}

HRESULT Element::Cls() {
    if (!Draws(kind_)) return NotSupported();
    RedrawBackground();
    Notify(Change::kDrawing);
    return S_OK;
}

HRESULT Element::Line(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2, OLE_COLOR color) {
    if (!Draws(kind_)) return NotSupported();
    if (drawing_.width() != width_ || drawing_.height() != height_)
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    drawing_.DrawLine(TwipsToPixels(x1), TwipsToPixels(y1), TwipsToPixels(x2), TwipsToPixels(y2),
                      ResolveColor(color));
    Notify(Change::kDrawing);
    return S_OK;
}

HRESULT Element::PaintPicture(IPicture* p, FLOAT x, FLOAT y, FLOAT w, FLOAT h) {
    if (!Draws(kind_)) return NotSupported();
    Picture* ours = Picture::From(p);
    if (!ours) return RaiseError(kErrInvalidPicture);
    if (drawing_.width() != width_ || drawing_.height() != height_)
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    drawing_.Paint(ours->image(), TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(w),
                   TwipsToPixels(h));
    Notify(Change::kDrawing);
    return S_OK;
}

HRESULT Element::Point(FLOAT x, FLOAT y, OLE_COLOR* color) {
    if (!color) return E_POINTER;
    if (!Draws(kind_)) return NotSupported();
    LONG px = TwipsToPixels(x), py = TwipsToPixels(y);
    *color = drawing_.Contains(px, py) ? drawing_.At(px, py) : 0xFFFFFFFFu;
    return S_OK;
}

HRESULT Element::AddItem(LPCOLESTR text) {
    if (kind_ != ekComboBox) return NotSupported();
    items_.emplace_back(text ? text : u"");
    Notify(Change::kProperty);
    return S_OK;
}

HRESULT Element::GetItem(LONG index, BSTR* text) {
    if (!text) return E_POINTER;
    if (kind_ != ekComboBox) return NotSupported();
    if (index < 0 || index >= LONG(items_.size())) return RaiseError(kErrInvalidArrayIndex);
    *text = SysAllocStringLen(items_[size_t(index)].data(), UINT(items_[size_t(index)].size()));
    return S_OK;
}

HRESULT Element::ClearItems() {
    if (kind_ != ekComboBox) return NotSupported();
    items_.clear();
    list_index_ = -1;
    Notify(Change::kProperty);
    return S_OK;
}

// ---- containers ---------------------------------------------------------------------------

HRESULT Element::CreateElement(LONG kind, LPCOLESTR name, LONG index, IElement** element) {
    if (element) *element = nullptr;
    if (!Creatable(kind) || !name || !*name || index < -1) return E_INVALIDARG;
    for (const auto& c : children_)
        if (text::EqualsIgnoreCase(c->name_, name) &&
            (c->index_ == index || c->index_ == -1 || index == -1))
            return RaiseError(kErrAlreadyLoaded);
    ComPtr<Element> e;
    e.Attach(new Element(host_, this, kind, name, index));
    if (kind == ekPictureBox) e->RedrawBackground();
    children_.push_back(e);
    e->Notify(Change::kCreated);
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
    if (!name || index < 1) return RaiseError(kErrInvalidCall);
    Element* first = Find(name, 0);
    if (!first) return NoSuchElement();
    if (Find(name, index)) return RaiseError(kErrAlreadyLoaded);
    ComPtr<Element> e;
    e.Attach(new Element(host_, this, first->kind_, first->name_, index));
    Element& c = *e.get();
    c.left_ = first->left_;
    c.top_ = first->top_;
    c.width_ = first->width_;
    c.height_ = first->height_;
    c.caption_ = first->caption_;
    c.tooltip_ = first->tooltip_;
    c.back_color_ = first->back_color_;
    c.fore_color_ = first->fore_color_;
    c.fill_color_ = first->fill_color_;
    c.border_color_ = first->border_color_;
    c.fill_style_ = first->fill_style_;
    c.border_style_ = first->border_style_;
    c.back_style_ = first->back_style_;
    c.alignment_ = first->alignment_;
    c.shape_ = first->shape_;
    c.value_ = first->value_;
    c.mouse_pointer_ = first->mouse_pointer_;
    c.mouse_icon_ = first->mouse_icon_;
    c.tab_index_ = first->tab_index_;
    c.tab_stop_ = first->tab_stop_;
    c.auto_size_ = first->auto_size_;
    c.font_name_ = first->font_name_;
    c.font_size_ = first->font_size_;
    c.bold_ = first->bold_;
    c.italic_ = first->italic_;
    c.underline_ = first->underline_;
    c.enabled_ = first->enabled_;
    c.auto_redraw_ = first->auto_redraw_;
    c.stretch_ = first->stretch_;
    c.items_ = first->items_;
    c.picture_ = first->picture_;
    c.drawing_ = first->drawing_;
    c.visible_ = false;  // a loaded copy starts hidden
    c.loaded_ = true;
    children_.push_back(e);
    c.Notify(Change::kCreated);
    if (element) *element = static_cast<IElement*>(e.Detach());
    return S_OK;
}

HRESULT Element::UnloadElement(LPCOLESTR name, LONG index) {
    Element* e = name ? Find(name, index) : nullptr;
    if (!e) return NoSuchElement();
    if (!e->loaded_) return RaiseError(kErrCannotUnload);
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const ComPtr<Element>& c) { return c.get() == e; });
    ComPtr<Element> keep = *it;
    children_.erase(it);
    keep->DropChildren();
    keep->Notify(Change::kRemoved);
    keep->parent_ = nullptr;
    return S_OK;
}

HRESULT Element::GetInnerSize(FLOAT* w, FLOAT* h) {
    if (!w || !h) return E_POINTER;
    *w = PixelsToTwips(width_);
    *h = PixelsToTwips(height_);
    return S_OK;
}

HRESULT Element::SetExtent(FLOAT w, FLOAT h) {
    LONG pw = TwipsToPixels(w), ph = TwipsToPixels(h);
    if (pw < 0 || ph < 0) return InvalidValue();
    if (pw == width_ && ph == height_) return S_OK;
    width_ = pw;
    height_ = ph;
    drawing_.Resize(width_, height_, ResolveColor(back_color_));
    Notify(Change::kProperty);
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
    open_ = true;
    visible_ = true;
    Notify(Change::kShown);
    return S_OK;
}

HRESULT Element::Close() {
    if (kind_ != ekWindow) return NotSupported();
    if (!open_) return S_OK;
    open_ = false;
    visible_ = false;
    Notify(Change::kClosed);
    return S_OK;
}

HRESULT Element::IsOpen(VARIANT_BOOL* o) {
    if (!o) return E_POINTER;
    *o = open_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace host

namespace host {

HRESULT Element::Refresh() {
    ++refreshes_;
    host_->Repaint(this);
    return S_OK;
}

bool Element::Focusable() const {
    return kind_ == ekTextBox || kind_ == ekComboBox || kind_ == ekCheckBox || kind_ == ekButton;
}

bool Element::IsTabStop() const {
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible_ || !e->enabled_) return false;
    return Focusable() && tab_stop_;
}

std::vector<Element*> Element::TabOrder() const {
    std::vector<Element*> stops;
    for (const auto& c : children_)
        if (c->IsTabStop()) stops.push_back(c.get());
    std::stable_sort(stops.begin(), stops.end(), [](const Element* a, const Element* b) {
        return a->tab_index_ < b->tab_index_;
    });
    return stops;
}

HRESULT Element::SetFocus() {
    if (!Focusable() || !parent_) return E_INVALIDARG;
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible_ || !e->enabled_) return E_INVALIDARG;
    host_->Focus(this);
    return S_OK;
}

HRESULT Element::SetMouseIcon(IPicture* p) {
    Picture* ours = nullptr;
    if (p && !(ours = Picture::From(p))) return RaiseError(kErrInvalidPicture);
    mouse_icon_ = ComPtr<Picture>(ours);
    Notify(Change::kProperty);
    return S_OK;
}

}  // namespace host
