// Type-library registration and loading.
//
// RegisterTypeLib writes, under the root of the class registry:
//   TypeLib\{libid}\<major>.<minor>             = the library's help string (its name if none)
//   TypeLib\{libid}\<major>.<minor>\FLAGS        = the library flags, in decimal
//   TypeLib\{libid}\<major>.<minor>\HELPDIR      = the help folder (the file's folder if none)
//   TypeLib\{libid}\<major>.<minor>\<lcid>\linux64 = the file that holds the description
//   Interface\{iid}                = the interface's name, for each interface of the library,
//       with ProxyStubClsid32 and TypeLib (= {libid}, named value Version = <major>.<minor>)
// Versions and the lcid are written in hexadecimal without leading zeros, as Windows does ("1.0",
// "0" for a neutral library, "409" for 1033).
//
// The file is a server library carrying the description as its TYPELIB resource 1, or a plain
// description file (see automation/typelib.h).
#pragma once

#include <string>

#include "automation/typelib.h"
#include "automation/types.h"
#include "registry/registry.h"

extern "C" {

// Registers an already loaded library as held in the file full_path. One transaction.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir);
// Removes the library's version key and its interfaces' keys (TYPE_E_LIBNOTREGISTERED when that
// version is not registered). One transaction.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
// Loads the description from a file (the TYPELIB resource 1 of a library, or a description file):
// TYPE_E_CANTLOADLIBRARY when the file cannot be read or holds no description, else the status
// of automation's LoadTypeLibFromText. Loaded libraries are kept per process while their file is
// unchanged.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** out);
// Loads a registered library: the highest registered minor version at least `minor` of `major`,
// in the language lcid, its primary language, the neutral one or any registered one, in that
// order. TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);

}  // extern "C"

namespace registry {

// The same with UTF-8 paths, and within a transaction of reg for the registration helpers.
HRESULT LoadTypeLibFromFile(const std::string& path, ITypeLib** out);
HRESULT RegisterTypeLibIn(Registry& reg, ITypeLib* lib, const std::string& path,
                          const std::string& help_dir);
HRESULT UnregisterTypeLibIn(Registry& reg, REFGUID libid, WORD major, WORD minor);

}  // namespace registry
