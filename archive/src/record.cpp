#include <cerrno>
#include <cstring>
#include <optional>

#include "addresses.h"
#include "archive/record.h"
#include "automation/codepage.h"
#include "body.h"
#include "civil.h"
#include "dates.h"
#include "message_layout.h"
#include "text/ascii.h"
#include "xfile.h"

namespace orvela::archive {

namespace {

// Nested parts are followed to this many in one message, and only when they lie inside their
// parent's bytes: a part that reuses its parent's boundary would otherwise list its parent's parts
// again, and the walk would double at each level.
constexpr int kNestedPartBudget = 10000;

// The reader's 8-bit text as its automation strings read it, in UTF-8.
std::string CodePageToUtf8(std::string_view bytes) {
    bool ascii = true;
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return std::string(bytes);
    return automation::ToUtf8(automation::AnsiToWide(bytes));
}

std::string ErrorText(int32_t error) {
    if (error == kErrorNotAFile) return "not a regular file";
    if (error == kErrorNoHeaderBlock) return "not a message: no header lines";
    if (error == EOVERFLOW) return "message of 2 GiB or more";
    return std::strerror(error);
}

// "Subject" and the like, decoded, continuation lines joined without their line breaks.
std::optional<std::string> UnfoldedHeader(const HeaderLines& lines, std::string_view name,
                                          EncodedWords words) {
    std::optional<std::string> value = GetHeaderValue(lines, name, HeaderMatch::kFirst, words);
    if (!value) return std::nullopt;
    std::string unfolded;
    unfolded.reserve(value->size());
    for (char c : *value)
        if (c != '\n' && c != '\r') unfolded += c;
    return CodePageToUtf8(unfolded);
}

std::optional<std::string> MessageId(const HeaderLines& lines) {
    std::optional<std::string> value = UnfoldedHeader(lines, "Message-ID", EncodedWords::kKeep);
    if (!value) return std::nullopt;
    std::string_view id = *value;
    const size_t open = id.find('<');
    const size_t close = open == std::string_view::npos ? open : id.find('>', open);
    if (close != std::string_view::npos) {
        id = id.substr(open + 1, close - open - 1);
    } else {
        while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
        while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
    }
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

std::vector<Address> Addresses(const HeaderLines& lines, std::string_view field) {
    std::vector<Address> out;
    for (AddressNode& node : HeaderRecipients(lines, field, EncodedWords::kDecode)) {
        // The node that closes a group carries nothing.
        if (!node.name && !node.address) continue;
        out.push_back(
            {CodePageToUtf8(node.name.value_or("")), CodePageToUtf8(node.address.value_or(""))});
    }
    return out;
}

void SetDate(const HeaderLines& lines, Record* r) {
    const std::optional<DateFields> f = HeaderDate(lines);
    if (!f) return;
    const int32_t zone = HeaderTimeZone(lines);
    const int64_t year = f->year + 1900;
    char text[48];
    const int32_t z = zone < 0 ? -zone : zone;
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                  static_cast<long long>(year), f->month + 1, f->day, f->hour, f->minute, f->second,
                  zone < 0 ? '-' : '+', z / 60, z % 60);
    r->date = text;
    const int64_t unix_time = DaysFromCivil(year, f->month + 1, f->day) * 86400 + f->hour * 3600 +
                              f->minute * 60 + f->second - zone * 60;
    r->date_unix = unix_time;
    int64_t day = unix_time >= 0 ? unix_time / 86400 : -((-unix_time + 86399) / 86400);
    const int64_t secs = unix_time - day * 86400;
    int64_t y;
    int m, d;
    CivilFromDays(day, &y, &m, &d);
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(y),
                  m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    r->date_utc = text;
}

// Every part with a file name, depth first, each multipart part followed by the parts inside it.
void CollectAttachments(CXFile& file, const std::string& path, PartList& parts, int* budget,
                        std::vector<AttachmentInfo>* out) {
    for (const std::shared_ptr<CMimePart>& part : parts) {
        const std::string& name = part->Filename();
        if (!name.empty())
            out->push_back({CodePageToUtf8(name), CodePageToUtf8(part->ContentType()),
                            DecodedSize(file, *part)});
        if (!text::StartsWithIgnoreCase(part->ContentType(), "multipart/") || *budget <= 0)
            continue;
        PartList nested;
        int32_t error = 0;
        // As the Attachment object walks it: a list whose delimiters lie outside its part is
        // refused; one cut short by a failing read keeps the parts found before the failure.
        if (ParseNestedParts(file, *part, part->Boundary(), &nested, &error) ==
            NestedParts::kOutside)
            continue;
        *budget -= static_cast<int>(nested.size());
        CollectAttachments(file, path, nested, budget, out);
    }
}

void ReadInto(CXFile& file, BodyText body, Record* r) {
    MessageLayout layout;
    const int32_t error = ReadMessageLayout(file, r->source.path, &layout);
    if (error != 0) {
        r->error = ErrorText(error);
        return;
    }
    const HeaderLines& lines = layout.header_lines;
    r->message_id = MessageId(lines);
    r->subject = UnfoldedHeader(lines, "Subject", EncodedWords::kDecode);
    r->from = Addresses(lines, "From");
    r->to = Addresses(lines, "To");
    r->cc = Addresses(lines, "Cc");
    r->reply_to = Addresses(lines, "Reply-To");
    SetDate(lines, r);

    std::string text;
    LoadBodyText(&file, r->source.path, layout.parts, BodyKind::kPlain, &text);
    r->has_text = !text.empty();
    if (body == BodyText::kKeep) r->body = CodePageToUtf8(text);
    text.clear();
    LoadBodyText(&file, r->source.path, layout.parts, BodyKind::kHtml, &text);
    r->has_html = !text.empty();

    int budget = kNestedPartBudget;
    CollectAttachments(file, r->source.path, layout.parts, &budget, &r->attachments);
}

}  // namespace

Record ReadRecord(const MessageSource& source, int mbox_fd, BodyText body) {
    Record r;
    r.source = source;
    try {
        std::optional<CXFile> file;
        if (source.kind == SourceKind::kMbox) {
            file.emplace(CXFile::Window{mbox_fd, source.offset, source.length});
        } else {
            file.emplace(source.path, "rt");
        }
        r.size = file->size();
        ReadInto(*file, body, &r);
    } catch (const CXFileException& e) {
        r.error = ErrorText(e.error);
    } catch (const std::bad_alloc&) {
        r.error = "out of memory";
    }
    if (r.error) {
        // A record of a message that could not be read says only where it is and why.
        const int64_t size = r.size;
        MessageSource where = std::move(r.source);
        std::string why = std::move(*r.error);
        r = Record{};
        r.source = std::move(where);
        r.size = size;
        r.error = std::move(why);
    }
    return r;
}

}  // namespace orvela::archive
