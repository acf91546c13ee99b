// The Mime object: base64 and quoted-printable coding of strings, independent of any message.
// It holds no state.
#pragma once

#include "automation/dispatch.h"
#include "automation/object.h"
#include "common.h"
#include "orvela/orvela.h"

// Each row ties a dispatch id to the method that a late-bound call runs. Clients may keep the
// numbers, so an id must not be changed or given to another method.
AUTOMATION_DISPATCH_MAP(orvela::IMime){
    {1, INVOKE_FUNC, &orvela::IMime::DecodeBase64},
    {2, INVOKE_FUNC, &orvela::IMime::DecodeQuotedPrintable},
    {3, INVOKE_FUNC, &orvela::IMime::EncodeBase64},
    {4, INVOKE_FUNC, &orvela::IMime::EncodeQuotedPrintable},
};

namespace orvela {

class __attribute__((visibility("hidden"))) Mime final
    : public automation::ComObject<Mime, automation::DispatchImpl<IMime, &LoadOrvelaTypeLib>,
                                   ISupportErrorInfo> {
  public:
    // The decoders test for empty text before the out pointer: with both missing, the result is
    // E_INVALIDARG, where the encoders give E_POINTER.
    HRESULT DecodeBase64(BSTR base64string, BSTR* pResult) override;
    HRESULT DecodeQuotedPrintable(BSTR qpString, BSTR* pResult) override;
    HRESULT EncodeBase64(BSTR String, BSTR* pResult) override;
    HRESULT EncodeQuotedPrintable(BSTR String, BSTR* pResult) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
};

}  // namespace orvela
