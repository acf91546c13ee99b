#include "message.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "addresses.h"
#include "attachment.h"
#include "automation/bstr.h"
#include "automation/comptr.h"
#include "codecs.h"
#include "dates.h"
#include "records.h"
#include "registry/objbase.h"
#include "xfile.h"

namespace orvela {

// The file layer reports a file that is not a regular one with the error that Open passes on.
static_assert(kErrorNotAFile == ERR_NOT_A_FILE);

namespace {

// A body is read in windows of this size: whatever the size of the message, only the part's own
// range passes through memory, and only once.
constexpr size_t kReadWindow = 64 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Hands the bytes of [start, end) of the message file to `sink` window by window, up to the first
// NUL byte. The file is `open` when the caller has it open already, otherwise it is opened here for
// this range. False when the file cannot be opened or read.
template <class Sink>
bool ReadFileRange(CXFile* open, const std::string& fileName, int32_t start, int32_t end,
                   Sink&& sink) {
    if (end <= start) return true;
    try {
        std::optional<CXFile> own;
        CXFile& file = open ? *open : own.emplace(fileName, CXFile::ForRange{});
        file.seek(start);
        int64_t left = static_cast<int64_t>(end) - start;
        // A small part takes a window of its own size.
        const size_t size = static_cast<size_t>(std::min<int64_t>(left, kReadWindow));
        std::unique_ptr<char[]> window(new char[size]);
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<int64_t>(left, kReadWindow));
            size_t got = file.read(window.get(), want);
            if (got == 0) break;
            const char* nul = static_cast<const char*>(std::memchr(window.get(), 0, got));
            sink(window.get(), nul ? static_cast<size_t>(nul - window.get()) : got);
            if (nul || got < want) break;
            left -= static_cast<int64_t>(got);
        }
        return true;
    } catch (const CXFileException&) {
        return false;
    }
}

// Runs the range through a streaming decoder (Base64Decoder or QPDecoder) into `text`.
template <class Decoder>
bool DecodeRange(CXFile* open, const CMimePart& part, Decoder& decoder, std::string& text) {
    std::string chunk;
    bool read = ReadFileRange(open, part.messageFile, part.start, part.end,
                              [&](const char* data, size_t n) {
                                  chunk.resize(decoder.MaxOutput(n));
                                  size_t k = decoder.feed(data, n, chunk.data());
                                  text.append(chunk.data(), k);
                              });
    if (!read) return false;
    chunk.resize(decoder.MaxOutput(0));
    text.append(chunk.data(), decoder.finish(chunk.data()));
    if (decoder.bad()) return false;
    text.resize(std::min(text.size(), text.find('\0')));
    return true;
}

bool LoadPartTextFrom(CXFile* open, CMimePart& part, std::string& out) {
    const std::string encoding = part.TransferEncoding();
    std::string text;
    if (EqualsNoCase(encoding, "quoted-printable")) {
        QPDecoder decoder;
        if (!DecodeRange(open, part, decoder, text)) return false;
    } else if (EqualsNoCase(encoding, "base64")) {
        Base64Decoder decoder;
        if (!DecodeRange(open, part, decoder, text)) return false;
    } else {
        // Taken as it stands; a part that cannot be read, or holds nothing, leaves `out` as it
        // was.
        ReadFileRange(open, part.messageFile, part.start, part.end,
                      [&](const char* data, size_t n) { text.append(data, n); });
        if (text.empty()) return true;
    }
    out = std::move(text);
    return true;
}

}  // namespace

bool LoadPartText(CMimePart& part, std::string& out) {
    return LoadPartTextFrom(nullptr, part, out);
}

HRESULT Message::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IMessage ? S_OK : S_FALSE;
}

