/*
 * Serves the four properties of a recipient from two stored strings. Name and mailbox are read and
 * written directly, while domain and username are cut from the mailbox on each get, so they follow
 * a later put of it.
 */
#include "recipient.h"

#include <optional>

#include "addresses.h"

namespace orvela {
namespace {

HRESULT Store(std::string& field, BSTR value) {
    return GuardStatus([&] {
        field = ToAnsi(value);
        return S_OK;
    });
}

HRESULT Fetch(const std::string& field, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus([&] { return OutString(field, out); });
}

// A part of the mailbox: an empty string for an empty mailbox, a null string when it has no "@".
HRESULT MailboxPart(const std::string& mailbox,
                    std::optional<std::string> (*part)(std::string_view), BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return GuardStatus([&] {
        std::optional<std::string> text = part(mailbox);
        return text ? OutString(*text, out) : S_OK;
    });
}

}  // namespace

HRESULT Recipient::get_Name(BSTR* pVal) {
    return Fetch(name_, pVal);
}
HRESULT Recipient::put_Name(BSTR newVal) {
    return Store(name_, newVal);
}
HRESULT Recipient::get_Mailbox(BSTR* pVal) {
    return Fetch(mailbox_, pVal);
}
HRESULT Recipient::put_Mailbox(BSTR newVal) {
    return Store(mailbox_, newVal);
}
HRESULT Recipient::get_Domain(BSTR* pVal) {
    return MailboxPart(mailbox_, &MailboxDomain, pVal);
}
// Refused, and the mailbox is left as it was; a new domain has to come through put_Mailbox.
HRESULT Recipient::put_Domain(BSTR) {
    return E_NOTIMPL;
}
HRESULT Recipient::get_Username(BSTR* pVal) {
    return MailboxPart(mailbox_, &MailboxUsername, pVal);
}
HRESULT Recipient::put_Username(BSTR) {
    return E_NOTIMPL;
}

}  // namespace orvela
