// The MIME part parser: cuts the body of a message file into part records without loading it.
// A record keeps the byte range of the part's content in the file and the header lines that
// describe it; everything else about a part (type, file name, decoded content) is computed from
// the record and the file when it is asked for.
//
// Three layouts of a body are known:
// - a multipart body cut at the delimiter lines of a known boundary;
// - a single-part body, which becomes one part;
// - plain text carrying uuencoded files ("begin" ... "end" blocks): one text part for the text
//   before the first block and one part per block, with synthesized header lines, so that a
//   uuencoded file looks like any MIME attachment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "headers.h"

namespace orvela {

// Synthesized header lines.
inline constexpr const char kTextPlainLine[] = "content-type: text/plain;\tcharset=\"us-ascii\"";
inline constexpr const char kUuencodedLine[] = "Content-Transfer-Encoding: uuencoded";

// The lines of one message file's body that begin with "--", the only lines that can be delimiter
// lines of any boundary, found in one pass over the file when the first nested list of the message
// is cut and shared by every record of the message. With it a nested list costs the lines of its
// own boundary instead of a pass over the file. Only offsets and a hash of each line's first bytes
// are kept, not the lines: a candidate is read again and compared when it is used.
class DelimiterIndex;

// One part of a message file. Derived values are computed from the header lines on first use and
// cached in the public cache fields; an empty cache means "not computed yet", and writing a cache
// field overrides the value (the Attachment properties do that).
class CMimePart {
  public:
    CMimePart() = default;
    CMimePart(const CMimePart&) = default;
    CMimePart& operator=(const CMimePart&) = default;
    virtual ~CMimePart();

    int32_t start = 0;   // offset of the first byte of the content
    int32_t end = 0;     // offset just past the content
    int32_t number = 0;  // 0-based position in the list that holds the record
    HeaderLines header_lines;

    std::string charset;
    std::string content_location;
    std::string content_id;
    std::string content_disposition;
    std::string content_type;
    std::string boundary;
    std::string transfer_encoding;
    std::string file_name;

    std::string message_file;  // every read of the content opens this file again
    bool auto_decode = true;   // decode RFC 2047 words in the values marked "decoded" below
    // The delimiter lines of message_file, shared by the records of one message (built on first
    // use by ParseNestedParts; null for a record made outside the parser).
    std::shared_ptr<DelimiterIndex> delimiters;
    EncodedWords Words() const;  // what auto_decode asks of those values

    // Derived values: (header, parameter; decoded by auto_decode?)
    const std::string& Charset();             // content-type, charset
    const std::string& ContentLocation();     // content-location, main value; decoded
    const std::string& ContentID();           // content-id, main value
    const std::string& ContentDisposition();  // content-disposition, main value; decoded
    const std::string& ContentType();         // content-type, main value
    const std::string& Boundary();            // content-type, boundary
    const std::string& TransferEncoding();    // Content-Transfer-Encoding, main value; decoded
    const std::string& Filename();            // content-disposition, filename; decoded

    // Content type compared without regard to letter case.
    bool IsMultipartAlternative();  // multipart/alternative
    bool IsText();                  // text/plain
    bool IsHTML();                  // text/html

    int32_t Size() const { return end - start; }
};

// The records of one level of a message, in file order. Records are shared: an object that hands
// a record out (an Attachment) keeps it alive after the list is emptied or destroyed.
using PartList = std::vector<std::shared_ptr<CMimePart>>;

// How a body is laid out: MIME (a multipart body cut at its boundary, or a single part) or plain
// text carrying uuencoded blocks.
enum class BodyLayout { kMime, kUuencoded };

// Appends the parts of the body of `message_file` to `*list`. The walk always starts at the top of
// the file and skips its first header block; `header_lines` describe the body (the message's own
// lines, or the enclosing part's for a nested list) and `boundary` is the delimiter to cut at
// (empty: a single part) when the layout is BodyLayout::kMime.
// True when the walk reached its end (structural defects of the message are no error); false
// when a file failure stopped it, with the operating system's error code in `*error` (records
// appended before the failure stay). `*error` is 0 after success.
bool ParseParts(const std::string& message_file, const HeaderLines& header_lines,
                const std::string& boundary, BodyLayout layout, PartList* list, int32_t* error);
// The same over `file`, the caller's open copy of `message_file`, walked from its start.
bool ParseParts(CXFile& file, const std::string& message_file, const HeaderLines& header_lines,
                const std::string& boundary, BodyLayout layout, PartList* list, int32_t* error);

// What cutting the nested list of a part came to.
enum class NestedParts {
    kWalked,       // the list was cut; a file failure did not stop it
    kOutside,      // its delimiter lines do not lie inside the part: refused, nothing appended
    kFileFailure,  // a file failure stopped the walk, with the error code in `*error`
};

// Appends the parts inside `part` to `*list`: the body of the message file cut at `boundary` (the
// part's Boundary, or what a client put there), as ParseParts cuts it from the top of the file, so
// the delimiters of a nested list are found wherever they lie. A list whose delimiter lines (each
// that the walk uses, from its first delimiter to the closing one) do not all lie inside the part's
// own range is refused before its parts are built: those are the parts of another level (a part
// that reuses the boundary of the part around it holds that part's parts again, and at every level
// of such nesting the whole list would be built anew). Without a boundary the list is the single
// part of the whole body, as ParseParts makes it.
// The delimiter lines are looked up in the message's DelimiterIndex (built here on first use, and
// again when the file's size or time of change differs from when it was built), so each list
// costs the lines of its own boundary and its parts' header blocks, not a pass over the file.
// `file` is the caller's open copy of the part's message file.
NestedParts ParseNestedParts(CMimePart& part, const std::string& boundary, PartList* list,
                             int32_t* error);
NestedParts ParseNestedParts(CXFile& file, CMimePart& part, const std::string& boundary,
                             PartList* list, int32_t* error);

// Pre-scan of a body without boundary: 1 when it holds a uuencoded block (a "begin NNN" line
// followed by at least one full "M" data line), 0 when not, -1 on a file failure with the error
// code in `*error`.
int ScanForUuencode(const std::string& message_file, int32_t* error);
// The same over the caller's open file, scanned from its start.
int ScanForUuencode(CXFile& file, int32_t* error);

}  // namespace orvela
