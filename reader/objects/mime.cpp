#include "mime.h"

#include "mime_text.h"

namespace orvela {
namespace {

using Decoder = MimeDecodeResult (*)(std::string_view, std::string*);
using Encoder = std::string (*)(std::string_view);

// Empty text is refused; bad encoded data gives a null string and success.
HRESULT Decode(BSTR text, Decoder decode, BSTR* out) {
    if (SysStringLen(text) == 0) return E_INVALIDARG;
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus([&] {
        std::string decoded;
        switch (decode(ToAnsi(text), &decoded)) {
            case MimeDecodeResult::kOk:
                return OutString(decoded, out);
            case MimeDecodeResult::kBadData:
                return S_OK;
            case MimeDecodeResult::kOutOfMemory:
                break;
        }
        return E_OUTOFMEMORY;
    });
}

// Never fails but for want of memory: empty text, or a failing encoder, give an empty string.
HRESULT Encode(BSTR text, Encoder encode, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus([&] {
        if (SysStringLen(text) == 0) return OutString("", out);
        return OutString(encode(ToAnsi(text)), out);
    });
}

}  // namespace

HRESULT Mime::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IMime ? S_OK : S_FALSE;
}

HRESULT Mime::DecodeBase64(BSTR base64string, BSTR* pResult) {
    return Decode(base64string, &MimeDecodeBase64, pResult);
}

HRESULT Mime::DecodeQuotedPrintable(BSTR qpString, BSTR* pResult) {
    return Decode(qpString, &MimeDecodeQuotedPrintable, pResult);
}

HRESULT Mime::EncodeBase64(BSTR String, BSTR* pResult) {
    return Encode(String, &MimeEncodeBase64, pResult);
}

HRESULT Mime::EncodeQuotedPrintable(BSTR String, BSTR* pResult) {
    return Encode(String, &MimeEncodeQuotedPrintable, pResult);
}

}  // namespace orvela
