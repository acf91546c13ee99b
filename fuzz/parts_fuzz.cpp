// The part parser on a whole message written to a file: header block, boundary, uuencode pre-scan,
// top-level parts, nested parts (two levels), every derived value of every record, and each
// record's content read back and extracted through the writer its transfer encoding selects.
#include <cstdint>
#include <string>

#include "codecs.h"
#include "extract.h"
#include "fuzz_common.h"
#include "headers.h"
#include "parts.h"
#include "xfile.h"

using namespace orvela;

namespace {

void Touch(CMimePart& p) {
    p.Charset();
    p.ContentLocation();
    p.ContentID();
    p.ContentDisposition();
    p.ContentType();
    p.Boundary();
    p.TransferEncoding();
    p.Filename();
    p.IsMultipartAlternative();
    p.IsText();
    p.IsHTML();
}

// Every nested list is a full pass over the file, so only the first few parts of a level are
// opened up (a 64 KB input can hold thousands of parts).
void Walk(const std::string& file, PartList& parts, int depth) {
    static const std::string out = fuzz::ScratchFile("extract.out");
    int opened = 0;
    for (auto& p : parts) {
        Touch(*p);
        if (p->start < 0 || p->end < 0 || p->message_file != file) __builtin_trap();
        if (++opened > 4) continue;
        if (p->Size() >= 0) {
            std::string raw(static_cast<size_t>(p->Size()), '\0');
            try {
                CXFile f(file, "rb");
                f.ReadAt(p->start, raw.data(), raw.size());
            } catch (const CXFileException&) {
            }
            std::string text;
            DecodeQPText(raw.data(), raw.size(), &text);
            DecodeBase64Text(raw.data(), raw.size(), &text);
        }
        switch (MapTransferEncoding(p->TransferEncoding())) {
            case TransferEncoding::kQuotedPrintable:
                DecodeQPToFile(file, out, p->start, p->end);
                break;
            case TransferEncoding::kBase64:
                DecodeBase64ToFile(file, out, p->start, p->end);
                break;
            case TransferEncoding::kUuencoded:
                UudecodeToFile(file, out, p->start, p->end);
                break;
            default:
                CopyRangeToFile(file, out, p->start, p->end);
        }
        if (depth < 2) {
            PartList nested;
            int32_t error = 0;
            ParseParts(file, p->header_lines, p->Boundary(), BodyLayout::kMime, &nested, &error);
            // The nested list as the objects cut it, from the index of delimiter lines: the same
            // records as the walk over the file when it is not refused, each inside its part.
            PartList indexed;
            const NestedParts result = ParseNestedParts(*p, p->Boundary(), &indexed, &error);
            if (result == NestedParts::kOutside && !indexed.empty()) __builtin_trap();
            if (result == NestedParts::kWalked) {
                if (indexed.size() != nested.size()) __builtin_trap();
                for (size_t i = 0; i < indexed.size(); ++i) {
                    const CMimePart& a = *indexed[i];
                    const CMimePart& b = *nested[i];
                    if (a.start != b.start || a.end != b.end || a.number != b.number ||
                        a.header_lines != b.header_lines)
                        __builtin_trap();
                    if (!p->Boundary().empty() && (a.start < p->start || a.end > p->end))
                        __builtin_trap();
                }
            }
            Walk(file, nested, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = fuzz::ScratchFile("message.eml");
    fuzz::WriteFile(file, data, size);

    HeaderLines lines;
    if (ReadHeaderBlock(file, &lines) != 0) __builtin_trap();
    if (lines.size() > static_cast<size_t>(kMaxHeaderIndex) + 1) __builtin_trap();
    std::string boundary, value;
    if (FindHeader("content-type", lines, HeaderMatch::kFirst, HeaderValue::kStripped, &value))
        GetHeaderParam(lines, "content-type", "boundary", EncodedWords::kKeep, &boundary);
    int32_t error = 0;
    int uu = boundary.empty() ? ScanForUuencode(file, &error) : 0;
    if (uu < 0) __builtin_trap();

    for (bool mime_mode : {true, false}) {
        PartList parts;
        if (!ParseParts(file, lines, boundary,
                        mime_mode ? BodyLayout::kMime : BodyLayout::kUuencoded, &parts, &error))
            __builtin_trap();
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i]->number != static_cast<int32_t>(i)) __builtin_trap();
        Walk(file, parts, 0);
    }
    return 0;
}
