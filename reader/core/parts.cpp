#include "parts.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include <sys/stat.h>

#include "text/ascii.h"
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

// Runs `walk` and turns a file failure into its error code in `*error` and the result `failed`;
// `*error` is 0 when the walk ran to its end.
template <typename Result, typename Walk>
Result CatchFileErrors(int32_t* error, Result failed, Walk walk) {
    *error = 0;
    try {
        return walk();
    } catch (const CXFileException& e) {
        *error = e.error;
    } catch (const std::bad_alloc&) {
        *error = ENOMEM;
    }
    return failed;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "begin " followed by a digit, in a line of at least `min_length` characters. The parser wants a
// name after the mode (8 characters at least); the pre-scan is content with "begin 6".
bool IsBeginLine(std::string_view line, int64_t length, int64_t min_length) {
    return length >= min_length && length >= 7 && line.substr(0, 6) == "begin " && IsDigit(line[6]);
}

// Passes over the file's first header block, up to and including its empty line.
void SkipHeaderBlock(CXFile& file) {
    std::string_view line;
    while (file.ReadLineView(1, &line) && file.LastLineLength() > 0) {
    }
}

// Reads a part's header block into `lines`, up to and including its empty line.
void ReadPartHeaders(CXFile& file, HeaderLines& lines) {
    std::string_view line;
    for (;;) {
        const bool store = lines.size() < kMaxPartHeaderLines;
        if (!file.ReadLineView(store ? SIZE_MAX : 1, &line) || file.LastLineLength() == 0) return;
        if (store) lines.emplace_back(line);
    }
}

// The file name of a block: the third white-space-separated field of "begin MODE NAME", when the
// mode is a decimal number; empty otherwise. At most kMaxUuName characters are kept.
std::string UuFileName(std::string_view begin_line) {
    std::string_view fields[3];
    size_t count = 0;
    size_t pos = 0;
    while (count < 3) {
        while (pos < begin_line.size() && IsSpace(begin_line[pos])) ++pos;
        if (pos == begin_line.size()) break;
        const size_t start = pos;
        while (pos < begin_line.size() && !IsSpace(begin_line[pos])) ++pos;
        fields[count++] = begin_line.substr(start, pos - start);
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

}  // namespace

class DelimiterIndex {
  public:
    // Starts over when the file under `name` is not the one the index was made from.
    void Refresh(const std::string& name) {
        Stamp now;
        const bool known = StampOf(name, &now);
        if (known && now == stamp_ && !segments_.empty()) return;
        segments_.clear();
        complete_ = false;
        covered_to_ = -1;
        stamp_ = known ? now : Stamp{};
    }

  private:
    struct Entry {
        uint64_t key;
        int32_t offset;  // first byte of the line
        int32_t length;  // of the whole line, without its terminator
    };
    using Segment = std::vector<Entry>;  // by key, then by offset

  public:
    // The lines that may equal `delimiter` or `closing` (both begin with "--"), in file order,
    // one by one: lines that merely share a hash come too, the caller compares each line. The
    // index grows as far as the walk goes, through `file_for_index` (a list that ends early costs
    // only the part of the file before its end).
    class Candidates {
      public:
        Candidates(DelimiterIndex& index, std::string_view delimiter, std::string_view closing,
                   std::function<CXFile&()> file_for_index)
            : index_(index),
              delimiter_(delimiter),
              closing_(closing),
              both_(Key(closing.substr(2)) != Key(delimiter.substr(2)) ||
                    closing.size() != delimiter.size()),
              file_for_index_(std::move(file_for_index)) {}

        // The next offset; false when there is none.
        bool Next(int32_t* offset) {
            for (;;) {
                const bool d = delimiters_.Ready(), c = closings_.Ready();
                if (d || c) {
                    Lines& from = d && (!c || delimiters_.at->offset < closings_.at->offset)
                                      ? delimiters_
                                      : closings_;
                    *offset = from.at->offset;
                    ++from.at;
                    return true;
                }
                // The next segment of the index, made when the walk first gets there.
                if (segment_ == index_.segments_.size()) {
                    if (index_.complete_) return false;
                    index_.Extend(file_for_index_());
                    if (segment_ == index_.segments_.size()) return false;
                }
                const Segment& lines = index_.segments_[segment_++];
                Range(lines, delimiter_, &delimiters_);
                if (both_) Range(lines, closing_, &closings_);
            }
        }

      private:
        // The entries of one key in one segment, by offset; those of another length are passed
        // over.
        struct Lines {
            const Entry* at = nullptr;
            const Entry* end = nullptr;
            int64_t length = 0;
            bool Ready() {
                while (at != end && at->length != length) ++at;
                return at != end;
            }
        };

        static void Range(const Segment& entries, std::string_view line, Lines* out) {
            const uint64_t key = Key(line.substr(2));
            auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                          [](const Entry& e, uint64_t k) { return e.key < k; });
            auto last = std::upper_bound(first, entries.end(), key,
                                         [](uint64_t k, const Entry& e) { return k < e.key; });
            out->at = entries.data() + (first - entries.begin());
            out->end = entries.data() + (last - entries.begin());
            out->length = static_cast<int64_t>(line.size());
        }

        DelimiterIndex& index_;
        std::string delimiter_;
        std::string closing_;
        bool both_;
        std::function<CXFile&()> file_for_index_;
        size_t segment_ = 0;
        Lines delimiters_;
        Lines closings_;
    };

  private:
    // Only the first bytes of a line after its "--" are hashed; a longer line is told apart by its
    // length and, in the end, by reading it.
    static constexpr size_t kKeyBytes = 1024;
    // The first segment covers this much of the body, each next one twice as much as the one
    // before: few segments for any file, and little read for a list near the top.
    static constexpr int64_t kFirstSegment = 64 * 1024;

    // What tells a file changed since the index was made.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t changed_s = 0;
        int64_t changed_ns = 0;
        bool operator==(const Stamp&) const = default;
    };

    static bool StampOf(const std::string& name, Stamp* out) {
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0) return false;
        *out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        return true;
    }

    static uint64_t Key(std::string_view text) {
        return std::hash<std::string_view>{}(text.substr(0, kKeyBytes));
    }

    // Indexes the next stretch of the body, whole lines, from where the last one ended (the
    // first starts just past the file's header block).
    void Extend(CXFile& file) {
        if (covered_to_ < 0) {
            file.Seek(0);
            SkipHeaderBlock(file);
        } else {
            file.Seek(covered_to_);
        }
        const int64_t limit = static_cast<int64_t>(file.Tell()) +
                              (kFirstSegment << std::min<size_t>(segments_.size(), 20));
        Segment lines;
        std::string_view line;
        for (;;) {
            // The search stops at the segment's end: a body with no "--" line for a long way
            // (a large encoded attachment) is read only as far as the walk needs.
            if (!file.SkipToLinePrefix("--", limit)) {
                complete_ = static_cast<int64_t>(file.Tell()) >= file.size();
                break;
            }
            const int32_t at = file.Tell();
            if (!file.ReadLineView(kKeyBytes + 2, &line)) {
                complete_ = true;
                break;
            }
            lines.push_back({Key(line.substr(2)), at, static_cast<int32_t>(file.LastLineLength())});
            if (file.Tell() >= limit) break;
        }
        covered_to_ = file.Tell();
        std::sort(lines.begin(), lines.end(), [](const Entry& a, const Entry& b) {
            return a.key != b.key ? a.key < b.key : a.offset < b.offset;
        });
        lines.shrink_to_fit();
        segments_.push_back(std::move(lines));
    }

    Stamp stamp_;
    std::vector<Segment> segments_;  // in file order
    bool complete_ = false;          // the last segment reaches the end of the file
    int64_t covered_to_ = -1;        // where the next segment starts; -1: at the body's start
};

