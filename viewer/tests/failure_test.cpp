// Failures of calls into the message library: the window names them in a message box and goes
// on. Through the real library where the failure can be made real (class not registered, library
// file gone, Attachment class missing), through a scripted IMessage for failing statuses.
#include "automation/object.h"
#include "automation/safearray.h"
#include "message_view.h"
#include "viewer_fixture.h"

// Follows a message file from the click to either the shown message or the text of a message box.
// The LibraryFailure tests damage a real setup (the test's own registry, or a copy of the library)
// and click in a real window. The ReadMessageFile tests skip the window and hand the reader a
// FakeMessage, whose Script picks the member that fails and the kind of value GetAttachments
// gives. FakeMessage also records the opened path and counts its Close calls, which lets the tests
// check that a message is closed after success and failure alike.
AUTOMATION_DEFINE_MODULE();

namespace mailpeek::testing {
namespace {

using automation::Bstr;
using automation::ComObject;
using automation::ComPtr;
using automation::SafeArray;
using automation::Variant;

// ExpectShown repeats the subject, mailer, body and attachment name of this message, so a change
// here has to be made there too.
const std::string kMessage = Crlf({
    "Subject: Hello",
    "X-Mailer: Tester",
    "Content-Type: multipart/mixed; boundary=b",
    "",
    "--b",
    "Content-Type: text/plain",
    "",
    "Body.",
    "--b",
    "Content-Disposition: attachment; filename=\"x.txt\"",
    "",
    "x",
    "--b--",
});

// The window is not opened in SetUp, because the tests differ in what they do to the registry
// before it opens.
class LibraryFailure : public WindowTest {
  protected:
    // The base SetUp goes first: it makes the QApplication and checks the drive folder that m.eml
    // is written into.
    void SetUp() override {
        WindowTest::SetUp();
        WriteFile(drive_.path() / "m.eml", kMessage);
    }
    // Checks the fields filled from kMessage. The number of message boxes and the window title are
    // left to the caller.
    void ExpectShown() {
        EXPECT_EQ(form_->Text2()->toPlainText(), "Hello");
        EXPECT_EQ(form_->Text1()->toPlainText(), "Body.\n");
        EXPECT_EQ(form_->Label4()->text(), "E-mail created by Tester");
        EXPECT_EQ(ComboItems(), QStringList{"x.txt"});
    }
};

TEST_F(LibraryFailure, AClassThatIsNotRegisteredIsReportedAndTheWindowGoesOn) {
    OPEN_WINDOW(Library::kNotRegistered);  // an empty class registry
    ClickFile("m.eml");
    // Has to be an ASSERT, since the next line reads boxes_[0].
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Orvela.Message is not registered (REGDB_E_CLASSNOTREG 0x80040154)");
    // Nothing was read: the window is as it was.
    EXPECT_EQ(form_->windowTitle(), Form1::kStartCaption);
    EXPECT_TRUE(form_->Text1()->toPlainText().isEmpty());

    if (!fs::exists(kOrvelaLibrary)) FAIL() << kOrvelaLibrary << " is not built";
    // The class is registered while the window is already open, so the second click passes only if
    // the first failure was not remembered.
    ASSERT_TRUE(registry_.Register(kOrvelaLibrary));
    ClickFile("m.eml");
    // boxes_ is not cleared between clicks; a count still at 1 means that the second click added
    // no box.
    EXPECT_EQ(boxes_.size(), 1u);
    ExpectShown();
}

TEST_F(LibraryFailure, ARegistryThatCannotBeReadIsReportedWithItsReason) {
    const fs::path db = registry_.folder() / "registry.db";
    WriteFile(db, std::string(4096, 'x'));  // no database at all
    // kNotRegistered keeps Open from running regsvr on the broken database.
    OPEN_WINDOW(Library::kNotRegistered);
    ClickFile("m.eml");
    ASSERT_EQ(boxes_.size(), 1u);
    // Compared as std::string because the expected text is put together around the path of this
    // test's own database.
    EXPECT_EQ(boxes_[0].toStdString(),
              "Orvela.Message cannot be created (REGDB_E_READREGDB 0x80040150): the registry "
              "database at " +
                  db.string() + " cannot be read: file is not a database");
    EXPECT_EQ(form_->windowTitle(), Form1::kStartCaption);
}

TEST_F(LibraryFailure, ALibraryFileThatIsGoneIsReported) {
    if (!fs::exists(kOrvelaLibrary)) FAIL() << kOrvelaLibrary << " is not built";
    // A copy is registered and then deleted, which leaves the built library in place for the other
    // tests.
    const fs::path copy = registry_.folder() / "liborvela-copy.so";
    fs::copy_file(kOrvelaLibrary, copy);
    ASSERT_TRUE(registry_.Register(copy.string()));
    // The deletion has to follow the registration, because regsvr needs the file. What remains is
    // a class entry that points to a missing file.
    fs::remove(copy);
    OPEN_WINDOW(Library::kNotRegistered);
    ClickFile("m.eml");
    ASSERT_EQ(boxes_.size(), 1u);
    // The start and the file name are pinned down separately, so the wording between and after
    // them may vary.
    EXPECT_TRUE(boxes_[0].startsWith("Orvela.Message cannot be created (CO_E_DLLNOTFOUND 0x"))
        << boxes_[0].toStdString();
    EXPECT_TRUE(boxes_[0].contains("liborvela-copy.so")) << boxes_[0].toStdString();
}

TEST_F(LibraryFailure, AnElementThatIsNoAttachmentIsReported) {
    OPEN_WINDOW();
    {
        // Without its class, the message's attachment elements stay empty.
        std::unique_ptr<registry::Registry> reg;
        // The enclosing block destroys reg before the click, so this handle on the registry is
        // gone when the window looks up classes.
        ASSERT_EQ(registry::Registry::Open(&reg), S_OK);
        // Removes one class and leaves the message's own class registered, so the message is still
        // created and the failure comes later, at its first attachment element.
        ASSERT_EQ(reg->DeleteTree("CLSID\\{0C86FD35-E17B-4430-864E-8ECC0653C1A8}"), S_OK);
    }
    ClickFile("m.eml");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Element 0 of IMessage.GetAttachments is no Attachment");
    // Unlike after a failed creation, the title already names the clicked file, because the
    // message itself could be opened.
    EXPECT_EQ(form_->windowTitle(), drive_.qpath() + "/m.eml");

    // Registered again, the same click reads the message.
    ASSERT_TRUE(registry_.Register(kOrvelaLibrary));
    // The item is already selected from the first click, so this also shows that clicking it again
    // reads the file again.
    ClickFile("m.eml");
    EXPECT_EQ(boxes_.size(), 1u);
    ExpectShown();
}

// --- A scripted message, for statuses the real library does not give ---------------------------

// A member the tests never call; used as a declaration, NOT_USED(...); on a line of its own.
#define NOT_USED(...)              \
    HRESULT __VA_ARGS__ override { \
        return E_NOTIMPL;          \
    }                              \
    static_assert(true)

// The IDispatch members, which both fakes have to override to be concrete classes. The last line
// ends in its own semicolon, so NO_DISPATCH is used without one.
#define NO_DISPATCH                                                  \
    NOT_USED(GetTypeInfoCount(UINT*));                               \
    NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**));                  \
    NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)); \
    NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*));

