// The Attachment object: its properties over the part records of a message, the caches shared by
// objects bound to one record, DataPtr and its table of live records, nested parts, Extract for
// every encoding, and use after the message was closed or released.
#include <sys/stat.h>

#include <filesystem>

#include "orvela_server.h"

namespace orvela_test {
namespace {

using AttachmentTest = OrvelaServer;

// Reads a number through a getter. The start value of -1 shows up in the caller's comparison if
// the getter reports success without writing its output.
LONG Long(IAttachment* a, HRESULT (IAttachment::*getter)(LONG*)) {
    LONG v = -1;
    EXPECT_EQ((a->*getter)(&v), S_OK);
    return v;
}

// Reads a yes-or-no answer. VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so the start value 1 is
// neither: an output left unwritten, or written as a plain C++ true, fails the third check.
bool Is(IAttachment* a, HRESULT (IAttachment::*test)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = 1;
    EXPECT_EQ((a->*test)(&v), S_OK);
    EXPECT_TRUE(v == VARIANT_TRUE || v == VARIANT_FALSE);
    return v == VARIANT_TRUE;
}

// Fetches one header as a plain string. Take gives "<null>" for a null string, which lets a test
// tell an absent header from an empty one.
std::string Header(IAttachment* a, const char* name, VARIANT_BOOL decode = VARIANT_TRUE) {
    BSTR b = nullptr;
    EXPECT_EQ(a->GetHeader(B(name).get(), decode, &b), S_OK);
    return Take(b);
}

// Walks the three top-level parts of one message and then the two parts nested in the first. The
// expected values show what is computed from the headers alone, since nothing is put before the
// gets.
TEST_F(AttachmentTest, PropertiesOfTheParts) {
    ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
    ASSERT_TRUE(m);
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 3u);
    for (const ComPtr<IAttachment>& p : parts) ASSERT_TRUE(p);

    IAttachment* alt = parts[0].get();
    EXPECT_TRUE(Is(alt, &IAttachment::IsMultipartAlternative));
    EXPECT_FALSE(Is(alt, &IAttachment::IsText));
    EXPECT_EQ(Get(alt, &IAttachment::get_ContentType), "multipart/alternative");
    EXPECT_EQ(Get(alt, &IAttachment::get_Boundary), "inner");
    EXPECT_EQ(Long(alt, &IAttachment::get_Number), 0);

    IAttachment* bin = parts[1].get();
    EXPECT_EQ(Get(bin, &IAttachment::get_ContentType), "application/octet-stream");
    EXPECT_EQ(Get(bin, &IAttachment::get_Filename), "a.bin");
    EXPECT_EQ(Get(bin, &IAttachment::get_ContentDisposition), "attachment");
    EXPECT_EQ(Get(bin, &IAttachment::get_TransferEncoding), "base64");
    EXPECT_EQ(Get(bin, &IAttachment::get_ContentID), "");
    EXPECT_EQ(Get(bin, &IAttachment::get_Charset), "");
    EXPECT_EQ(Long(bin, &IAttachment::get_Encoding), ENC_BASE64);
    EXPECT_EQ(Long(bin, &IAttachment::get_Number), 1);
    EXPECT_FALSE(Is(bin, &IAttachment::IsText));
    EXPECT_FALSE(Is(bin, &IAttachment::IsHTML));
    // The encoded text and the line end before the delimiter line.
    EXPECT_EQ(Long(bin, &IAttachment::GetSize), 17);
    EXPECT_EQ(Header(bin, "content-type"), "application/octet-stream; name=\"a.bin\"");
    // An absent header is a null string with S_OK, not an error; contrast the empty name below.
    EXPECT_EQ(Header(bin, "X-Absent"), "<null>");
    EXPECT_EQ(Header(bin, ""), "");  // an empty name: an empty string, not a null one
    Variant headers;
    ASSERT_EQ(bin->GetHeaders(&headers), S_OK);
    EXPECT_EQ(Strings(headers.Raw()).size(), 3u);

