// The archive index: a SQLite database of the records of a scan, with an FTS5 table for search,
// kept up to date by scanning again, and the read-only search over it.
//
// Tables (see the README, "The archive index", for every column):
//   files        one row per file read (path as the file system's bytes, a BLOB), with its size
//                and modification time, and for an mbox where its last message starts
//   messages     one row per record (a message of a file, or one that could not be read)
//   addresses    the From, To, Cc and Reply-To mailboxes of each message, in order
//   attachments  the parts with a file name of each message, in order
//   text         FTS5 over subject, sender, recipients, attachment names and the plain body;
//                its rowid is the message's id
//
// A scan into an existing index reads only what changed: new files; files whose size or
// modification time differ; an mbox that only grew is read from its last message on; files below
// the scanned sources that are gone are removed with their messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/scan.h"

namespace orvela::archive {

struct IndexResult {
    enum class Status {
        kOk = 0,              // every message was read
        kSomeUnreadable = 1,  // some messages could not be read (their rows say why)
        kFailed = 2,          // the index could not be opened or written: see `error`
    };
    Status status = Status::kOk;
    ScanSummary summary;
    int64_t files_removed = 0;  // files gone since the last scan, removed with their messages
    std::string error;
};

// Scans `sources` into the index `database` (created when missing). Bodies are always indexed;
// options.body and options.planner are not used. No exception leaves it.
IndexResult ScanIntoIndex(const std::vector<std::string>& sources, const std::string& database,
                          const ScanOptions& options);

// Adds the records of the JSON-lines files (names ending in ".jsonl", in byte order of their
// names) in each of `folders`, as ScanToJsonLines writes them (with bodies, for the body text to
// be searchable), to the index `database` (created when missing). The messages that the index
// held for a path named again are replaced. A line that is not a record is skipped and counted in
// summary.errors, and the first one is named in `error`. No exception leaves it.
IndexResult ImportJsonLines(const std::vector<std::string>& folders, const std::string& database);

// A search query taken apart: FTS5's syntax plus the prefixes from:, to:, subject:, attachment:
// (a word or a quoted phrase after each) and date:YYYY-MM-DD..YYYY-MM-DD (either end may be left
// out; a single day also works).
struct ParsedQuery {
    std::string match;                  // the FTS5 expression; empty when only dates were asked
    std::optional<int64_t> date_from;   // seconds since 1970, UTC, inclusive
    std::optional<int64_t> date_until;  // exclusive
};

// False with a message of our own in `*error` for a malformed query (an unbalanced quote or
// parenthesis, an unknown prefix, a bad date, nothing to look for).
bool ParseQuery(std::string_view query, ParsedQuery* out, std::string* error);

struct SearchHit {
    std::optional<std::string> date;  // as written, with its offset
    std::optional<std::string> date_utc;
    std::string from;  // the first From mailbox: "Name <address>", or the address alone
    std::optional<std::string> subject;
    std::string path;  // file system bytes
    std::optional<int64_t> mbox_offset, mbox_length, mbox_index;
};

// Runs `query` on `database`, opened read-only, newest first, at most `limit` hits (0: all).
// False with `*error` set for a malformed query or a database that cannot be read.
bool Search(const std::string& database, std::string_view query, int64_t limit,
            std::vector<SearchHit>* hits, std::string* error);

}  // namespace orvela::archive
