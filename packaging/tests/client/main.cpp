// A client of an installed Orvela: creates a Message through the class registry, opens the file
// named on the command line and prints its subject. Built against the installed headers only.
#include <cstdio>
#include <string>

#include "automation/bstr.h"
#include "orvela/orvela.h"
#include "registry/objbase.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: client MESSAGE.eml\n");
        return 2;
    }
    CoInitialize(nullptr);
    orvela::IMessage* message = nullptr;
    HRESULT hr = CoCreateInstance(orvela::CLSID_Message, nullptr, CLSCTX_INPROC_SERVER,
                                  orvela::IID_IMessage, reinterpret_cast<void**>(&message));
    if (FAILED(hr) || !message) {
        std::fprintf(stderr, "client: cannot create Orvela.Message: 0x%08X\n",
                     static_cast<unsigned>(hr));
        return 1;
    }
    automation::Bstr path = automation::Bstr::FromAnsi(argv[1]);
    VARIANT_BOOL opened = VARIANT_FALSE;
    hr = message->Open(path.get(), &opened);
    if (FAILED(hr) || opened != VARIANT_TRUE) {
        std::fprintf(stderr, "client: cannot open %s\n", argv[1]);
        message->Release();
        return 1;
    }
    automation::Bstr subject;
    hr = message->GetHeader(automation::Bstr(u"Subject").get(), VARIANT_TRUE, VARIANT_FALSE,
                            &subject);
    if (SUCCEEDED(hr)) std::printf("%s\n", subject.ToUtf8().c_str());
    message->Close();
    message->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
