// What a client compiles against to use Orvela early bound: the class and interface identifiers,
// the enumerations and the four interfaces in the order of their function tables. Dispatch ids
// start at 1 in each interface; a property's get and put share one id.
#pragma once

#include "automation/comptr.h"
#include "automation/unknwn.h"

namespace orvela {

// {5BF15606-0476-421B-B5E0-D454A96D2D09}
constexpr GUID LIBID_ORVELALib = {
    0x5BF15606, 0x0476, 0x421B, {0xB5, 0xE0, 0xD4, 0x54, 0xA9, 0x6D, 0x2D, 0x09}};

// {01DE7468-5E26-48E2-BCBC-6F87B9485372}
constexpr IID IID_IMessage = {
    0x01DE7468, 0x5E26, 0x48E2, {0xBC, 0xBC, 0x6F, 0x87, 0xB9, 0x48, 0x53, 0x72}};
// {0DFBA666-3B9D-4ACF-A1F4-2D58BEFBCDA8}
constexpr IID IID_IRecipient = {
    0x0DFBA666, 0x3B9D, 0x4ACF, {0xA1, 0xF4, 0x2D, 0x58, 0xBE, 0xFB, 0xCD, 0xA8}};
// {A32C938B-9F1F-4F93-A67B-A8A09179FF34}
constexpr IID IID_IAttachment = {
    0xA32C938B, 0x9F1F, 0x4F93, {0xA6, 0x7B, 0xA8, 0xA0, 0x91, 0x79, 0xFF, 0x34}};
// {034A0894-22D0-4C39-99C4-D21AF328CA4A}
constexpr IID IID_IMime = {
    0x034A0894, 0x22D0, 0x4C39, {0x99, 0xC4, 0xD2, 0x1A, 0xF3, 0x28, 0xCA, 0x4A}};

// {44D50CF8-5BF9-4CDD-8D0C-44C461EDEF40}
constexpr CLSID CLSID_Message = {
    0x44D50CF8, 0x5BF9, 0x4CDD, {0x8D, 0x0C, 0x44, 0xC4, 0x61, 0xED, 0xEF, 0x40}};
// {0B3BE5B9-20DD-4C75-BD8A-0C699E0DCDCB}
constexpr CLSID CLSID_Recipient = {
    0x0B3BE5B9, 0x20DD, 0x4C75, {0xBD, 0x8A, 0x0C, 0x69, 0x9E, 0x0D, 0xCD, 0xCB}};
// {0C86FD35-E17B-4430-864E-8ECC0653C1A8}
constexpr CLSID CLSID_Attachment = {
    0x0C86FD35, 0xE17B, 0x4430, {0x86, 0x4E, 0x8E, 0xCC, 0x06, 0x53, 0xC1, 0xA8}};
// {74E4D5F6-CD55-4961-AB10-20040CB07CC6}
constexpr CLSID CLSID_Mime = {
    0x74E4D5F6, 0xCD55, 0x4961, {0xAB, 0x10, 0x20, 0x04, 0x0C, 0xB0, 0x7C, 0xC6}};

// Values of IMessage.LastError besides the operating system's error codes.
enum OrvelaError : LONG {
    ERR_SUCCESS = 0,
    ERR_NOT_OPEN = 512,
    ERR_ALREADY_OPEN = 513,
    ERR_INVALID_PARAMETER = 514,
    ERR_MEMORY = 515,
    // The message file is not a regular file: a pipe, a device or a socket, which could block a
    // read or never end (a folder gives the system's own code, EISDIR).
    ERR_NOT_A_FILE = 516,
    // IAttachment.GetAttachments: the delimiter lines of the part's boundary do not lie inside the
    // part (they belong to another level of the message), so it has no parts of its own. Passed
    // on as the thread's last-error value with the empty list.
    ERR_PARTS_OUTSIDE = 517,
};

// Transfer encodings of a part, IAttachment.Encoding.
enum OrvEncoding : LONG {
    ENC_UNKNOWN = 0,
    ENC_7BIT = 1,
    ENC_8BIT = 2,
    ENC_QUOTEDPRINTABLE = 3,
    ENC_BASE64 = 4,
    ENC_BINARY = 5,
    ENC_UUENCODED = 6,
    ENC_BINHEX = 7,
};

// Booleans are automation booleans: -1 true, 0 false. An argument counts as true only when it is
// -1 (IAttachment.Extract's Decode is the one exception: any non-zero value decodes). Enumerated
// values travel as LONG.

struct IMessage : IDispatch {
    virtual HRESULT Open(BSTR EmailFile, VARIANT_BOOL* pResult) = 0;  // 1
    virtual HRESULT Close() = 0;                                      // 2
    virtual HRESULT GetHeaders(VARIANT* pResult) = 0;                 // 3
    virtual HRESULT GetHeader(BSTR Header, VARIANT_BOOL Decode, VARIANT_BOOL GetAll,
                              BSTR* pResult) = 0;  // 4
    virtual HRESULT get_Date(DATE* pVal) = 0;      // 5
    virtual HRESULT put_Date(DATE newVal) = 0;     // 5
    virtual HRESULT GetRecipients(BSTR RecipientsField, VARIANT_BOOL Decode,
                                  VARIANT* pRecipients) = 0;                                   // 6
    virtual HRESULT get_LastError(LONG* pVal) = 0;                                             // 7
    virtual HRESULT put_LastError(LONG newVal) = 0;                                            // 7
    virtual HRESULT GetPartsCount(LONG* lResult) = 0;                                          // 8
    virtual HRESULT GetAttachments(VARIANT* pParts) = 0;                                       // 9
    virtual HRESULT get_MsgBoundary(BSTR* pVal) = 0;                                           // 10
    virtual HRESULT put_MsgBoundary(BSTR newVal) = 0;                                          // 10
    virtual HRESULT GetHeaderAsArray(BSTR Header, VARIANT_BOOL GetAll, VARIANT* pResult) = 0;  // 11
    virtual HRESULT get_Body(BSTR* pVal) = 0;                                                  // 12
    virtual HRESULT put_Body(BSTR newVal) = 0;                                                 // 12
    virtual HRESULT get_BodyHTML(BSTR* pVal) = 0;                                              // 13
    virtual HRESULT put_BodyHTML(BSTR newVal) = 0;                                             // 13
    virtual HRESULT get_TimeZone(LONG* pVal) = 0;                                              // 14
    virtual HRESULT put_TimeZone(LONG newVal) = 0;                                             // 14
    virtual HRESULT get_Sender(BSTR* pVal) = 0;                                                // 15
    virtual HRESULT put_Sender(BSTR newVal) = 0;                                               // 15
    virtual HRESULT get_SenderName(BSTR* pVal) = 0;                                            // 16
    virtual HRESULT put_SenderName(BSTR newVal) = 0;                                           // 16