// An attachment that answers for its file name and nothing else. The other members return
// E_NOTIMPL, so a reader that starts to depend on one of them gets a failing status instead of a
// made-up value.
class FakeAttachment : public ComObject<FakeAttachment, orvela::IAttachment> {
  public:
    explicit FakeAttachment(std::u16string name, HRESULT status = S_OK)
        : name_(std::move(name)), status_(status) {}
    // On a failing status pVal is left untouched. Otherwise Detach gives the string up to the
    // caller, who has to free it, as is usual for a BSTR out parameter.
    HRESULT get_Filename(BSTR* pVal) override {
        if (FAILED(status_)) return status_;
        *pVal = Bstr(name_).Detach();
        return S_OK;
    }
    NO_DISPATCH
    NOT_USED(get_DataPtr(LONG*));
    NOT_USED(put_DataPtr(LONG));
    NOT_USED(GetHeader(BSTR, VARIANT_BOOL, BSTR*));
    NOT_USED(GetHeaders(VARIANT*));
    NOT_USED(get_ContentType(BSTR*));
    NOT_USED(put_ContentType(BSTR));
    NOT_USED(get_ContentDisposition(BSTR*));
    NOT_USED(put_ContentDisposition(BSTR));
    NOT_USED(get_ContentID(BSTR*));
    NOT_USED(put_ContentID(BSTR));
    NOT_USED(get_ContentLocation(BSTR*));
    NOT_USED(put_ContentLocation(BSTR));
    NOT_USED(get_Charset(BSTR*));
    NOT_USED(put_Charset(BSTR));
    NOT_USED(GetAttachments(VARIANT*));
    NOT_USED(get_Boundary(BSTR*));
    NOT_USED(put_Boundary(BSTR));
    NOT_USED(get_Number(LONG*));
    NOT_USED(put_Number(LONG));
    NOT_USED(get_Encoding(LONG*));
    NOT_USED(put_Encoding(LONG));
    NOT_USED(get_TransferEncoding(BSTR*));
    NOT_USED(put_TransferEncoding(BSTR));
    NOT_USED(put_Filename(BSTR));
    NOT_USED(IsMultipartAlternative(VARIANT_BOOL*));
    NOT_USED(Extract(BSTR, VARIANT_BOOL, VARIANT_BOOL*));
    NOT_USED(get_AutoDecode(VARIANT_BOOL*));
    NOT_USED(put_AutoDecode(VARIANT_BOOL));
    NOT_USED(IsText(VARIANT_BOOL*));
    NOT_USED(IsHTML(VARIANT_BOOL*));
    NOT_USED(GetSize(LONG*));

