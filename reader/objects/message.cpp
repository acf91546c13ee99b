#include "message.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "addresses.h"
#include "attachment.h"
#include "automation/bstr.h"
#include "automation/comptr.h"
#include "body.h"
#include "codecs.h"
#include "dates.h"
#include "message_layout.h"
#include "records.h"
#include "registry/objbase.h"
#include "text/ascii.h"
#include "xfile.h"

namespace orvela {

// The file layer reports a file that is not a regular one with the error that Open passes on.
static_assert(kErrorNotAFile == ERR_NOT_A_FILE);

namespace {

// The automation date of a header date: days since 30 December 1899, the time of day as the
// fraction; 0 for no date.
DATE AutomationDate(const std::optional<DateFields>& fields) {
    if (!fields) return 0;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(fields->year + 1900);
    st.wMonth = static_cast<WORD>(fields->month + 1);
    st.wDay = static_cast<WORD>(fields->day);
    st.wHour = static_cast<WORD>(fields->hour);
    st.wMinute = static_cast<WORD>(fields->minute);
    st.wSecond = static_cast<WORD>(fields->second);
    DATE date = 0;
    if (!SystemTimeToVariantTime(&st, &date)) return 0;
    return date;
}

// The reason of an address parse is passed on as the thread's last-error value, where clients
// read it; a lookup that found no header value to parse leaves the last error as it was.
constexpr int32_t kNothingParsed = -1;

// Message files up to this size stay in memory from Open to Close (see content_).
constexpr std::size_t kKeptContentMax = 64 * 1024;
void PassOnParseReason(int32_t reason) {
    if (reason != kNothingParsed) SetLastError(static_cast<DWORD>(reason));
}

}  // namespace

HRESULT Message::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IMessage ? S_OK : S_FALSE;
}

HRESULT Message::Open(BSTR EmailFile, VARIANT_BOOL* pResult) {
    if (!pResult) return E_POINTER;
    *pResult = VARIANT_FALSE;
    last_error_ = ERR_SUCCESS;
    if (open_) {
        last_error_ = ERR_ALREADY_OPEN;
        return S_OK;
    }
    if (SysStringLen(EmailFile) == 0) {
        last_error_ = ERR_INVALID_PARAMETER;
        return S_OK;
    }
    try {
        message_file_ = ToFileName(EmailFile);
    } catch (const std::bad_alloc&) {
        last_error_ = ERR_MEMORY;
        return S_OK;
    }

    // A failure from here on undoes the call: only the last error stays.
    const std::string boundary_before = boundary_;
    auto fail = [&](LONG error) {
        last_error_ = error;
        message_file_.clear();
        header_lines_.clear();
        parts_.clear();
        content_.reset();
        content_size_ = 0;
        has_uuencoded_ = false;
        boundary_ = boundary_before;
        return S_OK;
    };
    try {
        // The file is refused with EOVERFLOW when it is 2^31 bytes or more: offsets are 32-bit.
        // One open serves the header block, the pre-scan and the part walk.
        std::optional<CXFile> file;
        try {
            file.emplace(message_file_, "rt");
        } catch (const CXFileException& e) {
            return fail(e.error);
        }
        // A boundary set through MsgBoundary before Open stands unless the message names one.
        MessageLayout layout;
        layout.boundary = boundary_;
        const int32_t error = ReadMessageLayout(*file, message_file_, &layout);
        header_lines_ = std::move(layout.header_lines);
        if (error == kErrorNoHeaderBlock) return fail(ERR_INVALID_PARAMETER);
        if (error != 0) return fail(error);
        boundary_ = std::move(layout.boundary);
        has_uuencoded_ = layout.uuencoded;
        parts_ = std::move(layout.parts);
        // A small file came in with one read: the bodies are decoded from these bytes later.
        if (file->HoldsWholeFile() && file->Content().size() <= kKeptContentMax) {
            content_size_ = file->Content().size();
            content_ = file->TakeWholeFile(&content_capacity_);
        }
        PublishRecords(parts_);
    } catch (const std::bad_alloc&) {
        return fail(ERR_MEMORY);
    }
    open_ = true;
    *pResult = VARIANT_TRUE;
    return S_OK;
}

