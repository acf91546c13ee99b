#include "counter.h"

#include <cstdlib>

#include "automation/bstr.h"
#include "automation/variant.h"
#include "host/element_access.h"
#include "host/error.h"

namespace dialix {

namespace {

using automation::Variant;

constexpr const char16_t* kCells = u"CellaNum";
constexpr LONG kDigitCells = 9;    // cells 0 to 8
constexpr LONG kRollingCell = 10;  // there is no cell 9
constexpr SHORT kMinCells = 1, kMaxCells = 9;

// Design of the surface and of its cells, twips.
constexpr FLOAT kExtentWidth = 6690, kExtentHeight = 3510;
constexpr OLE_COLOR kSurfaceColor = 0x00C0C0C0;
constexpr FLOAT kCellPitch = 240, kFirstCellLeft = 30, kCellWidth = 195, kCellHeight = 285;
constexpr FLOAT kRollingCellLeft = 1950, kRollingCellTop = 240;
constexpr const char16_t* kDesignFont = u"Times New Roman";
constexpr FLOAT kDesignFontSize = 9.75f;

// Stored keys and their defaults.
constexpr OLE_COLOR kDefaultBackColor = 0x00000000, kDefaultForeColor = 0x00FFFFFF;
constexpr FLOAT kDefaultFontSize = 10;
constexpr const char16_t* kDefaultFontName = u"Arial";
constexpr SHORT kDefaultCell = 5;

SHORT ClampCells(LONG cells) {
    return SHORT(cells < kMinCells ? kMinCells : cells > kMaxCells ? kMaxCells : cells);
}

// Keeps the control alive while a roll lets the host run other work (which may release it).
class KeepAlive {
  public:
    explicit KeepAlive(IUnknown* object) : object_(object) { object_->AddRef(); }
    ~KeepAlive() { object_->Release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

  private:
    IUnknown* object_;
};

HRESULT ReadKey(IPropertyStore* store, const char16_t* key, const Variant& default_value,
                Variant& value) {
    RETURN_IF_FAILED(store->Read(key, default_value.get(), &value));
    if (value.get()->vt != default_value.get()->vt &&
        FAILED(value.ChangeType(default_value.get()->vt)))
        return HostRaiseError(13, u"Type mismatch");
    return S_OK;
}

HRESULT WriteKey(IPropertyStore* store, const char16_t* key, const Variant& value,
                 const Variant& default_value) {
    return store->Write(key, value.get(), default_value.get());
}

Variant Colour(OLE_COLOR colour) {
    return Variant(int(LONG(colour)));
}

}  // namespace

// ---- life cycle -------------------------------------------------------------------------------

HRESULT Counter::SetSite(IControlSite* site) {
    site_ = site;
    if (!site) {
        surface_ = nullptr;
        surface_element_ = nullptr;
    }
    return S_OK;
}

HRESULT Counter::OnInitialize() {
    if (!site_) return E_UNEXPECTED;
    return automation::GuardStatus([&]() -> HRESULT {
        RETURN_IF_FAILED(site_->GetSurface(&surface_));
        RETURN_IF_FAILED(host::ContainerElement(surface_.get(), &surface_element_));
        RETURN_IF_FAILED(host::SetLong(surface_element_.get(), epBackColor, LONG(kSurfaceColor)));
        RETURN_IF_FAILED(surface_->SetExtent(kExtentWidth, kExtentHeight));
        return MakeCells();
    });
}

// The cells as designed: caption "0", white on black, centred, framed, fitted to the caption,
// in the design font. The rolling cell is made last, so it lies above the digit cells.
HRESULT Counter::MakeCells() {
    for (LONG index = 0; index <= kRollingCell; ++index) {
        if (index == kDigitCells) continue;
        bool rolling = index == kRollingCell;
        FLOAT left = rolling ? kRollingCellLeft : kFirstCellLeft + kCellPitch * FLOAT(index);
        FLOAT top = rolling ? kRollingCellTop : 0;
        ComPtr<IElement> cell;
        RETURN_IF_FAILED(host::MakeElement(surface_.get(), ekLabel, kCells, index, left, top,
                                           kCellWidth, kCellHeight, &cell));
        IElement* e = cell.get();
        RETURN_IF_FAILED(host::SetText(e, epCaption, u"0"));
        RETURN_IF_FAILED(host::SetLong(e, epBackColor, 0x00000000));
        RETURN_IF_FAILED(host::SetLong(e, epForeColor, 0x00FFFFFF));
        RETURN_IF_FAILED(host::SetLong(e, epAlignment, alCenter));
        RETURN_IF_FAILED(host::SetLong(e, epBorderStyle, bdFixedSingle));
        RETURN_IF_FAILED(host::SetText(e, epFontName, kDesignFont));
        RETURN_IF_FAILED(host::SetBool(e, epFontBold, true));
        RETURN_IF_FAILED(host::SetFloat(e, epFontSize, kDesignFontSize));
        host::SetOptional(e, epAutoSize, *Variant(true).get());
        if (rolling) RETURN_IF_FAILED(host::SetBool(e, epVisible, false));
    }
    return S_OK;
}

HRESULT Counter::OnInitProperties() {
    if (!surface_) return E_UNEXPECTED;
    return automation::GuardStatus([&]() -> HRESULT {
        cell_ = kDefaultCell;
        number_ = 0;
        delay_ = 0;
        enabled_ = VARIANT_FALSE;
        back_color_ = kDefaultBackColor;
        fore_color_ = kDefaultForeColor;
        font_name_ = kDefaultFontName;
        font_bold_ = font_italic_ = font_underline_ = VARIANT_FALSE;
        font_strikethru_ = font_transparent_ = VARIANT_FALSE;
        RETURN_IF_FAILED(visibili());
        RETURN_IF_FAILED(riassetta());
        RETURN_IF_FAILED(colora());
        return giranumero();
    });
}

HRESULT Counter::ReadStore(IPropertyStore* store) {
    Variant v;
    auto flag = [&](const char16_t* key, VARIANT_BOOL* field) -> HRESULT {
        RETURN_IF_FAILED(ReadKey(store, key, Variant(false), v));
        *field = v.get()->boolVal;
        return S_OK;
    };
    RETURN_IF_FAILED(ReadKey(store, u"BackColor", Colour(kDefaultBackColor), v));
    back_color_ = OLE_COLOR(v.get()->lVal);
    RETURN_IF_FAILED(ReadKey(store, u"ForeColor", Colour(kDefaultForeColor), v));
    fore_color_ = OLE_COLOR(v.get()->lVal);
    RETURN_IF_FAILED(flag(u"Enabled", &enabled_));
    RETURN_IF_FAILED(ReadKey(store, u"Number", Variant(0), v));
    number_ = v.get()->lVal;
    RETURN_IF_FAILED(ReadKey(store, u"Delay", Variant(0), v));
    delay_ = v.get()->lVal;
    RETURN_IF_FAILED(flag(u"FontUnderline", &font_underline_));
    // The font size has no state of its own: it is cell 0's.
    RETURN_IF_FAILED(ReadKey(store, u"FontSize", Variant(kDefaultFontSize), v));
    ComPtr<IElement> first;
    RETURN_IF_FAILED(Cella(0, &first));
    RETURN_IF_FAILED(host::SetFloat(first.get(), epFontSize, v.get()->fltVal));
    RETURN_IF_FAILED(flag(u"FontItalic", &font_italic_));
    RETURN_IF_FAILED(flag(u"FontBold", &font_bold_));
    RETURN_IF_FAILED(flag(u"FontStrikethru", &font_strikethru_));
    RETURN_IF_FAILED(flag(u"FontTransparent", &font_transparent_));
    RETURN_IF_FAILED(ReadKey(store, u"FontName", Variant(kDefaultFontName), v));
    font_name_ = std::u16string(v.str());
    // Only a store edited by hand holds a count outside 1 to 9; the cells beyond do not exist.
    RETURN_IF_FAILED(ReadKey(store, u"Cell", Variant(kDefaultCell), v));
    cell_ = ClampCells(v.get()->iVal);
    return S_OK;
}

HRESULT Counter::OnReadProperties(IPropertyStore* store) {
    if (!store) return E_POINTER;
    if (!surface_) return E_UNEXPECTED;
    // The cells keep the captions they have until the next roll.
    return automation::GuardStatus([&]() -> HRESULT {
        RETURN_IF_FAILED(ReadStore(store));
        RETURN_IF_FAILED(colora());
        RETURN_IF_FAILED(riassetta());
        return visibili();
    });
}

HRESULT Counter::OnWriteProperties(IPropertyStore* store) {
    if (!store) return E_POINTER;
    if (!surface_) return E_UNEXPECTED;
    return automation::GuardStatus([&]() -> HRESULT {
        ComPtr<IElement> first;
        RETURN_IF_FAILED(Cella(0, &first));
        FLOAT font_size = 0;
        RETURN_IF_FAILED(host::GetFloat(first.get(), epFontSize, &font_size));
        auto flag = [](VARIANT_BOOL value) { return Variant(value != VARIANT_FALSE); };
        RETURN_IF_FAILED(
            WriteKey(store, u"BackColor", Colour(back_color_), Colour(kDefaultBackColor)));
        RETURN_IF_FAILED(
            WriteKey(store, u"ForeColor", Colour(fore_color_), Colour(kDefaultForeColor)));
        RETURN_IF_FAILED(WriteKey(store, u"Enabled", flag(enabled_), Variant(false)));
        RETURN_IF_FAILED(WriteKey(store, u"Number", Variant(int(number_)), Variant(0)));
        RETURN_IF_FAILED(WriteKey(store, u"Delay", Variant(int(delay_)), Variant(0)));
        RETURN_IF_FAILED(WriteKey(store, u"FontUnderline", flag(font_underline_), Variant(false)));
        RETURN_IF_FAILED(
            WriteKey(store, u"FontSize", Variant(font_size), Variant(kDefaultFontSize)));
        RETURN_IF_FAILED(WriteKey(store, u"FontItalic", flag(font_italic_), Variant(false)));
        RETURN_IF_FAILED(WriteKey(store, u"FontBold", flag(font_bold_), Variant(false)));
        RETURN_IF_FAILED(
            WriteKey(store, u"FontStrikethru", flag(font_strikethru_), Variant(false)));
        RETURN_IF_FAILED(
            WriteKey(store, u"FontTransparent", flag(font_transparent_), Variant(false)));
        RETURN_IF_FAILED(WriteKey(store, u"FontName", Variant(std::u16string_view(font_name_)),
                                  Variant(kDefaultFontName)));
        return WriteKey(store, u"Cell", Variant(cell_), Variant(kDefaultCell));
    });
}

HRESULT Counter::OnTerminate() {
    return S_OK;
}

HRESULT Counter::GetPropertyPages(ULONG capacity, CLSID* pages, ULONG* count) {
    if (!count) return E_POINTER;
    const CLSID mine[] = {CLSID_General, CLSID_StandardColorPage, CLSID_Font, CLSID_About};
    constexpr ULONG kPages = sizeof mine / sizeof mine[0];
    *count = kPages;
    for (ULONG i = 0; pages && i < capacity && i < kPages; ++i) pages[i] = mine[i];
    return S_OK;
}

// ---- routines ---------------------------------------------------------------------------------

HRESULT Counter::Cella(LONG index, IElement** cell) {
    if (!surface_) return E_UNEXPECTED;
    return surface_->GetElement(kCells, index, cell);
}

HRESULT Counter::visibili() {
    for (LONG i = 0; i < kDigitCells; ++i) {
        ComPtr<IElement> cell;
        RETURN_IF_FAILED(Cella(i, &cell));
        RETURN_IF_FAILED(host::SetBool(cell.get(), epVisible, i < cell_));
    }
    return S_OK;
}

HRESULT Counter::colora() {
    for (LONG i = 0; i <= cell_; ++i) {
        ComPtr<IElement> cell;
        RETURN_IF_FAILED(Cella(i < cell_ ? i : kRollingCell, &cell));
        RETURN_IF_FAILED(host::SetLong(cell.get(), epBackColor, LONG(back_color_)));
        RETURN_IF_FAILED(host::SetLong(cell.get(), epForeColor, LONG(fore_color_)));
    }
    return S_OK;
}

HRESULT Counter::riassetta() {
    return automation::GuardStatus([&]() -> HRESULT {
        ComPtr<IElement> first;
        RETURN_IF_FAILED(Cella(0, &first));
        // The cells in use, then the rolling cell; the font settings in this order.
        for (LONG i = 0; i <= cell_; ++i) {
            ComPtr<IElement> cell;
            RETURN_IF_FAILED(Cella(i < cell_ ? i : kRollingCell, &cell));
            IElement* e = cell.get();
            FLOAT size = 0;
            RETURN_IF_FAILED(host::SetText(e, epFontName, font_name_));
            RETURN_IF_FAILED(host::SetBool(e, epFontUnderline, font_underline_ != VARIANT_FALSE));
            RETURN_IF_FAILED(host::GetFloat(first.get(), epFontSize, &size));
            RETURN_IF_FAILED(host::SetFloat(e, epFontSize, size));
            RETURN_IF_FAILED(host::SetBool(e, epFontBold, font_bold_ != VARIANT_FALSE));
            RETURN_IF_FAILED(host::SetBool(e, epFontItalic, font_italic_ != VARIANT_FALSE));
        }
        // Cell 0 keeps a small left margin: its font size in points, taken as twips. The
        // others follow it edge to edge, each as wide as cell 0.
        FLOAT size = 0, left = 0, width = 0, top = 0, height = 0;
        RETURN_IF_FAILED(host::GetFloat(first.get(), epFontSize, &size));
        RETURN_IF_FAILED(host::SetFloat(first.get(), epLeft, size));
        RETURN_IF_FAILED(host::GetFloat(first.get(), epLeft, &left));
        RETURN_IF_FAILED(host::GetFloat(first.get(), epWidth, &width));
        for (LONG i = 1; i < cell_; ++i) {
            ComPtr<IElement> cell;
            RETURN_IF_FAILED(Cella(i, &cell));
            RETURN_IF_FAILED(host::SetFloat(cell.get(), epLeft, FLOAT(i) * width + left));
        }
        // The rolling cell waits just below cell 0.
        ComPtr<IElement> rolling;
        RETURN_IF_FAILED(Cella(kRollingCell, &rolling));
        RETURN_IF_FAILED(host::GetFloat(first.get(), epTop, &top));
        RETURN_IF_FAILED(host::GetFloat(first.get(), epHeight, &height));
        return host::SetFloat(rolling.get(), epTop, top + height);
    });
}

HRESULT Counter::giranumero() {
    if (!surface_) return E_UNEXPECTED;
    KeepAlive keep(static_cast<IControl*>(this));
    // The count of cells is taken once: a call made while the host processes messages during
    // the roll may change it, and the cells this roll addresses must stay the ones it started on.
    const LONG cells = cell_;
    // The nine lowest decimal digits, digit 8 the units. A negative number shows the digits of
    // its absolute value (there is no sign cell).
    LONG digit[kDigitCells];
    long long n = std::llabs(static_cast<long long>(number_));
    for (LONG k = kDigitCells - 1; k >= 0; --k) {
        digit[k] = LONG(n % 10);
        n /= 10;
    }
    ComPtr<IElement> rolling;
    RETURN_IF_FAILED(Cella(kRollingCell, &rolling));
    // The units cell first; each cell finishes before its left neighbour starts.
    for (LONG j = cells - 1; j >= 0; --j) {
        ComPtr<IElement> cell;
        RETURN_IF_FAILED(Cella(j, &cell));
        FLOAT left = 0;
        RETURN_IF_FAILED(host::GetFloat(cell.get(), epLeft, &left));
        RETURN_IF_FAILED(host::SetFloat(rolling.get(), epLeft, left));
        LONG d = 0;
        RETURN_IF_FAILED(host::GetLong(cell.get(), epCaption, &d));
        const LONG target = digit[j + kDigitCells - cells];
        while (d != target) {
            // A cell only counts upward, from 9 on to 0.
            d = d + 1 >= 10 ? 0 : d + 1;
            RETURN_IF_FAILED(Step(cell.get(), rolling.get(), d));
            // The host handles what is pending; a handler may call this control again, and its
            // call runs to its end before this roll goes on.
            RETURN_IF_FAILED(site_ ? site_->DoEvents() : E_UNEXPECTED);
            if (!surface_) return S_OK;  // the control was terminated meanwhile
        }
    }
    return S_OK;
}

HRESULT Counter::Step(IElement* cell, IElement* rolling, LONG d) {
    FLOAT top = 0, height = 0;
    RETURN_IF_FAILED(host::GetFloat(cell, epHeight, &height));
    RETURN_IF_FAILED(host::SetFloat(rolling, epTop, -height));
    RETURN_IF_FAILED(host::SetBool(rolling, epVisible, true));
    std::u16string caption = automation::FromUtf8(std::to_string(d));
    RETURN_IF_FAILED(host::SetText(rolling, epCaption, caption));
    // The part of the rolling cell above the surface is cut off: the digit slides in from the
    // cell's top edge, one twip per position.
    RETURN_IF_FAILED(host::GetFloat(cell, epTop, &top));
    // The surface is repainted whenever the rolling cell lands on a new place on the screen
    // (the host keeps places in whole device pixels, so many positions share one).
    bool painted = false;
    FLOAT painted_top = 0;
    for (FLOAT y = top - height; y <= top; y += 1) {
        // A negative pause would be an endless wait: it counts as none.
        Sleep(DWORD(delay_ > 0 ? delay_ : 0));
        RETURN_IF_FAILED(host::SetFloat(rolling, epTop, y));
        FLOAT shown = 0;
        RETURN_IF_FAILED(host::GetFloat(rolling, epTop, &shown));
        if (!painted || shown != painted_top) {
            if (surface_element_) surface_element_->Refresh();
            painted = true;
            painted_top = shown;
        }
    }
    RETURN_IF_FAILED(host::SetText(cell, epCaption, caption));
    return host::SetBool(rolling, epVisible, false);
}

HRESULT Counter::Show() {
    RETURN_IF_FAILED(visibili());
    RETURN_IF_FAILED(colora());
    return giranumero();
}

// ---- properties -------------------------------------------------------------------------------

HRESULT Counter::Changed(const char16_t* name) {
    if (!site_) return E_UNEXPECTED;
    return site_->PropertyChanged(name);
}

namespace {

// A property get of a stored value.
template <class T>
HRESULT CopyOut(const T& field, T* value) {
    if (!value) return E_POINTER;
    *value = field;
    return S_OK;
}

}  // namespace

HRESULT Counter::PutFlag(VARIANT_BOOL* field, VARIANT_BOOL value, const char16_t* name) {
    RETURN_IF_FAILED(Store(field, value, name));
    return riassetta();
}

HRESULT Counter::GetFlag(VARIANT_BOOL field, VARIANT_BOOL* value) {
    RETURN_IF_FAILED(CopyOut(field, value));
    return riassetta();
}

HRESULT Counter::get_Enabled(VARIANT_BOOL* value) {
    return CopyOut(enabled_, value);
}
HRESULT Counter::put_Enabled(VARIANT_BOOL value) {
    return Store(&enabled_, value, u"Enabled");
}

HRESULT Counter::get_BackColor(OLE_COLOR* value) {
    RETURN_IF_FAILED(CopyOut(back_color_, value));
    return colora();
}
HRESULT Counter::put_BackColor(OLE_COLOR value) {
    RETURN_IF_FAILED(Store(&back_color_, value, u"BackColor"));
    return colora();
}

HRESULT Counter::get_ForeColor(OLE_COLOR* value) {
    RETURN_IF_FAILED(CopyOut(fore_color_, value));
    return colora();
}
HRESULT Counter::put_ForeColor(OLE_COLOR value) {
    RETURN_IF_FAILED(Store(&fore_color_, value, u"ForeColor"));
    return colora();
}

HRESULT Counter::get_Number(LONG* value) {
    return CopyOut(number_, value);
}
HRESULT Counter::put_Number(LONG value) {
    return Store(&number_, value, u"Number");
}

HRESULT Counter::get_Delay(LONG* value) {
    return CopyOut(delay_, value);
}
HRESULT Counter::put_Delay(LONG value) {
    return Store(&delay_, value, u"Delay");
}

// Each font flag is a property of its own name over one member.
#define DIALIX_FONT_FLAG(Name, field)                  \
    HRESULT Counter::get_##Name(VARIANT_BOOL* value) { \
        return GetFlag(field, value);                  \
    }                                                  \
    HRESULT Counter::put_##Name(VARIANT_BOOL value) {  \
        return PutFlag(&field, value, u"" #Name);      \
    }
DIALIX_FONT_FLAG(FontUnderline, font_underline_)
DIALIX_FONT_FLAG(FontItalic, font_italic_)
DIALIX_FONT_FLAG(FontBold, font_bold_)
DIALIX_FONT_FLAG(FontStrikethru, font_strikethru_)
DIALIX_FONT_FLAG(FontTransparent, font_transparent_)
#undef DIALIX_FONT_FLAG

HRESULT Counter::get_FontName(BSTR* value) {
    if (!value) return E_POINTER;
    return automation::GuardStatus([&]() -> HRESULT {
        automation::Bstr name(font_name_);
        RETURN_IF_FAILED(riassetta());
        *value = name.Detach();
        return S_OK;
    });
}

HRESULT Counter::put_FontName(BSTR value) {
    return automation::GuardStatus([&]() -> HRESULT {
        font_name_ = value ? std::u16string(value, SysStringLen(value)) : std::u16string();
        RETURN_IF_FAILED(Changed(u"FontName"));
        return riassetta();
    });
}

HRESULT Counter::get_FontSize(FLOAT* value) {
    if (!value) return E_POINTER;
    ComPtr<IElement> first;
    RETURN_IF_FAILED(Cella(0, &first));
    RETURN_IF_FAILED(host::GetFloat(first.get(), epFontSize, value));
    return riassetta();
}

HRESULT Counter::put_FontSize(FLOAT value) {
    ComPtr<IElement> first;
    RETURN_IF_FAILED(Cella(0, &first));
    RETURN_IF_FAILED(host::SetFloat(first.get(), epFontSize, value));
    RETURN_IF_FAILED(Changed(u"FontSize"));
    return riassetta();
}

HRESULT Counter::get_Cell(SHORT* value) {
    return CopyOut(cell_, value);
}

HRESULT Counter::put_Cell(SHORT value) {
    cell_ = ClampCells(value);
    RETURN_IF_FAILED(Changed(u"Cell"));
    return visibili();
}

}  // namespace dialix
