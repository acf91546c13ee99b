// Counter: a row of one to nine digit cells that shows a whole number like a mechanical counter.
// Setting Number only records the value; Show (or giranumero) rolls each cell in use forward to
// its digit, one digit step at a time, the next digit sliding down into the cell from its top
// edge with a pause of Delay milliseconds between positions.
//
// The surface holds the label array CellaNum: cells 0 to 8 (cell 0 leftmost) and the rolling cell
// 10, which is visible only inside one digit step. Cell j of the Cell cells in use shows digit
// j + 9 - Cell of the nine lowest decimal digits of Number (digit 8 is the units).
#pragma once

#include <string>

#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/object.h"
#include "host/control.h"
#include "ids.h"

// The control's default interface, in the order of its type information.
struct _Counter : IDispatch {
    // Shows cells 0 to Cell - 1 and hides the others (the rolling cell is left alone).
    virtual HRESULT visibili() = 0;
    // Rolls every cell in use to its digit, the units cell first; returns when all are there.
    virtual HRESULT giranumero() = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
    // visibili, the colours, then the roll.
    virtual HRESULT Show() = 0;
    // Gives the cells in use and the rolling cell the current font and places the cells side by
    // side from the left edge.
    virtual HRESULT riassetta() = 0;
    virtual HRESULT get_BackColor(OLE_COLOR* value) = 0;
    virtual HRESULT put_BackColor(OLE_COLOR value) = 0;
    virtual HRESULT get_ForeColor(OLE_COLOR* value) = 0;
    virtual HRESULT put_ForeColor(OLE_COLOR value) = 0;
    virtual HRESULT get_Number(LONG* value) = 0;
    virtual HRESULT put_Number(LONG value) = 0;
    virtual HRESULT get_Delay(LONG* value) = 0;
    virtual HRESULT put_Delay(LONG value) = 0;
    virtual HRESULT get_FontUnderline(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FontUnderline(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FontItalic(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FontItalic(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FontBold(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FontBold(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FontStrikethru(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FontStrikethru(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FontTransparent(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FontTransparent(VARIANT_BOOL value) = 0;
    virtual HRESULT get_FontName(BSTR* value) = 0;
    virtual HRESULT put_FontName(BSTR value) = 0;
    virtual HRESULT get_FontSize(FLOAT* value) = 0;
    virtual HRESULT put_FontSize(FLOAT value) = 0;
    virtual HRESULT get_Cell(SHORT* value) = 0;
    virtual HRESULT put_Cell(SHORT value) = 0;

  protected:
    ~_Counter() = default;
};
AUTOMATION_INTERFACE_IID(_Counter, dialix::IID__Counter);

// The dispatch ids of the type information.
AUTOMATION_DISPATCH_MAP(_Counter){
    {0x6003000D, INVOKE_FUNC, &_Counter::visibili},
    {0x6003000E, INVOKE_FUNC, &_Counter::giranumero},
    {0x6803000C, INVOKE_PROPERTYGET, &_Counter::get_Enabled},
    {0x6803000C, INVOKE_PROPERTYPUT, &_Counter::put_Enabled},
    {0x60030010, INVOKE_FUNC, &_Counter::Show},
    {0x60030012, INVOKE_FUNC, &_Counter::riassetta},
    {0x6803000B, INVOKE_PROPERTYGET, &_Counter::get_BackColor},
    {0x6803000B, INVOKE_PROPERTYPUT, &_Counter::put_BackColor},
    {0x6803000A, INVOKE_PROPERTYGET, &_Counter::get_ForeColor},
    {0x6803000A, INVOKE_PROPERTYPUT, &_Counter::put_ForeColor},
    {0x68030009, INVOKE_PROPERTYGET, &_Counter::get_Number},
    {0x68030009, INVOKE_PROPERTYPUT, &_Counter::put_Number},
    {0x68030008, INVOKE_PROPERTYGET, &_Counter::get_Delay},
    {0x68030008, INVOKE_PROPERTYPUT, &_Counter::put_Delay},
    {0x68030007, INVOKE_PROPERTYGET, &_Counter::get_FontUnderline},
    {0x68030007, INVOKE_PROPERTYPUT, &_Counter::put_FontUnderline},
    {0x68030006, INVOKE_PROPERTYGET, &_Counter::get_FontItalic},
    {0x68030006, INVOKE_PROPERTYPUT, &_Counter::put_FontItalic},
    {0x68030005, INVOKE_PROPERTYGET, &_Counter::get_FontBold},
    {0x68030005, INVOKE_PROPERTYPUT, &_Counter::put_FontBold},
    {0x68030004, INVOKE_PROPERTYGET, &_Counter::get_FontStrikethru},
    {0x68030004, INVOKE_PROPERTYPUT, &_Counter::put_FontStrikethru},
    {0x68030003, INVOKE_PROPERTYGET, &_Counter::get_FontTransparent},
    {0x68030003, INVOKE_PROPERTYPUT, &_Counter::put_FontTransparent},
    {0x68030002, INVOKE_PROPERTYGET, &_Counter::get_FontName},
    {0x68030002, INVOKE_PROPERTYPUT, &_Counter::put_FontName},
    {0x68030001, INVOKE_PROPERTYGET, &_Counter::get_FontSize},
    {0x68030001, INVOKE_PROPERTYPUT, &_Counter::put_FontSize},
    {0x68030000, INVOKE_PROPERTYGET, &_Counter::get_Cell},
    {0x68030000, INVOKE_PROPERTYPUT, &_Counter::put_Cell},
};

namespace dialix {

using automation::ComPtr;

class Counter final
    : public automation::ComObject<Counter, automation::DispatchImpl<_Counter, &LoadDialixTypeLib>,
                                   IControl> {
  public:
    // IControl
    HRESULT SetSite(IControlSite* site) override;
    HRESULT OnInitialize() override;
    HRESULT OnInitProperties() override;
    HRESULT OnReadProperties(IPropertyStore* store) override;
    HRESULT OnWriteProperties(IPropertyStore* store) override;
    HRESULT OnShow() override { return S_OK; }
    HRESULT OnResize() override { return S_OK; }
    HRESULT OnTerminate() override;
    HRESULT OnMouseDown(SHORT, SHORT, FLOAT, FLOAT) override { return S_OK; }
    HRESULT GetPropertyPages(ULONG capacity, CLSID* pages, ULONG* count) override;

    // _Counter
    HRESULT visibili() override;
    HRESULT giranumero() override;
    HRESULT get_Enabled(VARIANT_BOOL* value) override;
    HRESULT put_Enabled(VARIANT_BOOL value) override;
    HRESULT Show() override;
    HRESULT riassetta() override;
    HRESULT get_BackColor(OLE_COLOR* value) override;
    HRESULT put_BackColor(OLE_COLOR value) override;
    HRESULT get_ForeColor(OLE_COLOR* value) override;
    HRESULT put_ForeColor(OLE_COLOR value) override;
    HRESULT get_Number(LONG* value) override;
    HRESULT put_Number(LONG value) override;
    HRESULT get_Delay(LONG* value) override;
    HRESULT put_Delay(LONG value) override;
    HRESULT get_FontUnderline(VARIANT_BOOL* value) override;
    HRESULT put_FontUnderline(VARIANT_BOOL value) override;
    HRESULT get_FontItalic(VARIANT_BOOL* value) override;
    HRESULT put_FontItalic(VARIANT_BOOL value) override;
    HRESULT get_FontBold(VARIANT_BOOL* value) override;
    HRESULT put_FontBold(VARIANT_BOOL value) override;
    HRESULT get_FontStrikethru(VARIANT_BOOL* value) override;
    HRESULT put_FontStrikethru(VARIANT_BOOL value) override;
    HRESULT get_FontTransparent(VARIANT_BOOL* value) override;
    HRESULT put_FontTransparent(VARIANT_BOOL value) override;
    HRESULT get_FontName(BSTR* value) override;
    HRESULT put_FontName(BSTR value) override;
    HRESULT get_FontSize(FLOAT* value) override;
    HRESULT put_FontSize(FLOAT value) override;
    HRESULT get_Cell(SHORT* value) override;
    HRESULT put_Cell(SHORT value) override;

  private:
    // The element CellaNum(index): 0 to 8 the digit cells, kRollingCell the rolling one.
    HRESULT Cella(LONG index, IElement** cell);
    HRESULT MakeCells();
    // Colours of the cells in use and of the rolling cell.
    HRESULT colora();
    // One digit step of cell j: the next digit d slides down into the cell.
    HRESULT Step(IElement* cell, IElement* rolling, LONG d);
    HRESULT Changed(const char16_t* name);
    // A property put: the new value, then the host told that property `name` changed.
    template <class T>
    HRESULT Store(T* field, T value, const char16_t* name) {
        *field = value;
        return Changed(name);
    }
    // The font flags: read or written, the cells take the fonts again.
    HRESULT PutFlag(VARIANT_BOOL* field, VARIANT_BOOL value, const char16_t* name);
    HRESULT GetFlag(VARIANT_BOOL field, VARIANT_BOOL* value);
    HRESULT ReadStore(IPropertyStore* store);

    ComPtr<IControlSite> site_;
    ComPtr<IContainer> surface_;
    // The surface as an element, repainted at every slide position.
    ComPtr<IElement> surface_element_;

    SHORT cell_ = 5;
    LONG number_ = 0;
    LONG delay_ = 0;
    VARIANT_BOOL enabled_ = VARIANT_FALSE;
    OLE_COLOR back_color_ = 0x00000000;
    OLE_COLOR fore_color_ = 0x00FFFFFF;
    std::u16string font_name_ = u"Arial";
    VARIANT_BOOL font_bold_ = VARIANT_FALSE, font_italic_ = VARIANT_FALSE,
                 font_underline_ = VARIANT_FALSE, font_strikethru_ = VARIANT_FALSE,
                 font_transparent_ = VARIANT_FALSE;
};

}  // namespace dialix
