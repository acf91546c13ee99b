/*
 * Writes mail records into a SQLite index along two routes: a scan of the archive and an import of
 * JSON lines. Both open a transaction, make the schema where it is missing, raise the generation
 * number and pass records to an IndexSink, which turns each one into rows. In a scan, a planner
 * first compares each file with its stored row, so that an unchanged file is skipped and a grown
 * mbox is read only from its last message on. Rows that the sink touches get the current
 * generation; when the scan ends, rows below the sources that still hold an older one are deleted,
 * and triggers clear what hangs off them. The sink commits in batches, and the caller makes the
 * last commit.
 */
#include "archive/index.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "civil.h"
#include "json_value.h"
#include "sqlite_util.h"

namespace orvela::archive {

namespace {

// Run at the start of every write, so each statement must do nothing when its object is already
// there; INSERT OR IGNORE keeps the generation reached so far. The triggers form a chain: deleting
// a file deletes its messages, and each deleted message takes its addresses, attachments and text
// row along. The code therefore deletes from files or messages only, and a new table with rows per
// message needs a line in message_gone. The mbox_ columns are NULL until MboxDone fills them.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
INSERT OR IGNORE INTO meta VALUES('schema', 1), ('generation', 0);
CREATE TABLE IF NOT EXISTS files(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    kind TEXT NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    mbox_last_from INTEGER,
    mbox_messages INTEGER,
    mbox_read_size INTEGER,
    mbox_tail_hash INTEGER,
    generation INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS messages(
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL REFERENCES files(id),
    mbox_offset INTEGER,
    mbox_length INTEGER,
    mbox_index INTEGER,
    size INTEGER NOT NULL,
    message_id TEXT,
    subject TEXT,
    date TEXT,
    date_utc TEXT,
    date_unix INTEGER,
    has_text INTEGER NOT NULL DEFAULT 0,
    has_html INTEGER NOT NULL DEFAULT 0,
    maildir_flags TEXT,
    error TEXT);
CREATE INDEX IF NOT EXISTS messages_file ON messages(file_id, mbox_index);
CREATE INDEX IF NOT EXISTS messages_date ON messages(date_unix);
CREATE INDEX IF NOT EXISTS messages_message_id ON messages(message_id);
CREATE TABLE IF NOT EXISTS addresses(
    message INTEGER NOT NULL REFERENCES messages(id),
    field TEXT NOT NULL,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    address TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS addresses_message ON addresses(message);
CREATE INDEX IF NOT EXISTS addresses_address ON addresses(address);
CREATE TABLE IF NOT EXISTS attachments(
    message INTEGER NOT NULL REFERENCES messages(id),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS attachments_message ON attachments(message);
CREATE VIRTUAL TABLE IF NOT EXISTS text USING fts5(
    subject, sender, recipients, attachment, body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS message_gone AFTER DELETE ON messages BEGIN
    DELETE FROM addresses WHERE message = old.id;
    DELETE FROM attachments WHERE message = old.id;
    DELETE FROM text WHERE rowid = old.id;
END;
CREATE TRIGGER IF NOT EXISTS file_gone AFTER DELETE ON files BEGIN
    DELETE FROM messages WHERE file_id = old.id;
END;
)sql";

// Rows are written in transactions of this many messages: large enough that the commits cost
// little, small enough that an interrupted scan keeps most of its work.
constexpr int64_t kMessagesPerTransaction = 20000;

// These names are stored in files.kind and compared again by PlanFile, so changing one makes the
// existing rows of that kind mismatch, and their files are read in full on the next scan.
const char* KindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::kMaildir:
            return "maildir";
        case SourceKind::kMbox:
            return "mbox";
        default:
            return "file";
    }
}

// Flattens mailboxes into one string of words for the full-text table, names and addresses parted
// by spaces: the entries (N1, A1) and ("", A2) give "N1 A1 A2". The second list is optional and
// lets To and Cc share the recipients column.
std::string Joined(const std::vector<Address>& a, const std::vector<Address>* b = nullptr) {
    std::string out;
    auto add = [&](const std::vector<Address>& list) {
        for (const Address& x : list) {
            if (!out.empty()) out += ' ';
            out += x.name;
            if (!x.name.empty()) out += ' ';
            out += x.address;
        }
    };
    add(a);
    if (b) add(*b);
    return out;
}

// Turns the stream of files and records into rows. file_path_ and file_id_ name the current file:
// FileStart sets them, and the Message and MboxDone calls that follow attach their rows to that
// id, so the calls of one file must not mix with those of another. A transaction has to be open on
// the connection before the first call, and one is still open after the last, for the caller to
// commit.
class IndexSink : public ScanSink {
  public:
    // The tables must exist before this runs, since the statements are built here against them. A
    // file already known keeps its id through the upsert, and with it the messages that refer to
    // it.
    IndexSink(sqlite3* db, int64_t generation)
        : db_(db),
          generation_(generation),
          upsert_file_(db,
                       "INSERT INTO files(path, kind, size, mtime_ns, generation) "
                       "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(path) DO UPDATE SET "
                       "kind = excluded.kind, size = excluded.size, mtime_ns = excluded.mtime_ns, "
                       "generation = excluded.generation RETURNING id"),
          drop_messages_(db,
                         "DELETE FROM messages WHERE file_id = ?1 AND "
                         "(mbox_index IS NULL OR mbox_index >= ?2)"),
          mbox_done_(db,
                     "UPDATE files SET mbox_last_from = ?2, mbox_messages = ?3, "
                     "mbox_read_size = ?4, mbox_tail_hash = ?5 WHERE id = ?1"),
          insert_message_(db,
                          "INSERT INTO messages(file_id, mbox_offset, mbox_length, mbox_index, "
                          "size, message_id, subject, date, date_utc, date_unix, has_text, "
                          "has_html, maildir_flags, error) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"),
          insert_address_(db, "INSERT INTO addresses VALUES(?1, ?2, ?3, ?4, ?5)"),
          insert_attachment_(db, "INSERT INTO attachments VALUES(?1, ?2, ?3, ?4, ?5)"),
          insert_text_(db,
                       "INSERT INTO text(rowid, subject, sender, recipients, attachment, body) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6)") {}

    void FileStart(const FileInfo& file, const FilePlan& plan) override {
        file_path_ = file.path;
        // Done for skipped files too: the upsert gives the row the current generation, without
        // which the clean-up after the scan would take the file for gone and delete it.
        file_id_ = UpsertFile(file.path, KindName(file.kind), file.size, file.mtime_ns);
        if (plan.action == FilePlan::Action::kSkip) return;
        // Clears what is about to be read again. With kReadFrom and index 4, the messages 0 to 3
        // stay and those from 4 on go; with 0 every message goes. Rows without an mbox_index, as
        // plain and Maildir messages have, go in either case.
        drop_messages_.Bind(1, file_id_)
            .Bind(2, plan.action == FilePlan::Action::kReadFrom ? plan.index : 0)
            .Run();
    }

    void MboxDone(const FileInfo&, const MboxEnd& end) override {
        // SQLite integers are signed, so the hash is stored by its bit pattern: a hash with all
        // bits set becomes -1, and PlanFile casts it back before comparing.
        mbox_done_.Bind(1, file_id_)
            .Bind(2, end.last_from)
            .Bind(3, end.messages)
            .Bind(4, end.read_size)
            .Bind(5, static_cast<int64_t>(end.tail_hash))
            .Run();
    }

    // Inserts one record with its addresses, attachments and search text. A path other than the
    // current one starts a new file row and drops what the index held for it. An import has no
    // FileStart, so all its file rows come about this way. Records of one path therefore have to
    // arrive together: returning to a path after another one would delete the rows just inserted
    // for it.
    void Message(Record&& r) override {
        if (r.source.path != file_path_) {
            // A source that could not be read at all: kept under its path with an unknown size
            // and time, so that the next scan tries it again.
            file_path_ = r.source.path;
            // No real file has size -1, so PlanFile never finds such a row unchanged, and a later
            // scan reads the file.
            file_id_ = UpsertFile(r.source.path, KindName(r.source.kind), -1, -1);
            drop_messages_.Bind(1, file_id_).Bind(2, 0).Run();
        }
        // Columns without a value are simply not bound and become NULL. This needs every parameter
        // to be unbound again after the previous row, or a subject or date of the message before
        // would be stored here.
        Statement& m = insert_message_;
        m.Bind(1, file_id_);
        if (r.source.kind == SourceKind::kMbox) {
            m.Bind(2, r.source.offset).Bind(3, r.source.length).Bind(4, r.source.index);
        }
        m.Bind(5, r.size);
        auto text = [&](int i, const std::optional<std::string>& v) {
            if (v) m.BindText(i, *v);
        };
        text(6, r.message_id);
        text(7, r.subject);
        text(8, r.date);
        text(9, r.date_utc);
        if (r.date_unix) m.Bind(10, *r.date_unix);
        m.Bind(11, r.has_text ? 1 : 0).Bind(12, r.has_html ? 1 : 0);
        if (r.source.kind == SourceKind::kMaildir) m.BindText(13, r.source.maildir_flags);
        text(14, r.error);
        m.Run();
        // Taken at once, because the inserts below change the last rowid. The id links the address
        // and attachment rows and is also the rowid of the search row.
        const int64_t id = sqlite3_last_insert_rowid(db_);
        // A message that could not be read keeps only its messages row with the reason; with no
        // text row, a full-text match cannot find it.
        if (!r.error) {
            AddAddresses(id, "from", r.from);
            AddAddresses(id, "to", r.to);
            AddAddresses(id, "cc", r.cc);
            AddAddresses(id, "reply-to", r.reply_to);
            std::string names;
            for (size_t i = 0; i < r.attachments.size(); ++i) {
                const AttachmentInfo& a = r.attachments[i];
                insert_attachment_.Bind(1, id)
                    .Bind(2, static_cast<int64_t>(i))
                    .BindText(3, a.name)
                    .BindText(4, a.content_type)
                    .Bind(5, a.size)
                    .Run();
                if (!names.empty()) names += ' ';
                names += a.name;
            }
            insert_text_.Bind(1, id)
                .BindText(2, r.subject.value_or(""))
                .BindText(3, Joined(r.from))
                .BindText(4, Joined(r.to, &r.cc))
                .BindText(5, names)
                .BindText(6, r.body)
                .Run();
        }
        // Counted after all rows of the message are in, so a commit never parts a message from its
        // addresses or text. Unreadable messages count as well. The new BEGIN keeps a transaction
        // open for the next record.
        if (++in_transaction_ >= kMessagesPerTransaction) {
            Exec(db_, "COMMIT; BEGIN");
            in_transaction_ = 0;
        }
    }

  private:
    int64_t UpsertFile(const std::string& path, const char* kind, int64_t size, int64_t mtime) {
        upsert_file_.BindBlob(1, path).BindText(2, kind).Bind(3, size).Bind(4, mtime).Bind(
            5, generation_);
        // RETURNING gives the id for a new row and an updated one alike, which the last insert
        // rowid would not do after an update. The reset ends the statement so that it can be bound
        // again.
        int64_t id = upsert_file_.Step() ? upsert_file_.Int(0) : 0;
        upsert_file_.Reset();
        return id;
    }
    void AddAddresses(int64_t id, const char* field, const std::vector<Address>& list) {
        for (size_t i = 0; i < list.size(); ++i)
            insert_address_.Bind(1, id)
                .BindText(2, field)
                .Bind(3, static_cast<int64_t>(i))
                .BindText(4, list[i].name)
                .BindText(5, list[i].address)
                .Run();
    }

    sqlite3* db_;
    int64_t generation_;
    Statement upsert_file_, drop_messages_, mbox_done_, insert_message_, insert_address_,
        insert_attachment_, insert_text_;
    std::string file_path_;
    int64_t file_id_ = 0;
    int64_t in_transaction_ = 0;
};

// Tells the walk what an index already holds about a file (called on the walking thread; the
// connection serializes it with the writer).
FilePlan PlanFile(sqlite3* db, Statement& lookup, std::mutex& mutex, const FileInfo& file) {
    // Held for the whole call, since binding, stepping, reading columns and resetting the shared
    // lookup statement must not interleave with another use of it.
    std::lock_guard lock(mutex);
    lookup.BindBlob(1, file.path);
    FilePlan plan;
    // A path the index does not know gets the default plan: read everything.
    if (!lookup.Step()) {
        lookup.Reset();
        return plan;
    }
    // The columns are copied out before the reset, after which they can no longer be read.
    const std::string kind = lookup.Text(0);
    const int64_t size = lookup.Int(1), mtime = lookup.Int(2);
    // NULL here means no finished mbox reading was recorded; read as an integer it would look like
    // offset 0.
    const bool has_mbox = !lookup.IsNull(3);
    const int64_t last_from = lookup.Int(3), messages = lookup.Int(4), read_size = lookup.Int(5);
    const uint64_t tail_hash = static_cast<uint64_t>(lookup.Int(6));
    lookup.Reset();
    // Kind, size and time must all agree. A file that is now an mbox but was stored as a plain
    // file is read again even if its size and time are the same.
    if (kind == KindName(file.kind) && size == file.size && mtime == file.mtime_ns) {
        plan.action = FilePlan::Action::kSkip;
        return plan;
    }
    // Only growth can be read in part. An mbox that shrank, or kept its size with a new time, is
    // read in full, and so is one with no messages, for which messages - 1 would be no valid
    // index.
    if (file.kind == SourceKind::kMbox && kind == "mbox" && has_mbox && messages > 0 &&
        file.size > read_size) {
        // O_NONBLOCK keeps the open from hanging should the path have become a pipe since the walk
        // looked at it. If the open fails, the plan stays at reading everything.
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            // The hash covers the bytes just before the old end, so appended mail does not alter
            // it, while a rewritten tail does and leads to a full reading.
            const bool same = TailHash(fd, read_size) == tail_hash;
            ::close(fd);
            if (same) {
                // The last message may have grown too: it is read again with the new ones.
                plan.action = FilePlan::Action::kReadFrom;
                plan.offset = last_from;
                // Indexes start at 0: with 5 messages stored, reading resumes at index 4, the same
                // number from which FileStart drops the old rows.
                plan.index = messages - 1;
            }
        }
    }
    return plan;
}

// Makes the schema if it is missing, opens the write transaction and starts a new generation of
// the files seen; returns its number.
int64_t BeginWrite(sqlite3* db) {
    // Set before BEGIN, as SQLite does not change the journal mode inside a transaction.
    Exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL;");
    Exec(db, "BEGIN");
    Exec(db, kSchema);
    Exec(db, "UPDATE meta SET value = value + 1 WHERE key = 'generation'");
    Statement g(db, "SELECT value FROM meta WHERE key = 'generation'");
    return g.Step() ? g.Int(0) : 0;
}

// Keeps an absent value apart from an empty one: JSON null gives no value and is stored as NULL,
// while "" stays an empty string.
std::optional<std::string> OptionalText(const JsonValue& v) {
    if (v.type != JsonValue::Type::kString) return std::nullopt;
    return v.text;
}

std::vector<Address> AddressesOf(const JsonValue& list) {
    std::vector<Address> out;
    for (const JsonValue& a : list.items) out.push_back({a["name"].text, a["address"].text});
    return out;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970.
std::optional<int64_t> UnixTime(const std::optional<std::string>& utc) {
    // The character after the seconds is read as well, so a time ending in an offset instead of Z
    // is refused rather than taken for UTC.
    int y, mo, d, h, mi, s;
    char z;
    if (!utc ||
        std::sscanf(utc->c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
        z != 'Z')
        return std::nullopt;
    // For example, "1970-01-02T01:00:00Z" is day 1, giving 86400 + 3600 = 90000.
    return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// A record as the JSON-lines writer wrote it; false when the line is not one.
bool RecordOf(std::string_view line, Record* r) {
    // Fills only the fields it finds and appends to the attachments, so the caller passes a fresh
    // Record for every line. Only an object whose source has a string path is accepted.
    JsonValue v;
    if (!ParseJson(line, &v) || v.type != JsonValue::Type::kObject) return false;
    const JsonValue& source = v["source"];
    if (source["path"].type != JsonValue::Type::kString) return false;
    r->source.path = source["path"].text;
    // The kind is not written out but follows from the keys: an offset marks an mbox message,
    // maildirFlags a Maildir one, and anything else stays a plain file.
    if (source["offset"].type == JsonValue::Type::kNumber) {
        r->source.kind = SourceKind::kMbox;
        r->source.offset = static_cast<int64_t>(source["offset"].number);
        r->source.length = static_cast<int64_t>(source["length"].number);
        r->source.index = static_cast<int64_t>(source["index"].number);
    } else if (v["maildirFlags"].type == JsonValue::Type::kString) {
        r->source.kind = SourceKind::kMaildir;
        r->source.maildir_flags = v["maildirFlags"].text;
    }
    r->size = static_cast<int64_t>(v["size"].number);
    // An error record ends here, its other fields left empty; source and size are already set.
    if (v["error"].type == JsonValue::Type::kString) {
        r->error = v["error"].text;
        return true;
    }
    r->message_id = OptionalText(v["messageId"]);
    r->subject = OptionalText(v["subject"]);
    r->from = AddressesOf(v["from"]);
    r->to = AddressesOf(v["to"]);
    r->cc = AddressesOf(v["cc"]);
    r->reply_to = AddressesOf(v["replyTo"]);
    r->date = OptionalText(v["date"]);
    r->date_utc = OptionalText(v["dateUtc"]);
    // The JSON lines carry no seconds since 1970, so they are worked out again from dateUtc.
    r->date_unix = UnixTime(r->date_utc);
    r->has_text = v["hasText"].boolean;
    r->has_html = v["hasHtml"].boolean;
    r->body = v["body"].text;
    for (const JsonValue& a : v["attachments"].items)
        r->attachments.push_back(
            {a["name"].text, a["contentType"].text, static_cast<int64_t>(a["size"].number)});
    return true;
}

}  // namespace

// Runs wholly on the calling thread and feeds the sink's Message directly. Files that the import
// does not name are left alone, as there is no removal step. A folder or file that cannot be
// opened ends the import as kFailed, whereas a bad line is only counted. Batches that the sink has
// already committed stay in the database after such a failure.
IndexResult ImportJsonLines(const std::vector<std::string>& folders, const std::string& database) {
    IndexResult result;
    try {
        Database db(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        // BeginWrite runs before the sink is constructed, so the tables are there for its
        // statements. The sink is declared after the database and so is destroyed before it.
        IndexSink sink(db.get(), BeginWrite(db.get()));
        for (const std::string& folder : folders) {
            std::vector<std::string> names;
            DIR* dir = ::opendir(folder.c_str());
            if (dir == nullptr) throw IndexError(folder + ": " + std::strerror(errno));
            while (const dirent* e = ::readdir(dir)) {
                const std::string_view name = e->d_name;
                // The name must be longer than the ending, so a file called just ".jsonl" is
                // passed over.
                if (name.size() > 6 && name.substr(name.size() - 6) == ".jsonl")
                    names.emplace_back(name);
            }
            ::closedir(dir);
            // readdir gives no fixed order, and the order matters: when two files name the same
            // path, the later one replaces the rows of the earlier. By bytes, "part-10.jsonl"
            // comes before "part-2.jsonl".
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string path = folder + "/" + name;
                std::ifstream in(path, std::ios::binary);
                if (!in) throw IndexError(path + ": " + std::strerror(errno));
                int64_t number = 0;
                for (std::string line; std::getline(in, line);) {
                    // Empty lines are counted too, so the number in the message is the line's real
                    // place in the file.
                    ++number;
                    if (line.empty()) continue;
                    Record r;
                    if (!RecordOf(line, &r)) {
                        result.summary.errors++;
                        if (result.error.empty())
                            result.error = path + ":" + std::to_string(number) + ": not a record";
                        continue;
                    }
                    // The counts are taken before the record is moved into the sink.
                    if (r.error) {
                        result.summary.errors++;
                    } else {
                        result.summary.messages++;
                        result.summary.bytes += r.size;
                    }
                    sink.Message(std::move(r));
                }
            }
        }
        Exec(db.get(), "COMMIT");
        result.status = result.summary.errors > 0 ? IndexResult::Status::kSomeUnreadable
                                                  : IndexResult::Status::kOk;
    } catch (const std::exception& e) {
        // The failure takes the place of a "not a record" message noted earlier.
        result.status = IndexResult::Status::kFailed;
        result.error = database + ": " + e.what();
    }
    return result;
}

IndexResult ScanIntoIndex(const std::vector<std::string>& sources, const std::string& database,
                          const ScanOptions& options) {
    IndexResult result;
    try {
        // FULLMUTEX because two threads use this connection: the walk looks files up while the
        // calling thread writes. The import has one thread and does without.
        Database db(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
        Exec(db.get(), "PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL;");
        Exec(db.get(), "BEGIN");
        Exec(db.get(), kSchema);
        Exec(db.get(), "UPDATE meta SET value = value + 1 WHERE key = 'generation'");
        int64_t generation = 0;
        {
            Statement g(db.get(), "SELECT value FROM meta WHERE key = 'generation'");
            if (g.Step()) generation = g.Int(0);
        }
        ScanOptions scan = options;
        // Overrides the caller's choice, since the search table needs the body text.
        scan.body = BodyText::kKeep;
        std::mutex lookup_mutex;
        Statement lookup(db.get(),
                         "SELECT kind, size, mtime_ns, mbox_last_from, mbox_messages, "
                         "mbox_read_size, mbox_tail_hash FROM files WHERE path = ?1");
        // Captures locals by reference; they are declared outside the block that runs Scan and so
        // outlive every call.
        scan.planner = [&](const FileInfo& file) {
            return PlanFile(db.get(), lookup, lookup_mutex, file);
        };
        {
            IndexSink sink(db.get(), generation);
            result.summary = Scan(sources, scan, &sink);
        }
        // Files below the scanned sources that the walk did not meet are gone.
        Statement gone(db.get(),
                       "DELETE FROM files WHERE generation <> ?1 AND "
                       "(path = ?2 OR substr(path, 1, ?3) = ?4)");
        // A file counts as gone when this scan touched no row for its path. The slash in `below`
        // keeps the match to whole folder names: "/a/b/" becomes "/a/b", and "/a/b/" then matches
        // "/a/b/c" but not "/a/bc". For the root, adding a slash would give "//", which no path
        // below it starts with. The test for equality covers a source that is itself a file.
        for (std::string source : sources) {
            while (source.size() > 1 && source.back() == '/') source.pop_back();
            const std::string below = source == "/" ? source : source + "/";
            // Paths are bound as blobs because SQLite never finds a text equal to a blob; on a
            // blob, substr counts bytes, which is what below.size() gives.
            gone.Bind(1, generation)
                .BindBlob(2, source)
                .Bind(3, static_cast<int64_t>(below.size()))
                .BindBlob(4, below);
            gone.Run();
            // sqlite3_changes leaves out rows deleted by triggers, so this adds up files and not
            // their messages.
            result.files_removed += sqlite3_changes(db.get());
        }
        Exec(db.get(), "COMMIT");
        result.status = result.summary.errors > 0 ? IndexResult::Status::kSomeUnreadable
                                                  : IndexResult::Status::kOk;
    } catch (const std::exception& e) {
        result.status = IndexResult::Status::kFailed;
        result.error = database + ": " + e.what();
    }
    return result;
}

}  // namespace orvela::archive