HRESULT Message::Open(BSTR EmailFile, VARIANT_BOOL* pResult) {
    if (!pResult) return E_POINTER;
    *pResult = VARIANT_FALSE;
    lastError_ = ERR_SUCCESS;
    if (open_) {
        lastError_ = ERR_ALREADY_OPEN;
        return S_OK;
    }
    if (SysStringLen(EmailFile) == 0) {
        lastError_ = ERR_INVALID_PARAMETER;
        return S_OK;
    }
    try {
        messageFile_ = ToAnsi(EmailFile);
    } catch (const std::bad_alloc&) {
        lastError_ = ERR_MEMORY;
        return S_OK;
    }

    // A failure from here on undoes the call: only the last error stays.
    const std::string boundaryBefore = boundary_;
    auto fail = [&](LONG error) {
        lastError_ = error;
        messageFile_.clear();
        headerLines_.clear();
        parts_.clear();
        hasUuencoded_ = false;
        boundary_ = boundaryBefore;
        return S_OK;
    };
    try {
        // The file is refused with EOVERFLOW when it is 2^31 bytes or more: offsets are 32-bit.
        // One open serves the header block, the pre-scan and the part walk.
        std::optional<CXFile> file;
        try {
            file.emplace(messageFile_, "rt");
        } catch (const CXFileException& e) {
            return fail(e.error);
        }
        int32_t error = ReadHeaderBlock(*file, headerLines_, kMaxHeaderIndex);
        if (error != 0) return fail(error);
        if (headerLines_.empty()) return fail(ERR_INVALID_PARAMETER);

        // A boundary set through MsgBoundary before Open stands unless the message names one.
        std::string contentType;
        if (FindHeader("content-type", headerLines_, false, true, contentType))
            GetHeaderParam(boundary_, headerLines_, "content-type", "boundary", false);

        if (boundary_.empty()) {
            int found = ScanForUuencode(*file, error);
            if (found < 0) return fail(error);
            hasUuencoded_ = found == 1;
        } else {
            hasUuencoded_ = false;
        }
        if (!ParseParts(*file, messageFile_, headerLines_, boundary_, !hasUuencoded_, parts_,
                        error))
            return fail(error);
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
    hasUuencoded_ = false;
    messageFile_.clear();
    headerLines_.clear();
    // Records still bound to Attachment objects live on with them.
    parts_.clear();
    boundary_.clear();
    body_.clear();
    bodyHtml_.clear();
    sender_.clear();
    senderName_.clear();
    timeZone_ = 0;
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
    return GuardStatus([&] { return OutStringArray(headerLines_, pResult); });
}

HRESULT Message::GetHeader(BSTR Header, VARIANT_BOOL Decode, VARIANT_BOOL GetAll, BSTR* pResult) {
    if (!pResult) return E_POINTER;
    *pResult = nullptr;
    if (!open_) return E_FAIL;
    return GuardStatus([&] {
        std::string name = ToAnsi(Header);
        if (name.empty()) return E_INVALIDARG;
        std::optional<std::string> value =
            GetHeaderValue(headerLines_, name, IsTrue(GetAll), IsTrue(Decode));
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
        FindHeaderList(name, headerLines_, IsTrue(GetAll), true, values);
        return OutStringArray(values, pResult);
    });
}

HRESULT Message::get_Date(DATE* pVal) {
    if (!pVal) return E_POINTER;
    return GuardStatus([&] {
        date_ = HeaderDate(headerLines_);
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
        timeZone_ = HeaderTimeZone(headerLines_);
        *pVal = timeZone_;
        return S_OK;
    });
}

HRESULT Message::put_TimeZone(LONG newVal) {
    timeZone_ = newVal;  // the getter reads the header again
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
        AddressList nodes = HeaderRecipients(headerLines_, field, IsTrue(Decode));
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
    if (!pVal) return E_POINTER;
    *pVal = lastError_;
    return S_OK;
}

HRESULT Message::put_LastError(LONG newVal) {
    lastError_ = newVal;
    return S_OK;
}

HRESULT Message::GetPartsCount(LONG* lResult) {
    if (!lResult) return E_POINTER;
    *lResult = static_cast<LONG>(parts_.size());
    return S_OK;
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

void Message::ComputeBody(std::string& cache, bool (CMimePart::*wanted)()) {
    // Only the first part is looked at.
    if (parts_.empty()) return;
    CMimePart& first = *parts_.front();
    if (first.IsMultipartAlternative()) {
        // One open of the file serves the walk over the alternatives and the read of the text.
        std::optional<CXFile> file;
        try {
            file.emplace(messageFile_, "rt");
        } catch (const CXFileException&) {
            return;
        }
        PartList alternatives;
        int32_t error = 0;
        const std::string boundary = first.Boundary();
        if (!ParseParts(*file, messageFile_, first.headerLines, boundary, true, alternatives,
                        error))
            return;
        for (const std::shared_ptr<CMimePart>& part : alternatives)
            if ((part.get()->*wanted)() && LoadPartTextFrom(&*file, *part, cache)) return;
    } else if ((first.*wanted)()) {
        LoadPartText(first, cache);
    }
}

HRESULT Message::GetBody(std::string& cache, bool (CMimePart::*wanted)(), BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus([&] {
        if (cache.empty()) ComputeBody(cache, wanted);
        return OutString(cache, out);
    });
}

HRESULT Message::get_Body(BSTR* pVal) {
    return GetBody(body_, &CMimePart::IsText, pVal);
}

HRESULT Message::put_Body(BSTR newVal) {
    return GuardStatus([&] {
        body_ = ToAnsi(newVal);
        return S_OK;
    });
}

HRESULT Message::get_BodyHTML(BSTR* pVal) {
    return GetBody(bodyHtml_, &CMimePart::IsHTML, pVal);
}

HRESULT Message::put_BodyHTML(BSTR newVal) {
    return GuardStatus([&] {
        bodyHtml_ = ToAnsi(newVal);
        return S_OK;
    });
}

HRESULT Message::get_Sender(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return GuardStatus([&] {
        if (sender_.empty()) sender_ = HeaderSender(headerLines_);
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
        if (senderName_.empty()) senderName_ = HeaderSenderName(headerLines_);
        return OutString(senderName_, pVal);
    });
}

HRESULT Message::put_SenderName(BSTR newVal) {
    return GuardStatus([&] {
        senderName_ = ToAnsi(newVal);
        return S_OK;
    });
}

}  // namespace orvela
