// Records as JSON lines: one object per message, keys in this order (a stable schema):
//
//   source       {"path": ..., and for an mbox message "offset", "length", "index"}
//   size         bytes of the message
//   messageId    without angle brackets, or null
//   subject      decoded and unfolded, or null
//   from, to, cc, replyTo   lists of {"name": ..., "address": ...}
//   date         "YYYY-MM-DDTHH:MM:SS+HH:MM" as written, or null
//   dateUtc      "YYYY-MM-DDTHH:MM:SSZ", or null
//   hasText, hasHtml        whether the plain and the HTML body hold text
//   body         the plain body's text (only when bodies are asked for)
//   attachments  list of {"name": ..., "contentType": ..., "size": decoded bytes}
//   maildirFlags the letters after ":2," (Maildir messages only)
//
// A message that could not be read gives {"source": ..., "size": ..., "error": reason}.
// Text is UTF-8; a path's bytes that are not UTF-8 are written as \udcXX escapes (XX the byte),
// so that Python's json.loads and os.fsencode give the path's bytes back.
#pragma once

#include <string>
#include <vector>

#include "archive/record.h"
#include "archive/scan.h"

namespace orvela::archive {

// Appends the record's JSON object and a line feed to `*out`.
void AppendJsonLine(const Record& record, BodyText body, std::string* out);

// Appends `bytes` as a JSON string (quotes included) to `*out`, bytes that are not UTF-8 as
// \udcXX escapes.
void AppendJsonString(std::string_view bytes, std::string* out);

// The outcome of a whole scan for callers outside C++ (a Python binding): no exception leaves
// these functions.
struct ScanResult {
    enum class Status {
        kOk = 0,              // every message was read
        kSomeUnreadable = 1,  // some messages could not be read (their records say why)
        kFailed = 2,          // the output could not be written (or another fault): see `error`
    };
    Status status = Status::kOk;
    ScanSummary summary;
    std::string error;
};

// Scans `sources` into the JSON-lines file `output` ("-": standard output), created or
// truncated. Safe to call without any interpreter lock: it touches nothing but its arguments.
ScanResult ScanToJsonLines(const std::vector<std::string>& sources, const std::string& output,
                           const ScanOptions& options);

// The same for files that a listing found (ListFolder), each read with its kind.
ScanResult ScanListedToJsonLines(const std::vector<FileInfo>& files, const std::string& output,
                                 const ScanOptions& options);

}  // namespace orvela::archive
