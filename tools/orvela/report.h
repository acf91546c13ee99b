// What orvela reports about one message, read late bound from an Orvela.Message object, and its
// JSON form (one object per message, keys as below).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "late_bound.h"

namespace orvela_cli {

struct RecipientInfo {
    std::string name;
    std::string mailbox;
};

struct PartInfo {
    long number = 0;
    std::string content_type;
    std::string transfer_encoding;
    long encoding = 0;
    std::string filename;
    long size = 0;
    int depth = 0;  // 0 for a part of the message, 1 for a part inside one of those, ...
};

// What identifies a message file's content as it was at one moment: a file replaced, grown, cut or
// written since then differs in one of these.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec modified{};
};
// The state of the file at `path` now; none when it cannot be asked for.
std::optional<FileState> FileStateOf(const std::string& path);
// Both known and equal.
bool SameFileState(const std::optional<FileState>& a, const std::optional<FileState>& b);

// What orvela says of a message whose file changed between the reads of one command.
inline constexpr const char kChangedWhileRead[] = "the message changed while it was read";

struct MessageReport {
    std::string file;
    bool open = false;
    // The file changed between its open and the last read of the report (not in the JSON): what
    // the report holds may be cut short.
    bool changed = false;
    long last_error = 0;
    std::optional<std::string> subject;  // absent header: none
    std::optional<std::string> mailer;
    std::string from;
    std::string from_name;            // encoded words decoded
    std::string from_name_raw;        // as written in the message
    std::optional<std::string> date;  // "YYYY-MM-DDTHH:MM:SS"; none when the message date is 0
    long time_zone = 0;               // minutes east of Greenwich
    std::string body;
    std::string body_html;
    std::vector<RecipientInfo> to;
    std::vector<RecipientInfo> cc;
    // Every part depth first, each followed by the parts inside it (see WalkParts).
    std::vector<PartInfo> parts;
    // The parts whose nested parts were not followed, one line each saying why (not in the JSON).
    std::vector<std::string> not_followed;
};

// "YYYY-MM-DDTHH:MM:SS" for an automation date; none for 0 (no date) and for a value that is no
// valid date.
std::optional<std::string> DateText(double date);

// Opens `file` in `message` (a fresh Orvela.Message), reads everything the report holds and
// closes it again. A file that does not open gives open false and its LastError.
// Throws CallFailed when the object refuses a call that an open message must answer.
// `between_reads`, when given, runs after the open and before the rest is read (tests change the
// file there).
MessageReport ReadReport(const Object& message, const std::string& file,
                         const std::function<void()>& between_reads = {});

// How the display names of recipients are read: with their encoded words decoded, or as written.
enum class RecipientNames { kDecoded, kAsWritten };

// The recipients of one address field, in order.
std::vector<RecipientInfo> ReadRecipients(const Object& message, const std::string& field,
                                          RecipientNames names);

// Visits every part of an open message depth first: the top-level parts in order and, after a
// multipart part, the parts inside it, however deep (the walk keeps its own stack). `index` counts
// the parts visited, from 1.
//
// A message may make the reader's nested lists run away: the nested parts of a part are found
// anywhere in the message file, so a part that reuses its parent's boundary holds its parent's
// parts again, and two of them double the walk at each level. So the parts inside a part are
// followed only when they can lie inside the part's own bytes (their sizes, each with the least
// room its delimiter line and header block take, add up to no more than the part's size), and at
// most `nested_budget` parts reached through nesting are followed (a list is never cut: one that
// starts within the budget is followed whole, and the parts of the message itself are never
// counted). Returns one line for each part whose parts were not followed, saying why.
using PartVisitor = std::function<void(const Object& part, int depth, int index)>;
inline constexpr long kNestedPartBudget = 100000;
std::vector<std::string> WalkParts(const Object& message, const PartVisitor& visit,
                                   long nested_budget = kNestedPartBudget);

// What to say when a member failed while `file` was read: the member and the status, or, when the
// type library was unregistered meanwhile (every later lookup of a member by name fails), that.
std::string CallFailedText(const CallFailed& e, const std::string& file);

// The facts of one part (without its nested parts).
PartInfo ReadPart(const Object& part);
// Whether the parts of this part are visited: a multipart type with a boundary to cut at.
bool HasNestedParts(const Object& part);

// The report as one line of JSON, keys in the order of MessageReport ("parts" last, each part
// with its own "parts"): UTF-8 as it is (no \u escapes), bytes that are no UTF-8 replaced by
// U+FFFD. Parts nested however deep are written without recursion.
std::string JsonLine(const MessageReport& report);

}  // namespace orvela_cli
