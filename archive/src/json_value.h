// A small JSON reader for the records that the JSON-lines writer makes (jsonl.h): a whole line
// into a tree of values. Strings come out as UTF-8 bytes, except that a lone \udc80..\udcff
// escape gives back the byte it stands for (a path's byte that is not UTF-8); any other lone
// surrogate becomes U+FFFD.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvela::archive {

struct JsonValue {
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
    Type type = Type::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue, std::less<>> members;

    // The member `key` of an object; a null value when there is none.
    const JsonValue& operator[](std::string_view key) const;
    bool IsNull() const { return type == Type::kNull; }
};

// Parses one JSON text (surrounding white space allowed). False when it is not well formed.
bool ParseJson(std::string_view text, JsonValue* out);

}  // namespace orvela::archive