namespace {

class PartWalk {
  public:
    PartWalk(const std::string& message_file, PartList* list) : list_(*list) {
        work_.message_file = message_file;
    }
    // Records of a nested list share the index of the records around them.
    void ShareIndex(std::shared_ptr<DelimiterIndex> index) { work_.delimiters = std::move(index); }

    // A copy of the working record goes to the list, its header lines moved rather than copied;
    // the working record starts over with no header lines.
    void Append() {
        work_.number = static_cast<int32_t>(list_.size());
        HeaderLines lines = std::move(work_.header_lines);
        work_.header_lines.clear();
        auto part = std::make_shared<CMimePart>(work_);
        part->header_lines = std::move(lines);
        list_.push_back(std::move(part));
    }

    void Multipart(CXFile& file, const std::string& boundary);
    bool IndexedMultipart(CXFile& file, const std::string& boundary, DelimiterIndex& index,
                          const std::function<CXFile&()>& file_for_index, int32_t first,
                          int32_t last);
    void SinglePart(CXFile& file, const HeaderLines& header_lines);
    void Uuencoded(CXFile& file);

  private:
    PartList& list_;
    CMimePart work_;
};

void PartWalk::Multipart(CXFile& file, const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    const std::string closing = delimiter + "--";
    bool open = false;
    std::string_view line;
    for (;;) {
        // Only lines that begin with the delimiter can matter; content is passed over in bulk.
        if (!file.SkipToLinePrefix(delimiter)) return;  // an open part is dropped
        // A part ends at the first byte of the delimiter line that follows it.
        const int32_t line_start = file.Tell();
        if (!file.ReadLineView(closing.size(), &line)) return;
        const int64_t length = file.LastLineLength();
        if (length == static_cast<int64_t>(delimiter.size()) && line == delimiter) {
            if (open) {
                work_.end = line_start;
                Append();
            }
            ReadPartHeaders(file, work_.header_lines);
            work_.start = file.Tell();
            open = true;
        } else if (open && length == static_cast<int64_t>(closing.size()) && line == closing) {
            work_.end = line_start;
            Append();
            return;  // the epilogue is not read
        }
    }
}

// The walk of Multipart over the lines that the index names instead of every line of the file.
// Lines read as a part's header block are no delimiters, as in the forward walk. False, at the
// first delimiter line the walk uses outside [first, last), when the list's delimiters do not lie
// inside the part that spans that range.
bool PartWalk::IndexedMultipart(CXFile& file, const std::string& boundary, DelimiterIndex& index,
                                const std::function<CXFile&()>& file_for_index, int32_t first,
                                int32_t last) {
    const std::string delimiter = "--" + boundary;
    const std::string closing = delimiter + "--";
    bool open = false;
    int64_t read_to = 0;  // the lines before this offset were read as header lines
    std::string_view line;
    DelimiterIndex::Candidates candidates(index, delimiter, closing, file_for_index);
    for (int32_t at = 0; candidates.Next(&at);) {
        if (at < read_to) continue;
        file.Seek(at);
        if (!file.ReadLineView(closing.size(), &line)) return true;  // the file was cut
        const int64_t length = file.LastLineLength();
        const bool is_delimiter =
            length == static_cast<int64_t>(delimiter.size()) && line == delimiter;
        const bool is_closing =
            open && length == static_cast<int64_t>(closing.size()) && line == closing;
        if (!is_delimiter && !is_closing) continue;
        if (at < first || at >= last) return false;
        if (open) {
            work_.end = at;
            Append();
        }
        if (is_closing) return true;  // the epilogue is not read
        ReadPartHeaders(file, work_.header_lines);
        work_.start = file.Tell();
        read_to = work_.start;
        open = true;
    }
    return true;  // an open part is dropped
}

void PartWalk::SinglePart(CXFile& file, const HeaderLines& header_lines) {
    work_.start = file.Tell();
    // The rest of the file is the content: its end is the file's end, no need to read it.
    work_.end = std::max(work_.start, file.size());
    std::string text;
    if (FindHeader("Content-Transfer-Encoding", header_lines, HeaderMatch::kFirst,
                   HeaderValue::kStripped, &text) ||
        FindHeader("content-type", header_lines, HeaderMatch::kFirst, HeaderValue::kStripped,
                   &text)) {
        for (const char* name :
             {"Content-Transfer-Encoding", "content-type", "content-disposition"}) {
            if (FindHeader(name, header_lines, HeaderMatch::kFirst, HeaderValue::kWholeLine, &text))
                work_.header_lines.push_back(text);
        }
    } else {
        work_.header_lines.emplace_back(kTextPlainLine);
    }
    Append();
}

void PartWalk::Uuencoded(CXFile& file) {
    const int32_t body_start = file.Tell();
    bool text_made = false;
    bool block_open = false;
    int32_t block_start = 0;
    std::string begin_line;
    std::string_view line;
    for (;;) {
        const int32_t line_start = file.Tell();
        if (!file.ReadLineView(kUuLineKeep, &line)) return;  // a block without "end" is dropped
        const int64_t length = file.LastLineLength();
        if (!text_made) {
            if (length <= 7 || line.substr(0, 6) != "begin ") continue;
            // The first begin-like line ends the text, whether or not it opens a block.
            work_.start = body_start;
            work_.end = line_start;
            work_.header_lines.emplace_back(kTextPlainLine);
            Append();
            text_made = true;
        }
        if (!block_open) {
            if (IsBeginLine(line, length, 8)) {
                begin_line.assign(line);
                block_start = file.Tell();
                block_open = true;
            }
            continue;
        }
        if (length < 3 || line.substr(0, 3) != "end") continue;
        // The block's range holds its data lines and the "end" line.
        work_.start = block_start;
        work_.end = file.Tell();
        work_.header_lines.emplace_back(kUuencodedLine);
        work_.header_lines.push_back(UuDispositionLine(UuFileName(begin_line)));
        Append();
        block_open = false;
    }
}

}  // namespace