  protected:
    ~IMessage() = default;
};

struct IAttachment : IDispatch {
    virtual HRESULT get_DataPtr(LONG* pVal) = 0;                                     // 1
    virtual HRESULT put_DataPtr(LONG newVal) = 0;                                    // 1
    virtual HRESULT GetHeader(BSTR Header, VARIANT_BOOL Decode, BSTR* pResult) = 0;  // 2
    virtual HRESULT GetHeaders(VARIANT* pResult) = 0;                                // 3
    virtual HRESULT get_ContentType(BSTR* pVal) = 0;                                 // 4
    virtual HRESULT put_ContentType(BSTR newVal) = 0;                                // 4
    virtual HRESULT get_ContentDisposition(BSTR* pVal) = 0;                          // 5
    virtual HRESULT put_ContentDisposition(BSTR newVal) = 0;                         // 5
    virtual HRESULT get_ContentID(BSTR* pVal) = 0;                                   // 6
    virtual HRESULT put_ContentID(BSTR newVal) = 0;                                  // 6
    virtual HRESULT get_ContentLocation(BSTR* pVal) = 0;                             // 7
    virtual HRESULT put_ContentLocation(BSTR newVal) = 0;                            // 7
    virtual HRESULT get_Charset(BSTR* pVal) = 0;                                     // 8
    virtual HRESULT put_Charset(BSTR newVal) = 0;                                    // 8
    virtual HRESULT GetAttachments(VARIANT* pParts) = 0;                             // 9
    virtual HRESULT get_Boundary(BSTR* pVal) = 0;                                    // 10
    virtual HRESULT put_Boundary(BSTR newVal) = 0;                                   // 10
    virtual HRESULT get_Number(LONG* pVal) = 0;                                      // 11
    virtual HRESULT put_Number(LONG newVal) = 0;                                     // 11
    virtual HRESULT get_Encoding(LONG* pVal) = 0;                                    // 12
    virtual HRESULT put_Encoding(LONG newVal) = 0;                                   // 12
    virtual HRESULT get_TransferEncoding(BSTR* pVal) = 0;                            // 13
    virtual HRESULT put_TransferEncoding(BSTR newVal) = 0;                           // 13
    virtual HRESULT get_Filename(BSTR* pVal) = 0;                                    // 14
    virtual HRESULT put_Filename(BSTR newVal) = 0;                                   // 14
    virtual HRESULT IsMultipartAlternative(VARIANT_BOOL* pResult) = 0;               // 15
    virtual HRESULT Extract(BSTR OutputFileName, VARIANT_BOOL Decode,
                            VARIANT_BOOL* pResult) = 0;       // 16
    virtual HRESULT get_AutoDecode(VARIANT_BOOL* pVal) = 0;   // 17
    virtual HRESULT put_AutoDecode(VARIANT_BOOL newVal) = 0;  // 17
    virtual HRESULT IsText(VARIANT_BOOL* pResult) = 0;        // 18
    virtual HRESULT IsHTML(VARIANT_BOOL* pResult) = 0;        // 19
    virtual HRESULT GetSize(LONG* lSize) = 0;                 // 20

