// Elements as data: places in pixels, captions, colours, fonts, arrays, drawing.
#include <algorithm>
#include <iterator>
#include <variant>

#include "host/host.h"
#include "text/ascii.h"
#include "values.h"

namespace host {

using automation::ComPtr;

namespace {

// Relies on the kinds from ekLabel to ekFrame being consecutive numbers. CreateElement asks this
// first, so it refuses to make a surface or a window as a child.
bool Creatable(LONG kind) {
    return kind >= ekLabel && kind <= ekFrame;
}
// The kinds whose pixels live in drawing_. Cls, Line, PaintPicture, Point and GetImage refuse
// other kinds, and SetProperty and Move resize the buffer only for these.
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

// The switch replaces some member defaults by kind. A surface or window also takes an id from the
// host, which is handed `this` while the constructor still runs. A surface starts visible; a
// window starts hidden and ShowModeless shows it.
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

// IUnknown and IElement give the same pointer, as COM's identity rule asks. IContainer is offered
// only when is_container() holds, so a caller can learn from the query whether the element takes
// children.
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
    // The count goes into a local because the members are gone once the object is deleted.
    ULONG remaining = --refs_;
    if (remaining == 0) delete this;
    return remaining;
}

void Element::Notify(Change change) {
    host_->OnChange(this, change);
}

// The site is read from the topmost ancestor, so a nested element answers with its root's site. A
// removed element has lost its parent and sees only its own site_.
Site* Element::site() const {
    const Element* e = this;
    while (e->parent_) e = e->parent_;
    return e->site_;
}

// Searches direct children only. The index must match exactly, so looking for index 0 does not
// find an element stored with -1. The result is borrowed: children_ holds the reference, and a
// caller that passes it on must AddRef, as GetElement does.
Element* Element::Find(std::u16string_view name, LONG index) const {
    for (const auto& c : children_)
        if (c->index_ == index && text::EqualsIgnoreCase(c->name_, name)) return c.get();
    return nullptr;
}

// Removes the subtree from the leaves up. Kinds of change are told while parent_ is still set, so
// the path to the root is there during the notice. The link is cut afterwards because someone else
// may hold the child longer than this element lives.
void Element::DropChildren() {
    for (auto& c : children_) {
        c->DropChildren();
        c->Notify(Change::kRemoved);
        c->parent_ = nullptr;
    }
    children_.clear();
}

// Stores the caption and nothing more: no notice goes to the host and an AutoSize label is not
// fitted again, unlike setting epCaption through SetProperty.
void Element::SetUserText(std::u16string text) {
    caption_ = std::move(text);
}

HRESULT Element::GetKind(LONG* kind) {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
}

// The caller owns the new string and frees it with SysFreeString.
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

// ---- properties -----------------------------------------------------------------------------

namespace {

// How an element keeps a property, and what a value must be to become it.
enum class PropertyKind {
    kPlace,     // LONG pixels, read and written as twips (VT_R4)
    kSize,      // the same, never negative
    kColour,    // OLE_COLOR, VT_I4: any 32-bit value, signed or unsigned
    kInteger,   // LONG, VT_I4
    kPoints,    // FLOAT, VT_R4: 1 (the smallest size a font is drawn in) to 2048
    kFlag,      // bool, VT_BOOL
    kText,      // std::u16string, VT_BSTR
    kComputed,  // read only, worked out when read (VT_I4)
};

// Whether a new value re-fits an AutoSize label to its caption.
enum class Refit { kNo, kCaption };

}  // namespace

// One property: its id, its kind, the member that keeps it (none for a computed one) and whether
// setting it re-fits the caption.
struct Element::PropertyRow {
    using Member = std::variant<std::monostate, LONG Element::*, OLE_COLOR Element::*,
                                FLOAT Element::*, bool Element::*, std::u16string Element::*>;
    LONG id;
    PropertyKind kind;
    Member member;
    Refit refit;

