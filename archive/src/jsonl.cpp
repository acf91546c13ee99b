/*
 * Turns scan records into JSON lines and writes them to a file or to standard output. Both public
 * functions wrap their scan in a lambda and give it to ToJsonLines, which opens the output, lets
 * the scan push records into a JsonLinesSink, and turns exceptions into a failed result. The sink
 * formats each record into a buffer and writes it out when it is large enough. The last part of
 * the buffer reaches the output only through the Flush after the scan.
 */
#include "archive/jsonl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace orvela::archive {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` (no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when there is none.
size_t Utf8Sequence(std::string_view s) {
    // Reads the first byte unchecked, so `s` must not be empty. Later bytes are checked against
    // the end by `cont`, and a sequence cut off there counts as malformed.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // The second byte settles what the first leaves open. E0 80 80 would be an overlong zero,
        // and ED A0 80 would be the surrogate U+D800.
        if (c == 0xE0 && b(1) < 0xA0) return 0;
        if (c == 0xED && b(1) >= 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // The same for four bytes: below F0 90 the form is overlong, and from F4 90 on the value
        // is above U+10FFFF.
        if (c == 0xF0 && b(1) < 0x90) return 0;
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

void AppendAddresses(const char* key, const std::vector<Address>& list, std::string* out) {
    // Starts with a comma, so another member must already stand before it in the object. The key
    // is written without escaping and must be plain text.
    out->append(",\"").append(key).append("\":[");
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out->push_back(',');
        out->append("{\"name\":");
        AppendJsonString(list[i].name, out);
        out->append(",\"address\":");
        AppendJsonString(list[i].address, out);
        out->push_back('}');
    }
    out->push_back(']');
}

void AppendOptional(const char* key, const std::optional<std::string>& value, std::string* out) {
    out->append(",\"").append(key).append("\":");
    if (value) {
        AppendJsonString(*value, out);
    } else {
        out->append("null");
    }
}

}  // namespace

// Each pass of the loop consumes at least one byte, whatever the input, so any byte string gives a
// valid JSON string. Well-formed UTF-8 stays readable, and ParseJson gets the other bytes back
// from their escapes.
void AppendJsonString(std::string_view bytes, std::string* out) {
    static const char kHex[] = "0123456789abcdef";
    out->push_back('"');
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // A run of plain ASCII goes out at once.
            size_t j = i + 1;
            while (j < bytes.size()) {
                const unsigned char d = static_cast<unsigned char>(bytes[j]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
                ++j;
            }
            out->append(bytes.data() + i, j - i);
            i = j;
            continue;
        }
        // Each `continue` here goes on with the outer loop; only bytes without a short escape get
        // past the switch.
        switch (c) {
            case '"':
                out->append("\\\"");
                ++i;
                continue;
            case '\\':
                out->append("\\\\");
                ++i;
                continue;
            case '\n':
                out->append("\\n");
                ++i;
                continue;
            case '\r':
                out->append("\\r");
                ++i;
                continue;
            case '\t':
                out->append("\\t");
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
            ++i;
            continue;
        }
        const size_t n = Utf8Sequence(bytes.substr(i));
        if (n > 0) {
            out->append(bytes.data() + i, n);
            i += n;
            continue;
        }
        // A byte that is not UTF-8: the lone surrogate U+DC00 + byte, as Python's
        // "surrogateescape" writes it.
        out->append("\\udc");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
        ++i;
    }
    out->push_back('"');
}

// Appends one object and a line feed. AppendJsonString escapes line feeds inside strings, so the
// one at the end is the only one and a reader can split on it.
void AppendJsonLine(const Record& r, BodyText body, std::string* out) {
    out->append("{\"source\":{\"path\":");
    AppendJsonString(r.source.path, out);
    // In an mbox many messages share one path, so the place inside the file is needed to find this
    // one.
    if (r.source.kind == SourceKind::kMbox) {
        out->append(",\"offset\":").append(std::to_string(r.source.offset));
        out->append(",\"length\":").append(std::to_string(r.source.length));
        out->append(",\"index\":").append(std::to_string(r.source.index));
    }
    out->append("},\"size\":").append(std::to_string(r.size));
    // An unreadable message ends here with source, size and error, so a reader must not expect the
    // other members, not even maildirFlags.
    if (r.error) {
        out->append(",\"error\":");
        AppendJsonString(*r.error, out);
        out->append("}\n");
        return;
    }
    AppendOptional("messageId", r.message_id, out);
    AppendOptional("subject", r.subject, out);
    AppendAddresses("from", r.from, out);
    AppendAddresses("to", r.to, out);
    AppendAddresses("cc", r.cc, out);
    AppendAddresses("replyTo", r.reply_to, out);
    AppendOptional("date", r.date, out);
    AppendOptional("dateUtc", r.date_utc, out);
    out->append(",\"hasText\":").append(r.has_text ? "true" : "false");
    out->append(",\"hasHtml\":").append(r.has_html ? "true" : "false");
    // Without kKeep the member is left out altogether, not written as null.
    if (body == BodyText::kKeep) {
        out->append(",\"body\":");
        AppendJsonString(r.body, out);
    }
    out->append(",\"attachments\":[");
    for (size_t i = 0; i < r.attachments.size(); ++i) {
        const AttachmentInfo& a = r.attachments[i];
        if (i > 0) out->push_back(',');
        out->append("{\"name\":");
        AppendJsonString(a.name, out);
        out->append(",\"contentType\":");
        AppendJsonString(a.content_type, out);
        out->append(",\"size\":").append(std::to_string(a.size)).push_back('}');
    }
    out->push_back(']');
    if (r.source.kind == SourceKind::kMaildir) {
        out->append(",\"maildirFlags\":");
        AppendJsonString(r.source.maildir_flags, out);
    }
    out->append("}\n");
}

