// The archive scan end to end over a small archive of our own: a folder tree, a Maildir, an mbox
// with tricky "From " lines, a message with a part that does not decode, a file that is not a
// message, a pipe and a symbolic link; then the index, its re-scan and the search.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/index.h"
#include "archive/jsonl.h"
#include "archive/scan.h"
#include "automation/testing/tempdir.h"

namespace orvela::archive {
namespace {

// Covers encoded words, a folded subject, text and HTML alternatives, and an encoded file name.
// The date is just after midnight at +0100, so its UTC form falls on the day before. The
// attachment's 16 base64 characters with one pad make 11 bytes, the size expected below.
const char kInvoice[] =
    "From: =?UTF-8?Q?Al=C3=AFce?= <alice@example.com>\n"
    "To: Bob <bob@example.org>, carol@example.net\n"
    "Cc: dave@example.net\n"
    "Reply-To: billing@example.com\n"
    "Subject: =?UTF-8?Q?Invoice_caf=C3=A9?=\n"
    " for March\n"
    "Date: Tue, 5 Mar 2024 00:20:30 +0100\n"
    "Message-ID: <inv-1@example.com>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
    "\n"
    "--outer\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\n"
    "\n"
    "--alt\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Please pay =E2=82=AC12.\n"
    "--alt\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>Please pay</p>\n"
    "--alt--\n"
    "--outer\n"
    "Content-Type: application/pdf\n"
    "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "aGVsbG8gd29ybGQ=\n"
    "--outer--\n";

// A part whose base64 does not decode: the message is still read.
const char kBrokenPart[] =
    "From: Bob <bob@example.org>\n"
    "Subject: broken part\n"
    "Date: Wed, 6 Mar 2024 08:00:00 -0500\n"
    "Content-Type: multipart/mixed; boundary=\"x\"\n"
    "\n"
    "--x\n"
    "Content-Type: text/plain\n"
    "\n"
    "see the scan\n"
    "--x\n"
    "Content-Type: image/png\n"
    "Content-Disposition: attachment; filename=\"scan.png\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "!!!! not base64 at all ####\n"
    "--x--\n";

// The first separator is 48 bytes long, so message 0 starts at 48; it runs 160 bytes up to the
// empty line at 208. The second separator starts at 209 and takes 46 bytes, so message 1 starts at
// 255 and is 98 bytes long, up to the last empty line at 353.
const char kMbox[] =
    "From alice@example.com Tue Mar  5 10:00:00 2024\n"
    "From: Carol <carol@example.net>\n"
    "Subject: mbox one\n"
    "Date: Thu, 7 Mar 2024 09:00:00 +0000\n"
    "\n"
    "first body\n"
    ">From the quoted line\n"
    "From a line that follows no empty line\n"
    "\n"
    "From bob@example.org Tue Mar  5 10:00:00 2024\n"
    "From: Dave <dave@example.net>\n"
    "Subject: mbox two\n"
    "Date: Fri, 8 Mar 2024 09:00:00 +0000\n"
    "\n"
    "second body\n"
    "\n";

// Each test gets a fresh copy of the archive in a temporary folder. A full scan reads six files
// and gives seven records, as the mbox holds two messages; tests that add or change files count on
// from there.
class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.ok());
        root_ = temp_.path().string() + "/mail";
        Make("tree/a-invoice.eml", kInvoice);
        Make("tree/b/broken.eml", kBrokenPart);
        Make("tree/c-not-a-message.txt", "\nno header block here\n");
        // Must not show up in any result: hidden folders are passed over, and so is the Maildir's
        // "tmp" below.
        Make("tree/.hidden/skipped.eml", kInvoice);
        Make("box/cur/1700000000.1.host:2,FS", kInvoice);
        Make("box/new/1700000001.2.host", kBrokenPart);
        Make("box/tmp/1700000002.3.host", kInvoice);
        Make("mbox", kMbox);
        // The target is relative, so the link does resolve to a real message; a scan that followed
        // it would give one record too many.
        ASSERT_EQ(::symlink("a-invoice.eml", (root_ + "/tree/link.eml").c_str()), 0);
        ASSERT_EQ(::mkfifo((root_ + "/tree/pipe").c_str(), 0600), 0);
    }

    // Writes a file below root_, replacing what it held and creating missing parent folders. For
    // "/a/b/f" the pieces are "", "a" and "b", so the folders tried are "/", "/a/" and "/a/b/".
    // Those that exist already make mkdir fail, which is expected and ignored.
    void Make(const std::string& name, const std::string& bytes) {
        const std::string path = root_ + "/" + name;
        std::string dir = path.substr(0, path.rfind('/'));
        std::string sofar;
        std::stringstream parts(dir);
        for (std::string piece; std::getline(parts, piece, '/');) {
            sofar += piece + "/";
            ::mkdir(sofar.c_str(), 0700);
        }
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Scans to a JSON lines file and returns its lines. The same output path is used for each
    // call, but the lines are copied out, so the results of two calls can be compared.
    std::vector<std::string> Lines(const std::vector<std::string>& sources, int jobs,
                                   BodyText body = BodyText::kDrop,
                                   ScanSummary* summary = nullptr) {
        const std::string out = temp_.path().string() + "/out.jsonl";
        ScanOptions options;
        options.jobs = jobs;
        options.body = body;
        ScanResult r = ScanToJsonLines(sources, out, options);
        // Only kFailed is refused, because the fixture always holds a file that is not a message.
        // EXPECT is used since ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(r.status, ScanResult::Status::kFailed) << r.error;
        if (summary) *summary = r.summary;
        std::ifstream in(out, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    automation::testing::TempDir temp_{"archive-test"};
    std::string root_;
};

std::string JsonOf(const Record& r, BodyText body = BodyText::kDrop) {
    std::string line;
    AppendJsonLine(r, body, &line);
    return line;
}

// Checks whole lines, so a changed field order or a missing field fails too. The order follows
// from sorting names by bytes: "box", "mbox", "tree", and inside "tree" the invoice, "b" and the
// file that is not a message.
TEST_F(ArchiveTest, TheArchiveGivesOneRecordPerMessageInSourceOrderFieldByField) {
    ScanSummary summary;
    const std::vector<std::string> lines = Lines({root_}, 2, BodyText::kKeep, &summary);
    const std::string m = root_ + "/";
    // Shared by the Maildir copy and the one in the tree. The quoted-printable body is expected
    // with "\r\n" although the source has "\n"; the bodies without a transfer encoding keep their
    // "\n".
    const std::string invoice_fields =
        "\"messageId\":\"inv-1@example.com\",\"subject\":\"Invoice café for March\","
        "\"from\":[{\"name\":\"Alïce\",\"address\":\"alice@example.com\"}],"
        "\"to\":[{\"name\":\"Bob\",\"address\":\"bob@example.org\"},"
        "{\"name\":\"\",\"address\":\"carol@example.net\"}],"
        "\"cc\":[{\"name\":\"\",\"address\":\"dave@example.net\"}],"
        "\"replyTo\":[{\"name\":\"\",\"address\":\"billing@example.com\"}],"
        "\"date\":\"2024-03-05T00:20:30+01:00\",\"dateUtc\":\"2024-03-04T23:20:30Z\","
        "\"hasText\":true,\"hasHtml\":true,\"body\":\"Please pay €12.\\r\\n\","
        "\"attachments\":[{\"name\":\"résumé.pdf\",\"contentType\":\"application/pdf\","
        "\"size\":11}]";
    // Stops before the attachment's size, because the part does not decode; the lines that use it
    // are compared by their start only.
    const std::string broken_fields =
        "\"messageId\":null,\"subject\":\"broken part\","
        "\"from\":[{\"name\":\"Bob\",\"address\":\"bob@example.org\"}],"
        "\"to\":[],\"cc\":[],\"replyTo\":[],"
        "\"date\":\"2024-03-06T08:00:00-05:00\",\"dateUtc\":\"2024-03-06T13:00:00Z\","
        "\"hasText\":true,\"hasHtml\":false,\"body\":\"see the scan\\n\","
        "\"attachments\":[{\"name\":\"scan.png\",\"contentType\":\"image/png\",\"size\":";
    // Less one for the zero byte that ends each literal.
    const size_t invoice_size = sizeof kInvoice - 1, broken_size = sizeof kBrokenPart - 1;
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "{\"source\":{\"path\":\"" + m +
                            "box/cur/1700000000.1.host:2,FS\"},"
                            "\"size\":" +
                            std::to_string(invoice_size) + "," + invoice_fields +
                            ",\"maildirFlags\":\"FS\"}");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(lines[1].rfind("{\"source\":{\"path\":\"" + m +
                                 "box/new/1700000001.2.host\"},"
                                 "\"size\":" +
                                 std::to_string(broken_size) + "," + broken_fields,
                             0),
              0u)
        << lines[1];
    // A file in "new" has no ":2," in its name; the field is still written, but empty. Files
    // outside a Maildir, such as lines[4], have no such field.
    EXPECT_NE(lines[1].find(",\"maildirFlags\":\"\"}"), std::string::npos) << lines[1];
    // The quoted ">From" line keeps its mark, and the "From " line that follows no empty line
    // stays in the body.
    EXPECT_EQ(lines[2],
              "{\"source\":{\"path\":\"" + m +
                  "mbox\",\"offset\":48,\"length\":160,\"index\":0},"
                  "\"size\":160,\"messageId\":null,\"subject\":\"mbox one\","
                  "\"from\":[{\"name\":\"Carol\",\"address\":\"carol@example.net\"}],"
                  "\"to\":[],\"cc\":[],\"replyTo\":[],"
                  "\"date\":\"2024-03-07T09:00:00+00:00\",\"dateUtc\":\"2024-03-07T09:00:00Z\","
                  "\"hasText\":true,\"hasHtml\":false,\"body\":\"first body\\n>From the quoted "
                  "line\\nFrom a line that follows no empty line\\n\",\"attachments\":[]}");
    // The 98 bytes leave out the file's last empty line, just as a separating one is left out
    // between messages.
    EXPECT_NE(lines[3].find("\"index\":1},\"size\":98,"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("\"body\":\"second body\\n\""), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "{\"source\":{\"path\":\"" + m + "tree/a-invoice.eml\"},\"size\":" +
                            std::to_string(invoice_size) + "," + invoice_fields + "}");
    EXPECT_EQ(lines[5].rfind("{\"source\":{\"path\":\"" + m + "tree/b/broken.eml\"}", 0), 0u);
    // The file starts with an empty line, so its header block has no lines. Its 22 bytes are still
    // reported beside the error.
    EXPECT_EQ(lines[6], "{\"source\":{\"path\":\"" + m +
                            "tree/c-not-a-message.txt\"},\"size\":22,"
                            "\"error\":\"not a message: no header lines\"}");
    // Together the two counts make the seven lines. The link and the pipe are counted apart and
    // give no record.
    EXPECT_EQ(summary.messages, 6);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(summary.links_skipped, 1);
    EXPECT_EQ(summary.others_skipped, 1);
}

// Uses the offset and length from the scan's own output to cut the same bytes out of kMbox, writes
// them to a file, and compares the records read both ways. A wrong range or any handling special
// to mboxes would show as a difference.
TEST_F(ArchiveTest, AnMboxMessageGivesTheRecordOfTheSameBytesAsAFileOfItsOwn) {
    const int fd = ::open((root_ + "/mbox").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string mbox = kMbox;
    int index = 0;
    for (const std::string& line : Lines({root_ + "/mbox"}, 1, BodyText::kKeep)) {
        const size_t at = line.find("\"offset\":");
        ASSERT_NE(at, std::string::npos);
        MessageSource in_mbox;
        in_mbox.path = root_ + "/mbox";
        in_mbox.kind = SourceKind::kMbox;
        // The key with its quotes and colon is 9 characters long, and stoll stops at the comma
        // after the number.
        in_mbox.offset = std::stoll(line.substr(at + 9));
        in_mbox.length = std::stoll(line.substr(line.find("\"length\":") + 9));
        in_mbox.index = index++;
        MessageSource alone;
        alone.path = temp_.Write("alone-" + std::to_string(index) + ".eml",
                                 mbox.substr(in_mbox.offset, in_mbox.length));
        Record a = ReadRecord(in_mbox, fd, BodyText::kKeep);
        Record b = ReadRecord(alone, -1, BodyText::kKeep);
        EXPECT_FALSE(a.error.has_value());
        // The sources differ by design, so one is copied over the other and just the message
        // fields are compared.
        a.source = b.source;
        EXPECT_EQ(JsonOf(a, BodyText::kKeep), JsonOf(b, BodyText::kKeep));
    }
    // Keeps the test from passing on a scan that gave no lines.
    EXPECT_EQ(index, 2);
    ::close(fd);
}

TEST_F(ArchiveTest, TheOutputIsTheSameByteForByteWhateverTheNumberOfThreads) {
    // Enough messages that the threads finish out of order.
    for (int i = 0; i < 300; ++i)
        Make("many/" + std::to_string(1000 + i) + ".eml",
             std::string(i % 3 == 0 ? kInvoice : kBrokenPart));
    // The invoice is named a second time as a source of its own and is expected twice: 7 records
    // of the fixture, 300 new ones and this one make 308. Each new file takes two steps, a start
    // and a message, so 600 steps exceed the 256 that four threads allow in flight, and the ring
    // is reused.
    const std::vector<std::string> one = Lines({root_, root_ + "/tree/a-invoice.eml"}, 1);
    const std::vector<std::string> four = Lines({root_, root_ + "/tree/a-invoice.eml"}, 4);
    EXPECT_EQ(one.size(), 308u);
    EXPECT_EQ(one, four);
}

TEST_F(ArchiveTest, SourcesThatCannotBeReadBecomeRecordsAndPathsKeepTheirBytes) {
    // The name holds the single byte 0xE9, which is not valid UTF-8 by itself.
    Make("odd/caf\xe9.eml", kBrokenPart);
    // A pipe named as a source gives an error record, unlike one met inside a folder, which is
    // only counted. The records come in the order in which the sources are given.
    const std::vector<std::string> lines =
        Lines({root_ + "/missing", root_ + "/tree/pipe", root_ + "/odd"}, 2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"source\":{\"path\":\"" + root_ +
                            "/missing\"},\"size\":0,\"error\":\"No such file or directory\"}");
    EXPECT_EQ(lines[1], "{\"source\":{\"path\":\"" + root_ +
                            "/tree/pipe\"},\"size\":0,\"error\":\"not a regular file\"}");
    // The byte 0xE9 is written as U+DC00 + 0xE9 = U+DCE9, so the path's exact bytes can be
    // recovered from the JSON.
    EXPECT_EQ(lines[2].rfind("{\"source\":{\"path\":\"" + root_ + "/odd/caf\\udce9.eml\"}", 0), 0u)
        << lines[2];
}

// Valid UTF-8 passes through as it is, four-byte characters included. In an invalid sequence each
// byte is escaped separately, so 0xC0 0xAF gives two escapes, U+DCC0 and U+DCAF.
TEST(JsonStringTest, BytesThatAreNotUtf8BecomeLoneSurrogates) {
    struct Case {
        std::string bytes, json;
    };
    for (const Case& c : {
             Case{"plain", "\"plain\""},
             Case{"q\"b\\n\nt\t\x01", "\"q\\\"b\\\\n\\nt\\t\\u0001\""},
             Case{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
             Case{"caf\xe9", "\"caf\\udce9\""},
             Case{"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},  // an encoded surrogate
             Case{"\xc0\xaf", "\"\\udcc0\\udcaf\""},             // an overlong form
             Case{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
         }) {
        std::string out;
        AppendJsonString(c.bytes, &out);
        EXPECT_EQ(out, c.json);
    }
}

// The index: every row of the messages (with their file) in a stable order, for comparisons.
std::vector<std::string> Dump(const std::string& db) {
    std::vector<std::string> rows;
    std::vector<SearchHit> hits;
    std::string error;
    // A date range open at its end finds every message that has a date; those without one are not
    // part of the comparison. The limit 0 returns all hits.
    EXPECT_TRUE(Search(db, "date:1900-01-01..", 0, &hits, &error)) << error;
    for (const SearchHit& h : hits)
        rows.push_back(h.path + "#" + std::to_string(h.mbox_index.value_or(-1)) + " " +
                       h.subject.value_or("-") + " " + h.from + " " + h.date.value_or("-"));
    // Hits come newest first, which leaves messages of the same date without a set order between
    // two indexes.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The second scan must find all six files unchanged, and the third must end with the same rows as
// an index built from nothing, which would expose stale or doubled rows.
TEST_F(ArchiveTest, ARescanReadsOnlyWhatChangedAndMatchesAFreshScan) {
    const std::string db = temp_.path().string() + "/index.db";
    ScanOptions options;
    options.jobs = 2;
    IndexResult first = ScanIntoIndex({root_}, db, options);
    ASSERT_NE(first.status, IndexResult::Status::kFailed) << first.error;
    EXPECT_EQ(first.summary.messages, 6);

    // Nothing changed: nothing is read.
    IndexResult again = ScanIntoIndex({root_}, db, options);
    EXPECT_EQ(again.summary.messages, 0);
    EXPECT_EQ(again.summary.files_skipped, 6);

    // A new message, a changed one, a gone one, and an mbox that grew.
    Make("tree/d-new.eml", kBrokenPart);
    // The new content has another size, so the change does not depend on how finely the file
    // system keeps times.
    Make("tree/b/broken.eml", std::string(kInvoice));
    ASSERT_EQ(::unlink((root_ + "/box/cur/1700000000.1.host:2,FS").c_str()), 0);
    {
        std::ofstream mbox(root_ + "/mbox", std::ios::binary | std::ios::app);
        // The mbox ended with an empty line, so this "From " line, at offset 354, is a separator
        // and starts message 2.
        mbox << "From carol@example.net Sat Mar  9 10:00:00 2024\n"
                "From: Erin <erin@example.net>\nSubject: mbox three\n\nthird\n";
    }
    IndexResult rescan = ScanIntoIndex({root_}, db, options);
    ASSERT_NE(rescan.status, IndexResult::Status::kFailed) << rescan.error;
    // The new file, the changed one, and the mbox's last message again with its new one.
    EXPECT_EQ(rescan.summary.messages, 4);
    // The deleted Maildir message.
    EXPECT_EQ(rescan.files_removed, 1);

    const std::string fresh = temp_.path().string() + "/fresh.db";
    ASSERT_NE(ScanIntoIndex({root_}, fresh, options).status, IndexResult::Status::kFailed);
    EXPECT_EQ(Dump(db), Dump(fresh));
    // Seven messages are left after the deletion and the three additions less one replaced: the
    // third mbox message has no Date line, so it is not among these rows.
    EXPECT_EQ(Dump(db).size(), 6u);  // the messages with a date
}

TEST_F(ArchiveTest, SearchesByEachPrefixFindTheirMessagesNewestFirst) {
    const std::string db = temp_.path().string() + "/index.db";
    // Leaves out the Maildir, whose copies of the same two messages would double the hits.
    ASSERT_NE(ScanIntoIndex({root_ + "/tree", root_ + "/mbox"}, db, {}).status,
              IndexResult::Status::kFailed);
    struct Case {
        const char* query;
        std::vector<std::string> subjects;
    };
    const std::string invoice = "Invoice café for March";
    // Subjects are listed in the order expected, newest first, so "mbox two" comes before "mbox
    // one". "attachment:resume" has to find "résumé.pdf", so accents do not count. Date ranges
    // include both ends, and either end may be left open.
    for (const Case& c : std::vector<Case>{
             {"from:alice", {invoice}},
             {"from:alïce invoice", {invoice}},
             {"from:\"Dave\"", {"mbox two"}},
             {"to:carol", {invoice}},
             {"to:dave", {invoice}},  // Cc counts as a recipient
             {"subject:mbox", {"mbox two", "mbox one"}},
             {"subject:mbox NOT two", {"mbox one"}},
             {"attachment:resume", {invoice}},
             {"attachment:scan.png", {"broken part"}},
             {"date:2024-03-06..2024-03-07", {"mbox one", "broken part"}},
             {"date:..2024-03-05", {invoice}},
             {"date:2024-03-08", {"mbox two"}},
             {"pay*", {invoice}},
             {"\"quoted line\"", {"mbox one"}},
             {"(first OR second) date:2024-03-08..", {"mbox two"}},
             {"nothing-like-this", {}},
         }) {
        std::vector<SearchHit> hits;
        std::string error;
        ASSERT_TRUE(Search(db, c.query, 0, &hits, &error)) << c.query << ": " << error;
        std::vector<std::string> subjects;
        for (const SearchHit& h : hits) subjects.push_back(h.subject.value_or("-"));
        EXPECT_EQ(subjects, c.subjects) << c.query;
    }
    std::vector<SearchHit> hits;
    std::string error;
    // Two messages match, so a single hit shows that the limit is applied.
    ASSERT_TRUE(Search(db, "subject:mbox", 1, &hits, &error));
    EXPECT_EQ(hits.size(), 1u);
}

// Each case gives the start of the error expected. An empty start marks a query that must succeed:
// the one with SQL in it is to be taken as plain search words.
TEST_F(ArchiveTest, MalformedQueriesGiveOurOwnErrorsAndNeverChangeTheIndex) {
    const std::string db = temp_.path().string() + "/index.db";
    ASSERT_NE(ScanIntoIndex({root_ + "/tree"}, db, {}).status, IndexResult::Status::kFailed);
    struct Case {
        const char* query;
        const char* error_start;
    };
    for (const Case& c : {
             Case{"\"unbalanced", "unbalanced quote"},
             Case{"from:\"alice", "unbalanced quote"},
             Case{"(alice", "unbalanced parenthesis"},
             Case{"alice)", "unbalanced parenthesis"},
             Case{"body:alice", "unknown prefix \"body:\""},
             Case{"date:2024-02-30", "bad date"},
             Case{"date:yesterday", "bad date"},
             Case{"   ", "empty query"},
             Case{"from:", "from: needs a word"},
             Case{"AND", "malformed query"},
             Case{"alice OR", "malformed query"},
             Case{"x; DROP TABLE messages; --", ""},
         }) {
        std::vector<SearchHit> hits;
        std::string error;
        const bool ok = Search(db, c.query, 0, &hits, &error);
        if (*c.error_start == '\0') {
            EXPECT_TRUE(ok) << c.query << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.query;
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.query << ": " << error;
        // The wording of the search engine underneath must not reach the user.
        EXPECT_EQ(error.find("fts5"), std::string::npos) << error;
        EXPECT_EQ(error.find("SQL"), std::string::npos) << error;
    }
    // The invoice and the broken-part message are still there; the third file in the tree is not a
    // message and has no date.
    EXPECT_EQ(Dump(db).size(), 2u);
}

TEST_F(ArchiveTest, TaskFilesFoldedIntoAnIndexGiveWhatAScanIntoItGives) {
    // Two tasks, each scanning a part of the archive into a file of its own.
    const std::string tasks = temp_.path().string() + "/tasks";
    ASSERT_EQ(::mkdir(tasks.c_str(), 0700), 0);
    ScanOptions options;
    // Importing sees only what the task files hold, so without the bodies the searches for "pay"
    // and "quoted" below would find nothing.
    options.body = BodyText::kKeep;
    ASSERT_NE(ScanToJsonLines({root_ + "/tree"}, tasks + "/task-0.jsonl", options).status,
              ScanResult::Status::kFailed);
    ASSERT_NE(
        ScanToJsonLines({root_ + "/box", root_ + "/mbox"}, tasks + "/task-1.jsonl", options).status,
        ScanResult::Status::kFailed);
    // root_ is one level below the temporary folder, so this path lands in the tasks folder. The
    // counts below must come out as if the file were not there.
    Make("../tasks/notes.txt", "not a task file\n");

    const std::string imported = temp_.path().string() + "/imported.db";
    IndexResult r = ImportJsonLines({tasks}, imported);
    EXPECT_EQ(r.status, IndexResult::Status::kSomeUnreadable) << r.error;  // the non-message
    EXPECT_EQ(r.summary.messages, 6);
    const std::string scanned = temp_.path().string() + "/scanned.db";
    ASSERT_NE(ScanIntoIndex({root_}, scanned, {}).status, IndexResult::Status::kFailed);
    // The import was made from two partial scans and the other index from one scan of the root, so
    // how the work was divided must not show.
    EXPECT_EQ(Dump(imported), Dump(scanned));
    for (const char* query : {"pay", "attachment:resume", "to:dave", "quoted"}) {
        std::vector<SearchHit> a, b;
        std::string error;
        ASSERT_TRUE(Search(imported, query, 0, &a, &error)) << error;
        ASSERT_TRUE(Search(scanned, query, 0, &b, &error)) << error;
        EXPECT_EQ(a.size(), b.size()) << query;
        // Two empty results would have equal sizes as well.
        EXPECT_FALSE(a.empty()) << query;
    }

    // Importing again replaces what the paths had; a line that is no record is named.
    {
        std::ofstream bad(tasks + "/task-2.jsonl", std::ios::binary);
        // The first line is a well-formed record of an unreadable file, with an escaped byte in
        // its path; the second is not JSON.
        bad << "{\"source\":{\"path\":\"/x/caf\\udce9\"},\"size\":3,\"error\":\"gone\"}\n"
               "{not json\n";
    }
    r = ImportJsonLines({tasks}, imported);
    // The non-message in the tree, the record marked "gone" and the malformed line. The error
    // names the file and the line, counted from 1.
    EXPECT_EQ(r.summary.errors, 3);
    EXPECT_EQ(r.error, tasks + "/task-2.jsonl:2: not a record");
    // The rows are neither doubled by the second import nor lost through the malformed line; the
    // "gone" record has no date and so does not appear.
    EXPECT_EQ(Dump(imported), Dump(scanned));
}

}  // namespace
}  // namespace orvela::archive
