// Probe: a small control that uses every service of its host, for the host's tests and for trying
// formhost. Its surface holds one element of each kind; its members draw, raise events with
// by-reference arguments, process pending messages, ask questions, read and write files, and open
// a modeless window. It comes with one property page of its own and names the host's colour page.
#include <string>
#include <thread>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/module.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "host/control.h"
#include "host/element_access.h"
#include "host/error.h"
#include "host/work.h"
#include "registry/server.h"
#include "registry/typelibs.h"

// These two macros sit at file scope outside the unnamed namespace. The class factory entry point
// is not part of what they supply; it is written out at the end of the file.
AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

using automation::Bstr;
using automation::ComPtr;

namespace {

// {7A3C0E13-2B4D-4C6E-8F10-1A2B3C4D5E01}
constexpr CLSID CLSID_Probe = {
    0x7A3C0E13, 0x2B4D, 0x4C6E, {0x8F, 0x10, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x01}};
// {7A3C0E15-2B4D-4C6E-8F10-1A2B3C4D5E01}
constexpr CLSID CLSID_ProbePage = {
    0x7A3C0E15, 0x2B4D, 0x4C6E, {0x8F, 0x10, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x01}};

// Event ids handed to RaiseEvent: Notify raises kChanging, OnMouseDown kClicked, Pump kPumped and
// Worked kWorked.
constexpr DISPID kChanging = 1, kClicked = 2, kPumped = 3, kWorked = 4;
// Resource id of the one picture the control loads, both for the icon element in OnInitialize and
// for the drawing in Draw.
constexpr LONG kIconBitmap = 101;

// Takes the type library from the module's own file, so no separate library file has to be found.
// DispatchImpl receives this function as a template argument, so its signature is fixed by that
// use.
HRESULT LoadProbeTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

}  // namespace

// The order of these methods is the vtable layout seen by callers that bind early. Inserting or
// reordering one moves the slots after it, so a new method belongs at the end, with a row in the
// dispatch map below.
struct _Probe : IDispatch {
    virtual HRESULT get_Caption(BSTR* value) = 0;
    virtual HRESULT put_Caption(BSTR value) = 0;
    virtual HRESULT get_Level(LONG* value) = 0;
    virtual HRESULT put_Level(LONG value) = 0;
    virtual HRESULT get_Color(ULONG* value) = 0;
    virtual HRESULT put_Color(ULONG value) = 0;
    virtual HRESULT get_Ratio(FLOAT* value) = 0;
    virtual HRESULT put_Ratio(FLOAT value) = 0;
    virtual HRESULT get_Flag(SHORT* value) = 0;
    virtual HRESULT put_Flag(SHORT value) = 0;
    virtual HRESULT get_Depth(LONG* value) = 0;
    virtual HRESULT get_Log(BSTR* value) = 0;
    virtual HRESULT Notify(LONG value, LONG* result) = 0;
    virtual HRESULT Ask(BSTR prompt, LONG* result) = 0;
    virtual HRESULT Draw() = 0;
    virtual HRESULT Grow(LONG count) = 0;
    virtual HRESULT Pump(LONG* result) = 0;
    virtual HRESULT SaveText(BSTR path, BSTR text) = 0;
    virtual HRESULT LoadText(BSTR path, BSTR* result) = 0;
    virtual HRESULT Exists(BSTR pattern, SHORT* result) = 0;
    virtual HRESULT Kill(BSTR path) = 0;
    virtual HRESULT FileSize(BSTR path, LONG* result) = 0;
    virtual HRESULT About() = 0;
    virtual HRESULT Info(BSTR* result) = 0;
    virtual HRESULT Busy(SHORT on) = 0;
    virtual HRESULT Nest(BSTR prog_id, LONG* result) = 0;
    virtual HRESULT get_Password(BSTR* value) = 0;
    virtual HRESULT put_Password(BSTR value) = 0;
    virtual HRESULT get_Bytes(VARIANT* value) = 0;
    virtual HRESULT get_AutoText(BSTR* value) = 0;
    virtual HRESULT put_AutoText(BSTR value) = 0;
    virtual HRESULT Post(LONG count) = 0;
    virtual HRESULT Animate(LONG steps) = 0;
    virtual HRESULT FocusOn(BSTR name) = 0;
    virtual HRESULT Choose(BSTR* result) = 0;

  protected:
    // Protected and not virtual: nobody can delete an object through this interface, its life is
    // governed by Release, and no destructor slot enters the vtable.
    ~_Probe() = default;
};
AUTOMATION_INTERFACE_IID(
    _Probe, {0x7A3C0E11, 0x2B4D, 0x4C6E, {0x8F, 0x10, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x01}});

