// The quoted-printable decoder (one-shot and streaming in pieces on every path, vector and
// scalar, which must all agree), its size
// estimate (never below what the decoder writes), the text wrapper, and the Q encoder (measuring
// and writing must agree; a cut buffer is never overrun).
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
    size_t qcap = in.Byte();
    std::string_view text = in.Rest();

    size_t lfs = 0;
    for (char c : text) lfs += c == '\n';
    std::vector<char> one(text.size() + lfs + 1);
    size_t n = 0;
    int rc = DecodeQPBytes(text.data(), text.size(), one.data(), &n);
    if (n + 1 > one.size() || one[n] != '\0') __builtin_trap();

    // The estimate sizes DecodeQPText's buffer: it must cover the decoded bytes (up to the NUL
    // that ends the input).
    std::string_view cut = text.substr(0, text.find('\0'));
    if (!cut.empty() && EstimateQPLength(cut.data(), cut.size()) < n) __builtin_trap();

    for (CodecPath path :
         {CodecPath::kScalar, CodecPath::kSsse3, CodecPath::kAvx2, CodecPath::kAvx512}) {
        if (path > BestCodecPath()) break;
        QPDecoder dec(path);
        std::string streamed;
        for (size_t pos = 0; pos < text.size(); pos += piece) {
            size_t len = std::min(piece, text.size() - pos);
            auto buf = std::make_unique<char[]>(dec.MaxOutput(len));
            streamed.append(buf.get(), dec.Feed(text.data() + pos, len, buf.get()));
        }
        auto tail = std::make_unique<char[]>(dec.MaxOutput(0));
        streamed.append(tail.get(), dec.Finish(tail.get()));
        if (streamed != std::string_view(one.data(), n)) __builtin_trap();
        if (dec.Bad() != (rc == -1)) __builtin_trap();
    }

    std::string out;
    DecodeQPText(text.data(), text.size(), &out);
    std::string mime;
    MimeDecodeQuotedPrintable(text, &mime);

    size_t need = 0;
    if (EncodeQBytes(text.data(), text.size(), nullptr, 0, &need) != 0) __builtin_trap();
    std::vector<char> full(need + 1);
    size_t got = 0;
    EncodeQBytes(text.data(), text.size(), full.data(), full.size(), &got);
    if (got != need || full[need] != '\0') __builtin_trap();
    auto small = std::make_unique<char[]>(qcap ? qcap : 1);
    EncodeQBytes(text.data(), text.size(), qcap ? small.get() : nullptr, qcap, nullptr);
    std::string q;
    EncodeQText(text, &q);
    MimeEncodeQuotedPrintable(text);
    return 0;
}
