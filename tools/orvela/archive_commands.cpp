/*
 * Carries out the scan, search and index commands: each takes the argument list with the command
 * name at index 0, parses it, calls the archive library and turns the outcome into an exit status.
 * RunArchiveCommand picks the handler, and a handler reports a bad argument through Usage before
 * the library is called. In all three parsers "--" ends the options, so later arguments count as
 * operands even with a leading hyphen. Results and requested help go to standard output; errors
 * and progress go to standard error, so piped output stays clear of them.
 */
#include "archive_commands.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "archive/index.h"
#include "archive/jsonl.h"
#include "archive/scan.h"

namespace orvela_cli {

namespace {

using namespace orvela::archive;

// Search also returns this when the index cannot be read, the query fails or the results cannot be
// written, as its help text says.
constexpr int kExitUsage = 2;

// The help texts state defaults, limits and exit statuses that the handlers below carry out, so a
// change on one side needs the same change on the other.
const char kScanHelp[] =
    "usage: orvela scan [--jsonl FILE|-] [--index FILE.db] [--body] [--jobs N] [--quiet] "
    "SOURCE...\n"
    "Reads every message below the sources: message files, folder trees (depth first, names in\n"
    "byte order; hidden folders, symbolic links and a Maildir's tmp/ skipped), Maildirs (cur/ and\n"
    "new/) and mbox files (read in place). Nothing in the archive is written to.\n"
    "  --jsonl FILE  one JSON object per message into FILE (\"-\": standard output, also the\n"
    "                default when neither --jsonl nor --index is given), in source order\n"
    "  --index DB    into a SQLite index with full-text search; a scan into an existing index\n"
    "                reads only new, changed and grown files and removes the gone ones\n"
    "  --body        the plain body's text in each JSON object\n"
    "  --jobs N      threads reading messages (default: one per core)\n"
    "  --quiet       no progress line on a terminal\n"
    "Exit status: 0 every message read, 1 some could not be read (their records say why),\n"
    "2 wrong command line or an output that cannot be written.\n"
    "Then: orvela search DB 'from:alice invoice'\n";

const char kSearchHelp[] =
    "usage: orvela search [--json] [--limit N] INDEX QUERY\n"
    "Prints the messages of INDEX (made by orvela scan --index) that match QUERY, newest first:\n"
    "date, sender, subject, file. QUERY is full-text search (words, \"phrases\", word*, AND, OR,\n"
    "NOT, parentheses) plus from:WORD, to:WORD, subject:WORD, attachment:WORD (a \"phrase\" after\n"
    "the colon also works) and date:YYYY-MM-DD..YYYY-MM-DD (either end may be left out).\n"
    "  --json     one JSON object per message\n"
    "  --limit N  at most N messages\n"
    "Exit status: 0 the query ran (with or without matches), 2 wrong command line, malformed\n"
    "query or an index that cannot be read.\n";

const char kIndexHelp[] =
    "usage: orvela index import FOLDER... --index FILE.db\n"
    "Adds the records of the JSON-lines files (*.jsonl) in each FOLDER, as orvela scan --jsonl\n"
    "--body writes them, to the index.\n";

// Returns the exit status so that a parser can report and leave in one statement, "return
// Usage(...)". The message comes first, then the whole help text.
int Usage(const char* command, const std::string& error, const char* help) {
    std::fprintf(stderr, "orvela %s: %s\n%s", command, error.c_str(), help);
    return kExitUsage;
}

// Accepts a whole decimal number above zero. "12x" fails because parsing stops before the end,
// "-5" and "0" fail the last test, and empty or overflowing text fails through ec. *out may have
// been changed even when the result is false, so callers use it only on success.
bool ParseCount(const std::string& text, int64_t* out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && p == end && *out > 0;
}

// The progress line on standard error, redrawn in place.
class Progress {
  public:
    // The clock starts here, so the rate shown is the average since construction. A steady clock
    // keeps it right when the system time is changed during a scan.
    explicit Progress(bool on) : on_(on), start_(std::chrono::steady_clock::now()) {}
    void Show(const ScanSummary& s) {
        if (!on_) return;
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Unreadable messages count towards the rate too: 90 messages and 10 errors after 2
        // seconds show 50 messages/s. The test avoids a division by zero on a very early call.
        const double rate = secs > 0 ? static_cast<double>(s.messages + s.errors) / secs : 0;
        // The carriage return goes back to the start of the line, and the closing escape sequence
        // erases what is left of a longer earlier line.
        std::fprintf(stderr, "\r%lld messages, %.1f MiB, %.0f messages/s, %lld errors\033[K",
                     static_cast<long long>(s.messages), static_cast<double>(s.bytes) / 1048576.0,
                     rate, static_cast<long long>(s.errors));
        shown_ = true;
    }
    // Draws the final totals once more, then ends the line so that later output starts on a fresh
    // one.
    void End(const ScanSummary& s) {
        if (!on_) return;
        Show(s);
        std::fputc('\n', stderr);
    }