    // The member of element `e` that keeps this property, as the type its kind says.
    template <typename T>
    T& Of(Element& e) const {
        // std::get throws std::bad_variant_access if T is not the type of the stored member
        // pointer. GetProperty and SetProperty choose T from `kind` alone, so the kind and member
        // of a row must agree.
        return e.*std::get<T Element::*>(member);
    }
};

// Ids count from 1 and rows from 0, so epCaption, id 5, is found at kRows[4]. The row is static
// and shared by all elements; null means the id has no row.
const Element::PropertyRow* Element::FindProperty(LONG property) {
    using K = PropertyKind;
    constexpr Refit kKeep = Refit::kNo, kFit = Refit::kCaption;
    // In the order of the ids, so that the id is the row's place.
    static constexpr PropertyRow kRows[] = {
        {epLeft, K::kPlace, &Element::left_, kKeep},
        {epTop, K::kPlace, &Element::top_, kKeep},
        {epWidth, K::kSize, &Element::width_, kKeep},
        {epHeight, K::kSize, &Element::height_, kKeep},
        {epCaption, K::kText, &Element::caption_, kFit},
        {epBackColor, K::kColour, &Element::back_color_, kKeep},
        {epForeColor, K::kColour, &Element::fore_color_, kKeep},
        {epFillColor, K::kColour, &Element::fill_color_, kKeep},
        {epFillStyle, K::kInteger, &Element::fill_style_, kKeep},
        {epBorderColor, K::kColour, &Element::border_color_, kKeep},
        {epBorderStyle, K::kInteger, &Element::border_style_, kFit},
        {epBackStyle, K::kInteger, &Element::back_style_, kKeep},
        {epAlignment, K::kInteger, &Element::alignment_, kKeep},
        {epShape, K::kInteger, &Element::shape_, kKeep},
        {epFontName, K::kText, &Element::font_name_, kFit},
        {epFontSize, K::kPoints, &Element::font_size_, kFit},
        {epFontBold, K::kFlag, &Element::bold_, kFit},
        {epFontItalic, K::kFlag, &Element::italic_, kFit},
        {epFontUnderline, K::kFlag, &Element::underline_, kKeep},
        {epVisible, K::kFlag, &Element::visible_, kKeep},
        {epEnabled, K::kFlag, &Element::enabled_, kKeep},
        {epValue, K::kInteger, &Element::value_, kKeep},
        {epToolTip, K::kText, &Element::tooltip_, kKeep},
        {epAutoRedraw, K::kFlag, &Element::auto_redraw_, kKeep},
        {epStretch, K::kFlag, &Element::stretch_, kKeep},
        {epListCount, K::kComputed, {}, kKeep},
        {epListIndex, K::kInteger, &Element::list_index_, kKeep},
        {epMousePointer, K::kInteger, &Element::mouse_pointer_, kKeep},
        {epZIndex, K::kComputed, {}, kKeep},
        {epTabIndex, K::kInteger, &Element::tab_index_, kKeep},
        {epAutoSize, K::kFlag, &Element::auto_size_, kFit},
        {epDefault, K::kFlag, &Element::is_default_, kKeep},
        {epTabStop, K::kFlag, &Element::tab_stop_, kKeep},
        {epWindowStyle, K::kInteger, &Element::window_style_, kKeep},
    };
    // The compiler runs this check. A row added out of order, or a gap in the ids, stops the build
    // instead of shifting the later ids onto the wrong members.
    static_assert([] {
        for (size_t i = 0; i < std::size(kRows); ++i)
            if (kRows[i].id != LONG(i + 1)) return false;
        return true;
    }());
    // The lower test matters for 0, which would otherwise ask for kRows[-1].
    if (property < 1 || size_t(property) > std::size(kRows)) return nullptr;
    return &kRows[property - 1];
}

HRESULT Element::GetProperty(LONG property, VARIANT* v) {
    if (!v) return E_POINTER;
    // Emptied before the lookup, so an unknown property leaves an empty value beside the error.
    SetEmpty(v);
    const PropertyRow* row = FindProperty(property);
    if (!row) return NotSupported();
    switch (row->kind) {
        case PropertyKind::kPlace:
        case PropertyKind::kSize:
            SetR4(v, PixelsToTwips(row->Of<LONG>(*this)));
            break;
        case PropertyKind::kColour:
            // The unsigned colour travels as a signed number: 0x80000005 is read as -2147483643,
            // and SetProperty turns that back into the same colour.
            SetI4(v, LONG(row->Of<OLE_COLOR>(*this)));
            break;
        case PropertyKind::kInteger:
            SetI4(v, row->Of<LONG>(*this));
            break;
        case PropertyKind::kPoints:
            SetR4(v, row->Of<FLOAT>(*this));
            break;
        case PropertyKind::kFlag:
            SetBool(v, row->Of<bool>(*this));
            break;
        case PropertyKind::kText:
            SetText(v, row->Of<std::u16string>(*this));
            break;
        case PropertyKind::kComputed:
            // Every computed property other than epListCount is answered with ZIndex(), so another
            // computed row would need its own case here.
            SetI4(v, property == epListCount ? LONG(items_.size()) : ZIndex());
            break;
    }
    return S_OK;
}

// Converts and checks the value before storing it, so a refused value changes nothing. After the
// store come the effects on other members and siblings, then the caption fit, then the drawing
// buffer, and last the notice. The notice is sent even when the new value equals the old one.
HRESULT Element::SetProperty(LONG property, const VARIANT* v) {
    if (!v) return E_POINTER;
    const PropertyRow* row = FindProperty(property);
    if (!row || row->kind == PropertyKind::kComputed) return NotSupported();
    double d = 0;
    // A number within [low, high]; NaN is none.
    auto number = [&](double low, double high) { return ToDouble(v, &d) && d >= low && d <= high; };
    // Kept from before the store, so that the test near the end can tell whether the drawing
    // buffer must follow a new size.
    const LONG old_w = width_, old_h = height_;
    switch (row->kind) {
        case PropertyKind::kPlace:
        case PropertyKind::kSize: {
            if (!ToDouble(v, &d)) return InvalidValue();
            const LONG px = TwipsToPixels(d);
            // The sign is tested on the converted pixels. A place may be negative, which puts the
            // element left of or above its container's origin; a size may not.
            if (row->kind == PropertyKind::kSize && px < 0) return InvalidValue();
            row->Of<LONG>(*this) = px;
            break;
        }
        case PropertyKind::kColour:
            if (!number(-2147483648.0, 4294967295.0)) return InvalidValue();
            // A negative double cannot be converted straight to an unsigned type without undefined
            // behaviour, so it goes through LONG. Both -1 and 4294967295 end up as 0xFFFFFFFF.
            row->Of<OLE_COLOR>(*this) = d < 0 ? OLE_COLOR(LONG(d)) : OLE_COLOR(d);
            break;
        case PropertyKind::kInteger: {
            if (!number(-2147483648.0, 2147483647.0)) return InvalidValue();
            // Any fraction left in d is cut toward zero: 2.9 becomes 2 and -0.5 becomes 0. The
            // range test above keeps the cast defined.
            const LONG n = LONG(d);
            // The integers that take fewer values than their type.
            if (property == epWindowStyle && n != wsSizable && n != wsFixedDialog)
                return InvalidValue();
            // With three entries, -1 to 2 are accepted, where -1 means no choice. The caption
            // lookup further down indexes items_ on the strength of this test.
            if (property == epListIndex && (n < -1 || n >= LONG(items_.size())))
                return InvalidValue();
            row->Of<LONG>(*this) = n;
            break;
        }
        case PropertyKind::kPoints:
            if (!number(1, 2048)) return InvalidValue();
            row->Of<FLOAT>(*this) = FLOAT(d);
            break;
        case PropertyKind::kFlag: {
            bool b = false;
            if (!ToBool(v, &b)) return InvalidValue();
            row->Of<bool>(*this) = b;
            break;
        }
        case PropertyKind::kText: {
            std::u16string text;
            if (!ToText(v, &text)) return InvalidValue();
            row->Of<std::u16string>(*this) = std::move(text);
            break;
        }
        case PropertyKind::kComputed:
            return NotSupported();
    }
    // What a new value changes besides its own member.
    switch (property) {
        case epListIndex:  // a combo box shows its chosen entry
            // Choosing -1 leaves the caption as it was.
            if (list_index_ >= 0) caption_ = items_[size_t(list_index_)];
            break;
        case epDefault:  // one default button per container
            // Setting the flag takes it from any sibling that has it, and that sibling sends a
            // notice of its own. Clearing the flag touches no sibling, so a container may have no
            // default at all.
            if (is_default_ && parent_)
                for (const auto& c : parent_->children_)
                    if (c.get() != this && c->is_default_) {
                        c->is_default_ = false;
                        c->Notify(Change::kProperty);
                    }
            break;
        default:
            break;
    }
    // Comes before the notice, so the host hears of the change when the label already has its
    // fitted size.
    if (row->refit == Refit::kCaption) FitCaption();
    if (Draws(kind_) && (width_ != old_w || height_ != old_h))
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    Notify(Change::kProperty);
    return S_OK;
}

// The place in the parent's child list, counted from 0. A root has no such list and answers 0.
LONG Element::ZIndex() const {
    if (!parent_) return 0;
    const auto& list = parent_->children_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return LONG(i);
    return 0;
}

// The host writes the measured size straight into width_ and height_. No notice is sent from here;
// SetProperty sends one after the call.
void Element::FitCaption() {
    if (kind_ != ekLabel || !auto_size_) return;
    host_->MeasureCaption(*this, &width_, &height_);
}

// Both sizes are checked before anything is stored, so a refused move leaves the old place and
// size. Left and top may be negative.
HRESULT Element::Move(FLOAT l, FLOAT t, FLOAT w, FLOAT h) {
    LONG pw = TwipsToPixels(w), ph = TwipsToPixels(h);
    if (pw < 0 || ph < 0) return InvalidValue();
    left_ = TwipsToPixels(l);
    top_ = TwipsToPixels(t);
    // Must stay ahead of the stores to width_ and height_ below, because it compares the new size
    // with the old one.
    if (Draws(kind_) && (pw != width_ || ph != height_))
        drawing_.Resize(pw, ph, ResolveColor(back_color_));
    width_ = pw;
    height_ = ph;
    Notify(Change::kProperty);
    return S_OK;
}

// Position 0 moves the element to the end of the list, any other value to the start. With children
// A, B, C, ZOrder(0) on A gives B, C, A, and A's ZIndex goes from 0 to 2. TabOrder breaks ties by
// this list, so the tab order can change too.
HRESULT Element::ZOrder(LONG position) {
    if (!parent_) return S_OK;
    auto& list = parent_->children_;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const ComPtr<Element>& e) { return e.get() == this; });
    if (it == list.end()) return S_OK;
    // The list may hold the last reference. Without this copy the erase could delete the element
    // inside its own method.
    ComPtr<Element> self = *it;
    list.erase(it);
    if (position == 0)
        list.push_back(self);
    else
        list.insert(list.begin(), self);
    Notify(Change::kProperty);
    return S_OK;
}