  protected:
    ~IAttachment() = default;
};

struct IRecipient : IDispatch {
    virtual HRESULT get_Name(BSTR* pVal) = 0;       // 1
    virtual HRESULT put_Name(BSTR newVal) = 0;      // 1
    virtual HRESULT get_Mailbox(BSTR* pVal) = 0;    // 2
    virtual HRESULT put_Mailbox(BSTR newVal) = 0;   // 2
    virtual HRESULT get_Domain(BSTR* pVal) = 0;     // 3
    virtual HRESULT put_Domain(BSTR newVal) = 0;    // 3, E_NOTIMPL
    virtual HRESULT get_Username(BSTR* pVal) = 0;   // 4
    virtual HRESULT put_Username(BSTR newVal) = 0;  // 4, E_NOTIMPL

  protected:
    ~IRecipient() = default;
};

struct IMime : IDispatch {
    virtual HRESULT DecodeBase64(BSTR base64string, BSTR* pResult) = 0;       // 1
    virtual HRESULT DecodeQuotedPrintable(BSTR qpString, BSTR* pResult) = 0;  // 2
    virtual HRESULT EncodeBase64(BSTR String, BSTR* pResult) = 0;             // 3
    virtual HRESULT EncodeQuotedPrintable(BSTR String, BSTR* pResult) = 0;    // 4

  protected:
    ~IMime() = default;
};

}  // namespace orvela

// The interface identifiers as ComPtr and the object model look them up.
AUTOMATION_INTERFACE_IID(orvela::IMessage, orvela::IID_IMessage);
AUTOMATION_INTERFACE_IID(orvela::IAttachment, orvela::IID_IAttachment);
AUTOMATION_INTERFACE_IID(orvela::IRecipient, orvela::IID_IRecipient);
AUTOMATION_INTERFACE_IID(orvela::IMime, orvela::IID_IMime);
