// JSON text of stored values (form files, saved properties) that may hold file names. A text that
// is not UTF-8 (a file name's own bytes) is written with the escapes \udcXX of those bytes, as
// Python's json writes the names that os.fsdecode gives, and read back into the same bytes; every
// other text is written as JSON writers commonly write it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

// The value as compact JSON text (no spaces), texts written as above.
std::string JsonText(const nlohmann::json& value);

// JSON text made readable for a JSON reader, which refuses lone surrogate escapes: each \udcXX that
// stands for a byte (XX from 80 to ff, not after a high surrogate) is read as a character of a
// private-use block that the text does not use, and Restore turns those characters back into the
// bytes.
class EscapedBytes {
  public:
    explicit EscapedBytes(std::string_view text);
    // The text for the reader: the given one when it holds no such escape.
    const std::string& text() const { return text_; }
    // False when every private-use block is in use in the text (the text is then unchanged and its
    // escapes are refused by the reader).
    bool ok() const { return ok_; }
    // Turns the characters that stood for bytes back into the bytes, in every text and key.
    void Restore(nlohmann::json* value) const;

  private:
    std::string text_;
    char32_t base_ = 0;  // the block's first character; 0 when no escape was rewritten
    bool ok_ = true;
};

}  // namespace host
