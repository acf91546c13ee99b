// Encoded words (=?charset?encoding?text?=) in header values.
//
// Decoding turns each complete encoded word into its bytes, drops white space between adjacent
// words and copies all other text unchanged. No character set is converted: the charset only
// decides which bytes the cleanup replaces by "?" (control bytes and DEL always; bytes 0x80 to
// 0x9F too unless the charset is UTF-8 or Windows-1252). A word whose encoding letter is neither
// B nor Q keeps its raw text. The decoded value is never longer than the raw one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvela {

// Decodes the NUL-terminated value src into dst, writing at most size - 1 bytes and a NUL (nothing
// when size is 0). dst may be a separate buffer or src itself (in-place decoding); a buffer of
// strlen(src) + 1 bytes always suffices.
void DecodeHeaderValue(char* dst, const char* src, std::size_t size);

// The same on a string; the value ends at its first NUL byte, if it holds one.
std::string DecodeHeaderValue(std::string_view value);

// Decodes the one encoded word at the start of word (which points at its "=?" and runs on to the
// end of the NUL-terminated value) into dst: at most limit bytes and a NUL. Returns 0, or -1 with
// nothing written for an encoding letter other than B or Q.
int DecodeEncodedWord(char* dst, const char* word, std::size_t limit);

// The cleanup that text decoded from a declared charset goes through before it joins a header
// value (an encoded word's bytes, a percent-encoded parameter's): from byte `from` of *text on,
// control bytes and DEL become "?", and so do the bytes 0x80 to 0x9F unless the charset is UTF-8 or
// Windows-1252. No character set is converted.
void CleanDecodedText(std::string_view charset, std::size_t from, std::string* text);

}  // namespace orvela
