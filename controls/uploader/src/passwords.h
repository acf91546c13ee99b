// Passwords of stored forms. A form never holds a password: it holds a reference, and the password
// is kept in the user's secret store (the desktop's secret service where one runs, else sealed
// with a key of the user's own in an owner-only file). A form from elsewhere that holds a clear
// password still loads.
//
// A stored secret is never overwritten: a changed password is kept under a new reference, so
// copies of a form that share a reference keep their password. The secret service is given at
// most kServiceBudgetMs in all per load or save; once it has failed (no answer in time, or an
// error) the process does not ask it again and keeps passwords in sealed files, with a warning on
// the host's log.
#pragma once

#include <string>
#include <vector>

#include "automation/types.h"

namespace pictavo {

inline constexpr int kServiceBudgetMs = 5000;

// The password of one control of a form, as loaded and saved.
class FormPassword {
  public:
    // Takes the stored value: a reference is looked up, any other value is a clear password of
    // an older form and is taken as it is.
    void Load(const std::string& stored);

    // The password to log in with (empty when none, or when its secret could not be found).
    const std::string& secret() const { return recalled_; }
    // Why the password is empty although the form refers to one: which stored password could
    // not be found and where it was looked for. Empty when nothing is missing.
    const std::string& missing() const { return missing_; }

    // The value that the form stores for `secret`, in *stored. The form's reference is kept
    // when it holds this very secret, and kept as it was when its secret could not be found and
    // no other password was given; an empty password stores nothing; any other password is kept
    // under a new reference. A failure (no store, a key file that others may read) leaves
    // *stored and the object as they were.
    HRESULT Save(const std::string& secret, std::string* stored);

  private:
    std::string reference_;  // the form's reference, empty without one
    std::string recalled_;   // the secret under reference_ (or the clear password)
    bool found_ = false;     // whether reference_'s secret was found (or was stored here)
    std::string missing_;
};

// Whether a stored value is a reference made by FormPassword::Save.
bool IsPasswordReference(const std::string& stored);

// A password kept in the user's store: its reference and where it lies ("secret service", or
// "sealed file" and the file's path).
struct StoredSecret {
    std::string reference;
    std::string where;
};

// Every password of the user's store, sealed files first, in the order of their references.
std::vector<StoredSecret> ListStoredSecrets();

// Removes the password of `reference` from the secret service and the sealed files. S_OK when
// one was removed, S_FALSE when there was none; *where says where it was found.
HRESULT ForgetSecret(const std::string& reference, std::string* where);

}  // namespace pictavo
