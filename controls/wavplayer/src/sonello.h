// Sonello: the identifiers of the library and of its control SoundWav, and the control's
// default interface in function-table order.
#pragma once

#include "automation/comptr.h"
#include "automation/dispatch.h"
#include "automation/oleauto.h"
#include "automation/types.h"

namespace sonello {

// {BBB9E171-4EBA-4070-BA13-4D53A77ABB1D}
constexpr GUID LIBID_Sonello = {
    0xBBB9E171, 0x4EBA, 0x4070, {0xBA, 0x13, 0x4D, 0x53, 0xA7, 0x7A, 0xBB, 0x1D}};
// {B70B5437-C728-43E8-BD0C-1652F906173A}
constexpr CLSID CLSID_SoundWav = {
    0xB70B5437, 0xC728, 0x43E8, {0xBD, 0x0C, 0x16, 0x52, 0xF9, 0x06, 0x17, 0x3A}};
// {8D6110F1-31C3-41EC-9143-21F8EACE4007}
constexpr IID IID__SoundWav = {
    0x8D6110F1, 0x31C3, 0x41EC, {0x91, 0x43, 0x21, 0xF8, 0xEA, 0xCE, 0x40, 0x07}};

// The play modes: the value is handed unchanged to the sound player as its flags word.
enum tmModalita : LONG {
    SYNCSound = 1,   // starts the sound and returns at once
    ASYNCSound = 2,  // returns when the sound has ended
};

// Dispatch ids of _SoundWav.
constexpr DISPID kDispPath = 0x68030000;
constexpr DISPID kDispModalita = 0x68030001;
constexpr DISPID kDispPlay = 0x60030007;
constexpr DISPID kDispAbout = 0x60030008;

// The fixed size of the control, twips.
constexpr FLOAT kControlWidth = 4230;
constexpr FLOAT kControlHeight = 690;

}  // namespace sonello

struct _SoundWav : IDispatch {
    virtual HRESULT get_Modalita(sonello::tmModalita* value) = 0;
    virtual HRESULT put_Modalita(sonello::tmModalita value) = 0;
    virtual HRESULT get_Path(BSTR* value) = 0;
    virtual HRESULT put_Path(BSTR value) = 0;
    virtual HRESULT Play() = 0;
    virtual HRESULT About() = 0;

  protected:
    ~_SoundWav() = default;
};
AUTOMATION_INTERFACE_IID(_SoundWav, sonello::IID__SoundWav);

// The members of _SoundWav by dispatch id.
AUTOMATION_DISPATCH_MAP(_SoundWav){
    {sonello::kDispModalita, INVOKE_PROPERTYGET, &_SoundWav::get_Modalita},
    {sonello::kDispModalita, INVOKE_PROPERTYPUT, &_SoundWav::put_Modalita},
    {sonello::kDispPath, INVOKE_PROPERTYGET, &_SoundWav::get_Path},
    {sonello::kDispPath, INVOKE_PROPERTYPUT, &_SoundWav::put_Path},
    {sonello::kDispPlay, INVOKE_FUNC, &_SoundWav::Play},
    {sonello::kDispAbout, INVOKE_FUNC, &_SoundWav::About},
};