// Starts a new buffer at the element's present size, so whatever was drawn before is lost. The
// picture is painted at the top left in its own size, whatever the element's size is.
void Element::RedrawBackground() {
    drawing_ = Image(width_, height_, ResolveColor(back_color_));
    if (picture_) {
        const Image& p = picture_->image();
        drawing_.Paint(p, 0, 0, p.width(), p.height());
    }
}

// Null takes the picture away. An object that Picture::From does not recognise is refused before
// picture_ is touched.
HRESULT Element::SetPicture(IPicture* p) {
    Picture* ours = nullptr;
    if (p && !(ours = Picture::From(p))) return RaiseError(kErrInvalidPicture);
    picture_ = ComPtr<Picture>(ours);
    // An image without stretch_ takes the size of its picture: one of 32 by 16 pixels makes the
    // element 32 by 16. Removing the picture keeps the last size.
    if (kind_ == ekImage && ours && !stretch_) {
        width_ = ours->image().width();
        height_ = ours->image().height();
    }
    // For the drawing kinds a new picture also wipes earlier lines and painted pictures.
    if (Draws(kind_)) RedrawBackground();
    Notify(Change::kDrawing);
    return S_OK;
}

HRESULT Element::GetImage(IPicture** image) {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!Draws(kind_)) return NotSupported();
    // The buffer can lag behind the element's size, since the constructor makes none and
    // CreateElement fills one only for picture boxes. Line and PaintPicture catch up in the same
    // way before they draw.
    if (drawing_.width() != width_ || drawing_.height() != height_)
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    *image = Picture::Create(drawing_);
    return S_OK;
}

