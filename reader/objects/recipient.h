// The Recipient object: one mailbox of an address header, with copies of its display name and
// address, independent of the message it came from.
#pragma once

#include <string>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "common.h"
#include "orvela/orvela.h"

AUTOMATION_DISPATCH_MAP(orvela::IRecipient){
    {1, INVOKE_PROPERTYGET, &orvela::IRecipient::get_Name},
    {1, INVOKE_PROPERTYPUT, &orvela::IRecipient::put_Name},
    {2, INVOKE_PROPERTYGET, &orvela::IRecipient::get_Mailbox},
    {2, INVOKE_PROPERTYPUT, &orvela::IRecipient::put_Mailbox},
    {3, INVOKE_PROPERTYGET, &orvela::IRecipient::get_Domain},
    {3, INVOKE_PROPERTYPUT, &orvela::IRecipient::put_Domain},
    {4, INVOKE_PROPERTYGET, &orvela::IRecipient::get_Username},
    {4, INVOKE_PROPERTYPUT, &orvela::IRecipient::put_Username},
};

namespace orvela {

class __attribute__((visibility("hidden"))) Recipient final
    : public automation::ComObject<Recipient,
                                   automation::DispatchImpl<IRecipient, &LoadOrvelaTypeLib>> {
  public:
    HRESULT get_Name(BSTR* pVal) override;
    HRESULT put_Name(BSTR newVal) override;
    HRESULT get_Mailbox(BSTR* pVal) override;
    HRESULT put_Mailbox(BSTR newVal) override;
    HRESULT get_Domain(BSTR* pVal) override;
    HRESULT put_Domain(BSTR newVal) override;  // E_NOTIMPL: derived from Mailbox
    HRESULT get_Username(BSTR* pVal) override;
    HRESULT put_Username(BSTR newVal) override;  // E_NOTIMPL: derived from Mailbox

  private:
    std::string name_;
    std::string mailbox_;
};

}  // namespace orvela
