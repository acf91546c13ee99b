// The Message object: one stored message file, opened by name. It keeps the file's name, the
// header lines and the byte ranges of the top-level parts, never the message text; bodies, header
// values, recipients and dates are read from the file when asked for, some cached until Close.
#pragma once

#include <memory>
#include <string>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "body.h"
#include "common.h"
#include "headers.h"
#include "orvela/orvela.h"
#include "parts.h"

AUTOMATION_DISPATCH_MAP(orvela::IMessage){
    {1, INVOKE_FUNC, &orvela::IMessage::Open},
    {2, INVOKE_FUNC, &orvela::IMessage::Close},
    {3, INVOKE_FUNC, &orvela::IMessage::GetHeaders},
    {4, INVOKE_FUNC, &orvela::IMessage::GetHeader},
    {5, INVOKE_PROPERTYGET, &orvela::IMessage::get_Date},
    {5, INVOKE_PROPERTYPUT, &orvela::IMessage::put_Date},
    {6, INVOKE_FUNC, &orvela::IMessage::GetRecipients},
    {7, INVOKE_PROPERTYGET, &orvela::IMessage::get_LastError},
    {7, INVOKE_PROPERTYPUT, &orvela::IMessage::put_LastError},
    {8, INVOKE_FUNC, &orvela::IMessage::GetPartsCount},
    {9, INVOKE_FUNC, &orvela::IMessage::GetAttachments},
    {10, INVOKE_PROPERTYGET, &orvela::IMessage::get_MsgBoundary},
    {10, INVOKE_PROPERTYPUT, &orvela::IMessage::put_MsgBoundary},
    {11, INVOKE_FUNC, &orvela::IMessage::GetHeaderAsArray},
    {12, INVOKE_PROPERTYGET, &orvela::IMessage::get_Body},
    {12, INVOKE_PROPERTYPUT, &orvela::IMessage::put_Body},
    {13, INVOKE_PROPERTYGET, &orvela::IMessage::get_BodyHTML},
    {13, INVOKE_PROPERTYPUT, &orvela::IMessage::put_BodyHTML},
    {14, INVOKE_PROPERTYGET, &orvela::IMessage::get_TimeZone},
    {14, INVOKE_PROPERTYPUT, &orvela::IMessage::put_TimeZone},
    {15, INVOKE_PROPERTYGET, &orvela::IMessage::get_Sender},
    {15, INVOKE_PROPERTYPUT, &orvela::IMessage::put_Sender},
    {16, INVOKE_PROPERTYGET, &orvela::IMessage::get_SenderName},
    {16, INVOKE_PROPERTYPUT, &orvela::IMessage::put_SenderName},
};

namespace orvela {

class __attribute__((visibility("hidden"))) Message final
    : public automation::ComObject<Message, automation::DispatchImpl<IMessage, &LoadOrvelaTypeLib>,
                                   ISupportErrorInfo> {
  public:
    HRESULT Open(BSTR EmailFile, VARIANT_BOOL* pResult) override;
    HRESULT Close() override;
    HRESULT GetHeaders(VARIANT* pResult) override;
    HRESULT GetHeader(BSTR Header, VARIANT_BOOL Decode, VARIANT_BOOL GetAll,
                      BSTR* pResult) override;
    HRESULT get_Date(DATE* pVal) override;
    HRESULT put_Date(DATE newVal) override;
    HRESULT GetRecipients(BSTR RecipientsField, VARIANT_BOOL Decode, VARIANT* pRecipients) override;
    HRESULT get_LastError(LONG* pVal) override;
    HRESULT put_LastError(LONG newVal) override;
    HRESULT GetPartsCount(LONG* lResult) override;
    HRESULT GetAttachments(VARIANT* pParts) override;
    HRESULT get_MsgBoundary(BSTR* pVal) override;
    HRESULT put_MsgBoundary(BSTR newVal) override;
    HRESULT GetHeaderAsArray(BSTR Header, VARIANT_BOOL GetAll, VARIANT* pResult) override;
    HRESULT get_Body(BSTR* pVal) override;
    HRESULT put_Body(BSTR newVal) override;
    HRESULT get_BodyHTML(BSTR* pVal) override;
    HRESULT put_BodyHTML(BSTR newVal) override;
    HRESULT get_TimeZone(LONG* pVal) override;
    HRESULT put_TimeZone(LONG newVal) override;
    HRESULT get_Sender(BSTR* pVal) override;
    HRESULT put_Sender(BSTR newVal) override;
    HRESULT get_SenderName(BSTR* pVal) override;
    HRESULT put_SenderName(BSTR newVal) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

    // Releasing the last reference closes the message.
    void FinalRelease() { CloseMessage(); }

  private:
    void CloseMessage();
    // The body cache `*cache` filled from the first part: a text part of the wanted kind, or the
    // first such part of a multipart/alternative first part.
    void ComputeBody(BodyKind kind, std::string* cache);
    HRESULT GetBody(BodyKind kind, std::string* cache, BSTR* out);

    HeaderLines header_lines_;
    bool open_ = false;
    bool has_uuencoded_ = false;
    LONG last_error_ = ERR_SUCCESS;
    std::string message_file_;
    // The bytes of a small message file, kept from the read of Open (the buffer it was read
    // into) so that the bodies are decoded without opening the file again; none when the file is
    // larger than kKeptContentMax or was not read whole in one piece.
    std::unique_ptr<char[]> content_;
    size_t content_size_ = 0;
    size_t content_capacity_ = 0;  // of the buffer content_
    std::string boundary_;
    std::string body_;
    std::string body_html_;
    std::string sender_;
    std::string sender_name_;
    PartList parts_;
    LONG time_zone_ = 0;
    DATE date_ = 0;
};

}  // namespace orvela
