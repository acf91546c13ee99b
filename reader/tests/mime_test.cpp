// The Mime object: each member with ordinary, empty and bad-data arguments.
#include "orvela_server.h"

namespace orvela_test {
namespace {

using MimeTest = OrvelaServer;

TEST_F(MimeTest, Members) {
    ComPtr<IMime> mime = Create<IMime>("Orvela.Mime");
    ASSERT_TRUE(mime);
    using Member = HRESULT (IMime::*)(BSTR, BSTR*);
    // One table row: `result` is the returned text, or "<unwritten>" when the member must leave
    // its out-parameter alone.
    struct Case {
        const char* what;
        Member member;
        std::u16string input;
        HRESULT status;
        const char* result;  // "<null>" for a null string
    } cases[] = {
        {"base64", &IMime::DecodeBase64, u"QUJD", S_OK, "ABC"},
        {"base64 padded", &IMime::DecodeBase64, u"QQ==", S_OK, "A"},
        {"base64 without pad", &IMime::DecodeBase64, u"QQ", S_OK, "A"},  // the tail's byte
        {"base64 decoding to nothing", &IMime::DecodeBase64, u"=QUJD", S_OK, ""},
        {"base64 foreign character", &IMime::DecodeBase64, u"QUJD-RA==", S_OK, "<null>"},
        {"base64 holding a NUL", &IMime::DecodeBase64, u"QQBC", S_OK, "A"},
        {"base64 of UTF-8", &IMime::DecodeBase64, u"w6k=", S_OK, "é"},
        {"base64 empty", &IMime::DecodeBase64, u"", E_INVALIDARG, "<unwritten>"},
        {"base64 of a NUL", &IMime::DecodeBase64, std::u16string(1, u'\0'), S_OK, ""},
        {"qp", &IMime::DecodeQuotedPrintable, u"a=3Db", S_OK, "a=b"},
        {"qp bad escape", &IMime::DecodeQuotedPrintable, u"=ZZ", S_OK, "<null>"},
        {"qp bare LF", &IMime::DecodeQuotedPrintable, u"one\ntwo", S_OK, "one\r\ntwo"},
        {"qp empty", &IMime::DecodeQuotedPrintable, u"", E_INVALIDARG, "<unwritten>"},
        {"encode base64", &IMime::EncodeBase64, u"ABC", S_OK, "QUJD"},
        {"encode base64 pad", &IMime::EncodeBase64, u"AB", S_OK, "QUI="},
        {"encode base64 empty", &IMime::EncodeBase64, u"", S_OK, ""},
        {"encode q", &IMime::EncodeQuotedPrintable, u"a b=c?", S_OK, "a_b=3Dc=3F"},
        {"encode q UTF-8", &IMime::EncodeQuotedPrintable, u"é_", S_OK, "=C3=A9=5F"},
        {"encode q empty", &IMime::EncodeQuotedPrintable, u"", S_OK, ""},
    };
    // Stands in the out-parameter instead of null, because null is itself a result that bad data
    // gives and could not show that nothing was written.
    BSTR sentinel = SysAllocString(u"unwritten");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view carries its length, so the row with a single NUL arrives as one character and
        // not as the empty string, which gives E_INVALIDARG.
        Bstr input(std::u16string_view(c.input));
        BSTR out = sentinel;
        EXPECT_EQ((mime.get()->*c.member)(input.get(), &out), c.status);
        // Pointers are compared, not text. Take frees a returned string, while the sentinel serves
        // the next row and is freed once after the loop.
        if (out == sentinel) {
            EXPECT_STREQ(c.result, "<unwritten>");
        } else {
            EXPECT_EQ(Take(out), c.result);
        }
    }
    SysFreeString(sentinel);
    // A null string counts as empty.
    BSTR out = nullptr;
    EXPECT_EQ(mime->DecodeBase64(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(mime->EncodeBase64(nullptr, &out), S_OK);
    // Text turns null into "<null>", so "" here means that encoding null gives a non-null empty
    // string.
    EXPECT_EQ(Take(out), "");
}

TEST_F(MimeTest, StrictWindows1252CodePage) {
    ComPtr<IMime> mime = Create<IMime>("Orvela.Mime");
    ASSERT_TRUE(mime);
    // Set after the object is created, so the results below need the code page to be looked up
    // later than that.
    setenv("PLATFORM_CODEPAGE", "1252", 1);
    BSTR out = nullptr;
    // A character the code page cannot hold reaches the codec as "?".
    EXPECT_EQ(mime->EncodeQuotedPrintable(B("é\u4e2d").get(), &out), S_OK);
    EXPECT_EQ(Take(out), "=E9=3F");
    EXPECT_EQ(mime->DecodeBase64(B("6Q==").get(), &out), S_OK);
    EXPECT_EQ(Take(out), "é");
    // The variable is process-wide, and the é rows of Members expect UTF-8 bytes. The checks after
    // setenv are EXPECTs, so a failed one still reaches this line.
    unsetenv("PLATFORM_CODEPAGE");
}

}  // namespace
}  // namespace orvela_test
