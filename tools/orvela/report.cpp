#include "report.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "automation/codepage.h"
#include "automation/oleauto.h"
#include "text/ascii.h"

namespace orvela_cli {

using automation::Variant;

namespace {

// The least room a nested part takes in its parent besides its content: the delimiter line
// ("--" and the boundary, a line end) and the empty line that ends its header block.
constexpr long long kLeastPartOverhead = 4;

// The reader's last error after GetAttachments on a part whose boundary's delimiter lines lie
// outside it: the list is refused (left empty) instead of holding the parts of another level.
constexpr DWORD kErrPartsOutside = 517;

constexpr const char kPartsOutside[] =
    "its parts do not lie inside it (the boundary is used outside the part)";

nlohmann::ordered_json RecipientsJson(const std::vector<RecipientInfo>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const RecipientInfo& r : list) out.push_back({{"name", r.name}, {"mailbox", r.mailbox}});
    return out;
}

nlohmann::ordered_json OrNull(const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

std::string Dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The parts as a JSON array, each part with its nested parts in its own "parts" array. The parts
// come depth first, so a part's "parts" stays open until a part of its own depth or less comes.
std::string PartsJson(const std::vector<PartInfo>& parts) {
    std::string out = "[";
    int open = 0;  // "parts" arrays open inside the outer one
    for (const PartInfo& p : parts) {
        for (; open > p.depth; --open) out += "]}";
        if (out.back() != '[') out += ',';
        std::string object = Dump({{"number", p.number},
                                   {"contentType", p.content_type},
                                   {"transferEncoding", p.transfer_encoding},
                                   {"encoding", p.encoding},
                                   {"filename", p.filename},
                                   {"size", p.size}});
        object.pop_back();  // the closing brace: "parts" comes last
        out += object + ",\"parts\":[";
        open = p.depth + 1;
    }
    for (; open > 0; --open) out += "]}";
    return out + "]";
}

// Why the parts inside `part` (a multipart part with a boundary) are not followed, or nothing
// when they are; `nested` are the parts that the reader found for it.
std::optional<std::string> WhyNotFollowed(const Object& part,
                                          const std::vector<automation::Variant>& nested) {
    const long long size = Long(part.Call(u"GetSize"));
    const long long overhead =
        kLeastPartOverhead + static_cast<long long>(TextOf(part.Get(u"Boundary")).size());
    long long least = 0;
    for (const automation::Variant& element : nested) {
        Object inner = ObjectOf(element);
        least += overhead + (inner ? Long(inner.Call(u"GetSize")) : 0);
        if (least > size) return kPartsOutside;
    }
    return std::nullopt;
}

}  // namespace

std::string CallFailedText(const CallFailed& e, const std::string& file) {
    if (e.Status() == TYPE_E_LIBNOTREGISTERED)
        return e.member() + " failed: the type library of Orvela was removed while reading " + file;
    return e.what();
}

std::optional<FileState> FileStateOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool SameFileState(const std::optional<FileState>& a, const std::optional<FileState>& b) {
    return a && b && a->dev == b->dev && a->ino == b->ino && a->size == b->size &&
           a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec;
}

std::optional<std::string> DateText(double date) {
    if (date == 0.0) return std::nullopt;
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t)) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(t.wYear),
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond));
    return std::string(text);
}

std::vector<RecipientInfo> ReadRecipients(const Object& message, const std::string& field,
                                          RecipientNames names) {
    std::vector<RecipientInfo> out;
    Variant list =
        message.Call(u"GetRecipients", {Text(field), Flag(names == RecipientNames::kDecoded)});
    for (const Variant& element : Elements(list)) {
        Object r = ObjectOf(element);
        if (!r) continue;
        out.push_back({TextOf(r.Get(u"Name")), TextOf(r.Get(u"Mailbox"))});
    }
    return out;
}

PartInfo ReadPart(const Object& part) {
    PartInfo info;
    info.number = Long(part.Get(u"Number"));
    info.content_type = TextOf(part.Get(u"ContentType"));
    info.transfer_encoding = TextOf(part.Get(u"TransferEncoding"));
    info.encoding = Long(part.Get(u"Encoding"));
    info.filename = TextOf(part.Get(u"Filename"));
    info.size = Long(part.Call(u"GetSize"));
    return info;
}

bool HasNestedParts(const Object& part) {
    std::string type = TextOf(part.Get(u"ContentType"));
    if (!text::StartsWithIgnoreCase(type, "multipart/")) return false;
    // Without a boundary the part cannot be cut: the server would hand back the whole body as
    // one nested part of the same type, again and again.
    return !TextOf(part.Get(u"Boundary")).empty();
}

