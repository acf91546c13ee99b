#include "parts.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>

#include "xfile.h"

namespace orvela {

namespace {

// A part's header block is stored line by line; a block that never ends (a malformed part whose
// content follows its delimiter without an empty line) would otherwise keep the whole content in
// memory. The first lines are the ones the lookups look at, as for the message's own block.
constexpr size_t kMaxPartHeaderLines = kMaxHeaderIndex + 1;

// Lines of a plain-text body are looked at only for "begin"/"end"; a begin line longer than this
// still opens its block, its file name is taken from the lines' first bytes.
constexpr size_t kUuLineKeep = 4096;

// Longest file name taken from a begin line.
constexpr size_t kMaxUuName = 255;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "begin " followed by a digit, in a line of at least `minLength` characters. The parser wants a
// name after the mode (8 characters at least); the pre-scan is content with "begin 6".
bool IsBeginLine(std::string_view line, int64_t length, int64_t minLength) {
    return length >= minLength && length >= 7 && line.substr(0, 6) == "begin " && IsDigit(line[6]);
}

// Passes over the file's first header block, up to and including its empty line.
void SkipHeaderBlock(CXFile& file) {
    std::string_view line;
    while (file.readLineView(line, 1) && file.lastLineLength() > 0) {
    }
}

// Reads a part's header block into `lines`, up to and including its empty line.
void ReadPartHeaders(CXFile& file, HeaderLines& lines) {
    std::string_view line;
    for (;;) {
        const bool store = lines.size() < kMaxPartHeaderLines;
        if (!file.readLineView(line, store ? SIZE_MAX : 1) || file.lastLineLength() == 0) return;
        if (store) lines.emplace_back(line);
    }
}

// The file name of a block: the third white-space-separated field of "begin MODE NAME", when the
// mode is a decimal number; empty otherwise. At most kMaxUuName characters are kept.
std::string UuFileName(std::string_view beginLine) {
    std::string_view fields[3];
    size_t count = 0;
    size_t pos = 0;
    while (count < 3) {
        while (pos < beginLine.size() && IsSpace(beginLine[pos])) ++pos;
        if (pos == beginLine.size()) break;
        const size_t start = pos;
        while (pos < beginLine.size() && !IsSpace(beginLine[pos])) ++pos;
        fields[count++] = beginLine.substr(start, pos - start);
    }
    if (count < 3) return {};
    for (char c : fields[1]) {
        if (!IsDigit(c)) return {};
    }
    return std::string(fields[2].substr(0, kMaxUuName));
}

// The content-disposition line that names a block's file, so that it reads like an attachment's
// own. The name is quoted with backslashes so that it comes back unchanged.
std::string UuDispositionLine(const std::string& name) {
    std::string line = "content-disposition: attachment";
    if (name.empty()) return line;
    line += "; filename=\"";
    for (char c : name) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    line += '"';
    return line;
}

class PartWalk {
  public:
    PartWalk(const std::string& messageFile, PartList& list) : m_list(list) {
        m_work.messageFile = messageFile;
    }

    // A copy of the working record goes to the list, its header lines moved rather than copied;
    // the working record starts over with no header lines.
    void Append() {
        m_work.number = static_cast<int32_t>(m_list.size());
        HeaderLines lines = std::move(m_work.headerLines);
        m_work.headerLines.clear();
        auto part = std::make_shared<CMimePart>(m_work);
        part->headerLines = std::move(lines);
        m_list.push_back(std::move(part));
    }

    void Multipart(CXFile& file, const std::string& boundary);
    void SinglePart(CXFile& file, const HeaderLines& headerLines);
    void Uuencoded(CXFile& file);

