// The Message object through the class registry: Open and Close with every LastError case,
// header lookups, the bodies through multipart/alternative, the boundary, dates and zones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "orvela_server.h"

namespace orvela_test {
namespace {

using namespace std::string_literals;
using MessageTest = OrvelaServer;

// The automation date of a day after 30 December 1899 at a time of day, counted by the calendar.
double AutomationDate(std::chrono::year_month_day day, int hour, int minute, int second) {
    using std::chrono::sys_days;
    // Day 0 is 30 December 1899, so 1 January 2000 is day 36526. The subtraction goes through
    // sys_days, so leap years are counted by the calendar and need no arithmetic here.
    const auto days = sys_days(day) - sys_days(std::chrono::year(1899) / 12 / 30);
    // The time of day is the fraction of a day: 10:00:00 is 36000 / 86400, about 0.41667. The sum
    // holds for days from 30 December 1899 on, which covers the dates used below.
    return static_cast<double>(days.count()) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Starts at -1, a value no test here expects, so a getter that returned S_OK without writing its
// output would be noticed. The check is an EXPECT because ASSERT macros need a function that
// returns void.
LONG LastError(IMessage* m) {
    LONG error = -1;
    EXPECT_EQ(m->get_LastError(&error), S_OK);
    return error;
}

// Starts at -1 rather than 0, because 0 is the real answer of a closed message and an unwritten
// output must not pass for it.
LONG PartsCount(IMessage* m) {
    LONG n = -1;
    EXPECT_EQ(m->GetPartsCount(&n), S_OK);
    return n;
}

// One object goes through its whole life here: fresh, open, a refused second Open, closed and open
// again. The order matters, since several checks look at what the step before left behind.
TEST_F(MessageTest, OpenCloseAndOpenAgain) {
    ComPtr<IMessage> m = Create<IMessage>("Orvela.Message");
    ASSERT_TRUE(m);
    // Close on a fresh object does nothing, LastError included.
    ASSERT_EQ(m->put_LastError(7), S_OK);
    EXPECT_EQ(m->Close(), S_OK);
    EXPECT_EQ(LastError(m.get()), 7);

    // Set to the opposite of the expected result before the call, so the check proves that Open
    // wrote it.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m->Open(B(Data("msg-alternative.eml")).get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // The 7 put before is gone: a successful Open sets LastError to ERR_SUCCESS.
    EXPECT_EQ(LastError(m.get()), ERR_SUCCESS);
    EXPECT_EQ(PartsCount(m.get()), 3);
    EXPECT_EQ(Get(m.get(), &IMessage::get_MsgBoundary), "outer");

    // A second Open fails and leaves the first message open and readable.
    ok = VARIANT_TRUE;
    // Open returns S_OK even when it refuses; the outcome is in ok and LastError. The file differs
    // on purpose: it has 2 parts, so a count that is still 3 shows the first message was kept.
    ASSERT_EQ(m->Open(B(Data("msg-uuencoded.eml")).get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(LastError(m.get()), ERR_ALREADY_OPEN);
    EXPECT_EQ(PartsCount(m.get()), 3);
    BSTR subject = nullptr;
    // The flags ask for decoded text and for the first match, and the subject comes out as
    // readable text.
    EXPECT_EQ(m->GetHeader(B("Subject").get(), VARIANT_TRUE, VARIANT_FALSE, &subject), S_OK);
    EXPECT_EQ(Take(subject), "Café notes");

    EXPECT_EQ(m->Close(), S_OK);
    EXPECT_EQ(LastError(m.get()), ERR_ALREADY_OPEN);  // Close leaves it
    EXPECT_EQ(PartsCount(m.get()), 0);
    EXPECT_EQ(Get(m.get(), &IMessage::get_MsgBoundary), "");
    Variant headers;
    // The two header calls fail with E_FAIL on a closed message, while the part count and the
    // boundary answer with 0 and an empty string.
    EXPECT_EQ(m->GetHeaders(&headers), E_FAIL);
    BSTR value = nullptr;
    EXPECT_EQ(m->GetHeader(B("Subject").get(), VARIANT_TRUE, VARIANT_FALSE, &value), E_FAIL);
    EXPECT_TRUE(Attachments(m.get()).empty());

    // ok still holds VARIANT_FALSE from the refused Open, so VARIANT_TRUE below comes from this
    // call.
    ASSERT_EQ(m->Open(B(Data("msg-uuencoded.eml")).get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(PartsCount(m.get()), 2);
}

// Runs a table of paths that cannot be opened, with a new object for each. Every case must report
// its own error, leave no message behind and keep the object usable.
TEST_F(MessageTest, OpenFailuresLeaveTheObjectClosed) {
    const std::string sparse = Write("huge.eml", "Subject: big\n\nbody\n");
    {
        int fd = ::open(sparse.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so the file costs almost no disk space.
        // 2^31 is one more than the largest signed 32-bit number, 2147483647. The shift is done in
        // off_t because an int cannot hold the result.
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 31), 0);  // 2^31 bytes, nearly all holes
        ::close(fd);
    }
    // A pipe without a writer would block an open that waits, and a device never ends.
    const std::string fifo = Path("pipe.eml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        // Either an errno value such as ENOENT or one of the ERR_ constants; both kinds come back
        // through the same LastError.
        LONG error;
    } cases[] = {
        {"empty name", "", ERR_INVALID_PARAMETER},
        {"empty file", Write("empty.eml", ""), ERR_INVALID_PARAMETER},
        {"first line empty", Write("blank.eml", "\nSubject: late\n\nbody\n"),
         ERR_INVALID_PARAMETER},
        {"missing file", Path("nowhere.eml"), ENOENT},
        {"folder", Path(""), EISDIR},
        {"2^31 bytes", sparse, EOVERFLOW},
        {"a pipe", fifo, ERR_NOT_A_FILE},
        {"a device that never ends", "/dev/zero", ERR_NOT_A_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IMessage> m = Create<IMessage>("Orvela.Message");
        ASSERT_TRUE(m);
        // Put before the failing Open to show below that a failure does not clear a boundary the
        // caller has set.
        ASSERT_EQ(m->put_MsgBoundary(B("before").get()), S_OK);
        VARIANT_BOOL ok = VARIANT_TRUE;
        // A file that cannot be opened is no failure of the call itself: S_OK comes back and ok
        // turns to VARIANT_FALSE.
        ASSERT_EQ(m->Open(B(c.path).get(), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_EQ(LastError(m.get()), c.error);
        EXPECT_EQ(PartsCount(m.get()), 0);
        EXPECT_EQ(Get(m.get(), &IMessage::get_MsgBoundary), "before");
        Variant headers;
        EXPECT_EQ(m->GetHeaders(&headers), E_FAIL);
        // The same object opens a good file afterwards.
        ASSERT_EQ(m->Open(B(Data("msg-alternative.eml")).get(), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        EXPECT_EQ(LastError(m.get()), ERR_SUCCESS);
    }
}

TEST_F(MessageTest, HeaderLookups) {
    // The headers hold a folded field, a name that occurs twice, an encoded word and a field
    // without a value, one for each rule checked below.
    const std::string path = Write("h.eml",
                                   "Received: from a\n"
                                   "\tby b\n"
                                   "Subject: =?ISO-8859-1?Q?Caf=E9?=\n"
                                   "Received: from c\n"
                                   "Empty: \n"
                                   "\n"
                                   "body\n");
    ComPtr<IMessage> m = Open(path);
    ASSERT_TRUE(m);
    Variant headers;
    ASSERT_EQ(m->GetHeaders(&headers), S_OK);
    // GetHeaders gives the lines as they stand in the file: the continuation is an element of its
    // own with its tab, nothing is decoded, and the space after "Empty:" stays. The blank line and
    // the body are left out.
    EXPECT_EQ(Strings(headers.Raw()), (std::vector<std::string>{"Received: from a", "\tby b",
                                                                "Subject: =?ISO-8859-1?Q?Caf=E9?=",
                                                                "Received: from c", "Empty: "}));

    // Names match in any case. A flag counts as set for VARIANT_TRUE, which is -1, so 1 acts like
    // VARIANT_FALSE for both decode and get_all. A folded value keeps its line break and tab, and
    // get_all joins the values with a line feed. An absent name and an empty value give the same
    // result.
    struct Case {
        const char* name;
        VARIANT_BOOL decode, get_all;
        const char* expected;
    } cases[] = {
        {"subject", VARIANT_TRUE, VARIANT_FALSE, "Café"},
        {"Subject", 1, VARIANT_FALSE, "=?ISO-8859-1?Q?Caf=E9?="},  // 1 is not true
        {"Subject", VARIANT_FALSE, VARIANT_FALSE, "=?ISO-8859-1?Q?Caf=E9?="},
        {"Received", VARIANT_TRUE, VARIANT_FALSE, "from a\n\tby b"},
        {"Received", VARIANT_TRUE, VARIANT_TRUE, "from a\n\tby b\nfrom c"},
        {"Received", VARIANT_TRUE, 1, "from a\n\tby b"},
        {"Absent", VARIANT_TRUE, VARIANT_FALSE, "<null>"},
        {"Empty", VARIANT_TRUE, VARIANT_FALSE, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR value = nullptr;
        // S_OK is expected in every case, including the absent name; a missing header shows in the
        // value, not in the return code.
        EXPECT_EQ(m->GetHeader(B(c.name).get(), c.decode, c.get_all, &value), S_OK);
        EXPECT_EQ(Take(value), c.expected);
    }
    BSTR value = nullptr;
    // An empty name is an error of the caller, unlike a name that is not found.
    EXPECT_EQ(m->GetHeader(B("").get(), VARIANT_TRUE, VARIANT_FALSE, &value), E_INVALIDARG);

    Variant list;
    // The flag chooses between every value and the first one. A folded field is still a single
    // element, so the three Received lines make two elements.
    ASSERT_EQ(m->GetHeaderAsArray(B("received").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_EQ(Strings(list.Raw()), (std::vector<std::string>{"from a\n\tby b", "from c"}));
    ASSERT_EQ(m->GetHeaderAsArray(B("Received").get(), VARIANT_FALSE, &list), S_OK);
    EXPECT_EQ(Strings(list.Raw()), (std::vector<std::string>{"from a\n\tby b"}));
    // There is no decode flag here: the encoded word comes back as written.
    ASSERT_EQ(m->GetHeaderAsArray(B("Subject").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_EQ(Strings(list.Raw()), (std::vector<std::string>{"=?ISO-8859-1?Q?Caf=E9?="}));
    // A name that is not found gives an empty array and S_OK.
    ASSERT_EQ(m->GetHeaderAsArray(B("Absent").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_TRUE(Strings(list.Raw()).empty());
    EXPECT_EQ(m->GetHeaderAsArray(B("").get(), VARIANT_TRUE, &list), E_INVALIDARG);

    // A closed message has no header lines: an empty array, no failure.
    m->Close();
    ASSERT_EQ(m->GetHeaderAsArray(B("Received").get(), VARIANT_TRUE, &list), S_OK);
    EXPECT_TRUE(Strings(list.Raw()).empty());
}

// The bodies of a multipart/mixed message whose first part is multipart/alternative, with LF and
// with CR LF line ends.
class Bodies : public OrvelaServer, public ::testing::WithParamInterface<const char*> {};

TEST_P(Bodies, PlainAndHtmlThroughMultipartAlternative) {
    ComPtr<IMessage> m = Open(Data(GetParam()));
    ASSERT_TRUE(m);
    // The same text is expected for both files: the decoded body has CR LF line ends even when the
    // file has LF.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body),
              "Hello café world, this line is soft broken.\r\nSecond line.\r\n");
    EXPECT_EQ(Get(m.get(), &IMessage::get_BodyHTML), "<html><body>Hello</body></html>");
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    // An ASSERT, because parts[1] is read below and must exist.
    ASSERT_EQ(parts.size(), 3u);
    // A part runs up to the first byte of the delimiter line: the encoded text of 16 bytes and
    // its line end.
    LONG size = 0;
    ASSERT_EQ(parts[1]->GetSize(&size), S_OK);
    // The size counts the encoded bytes in the file, not the decoded text: 16 + 2 for CR LF, 16 +
    // 1 for LF.
    EXPECT_EQ(size, std::string(GetParam()).find("crlf") != std::string::npos ? 18 : 17);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, Bodies,
                         ::testing::Values("msg-alternative.eml", "msg-alternative-crlf.eml"));

// Text without a transfer encoding keeps the line ends of the file, while quoted-printable text
// comes out with CR LF: "a=3Db" and a line feed become "a=b\r\n". Data that cannot be decoded
// gives an empty body, not a failed call. An html message fills BodyHTML and leaves Body empty.
// The NUL case needs the s suffix, since a plain literal would lose the bytes after the NUL before
// they reached the file.
TEST_F(MessageTest, BodyOfSinglePartMessages) {
    struct Case {
        const char* what;
        std::string message;
        const char* body;
        const char* html;
    } cases[] = {
        {"plain text", "Subject: s\nDate: 1 Jan 2000 10:00 GMT\n\nJust text.\nTwo lines.\n",
         "Just text.\nTwo lines.\n", ""},
        {"crlf text", "Subject: s\r\n\r\nline one\r\nline two\r\n", "line one\r\nline two\r\n", ""},
        {"base64 in any case",
         "Content-Type: text/plain\nContent-Transfer-Encoding: BaSe64\n\nSGVsbG8h\n", "Hello!", ""},
        {"quoted-printable",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=3Db\n",
         "a=b\r\n", ""},
        {"bad base64", "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGV-sbG8h\n",
         "", ""},
        {"bad quoted-printable",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=ZZb\n", "",
         ""},
        {"html", "Content-Type: text/html\n\n<p>x</p>\n", "", "<p>x</p>\n"},
        {"text cut at NUL", "Subject: s\n\nbefore\0after\n"s, "before", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IMessage> m = Open(Write("m.eml", c.message));
        ASSERT_TRUE(m);
        // A message that is not multipart counts as one part.
        EXPECT_EQ(PartsCount(m.get()), 1);
        EXPECT_EQ(Get(m.get(), &IMessage::get_Body), c.body);
        EXPECT_EQ(Get(m.get(), &IMessage::get_BodyHTML), c.html);
    }
}

TEST_F(MessageTest, BodiesOfASmallMessageComeFromTheReadOfOpen) {
    // A small message is read once: its bodies are decoded later from the bytes Open read, with
    // no new open of the file (gone here by then). A larger one is read again by name.
    const std::string alternative =
        "Content-Type: multipart/mixed; boundary=M\n\n"
        "--M\nContent-Type: multipart/alternative; boundary=A\n\n"
        "--A\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
        "caf=3D =\nau lait\n"
        "--A\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n\n"
        "PGI+Y2FmZTwvYj4=\n--A--\n--M--\n";
    const std::string path = Write("small.eml", alternative);
    ComPtr<IMessage> m = Open(path);
    ASSERT_TRUE(m);
    // The file has to go after Open and before the first body getter; otherwise a getter that read
    // it again would pass unnoticed.
    ASSERT_TRUE(std::filesystem::remove(path));
    // "=3D" decodes to "=", and the "=" at the end of the line is a soft break that joins "au
    // lait" to it. The remaining line end becomes CR LF.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "caf= au lait\r\n");
    EXPECT_EQ(Get(m.get(), &IMessage::get_BodyHTML), "<b>cafe</b>");

    // 102400 bytes of text, on the larger side of the limit. This file stays in place, because its
    // body is read from it by name.
    const std::string text(100 * 1024, 'x');
    ComPtr<IMessage> large = Open(Write("large.eml", "Subject: s\n\n" + text + "\n"));
    ASSERT_TRUE(large);
    EXPECT_EQ(Get(large.get(), &IMessage::get_Body), text + "\n");
}

TEST_F(MessageTest, BodyLooksAtTheFirstPartOnly) {
    ComPtr<IMessage> m = Open(Write("m.eml",
                                    "Content-Type: multipart/mixed; boundary=X\n\n"
                                    "--X\nContent-Type: application/pdf\n\n%PDF\n"
                                    "--X\nContent-Type: text/plain\n\nlate text\n--X--\n"));
    ASSERT_TRUE(m);
    EXPECT_EQ(PartsCount(m.get()), 2);
    // The text/plain part comes second, so it is not used and the body is empty.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "");

    // Putting text/plain on the first part makes it the body when the body is next computed.
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts[0]->put_ContentType(B("text/plain").get()), S_OK);
    // The empty body returned before is not kept: the getter looks at the part's new type and
    // returns its bytes, with the line end before the delimiter.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "%PDF\n");
}

TEST_F(MessageTest, BodyPutOverridesUntilClose) {
    ComPtr<IMessage> m = Open(Write("m.eml", "Subject: s\n\nthe text\n"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->put_Body(B("abc").get()), S_OK);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "abc");
    // Putting an empty string does not make the body empty; it removes the override, and the text
    // from the file shows again.
    ASSERT_EQ(m->put_Body(B("").get()), S_OK);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "the text\n");
    // The message has no html part, so "<b>" can come only from the value put here.
    ASSERT_EQ(m->put_BodyHTML(B("<b>").get()), S_OK);
    EXPECT_EQ(Get(m.get(), &IMessage::get_BodyHTML), "<b>");
    m->Close();
    // Close drops both the override and the text of the file, and the getters still answer with an
    // empty string.
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "");
    EXPECT_EQ(Get(m.get(), &IMessage::get_BodyHTML), "");
}

TEST_F(MessageTest, BoundarySetBeforeOpen) {
    // The Content-Type names no boundary, so the split depends on the one the caller puts before
    // Open.
    const std::string path = Write("m.eml",
                                   "Content-Type: multipart/mixed\n\n"
                                   "--XYZ\nContent-Type: text/plain\n\none\n"
                                   "--XYZ\nContent-Type: text/plain\n\ntwo\n--XYZ--\n");
    ComPtr<IMessage> m = Create<IMessage>("Orvela.Message");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->put_MsgBoundary(B("XYZ").get()), S_OK);
    ASSERT_EQ(m->put_MsgBoundary(B("").get()), S_OK);  // ignored
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m->Open(B(path).get(), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(PartsCount(m.get()), 2);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "one\n");
    // Close clears the boundary, so it has to be put again before another Open that needs it.
    m->Close();
    EXPECT_EQ(Get(m.get(), &IMessage::get_MsgBoundary), "");

    // Without it the whole body is one part.
    ASSERT_EQ(m->Open(B(path).get(), &ok), S_OK);
    EXPECT_EQ(PartsCount(m.get()), 1);
}

TEST_F(MessageTest, DateAndTimeZoneFromTheDateHeader) {
    using namespace std::chrono_literals;
    // The expected date is the clock time as written, not moved to UTC: 14:30:05 +0200 stays
    // 14:30:05. The zone is in minutes, so +0200 is 120, EDT is -240 and the letter Y is 720.
    // Two-digit years 00 and 99 mean 2000 and 1999. Without a zone the date is 0 as well, but an
    // impossible day loses only the date: 31 April with EST still gives -300.
    struct Case {
        const char* date;  // null: no date header
        double expected;   // automation date
        LONG zone;
    } cases[] = {
        {"Tue, 15 Aug 2000 14:30:05 +0200", AutomationDate(2000y / 8 / 15, 14, 30, 5), 120},
        {"15 aug 00 14:30 EDT", AutomationDate(2000y / 8 / 15, 14, 30, 0), -240},
        {"1 Jan 99 10:00:00 -0500 (EST)", AutomationDate(1999y / 1 / 1, 10, 0, 0), -300},
        {"1 Jan 2000 10:00:00", 0, 0},
        {"1 Jan 2000 10:00 (note) GMT", AutomationDate(2000y / 1 / 1, 10, 0, 0), 0},
        {"1 Jan 2000 10:00 Y", AutomationDate(2000y / 1 / 1, 10, 0, 0), 720},
        // 29 February of a leap year; a day the month does not have gives no date.
        {"29 Feb 2000 12:00 GMT", AutomationDate(2000y / 2 / 29, 12, 0, 0), 0},
        {"30 Feb 2000 12:00 GMT", 0, 0},
        {"31 Apr 2001 12:00 EST", 0, -300},
        {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date ? c.date : "no date");
        std::string text = "Subject: s\n";
        // A null date leaves the header out altogether, which must give 0 for both values.
        if (c.date) text += std::string("Date: ") + c.date + "\n";
        ComPtr<IMessage> m = Open(Write("d.eml", text + "\nbody\n"));
        ASSERT_TRUE(m);
        // Starts at -1 because 0 is the answer for no date and has to be written by the getter.
        DATE date = -1;
        LONG zone = -1;
        ASSERT_EQ(m->get_Date(&date), S_OK);
        ASSERT_EQ(m->get_TimeZone(&zone), S_OK);
        // The tolerance of 1e-6 days is about 0.09 seconds. It absorbs rounding, but a time wrong
        // by one second, about 1.2e-5 days, would fail.
        EXPECT_NEAR(date, c.expected, 1e-6);
        EXPECT_EQ(zone, c.zone);
        // Writing changes nothing that the getters return.
        ASSERT_EQ(m->put_Date(12345.0), S_OK);
        ASSERT_EQ(m->put_TimeZone(99), S_OK);
        ASSERT_EQ(m->get_Date(&date), S_OK);
        ASSERT_EQ(m->get_TimeZone(&zone), S_OK);
        EXPECT_NEAR(date, c.expected, 1e-6);
        EXPECT_EQ(zone, c.zone);
    }
    // An object that was never opened also has date 0, and the getter does not fail.
    ComPtr<IMessage> closed = Create<IMessage>("Orvela.Message");
    DATE date = -1;
    ASSERT_EQ(closed->get_Date(&date), S_OK);
    EXPECT_EQ(date, 0);
}

}  // namespace
}  // namespace orvela_test
