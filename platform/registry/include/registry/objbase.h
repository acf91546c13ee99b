// Object creation through the class registry: ProgID and class id lookups, loading in-process
// server libraries, class factories and CoCreateInstance, with the names and statuses of the
// Windows functions so that client code reads as it does there.
//
// A server library is loaded with dlopen (RTLD_NOW | RTLD_LOCAL) the first time one of its classes
// is asked for, and stays loaded until CoFreeUnusedLibraries finds that its DllCanUnloadNow says
// S_OK. Only in-process servers exist here. The path registered under "InprocServer32" must be
// absolute: a bare name would make the loader search its library path for it.
//
// Failures leave a message in registry::LastErrorMessage() naming the class, the library file and
// the loader's reason.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "automation/types.h"
#include "automation/unknwn.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

extern "C" {

// Per thread and cheap: the first call on a thread answers S_OK, further ones S_FALSE (each to be
// matched by a CoUninitialize); asking for another threading model than the first call did gives
// RPC_E_CHANGED_MODE. Creating objects does not require it.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD co_init);
void CoUninitialize();

// Memory handed between a library and its caller (ProgIDFromCLSID, StringFromCLSID).
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);

// "X.Y" to its class id, through "X.Y\CurVer" ("X.Y.1") when the ProgID has one. A ProgID that is
// not registered gives CO_E_CLASSSTRING, as on Windows.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The class's "ProgID" (a CoTaskMemAlloc string); REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// The braced form as a CoTaskMemAlloc string. (CLSIDFromString is in automation/guid.h.)
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);

// The class factory (or another object riid names) of a registered class:
// REGDB_E_CLASSNOTREG when the class or its "InprocServer32" is not registered,
// CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it lacks
// DllGetClassObject, else whatever DllGetClassObject answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD cls_context, void* server_info, REFIID riid,
                         void** ppv);
// Creates one object, stand-alone or aggregated in outer (riid must then be IID_IUnknown).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD cls_context, REFIID riid,
                         void** ppv);
// Unloads every library whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

}  // extern "C"

namespace registry {

// The same with UTF-8 ProgIDs, for code that has no wide string at hand.
HRESULT ClsidFromProgId(std::string_view progId, CLSID* clsid);
// Creates an object of the class named by a ProgID or a braced class id.
HRESULT CreateInstance(std::string_view prog_id_or_clsid, IUnknown* outer, REFIID riid, void** ppv);

// How many server libraries are loaded in this process now (for tests and diagnostics), and
// whether the one at this path is.
size_t LoadedServerCount();
bool IsServerLoaded(const std::string& path);

}  // namespace registry
