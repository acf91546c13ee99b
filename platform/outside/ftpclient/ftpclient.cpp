// The FTP client control: a login, a current folder on the server, and one file to send at a
// time (LocalFile to RemoteFile), over one session kept open between calls.
#include <string>

#include "automation/codepage.h"
#include "automation/dispatch.h"
#include "automation/guard.h"
#include "automation/module.h"
#include "automation/object.h"
#include "host/error.h"
#include "outside/ftpclient.h"
#include "outside/hidden_control.h"
#include "outside/text.h"
#include "registry/server.h"
#include "registry/typelibs.h"
#include "session.h"

AUTOMATION_DEFINE_MODULE();
REGISTRY_DEFINE_SERVER_ENTRY_POINTS();

namespace {

// {6C584873-74C0-450F-8DA7-EA01DB3A4386}
constexpr CLSID CLSID_FtpClient = {
    0x6C584873, 0x74C0, 0x450F, {0x8D, 0xA7, 0xEA, 0x01, 0xDB, 0x3A, 0x43, 0x86}};

// The type library is read out of this module's own file, so the module and its type library
// travel together.
HRESULT LoadFtpClientTypeLib(ITypeLib** out) {
    return registry::LoadTypeLibFromFile(registry::ThisModulePath(), out);
}

// Turns a session outcome into the error the host raises. A bad argument becomes error 5 with the
// session's text, and a missing local file becomes 53 with a fixed text, so the path in
// outcome.reason is dropped there. A failed transfer is kErrorBase plus libcurl's code: a refused
// TLS (CURLE_USE_SSL_FAILED, 64) arrives as kErrorBase + 64.
HRESULT Raise(const outside::ftp::Outcome& outcome) {
    const std::u16string text = automation::FromUtf8(outcome.reason);
    switch (outcome.kind) {
        case outside::ftp::Outcome::kOk:
            return S_OK;
        case outside::ftp::Outcome::kBadArgument:
            return HostRaiseError(5, text.c_str());
        case outside::ftp::Outcome::kLocalNotFound:
            return HostRaiseError(53, u"File not found");
        case outside::ftp::Outcome::kFailed:
            return HostRaiseError(outside::ftpclient::kErrorBase + outcome.code, text.c_str());
    }
    // Reached when kind holds a value outside the enum. The switch has no default, so a compiler
    // can warn when a new kind is added without a case.
    return E_FAIL;
}

}  // namespace

// Callers bound to the interface reach these methods by their position in the vtable, so the order
// and the signatures are part of the contract: moving or inserting one breaks such callers.
struct _FtpClient : IDispatch {
    virtual HRESULT get_RemoteAddress(BSTR* value) = 0;
    virtual HRESULT put_RemoteAddress(BSTR value) = 0;
    virtual HRESULT get_LocalFile(BSTR* value) = 0;
    virtual HRESULT put_LocalFile(BSTR value) = 0;
    virtual HRESULT get_RemoteFile(BSTR* value) = 0;
    virtual HRESULT put_RemoteFile(BSTR value) = 0;
    virtual HRESULT get_UserName(BSTR* value) = 0;
    virtual HRESULT put_UserName(BSTR value) = 0;
    virtual HRESULT get_Password(BSTR* value) = 0;
    virtual HRESULT put_Password(BSTR value) = 0;
    virtual HRESULT get_RemoteFolder(BSTR* value) = 0;
    virtual HRESULT put_RemoteFolder(BSTR value) = 0;
    virtual HRESULT Connect() = 0;
    virtual HRESULT PutFile() = 0;

  protected:
    // Protected and not virtual: nobody can delete the object through an interface pointer, and
    // its lifetime stays with the reference count.
    ~_FtpClient() = default;
};
AUTOMATION_INTERFACE_IID(
    _FtpClient, {0x35DAAAF2, 0xD695, 0x4349, {0xB6, 0x41, 0x02, 0x46, 0x53, 0xBC, 0xC7, 0x39}});