// Clears what was drawn but not the picture, which RedrawBackground paints again.
HRESULT Element::Cls() {
    if (!Draws(kind_)) return NotSupported();
    RedrawBackground();
    Notify(Change::kDrawing);
    return S_OK;
}

// Takes its ends in twips, while drawing_ is in pixels, so each coordinate is converted by itself.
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
    // Refused before the buffer is resized or a notice is sent.
    if (!ours) return RaiseError(kErrInvalidPicture);
    if (drawing_.width() != width_ || drawing_.height() != height_)
        drawing_.Resize(width_, height_, ResolveColor(back_color_));
    drawing_.Paint(ours->image(), TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(w),
                   TwipsToPixels(h));
    Notify(Change::kDrawing);
    return S_OK;
}

// A point outside the buffer is no error: the call succeeds and gives 0xFFFFFFFF, which is -1 as a
// signed number.
HRESULT Element::Point(FLOAT x, FLOAT y, OLE_COLOR* color) {
    if (!color) return E_POINTER;
    if (!Draws(kind_)) return NotSupported();
    LONG px = TwipsToPixels(x), py = TwipsToPixels(y);
    *color = drawing_.Contains(px, py) ? drawing_.At(px, py) : 0xFFFFFFFFu;
    return S_OK;
}

HRESULT Element::AddItem(LPCOLESTR text) {
    if (kind_ != ekComboBox) return NotSupported();
    // A null text becomes an empty entry. The chosen index and the caption stay as they are.
    items_.emplace_back(text ? text : u"");
    Notify(Change::kProperty);
    return S_OK;
}