// Joins each dispatch id and invoke kind to a method. A property that can be read and written has
// two rows with one id, told apart by the kind; Depth, Log and Bytes have only the get row. Nest
// uses the id of Level as a literal, so a change to 0x68030001 has to be made there too.
AUTOMATION_DISPATCH_MAP(_Probe){
    {0x68030000, INVOKE_PROPERTYGET, &_Probe::get_Caption},
    {0x68030000, INVOKE_PROPERTYPUT, &_Probe::put_Caption},
    {0x68030001, INVOKE_PROPERTYGET, &_Probe::get_Level},
    {0x68030001, INVOKE_PROPERTYPUT, &_Probe::put_Level},
    {0x68030002, INVOKE_PROPERTYGET, &_Probe::get_Color},
    {0x68030002, INVOKE_PROPERTYPUT, &_Probe::put_Color},
    {0x68030003, INVOKE_PROPERTYGET, &_Probe::get_Ratio},
    {0x68030003, INVOKE_PROPERTYPUT, &_Probe::put_Ratio},
    {0x68030004, INVOKE_PROPERTYGET, &_Probe::get_Flag},
    {0x68030004, INVOKE_PROPERTYPUT, &_Probe::put_Flag},
    {0x68030005, INVOKE_PROPERTYGET, &_Probe::get_Depth},
    {0x68030006, INVOKE_PROPERTYGET, &_Probe::get_Log},
    {0x60030000, INVOKE_FUNC, &_Probe::Notify},
    {0x60030001, INVOKE_FUNC, &_Probe::Ask},
    {0x60030002, INVOKE_FUNC, &_Probe::Draw},
    {0x60030003, INVOKE_FUNC, &_Probe::Grow},
    {0x60030004, INVOKE_FUNC, &_Probe::Pump},
    {0x60030005, INVOKE_FUNC, &_Probe::SaveText},
    {0x60030006, INVOKE_FUNC, &_Probe::LoadText},
    {0x60030007, INVOKE_FUNC, &_Probe::Exists},
    {0x60030008, INVOKE_FUNC, &_Probe::Kill},
    {0x60030009, INVOKE_FUNC, &_Probe::FileSize},
    {0x6003000A, INVOKE_FUNC, &_Probe::About},
    {0x6003000B, INVOKE_FUNC, &_Probe::Info},
    {0x6003000C, INVOKE_FUNC, &_Probe::Busy},
    {0x6003000D, INVOKE_FUNC, &_Probe::Nest},
    {0x68030007, INVOKE_PROPERTYGET, &_Probe::get_Password},
    {0x68030007, INVOKE_PROPERTYPUT, &_Probe::put_Password},
    {0x68030008, INVOKE_PROPERTYGET, &_Probe::get_Bytes},
    {0x68030009, INVOKE_PROPERTYGET, &_Probe::get_AutoText},
    {0x68030009, INVOKE_PROPERTYPUT, &_Probe::put_AutoText},
    {0x6003000E, INVOKE_FUNC, &_Probe::Post},
    {0x6003000F, INVOKE_FUNC, &_Probe::Animate},
    {0x60030010, INVOKE_FUNC, &_Probe::FocusOn},
    {0x60030011, INVOKE_FUNC, &_Probe::Choose},
};

