// formhost's commands for the passwords that forms refer to: which are stored, which forms refer
// to each, and removing one by its reference.
#pragma once

#include <string>
#include <vector>

namespace formhost {

// --list-secrets FOLDER...: every stored password, with the forms (*.json, in the folders and
// below) that refer to it, then the references of those forms whose password is stored nowhere.
// Prints to standard output; 0, or 2 for a folder that cannot be read.
int ListSecrets(const std::vector<std::string>& folders);

// --forget-secret REFERENCE: removes that one stored password. 0 when removed, 1 when there was
// none, 2 for a value that is not a reference or a removal that failed.
int ForgetSecret(const std::string& reference);

}  // namespace formhost