HRESULT Element::GetItem(LONG index, BSTR* text) {
    if (!text) return E_POINTER;
    if (kind_ != ekComboBox) return NotSupported();
    // Entries count from 0, so with two of them only 0 and 1 are valid.
    if (index < 0 || index >= LONG(items_.size())) return RaiseError(kErrInvalidArrayIndex);
    *text = SysAllocStringLen(items_[size_t(index)].data(), UINT(items_[size_t(index)].size()));
    return S_OK;
}

HRESULT Element::ClearItems() {
    if (kind_ != ekComboBox) return NotSupported();
    items_.clear();
    // An old choice would now point past the end of the empty list.
    list_index_ = -1;
    Notify(Change::kProperty);
    return S_OK;
}

// ---- containers ---------------------------------------------------------------------------

HRESULT Element::CreateElement(LONG kind, LPCOLESTR name, LONG index, IElement** element) {
    // The caller may pass null when it does not need the new element.
    if (element) *element = nullptr;
    if (!Creatable(kind) || !name || !*name || index < -1) return E_INVALIDARG;
    // Index -1 marks an element outside any array, and it claims the name alone. "a" at 0 and "a"
    // at 1 can stand side by side, but "a" at -1 clashes with either.
    for (const auto& c : children_)
        if (text::EqualsIgnoreCase(c->name_, name) &&
            (c->index_ == index || c->index_ == -1 || index == -1))
            return RaiseError(kErrAlreadyLoaded);
    ComPtr<Element> e;
    // Attach takes over the reference the object is born with, and push_back adds one for the
    // list. Detach then hands the first to the caller; if no element was asked for, `e` drops it
    // on return.
    e.Attach(new Element(host_, this, kind, name, index));
    // A picture box gets its background before the host hears that it exists.
    if (kind == ekPictureBox) e->RedrawBackground();
    children_.push_back(e);
    e->Notify(Change::kCreated);
    if (element) *element = static_cast<IElement*>(e.Detach());
    return S_OK;
}