namespace {

// ---- small helpers over the element interface ------------------------------------------------

using host::SetBool;
using host::SetLong;
using host::SetText;

// Accepts only a string value and answers DISP_E_TYPEMISMATCH for other types, leaving out
// untouched on failure. The text is copied because the variant goes away on return.
HRESULT GetText(IElement* e, LONG property, std::u16string* out) {
    automation::Variant v;
    HRESULT hr = e->GetProperty(property, &v);
    if (FAILED(hr)) return hr;
    if (v.get()->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    // A null BSTR is a valid empty string. Taking the length from SysStringLen keeps characters
    // after an embedded null.
    BSTR b = v.get()->bstrVal;
    *out = b ? std::u16string(b, SysStringLen(b)) : u"";
    return S_OK;
}

// Reads a FLOAT or LONG property as a double; another type gives 0 with S_OK. When GetProperty
// fails, out is left as it was, which is why Grow and Animate set their variables to 0 first.
HRESULT GetNumber(IElement* e, LONG property, double* out) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = e->GetProperty(property, &v);
    if (FAILED(hr)) return hr;
    *out = v.vt == VT_R4 ? v.fltVal : v.vt == VT_I4 ? v.lVal : 0;
    VariantClear(&v);
    return S_OK;
}

// ---- the control ------------------------------------------------------------------------------

class Probe
    : public automation::ComObject<Probe, automation::DispatchImpl<_Probe, &LoadProbeTypeLib>,
                                   IControl, IElementEvents> {
  public:
    // IControl
    HRESULT SetSite(IControlSite* site) override {
        // Losing the site also drops the surface, which came from it. Apply and OnResize test the
        // surface and then do nothing, but most other members use site_ and surface_ directly and
        // so need a site and a finished OnInitialize.
        site_ = site;
        if (!site) surface_ = nullptr;
        return S_OK;
    }
    // Needs SetSite first. It takes the surface from the site, creates the elements, then sets
    // what is fixed about them. The property values are not shown here: they reach the elements
    // through Apply, called from OnInitProperties or OnReadProperties.
    HRESULT OnInitialize() override {
        Log("Initialize");
        if (!site_) return E_UNEXPECTED;
        RETURN_IF_FAILED(site_->GetSurface(&surface_));
        RETURN_IF_FAILED(surface_->SetExtent(5400, 2400));
        RETURN_IF_FAILED(Make(ekLabel, u"lblCaption", -1, 120, 120, 2400, 255));
        RETURN_IF_FAILED(Make(ekTextBox, u"txtInput", -1, 120, 480, 2400, 285));
        RETURN_IF_FAILED(Make(ekPictureBox, u"picDraw", -1, 2640, 120, 1500, 1500));
        RETURN_IF_FAILED(Make(ekShape, u"shpMark", -1, 4260, 120, 300, 300));
        RETURN_IF_FAILED(Make(ekImage, u"imgIcon", -1, 4260, 600, 240, 240));
        RETURN_IF_FAILED(Make(ekCheckBox, u"chkFlag", -1, 120, 900, 1500, 285));
        RETURN_IF_FAILED(Make(ekComboBox, u"cboChoice", -1, 120, 1260, 2400, 315));
        RETURN_IF_FAILED(Make(ekButton, u"cmdGo", -1, 120, 1740, 900, 375));
        RETURN_IF_FAILED(Make(ekFrame, u"fraBox", -1, 1140, 1680, 1380, 600));
        // Index 0 rather than -1 makes this label the first of an indexed group, which lets Grow
        // load cells 1, 2 and so on from it. Lookups of it have to pass 0 as well.
        RETURN_IF_FAILED(Make(ekLabel, u"lblCell", 0, 4620, 120, 197, 285));
        RETURN_IF_FAILED(Make(ekLabel, u"lblAuto", -1, 120, 2100, 900, 255));
        // Worked compares the thread it runs on with this one to tell its handlers whether posted
        // work came back to the control's own thread.
        ui_thread_ = std::this_thread::get_id();
        ComPtr<IElement> e;
        // Sized by its caption.
        surface_->GetElement(u"lblAuto", -1, &e);
        SetBool(e.get(), epAutoSize, true);
        SetText(e.get(), epCaption, u"Auto");
        // Tab goes text, button, check box, list; Enter presses Go.
        const std::pair<const char16_t*, LONG> order[] = {
            {u"txtInput", 0}, {u"cmdGo", 1}, {u"chkFlag", 2}, {u"cboChoice", 3}};
        for (const auto& [name, index] : order) {
            surface_->GetElement(name, -1, &e);
            SetLong(e.get(), epTabIndex, index);
        }
        surface_->GetElement(u"cmdGo", -1, &e);
        SetBool(e.get(), epDefault, true);
        // A hand over the caption, the icon itself over the icon.
        surface_->GetElement(u"lblCaption", -1, &e);
        SetLong(e.get(), epMousePointer, mpHand);
        surface_->GetElement(u"chkFlag", -1, &e);
        SetText(e.get(), epCaption, u"Flag");
        surface_->GetElement(u"cmdGo", -1, &e);
        SetText(e.get(), epCaption, u"Go");
        surface_->GetElement(u"fraBox", -1, &e);
        SetText(e.get(), epCaption, u"Box");
        surface_->GetElement(u"lblCell", 0, &e);
        SetText(e.get(), epCaption, u"0");
        SetLong(e.get(), epBackColor, 0);
        SetLong(e.get(), epForeColor, 0xFFFFFF);
        surface_->GetElement(u"shpMark", -1, &e);
        // Apply writes color_ to this shape's fill colour, and a solid fill is what makes that
        // colour visible.
        SetLong(e.get(), epFillStyle, fsSolid);
        // The choices are the screen's fonts.
        ComPtr<IElement> combo;
        surface_->GetElement(u"cboChoice", -1, &combo);
        // Starts at 0, so without a count from the site the loop does not run and the list stays
        // empty.
        LONG fonts = 0;
        site_->GetFontCount(&fonts);
        for (LONG i = 0; i < fonts; ++i) {
            Bstr name;
            site_->GetFontName(i, &name);
            // A font without a name is still added, as empty text, so that positions in the list
            // keep matching the site's font indexes.
            combo->AddItem(name.get() ? name.get() : u"");
        }
        // One picture object serves twice: stretched as the element's content, and as its mouse
        // pointer, which the mpCustom setting selects. If the resource cannot be loaded,
        // initialisation fails.
        ComPtr<IPicture> icon;
        RETURN_IF_FAILED(site_->LoadResPicture(kIconBitmap, &icon));
        surface_->GetElement(u"imgIcon", -1, &e);
        SetBool(e.get(), epStretch, true);
        SetLong(e.get(), epMousePointer, mpCustom);
        RETURN_IF_FAILED(e->SetMouseIcon(icon.get()));
        return e->SetPicture(icon.get());
    }
    // Gives a new control its starting values. They are the same as the field initialisers and the
    // defaults in OnReadProperties and OnWriteProperties, so a changed default, such as 5 for
    // Level, has to be changed in all of these places.
    HRESULT OnInitProperties() override {
        Log("InitProperties");
        caption_ = u"Probe";
        level_ = 5;
        color_ = 0x00FF0000;
        ratio_ = 1.5f;
        flag_ = false;
        return Apply();
    }
    // Assigns the fields directly instead of calling the put methods, so loading does not report
    // PropertyChanged, and shows the result once through Apply. If a read fails, the fields read
    // before it keep their new values and Apply is not reached.
    HRESULT OnReadProperties(IPropertyStore* store) override {
        Log("ReadProperties");
        automation::Variant v;
        RETURN_IF_FAILED(Read(store, u"Caption", automation::Variant(u"Probe"), &v));
        // This string still belongs to v, and the next Read clears v, so it is copied into
        // caption_ first.
        BSTR caption = v.get()->bstrVal;
        caption_ = caption ? std::u16string(caption, SysStringLen(caption)) : u"";
        RETURN_IF_FAILED(Read(store, u"Level", automation::Variant(LONG(5)), &v));
        // Each value is taken from the variant field that matches the type of the default passed
        // with it: a LONG default goes with lVal, a FLOAT with fltVal, a bool with boolVal.
        level_ = v.get()->lVal;
        RETURN_IF_FAILED(Read(store, u"Color", automation::Variant(LONG(0x00FF0000)), &v));
        color_ = ULONG(v.get()->lVal);
        RETURN_IF_FAILED(Read(store, u"Ratio", automation::Variant(FLOAT(1.5f)), &v));
        ratio_ = v.get()->fltVal;
        RETURN_IF_FAILED(Read(store, u"Flag", automation::Variant(false), &v));
        flag_ = v.get()->boolVal != 0;
        return Apply();
    }
    // Hands the store each value together with its default. Key, type and default have to match
    // OnReadProperties: if a store leaves out values equal to their default, a Level of 5 comes
    // back as 5 only while both sides name 5. Password is not among the stored properties.
    HRESULT OnWriteProperties(IPropertyStore* store) override {
        Log("WriteProperties");
        RETURN_IF_FAILED(store->Write(u"Caption",
                                      automation::Variant(std::u16string_view(caption_)).get(),
                                      automation::Variant(u"Probe").get()));
        RETURN_IF_FAILED(store->Write(u"Level", automation::Variant(level_).get(),
                                      automation::Variant(LONG(5)).get()));
        // The colour travels as a signed LONG and OnReadProperties casts it back to ULONG, which
        // keeps all 32 bits.
        RETURN_IF_FAILED(store->Write(u"Color", automation::Variant(LONG(color_)).get(),
                                      automation::Variant(LONG(0x00FF0000)).get()));
        RETURN_IF_FAILED(store->Write(u"Ratio", automation::Variant(ratio_).get(),
                                      automation::Variant(FLOAT(1.5f)).get()));
        return store->Write(u"Flag", automation::Variant(flag_).get(),
                            automation::Variant(false).get());
    }
    HRESULT OnShow() override {
        Log("Show");
        return S_OK;
    }
    HRESULT OnResize() override {
        Log("Resize");
        // Without a surface there is nothing to lay out, so a resize before OnInitialize or after
        // the site has gone is accepted quietly.
        if (!surface_) return S_OK;
        // The caption label spans the surface left of the picture box.
        FLOAT w = 0, h = 0;
        surface_->GetInnerSize(&w, &h);
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"lblCaption", -1, &e));
        VARIANT width;
        width.vt = VT_R4;
        // The 240 is the label's left edge at 120 plus the same margin on the right; 2400 is its
        // full width as created. An inner width of 5400 gives 2400, 1500 gives 1260, and 200 would
        // give -40, which is raised to 0.
        width.fltVal = std::max(FLOAT(0), std::min(w - 240, FLOAT(2400)));
        return e->SetProperty(epWidth, &width);
    }
    // The last event has to come first, while the site is still there to raise it. Then the nested
    // control is let go, and the mouse pointer is put back in case Busy left the hourglass on.
    HRESULT OnTerminate() override {
        Log("Terminate");
        // A level of 99 announces itself once more as the control goes, as a control that
        // reports its last state from Terminate would.
        if (level_ == 99 && site_) {
            // Notify insists on a result pointer, but at this point neither a changed value nor a
            // cancel has any effect.
            LONG ignored = 0;
            Notify(level_, &ignored);
        }
        inner_ = nullptr;
        if (site_) site_->SetMousePointer(mpDefault);
        return S_OK;
    }
    // The event arguments point at this call's own parameters, so handlers can overwrite them. The
    // text box then shows the values after the handlers ran: button 1 at 300.7, 45.2 reads "1 300
    // 45", as the casts to int drop the fraction.
    HRESULT OnMouseDown(SHORT button, SHORT shift, FLOAT x, FLOAT y) override {
        VARIANT args[3];
        // DISPPARAMS holds arguments last to first, so args[2] is the event's first parameter and
        // args[0] its last.
        args[2] = automation::ByRef(&button);
        args[1] = automation::ByRef(&x);
        args[0] = automation::ByRef(&y);
        DISPPARAMS params{args, nullptr, 3, 0};
        RETURN_IF_FAILED(site_->RaiseEvent(kClicked, &params));
        // What the handlers left is shown.
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"txtInput", -1, &e));
        return SetText(e.get(), epCaption,
                       automation::FromUtf8(std::to_string(button) + " " + std::to_string(int(x)) +
                                            " " + std::to_string(int(y))));
    }
    // The count is 2 whatever the capacity, so a caller can ask with capacity 0 or null pages and
    // come back with enough room. Only what fits is copied: a capacity of 1 receives just the
    // control's own page.
    HRESULT GetPropertyPages(ULONG capacity, CLSID* pages, ULONG* count) override {
        if (!count) return E_POINTER;
        const CLSID mine[] = {CLSID_ProbePage, CLSID_StandardColorPage};
        *count = 2;
        for (ULONG i = 0; i < capacity && i < 2 && pages; ++i) pages[i] = mine[i];
        return S_OK;
    }

    // IElementEvents
    HRESULT ElementEvent(IElement* element, LONG event, SHORT button, SHORT, FLOAT,
                         FLOAT) override {
        // Events are sorted by element name. The kinds listed below are logged first, then the
        // named elements get their action; anything else ends in S_OK.
        Bstr name;
        element->GetName(&name);
        // Events of the elements without clicks of their own go to the log.
        LONG kind = 0;
        element->GetKind(&kind);
        if (kind == ekLabel || kind == ekPictureBox || kind == ekImage || kind == ekFrame) {
            static const char* const kNames[] = {"", "Click", "Change", "MouseDown", "DblClick"};
            // The event code indexes kNames directly, so the table has to follow the order of the
            // codes, with an empty entry for 0. The range test turns codes outside 1 to 4 into
            // "Event".
            std::string what = event >= 1 && event <= 4 ? kNames[event] : "Event";
            // The button number is joined to the name, so pressing button 1 on the picture box
            // logs "MouseDown1:picDraw".
            if (event == eeMouseDown) what += std::to_string(button);
            Log(what + ":" + name.ToUtf8());
        }
        if (name == u"cmdGo" && event == eeClick) {
            LONG result = 0;
            // The button raises Changing with the current level. The value the handlers leave is
            // dropped, so level_ stays as it is.
            return Notify(level_, &result);
        }
        if (name == u"chkFlag" && event == eeClick) {
            VARIANT v;
            element->GetProperty(epValue, &v);
            // The box already shows the new state, so the field is set directly and the site told.
            // Going through put_Flag would call Apply and write the box's value again from inside
            // its own event.
            flag_ = v.lVal == 1;
            return site_->PropertyChanged(u"Flag");
        }
        if (name == u"txtInput" && event == eeChange) {
            std::u16string text;
            RETURN_IF_FAILED(GetText(element, epCaption, &text));
            // The typed text becomes the Caption property, which notifies the site and updates the
            // label. Apply does not write to the text box, so this does not feed back into another
            // change event.
            return put_Caption(Bstr(text).get());
        }
        if (name == u"cboChoice" && event == eeClick) {
            std::u16string face;
            RETURN_IF_FAILED(GetText(element, epCaption, &face));
            ComPtr<IElement> label;
            RETURN_IF_FAILED(surface_->GetElement(u"lblCaption", -1, &label));
            return SetText(label.get(), epFontName, face);
        }
        // The button of the about window built in About. The window is fetched again by name,
        // which relies on CreateWindow handing back the existing window for a name already in use.
        if (name == u"cmdOK" && event == eeClick) {
            ComPtr<IContainer> about;
            RETURN_IF_FAILED(site_->CreateWindow(u"frmAbout", &about));
            return about->Close();
        }
        return S_OK;
    }

    // _Probe
    HRESULT get_Caption(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = Bstr(caption_).Detach();
        return S_OK;
    }
    // Null counts as empty text. The field is stored before the site is told, so if
    // PropertyChanged fails, caption_ already holds the new text while the label still shows the
    // old one.
    HRESULT put_Caption(BSTR value) override {
        caption_ = Bstr(value ? value : u"").str();
        RETURN_IF_FAILED(site_->PropertyChanged(u"Caption"));
        return Apply();
    }
    HRESULT get_Level(LONG* value) override {
        if (!value) return E_POINTER;
        *value = level_;
        return S_OK;
    }
    // Negative values are refused before anything changes, so the old level survives. The level is
    // not shown on the surface, which is why Apply is not called. A value of 99 makes OnTerminate
    // raise one more event.
    HRESULT put_Level(LONG value) override {
        if (value < 0) return host::RaiseError(host::kErrInvalidPropertyValue);
        level_ = value;
        return site_->PropertyChanged(u"Level");
    }
    HRESULT get_Color(ULONG* value) override {
        if (!value) return E_POINTER;
        *value = color_;
        return S_OK;
    }
    HRESULT put_Color(ULONG value) override {
        color_ = value;
        RETURN_IF_FAILED(site_->PropertyChanged(u"Color"));
        return Apply();
    }
    HRESULT get_Ratio(FLOAT* value) override {
        if (!value) return E_POINTER;
        *value = ratio_;
        return S_OK;
    }
    HRESULT put_Ratio(FLOAT value) override {
        ratio_ = value;
        return site_->PropertyChanged(u"Ratio");
    }
    HRESULT get_Flag(SHORT* value) override {
        if (!value) return E_POINTER;
        *value = flag_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Any value other than 0 counts as true and reads back as VARIANT_TRUE: writing 1 gives -1.
    HRESULT put_Flag(SHORT value) override {
        flag_ = value != 0;
        RETURN_IF_FAILED(site_->PropertyChanged(u"Flag"));
        return Apply();
    }
    // Answers the deepest nesting Pump has reached over the life of the control, not the current
    // depth, so it can be read after the calls have returned.
    HRESULT get_Depth(LONG* value) override {
        if (!value) return E_POINTER;
        *value = max_depth_;
        return S_OK;
    }
    // The log is kept as UTF-8 and converted on each read. Reading does not clear it.
    HRESULT get_Log(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = Bstr(automation::FromUtf8(log_)).Detach();
        return S_OK;
    }

    // Raises Changing(Value, Cancel): the handlers may change the value or cancel.
    HRESULT Notify(LONG value, LONG* result) override {
        if (!result) return E_POINTER;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[2];
        // Arguments go in last to first: Value is args[1] and Cancel args[0].
        args[1] = automation::ByRef(&value);
        args[0] = automation::ByRefBool(&cancel);
        DISPPARAMS params{args, nullptr, 2, 0};
        RETURN_IF_FAILED(site_->RaiseEvent(kChanging, &params));
        *result = cancel ? -1 : value;
        return S_OK;
    }
    HRESULT Ask(BSTR prompt, LONG* result) override {
        return site_->MsgBox(prompt ? prompt : u"", mbYesNo | mbQuestion, u"Probe", result);
    }
    // The icon stretched over the top half of the picture box becomes its background; a line in
    // Color is drawn over it at 1200 twips.
    HRESULT Draw() override {
        ComPtr<IElement> pic;
        RETURN_IF_FAILED(surface_->GetElement(u"picDraw", -1, &pic));
        ComPtr<IPicture> icon;
        RETURN_IF_FAILED(site_->LoadResPicture(kIconBitmap, &icon));
        // The old background and drawing go first, so that the image taken below holds just the
        // freshly painted icon.
        RETURN_IF_FAILED(pic->SetPicture(nullptr));
        RETURN_IF_FAILED(pic->Cls());
        // 1500 by 750 is the upper half of the picture box, which is created 1500 twips square.
        RETURN_IF_FAILED(pic->PaintPicture(icon.get(), 0, 0, 1500, 750));
        ComPtr<IPicture> painted;
        // The image is taken before the line is drawn, so the line lies over the background and
        // does not become part of it. Drawing the line earlier would bake it into the picture.
        RETURN_IF_FAILED(pic->GetImage(&painted));
        RETURN_IF_FAILED(pic->SetPicture(painted.get()));
        return pic->Line(0, 1200, 1485, 1200, color_);
    }
    // Loads count more cells as copies of cell 0, each placed after the one before as it reads
    // back from the surface.
    HRESULT Grow(LONG count) override {
        ComPtr<IElement> prev;
        RETURN_IF_FAILED(surface_->GetElement(u"lblCell", 0, &prev));
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IElement> cell;
            RETURN_IF_FAILED(surface_->LoadElement(u"lblCell", i, &cell));
            double left = 0, width = 0;
            // The position is read back rather than computed from i times 197, so any rounding the
            // surface applies carries along and neighbours still touch. With cell 0 at 4620 and
            // 197 wide, cell 1 goes to 4817.
            GetNumber(prev.get(), epLeft, &left);
            GetNumber(prev.get(), epWidth, &width);
            VARIANT v;
            v.vt = VT_R4;
            v.fltVal = FLOAT(left + width);
            RETURN_IF_FAILED(cell->SetProperty(epLeft, &v));
            RETURN_IF_FAILED(
                SetText(cell.get(), epCaption, automation::FromUtf8(std::to_string(i))));
            // Shown last, once the cell has its own place and number.
            RETURN_IF_FAILED(SetBool(cell.get(), epVisible, true));
            prev = cell;
        }
        return S_OK;
    }
    // Raises Pumped(Depth) and lets the host handle its pending messages, which may call in again.
    HRESULT Pump(LONG* result) override {
        if (!result) return E_POINTER;
        // The event gets a reference to this local copy, so a handler that writes to its argument
        // cannot upset the depth_ counter.
        LONG depth = ++depth_;
        max_depth_ = std::max(max_depth_, depth_);
        Log("Pump" + std::to_string(depth));
        VARIANT arg = automation::ByRef(&depth);
        DISPPARAMS params{&arg, nullptr, 1, 0};
        // The result is kept instead of returned at once, because depth_ has to be counted down
        // again on failure too. Otherwise later calls would report a depth that is too high.
        HRESULT hr = site_->RaiseEvent(kPumped, &params);
        if (SUCCEEDED(hr)) hr = site_->DoEvents();
        Log("Pumped" + std::to_string(depth_));
        --depth_;
        *result = max_depth_;
        return hr;
    }
    // Writes the text as UTF-8, with null text treated as empty. The file number comes from the
    // site and has to be closed on every path after FileOpen has succeeded.
    HRESULT SaveText(BSTR path, BSTR text) override {
        LONG n = 0;
        RETURN_IF_FAILED(site_->FreeFile(&n));
        RETURN_IF_FAILED(site_->FileOpen(n, path, fmWrite));
        std::string bytes = automation::ToUtf8(Bstr(text ? text : u"").view());
        // A failed write is held back until the file is closed, so that the number does not stay
        // in use.
        HRESULT hr =
            site_->FileWrite(n, reinterpret_cast<const BYTE*>(bytes.data()), ULONG(bytes.size()));
        site_->FileClose(n);
        return hr;
    }
    HRESULT LoadText(BSTR path, BSTR* result) override {
        if (!result) return E_POINTER;
        LONG n = 0;
        RETURN_IF_FAILED(site_->FreeFile(&n));
        RETURN_IF_FAILED(site_->FileOpen(n, path, fmRead));
        LONGLONG length = 0;
        HRESULT hr = site_->FileLength(n, &length);
        // The buffer takes the file's length, or no bytes when the length could not be had; in
        // that case the read is skipped but the file is still closed.
        std::string bytes(size_t(SUCCEEDED(hr) ? length : 0), '\0');
        ULONG got = 0;
        if (SUCCEEDED(hr))
            hr = site_->FileRead(n, reinterpret_cast<BYTE*>(bytes.data()), ULONG(bytes.size()),
                                 &got);
        site_->FileClose(n);
        if (FAILED(hr)) return hr;
        // Cut down to what was really read, so a short read does not leave zero bytes at the end
        // of the text.
        bytes.resize(got);
        *result = Bstr(automation::FromUtf8(bytes)).Detach();
        return S_OK;
    }
    HRESULT Exists(BSTR pattern, SHORT* result) override {
        if (!result) return E_POINTER;
        return site_->FileExists(pattern, result);
    }
    HRESULT Kill(BSTR path) override { return site_->FileDelete(path); }
    HRESULT FileSize(BSTR path, LONG* result) override {
        if (!result) return E_POINTER;
        LONGLONG length = 0;
        RETURN_IF_FAILED(site_->FileLengthByName(path, &length));
        *result = LONG(length);
        return S_OK;
    }
    // A modeless about box centred on the screen, titled with the library's version.
    HRESULT About() override {
        ComPtr<IContainer> about;
        RETURN_IF_FAILED(site_->CreateWindow(u"frmAbout", &about));
        VARIANT_BOOL open = VARIANT_FALSE;
        about->IsOpen(&open);
        // An open window already has its caption, size and elements, so they are set up only when
        // it is not open. Calling About again then just shows it.
        if (!open) {
            ComPtr<IElement> window;
            // The window is also an element, and its caption, border style and position are set
            // through that interface.
            RETURN_IF_FAILED(
                about->QueryInterface(IID_IElement, reinterpret_cast<void**>(&window)));
            RETURN_IF_FAILED(SetText(window.get(), epCaption, u"About"));
            RETURN_IF_FAILED(SetLong(window.get(), epWindowStyle, wsFixedDialog));
            RETURN_IF_FAILED(about->SetExtent(3750, 1995));
            FLOAT sw = 0, sh = 0;
            site_->GetScreenSize(&sw, &sh);
            VARIANT v;
            v.vt = VT_R4;
            // Centres the 3750 by 1995 window set above and drops any fraction of a twip: a screen
            // 15375 wide gives 5812.5, so the left edge is 5812. These figures have to change
            // together with SetExtent.
            v.fltVal = FLOAT(LONG((sw - 3750) / 2));
            window->SetProperty(epLeft, &v);
            v.fltVal = FLOAT(LONG((sh - 1995) / 2));
            window->SetProperty(epTop, &v);
            Bstr folder;
            LONG major = 0, minor = 0, revision = 0;
            RETURN_IF_FAILED(site_->GetLibraryInfo(&folder, &major, &minor, &revision));
            ComPtr<IElement> e;
            RETURN_IF_FAILED(about->CreateElement(ekLabel, u"lblTitle", -1, &e));
            e->Move(120, 120, 3495, 555);
            SetText(e.get(), epCaption,
                    automation::FromUtf8("Probe " + std::to_string(major) + "." +
                                         std::to_string(minor) + "." + std::to_string(revision)));
            SetLong(e.get(), epAlignment, alCenter);
            RETURN_IF_FAILED(about->CreateElement(ekButton, u"cmdOK", -1, &e));
            e->Move(1260, 1200, 1155, 375);
            SetText(e.get(), epCaption, u"&Ok");
        }
        return about->ShowModeless();
    }
    // Answers one line of fields parted by bars: folder, version, screen size, font count, mouse
    // pointer, and whether the surface has a window. For example:
    // folder|1.2.3|15360x11520|40|0|window.
    HRESULT Info(BSTR* result) override {
        if (!result) return E_POINTER;
        Bstr folder;
        LONG major = 0, minor = 0, revision = 0;
        RETURN_IF_FAILED(site_->GetLibraryInfo(&folder, &major, &minor, &revision));
        FLOAT sw = 0, sh = 0;
        RETURN_IF_FAILED(site_->GetScreenSize(&sw, &sh));
        LONG fonts = 0, pointer = 0;
        RETURN_IF_FAILED(site_->GetFontCount(&fonts));
        RETURN_IF_FAILED(site_->GetMousePointer(&pointer));
        // Stays 0 when no id is supplied, and the last field then reads "none".
        ULONGLONG window = 0;
        surface_->GetWindowId(&window);
        std::string text = folder.ToUtf8() + "|" + std::to_string(major) + "." +
                           std::to_string(minor) + "." + std::to_string(revision) + "|" +
                           std::to_string(LONG(sw)) + "x" + std::to_string(LONG(sh)) + "|" +
                           std::to_string(fonts) + "|" + std::to_string(pointer) + "|" +
                           (window ? "window" : "none");
        *result = Bstr(automation::FromUtf8(text)).Detach();
        return S_OK;
    }
    // The hourglass stays until a call with 0 or until OnTerminate resets the pointer.
    HRESULT Busy(SHORT on) override { return site_->SetMousePointer(on ? mpHourglass : mpDefault); }
    // Places a control of the class on the surface at 420, 2340 (1680 x 1500 twips), sets its
    // Level to 11 by dispatch id and answers what it reads back.
    HRESULT Nest(BSTR prog_id, LONG* result) override {
        if (!result) return E_POINTER;
        // The reference is kept in inner_ so that the nested control outlives this call;
        // OnTerminate releases it.
        RETURN_IF_FAILED(site_->CreateControl(prog_id, u"Inner", 420, 2340, 1680, 1500, &inner_));
        VARIANT level[1];
        level[0].vt = VT_I4;
        level[0].lVal = 11;
        // 0x68030001 is Level in the dispatch map above, so the class named by prog_id has to
        // offer a LONG property under the same id, as this control does. Writing and reading both
        // go through IDispatch, not the vtable.
        RETURN_IF_FAILED(automation::InvokeByDispid(inner_.get(), 0x68030001, level, nullptr,
                                                    DISPATCH_PROPERTYPUT));
        automation::Variant back;
        RETURN_IF_FAILED(
            automation::InvokeByDispid(inner_.get(), 0x68030001, {}, &back, DISPATCH_PROPERTYGET));
        *result = back.get()->lVal;
        return S_OK;
    }

    HRESULT get_Password(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = Bstr(password_).Detach();
        return S_OK;
    }
    // The password lives only in this object: it is neither written to the property store nor
    // shown on the surface.
    HRESULT put_Password(BSTR value) override {
        password_ = Bstr(value ? value : u"").str();
        return site_->PropertyChanged(u"Password");
    }
    // Twenty bytes 0, 3, 6, ... as a byte array.
    HRESULT get_Bytes(VARIANT* value) override {
        if (!value) return E_POINTER;
        // From here the array has one owner at a time. It passes to the caller through value, and
        // clearing that variant frees it.
        SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 20);
        if (!bytes) return E_OUTOFMEMORY;
        BYTE* data = nullptr;
        SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data));
        // The last element is 19 * 3 = 57, so the cast to BYTE loses nothing.
        for (int i = 0; i < 20; ++i) data[i] = BYTE(i * 3);
        // The access lock has to be released before the array is handed over, since a locked array
        // cannot be destroyed.
        SafeArrayUnaccessData(bytes);
        // The caller's variant is initialised, not cleared, so it must not own anything on entry.
        VariantInit(value);
        value->vt = VT_ARRAY | VT_UI1;
        value->parray = bytes;
        return S_OK;
    }
    // The label itself holds this text; there is no field behind it, so both accessors need the
    // surface.
    HRESULT get_AutoText(BSTR* value) override {
        if (!value) return E_POINTER;
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"lblAuto", -1, &e));
        std::u16string text;
        RETURN_IF_FAILED(GetText(e.get(), epCaption, &text));
        *value = Bstr(text).Detach();
        return S_OK;
    }
    HRESULT put_AutoText(BSTR value) override {
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"lblAuto", -1, &e));
        return SetText(e.get(), epCaption, value ? value : u"");
    }
    // A worker thread posts `count` pieces of work; each raises Worked(Index, OnOwnThread) when
    // it runs. The worker has finished when this returns; the work has not run yet.
    HRESULT Post(LONG count) override {
        IControlSite* site = site_.get();
        HRESULT failed = S_OK;
        std::thread worker([this, site, count, &failed] {
            for (LONG i = 1; i <= count; ++i) {
                // The index is captured by value because the work runs after this loop, and i,
                // have gone.
                HRESULT hr = host::PostWork(site, [this, i] { return Worked(i); });
                // A failure does not stop the loop: the remaining pieces are still posted, and the
                // last failure is the one reported.
                if (FAILED(hr)) failed = hr;
            }
        });
        // The worker writes to failed, a local of this call, so it has to end before failed is
        // read and the call returns.
        worker.join();
        return failed;
    }
    // Moves cell 0 down one pixel per step, showing the step, and repaints it each time.
    HRESULT Animate(LONG steps) override {
        ComPtr<IElement> cell;
        RETURN_IF_FAILED(surface_->GetElement(u"lblCell", 0, &cell));
        for (LONG i = 1; i <= steps; ++i) {
            double top = 0;
            // Read afresh at each step, so the cell moves on from where the surface really put it.
            // At 15 twips a step, three steps take it from 120 to 165.
            GetNumber(cell.get(), epTop, &top);
            VARIANT v;
            v.vt = VT_R4;
            v.fltVal = FLOAT(top + 15);
            RETURN_IF_FAILED(cell->SetProperty(epTop, &v));
            // The remainder keeps the number to the single digit the narrow cell has room for:
            // step 12 shows 2.
            RETURN_IF_FAILED(
                SetText(cell.get(), epCaption, automation::FromUtf8(std::to_string(i % 10))));
            // Paints at once. The loop does not go back to the message loop between steps, so
            // without this the steps in between might never be seen.
            RETURN_IF_FAILED(cell->Refresh());
        }
        return S_OK;
    }
    // An unknown name already fails at GetElement. An element that answers E_INVALIDARG to
    // SetFocus is reported as the host's invalid call error; other results pass through unchanged.
    HRESULT FocusOn(BSTR name) override {
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(name ? name : u"", -1, &e));
        HRESULT hr = e->SetFocus();
        return hr == E_INVALIDARG ? host::RaiseError(host::kErrInvalidCall) : hr;
    }
    // The open-file dialog over text files, starting in the library's folder; the path chosen
    // also goes into the text box.
    HRESULT Choose(BSTR* result) override {
        if (!result) return E_POINTER;
        Bstr folder;
        // Only the folder is wanted, so the version numbers are passed as null.
        RETURN_IF_FAILED(site_->GetLibraryInfo(&folder, nullptr, nullptr, nullptr));
        Bstr path;
        RETURN_IF_FAILED(site_->GetOpenFileName(u"Open a text", u"Text files|*.txt|All files|*.*",
                                                folder.get() ? folder.get() : u"", &path));
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"txtInput", -1, &e));
        // The text box is filled before Detach, which takes the string out of path. If this raises
        // a change event, ElementEvent carries the path into Caption as well.
        RETURN_IF_FAILED(SetText(e.get(), epCaption, path.view()));
        *result = path.Detach();
        return S_OK;
    }

  private:
    // The body of each piece of work queued by Post. It reports its index and whether it runs on
    // the thread that ran OnInitialize.
    HRESULT Worked(LONG index) {
        VARIANT_BOOL own = std::this_thread::get_id() == ui_thread_ ? VARIANT_TRUE : VARIANT_FALSE;
        Log("Work" + std::to_string(index));
        VARIANT args[2];
        args[1] = automation::ByRef(&index);
        args[0] = automation::ByRefBool(&own);
        DISPPARAMS params{args, nullptr, 2, 0};
        // The site may have been taken away between posting and running, so it is tested here.
        return site_ ? site_->RaiseEvent(kWorked, &params) : E_UNEXPECTED;
    }
    // Creates an element and places it, in twips. An index of -1 stands for a single element, 0 or
    // more for a member of a group.
    HRESULT Make(LONG kind, const char16_t* name, LONG index, FLOAT l, FLOAT t, FLOAT w, FLOAT h) {
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->CreateElement(kind, name, index, &e));
        return e->Move(l, t, w, h);
    }
    // Clears the variant before the store fills it, so that one variant can serve several reads
    // without leaking the previous string.
    static HRESULT Read(IPropertyStore* store, const char16_t* key, const automation::Variant& def,
                        VARIANT* out) {
        VariantClear(out);
        return store->Read(key, def.get(), out);
    }
    // Shows the state on the surface.
    HRESULT Apply() {
        if (!surface_) return S_OK;
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"lblCaption", -1, &e));
        RETURN_IF_FAILED(SetText(e.get(), epCaption, caption_));
        RETURN_IF_FAILED(surface_->GetElement(u"shpMark", -1, &e));
        RETURN_IF_FAILED(SetLong(e.get(), epFillColor, LONG(color_)));
        RETURN_IF_FAILED(surface_->GetElement(u"chkFlag", -1, &e));
        return SetLong(e.get(), epValue, flag_ ? 1 : 0);
    }
    // Puts a comma only between entries, giving for instance Initialize,InitProperties. There is
    // no lock: the worker thread in Post does not log, it only queues work that logs when it runs.
    void Log(const std::string& what) { log_ += (log_.empty() ? "" : ",") + what; }

    // Set by SetSite, and the way to all host services.
    ComPtr<IControlSite> site_;
    // Null until OnInitialize and again once the site is removed.
    ComPtr<IContainer> surface_;
    ComPtr<IDispatch> inner_;
    std::u16string caption_ = u"Probe";
    LONG level_ = 5;
    ULONG color_ = 0x00FF0000;
    FLOAT ratio_ = 1.5f;
    bool flag_ = false;
    // Pump calls now in progress, and the highest number there has been.
    LONG depth_ = 0, max_depth_ = 0;
    std::string log_;
    std::u16string password_;
    std::thread::id ui_thread_;
};

