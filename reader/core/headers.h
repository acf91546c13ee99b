// The header block of a message (or of a part) as raw lines, and the lookups that every
// header-related operation of the reader rests on: a header's value by name, the list of its
// occurrences, and the main value or one parameter of a structured header such as content-type.
//
// Header names are matched through a key: the name followed by ": ", unless the name already
// contains ": ". A line is an occurrence when it begins with the key, ASCII letter case ignored.
// So "Subject" finds "SUBJECT: Hi" but not "Subject:Hi" nor "Subject : Hi".
//
// Values are text: each line contributes to a value only up to its first NUL byte, so a raw
// value, its decoded form and the parameters read from it all end where a C string would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvela {

// One entry per physical line, in file order, without terminators; a continuation line (leading
// space or TAB) is an entry of its own and keeps its white space. No entry is empty. Lists that
// the part parser makes may hold a copied header as one entry with LF inside.
using HeaderLines = std::vector<std::string>;

// Highest line index that ReadHeaderBlock keeps for a message: at most 256 header lines.
inline constexpr int32_t kMaxHeaderIndex = 255;

// Which occurrences of a header a lookup takes: the first one, or every one in file order.
enum class HeaderMatch { kFirst, kAll };

// What an occurrence contributes to a value: the text after the key, or the whole line with the
// header's name.
enum class HeaderValue { kStripped, kWholeLine };

// Whether RFC 2047 encoded words in a value are decoded (DecodeHeaderValue) or kept as written.
enum class EncodedWords { kKeep, kDecode };

// Appends the file's first header block (up to the first empty line or the end of the file) to
// `*lines`, keeping lines 0..kMaxHeaderIndex; the rest of a longer block is not read. Returns 0,
// or the operating system's error code of the failed open or read (ENOENT, EACCES, EOVERFLOW for
// a file of 2^31 bytes or more ...); lines appended before a failure stay. Never throws.
int32_t ReadHeaderBlock(const std::string& file_name, HeaderLines* lines);

class CXFile;
// The same over a file the caller opened, read from the start; the file stays open for the next
// pass over it (a message's Open reads its file once for the header block and the parts).
int32_t ReadHeaderBlock(CXFile& file, HeaderLines* lines);

// Value of header `name`: with HeaderValue::kStripped the text after the key, with WholeLine the
// whole line. Continuation lines follow with LF before each. With HeaderMatch::kAll every
// occurrence, each after the first preceded by LF. `*out` is replaced; true when it is not empty
// (an occurrence with nothing after the key counts as absent).
bool FindHeader(std::string_view name, const HeaderLines& lines, HeaderMatch match,
                HeaderValue form, std::string* out);

// The occurrences of header `name` as separate entries appended to `*list` (each with its
// continuation lines joined by LF). With HeaderMatch::kFirst the first occurrence is appended even
// when empty; with All empty occurrences are left out. True when `*list` is not empty.
bool FindHeaderList(std::string_view name, const HeaderLines& lines, HeaderMatch match,
                    HeaderValue form, std::vector<std::string>* list);

// Parameter `param_name` of the first occurrence of header `header_name` (its whole line with its
// continuation lines), or its main value when `param_name` is the header's own name. Found: `*out`
// takes the value, decoded from RFC 2047 encoded words when `words` says so. Not found: `*out` is
// left as it was. True when `*out` is not empty afterwards.
bool GetHeaderParam(const HeaderLines& lines, std::string_view header_name,
                    std::string_view param_name, EncodedWords words, std::string* out);

// Parameter `param_name` of one header occurrence `value` (whole line, with its name). The line is
// cut into tokens at semicolons that are neither escaped by a backslash nor inside a double-quoted
// string; the first token is the line itself up to the first cut, so the header's own name finds
// the main value. A token matches when it begins with `param_name` (ASCII case ignored; a prefix
// match). The text after the name, an optional "=" or ":" and white space is unquoted: double
// quotes removed, a backslash removed and the character after it kept.
// A parameter written in the extended form of RFC 2231 gives its decoded value instead: the one
// piece "name*=charset'language'text" or the sections "name*0*=", "name*1=", ... joined in order
// of their numbers (up to the first gap); percent escapes are undone in the sections marked "*"
// and their bytes cleaned up as encoded words are for the charset that the first section names.
// A token whose name is followed by a section marker ("*") counts only in that form: when its
// section cannot be used (a number of 1000 or more, a leading zero, anything but decimal digits,
// sections that do not start at 0) it is passed over, and a later plain parameter of the name
// still matches.
// True when found, with the text in `*out_text`; otherwise `*out_text` is untouched.
bool ExtractParam(std::string_view value, std::string_view param_name, std::string* out_text);

// The 8-bit side of a header getter: the value after the key, FindHeader(name, lines, match,
// HeaderValue::kStripped), decoded from RFC 2047 encoded words when `words` says so
// (DecodeHeaderValue). nullopt when the header is not found (the getter then returns a null
// string).
std::optional<std::string> GetHeaderValue(const HeaderLines& lines, std::string_view name,
                                          HeaderMatch match, EncodedWords words);

}  // namespace orvela