namespace {

// A derived value of a record: its cache field, computed from the header lines while empty.
const std::string& Derived(const HeaderLines& lines, std::string_view header,
                           std::string_view param, EncodedWords words, std::string* cache) {
    if (cache->empty()) GetHeaderParam(lines, header, param, words, cache);
    return *cache;
}

}  // namespace

CMimePart::~CMimePart() = default;

EncodedWords CMimePart::Words() const {
    return auto_decode ? EncodedWords::kDecode : EncodedWords::kKeep;
}

const std::string& CMimePart::Charset() {
    return Derived(header_lines, "content-type", "charset", EncodedWords::kKeep, &charset);
}

const std::string& CMimePart::ContentLocation() {
    return Derived(header_lines, "content-location", "content-location", Words(),
                   &content_location);
}

const std::string& CMimePart::ContentID() {
    return Derived(header_lines, "content-id", "content-id", EncodedWords::kKeep, &content_id);
}

const std::string& CMimePart::ContentDisposition() {
    return Derived(header_lines, "content-disposition", "content-disposition", Words(),
                   &content_disposition);
}

const std::string& CMimePart::ContentType() {
    return Derived(header_lines, "content-type", "content-type", EncodedWords::kKeep,
                   &content_type);
}

const std::string& CMimePart::Boundary() {
    return Derived(header_lines, "content-type", "boundary", EncodedWords::kKeep, &boundary);
}

