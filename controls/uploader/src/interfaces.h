// The automation surface of the Pictavo library: the class id of pvUpload, its default interface
// and that interface's dispatch binding, as pictavo.tlb.json describes them.
#pragma once

#include "automation/dispatch.h"
#include "automation/guid.h"
#include "automation/oleauto.h"

namespace pictavo {

// {E31A06FD-65EF-459F-940B-6A605A78316B}
constexpr CLSID CLSID_pvUpload = {
    0xE31A06FD, 0x65EF, 0x459F, {0x94, 0x0B, 0x6A, 0x60, 0x5A, 0x78, 0x31, 0x6B}};

// The library's type library, from the library's own resources.
HRESULT LoadPictavoTypeLib(ITypeLib** out);

}  // namespace pictavo

struct _pvUpload : IDispatch {
    virtual HRESULT ExtractFilenameFromPath(BSTR path, BSTR* result) = 0;
    virtual HRESULT get_Thumbnail(SHORT* value) = 0;
    virtual HRESULT put_Thumbnail(SHORT value) = 0;
    virtual HRESULT get_UserName(BSTR* value) = 0;
    virtual HRESULT put_UserName(BSTR value) = 0;
    virtual HRESULT get_Password(BSTR* value) = 0;
    virtual HRESULT put_Password(BSTR value) = 0;
    virtual HRESULT Connect() = 0;
    virtual HRESULT get_RemoteAddress(BSTR* value) = 0;
    virtual HRESULT put_RemoteAddress(BSTR value) = 0;

  protected:
    ~_pvUpload() = default;
};
AUTOMATION_INTERFACE_IID(
    _pvUpload, {0xD0C976A8, 0xC1BA, 0x4629, {0x98, 0x15, 0xF8, 0x59, 0x0E, 0x27, 0x6D, 0xEE}});

AUTOMATION_DISPATCH_MAP(_pvUpload){
    {0x60030004, INVOKE_FUNC, &_pvUpload::ExtractFilenameFromPath},
    {0x68030003, INVOKE_PROPERTYGET, &_pvUpload::get_Thumbnail},
    {0x68030003, INVOKE_PROPERTYPUT, &_pvUpload::put_Thumbnail},
    {0x68030002, INVOKE_PROPERTYGET, &_pvUpload::get_UserName},
    {0x68030002, INVOKE_PROPERTYPUT, &_pvUpload::put_UserName},
    {0x68030001, INVOKE_PROPERTYGET, &_pvUpload::get_Password},
    {0x68030001, INVOKE_PROPERTYPUT, &_pvUpload::put_Password},
    {0x6003000C, INVOKE_FUNC, &_pvUpload::Connect},
    {0x68030000, INVOKE_PROPERTYGET, &_pvUpload::get_RemoteAddress},
    {0x68030000, INVOKE_PROPERTYPUT, &_pvUpload::put_RemoteAddress},
};