  private:
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

int Scan(const std::vector<std::string>& args) {
    std::string jsonl, index;
    bool quiet = false, options = true;
    ScanOptions scan;
    std::vector<std::string> sources;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and advances i, so the loop does not see
        // it again. The value may begin with a hyphen, which is what lets "--jsonl -" name
        // standard output.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        if (options && (a == "-h" || a == "--help")) {
            std::fputs(kScanHelp, stdout);
            return 0;
        } else if (options && a == "--") {
            options = false;
        } else if (options && a == "--jsonl") {
            if (!value(&jsonl)) return Usage("scan", "--jsonl needs a file", kScanHelp);
        } else if (options && a == "--index") {
            if (!value(&index)) return Usage("scan", "--index needs a file", kScanHelp);
        } else if (options && a == "--body") {
            scan.body = BodyText::kKeep;
        } else if (options && a == "--quiet") {
            quiet = true;
        } else if (options && a == "--jobs") {
            std::string n;
            int64_t jobs = 0;
            if (!value(&n) || !ParseCount(n, &jobs) || jobs > 1024)
                return Usage("scan", "--jobs needs a number from 1 to 1024", kScanHelp);
            // The limit of 1024 checked above makes this narrowing lossless.
            scan.jobs = static_cast<int>(jobs);
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage("scan", "unknown option " + a, kScanHelp);
        } else {
            sources.push_back(a);
        }
    }
    if (sources.empty()) return Usage("scan", "no source given", kScanHelp);
    // The default is filled in only when both are empty, so it cannot trigger the conflict test
    // that follows.
    if (jsonl.empty() && index.empty()) jsonl.push_back('-');  // standard output
    if (!jsonl.empty() && !index.empty())
        return Usage("scan", "give --jsonl or --index, not both", kScanHelp);

