// What a click on a message file shows, read through Orvela's IMessage and IAttachment, apart from
// the widgets that show it. Every failure of a call into the library comes back as a text that
// names the call and its status, for the window to report; nothing throws.
#pragma once

#include <QString>
#include <QStringList>

#include "automation/comptr.h"
#include "orvela/orvela.h"

namespace mailpeek {

// The title of the window's message boxes.
inline const QString kAppTitle = QStringLiteral("Mailpeek");

// What a message read shows.
struct ShownMessage {
    QString body;
    QString subject;
    QString mailer;           // the decoded "x-mailer" value, empty when there is none
    QStringList attachments;  // file names in the library's order, unnamed parts left out
};

struct ClickResult {
    enum class Kind {
        kShown,    // Open gave true: `shown` holds the message
        kNotRead,  // Open gave false: `last_error` holds the library's error code
        kFailed,   // a call into the library failed: `failure` says which and how
    };
    Kind kind = Kind::kFailed;
    ShownMessage shown;
    LONG last_error = 0;
    QString failure;
};

// A new Message object of Orvela, from the class registry. On failure *failure names the class and
// the reason ("Orvela.Message is not registered (REGDB_E_CLASSNOTREG 0x80040154)"), or the status
// and the registry's own message ("Orvela.Message cannot be created (REGDB_E_READREGDB
// 0x80040150): the registry database at PATH cannot be read: REASON").
automation::ComPtr<orvela::IMessage> CreateMessage(QString* failure);

// Opens `path` with `message`, reads what the window shows and closes the message again (also
// after a failure). The message must not be open.
ClickResult ReadMessageFile(orvela::IMessage* message, const QString& path);

// The line under the body: "E-mail created by " and the mailer, or "Unknown" when it is empty.
QString MailerLine(const QString& mailer);
// What the body box shows for a message that could not be read: "Error " and the code.
QString ErrorLine(LONG last_error);
// A status as its symbolic name (when it has a well-known one) and its hexadecimal value,
// e.g. "E_FAIL 0x80004005".
QString StatusText(HRESULT hr);

}  // namespace mailpeek