std::vector<std::string> WalkParts(const Object& message, const PartVisitor& visit,
                                   long nested_budget) {
    struct Level {
        std::vector<automation::Variant> parts;
        size_t next = 0;
        int depth = 0;
    };
    std::vector<std::string> not_followed;
    std::vector<Level> stack;
    stack.push_back({Elements(message.Call(u"GetAttachments")), 0, 0});
    long reached = 0;  // parts reached through nesting
    int index = 0;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.parts.size()) {
            stack.pop_back();
            continue;
        }
        // A reference of its own: the level's list may move when a level is pushed.
        Object part = ObjectOf(level.parts[level.next++]);
        const int depth = level.depth;
        if (!part) continue;  // the server could not create this part's object
        visit(part, depth, ++index);
        if (!HasNestedParts(part)) continue;
        auto refuse = [&](const std::string& why) {
            const std::string type = TextOf(part.Get(u"ContentType"));
            not_followed.push_back("part " + std::to_string(index) + " (" + type +
                                   "): its nested parts are not followed: " + why);
        };
        if (reached >= nested_budget) {
            refuse("the walk has reached " + std::to_string(reached) +
                   " parts through nesting, the most it follows");
            continue;
        }
        SetLastError(0);
        std::vector<automation::Variant> nested = Elements(part.Call(u"GetAttachments"));
        if (nested.empty() && GetLastError() == kErrPartsOutside) {
            refuse(kPartsOutside);
            continue;
        }
        if (std::optional<std::string> why = WhyNotFollowed(part, nested)) {
            refuse(*why);
            continue;
        }
        reached += static_cast<long>(nested.size());
        stack.push_back({std::move(nested), 0, depth + 1});
    }
    return not_followed;
}

MessageReport ReadReport(const Object& message, const std::string& file,
                         const std::function<void()>& between_reads) {
    MessageReport r;
    r.file = file;
    const std::optional<FileState> before = FileStateOf(file);
    r.open = Bool(message.Call(u"Open", {PathArg(file)}));
    r.last_error = Long(message.Get(u"LastError"));
    if (!r.open) return r;
    if (between_reads) between_reads();
    // Only the name: the type library supplies Decode (true) and GetAll (false).
    r.subject = TextOrNull(message.Call(u"GetHeader", {Text("Subject")}));
    r.mailer = TextOrNull(message.Call(u"GetHeader", {Text("X-Mailer")}));
    r.from = TextOf(message.Get(u"Sender"));
    r.from_name_raw = TextOf(message.Get(u"SenderName"));
    // The sender's name decoded as the recipients' names are: the From field read through the
    // recipients' parser, its entry for the sender's mailbox.
    r.from_name = r.from_name_raw;
    for (const RecipientInfo& f : ReadRecipients(message, "From", RecipientNames::kDecoded)) {
        if (f.mailbox == r.from) {
            r.from_name = f.name;
            break;
        }
    }
    r.date = DateText(Date(message.Get(u"Date")));
    r.time_zone = Long(message.Get(u"TimeZone"));
    r.body = TextOf(message.Get(u"Body"));
    r.body_html = TextOf(message.Get(u"BodyHTML"));
    r.to = ReadRecipients(message, "To", RecipientNames::kDecoded);
    r.cc = ReadRecipients(message, "Cc", RecipientNames::kDecoded);
    r.not_followed = WalkParts(message, [&](const Object& part, int depth, int) {
        r.parts.push_back(ReadPart(part));
        r.parts.back().depth = depth;
    });
    message.Call(u"Close");
    // Every read opens the file again: one that changed meanwhile may have given a part list cut
    // short, with nothing failing on the way.
    r.changed = !SameFileState(before, FileStateOf(file));
    return r;
}

std::string JsonLine(const MessageReport& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["open"] = r.open;
    j["lastError"] = r.last_error;
    j["subject"] = OrNull(r.subject);
    j["mailer"] = OrNull(r.mailer);
    j["from"] = r.from;
    j["fromName"] = r.from_name;
    j["fromNameRaw"] = r.from_name_raw;
    j["date"] = OrNull(r.date);
    j["timeZone"] = r.time_zone;
    j["body"] = r.body;
    j["bodyHtml"] = r.body_html;
    j["to"] = RecipientsJson(r.to);
    j["cc"] = RecipientsJson(r.cc);
    std::string line = Dump(j);
    line.pop_back();  // the closing brace: "parts" comes last
    // The file name first, as the file system's bytes: one that is not UTF-8 keeps its bytes as
    // surrogate escapes.
    return "{\"file\":" + automation::FileNameToJson(r.file) + "," + line.substr(1) +
           ",\"parts\":" + PartsJson(r.parts) + "}";
}

}  // namespace orvela_cli