    IAttachment* text = parts[2].get();
    EXPECT_EQ(Long(text, &IAttachment::get_Encoding), ENC_QUOTEDPRINTABLE);  // Quoted-Printable
    // The name comes back decoded because AutoDecode is on by default; the next test shows the
    // encoded word that stands in the header.
    EXPECT_EQ(Get(text, &IAttachment::get_Filename), "résumé.txt");
    EXPECT_TRUE(Is(text, &IAttachment::IsText));
    // Starts as VARIANT_FALSE, so the expected VARIANT_TRUE can only have been written by the
    // getter.
    VARIANT_BOOL auto_decode = 0;
    ASSERT_EQ(text->get_AutoDecode(&auto_decode), S_OK);
    EXPECT_EQ(auto_decode, VARIANT_TRUE);

    // Nested parts are numbered from 0 in their own list.
    std::vector<ComPtr<IAttachment>> nested = Attachments(alt);
    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(Long(nested[0].get(), &IAttachment::get_Number), 0);
    EXPECT_EQ(Long(nested[1].get(), &IAttachment::get_Number), 1);
    EXPECT_TRUE(Is(nested[0].get(), &IAttachment::IsText));
    EXPECT_TRUE(Is(nested[1].get(), &IAttachment::IsHTML));
    EXPECT_EQ(Get(nested[0].get(), &IAttachment::get_Charset), "iso-8859-1");
    // A part without a boundary holds one part spanning the message body.
    EXPECT_EQ(Attachments(bin).size(), 1u);
}

// Covers the order that matters for file names: AutoDecode counts when the name is first computed,
// and the result is then kept. No get of the file name may come before the first put here, or the
// decoded name would already be cached.
TEST_F(AttachmentTest, AutoDecodeOffBeforeTheFirstGetGivesTheRawName) {
    ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_EQ(parts[2]->put_AutoDecode(1), S_OK);  // only -1 is true
    // Starts as VARIANT_TRUE, so the check below fails if the getter writes nothing.
    VARIANT_BOOL value = VARIANT_TRUE;
    ASSERT_EQ(parts[2]->get_AutoDecode(&value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
    EXPECT_EQ(Get(parts[2].get(), &IAttachment::get_Filename), "=?ISO-8859-1?Q?r=E9sum=E9.txt?=");
    // A value already cached stays as it was computed.
    ASSERT_EQ(parts[2]->put_AutoDecode(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Get(parts[2].get(), &IAttachment::get_Filename), "=?ISO-8859-1?Q?r=E9sum=E9.txt?=");
}

// Covers the extended parameter syntax of RFC 2231, with the name in one piece and in two numbered
// pieces.
TEST_F(AttachmentTest, FileNamesWrittenAsExtendedParametersComeBackDecoded) {
    // In the second part only piece 0 names the charset, and it holds for piece 1 too. Piece 0
    // decodes to "über lange" (%C3%BC is the UTF-8 form of ü) and piece 1 to " Namen.txt", whose
    // leading %20 supplies the space at the joint.
    const std::string path = Write("rfc2231.eml",
                                   "Subject: names\r\n"
                                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
                                   "\r\n"
                                   "--b\r\n"
                                   "Content-Disposition: attachment;\r\n"
                                   " filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n"
                                   "\r\n"
                                   "one\r\n"
                                   "--b\r\n"
                                   "Content-Disposition: attachment;\r\n"
                                   " filename*0*=utf-8''%C3%BCber%20lange;\r\n"
                                   " filename*1*=%20Namen.txt\r\n"
                                   "\r\n"
                                   "two\r\n"
                                   "--b--\r\n");
    ComPtr<IMessage> m = Open(path);
    ASSERT_TRUE(m);
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(Get(parts[0].get(), &IAttachment::get_Filename), "résumé.pdf");
    EXPECT_EQ(Get(parts[1].get(), &IAttachment::get_Filename), "über lange Namen.txt");
    // The disposition is the bare value before the first semicolon, without the file name
    // parameters.
    EXPECT_EQ(Get(parts[1].get(), &IAttachment::get_ContentDisposition), "attachment");
}

// Two lists taken from one message hold different objects bound to the same records. A value put
// through one object must be seen through the other, except for the encoding, which belongs to the
// object.
TEST_F(AttachmentTest, ObjectsOnOneRecordShareItsCaches) {
    ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
    std::vector<ComPtr<IAttachment>> first = Attachments(m.get());
    std::vector<ComPtr<IAttachment>> second = Attachments(m.get());
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // Without this the test could pass by comparing an object with itself.
    ASSERT_NE(first[1].get(), second[1].get());

    ASSERT_EQ(first[1]->put_Charset(B("koi8-r").get()), S_OK);
    EXPECT_EQ(Get(second[1].get(), &IAttachment::get_Charset), "koi8-r");
    // The number is a stored value too: a put replaces the position in the list, and 42 is
    // accepted although the list has three entries.
    ASSERT_EQ(first[1]->put_Number(42), S_OK);
    EXPECT_EQ(Long(second[1].get(), &IAttachment::get_Number), 42);
    ASSERT_EQ(first[1]->put_ContentType(B("").get()), S_OK);  // ignored
    EXPECT_EQ(Get(second[1].get(), &IAttachment::get_ContentType), "application/octet-stream");
    ASSERT_EQ(first[1]->put_Filename(B("b.bin").get()), S_OK);
    EXPECT_EQ(Get(second[1].get(), &IAttachment::get_Filename), "b.bin");

    // Each object has its own encoding value.
    ASSERT_EQ(first[1]->put_Encoding(42), S_OK);
    // The value is kept without a range check, and the other object still computes its own from
    // the header.
    EXPECT_EQ(Long(first[1].get(), &IAttachment::get_Encoding), 42);
    EXPECT_EQ(Long(second[1].get(), &IAttachment::get_Encoding), ENC_BASE64);
    ASSERT_EQ(first[1]->put_Encoding(0), S_OK);  // computed again
    EXPECT_EQ(Long(first[1].get(), &IAttachment::get_Encoding), ENC_BASE64);
}

// Follows one client-made object through its states: unbound, refused handles, bound, unbound
// again, and at last a handle whose record is gone.
TEST_F(AttachmentTest, DataPtrAcceptsExactlyTheHandlesOfLiveRecords) {
    ComPtr<IAttachment> own = Create<IAttachment>("Orvela.Attachment");
    ASSERT_TRUE(own);
    // A client's own object is unbound: it answers without a record.
    EXPECT_EQ(Long(own.get(), &IAttachment::get_DataPtr), 0);
    // Unbound, a header is an empty string; on a bound record an absent header is a null one.
    EXPECT_EQ(Header(own.get(), "Subject"), "");
    EXPECT_EQ(Get(own.get(), &IAttachment::get_ContentType), "");
    EXPECT_EQ(Long(own.get(), &IAttachment::GetSize), 0);
    EXPECT_TRUE(Attachments(own.get()).empty());
    Variant headers;
    ASSERT_EQ(own->GetHeaders(&headers), S_OK);
    EXPECT_TRUE(Strings(headers.Raw()).empty());
    VARIANT_BOOL ok = VARIANT_TRUE;
    // Having nothing to extract is reported through ok, not through the HRESULT. ok was set to
    // VARIANT_TRUE above, so VARIANT_FALSE proves that it was written.
    EXPECT_EQ(own->Extract(B(Path("out")).get(), VARIANT_TRUE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);

    ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 3u);
    LONG handle = Long(parts[1].get(), &IAttachment::get_DataPtr);
    EXPECT_NE(handle, 0);
    EXPECT_NE(handle, Long(parts[2].get(), &IAttachment::get_DataPtr));

    // The table counts handles up from 1, so handle + 1000 and 12345678 lie far beyond those given
    // out by then, and -1 is the last value before the count wraps. 0 is never a handle.
    for (LONG bad : {0, -1, handle + 1000, 12345678}) {
        EXPECT_EQ(own->put_DataPtr(bad), E_INVALIDARG) << bad;
        EXPECT_EQ(Long(own.get(), &IAttachment::get_DataPtr), 0);
    }
    // Binds the object to the record of parts[1], so the gets below answer for "a.bin".
    ASSERT_EQ(own->put_DataPtr(handle), S_OK);
    EXPECT_EQ(Get(own.get(), &IAttachment::get_Filename), "a.bin");
    EXPECT_EQ(Long(own.get(), &IAttachment::get_Encoding), ENC_BASE64);

    // Put 0 unbinds.
    EXPECT_EQ(own->put_DataPtr(0), E_INVALIDARG);
    // The same header would have text on the bound record, so the empty string shows that the
    // refused put also dropped the old binding.
    EXPECT_EQ(Header(own.get(), "content-type"), "");

    // Once the message is closed and every object bound to the record is gone, the handle
    // names nothing.
    m->Close();
    // The own object was unbound by the put of 0 above, so it does not keep the record alive. Were
    // it still bound, the record would survive this line and the handle would still be accepted.
    parts.clear();
    EXPECT_EQ(own->put_DataPtr(handle), E_INVALIDARG);
}

// An attachment shares ownership of its record, so it must work without its message: first after
// Close, then after the last reference to the message is gone.
TEST_F(AttachmentTest, UsedAfterItsMessageWasReleased) {
    // Declared outside the block so that they outlive the message and the list of parts.
    ComPtr<IAttachment> bin, alt;
    LONG handle = 0;
    {
        ComPtr<IMessage> m = Open(Data("msg-alternative.eml"));
        std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
        ASSERT_EQ(parts.size(), 3u);
        bin = parts[1];
        alt = parts[0];
        handle = Long(bin.get(), &IAttachment::get_DataPtr);
        m->Close();
        // Still answering after Close.
        EXPECT_EQ(Get(bin.get(), &IAttachment::get_Filename), "a.bin");
    }  // the message is released here
    EXPECT_EQ(Get(bin.get(), &IAttachment::get_ContentType), "application/octet-stream");
    EXPECT_EQ(Header(bin.get(), "Content-Disposition"), "attachment; filename=\"a.bin\"");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(bin->Extract(B(Path("a.bin")).get(), VARIANT_TRUE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // The length is given because the data starts with a NUL, at which a plain literal would end.
    // Ten bytes make 16 base64 characters, which with one line end are the 17 that GetSize gives
    // in PropertiesOfTheParts.
    EXPECT_EQ(ReadAll(Path("a.bin")), std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
    // The nested parts are asked for here for the first time, so the record has to supply them
    // with no message behind it.
    std::vector<ComPtr<IAttachment>> nested = Attachments(alt.get());
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_TRUE(Is(nested[1].get(), &IAttachment::IsHTML));

    // The record is alive, so its handle is still good.
    ComPtr<IAttachment> again = Create<IAttachment>("Orvela.Attachment");
    ASSERT_EQ(again->put_DataPtr(handle), S_OK);
    EXPECT_EQ(Get(again.get(), &IAttachment::get_Filename), "a.bin");
}

// Runs each part of one message through three extractions: decoding, decoding asked for with 1,
// and raw. After the loop come the failures that concern the path and an encoding chosen by the
// client.
TEST_F(AttachmentTest, ExtractEveryEncoding) {
    ComPtr<IMessage> m = Open(Data("msg-encodings.eml"));
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 8u);
    using namespace std::string_literals;
    // The rows stand in the order of the message's parts, as the loop pairs them by index. In the
    // quoted-printable row "=3D" becomes "=", the "=" at the line end joins two lines, and the
    // last LF comes out as CRLF. The bad base64 row has a result of false and yet a file: the
    // stray "-" is passed over, "ABC" is written, and the call still reports failure.
    struct Case {
        const char* what;
        LONG encoding;
        bool decoded;      // result of the decoding extraction
        const char* file;  // its output, null when no file may be written
        std::string raw;   // the bytes of the part as they stand
    } cases[] = {
        {"7bit", ENC_7BIT, true, "plain seven bit\n", "plain seven bit\n"},
        {"8bit", ENC_8BIT, true, "eight bit \xe9\n", "eight bit \xe9\n"},
        {"binary", ENC_BINARY, true,
         "bin\x01"
         "ary\n",
         "bin\x01"
         "ary\n"},
        {"quoted-printable", ENC_QUOTEDPRINTABLE, true, "a=bc\r\n", "a=3Db=\nc\n"},
        {"base64", ENC_BASE64, true, "ABC", "QUJD\n"},
        {"binhex", ENC_BINHEX, false, nullptr, "(This file must be converted with BinHex 4.0)\n"},
        {"unknown encoding", ENC_UNKNOWN, false, nullptr, "begin 644 x\n#86)C\n`\nend\n"},
        {"bad base64", ENC_BASE64, false, "ABC", "QU-JD\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        IAttachment* part = parts[i].get();
        EXPECT_EQ(Long(part, &IAttachment::get_Encoding), c.encoding);

        const std::string decoded = Path(std::string("decoded-") + std::to_string(i));
        // 1 is neither VARIANT_TRUE nor VARIANT_FALSE, so an output left unwritten fails the
        // check.
        VARIANT_BOOL ok = 1;
        ASSERT_EQ(part->Extract(B(decoded).get(), VARIANT_TRUE, &ok), S_OK);
        EXPECT_EQ(ok, c.decoded ? VARIANT_TRUE : VARIANT_FALSE);
        // Looks at the file apart from the result, since a failed decoding may leave output
        // behind. A null file means that nothing may be created, as for binhex and the unknown
        // encoding.
        if (c.file)
            EXPECT_EQ(ReadAll(decoded), c.file);
        else
            EXPECT_FALSE(std::filesystem::exists(decoded));

        // Decode given as 1 decodes too: only 0 asks for the raw bytes.
        const std::string one = Path(std::string("one-") + std::to_string(i));
        ASSERT_EQ(part->Extract(B(one).get(), 1, &ok), S_OK);
        EXPECT_EQ(ok, c.decoded ? VARIANT_TRUE : VARIANT_FALSE);

        const std::string raw = Path(std::string("raw-") + std::to_string(i));
        // Raw extraction needs no decoder, so it succeeds for every row, also where decoding
        // fails.
        ASSERT_EQ(part->Extract(B(raw).get(), VARIANT_FALSE, &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        EXPECT_EQ(ReadAll(raw), c.raw);
    }

    VARIANT_BOOL ok = 7;
    // An empty path is a bad argument and fails the call itself, unlike a path that cannot be
    // opened, which gives S_OK with ok set to VARIANT_FALSE.
    EXPECT_EQ(parts[4]->Extract(B("").get(), VARIANT_TRUE, &ok), E_INVALIDARG);
    EXPECT_EQ(ok, 7);  // left unwritten
    // A failed system call is left as the thread's last-error value.
    SetLastError(0);
    ASSERT_EQ(parts[4]->Extract(B(Path("no/such/folder/x")).get(), VARIANT_TRUE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    // Cleared again, or the ENOENT left by the decoding call would satisfy the check on the raw
    // one.
    SetLastError(0);
    ASSERT_EQ(parts[4]->Extract(B(Path("no/such/folder/x")).get(), VARIANT_FALSE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));

    // An encoding put by the client is used as it stands: uudecoding of any part.
    ASSERT_EQ(parts[6]->put_Encoding(ENC_UUENCODED), S_OK);
    ASSERT_EQ(parts[6]->Extract(B(Path("uu")).get(), VARIANT_TRUE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    const std::string uu = ReadAll(Path("uu"));  // the "begin" line decodes as a data line
    // With fewer than three bytes, size() - 3 would wrap round and substr would throw.
    ASSERT_GE(uu.size(), 3u);
    // Only the tail is compared, because the bytes made from the "begin" line come first. In
    // "#86)C" the "#" stands for 3 bytes (35 - 32), and the values 24, 22, 9 and 35 of the other
    // characters pack into 97, 98 and 99, which is "abc".
    EXPECT_EQ(uu.substr(uu.size() - 3), "abc");
}

// Here the uuencoded block is found in the message text itself: the body ends before it, and the
// block is listed as a part with its own name, disposition and encoding, with no put by the
// client.
TEST_F(AttachmentTest, UuencodedBlocks) {
    ComPtr<IMessage> m = Open(Data("msg-uuencoded.eml"));
    ASSERT_TRUE(m);
    EXPECT_EQ(Get(m.get(), &IMessage::get_Body), "Some text before.\n");
    std::vector<ComPtr<IAttachment>> parts = Attachments(m.get());
    ASSERT_EQ(parts.size(), 2u);
    IAttachment* block = parts[1].get();
    EXPECT_EQ(Long(block, &IAttachment::get_Encoding), ENC_UUENCODED);
    EXPECT_EQ(Get(block, &IAttachment::get_Filename), "data.bin");
    EXPECT_EQ(Get(block, &IAttachment::get_ContentDisposition), "attachment");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(block->Extract(B(Path("data.bin")).get(), VARIANT_TRUE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    std::string expected;
    // The bytes 0 to 99 are more than one uuencoded line can hold (63 at most), so the joining of
    // lines is tested too. They include NUL, CR and LF, which must come through unchanged.
    for (int i = 0; i < 100; ++i) expected += static_cast<char>(i);
    EXPECT_EQ(ReadAll(Path("data.bin")), expected);
}

}  // namespace
}  // namespace orvela_test