void Message::CloseMessage() {
    if (!open_) return;
    open_ = false;
    has_uuencoded_ = false;
    message_file_.clear();
    // The buffer serves the next message read on this thread.
    CXFile::ReturnBuffer(std::move(content_), content_capacity_);
    content_size_ = 0;
    header_lines_.clear();
    // Records still bound to Attachment objects live on with them.
    parts_.clear();
    boundary_.clear();
    body_.clear();
    body_html_.clear();
    sender_.clear();
    sender_name_.clear();
    time_zone_ = 0;
    date_ = 0;
}

HRESULT Message::Close() {
    CloseMessage();
    return S_OK;
}

HRESULT Message::GetHeaders(VARIANT* pResult) {
    if (!pResult) return E_POINTER;
    VariantInit(pResult);
    if (!open_) return E_FAIL;
    return GuardStatus([&] { return OutStringArray(header_lines_, pResult); });
}

HRESULT Message::GetHeader(BSTR Header, VARIANT_BOOL Decode, VARIANT_BOOL GetAll, BSTR* pResult) {
    if (!pResult) return E_POINTER;
    *pResult = nullptr;
    if (!open_) return E_FAIL;
    return GuardStatus([&] {
        std::string name = ToAnsi(Header);
        if (name.empty()) return E_INVALIDARG;
        std::optional<std::string> value = GetHeaderValue(
            header_lines_, name, IsTrue(GetAll) ? HeaderMatch::kAll : HeaderMatch::kFirst,
            IsTrue(Decode) ? EncodedWords::kDecode : EncodedWords::kKeep);
        if (!value) return S_OK;  // not found: a null string
        return OutString(*value, pResult);
    });
}

HRESULT Message::GetHeaderAsArray(BSTR Header, VARIANT_BOOL GetAll, VARIANT* pResult) {
    if (!pResult) return E_POINTER;
    VariantInit(pResult);
    return GuardStatus([&] {
        std::string name = ToAnsi(Header);
        if (name.empty()) return E_INVALIDARG;
        std::vector<std::string> values;
        FindHeaderList(name, header_lines_,
                       IsTrue(GetAll) ? HeaderMatch::kAll : HeaderMatch::kFirst,
                       HeaderValue::kStripped, &values);
        return OutStringArray(values, pResult);
    });
}

HRESULT Message::get_Date(DATE* pVal) {
    if (!pVal) return E_POINTER;
    return GuardStatus([&] {
        date_ = AutomationDate(HeaderDate(header_lines_));
        *pVal = date_;
        return S_OK;
    });
}

HRESULT Message::put_Date(DATE newVal) {
    date_ = newVal;  // the getter reads the header again
    return S_OK;
}

HRESULT Message::get_TimeZone(LONG* pVal) {
    if (!pVal) return E_POINTER;
    return GuardStatus([&] {
        time_zone_ = HeaderTimeZone(header_lines_);
        *pVal = time_zone_;
        return S_OK;
    });
}

HRESULT Message::put_TimeZone(LONG newVal) {
    time_zone_ = newVal;  // the getter reads the header again
    return S_OK;
}

HRESULT Message::GetRecipients(BSTR RecipientsField, VARIANT_BOOL Decode, VARIANT* pRecipients) {
    if (!pRecipients) return E_POINTER;
    VariantInit(pRecipients);
    return GuardStatus([&] {
        std::string field = ToAnsi(RecipientsField);
        if (field.empty()) {
            HRESULT hr = OutObjectArray(0, pRecipients);
            return FAILED(hr) ? hr : E_INVALIDARG;
        }
        int32_t reason = kNothingParsed;
        AddressList nodes =
            HeaderRecipients(header_lines_, field,
                             IsTrue(Decode) ? EncodedWords::kDecode : EncodedWords::kKeep, &reason);
        PassOnParseReason(reason);
        HRESULT hr = OutObjectArray(static_cast<ULONG>(nodes.size()), pRecipients);
        if (FAILED(hr) || nodes.empty()) return hr;
        // Recipients come from the class registry like any client's objects (the class object
        // looked up once for the array); each holds copies of its strings and outlives the
        // message.
        automation::ComPtr<IClassFactory> factory;
        if (FAILED(CoGetClassObject(CLSID_Recipient, CLSCTX_INPROC_SERVER, nullptr,
                                    IID_IClassFactory, factory.ReleaseAndGetVoidAddress())))
            return S_OK;
        for (size_t i = 0; i < nodes.size(); ++i) {
            automation::ComPtr<IRecipient> recipient;
            if (FAILED(factory->CreateInstance(nullptr, IID_IRecipient,
                                               recipient.ReleaseAndGetVoidAddress())))
                continue;
            automation::Bstr mailbox =
                automation::Bstr::FromAnsi(nodes[i].address.value_or(std::string()));
            automation::Bstr name =
                automation::Bstr::FromAnsi(nodes[i].name.value_or(std::string()));
            if (mailbox.IsNull() || name.IsNull()) {
                VariantClear(pRecipients);
                return E_OUTOFMEMORY;
            }
            recipient->put_Mailbox(mailbox.get());
            recipient->put_Name(name.get());
            hr = PutObject(pRecipients, static_cast<LONG>(i), recipient.get());
            if (FAILED(hr)) {
                VariantClear(pRecipients);
                return hr;
            }
        }
        return S_OK;
    });
}