  private:
    std::u16string name_;
    HRESULT status_;
};

// What GetAttachments hands back.
enum class Parts { kNamed, kNotAnArray, kStringElement, kEmptyElement, kFailingFilename, kObjects };

// The defaults describe a message that opens and reads without failure. A name in failing has to
// be spelled exactly as the fake's methods pass it to Fails, such as "Body" or "x-mailer"; a
// misspelled one makes nothing fail.
struct Script {
    std::string failing;  // the member that returns E_FAIL ("" for none)
    bool opens = true;
    Parts parts = Parts::kNamed;
};

// The script is fixed at construction, while closes_ and opened_with_ build up over calls, so a
// test that counts closes needs a fresh object.
class FakeMessage : public ComObject<FakeMessage, orvela::IMessage> {
  public:
    explicit FakeMessage(Script script) : script_(std::move(script)) {}
    // How often Close was called, and the path of the last Open.
    int Closes() const { return closes_; }
    const std::u16string& OpenedWith() const { return opened_with_; }

    // Can go wrong in two ways that the reader must tell apart: a failing status, or S_OK with
    // VARIANT_FALSE, after which LastError holds the reason.
    HRESULT Open(BSTR file, VARIANT_BOOL* pResult) override {
        if (Fails("Open")) return E_FAIL;
        opened_with_ = Bstr(file).str();
        *pResult = script_.opens ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Close() override {
        // Counted before the status is chosen, so a Close that fails still counts as a call.
        ++closes_;
        return Fails("Close") ? E_FAIL : S_OK;
    }
    HRESULT get_Body(BSTR* pVal) override {
        if (Fails("Body")) return E_FAIL;
        *pVal = Bstr(u"line 1\r\nline 2").Detach();
        return S_OK;
    }
    HRESULT GetHeader(BSTR header, VARIANT_BOOL decode, VARIANT_BOOL getAll,
                      BSTR* pResult) override {
        const std::u16string name = Bstr(header).str();
        // Pins the flags the reader has to pass: decoding on, first header only. Other flags give
        // E_INVALIDARG and fail the tests.
        if (decode != VARIANT_TRUE || getAll != VARIANT_FALSE) return E_INVALIDARG;
        // Turns the header name into the script's key. The comparison is case-sensitive:
        // u"x-mailer" gives "x-mailer", while u"X-Mailer" would give "?" and so could not be made
        // to fail by that key.
        if (Fails(name == u"Subject" ? "Subject" : name == u"x-mailer" ? "x-mailer" : "?"))
            return E_FAIL;
        *pResult = Bstr(name == u"Subject" ? u"Scripted" : u"Fake Mailer").Detach();
        return S_OK;
    }
    HRESULT get_LastError(LONG* pVal) override {
        if (Fails("LastError")) return E_FAIL;
        *pVal = -7;
        return S_OK;
    }
    // Besides the plain failure there are three shapes: a string instead of an array, an array of
    // object pointers counted from 1, and an array of three variants counted from 0 whose last
    // element depends on the script.
    HRESULT GetAttachments(VARIANT* pParts) override {
        if (Fails("GetAttachments")) return E_FAIL;
        // Makes the caller's variant a valid empty one before it is filled, whatever it held on
        // entry.
        VariantInit(pParts);
        if (script_.parts == Parts::kNotAnArray) {
            // A string variant has type VT_BSTR, which is 8, the number in the expected failure
            // text.
            Variant(u"not an array").Detach(pParts);
            return S_OK;
        }
        if (script_.parts == Parts::kObjects) {
            SafeArray array = SafeArray::Vector(VT_DISPATCH, 2, 1);  // bounds 1..2
            // The temporary ComPtr lets go at the end of the statement, so from then on the object
            // lives by the reference that the array holds.
            array.Put(1, static_cast<IUnknown*>(Attachment(u"one.txt").get()));
            array.Put(2, static_cast<IUnknown*>(Attachment(u"two.txt").get()));
            // vt has to name the same element type the array was made with, since readers go by
            // it. Detach hands the array to the caller, so the local SafeArray does not destroy it
            // on return.
            pParts->vt = VT_ARRAY | VT_DISPATCH;
            pParts->parray = array.Detach();
            return S_OK;
        }
        SafeArray array = SafeArray::Vector(VT_VARIANT, 3);
        array.Put(0, Variant(static_cast<IDispatch*>(Attachment(u"first.txt").get())));
        // An attachment without a file name, which the reader is expected to leave out of its list
        // without failing.
        array.Put(1, Variant(static_cast<IDispatch*>(Attachment(u"").get())));
        switch (script_.parts) {
            case Parts::kStringElement:
                array.Put(2, Variant(u"text"));
                break;
            // Nothing is put in, so element 2 stays the empty variant that a new array holds.
            case Parts::kEmptyElement:
                break;
            case Parts::kFailingFilename:
                // A proper attachment whose Filename fails, so the failure names
                // IAttachment.Filename and not the element's number.
                array.Put(2,
                          Variant(static_cast<IDispatch*>(
                              FakeAttachment::Make(std::u16string(u"x"), E_ACCESSDENIED).get())));
                break;
            // Reached for kNamed; kNotAnArray and kObjects have returned above.
            default:
                array.Put(2, Variant(static_cast<IDispatch*>(Attachment(u"third.txt").get())));
        }
        pParts->vt = VT_ARRAY | VT_VARIANT;
        pParts->parray = array.Detach();
        return S_OK;
    }

    NO_DISPATCH
    NOT_USED(GetHeaders(VARIANT*));
    NOT_USED(get_Date(DATE*));
    NOT_USED(put_Date(DATE));
    NOT_USED(GetRecipients(BSTR, VARIANT_BOOL, VARIANT*));
    NOT_USED(put_LastError(LONG));
    NOT_USED(GetPartsCount(LONG*));
    NOT_USED(get_MsgBoundary(BSTR*));
    NOT_USED(put_MsgBoundary(BSTR));
    NOT_USED(GetHeaderAsArray(BSTR, VARIANT_BOOL, VARIANT*));
    NOT_USED(put_Body(BSTR));
    NOT_USED(get_BodyHTML(BSTR*));
    NOT_USED(put_BodyHTML(BSTR));
    NOT_USED(get_TimeZone(LONG*));
    NOT_USED(put_TimeZone(LONG));
    NOT_USED(get_Sender(BSTR*));
    NOT_USED(put_Sender(BSTR));
    NOT_USED(get_SenderName(BSTR*));
    NOT_USED(put_SenderName(BSTR));

  private:
    // Compares the text, not the pointers, as failing is a std::string. An empty failing matches
    // none of the names passed in.
    bool Fails(const char* member) const { return script_.failing == member; }
    static ComPtr<FakeAttachment> Attachment(std::u16string name) {
        return FakeAttachment::Make(std::move(name));
    }
    Script script_;
    int closes_ = 0;
    std::u16string opened_with_;
};

TEST(ReadMessageFile, ShowsWhatTheMessageGives) {
    ComPtr<FakeMessage> message = FakeMessage::Make(Script{});
    // The path has a letter outside ASCII to check its conversion to UTF-16. No such file is
    // needed, because the fake does not touch the disk.
    const ClickResult r = ReadMessageFile(message.get(), QString::fromUtf8("/m/ü.eml"));
    ASSERT_EQ(r.kind, ClickResult::Kind::kShown) << r.failure.toStdString();
    EXPECT_EQ(message->OpenedWith(), u"/m/ü.eml");
    // The fake's body has CRLF between its lines; the reader turns it into a bare line feed.
    EXPECT_EQ(r.shown.body, "line 1\nline 2");
    EXPECT_EQ(r.shown.subject, "Scripted");
    EXPECT_EQ(r.shown.mailer, "Fake Mailer");
    // The second of the three attachments has an empty name and is missing here.
    EXPECT_EQ(r.shown.attachments, (QStringList{"first.txt", "third.txt"}));
    EXPECT_EQ(message->Closes(), 1);
}

// The array's bounds are 1..2, so a reader that assumed 0..1 would miss two.txt.
TEST(ReadMessageFile, AnArrayOfObjectsFromAnyLowerBoundIsRead) {
    ComPtr<FakeMessage> message = FakeMessage::Make(Script{"", true, Parts::kObjects});
    const ClickResult r = ReadMessageFile(message.get(), "/m.eml");
    ASSERT_EQ(r.kind, ClickResult::Kind::kShown) << r.failure.toStdString();
    EXPECT_EQ(r.shown.attachments, (QStringList{"one.txt", "two.txt"}));
}

// Open succeeds as a call but says no. That is a result of its own, kNotRead with the message's
// error number, and not kFailed.
TEST(ReadMessageFile, AMessageThatIsNotReadGivesItsLastError) {
    ComPtr<FakeMessage> message = FakeMessage::Make(Script{"", false});
    const ClickResult r = ReadMessageFile(message.get(), "/m.eml");
    EXPECT_EQ(r.kind, ClickResult::Kind::kNotRead);
    EXPECT_EQ(r.last_error, -7);
    EXPECT_EQ(ErrorLine(r.last_error), "Error -7");
    EXPECT_EQ(message->Closes(), 1);
}

// LastError is paired with opens = false because a refused message is what makes the reader ask
// for it. In the Close row everything was read, yet the result is still a failure. The element
// numbers in the texts are the array's own indexes, so the third element is Element 2.
TEST(ReadMessageFile, EveryFailingCallIsNamedAndTheMessageIsStillClosed) {
    // The script as plain values: a table of std::string temporaries trips GCC 12's
    // -Wmaybe-uninitialized at -O3.
    struct Case {
        struct {
            const char* failing;
            bool opens = true;
            Parts parts = Parts::kNamed;
        } script;
        QString failure;
    } cases[] = {
        {{"Open"}, "IMessage.Open failed (E_FAIL 0x80004005)"},
        {{"Body"}, "IMessage.Body failed (E_FAIL 0x80004005)"},
        {{"Subject"}, "IMessage.GetHeader(\"Subject\") failed (E_FAIL 0x80004005)"},
        {{"x-mailer"}, "IMessage.GetHeader(\"x-mailer\") failed (E_FAIL 0x80004005)"},
        {{"GetAttachments"}, "IMessage.GetAttachments failed (E_FAIL 0x80004005)"},
        {{"LastError", false}, "IMessage.LastError failed (E_FAIL 0x80004005)"},
        {{"Close"}, "IMessage.Close failed (E_FAIL 0x80004005)"},
        {{"", true, Parts::kNotAnArray}, "IMessage.GetAttachments gave no array (variant type 8)"},
        {{"", true, Parts::kStringElement},
         "Element 2 of IMessage.GetAttachments is no Attachment"},
        {{"", true, Parts::kEmptyElement}, "Element 2 of IMessage.GetAttachments is no Attachment"},
        {{"", true, Parts::kFailingFilename},
         "IAttachment.Filename failed (E_ACCESSDENIED 0x80070005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        // A fresh fake for each row, so the count of closes starts at 0.
        ComPtr<FakeMessage> message =
            FakeMessage::Make(Script{c.script.failing, c.script.opens, c.script.parts});
        const ClickResult r = ReadMessageFile(message.get(), "/m.eml");
        EXPECT_EQ(r.kind, ClickResult::Kind::kFailed);
        EXPECT_EQ(r.failure, c.failure);
        // Holds for the Open row too: a message whose Open failed is closed as well.
        EXPECT_EQ(message->Closes(), 1);
    }
}

TEST(StatusText, NamesWellKnownStatusesAndAlwaysGivesTheValue) {
    EXPECT_EQ(StatusText(REGDB_E_CLASSNOTREG), "REGDB_E_CLASSNOTREG 0x80040154");
    EXPECT_EQ(StatusText(E_INVALIDARG), "E_INVALIDARG 0x80070057");
    // A status without a known name gives the bare value in capital hex digits. The cast is needed
    // because the literal does not fit a signed 32-bit HRESULT.
    EXPECT_EQ(StatusText(static_cast<HRESULT>(0x8badf00du)), "0x8BADF00D");
    EXPECT_EQ(StatusText(S_OK), "S_OK 0x00000000");
}

}  // namespace
}  // namespace mailpeek::testing