const std::string& CMimePart::TransferEncoding() {
    return Derived(header_lines, "Content-Transfer-Encoding", "Content-Transfer-Encoding", Words(),
                   &transfer_encoding);
}

const std::string& CMimePart::Filename() {
    return Derived(header_lines, "content-disposition", "filename", Words(), &file_name);
}

bool CMimePart::IsMultipartAlternative() {
    return text::EqualsIgnoreCase(ContentType(), "multipart/alternative");
}
bool CMimePart::IsText() {
    return text::EqualsIgnoreCase(ContentType(), "text/plain");
}
bool CMimePart::IsHTML() {
    return text::EqualsIgnoreCase(ContentType(), "text/html");
}

bool ParseParts(const std::string& message_file, const HeaderLines& header_lines,
                const std::string& boundary, BodyLayout layout, PartList* list, int32_t* error) {
    return CatchFileErrors(error, false, [&] {
        CXFile file(message_file, "rt");
        return ParseParts(file, message_file, header_lines, boundary, layout, list, error);
    });
}

bool ParseParts(CXFile& file, const std::string& message_file, const HeaderLines& header_lines,
                const std::string& boundary, BodyLayout layout, PartList* list, int32_t* error) {
    return CatchFileErrors(error, false, [&] {
        file.Seek(0);
        PartWalk walk(message_file, list);
        walk.ShareIndex(std::make_shared<DelimiterIndex>());
        SkipHeaderBlock(file);
        if (layout == BodyLayout::kUuencoded) {
            walk.Uuencoded(file);
        } else if (!boundary.empty()) {
            walk.Multipart(file, boundary);
        } else {
            walk.SinglePart(file, header_lines);
        }
        return true;
    });
}