    // Without a terminal on standard error the progress object stays silent, which keeps control
    // sequences out of redirected logs.
    Progress progress(!quiet && ::isatty(STDERR_FILENO));
    // The callback refers to progress by reference; progress lives until this function returns,
    // beyond both library calls.
    scan.progress = [&](const ScanSummary& s) { progress.Show(s); };
    ScanSummary summary;
    int status = 0;
    std::string error;
    if (!index.empty()) {
        IndexResult r = ScanIntoIndex(sources, index, scan);
        summary = r.summary;
        // The library's status number becomes the exit status unchanged, so its values have to
        // agree with those listed in kScanHelp.
        status = static_cast<int>(r.status);
        error = r.error;
    } else {
        ScanResult r = ScanToJsonLines(sources, jsonl, scan);
        summary = r.summary;
        status = static_cast<int>(r.status);
        error = r.error;
    }
    // Comes before the error message, which would otherwise be appended to the progress line.
    progress.End(summary);
    if (!error.empty()) std::fprintf(stderr, "orvela scan: %s\n", error.c_str());
    return status;
}

// A path's bytes for a terminal: bytes that are not printable ASCII or UTF-8 as \xNN.
std::string Printable(const std::string& path) {
    std::string out;
    // The unsigned type matters: as negative signed values, bytes from 0x80 up would pass the
    // "below 0x20" test and UTF-8 names would be escaped. A newline in a name becomes \x0a, so it
    // cannot split a result line.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) {
            // Room for the backslash, the x, two digits and the terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int Search(const std::vector<std::string>& args) {
    bool json = false, options = true;
    // ParseCount refuses 0, so 0 reaches the library only when --limit was not given.
    int64_t limit = 0;
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "-h" || a == "--help")) {
            std::fputs(kSearchHelp, stdout);
            return 0;
        } else if (options && a == "--") {
            options = false;
        } else if (options && a == "--json") {
            json = true;
        } else if (options && a == "--limit") {
            if (i + 1 >= args.size() || !ParseCount(args[++i], &limit))
                return Usage("search", "--limit needs a positive number", kSearchHelp);
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage("search", "unknown option " + a, kSearchHelp);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) return Usage("search", "give INDEX and QUERY", kSearchHelp);
    // Checked ahead of the query so that a missing or unreadable index is reported with the
    // system's own reason.
    if (::access(operands[0].c_str(), R_OK) != 0) {
        std::fprintf(stderr, "orvela search: %s: %s\n", operands[0].c_str(), std::strerror(errno));
        return kExitUsage;
    }
    std::vector<SearchHit> hits;
    std::string error;
    if (!orvela::archive::Search(operands[0], operands[1], limit, &hits, &error)) {
        std::fprintf(stderr, "orvela search: %s\n", error.c_str());
        return kExitUsage;
    }
    std::string out;
    for (const SearchHit& h : hits) {
        if (json) {
            out += "{\"date\":";
            // A missing date is written as null, which a reader can tell from an empty string;
            // dateUtc and subject follow the same rule.
            if (h.date)
                AppendJsonString(*h.date, &out);
            else
                out += "null";
            out += ",\"dateUtc\":";
            if (h.date_utc)
                AppendJsonString(*h.date_utc, &out);
            else
                out += "null";
            out += ",\"from\":";
            AppendJsonString(h.from, &out);
            out += ",\"subject\":";
            if (h.subject)
                AppendJsonString(*h.subject, &out);
            else
                out += "null";
            out += ",\"source\":{\"path\":";
            AppendJsonString(h.path, &out);
            // Only a message inside an mbox has these fields; for other messages the path alone
            // identifies the source.
            if (h.mbox_offset) {
                out += ",\"offset\":" + std::to_string(*h.mbox_offset);
                out += ",\"length\":" + std::to_string(h.mbox_length.value_or(0));
                out += ",\"index\":" + std::to_string(h.mbox_index.value_or(0));
            }
            out += "}}\n";
        } else {
            // "YYYY-MM-DD HH:MM", or blanks for a message without a date.
            if (h.date && h.date->size() >= 16) {
                // Copies characters 0 to 9 and 11 to 15, replacing the separator at 10 with a
                // space: "2024-05-01T09:30:00" becomes "2024-05-01 09:30". The size test above
                // guarantees that these positions exist.
                out.append(*h.date, 0, 10);
                out.push_back(' ');
                out.append(*h.date, 11, 5);
            } else {
                // Sixteen blanks match the 10 + 1 + 5 characters of a date, so the sender column
                // stays aligned.
                out.append(16, ' ');
            }
            out.append("  ");
            out.append(h.from);
            out.append("  ");
            if (h.subject) out.append(*h.subject);
            out.append("  ");
            out.append(Printable(h.path));
            if (h.mbox_index) {
                out.append(" #");
                out.append(std::to_string(*h.mbox_index));
            }
            out += '\n';
        }
    }
    // Standard output is buffered, so a full disk or closed pipe may show only at the flush; both
    // results are checked. With no hits nothing is written and the command still succeeds.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orvela search: cannot write the results\n");
        return kExitUsage;
    }
    return 0;
}

int Index(const std::vector<std::string>& args) {
    std::string index;
    bool options = true;
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "-h" || a == "--help")) {
            std::fputs(kIndexHelp, stdout);
            return 0;
        } else if (options && a == "--") {
            options = false;
        } else if (options && a == "--index") {
            if (i + 1 >= args.size()) return Usage("index", "--index needs a file", kIndexHelp);
            index = args[++i];
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage("index", "unknown option " + a, kIndexHelp);
        } else {
            operands.push_back(a);
        }
    }
    // The subcommand is the first operand, not necessarily the first argument, so "index --index
    // a.db import dir" works as well.
    if (operands.empty() || operands[0] != "import")
        return Usage("index", "the index command is import", kIndexHelp);
    // What remains after removing "import" is the list of folders.
    operands.erase(operands.begin());
    if (operands.empty()) return Usage("index", "no folder given", kIndexHelp);
    if (index.empty()) return Usage("index", "--index FILE.db is needed", kIndexHelp);
    IndexResult r = ImportJsonLines(operands, index);
    if (!r.error.empty()) std::fprintf(stderr, "orvela index: %s\n", r.error.c_str());
    return static_cast<int>(r.status);
}

}  // namespace

bool IsArchiveCommand(const std::string& command) {
    return command == "scan" || command == "search" || command == "index";
}

// Expects a non-empty list whose first element passed IsArchiveCommand. Any name other than scan
// and index runs Search, so a new command needs a branch here as well as an entry there.
int RunArchiveCommand(const std::vector<std::string>& args) {
    if (args[0] == "scan") return Scan(args);
    if (args[0] == "index") return Index(args);
    return Search(args);
}

}  // namespace orvela_cli