// The caller receives a reference of its own and must release it.
HRESULT Element::GetElement(LPCOLESTR name, LONG index, IElement** element) {
    if (!element) return E_POINTER;
    *element = nullptr;
    Element* e = name ? Find(name, index) : nullptr;
    if (!e) return NoSuchElement();
    e->AddRef();
    *element = static_cast<IElement*>(e);
    return S_OK;
}

// Adds an element to an array by copying the one at index 0, which must exist; hence new indexes
// start at 1. Children inside the first element are not copied.
HRESULT Element::LoadElement(LPCOLESTR name, LONG index, IElement** element) {
    if (element) *element = nullptr;
    if (!name || index < 1) return RaiseError(kErrInvalidCall);
    Element* first = Find(name, 0);
    if (!first) return NoSuchElement();
    if (Find(name, index)) return RaiseError(kErrAlreadyLoaded);
    ComPtr<Element> e;
    e.Attach(new Element(host_, this, first->kind_, first->name_, index));
    Element& c = *e.get();
    // The members are set directly rather than through SetProperty, so the host gets a single
    // kCreated notice, with the copy complete. A member added to Element is carried over only if
    // it gets a line here.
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
    // Lets UnloadElement accept this element.
    c.loaded_ = true;
    children_.push_back(e);
    c.Notify(Change::kCreated);
    if (element) *element = static_cast<IElement*>(e.Detach());
    return S_OK;
}

// Takes out only elements that LoadElement made; those from CreateElement are refused with
// kErrCannotUnload.
HRESULT Element::UnloadElement(LPCOLESTR name, LONG index) {
    Element* e = name ? Find(name, index) : nullptr;
    if (!e) return NoSuchElement();
    if (!e->loaded_) return RaiseError(kErrCannotUnload);
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const ComPtr<Element>& c) { return c.get() == e; });
    // Keeps the element alive after the erase, for the notices and the cleared link below. The
    // order is that of DropChildren: descendants first, then the element, then its parent link.
    ComPtr<Element> keep = *it;
    children_.erase(it);
    keep->DropChildren();
    keep->Notify(Change::kRemoved);
    keep->parent_ = nullptr;
    return S_OK;
}

// Gives the whole width and height; nothing is taken off for a border.
HRESULT Element::GetInnerSize(FLOAT* w, FLOAT* h) {
    if (!w || !h) return E_POINTER;
    *w = PixelsToTwips(width_);
    *h = PixelsToTwips(height_);
    return S_OK;
}

// An unchanged size returns before the notice, so repeating a call does not reach the control
// again. Otherwise the control's own result from Resized() becomes the result of this call.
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
    // The flags change before the notice, so a second Close made during it finds the window closed
    // and returns at once.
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

// The walk starts at the element itself and goes up to the root, so hiding or disabling a frame
// takes everything inside it out of the tab order.
bool Element::IsTabStop() const {
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible_ || !e->enabled_) return false;
    return Focusable() && tab_stop_;
}

// Looks at direct children only; stops inside a frame come from calling this on the frame. The
// sort is stable, so stops with equal tab_index_ keep their order in children_.
std::vector<Element*> Element::TabOrder() const {
    std::vector<Element*> stops;
    for (const auto& c : children_)
        if (c->IsTabStop()) stops.push_back(c.get());
    std::stable_sort(stops.begin(), stops.end(), [](const Element* a, const Element* b) {
        return a->tab_index_ < b->tab_index_;
    });
    return stops;
}

// Asks for visible and enabled ancestors as IsTabStop does, but not for tab_stop_: a button that
// the tab key skips can still be given the focus by a call.
HRESULT Element::SetFocus() {
    if (!Focusable() || !parent_) return E_INVALIDARG;
    for (const Element* e = this; e; e = e->parent_)
        if (!e->visible_ || !e->enabled_) return E_INVALIDARG;
    host_->Focus(this);
    return S_OK;
}

// Null removes the icon; an unrecognised picture is refused and the old icon stays.
HRESULT Element::SetMouseIcon(IPicture* p) {
    Picture* ours = nullptr;
    if (p && !(ours = Picture::From(p))) return RaiseError(kErrInvalidPicture);
    mouse_icon_ = ComPtr<Picture>(ours);
    Notify(Change::kProperty);
    return S_OK;
}

}  // namespace host
