// Messages whose file names are not UTF-8 (old archives, files copied from other systems): opened
// and extracted by name, whatever the bytes, under either code page.
#include <gtest/gtest.h>

#include "automation/codepage.h"
#include "automation/testing/file_names.h"
#include "orvela_server.h"

namespace orvela_test {
namespace {

using automation::testing::FileNames;

// The tests set the code page through a free function, so the setting can outlast the test object.
// GoogleTest runs TearDown even after a failed ASSERT has left the body early, so the next test
// does not start with the page of a broken loop pass.
class FileNameTest : public OrvelaServer {
  protected:
    void TearDown() override {
        automation::SetCodePageForTesting(0);
        OrvelaServer::TearDown();
    }
};

// The second part is the one extracted: its base64 text aGVsbG8= decodes to the five bytes
// "hello".
constexpr char kMessage[] =
    "Subject: by name\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "body\r\n"
    "--b\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "aGVsbG8=\r\n"
    "--b--\r\n";

TEST_F(FileNameTest, EveryNameOpensAndTakesAnExtractedPartUnderEitherCodePage) {
    for (UINT codepage : {automation::CP_UTF8, automation::CP_WINDOWS_1252}) {
        automation::SetCodePageForTesting(codepage);
        for (const auto& name : FileNames()) {
            SCOPED_TRACE(std::string(name.what) + ", code page " + std::to_string(codepage));
            const std::string message_path = Write(name.bytes + ".eml", kMessage);
            // The output name carries the same raw bytes as the message name, so Extract has to
            // convert them just as Open does.
            const std::string output_path = Path("out " + name.bytes);
            ComPtr<IMessage> message = Create<IMessage>("Orvela.Message");
            ASSERT_TRUE(message);
            // The name as an automation client has it: the wide form of the bytes.
            const Bstr wide = Bstr::FromFileName(message_path);
            VARIANT_BOOL ok = VARIANT_FALSE;
            ASSERT_EQ(message->Open(wide.get(), &ok), S_OK);
            // The error is fetched before ok is asserted so that a failure prints it; -1 in that
            // text means the call stored nothing.
            LONG error = -1;
            message->get_LastError(&error);
            ASSERT_EQ(ok, VARIANT_TRUE) << "LastError " << error;
            std::vector<ComPtr<IAttachment>> parts = Attachments(message.get());
            ASSERT_EQ(parts.size(), 2u);
            VARIANT_BOOL written = VARIANT_FALSE;
            const Bstr output = Bstr::FromFileName(output_path);
            // S_OK says that the call itself went through; whether a file was written comes back
            // separately in the last argument.
            ASSERT_EQ(parts[1]->Extract(output.get(), VARIANT_TRUE, &written), S_OK);
            EXPECT_EQ(written, VARIANT_TRUE);
            EXPECT_EQ(ReadAll(output_path), "hello");
        }
    }
}

TEST_F(FileNameTest, ANameWithANulInsideIsABadParameter) {
    // A file named "a" exists on purpose: if the name were cut at its NUL, Open would find this
    // file and succeed.
    Write("a", kMessage);
    ComPtr<IMessage> message = Create<IMessage>("Orvela.Message");
    ASSERT_TRUE(message);
    // The NUL is appended as a counted one-character string, because a plain literal holding it
    // would end there and lose the "b".
    const Bstr name = Bstr::FromFileName(Path("a") + std::string(1, '\0') + "b");
    // Starts as true, so the check below passes only if Open itself stores false.
    VARIANT_BOOL ok = VARIANT_TRUE;
    ASSERT_EQ(message->Open(name.get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
}

}  // namespace
}  // namespace orvela_test
