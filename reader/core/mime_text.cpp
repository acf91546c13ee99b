// String-level base64 and quoted-printable coding for the Mime object, built on the byte codecs.
// Texts are 8-bit and end at their first NUL byte, as they do once converted from the automation
// strings; decoded results likewise end at the first NUL byte they hold.

#include "mime_text.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codecs.h"

namespace orvela {
namespace {

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, std::min(text.size(), text.find('\0')));
}

std::unique_ptr<char[]> TryAllocate(std::size_t size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

// Hands the decoded bytes up to their first NUL to the caller.
MimeDecodeResult TakeDecoded(std::string_view decoded, std::string* out) {
    try {
        *out = UpToNul(decoded);
    } catch (const std::bad_alloc&) {
        return MimeDecodeResult::kOutOfMemory;
    }
    return MimeDecodeResult::kOk;
}

}  // namespace

int EncodeBase64Text(std::string_view text, std::string* out) {
    text = UpToNul(text);
    out->clear();
    std::size_t size = (text.size() + 2) / 3 * 4 + 2;
    std::unique_ptr<char[]> buffer = TryAllocate(size + 2);
    if (!buffer) return -1;
    std::size_t n = 0;
    int result = EncodeBase64Bytes(text.data(), text.size(), buffer.get(), size, &n);
    if (result != 0) return result;
    try {
        out->assign(buffer.get(), n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int EncodeQText(std::string_view text, std::string* out) {
    text = UpToNul(text);
    out->clear();
    std::size_t needed = 0;
    EncodeQBytes(text.data(), text.size(), nullptr, 0, &needed);
    std::unique_ptr<char[]> buffer = TryAllocate(needed + 1);
    if (!buffer) return -1;
    std::size_t n = 0;
    EncodeQBytes(text.data(), text.size(), buffer.get(), needed + 1, &n);
    try {
        out->assign(buffer.get(), std::min(n, needed));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

MimeDecodeResult MimeDecodeBase64(std::string_view text, std::string* out) {
    text = UpToNul(text);
    if (text.empty()) {
        out->clear();
        return MimeDecodeResult::kOk;
    }
    std::size_t capacity = (text.size() + 3) / 4 * 3;
    std::unique_ptr<char[]> buffer = TryAllocate(capacity + 1);
    if (!buffer) return MimeDecodeResult::kOutOfMemory;
    std::size_t n = 0;
    if (DecodeBase64Bytes(text.data(), text.size(), buffer.get(), capacity, &n) != 0) {
        return MimeDecodeResult::kBadData;
    }
    return TakeDecoded(std::string_view(buffer.get(), n), out);
}

MimeDecodeResult MimeDecodeQuotedPrintable(std::string_view text, std::string* out) {
    text = UpToNul(text);
    if (text.empty()) {
        out->clear();
        return MimeDecodeResult::kOk;
    }
    // Every byte decodes to at most one, and every LF becomes CR LF; one more for the NUL.
    std::size_t capacity = text.size() + std::count(text.begin(), text.end(), '\n') + 1;
    std::unique_ptr<char[]> buffer = TryAllocate(capacity);
    if (!buffer) return MimeDecodeResult::kOutOfMemory;
    std::size_t n = 0;
    if (DecodeQPBytes(text.data(), text.size(), buffer.get(), &n) != 0) {
        return MimeDecodeResult::kBadData;
    }
    return TakeDecoded(std::string_view(buffer.get(), n), out);
}

std::string MimeEncodeBase64(std::string_view text) {
    std::string out;
    if (EncodeBase64Text(text, &out) != 0) out.clear();
    return out;
}

std::string MimeEncodeQuotedPrintable(std::string_view text) {
    std::string out;
    if (EncodeQText(text, &out) != 0) out.clear();
    return out;
}

}  // namespace orvela