  private:
    PartList& m_list;
    CMimePart m_work;
};

void PartWalk::Multipart(CXFile& file, const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    const std::string closing = delimiter + "--";
    bool open = false;
    std::string_view line;
    for (;;) {
        // Only lines that begin with the delimiter can matter; content is passed over in bulk.
        if (!file.skipToLinePrefix(delimiter)) return;  // an open part is dropped
        // A part ends at the first byte of the delimiter line that follows it.
        const int32_t lineStart = file.tell();
        if (!file.readLineView(line, closing.size())) return;
        const int64_t length = file.lastLineLength();
        if (length == static_cast<int64_t>(delimiter.size()) && line == delimiter) {
            if (open) {
                m_work.end = lineStart;
                Append();
            }
            ReadPartHeaders(file, m_work.headerLines);
            m_work.start = file.tell();
            open = true;
        } else if (open && length == static_cast<int64_t>(closing.size()) && line == closing) {
            m_work.end = lineStart;
            Append();
            return;  // the epilogue is not read
        }
    }
}

void PartWalk::SinglePart(CXFile& file, const HeaderLines& headerLines) {
    m_work.start = file.tell();
    // The rest of the file is the content: its end is the file's end, no need to read it.
    m_work.end = std::max(m_work.start, file.size());
    std::string text;
    if (FindHeader("Content-Transfer-Encoding", headerLines, false, true, text) ||
        FindHeader("content-type", headerLines, false, true, text)) {
        for (const char* name :
             {"Content-Transfer-Encoding", "content-type", "content-disposition"}) {
            if (FindHeader(name, headerLines, false, false, text))
                m_work.headerLines.push_back(text);
        }
    } else {
        m_work.headerLines.emplace_back(kTextPlainLine);
    }
    Append();
}

void PartWalk::Uuencoded(CXFile& file) {
    const int32_t bodyStart = file.tell();
    bool textMade = false;
    bool blockOpen = false;
    int32_t blockStart = 0;
    std::string beginLine;
    std::string_view line;
    for (;;) {
        const int32_t lineStart = file.tell();
        if (!file.readLineView(line, kUuLineKeep)) return;  // a block without "end" is dropped
        const int64_t length = file.lastLineLength();
        if (!textMade) {
            if (length <= 7 || line.substr(0, 6) != "begin ") continue;
            // The first begin-like line ends the text, whether or not it opens a block.
            m_work.start = bodyStart;
            m_work.end = lineStart;
            m_work.headerLines.emplace_back(kTextPlainLine);
            Append();
            textMade = true;
        }
        if (!blockOpen) {
            if (IsBeginLine(line, length, 8)) {
                beginLine.assign(line);
                blockStart = file.tell();
                blockOpen = true;
            }
            continue;
        }
        if (length < 3 || line.substr(0, 3) != "end") continue;
        // The block's range holds its data lines and the "end" line.
        m_work.start = blockStart;
        m_work.end = file.tell();
        m_work.headerLines.emplace_back(kUuencodedLine);
        m_work.headerLines.push_back(UuDispositionLine(UuFileName(beginLine)));
        Append();
        blockOpen = false;
    }
}

}  // namespace

CMimePart::~CMimePart() = default;

const std::string& CMimePart::Charset() {
    if (charset.empty()) GetHeaderParam(charset, headerLines, "content-type", "charset", false);
    return charset;
}

const std::string& CMimePart::ContentLocation() {
    if (contentLocation.empty()) {
        GetHeaderParam(contentLocation, headerLines, "content-location", "content-location",
                       autoDecode);
    }
    return contentLocation;
}

const std::string& CMimePart::ContentID() {
    if (contentId.empty())
        GetHeaderParam(contentId, headerLines, "content-id", "content-id", false);
    return contentId;
}

const std::string& CMimePart::ContentDisposition() {
    if (contentDisposition.empty()) {
        GetHeaderParam(contentDisposition, headerLines, "content-disposition",
                       "content-disposition", autoDecode);
    }
    return contentDisposition;
}

const std::string& CMimePart::ContentType() {
    if (contentType.empty()) {
        GetHeaderParam(contentType, headerLines, "content-type", "content-type", false);
    }
    return contentType;
}

const std::string& CMimePart::Boundary() {
    if (boundary.empty()) GetHeaderParam(boundary, headerLines, "content-type", "boundary", false);
    return boundary;
}

const std::string& CMimePart::TransferEncoding() {
    if (transferEncoding.empty()) {
        GetHeaderParam(transferEncoding, headerLines, "Content-Transfer-Encoding",
                       "Content-Transfer-Encoding", autoDecode);
    }
    return transferEncoding;
}

const std::string& CMimePart::Filename() {
    if (fileName.empty()) {
        GetHeaderParam(fileName, headerLines, "content-disposition", "filename", autoDecode);
    }
    return fileName;
}

bool CMimePart::IsMultipartAlternative() {
    return EqualsNoCase(ContentType(), "multipart/alternative");
}
bool CMimePart::IsText() {
    return EqualsNoCase(ContentType(), "text/plain");
}
bool CMimePart::IsHTML() {
    return EqualsNoCase(ContentType(), "text/html");
}

bool ParseParts(const std::string& messageFile, const HeaderLines& headerLines,
                const std::string& boundary, bool mimeMode, PartList& list, int32_t& error) {
    error = 0;
    try {
        CXFile file(messageFile, "rt");
        return ParseParts(file, messageFile, headerLines, boundary, mimeMode, list, error);
    } catch (const CXFileException& e) {
        error = e.error;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    return false;
}

bool ParseParts(CXFile& file, const std::string& messageFile, const HeaderLines& headerLines,
                const std::string& boundary, bool mimeMode, PartList& list, int32_t& error) {
    error = 0;
    try {
        file.seek(0);
        PartWalk walk(messageFile, list);
        SkipHeaderBlock(file);
        if (!mimeMode) {
            walk.Uuencoded(file);
        } else if (!boundary.empty()) {
            walk.Multipart(file, boundary);
        } else {
            walk.SinglePart(file, headerLines);
        }
        return true;
    } catch (const CXFileException& e) {
        error = e.error;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    return false;
}

int ScanForUuencode(const std::string& messageFile, int32_t& error) {
    error = 0;
    try {
        CXFile file(messageFile, "rt");
        return ScanForUuencode(file, error);
    } catch (const CXFileException& e) {
        error = e.error;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    return -1;
}

int ScanForUuencode(CXFile& file, int32_t& error) {
    error = 0;
    try {
        file.seek(0);
        SkipHeaderBlock(file);
        bool seenBegin = false;
        std::string_view line;
        while (file.readLineView(line, 8)) {
            if (seenBegin) {
                // One full data line after a begin line settles it; the rest need not be read.
                if (!line.empty() && line[0] == 'M') return 1;
            } else if (IsBeginLine(line, file.lastLineLength(), 7)) {
                seenBegin = true;
            }
        }
        return 0;
    } catch (const CXFileException& e) {
        error = e.error;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    return -1;
}

}  // namespace orvela
