// What the archive scan knows about one message: where it lies and what the reader finds in it.
// Text fields hold UTF-8 (the reader's 8-bit text read the way its automation strings read it:
// UTF-8 where it is well formed, Windows-1252 otherwise); paths hold the file system's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvela::archive {

// How a message file was found.
enum class SourceKind {
    kFile,     // a message file of its own (named, or found in a folder tree)
    kMaildir,  // a message file in the cur/ or new/ folder of a kMaildir
    kMbox,     // one message inside an mbox file
};

// Where a message lies.
struct MessageSource {
    std::string path;  // file system bytes, as given or as the walk joined them
    SourceKind kind = SourceKind::kFile;
    // Mbox only: the message's bytes (after its "From " line) and its 0-based position.
    int64_t offset = 0;
    int64_t length = 0;
    int64_t index = 0;
    std::string maildir_flags;  // Maildir only: the letters after ":2," in the file name
};

struct Address {
    std::string name;     // display name, encoded words decoded; "" when none
    std::string address;  // as written; "" when none
};

struct AttachmentInfo {
    std::string name;  // the part's file name, decoded (RFC 2047 and RFC 2231)
    std::string content_type;
    int64_t size = 0;  // bytes once the transfer encoding is undone
};

struct Record {
    MessageSource source;
    int64_t size = 0;                       // bytes of the message
    std::optional<std::string> message_id;  // without its angle brackets
    std::optional<std::string> subject;     // decoded and unfolded
    std::vector<Address> from, to, cc, reply_to;
    // The date as written, "YYYY-MM-DDTHH:MM:SS+HH:MM", and the same moment in UTC
    // ("YYYY-MM-DDTHH:MM:SSZ", and seconds since 1970); none when the message has no readable date.
    std::optional<std::string> date;
    std::optional<std::string> date_utc;
    std::optional<int64_t> date_unix;
    bool has_text = false;  // the plain body is not empty
    bool has_html = false;  // the HTML body is not empty
    std::string body;       // the plain body's text (kept when the scan asks for bodies)
    std::vector<AttachmentInfo> attachments;  // every part with a file name, depth first
    // Set when the message could not be read: why. The fields above are then empty.
    std::optional<std::string> error;
};

// Whether a record keeps the plain body's text.
enum class BodyText { kDrop, kKeep };

// Reads the message at `source` into a record; never throws (a failure gives a record with its
// error). `mbox_fd` is the open mbox file for an Mbox source (read in place by byte range) and
// is ignored for the others.
Record ReadRecord(const MessageSource& source, int mbox_fd, BodyText body);

}  // namespace orvela::archive
