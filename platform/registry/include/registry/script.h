// Registration scripts: the text a server library carries (resource type "REGISTRY") to describe
// the keys it writes into the class registry.
//
//     HKCR
//     {
//         Orvela.Message.1 = s 'Message Class'
//         {
//             CLSID = s '{...}'
//         }
//         NoRemove CLSID
//         {
//             ForceRemove {...} = s 'Message Class'
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Apartment'
//                 }
//                 val SomeNumber = d '5'
//             }
//         }
//     }
//
// A script is a list of roots (HKCR or HKEY_CLASSES_ROOT, HKCU or HKEY_CURRENT_USER, HKLM or
// HKEY_LOCAL_MACHINE), each with a block of keys. A key is a name (bare, or quoted with '...'),
// optionally "= s 'text'" or "= d 'number'" for its default value, optionally followed by a block
// of sub-keys and of named values ("val Name = s '...'"). A quote inside a quoted text is written
// twice (''). %NAME% is replaced by the value of the variable NAME (for a server library, MODULE
// is the library's absolute path); %% is a single %.
//
// Registering creates the keys and sets the values. Unregistering removes what the script wrote:
// a key is removed once it has no sub-keys left (with its values); a key that keeps sub-keys of
// others only loses the named values the script gave it. Flags before a key's name:
//   NoRemove     the key is never removed (its sub-keys are handled as usual);
//   ForceRemove  the key is removed whole before it is written, and removed whole on
//                unregistration;
//   Delete       the key is removed whole on registration and left alone on unregistration.
// Names of keywords, roots and flags ignore case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/types.h"
#include "registry/registry.h"

namespace registry {

using ScriptVariables = std::vector<std::pair<std::string, std::string>>;

// A malformed script gives DISP_E_EXCEPTION and a message naming the line, before anything is
// written. Both run inside one transaction of reg (joining one that is open).
HRESULT RegisterScript(Registry& reg, std::string_view script, const ScriptVariables& variables);
HRESULT UnregisterScript(Registry& reg, std::string_view script, const ScriptVariables& variables);

// Only checks the script; S_OK or DISP_E_EXCEPTION with the message in LastErrorMessage().
HRESULT CheckScript(std::string_view script, const ScriptVariables& variables);

}  // namespace registry
