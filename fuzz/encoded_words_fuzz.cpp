// RFC 2047 encoded words: decoding into a separate buffer of every size up to the value's own,
// in place, and word by word.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "encoded_words.h"
#include "fuzz_common.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    size_t cap = in.Byte();
    std::string value(in.Rest());
    const char* src = value.c_str();  // the value ends at its first NUL
    size_t len = std::strlen(src);

    // A buffer of exactly strlen + 1 must always do: the decoded value is never longer.
    auto exact = std::make_unique<char[]>(len + 1);
    DecodeHeaderValue(exact.get(), src, len + 1);
    if (std::strlen(exact.get()) > len) __builtin_trap();

    // Smaller buffers cut the result, never overrun it (ASan watches the heap block's end).
    size_t small = cap % (len + 2);
    auto cut = std::make_unique<char[]>(small ? small : 1);
    DecodeHeaderValue(cut.get(), src, small);
    if (small && std::strlen(cut.get()) >= small) __builtin_trap();

    // In place, as display names are decoded.
    std::string in_place(src, len);
    DecodeHeaderValue(in_place.data(), in_place.data(), len + 1);
    if (std::strcmp(in_place.c_str(), exact.get()) != 0) __builtin_trap();

    std::string via_string = DecodeHeaderValue(std::string_view(value));
    if (via_string != exact.get()) __builtin_trap();

    // Every "=?" as the start of a word, with a limit from the input.
    for (const char* p = std::strstr(src, "=?"); p; p = std::strstr(p + 1, "=?")) {
        size_t limit = cap % (std::strlen(p) + 1);
        auto dst = std::make_unique<char[]>(limit + 1);
        DecodeEncodedWord(dst.get(), p, limit);
    }
    return 0;
}
