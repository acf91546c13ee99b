// The base64 codec: the one-shot decoder, the streaming decoder fed in pieces (which must give the
// same bytes and the same verdict), every vector path against the scalar reference (the same
// bytes, verdict and untouched rest of the buffer), the text wrapper, and encoding followed by
// decoding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs.h"
#include "fuzz_common.h"
#include "mime_text.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // Small pieces cross every group and escape; pieces of 128 bytes and more let the vector
    // paths take whole blocks inside one piece.
    const uint8_t piece_byte = in.Byte();
    size_t piece = piece_byte < 128 ? piece_byte % 17 + 1 : piece_byte;
    std::string_view text = in.Rest();

    size_t cap = (text.size() + 3) / 4 * 3;
    std::vector<char> one(cap + 1);
    size_t n = 0;
    int rc = DecodeBase64Bytes(text.data(), text.size(), one.data(), cap, &n, CodecPath::kScalar);
    if (n > cap) __builtin_trap();
    for (CodecPath path : {CodecPath::kSsse3, CodecPath::kAvx2, CodecPath::kAvx512}) {
        if (path > BestCodecPath()) break;
        std::vector<char> other(cap + 1);
        size_t m = 0;
        if (DecodeBase64Bytes(text.data(), text.size(), other.data(), cap, &m, path) != rc ||
            m != n || other != one)
            __builtin_trap();
    }
    // Too small a buffer is refused before anything is written.
    if (cap > 0) {
        size_t dummy = 12345;
        if (DecodeBase64Bytes(text.data(), text.size(), one.data(), cap - 1, &dummy) != -1)
            __builtin_trap();
    }

    for (CodecPath path :
         {CodecPath::kScalar, CodecPath::kSsse3, CodecPath::kAvx2, CodecPath::kAvx512}) {
        if (path > BestCodecPath()) break;
        Base64Decoder dec(path);
        std::string streamed;
        for (size_t pos = 0; pos < text.size(); pos += piece) {
            size_t len = std::min(piece, text.size() - pos);
            auto buf = std::make_unique<char[]>(Base64Decoder::MaxOutput(len));
            streamed.append(buf.get(), dec.Feed(text.data() + pos, len, buf.get()));
        }
        char tail[Base64Decoder::MaxOutput(0) + 4];
        streamed.append(tail, dec.Finish(tail));
        if (streamed != std::string_view(one.data(), n)) __builtin_trap();
        if (dec.Bad() != (rc == -1)) __builtin_trap();
    }

    std::string out;
    DecodeBase64Text(text.data(), text.size(), &out);
    std::string mime;
    MimeDecodeBase64(text, &mime);

    // Encoding is exact: decoding the encoded bytes gives them back.
    std::vector<char> enc((text.size() + 2) / 3 * 4 + 1);
    size_t m = 0;
    if (EncodeBase64Bytes(text.data(), text.size(), enc.data(), enc.size(), &m) != 0)
        __builtin_trap();
    std::vector<char> back((m + 3) / 4 * 3 + 1);
    size_t k = 0;
    if (DecodeBase64Bytes(enc.data(), m, back.data(), back.size(), &k) != 0) __builtin_trap();
    if (std::string_view(back.data(), k) != text) __builtin_trap();
    std::string line;
    EncodeBase64Text(text, &line);
    MimeEncodeBase64(text);
    return 0;
}
