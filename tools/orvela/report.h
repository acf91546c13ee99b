// What orvela reports about one message, read late bound from an Orvela.Message object, and its
// JSON form (one object per message, keys as below).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "late_bound.h"

namespace orvela_cli {

struct RecipientInfo {
    std::string name;
    std::string mailbox;
};

struct PartInfo {
    long number = 0;
    std::string contentType;
    std::string transferEncoding;
    long encoding = 0;
    std::string filename;
    long size = 0;
    std::vector<PartInfo> parts;  // the parts inside a multipart part
};

struct MessageReport {
    std::string file;
    bool open = false;
    long lastError = 0;
    std::optional<std::string> subject;  // absent header: none
    std::optional<std::string> mailer;
    std::string from;
    std::string fromName;
    std::optional<std::string> date;  // "YYYY-MM-DDTHH:MM:SS"; none when the message date is 0
    long timeZone = 0;                // minutes east of Greenwich
    std::string body;
    std::string bodyHtml;
    std::vector<RecipientInfo> to;
    std::vector<RecipientInfo> cc;
    std::vector<PartInfo> parts;
};

// "YYYY-MM-DDTHH:MM:SS" for an automation date; none for 0 (no date) and for a value that is no
// valid date.
std::optional<std::string> DateText(double date);

// Opens `file` in `message` (a fresh Orvela.Message), reads everything the report holds and
// closes it again. A file that does not open gives open false and its LastError.
// Throws CallFailed when the object refuses a call that an open message must answer.
MessageReport ReadReport(const Object& message, const std::string& file);

// The recipients of one address field, names decoded (or raw), in order.
std::vector<RecipientInfo> ReadRecipients(const Object& message, const std::string& field,
                                          bool decode);

// Visits every part of an open message depth first: the top-level parts in order and, inside a
// multipart part, its nested parts. Each parent stays referenced while its parts are visited (a
// nested part's record belongs to its parent's object). `index` counts the parts visited, from 1.
using PartVisitor = std::function<void(const Object& part, int depth, int index)>;
void WalkParts(const Object& message, const PartVisitor& visit);

// The facts of one part (without its nested parts).
PartInfo ReadPart(const Object& part);
// Whether the parts of this part are visited: a multipart type with a boundary to cut at.
bool HasNestedParts(const Object& part);

nlohmann::ordered_json ToJson(const MessageReport& report);
// One line of JSON: UTF-8 as it is (no \u escapes), bytes that are no UTF-8 replaced by U+FFFD.
std::string JsonLine(const nlohmann::ordered_json& value);

}  // namespace orvela_cli