HRESULT Message::get_LastError(LONG* pVal) {
    return OutValue(last_error_, pVal);
}

HRESULT Message::put_LastError(LONG newVal) {
    last_error_ = newVal;
    return S_OK;
}

HRESULT Message::GetPartsCount(LONG* lResult) {
    return OutValue(static_cast<LONG>(parts_.size()), lResult);
}

HRESULT Message::GetAttachments(VARIANT* pParts) {
    if (!pParts) return E_POINTER;
    VariantInit(pParts);
    return GuardStatus([&] { return MakeAttachmentArray(parts_, pParts); });
}

HRESULT Message::get_MsgBoundary(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return GuardStatus([&] { return OutString(boundary_, pVal); });
}

HRESULT Message::put_MsgBoundary(BSTR newVal) {
    return GuardStatus([&] {
        std::string text = ToAnsi(newVal);
        if (!text.empty()) boundary_ = std::move(text);
        return S_OK;
    });
}

void Message::ComputeBody(BodyKind kind, std::string* cache) {
    if (!content_) {
        LoadBodyText(nullptr, message_file_, parts_, kind, cache);
        return;
    }
    CXFile kept(CXFile::Memory{std::string_view(content_.get(), content_size_)});
    LoadBodyText(&kept, message_file_, parts_, kind, cache);
}

HRESULT Message::GetBody(BodyKind kind, std::string* cache, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus([&] {
        if (cache->empty()) ComputeBody(kind, cache);
        return OutString(*cache, out);
    });
}

HRESULT Message::get_Body(BSTR* pVal) {
    return GetBody(BodyKind::kPlain, &body_, pVal);
}

HRESULT Message::put_Body(BSTR newVal) {
    return GuardStatus([&] {
        body_ = ToAnsi(newVal);
        return S_OK;
    });
}

HRESULT Message::get_BodyHTML(BSTR* pVal) {
    return GetBody(BodyKind::kHtml, &body_html_, pVal);
}

HRESULT Message::put_BodyHTML(BSTR newVal) {
    return GuardStatus([&] {
        body_html_ = ToAnsi(newVal);
        return S_OK;
    });
}

HRESULT Message::get_Sender(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return GuardStatus([&] {
        if (sender_.empty()) {
            int32_t reason = kNothingParsed;
            sender_ = HeaderSender(header_lines_, &reason);
            PassOnParseReason(reason);
        }
        return OutString(sender_, pVal);
    });
}

HRESULT Message::put_Sender(BSTR newVal) {
    return GuardStatus([&] {
        sender_ = ToAnsi(newVal);
        return S_OK;
    });
}

HRESULT Message::get_SenderName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return GuardStatus([&] {
        if (sender_name_.empty()) {
            int32_t reason = kNothingParsed;
            sender_name_ = HeaderSenderName(header_lines_, &reason);
            PassOnParseReason(reason);
        }
        return OutString(sender_name_, pVal);
    });
}

HRESULT Message::put_SenderName(BSTR newVal) {
    return GuardStatus([&] {
        sender_name_ = ToAnsi(newVal);
        return S_OK;
    });
}

}  // namespace orvela