namespace fc = outside::ftpclient;
// Maps a dispatch id and an invoke kind to a method. A property's getter and setter share one id
// and are told apart by the kind, so a new property needs two entries to be readable and writable
// by late-bound callers.
AUTOMATION_DISPATCH_MAP(_FtpClient){
    {fc::kRemoteAddress, INVOKE_PROPERTYGET, &_FtpClient::get_RemoteAddress},
    {fc::kRemoteAddress, INVOKE_PROPERTYPUT, &_FtpClient::put_RemoteAddress},
    {fc::kLocalFile, INVOKE_PROPERTYGET, &_FtpClient::get_LocalFile},
    {fc::kLocalFile, INVOKE_PROPERTYPUT, &_FtpClient::put_LocalFile},
    {fc::kRemoteFile, INVOKE_PROPERTYGET, &_FtpClient::get_RemoteFile},
    {fc::kRemoteFile, INVOKE_PROPERTYPUT, &_FtpClient::put_RemoteFile},
    {fc::kUserName, INVOKE_PROPERTYGET, &_FtpClient::get_UserName},
    {fc::kUserName, INVOKE_PROPERTYPUT, &_FtpClient::put_UserName},
    {fc::kPassword, INVOKE_PROPERTYGET, &_FtpClient::get_Password},
    {fc::kPassword, INVOKE_PROPERTYPUT, &_FtpClient::put_Password},
    {fc::kRemoteFolder, INVOKE_PROPERTYGET, &_FtpClient::get_RemoteFolder},
    {fc::kRemoteFolder, INVOKE_PROPERTYPUT, &_FtpClient::put_RemoteFolder},
    {fc::kConnect, INVOKE_FUNC, &_FtpClient::Connect},
    {fc::kPutFile, INVOKE_FUNC, &_FtpClient::PutFile},
};

namespace {

// Holds the properties as byte strings and hands them to the session at call time. Setting the
// address, user, password or file names just stores them; the server is contacted by Connect, by
// PutFile, and by RemoteFolder once a session stands. A changed login therefore takes effect at
// the next of those calls.
class FtpClient
    : public automation::ComObject<FtpClient,
                                   automation::DispatchImpl<_FtpClient, &LoadFtpClientTypeLib>,
                                   outside::HiddenControl> {
  public:
    HRESULT get_RemoteAddress(BSTR* value) override { return Get(login_.address, value); }
    HRESULT put_RemoteAddress(BSTR value) override { return Put(&login_.address, value); }
    HRESULT get_LocalFile(BSTR* value) override { return Get(local_, value); }
    HRESULT put_LocalFile(BSTR value) override { return Put(&local_, value); }
    HRESULT get_RemoteFile(BSTR* value) override { return Get(remote_, value); }
    HRESULT put_RemoteFile(BSTR value) override { return Put(&remote_, value); }
    HRESULT get_UserName(BSTR* value) override { return Get(login_.user, value); }
    HRESULT put_UserName(BSTR value) override { return Put(&login_.user, value); }
    HRESULT get_Password(BSTR* value) override { return Get(login_.password, value); }
    HRESULT put_Password(BSTR value) override { return Put(&login_.password, value); }
    HRESULT get_RemoteFolder(BSTR* value) override { return Get(folder_, value); }
    // With a connected session the folder is tried on the server first, and a refusal is raised
    // while the old folder stays. Without one it is stored unchecked, and a wrong name shows up in
    // PutFile.
    HRESULT put_RemoteFolder(BSTR value) override {
        return automation::GuardStatus([&] {
            std::string folder = automation::BstrToFileName(value);
            if (session_.IsConnected()) {
                HRESULT hr = Raise(session_.ChangeFolder(login_, folder));
                if (FAILED(hr)) return hr;
            }
            // Must come after the check above, so that the property keeps the last accepted
            // folder.
            folder_ = std::move(folder);
            return S_OK;
        });
    }
    HRESULT Connect() override {
        return automation::GuardStatus([&] { return Raise(session_.Connect(login_)); });
    }
    // Works without an earlier Connect, because the session logs in as part of the transfer. With
    // folder "in", the remote name "a.txt" goes to "in/a.txt", while "/pub/a.txt" ignores the
    // folder.
    HRESULT PutFile() override {
        return automation::GuardStatus(
            [&] { return Raise(session_.Put(login_, folder_, local_, remote_)); });
    }

  private:
    // Shared by the string getters. The null check comes before any conversion, and the guard
    // turns what the conversion throws into a status.
    static HRESULT Get(const std::string& field, BSTR* value) {
        if (!value) return E_POINTER;
        return automation::GuardStatus([&] { return outside::ToBstr(field, value); });
    }
    // Shared by the plain string setters. The user name and password go through the same
    // conversion as the file names, so the session sees one kind of byte string throughout.
    static HRESULT Put(std::string* field, BSTR value) {
        return automation::GuardStatus([&] {
            *field = automation::BstrToFileName(value);
            return S_OK;
        });
    }

    outside::ftp::Login login_;
    std::string local_, remote_, folder_;
    // One session for the control's whole life, which is what lets a connection be reused from
    // call to call.
    outside::ftp::Session session_;
};

}  // namespace

// The result is cleared before the class is looked at, so a caller that asks for an unknown class
// gets a null pointer along with the error.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid == CLSID_FtpClient) return automation::GetClassObject<FtpClient>(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
