// Base64 and quoted-printable coding of whole strings, as the Mime object offers it. These
// functions hold the 8-bit side of the Mime members; the object only converts between wide and
// 8-bit strings and maps the results to status codes.
#pragma once

#include <string>
#include <string_view>

namespace orvela {

// Base64 of `text` (up to its first NUL byte) as one unbroken line with its pad characters.
// Returns 0, or -1 when the work buffer cannot be had (then `out` is left empty).
int EncodeBase64Text(std::string_view text, std::string* out);

// The "Q" form of encoded words of `text` (up to its first NUL byte): a space becomes "_"; "=",
// "?", "_" and every byte outside printable ASCII become "=" and two upper-case hex digits; no
// line is broken. Returns 0, or -1 when the work buffer cannot be had.
int EncodeQText(std::string_view text, std::string* out);

enum class MimeDecodeResult {
    kOk,           // `out` holds the decoded text (possibly empty)
    kBadData,      // the input was not valid encoded data: the client gets a null string
    kOutOfMemory,  // the work buffer could not be had
};

// Decodes base64 or quoted-printable text (up to its first NUL byte) into `out`, which receives
// the decoded bytes up to their first NUL byte. Empty text gives kOk with an empty result.
// `out` is written only on kOk.
MimeDecodeResult MimeDecodeBase64(std::string_view text, std::string* out);
MimeDecodeResult MimeDecodeQuotedPrintable(std::string_view text, std::string* out);

// The encoding members: the encoded text, or an empty string when the text is empty or the
// encoder fails. They never fail.
std::string MimeEncodeBase64(std::string_view text);
std::string MimeEncodeQuotedPrintable(std::string_view text);

}  // namespace orvela
