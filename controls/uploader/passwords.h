// Passwords of stored forms. A form never holds a password: it holds a reference, and the password
// is kept in the user's secret store (the desktop's secret service where one runs, else sealed
// with a key of the user's own in an owner-only file). A form from elsewhere that holds a clear
// password still loads.
#pragma once

#include <string>

#include "automation/types.h"

namespace pictavo {

struct Password {
    std::string secret;     // the password itself
    std::string reference;  // where it is kept; empty when it came in the clear or is empty
};

// The password behind a stored value. A reference is looked up (an empty password when the
// secret is not there: a form of another user or machine); any other value is a clear password
// and comes back as it is.
Password RecallPassword(const std::string& stored);

// Keeps `secret` and sets *reference to what the form stores instead. An existing reference is
// kept and its secret replaced; an empty password stores nothing and gives an empty reference.
// A failure (no secret store, a key file that others may read) leaves *reference as it was.
HRESULT KeepPassword(const std::string& secret, std::string* reference);

// Whether a stored value is a reference made by KeepPassword.
bool IsPasswordReference(const std::string& stored);

}  // namespace pictavo
