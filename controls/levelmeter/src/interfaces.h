// The automation surface of the LumoMeter library: identifiers, enumerations, the default
// interface of the meter and its dispatch binding, as lumometer.tlb.json describes them.
#pragma once

#include "automation/dispatch.h"
#include "automation/guid.h"
#include "enums.h"
#include "host/control.h"

namespace lumometer {

// {E5C91D27-B8C0-44F8-AD1F-96221FC7D0A6}
constexpr CLSID CLSID_lumoVU = {
    0xE5C91D27, 0xB8C0, 0x44F8, {0xAD, 0x1F, 0x96, 0x22, 0x1F, 0xC7, 0xD0, 0xA6}};
// {69EE0A12-D9AF-42B9-8BA1-D8C2C089531B}
constexpr CLSID CLSID_ppAbout = {
    0x69EE0A12, 0xD9AF, 0x42B9, {0x8B, 0xA1, 0xD8, 0xC2, 0xC0, 0x89, 0x53, 0x1B}};

// Events of __lumoVU.
constexpr DISPID DISPID_SavedBytes = 1;
// Carries the number and the text, both by reference. It is the one event that Raise still lets
// through while the meter terminates.
constexpr DISPID DISPID_Error = 2;
// Carries the new state as a LONG by reference. The end of a playback raises it with scStopPlaying
// first, then with scRunning or scIdle.
constexpr DISPID DISPID_StateChanged = 3;
// Carries one captured block as a byte array in a VARIANT by reference; the meter clears that
// VARIANT once the event returns.
constexpr DISPID DISPID_PeakValues = 4;

// The library's type library, embedded in the library file.
HRESULT LoadLumoTypeLib(ITypeLib** out);

}  // namespace lumometer

// Declaration order is vtable order, which callers bound to the interface use directly, so moving
// or inserting a method breaks them. LumoVU answers a refused call with S_OK and an Error event; a
// null out pointer gives E_POINTER.
struct _lumoVU : IDispatch {
    virtual HRESULT StartVU() = 0;
    // Ends a recording and a playback first, so the wave file is written while the capture format
    // and buffer are still in place.
    virtual HRESULT StopVU() = 0;
    // Needs a running capture, no playback and no existing file of the target name. A null, zero
    // or negative Seconds means no limit. The limit is tested after each saved block, so a
    // recording can run somewhat past it.
    virtual HRESULT StartRecording(LONG* Seconds) = 0;
    // Closes the stream before the wave file is built from it. Capture goes on afterwards.
    virtual HRESULT StopRecording() = 0;
    // Refused while recording, but allowed beside a running capture; until it ends, DXCallback
    // serves playback events only and no PeakValues are raised.
    virtual HRESULT StartPlaying() = 0;
    virtual HRESULT StopPlaying() = 0;
    virtual HRESULT get_Orientation(OrientationConstants* value) = 0;
    // The value is stored unchecked; with one that is neither member, the LED layout leaves the
    // cells where they are.
    virtual HRESULT put_Orientation(OrientationConstants value) = 0;
    virtual HRESULT get_Quality(QualityConstants* value) = 0;
    virtual HRESULT put_Quality(QualityConstants value) = 0;
    virtual HRESULT get_Style(StyleConstants* value) = 0;
    virtual HRESULT put_Style(StyleConstants value) = 0;
    virtual HRESULT get_Resolution(ResolutionConstants* value) = 0;
    virtual HRESULT put_Resolution(ResolutionConstants value) = 0;
    virtual HRESULT get_State(StateConstants* value) = 0;
    virtual HRESULT get_FileName(BSTR* value) = 0;
    // The same name serves as the target of a recording and the source of a playback.
    virtual HRESULT put_FileName(BSTR value) = 0;
    virtual HRESULT get_Background(BSTR* value) = 0;
    // Names a picture file for the scope; when it is empty, missing or cannot be loaded, a
    // built-in scale is drawn instead.
    virtual HRESULT put_Background(BSTR value) = 0;
    virtual HRESULT get_RedOFF(OLE_COLOR* value) = 0;
    // Like the other colour writes, this rebuilds the colour tables and turns the LEDs dark until
    // they are next drawn.
    virtual HRESULT put_RedOFF(OLE_COLOR value) = 0;
    virtual HRESULT get_RedON(OLE_COLOR* value) = 0;
    virtual HRESULT put_RedON(OLE_COLOR value) = 0;
    virtual HRESULT get_GreenOFF(OLE_COLOR* value) = 0;
    virtual HRESULT put_GreenOFF(OLE_COLOR value) = 0;
    virtual HRESULT get_GreenON(OLE_COLOR* value) = 0;
    virtual HRESULT put_GreenON(OLE_COLOR value) = 0;
    virtual HRESULT get_YellowOFF(OLE_COLOR* value) = 0;
    virtual HRESULT put_YellowOFF(OLE_COLOR value) = 0;
    virtual HRESULT get_YellowON(OLE_COLOR* value) = 0;
    virtual HRESULT put_YellowON(OLE_COLOR value) = 0;
    // A null TimeFormat means rtfcSimple. The result is an array of VT_R4 that the caller must
    // clear.
    virtual HRESULT get_SavedTime(ReturnTimeFormatConstants* TimeFormat, VARIANT* value) = 0;

