#include "body.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "codecs.h"
#include "extract.h"
#include "text/ascii.h"
#include "xfile.h"

namespace orvela {

namespace {

// A body is read in windows of this size: whatever the size of the message, only the part's own
// range passes through memory, and only once.
constexpr size_t kReadWindow = 64 * 1024;

// How a range ends for its reader: at its first NUL byte (text), or at its last byte (content).
enum class NulByte { kEnds, kKept };

// Hands the bytes of [start, end) of the message file to `sink` window by window. The file is
// `open` when the caller has it open already, otherwise it is opened here for this range. False
// when the file cannot be opened or read.
template <class Sink>
bool ReadFileRange(CXFile* open, const std::string& file_name, int32_t start, int32_t end,
                   NulByte nul_byte, Sink&& sink) {
    if (end <= start) return true;
    try {
        std::optional<CXFile> own;
        CXFile& file = open ? *open : own.emplace(file_name, CXFile::ForRange{});
        file.Seek(start);
        int64_t left = static_cast<int64_t>(end) - start;
        // A small part takes a window of its own size.
        const size_t size = static_cast<size_t>(std::min<int64_t>(left, kReadWindow));
        std::unique_ptr<char[]> window(new char[size]);
        while (left > 0) {
            size_t want = static_cast<size_t>(std::min<int64_t>(left, kReadWindow));
            size_t got = file.Read(window.get(), want);
            if (got == 0) break;
            const char* nul = nul_byte == NulByte::kEnds
                                  ? static_cast<const char*>(std::memchr(window.get(), 0, got))
                                  : nullptr;
            sink(window.get(), nul ? static_cast<size_t>(nul - window.get()) : got);
            if (nul || got < want) break;
            left -= static_cast<int64_t>(got);
        }
        return true;
    } catch (const CXFileException&) {
        return false;
    }
}

// Runs the range through a streaming decoder (Base64Decoder or QPDecoder) into `*text`.
template <class Decoder>
bool DecodeRange(CXFile* open, const CMimePart& part, Decoder& decoder, std::string* text) {
    std::string chunk;
    bool read = ReadFileRange(open, part.message_file, part.start, part.end, NulByte::kEnds,
                              [&](const char* data, size_t n) {
                                  chunk.resize(decoder.MaxOutput(n));
                                  size_t k = decoder.Feed(data, n, chunk.data());
                                  text->append(chunk.data(), k);
                              });
    if (!read) return false;
    chunk.resize(decoder.MaxOutput(0));
    text->append(chunk.data(), decoder.Finish(chunk.data()));
    if (decoder.Bad()) return false;
    text->resize(std::min(text->size(), text->find('\0')));
    return true;
}

// The bytes a streaming decoder makes of the whole range, counted and dropped.
template <class Decoder>
int64_t DecodedCount(CXFile& open, const CMimePart& part, Decoder& decoder) {
    std::string chunk;
    int64_t count = 0;
    bool read = ReadFileRange(&open, part.message_file, part.start, part.end, NulByte::kKept,
                              [&](const char* data, size_t n) {
                                  chunk.resize(decoder.MaxOutput(n));
                                  count +=
                                      static_cast<int64_t>(decoder.Feed(data, n, chunk.data()));
                              });
    if (!read) return -1;
    chunk.resize(decoder.MaxOutput(0));
    return count + static_cast<int64_t>(decoder.Finish(chunk.data()));
}

// The bytes of a uuencoded block: each data line up to the "end" line says how many it carries
// in its first character.
int64_t UudecodedCount(CXFile& open, const CMimePart& part) {
    try {
        open.Seek(part.start);
        int64_t count = 0;
        std::string_view line;
        while (open.Tell() < part.end && open.ReadLineView(8, &line)) {
            if (line.substr(0, 3) == "end") break;
            if (line.empty()) continue;
            count += (static_cast<unsigned char>(line[0]) - 0x20) & 0x3F;
        }
        return count;
    } catch (const CXFileException&) {
        return -1;
    }
}

}  // namespace

bool LoadPartText(CXFile* open, CMimePart& part, std::string* out) {
    const std::string encoding = part.TransferEncoding();
    std::string text;
    if (text::EqualsIgnoreCase(encoding, "quoted-printable")) {
        QPDecoder decoder;
        if (!DecodeRange(open, part, decoder, &text)) return false;
    } else if (text::EqualsIgnoreCase(encoding, "base64")) {
        Base64Decoder decoder;
        if (!DecodeRange(open, part, decoder, &text)) return false;
    } else {
        // Taken as it stands; a part that cannot be read, or holds nothing, leaves `*out` as it
        // was.
        ReadFileRange(open, part.message_file, part.start, part.end, NulByte::kEnds,
                      [&](const char* data, size_t n) { text.append(data, n); });
        if (text.empty()) return true;
    }
    *out = std::move(text);
    return true;
}

void LoadBodyText(CXFile* open, const std::string& message_file, const PartList& parts,
                  BodyKind kind, std::string* out) {
    if (parts.empty()) return;
    auto wanted = [kind](CMimePart& part) {
        return kind == BodyKind::kPlain ? part.IsText() : part.IsHTML();
    };
    CMimePart& first = *parts.front();
    if (first.IsMultipartAlternative()) {
        // One open of the file serves the walk over the alternatives and the read of the text.
        std::optional<CXFile> own;
        if (open == nullptr) {
            try {
                open = &own.emplace(message_file, "rt");
            } catch (const CXFileException&) {
                return;
            }
        }
        PartList alternatives;
        int32_t error = 0;
        const std::string boundary = first.Boundary();
        if (ParseNestedParts(*open, first, boundary, &alternatives, &error) != NestedParts::kWalked)
            return;
        for (const std::shared_ptr<CMimePart>& part : alternatives)
            if (wanted(*part) && LoadPartText(open, *part, out)) return;
    } else if (wanted(first)) {
        LoadPartText(open, first, out);
    }
}

int64_t DecodedSize(CXFile& open, CMimePart& part) {
    switch (MapTransferEncoding(part.TransferEncoding())) {
        case TransferEncoding::kBase64: {
            Base64Decoder decoder;
            return DecodedCount(open, part, decoder);
        }
        case TransferEncoding::kQuotedPrintable: {
            QPDecoder decoder;
            return DecodedCount(open, part, decoder);
        }
        case TransferEncoding::kUuencoded:
            return UudecodedCount(open, part);
        default:
            return part.Size();
    }
}

}  // namespace orvela