// ---- the property page ------------------------------------------------------------------------

// "General": the caption and the level of the first selected control.
class ProbePage : public automation::ComObject<ProbePage, IPropertyPage, IElementEvents> {
  public:
    // As in the control, removing the site also lets go of the surface obtained from it.
    HRESULT SetPageSite(IPropertyPageSite* site) override {
        site_ = site;
        if (!site) surface_ = nullptr;
        return S_OK;
    }
    // Builds the labels and boxes but leaves the boxes empty; OnSelectionChanged fills them from
    // the selected control.
    HRESULT OnInitialize() override {
        if (!site_) return E_UNEXPECTED;
        RETURN_IF_FAILED(site_->GetSurface(&surface_));
        RETURN_IF_FAILED(surface_->SetExtent(5925, 3495));
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->CreateElement(ekLabel, u"lblCaption", -1, &e));
        e->Move(240, 240, 1500, 255);
        SetText(e.get(), epCaption, u"Caption:");
        RETURN_IF_FAILED(surface_->CreateElement(ekTextBox, u"txtCaption", -1, &e));
        e->Move(1860, 240, 3000, 285);
        RETURN_IF_FAILED(surface_->CreateElement(ekLabel, u"lblLevel", -1, &e));
        e->Move(240, 720, 1500, 255);
        SetText(e.get(), epCaption, u"Level:");
        RETURN_IF_FAILED(surface_->CreateElement(ekTextBox, u"txtLevel", -1, &e));
        e->Move(1860, 720, 1200, 285);
        return S_OK;
    }
    // Both properties are read before either box is touched, so a failed read leaves the page as
    // it was.
    HRESULT OnSelectionChanged() override {
        automation::Variant caption, level;
        RETURN_IF_FAILED(site_->GetSelectedProperty(u"Caption", &caption));
        RETURN_IF_FAILED(site_->GetSelectedProperty(u"Level", &level));
        ComPtr<IElement> e;
        RETURN_IF_FAILED(surface_->GetElement(u"txtCaption", -1, &e));
        RETURN_IF_FAILED(e->SetProperty(epCaption, caption.get()));
        RETURN_IF_FAILED(surface_->GetElement(u"txtLevel", -1, &e));
        // The level goes in as the number it was read as, so turning it into text is left to the
        // element.
        return e->SetProperty(epCaption, level.get());
    }
    // Both values are sent as the text in the boxes, so Level needs converting on its way to the
    // property. Caption goes first: if Level is then refused, the new caption has already been
    // applied.
    HRESULT OnApplyChanges() override {
        ComPtr<IElement> e;
        automation::Variant v;
        RETURN_IF_FAILED(surface_->GetElement(u"txtCaption", -1, &e));
        RETURN_IF_FAILED(e->GetProperty(epCaption, &v));
        RETURN_IF_FAILED(site_->PutSelectedProperty(u"Caption", v.get()));
        RETURN_IF_FAILED(surface_->GetElement(u"txtLevel", -1, &e));
        RETURN_IF_FAILED(e->GetProperty(epCaption, &v));
        return site_->PutSelectedProperty(u"Level", v.get());
    }
    HRESULT GetTitle(BSTR* title) override {
        if (!title) return E_POINTER;
        *title = SysAllocString(u"General");
        return S_OK;
    }
    // A change in either text box tells the site that the page has something to apply. The element
    // is not examined, as both count alike.
    HRESULT ElementEvent(IElement*, LONG event, SHORT, SHORT, FLOAT, FLOAT) override {
        if (event == eeChange) return site_->SetChanged(VARIANT_TRUE);
        return S_OK;
    }

  private:
    ComPtr<IPropertyPageSite> site_;
    ComPtr<IContainer> surface_;
};

}  // namespace

// Creates the factories for the two classes of this module; a further class needs a branch here.
// The result is set to null first, so a caller asking for an unknown class gets no stray pointer.
// The colour page that the control names is not served from here.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == CLSID_Probe) return automation::GetClassObject<Probe>(riid, ppv);
    if (clsid == CLSID_ProbePage) return automation::GetClassObject<ProbePage>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