namespace {

// Writes JSON lines to a descriptor through a large buffer; a failed write throws.
class JsonLinesSink : public ScanSink {
  public:
    // Twice the flush size is reserved, so a record that carries the buffer past the limit seldom
    // makes it grow.
    JsonLinesSink(int fd, BodyText body) : fd_(fd), body_(body) { buffer_.reserve(kFlushAt * 2); }
    void Message(Record&& record) override {
        AppendJsonLine(record, body_, &buffer_);
        if (buffer_.size() >= kFlushAt) Flush();
    }
    // Does not return until the whole buffer is written or an error is thrown. There is no
    // destructor that does this, so whoever owns the sink must call it at the end.
    void Flush() {
        size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            // A signal came before anything was written, so the same bytes are tried again.
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno and would repeat forever, so it is reported as an
            // I/O error.
            if (n <= 0) throw std::runtime_error(std::strerror(n < 0 ? errno : EIO));
            // A pipe may take only part of the buffer; the next round goes on from there.
            done += static_cast<size_t>(n);
        }
        buffer_.clear();
    }

  private:
    static constexpr size_t kFlushAt = 256 * 1024;
    // Borrowed: ToJsonLines opens and closes it.
    int fd_;
    BodyText body_;
    std::string buffer_;
};

}  // namespace

namespace {

// Runs `scan` into the JSON-lines file `output` ("-": standard output).
ScanResult ToJsonLines(const std::string& output, const ScanOptions& options,
                       const std::function<ScanSummary(ScanSink*)>& scan) {
    ScanResult result;
    int fd = STDOUT_FILENO;
    if (output != "-") {
        // An existing file is emptied before the scan starts, and after a failure the lines
        // written so far stay in it.
        fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            result.status = ScanResult::Status::kFailed;
            result.error = output + ": " + std::strerror(errno);
            return result;
        }
    }
    try {
        JsonLinesSink sink(fd, options.body);
        result.summary = scan(&sink);
        sink.Flush();
        // Some file systems report a failed write only at close, so its result counts too.
        // Standard output is left open for the rest of the process.
        if (output != "-" && ::close(fd) != 0) {
            // The descriptor is given up even when close fails; -1 keeps the handler below from
            // closing it again.
            fd = -1;
            throw std::runtime_error(std::strerror(errno));
        }
        fd = -1;
        // Messages that could not be read do not make the run fail: their error lines are in the
        // output, and the status tells the caller about them.
        result.status = result.summary.errors > 0 ? ScanResult::Status::kSomeUnreadable
                                                  : ScanResult::Status::kOk;
    } catch (const std::exception& e) {
        if (fd >= 0 && output != "-") ::close(fd);
        result.status = ScanResult::Status::kFailed;
        result.error = (output == "-" ? std::string("standard output") : output) + ": " + e.what();
    }
    return result;
}

}  // namespace

ScanResult ScanToJsonLines(const std::vector<std::string>& sources, const std::string& output,
                           const ScanOptions& options) {
    // The lambda holds references to the arguments, which is enough because ToJsonLines calls it
    // before returning.
    return ToJsonLines(output, options,
                       [&](ScanSink* sink) { return Scan(sources, options, sink); });
}

ScanResult ScanListedToJsonLines(const std::vector<FileInfo>& files, const std::string& output,
                                 const ScanOptions& options) {
    return ToJsonLines(output, options,
                       [&](ScanSink* sink) { return ScanListed(files, options, sink); });
}

}  // namespace orvela::archive