namespace {

// The nested list of `part` cut at `boundary` from the index: `file` is read at the delimiters the
// walk uses, `file_for_index` is read through where the index must grow.
NestedParts IndexedNestedParts(CXFile& file, const std::function<CXFile&()>& file_for_index,
                               CMimePart& part, const std::string& boundary, PartList* list) {
    if (!part.delimiters) part.delimiters = std::make_shared<DelimiterIndex>();
    part.delimiters->Refresh(part.message_file);
    const size_t before = list->size();
    PartWalk walk(part.message_file, list);
    walk.ShareIndex(part.delimiters);
    if (walk.IndexedMultipart(file, boundary, *part.delimiters, file_for_index, part.start,
                              part.end))
        return NestedParts::kWalked;
    list->resize(before);
    return NestedParts::kOutside;
}

}  // namespace

NestedParts ParseNestedParts(CMimePart& part, const std::string& boundary, PartList* list,
                             int32_t* error) {
    if (boundary.empty()) {
        return ParseParts(part.message_file, part.header_lines, boundary, BodyLayout::kMime, list,
                          error)
                   ? NestedParts::kWalked
                   : NestedParts::kFileFailure;
    }
    return CatchFileErrors(error, NestedParts::kFileFailure, [&] {
        // The walk reads a few lines at each delimiter it uses, here and there in the file: a
        // small buffer. Growing the index reads the file through: a large one, opened only then.
        // The file was measured when the message was opened.
        CXFile file(part.message_file, CXFile::ForRange{});
        std::optional<CXFile> through;
        auto file_for_index = [&]() -> CXFile& {
            if (!through) through.emplace(part.message_file, "rt");
            return *through;
        };
        return IndexedNestedParts(file, file_for_index, part, boundary, list);
    });
}

NestedParts ParseNestedParts(CXFile& file, CMimePart& part, const std::string& boundary,
                             PartList* list, int32_t* error) {
    if (boundary.empty()) {
        return ParseParts(file, part.message_file, part.header_lines, boundary, BodyLayout::kMime,
                          list, error)
                   ? NestedParts::kWalked
                   : NestedParts::kFileFailure;
    }
    return CatchFileErrors(error, NestedParts::kFileFailure, [&] {
        return IndexedNestedParts(
            file, [&]() -> CXFile& { return file; }, part, boundary, list);
    });
}

int ScanForUuencode(const std::string& message_file, int32_t* error) {
    return CatchFileErrors(error, -1, [&] {
        CXFile file(message_file, "rt");
        return ScanForUuencode(file, error);
    });
}

int ScanForUuencode(CXFile& file, int32_t* error) {
    return CatchFileErrors(error, -1, [&] {
        file.Seek(0);
        SkipHeaderBlock(file);
        bool seen_begin = false;
        std::string_view line;
        while (file.ReadLineView(8, &line)) {
            if (seen_begin) {
                // One full data line after a begin line settles it; the rest need not be read.
                if (!line.empty() && line[0] == 'M') return 1;
            } else if (IsBeginLine(line, file.LastLineLength(), 7)) {
                seen_begin = true;
            }
        }
        return 0;
    });
}

}  // namespace orvela
