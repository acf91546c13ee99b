// Our side of the reader benchmark, driven through the byte-level modules of the reader, the same
// calls in the same order as the Message and Attachment objects make them.
//
//   orvela_core_bench large MESSAGE OUTDIR   open, list the parts (nested ones too), extract every
//                                            part with a file name, decoded, into OUTDIR
//   orvela_core_bench small LISTFILE         per message: open, decoded subject, plain-text body,
//                                            attachment names, close
//
// Prints one summary line in the format of the other tools of the benchmark.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "codecs.h"
#include "extract.h"
#include "headers.h"
#include "parts.h"
#include "summary.h"
#include "text/ascii.h"
#include "xfile.h"

using namespace orvela;

namespace {

// What Message.Open does: header block, boundary, uuencode pre-scan, top-level parts.
bool OpenMessage(const std::string& file, HeaderLines* lines, PartList* parts) {
    lines->clear();
    parts->clear();
    if (ReadHeaderBlock(file, lines) != 0 || lines->empty()) return false;
    std::string boundary, value;
    if (FindHeader("content-type", *lines, HeaderMatch::kFirst, HeaderValue::kStripped, &value))
        GetHeaderParam(*lines, "content-type", "boundary", EncodedWords::kKeep, &boundary);
    bool uuencoded = false;
    int32_t error = 0;
    if (boundary.empty()) {
        int scan = ScanForUuencode(file, &error);
        if (scan < 0) return false;
        uuencoded = scan == 1;
    }
    return ParseParts(file, *lines, boundary,
                      uuencoded ? BodyLayout::kUuencoded : BodyLayout::kMime, parts, &error);
}

// What Attachment.GetAttachments does for a part.
PartList NestedParts(CMimePart& part) {
    PartList nested;
    int32_t error = 0;
    ParseParts(part.message_file, part.header_lines, part.Boundary(), BodyLayout::kMime, &nested,
               &error);
    return nested;
}

// Message's LoadPartText: the part's bytes, read again from the file, transfer encoding undone.
bool LoadPartText(CMimePart& part, std::string* out) {
    std::string raw;
    try {
        CXFile f(part.message_file, "rb");
        raw.resize(part.Size() > 0 ? part.Size() : 0);
        raw.resize(f.ReadAt(part.start, raw.data(), raw.size()));
    } catch (const CXFileException&) {
        return false;
    }
    if (auto nul = raw.find('\0'); nul != std::string::npos) raw.resize(nul);
    const std::string& enc = part.TransferEncoding();
    if (text::EqualsIgnoreCase(enc, "quoted-printable"))
        return DecodeQPText(raw.data(), raw.size(), out) == 0;
    if (text::EqualsIgnoreCase(enc, "base64"))
        return DecodeBase64Text(raw.data(), raw.size(), out) == 0;
    *out = std::move(raw);
    return true;
}

// Message.Body: the first part, or the first text/plain part of a multipart/alternative first part.
std::string Body(PartList& parts) {
    std::string body;
    if (parts.empty()) return body;
    CMimePart& first = *parts.front();
    if (first.IsMultipartAlternative()) {
        for (auto& p : NestedParts(first))
            if (p->IsText() && LoadPartText(*p, &body)) return body;
    } else if (first.IsText() && LoadPartText(first, &body)) {
        return body;
    }
    return {};
}

// Attachment.Extract with decoding on.
bool Extract(CMimePart& part, const std::string& out) {
    const std::string& file = part.message_file;
    switch (MapTransferEncoding(part.TransferEncoding())) {
        case TransferEncoding::kSevenBit:
        case TransferEncoding::kEightBit:
        case TransferEncoding::kBinary:
            return CopyRangeToFile(file, out, part.start, part.end);
        case TransferEncoding::kQuotedPrintable:
            return DecodeQPToFile(file, out, part.start, part.end);
        case TransferEncoding::kBase64:
            return DecodeBase64ToFile(file, out, part.start, part.end);
        case TransferEncoding::kUuencoded:
            return UudecodeToFile(file, out, part.start, part.end);
        default:
            return false;
    }
}

void ListAndExtract(PartList& parts, const std::string& outdir, bench::LargeCounts* c) {
    for (auto& p : parts) {
        c->parts++;
        p->ContentType();
        const std::string& name = p->Filename();
        if (text::StartsWithIgnoreCase(p->ContentType(), "multipart/")) {
            PartList nested = NestedParts(*p);
            ListAndExtract(nested, outdir, c);
        } else if (!name.empty()) {
            std::string path = outdir + "/" + name;
            if (!Extract(*p, path)) {
                c->failed++;
                continue;
            }
            c->written++;
            try {
                c->bytes += CXFile(path, "rb").size();
            } catch (const CXFileException&) {
                c->failed++;
            }
        }
    }
}

int RunLarge(const std::string& file, const std::string& outdir) {
    HeaderLines lines;
    PartList parts;
    if (!OpenMessage(file, &lines, &parts)) {
        std::fprintf(stderr, "orvela_core_bench: cannot open %s\n", file.c_str());
        return 1;
    }
    bench::LargeCounts c;
    ListAndExtract(parts, outdir, &c);
    return bench::PrintSummary(c);
}

int RunSmall(const std::string& list_file) {
    std::ifstream list(list_file);
    if (!list) {
        std::fprintf(stderr, "orvela_core_bench: cannot read %s\n", list_file.c_str());
        return 1;
    }
    bench::SmallCounts c;
    HeaderLines lines;
    PartList parts;
    for (std::string file; std::getline(list, file);) {
        if (file.empty()) continue;
        if (!OpenMessage(file, &lines, &parts)) {
            c.failed++;
            continue;
        }
        c.messages++;
        if (auto subject =
                GetHeaderValue(lines, "Subject", HeaderMatch::kFirst, EncodedWords::kDecode))
            c.subject_bytes += subject->size();
        c.body_bytes += Body(parts).size();
        for (auto& p : parts) {
            const std::string& name = p->Filename();
            if (!name.empty()) {
                c.attachments++;
                c.name_bytes += name.size();
            }
        }
    }
    return bench::PrintSummary(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "large") == 0) return RunLarge(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "small") == 0) return RunSmall(argv[2]);
    std::fprintf(stderr, "usage: orvela_core_bench large MESSAGE OUTDIR | small LISTFILE\n");
    return 2;
}
