#include "report.h"

#include <strings.h>
#include <cstdio>

#include "automation/oleauto.h"

namespace orvela_cli {

using automation::Variant;

namespace {

// Nested multiparts deeper than this are not followed: a message that nests without end would
// otherwise make the walk run away.
constexpr int kMaxDepth = 64;

std::vector<PartInfo> ReadParts(const Variant& list, int depth);

void Walk(const Variant& list, int depth, int* index, const PartVisitor& visit) {
    for (const Variant& element : Elements(list)) {
        Object part = ObjectOf(element);
        if (!part) continue;  // the server could not create this part's object
        visit(part, depth, ++*index);
        if (depth + 1 < kMaxDepth && HasNestedParts(part))
            Walk(part.Call(u"GetAttachments"), depth + 1, index, visit);
    }
}

std::vector<PartInfo> ReadParts(const Variant& list, int depth) {
    std::vector<PartInfo> out;
    for (const Variant& element : Elements(list)) {
        Object part = ObjectOf(element);
        if (!part) continue;
        PartInfo info = ReadPart(part);
        if (depth + 1 < kMaxDepth && HasNestedParts(part))
            info.parts = ReadParts(part.Call(u"GetAttachments"), depth + 1);
        out.push_back(std::move(info));
    }
    return out;
}

nlohmann::ordered_json RecipientsJson(const std::vector<RecipientInfo>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const RecipientInfo& r : list) out.push_back({{"name", r.name}, {"mailbox", r.mailbox}});
    return out;
}

nlohmann::ordered_json PartsJson(const std::vector<PartInfo>& parts) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const PartInfo& p : parts) {
        out.push_back({{"number", p.number},
                       {"contentType", p.contentType},
                       {"transferEncoding", p.transferEncoding},
                       {"encoding", p.encoding},
                       {"filename", p.filename},
                       {"size", p.size},
                       {"parts", PartsJson(p.parts)}});
    }
    return out;
}

nlohmann::ordered_json OrNull(const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

}  // namespace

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
                                          bool decode) {
    std::vector<RecipientInfo> out;
    Variant list = message.Call(u"GetRecipients", {Text(field), Flag(decode)});
    for (const Variant& element : Elements(list)) {
        Object r = ObjectOf(element);
        if (!r) continue;
        out.push_back({Utf8(r.Get(u"Name")), Utf8(r.Get(u"Mailbox"))});
    }
    return out;
}

PartInfo ReadPart(const Object& part) {
    PartInfo info;
    info.number = Long(part.Get(u"Number"));
    info.contentType = Utf8(part.Get(u"ContentType"));
    info.transferEncoding = Utf8(part.Get(u"TransferEncoding"));
    info.encoding = Long(part.Get(u"Encoding"));
    info.filename = Utf8(part.Get(u"Filename"));
    info.size = Long(part.Call(u"GetSize"));
    return info;
}

bool HasNestedParts(const Object& part) {
    std::string type = Utf8(part.Get(u"ContentType"));
    if (strncasecmp(type.c_str(), "multipart/", 10) != 0) return false;
    // Without a boundary the part cannot be cut: the server would hand back the whole body as
    // one nested part of the same type, again and again.
    return !Utf8(part.Get(u"Boundary")).empty();
}

void WalkParts(const Object& message, const PartVisitor& visit) {
    int index = 0;
    Walk(message.Call(u"GetAttachments"), 0, &index, visit);
}

MessageReport ReadReport(const Object& message, const std::string& file) {
    MessageReport r;
    r.file = file;
    r.open = Bool(message.Call(u"Open", {PathArg(file)}));
    r.lastError = Long(message.Get(u"LastError"));
    if (!r.open) return r;
    // Only the name: the type library supplies Decode (true) and GetAll (false).
    r.subject = Utf8OrNull(message.Call(u"GetHeader", {Text("Subject")}));
    r.mailer = Utf8OrNull(message.Call(u"GetHeader", {Text("X-Mailer")}));
    r.from = Utf8(message.Get(u"Sender"));
    r.fromName = Utf8(message.Get(u"SenderName"));
    r.date = DateText(Date(message.Get(u"Date")));
    r.timeZone = Long(message.Get(u"TimeZone"));
    r.body = Utf8(message.Get(u"Body"));
    r.bodyHtml = Utf8(message.Get(u"BodyHTML"));
    r.to = ReadRecipients(message, "To", true);
    r.cc = ReadRecipients(message, "Cc", true);
    r.parts = ReadParts(message.Call(u"GetAttachments"), 0);
    message.Call(u"Close");
    return r;
}

nlohmann::ordered_json ToJson(const MessageReport& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["file"] = r.file;
    j["open"] = r.open;
    j["lastError"] = r.lastError;
    j["subject"] = OrNull(r.subject);
    j["mailer"] = OrNull(r.mailer);
    j["from"] = r.from;
    j["fromName"] = r.fromName;
    j["date"] = OrNull(r.date);
    j["timeZone"] = r.timeZone;
    j["body"] = r.body;
    j["bodyHtml"] = r.bodyHtml;
    j["to"] = RecipientsJson(r.to);
    j["cc"] = RecipientsJson(r.cc);
    j["parts"] = PartsJson(r.parts);
    return j;
}

std::string JsonLine(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvela_cli
