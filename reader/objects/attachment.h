// The Attachment object: one MIME part of an opened message, answering from its part record,
// the record's header lines and the message file. Writing the part's content to a file is
// Extract.
#pragma once

#include <memory>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "common.h"
#include "orvela/orvela.h"
#include "parts.h"

AUTOMATION_DISPATCH_MAP(orvela::IAttachment){
    {1, INVOKE_PROPERTYGET, &orvela::IAttachment::get_DataPtr},
    {1, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_DataPtr},
    {2, INVOKE_FUNC, &orvela::IAttachment::GetHeader},
    {3, INVOKE_FUNC, &orvela::IAttachment::GetHeaders},
    {4, INVOKE_PROPERTYGET, &orvela::IAttachment::get_ContentType},
    {4, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_ContentType},
    {5, INVOKE_PROPERTYGET, &orvela::IAttachment::get_ContentDisposition},
    {5, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_ContentDisposition},
    {6, INVOKE_PROPERTYGET, &orvela::IAttachment::get_ContentID},
    {6, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_ContentID},
    {7, INVOKE_PROPERTYGET, &orvela::IAttachment::get_ContentLocation},
    {7, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_ContentLocation},
    {8, INVOKE_PROPERTYGET, &orvela::IAttachment::get_Charset},
    {8, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_Charset},
    {9, INVOKE_FUNC, &orvela::IAttachment::GetAttachments},
    {10, INVOKE_PROPERTYGET, &orvela::IAttachment::get_Boundary},
    {10, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_Boundary},
    {11, INVOKE_PROPERTYGET, &orvela::IAttachment::get_Number},
    {11, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_Number},
    {12, INVOKE_PROPERTYGET, &orvela::IAttachment::get_Encoding},
    {12, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_Encoding},
    {13, INVOKE_PROPERTYGET, &orvela::IAttachment::get_TransferEncoding},
    {13, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_TransferEncoding},
    {14, INVOKE_PROPERTYGET, &orvela::IAttachment::get_Filename},
    {14, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_Filename},
    {15, INVOKE_FUNC, &orvela::IAttachment::IsMultipartAlternative},
    {16, INVOKE_FUNC, &orvela::IAttachment::Extract},
    {17, INVOKE_PROPERTYGET, &orvela::IAttachment::get_AutoDecode},
    {17, INVOKE_PROPERTYPUT, &orvela::IAttachment::put_AutoDecode},
    {18, INVOKE_FUNC, &orvela::IAttachment::IsText},
    {19, INVOKE_FUNC, &orvela::IAttachment::IsHTML},
    {20, INVOKE_FUNC, &orvela::IAttachment::GetSize},
};

namespace orvela {

class __attribute__((visibility("hidden"))) Attachment final
    : public automation::ComObject<Attachment,
                                   automation::DispatchImpl<IAttachment, &LoadOrvelaTypeLib>,
                                   ISupportErrorInfo> {
  public:
    HRESULT get_DataPtr(LONG* pVal) override;
    HRESULT put_DataPtr(LONG newVal) override;
    HRESULT GetHeader(BSTR Header, VARIANT_BOOL Decode, BSTR* pResult) override;
    HRESULT GetHeaders(VARIANT* pResult) override;
    HRESULT get_ContentType(BSTR* pVal) override;
    HRESULT put_ContentType(BSTR newVal) override;
    HRESULT get_ContentDisposition(BSTR* pVal) override;
    HRESULT put_ContentDisposition(BSTR newVal) override;
    HRESULT get_ContentID(BSTR* pVal) override;
    HRESULT put_ContentID(BSTR newVal) override;
    HRESULT get_ContentLocation(BSTR* pVal) override;
    HRESULT put_ContentLocation(BSTR newVal) override;
    HRESULT get_Charset(BSTR* pVal) override;
    HRESULT put_Charset(BSTR newVal) override;
    HRESULT GetAttachments(VARIANT* pParts) override;
    HRESULT get_Boundary(BSTR* pVal) override;
    HRESULT put_Boundary(BSTR newVal) override;
    HRESULT get_Number(LONG* pVal) override;
    HRESULT put_Number(LONG newVal) override;
    HRESULT get_Encoding(LONG* pVal) override;
    HRESULT put_Encoding(LONG newVal) override;
    HRESULT get_TransferEncoding(BSTR* pVal) override;
    HRESULT put_TransferEncoding(BSTR newVal) override;
    HRESULT get_Filename(BSTR* pVal) override;
    HRESULT put_Filename(BSTR newVal) override;
    HRESULT IsMultipartAlternative(VARIANT_BOOL* pResult) override;
    HRESULT Extract(BSTR OutputFileName, VARIANT_BOOL Decode, VARIANT_BOOL* pResult) override;
    HRESULT get_AutoDecode(VARIANT_BOOL* pVal) override;
    HRESULT put_AutoDecode(VARIANT_BOOL newVal) override;
    HRESULT IsText(VARIANT_BOOL* pResult) override;
    HRESULT IsHTML(VARIANT_BOOL* pResult) override;
    HRESULT GetSize(LONG* lSize) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  private:
    // A derived string of the record (a member function of CMimePart) or its cache field.
    using Derived = const std::string& (CMimePart::*)();
    HRESULT GetString(Derived derive, BSTR* out);
    HRESULT PutString(std::string CMimePart::*field, BSTR value);
    LONG CurrentEncoding();

    std::shared_ptr<CMimePart> part_;  // the bound record, shared with its list
    LONG handle_ = 0;
    LONG encoding_ = ENC_UNKNOWN;  // 0: not computed yet
    PartList nested_;              // the parts inside this part, built on first request
};

// An array with one new Attachment object per record of `parts`, each created through the class
// registry and bound to its record; an element whose object cannot be created holds no object.
// The records must have been published (records.h).
HRESULT MakeAttachmentArray(const PartList& parts, VARIANT* out);

}  // namespace orvela
