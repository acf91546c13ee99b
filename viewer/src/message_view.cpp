/*
 * Turns one message file into the texts and names that a window shows, or into a failure text.
 * ReadMessageFile() opens the file, lets ReadOpened() fetch body, subject, mailer and attachments
 * in that order, and closes the message whatever happened before. Each helper stops at its first
 * failing call and returns false with the text set. A result starts as kFailed and gets another
 * kind only once a read is complete or an error code has been fetched.
 */
#include "message_view.h"

#include <memory>
#include <string>
#include <utility>

#include "automation/bstr.h"
#include "automation/oleauto.h"
#include "automation/safearray.h"
#include "automation/status.h"
#include "automation/variant.h"
#include "registry/objbase.h"
#include "registry/registry.h"

namespace mailpeek {

using automation::Bstr;
using automation::ComPtr;
using automation::SafeArray;
using automation::Variant;

namespace {

// The length comes from the view, so a null character inside the string does not cut the text
// short.
QString FromBstr(const Bstr& b) {
    std::u16string_view v = b.view();
    return QString::fromUtf16(v.data(), static_cast<qsizetype>(v.size()));
}

// A text box shows line breaks as LF; messages carry CRLF (or a stray CR).
QString ForDisplay(QString text) {
    // The pairs go first: the other way round, each CRLF would become two line breaks. "a\r\nb\rc"
    // gives "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString CallFailed(const char* member, HRESULT hr) {
    return QStringLiteral("%1 failed (%2)").arg(QLatin1String(member), StatusText(hr));
}

// Reads the attachment names out of GetAttachments' result: a one-dimensional array of variants
// (or of objects), each element an Attachment.
bool CollectAttachments(Variant parts, QStringList* names, QString* failure) {
    // The type combines the VT_ARRAY flag with the element type, so an array of variants is
    // 0x200C. A by-reference array is refused because the code below takes ownership, and an empty
    // variant is reported as type 0.
    const VARTYPE vt = parts.VarType();
    if (!(vt & VT_ARRAY) || (vt & VT_BYREF) || !parts.Raw().parray) {
        *failure = QStringLiteral("IMessage.GetAttachments gave no array (variant type %1)")
                       .arg(static_cast<unsigned>(vt));
        return false;
    }
    // Ownership passes from the variant to `array` here, so that just one of them frees the
    // memory.
    VARIANT raw = parts.Detach();
    SafeArray array = SafeArray::Attach(raw.parray);
    if (array.get()->cDims != 1) {
        *failure = QStringLiteral("IMessage.GetAttachments gave an array of %1 dimensions")
                       .arg(array.get()->cDims);
        return false;
    }
    // Both bounds are inclusive and the lower one need not be 0. An empty array has its upper
    // bound below the lower one, so the loop is skipped and the result is true with no names.
    for (LONG i = array.LBound(); i <= array.UBound(); ++i) {
        ComPtr<IUnknown> object;
        HRESULT hr = S_OK;
        if (array.VarType() == VT_VARIANT) {
            Variant element;
            hr = array.Get(i, &element);
            // IDispatch derives from IUnknown, so punkVal serves for both types. An element of
            // another type leaves `object` null and is reported below without a status.
            if (SUCCEEDED(hr) &&
                (element.VarType() == VT_DISPATCH || element.VarType() == VT_UNKNOWN))
                object = element.Raw().punkVal;
        } else {
            hr = array.Get(i, &object);
        }
        ComPtr<orvela::IAttachment> attachment;
        if (SUCCEEDED(hr) && object) hr = object.As(std::addressof(attachment));
        if (FAILED(hr) || !attachment) {
            *failure =
                QStringLiteral("Element %1 of IMessage.GetAttachments is no Attachment").arg(i);
            // A null object with a successful status has no error to name, so the status is added
            // only for a failed call.
            if (FAILED(hr)) *failure += QStringLiteral(" (%1)").arg(StatusText(hr));
            return false;
        }
        Bstr name;
        hr = attachment->get_Filename(&name);
        if (FAILED(hr)) {
            *failure = CallFailed("IAttachment.Filename", hr);
            return false;
        }
        // Because unnamed parts are skipped, a name's position in the list is not its element's
        // index in the array.
        if (!name.empty()) names->append(FromBstr(name));
    }
    return true;
}

// The decoded first value of header `name`; false with *failure set when the call fails.
bool ReadHeader(orvela::IMessage* message, const char* name, QString* value, QString* failure) {
    const Bstr header = Bstr::FromAnsi(name);
    Bstr text;
    const VARIANT_BOOL decode = VARIANT_TRUE, all_values = VARIANT_FALSE;
    if (HRESULT hr = message->GetHeader(header.get(), decode, all_values, &text); FAILED(hr)) {
        const std::string member = std::string("IMessage.GetHeader(\"") + name + "\")";
        *failure = CallFailed(member.c_str(), hr);
        return false;
    }
    *value = FromBstr(text);
    return true;
}

// Steps of a click between Open and Close; false with *failure set when a call fails.
bool ReadOpened(orvela::IMessage* message, ShownMessage* shown, QString* failure) {
    // Fields read before a failing call stay filled, so *shown is complete only when this returns
    // true.
    Bstr body;
    if (HRESULT hr = message->get_Body(&body); FAILED(hr)) {
        *failure = CallFailed("IMessage.Body", hr);
        return false;
    }
    shown->body = ForDisplay(FromBstr(body));

    QString subject;
    if (!ReadHeader(message, "Subject", &subject, failure)) return false;
    shown->subject = ForDisplay(subject);

    if (!ReadHeader(message, "x-mailer", &shown->mailer, failure)) return false;

    Variant parts;
    if (HRESULT hr = message->GetAttachments(&parts); FAILED(hr)) {
        *failure = CallFailed("IMessage.GetAttachments", hr);
        return false;
    }
    return CollectAttachments(std::move(parts), &shown->attachments, failure);
}

}  // namespace

ComPtr<orvela::IMessage> CreateMessage(QString* failure) {
    ComPtr<orvela::IMessage> message;
    HRESULT hr = CoCreateInstance(orvela::CLSID_Message, nullptr, CLSCTX_INPROC_SERVER,
                                  orvela::IID_IMessage, message.ReleaseAndGetVoidAddress());
    // Success needs both the status and a pointer; a null pointer with a good status goes on to
    // the failure text.
    if (SUCCEEDED(hr) && message) return message;
    message.Reset();
    if (hr == REGDB_E_CLASSNOTREG) {
        *failure = QStringLiteral("Orvela.Message is not registered (%1)").arg(StatusText(hr));
    } else {
        QString reason = QString::fromStdString(registry::LastErrorMessage());
        *failure = QStringLiteral("Orvela.Message cannot be created (%1)").arg(StatusText(hr));
        if (!reason.isEmpty()) *failure += QStringLiteral(": ") + reason;
    }
    return message;
}

ClickResult ReadMessageFile(orvela::IMessage* message, const QString& path) {
    ClickResult result;
    // QString holds UTF-16 under another integer type, so the cast changes no data; the size is
    // passed along instead of relying on the terminator.
    Bstr file(std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()),
                                  static_cast<size_t>(path.size())));
    VARIANT_BOOL opened = VARIANT_FALSE;
    // Three outcomes: the call itself fails, the message opens, or the library answers false and
    // is asked for its code. A missing file takes the last way and gives code 2.
    if (HRESULT hr = message->Open(file.get(), &opened); FAILED(hr)) {
        result.failure = CallFailed("IMessage.Open", hr);
    } else if (opened == VARIANT_TRUE) {
        // When this returns false, the kind stays kFailed and the failure text is already in
        // place.
        if (ReadOpened(message, &result.shown, &result.failure))
            result.kind = ClickResult::Kind::kShown;
    } else if (HRESULT hr = message->get_LastError(&result.last_error); FAILED(hr)) {
        result.failure = CallFailed("IMessage.LastError", hr);
    } else {
        result.kind = ClickResult::Kind::kNotRead;
    }
    // Close in every case; its own failure is reported only when nothing failed before.
    if (HRESULT hr = message->Close(); FAILED(hr) && result.kind != ClickResult::Kind::kFailed) {
        // Starting from a fresh result drops the texts or error code already read, so a kFailed
        // result from here carries nothing but its failure.
        result = ClickResult{};
        result.failure = CallFailed("IMessage.Close", hr);
    }
    return result;
}

QString MailerLine(const QString& mailer) {
    return QStringLiteral("E-mail created by ") +
           (mailer.isEmpty() ? QStringLiteral("Unknown") : mailer);
}

QString ErrorLine(LONG last_error) {
    return QStringLiteral("Error ") + QString::number(last_error);
}

QString StatusText(HRESULT hr) {
    const std::string name = automation::StatusName(hr);
    const std::string hex = automation::StatusHex(hr);
    // StatusName() equals the hexadecimal form for a status without a known name; the number is
    // then given once instead of twice.
    return QString::fromStdString(name == hex ? hex : name + " " + hex);
}

}  // namespace mailpeek