  protected:
    // Protected and not virtual: deleting through an interface pointer does not compile, so
    // lifetime stays with Release.
    ~_lumoVU() = default;
};
AUTOMATION_INTERFACE_IID(
    _lumoVU, {0xD634D36E, 0xE413, 0x4C3F, {0x96, 0xAE, 0x10, 0x58, 0x93, 0x87, 0x3F, 0xB4}});

// The about page has no members of its own.
struct _ppAbout : IDispatch {
  protected:
    ~_ppAbout() = default;
};
AUTOMATION_INTERFACE_IID(
    _ppAbout, {0xDA474883, 0x92CD, 0x479C, {0x9B, 0x47, 0xBB, 0xEF, 0xD7, 0x81, 0x20, 0xCD}});

// The callback interface through which sound notifications reach the meter: DXCallback(id)
// runs, on the meter's own thread, when a buffer passes the notification offset of event `id`.
struct DirectXEvent : IUnknown {
    // The id is compared with the engine's notification entries, and one that matches none is
    // ignored with S_OK.
    virtual HRESULT DXCallback(LONG EventID) = 0;

  protected:
    ~DirectXEvent() = default;
};
AUTOMATION_INTERFACE_IID(
    DirectXEvent, {0xB9066910, 0x4D18, 0x41A0, {0xBB, 0x74, 0xF8, 0x48, 0xF2, 0x7F, 0x05, 0x9E}});

// Reading and writing a property share one id and differ in the invoke kind. Method ids count up
// from 0x6003000E, while property ids count down from 0x6803000D to 0x68030000. State and
// SavedTime have no put entry and are read-only. Late-bound callers may keep these ids, so they
// must stay fixed.
AUTOMATION_DISPATCH_MAP(_lumoVU){
    {0x6003000E, INVOKE_FUNC, &_lumoVU::StartVU},
    {0x6003000F, INVOKE_FUNC, &_lumoVU::StopVU},
    {0x60030010, INVOKE_FUNC, &_lumoVU::StartRecording},
    {0x60030011, INVOKE_FUNC, &_lumoVU::StopRecording},
    {0x60030012, INVOKE_FUNC, &_lumoVU::StartPlaying},
    {0x60030013, INVOKE_FUNC, &_lumoVU::StopPlaying},
    {0x6803000D, INVOKE_PROPERTYGET, &_lumoVU::get_Orientation},
    {0x6803000D, INVOKE_PROPERTYPUT, &_lumoVU::put_Orientation},
    {0x6803000C, INVOKE_PROPERTYGET, &_lumoVU::get_Quality},
    {0x6803000C, INVOKE_PROPERTYPUT, &_lumoVU::put_Quality},
    {0x6803000B, INVOKE_PROPERTYGET, &_lumoVU::get_Style},
    {0x6803000B, INVOKE_PROPERTYPUT, &_lumoVU::put_Style},
    {0x6803000A, INVOKE_PROPERTYGET, &_lumoVU::get_Resolution},
    {0x6803000A, INVOKE_PROPERTYPUT, &_lumoVU::put_Resolution},
    {0x68030009, INVOKE_PROPERTYGET, &_lumoVU::get_State},
    {0x68030008, INVOKE_PROPERTYGET, &_lumoVU::get_FileName},
    {0x68030008, INVOKE_PROPERTYPUT, &_lumoVU::put_FileName},
    {0x68030007, INVOKE_PROPERTYGET, &_lumoVU::get_Background},
    {0x68030007, INVOKE_PROPERTYPUT, &_lumoVU::put_Background},
    {0x68030006, INVOKE_PROPERTYGET, &_lumoVU::get_RedOFF},
    {0x68030006, INVOKE_PROPERTYPUT, &_lumoVU::put_RedOFF},
    {0x68030005, INVOKE_PROPERTYGET, &_lumoVU::get_RedON},
    {0x68030005, INVOKE_PROPERTYPUT, &_lumoVU::put_RedON},
    {0x68030004, INVOKE_PROPERTYGET, &_lumoVU::get_GreenOFF},
    {0x68030004, INVOKE_PROPERTYPUT, &_lumoVU::put_GreenOFF},
    {0x68030003, INVOKE_PROPERTYGET, &_lumoVU::get_GreenON},
    {0x68030003, INVOKE_PROPERTYPUT, &_lumoVU::put_GreenON},
    {0x68030002, INVOKE_PROPERTYGET, &_lumoVU::get_YellowOFF},
    {0x68030002, INVOKE_PROPERTYPUT, &_lumoVU::put_YellowOFF},
    {0x68030001, INVOKE_PROPERTYGET, &_lumoVU::get_YellowON},
    {0x68030001, INVOKE_PROPERTYPUT, &_lumoVU::put_YellowON},
    {0x68030000, INVOKE_PROPERTYGET, &_lumoVU::get_SavedTime},
};

AUTOMATION_DISPATCH_MAP(_ppAbout){};
