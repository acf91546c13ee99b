// Our side of the reader benchmark, through the automation objects a client gets: liborvela.so is
// loaded with dlopen and registered in a class registry (Attachment objects are created through
// the registry), and Message objects are made by its class factory and called early bound through
// IMessage and IAttachment.
//
//   orvela_bench LIBRARY large MESSAGE OUTDIR   Open, GetAttachments (nested ones too), Extract
//                                               every part that has a file name, decoded
//   orvela_bench LIBRARY small LISTFILE         per message: a new Message, Open, Subject
//                                               (decoded), Body, the attachments' Filename, Close
//   orvela_bench LIBRARY register REGISTRY      registers the library into the registry file
//                                               REGISTRY; the tasks then use it when
//                                               PLATFORM_REGISTRY names it (else each run
//                                               registers into a private registry of its own)
//
// Prints one summary line in the format of the other tools of the benchmark.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/bstr.h"
#include "automation/comptr.h"
#include "automation/oleauto.h"
#include "automation/variant.h"
#include "orvela/orvela.h"
#include "summary.h"

using automation::Bstr;
using automation::ComPtr;
using automation::Variant;
using namespace orvela;

namespace {

constexpr VARIANT_BOOL kTrue = -1;
constexpr VARIANT_BOOL kFalse = 0;

std::string Ansi(BSTR b) {
    return b ? automation::BstrToAnsi(b) : std::string();
}

// The objects of a VT_ARRAY | VT_VARIANT result, as IAttachment.
std::vector<ComPtr<IAttachment>> Attachments(const VARIANT& v) {
    std::vector<ComPtr<IAttachment>> out;
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        Variant e;
        if (SUCCEEDED(SafeArrayGetElement(v.parray, &i, &e)) && e.VarType() == VT_DISPATCH &&
            e.Raw().pdispVal) {
            ComPtr<IAttachment> a;
            if (SUCCEEDED(e.Raw().pdispVal->QueryInterface(IID_IAttachment,
                                                           a.ReleaseAndGetVoidAddress())))
                out.push_back(std::move(a));
        }
    }
    return out;
}

class Library {
  public:
    // Loads the library and makes its class factory. The classes are looked up in the registry
    // PLATFORM_REGISTRY names when it is set (made once by the `register` command, as an
    // installation does, so the timed runs do not pay for it); else the library is registered
    // into a private registry under $TMPDIR (or /tmp) first.
    bool Load(const char* path) {
        const bool registered = std::getenv("PLATFORM_REGISTRY") != nullptr;
        if (!registered) {
            std::string dir =
                (std::filesystem::temp_directory_path() / "orvela-bench-XXXXXX").string();
            if (!mkdtemp(dir.data())) return false;
            dir_ = dir;
            setenv("PLATFORM_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        }
        if (!Open(path) || (!registered && !Register())) return false;
        return SUCCEEDED(
            get_(CLSID_Message, IID_IClassFactory, factory_.ReleaseAndGetVoidAddress()));
    }
    // Registers the library into the registry at `registry`.
    bool RegisterInto(const char* path, const char* registry) {
        setenv("PLATFORM_REGISTRY", registry, 1);
        return Open(path) && Register();
    }
    ~Library() {
        factory_.Reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    ComPtr<IMessage> NewMessage() {
        ComPtr<IMessage> m;
        if (factory_) factory_->CreateInstance(nullptr, IID_IMessage, m.ReleaseAndGetVoidAddress());
        return m;
    }

  private:
    bool Open(const char* path) {
        handle_ = dlopen(std::filesystem::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            std::fprintf(stderr, "orvela_bench: %s\n", dlerror());
            return false;
        }
        get_ = reinterpret_cast<PFN_DllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
        return get_ != nullptr;
    }
    bool Register() {
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(handle_, "DllRegisterServer"));
        return reg && SUCCEEDED(reg());
    }

    void* handle_ = nullptr;
    PFN_DllGetClassObject get_ = nullptr;
    ComPtr<IClassFactory> factory_;
    std::string dir_;
};

void ListAndExtract(const std::vector<ComPtr<IAttachment>>& parts, const std::string& outdir,
                    bench::LargeCounts* c) {
    for (const auto& a : parts) {
        c->parts++;
        Bstr type, name;
        a->get_ContentType(&type);
        a->get_Filename(&name);
        if (Ansi(type.get()).rfind("multipart/", 0) == 0) {
            Variant nested;
            a->GetAttachments(&nested);
            ListAndExtract(Attachments(nested.Raw()), outdir, c);
        } else if (!Ansi(name.get()).empty()) {
            const std::string path = outdir + "/" + Ansi(name.get());
            VARIANT_BOOL ok = kFalse;
            Bstr out = Bstr::FromFileName(path);
            if (FAILED(a->Extract(out.get(), kTrue, &ok)) || ok != kTrue) {
                c->failed++;
                continue;
            }
            c->written++;
            std::error_code ec;
            c->bytes += static_cast<long long>(std::filesystem::file_size(path, ec));
        }
    }
}

int RunLarge(Library& lib, const std::string& file, const std::string& outdir) {
    ComPtr<IMessage> m = lib.NewMessage();
    VARIANT_BOOL ok = kFalse;
    Bstr name = Bstr::FromFileName(file);
    if (!m || FAILED(m->Open(name.get(), &ok)) || ok != kTrue) {
        std::fprintf(stderr, "orvela_bench: cannot open %s\n", file.c_str());
        return 1;
    }
    bench::LargeCounts c;
    {
        Variant v;
        m->GetAttachments(&v);
        ListAndExtract(Attachments(v.Raw()), outdir, &c);
    }
    m->Close();
    return bench::PrintSummary(c);
}

int RunSmall(Library& lib, const std::string& list_file) {
    std::ifstream list(list_file);
    if (!list) {
        std::fprintf(stderr, "orvela_bench: cannot read %s\n", list_file.c_str());
        return 1;
    }
    bench::SmallCounts c;
    Bstr subject_name(u"Subject");
    for (std::string file; std::getline(list, file);) {
        if (file.empty()) continue;
        ComPtr<IMessage> m = lib.NewMessage();
        VARIANT_BOOL ok = kFalse;
        Bstr name = Bstr::FromFileName(file);
        if (!m || FAILED(m->Open(name.get(), &ok)) || ok != kTrue) {
            c.failed++;
            continue;
        }
        c.messages++;
        Bstr subject, body;
        m->GetHeader(subject_name.get(), kTrue, kFalse, &subject);
        c.subject_bytes += static_cast<long long>(Ansi(subject.get()).size());
        m->get_Body(&body);
        c.body_bytes += static_cast<long long>(Ansi(body.get()).size());
        {
            Variant v;
            m->GetAttachments(&v);
            for (const auto& a : Attachments(v.Raw())) {
                Bstr fn;
                a->get_Filename(&fn);
                const std::string n = Ansi(fn.get());
                if (!n.empty()) {
                    c.attachments++;
                    c.name_bytes += static_cast<long long>(n.size());
                }
            }
        }
        m->Close();
    }
    return bench::PrintSummary(c);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: orvela_bench LIBRARY large MESSAGE OUTDIR | LIBRARY small LISTFILE | "
        "LIBRARY register REGISTRY\n";
    if (argc < 3) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    Library lib;
    if (argc == 4 && std::strcmp(argv[2], "register") == 0) {
        if (lib.RegisterInto(argv[1], argv[3])) return 0;
        std::fprintf(stderr, "orvela_bench: cannot register %s into %s\n", argv[1], argv[3]);
        return 1;
    }
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "orvela_bench: cannot load and register %s\n", argv[1]);
        return 1;
    }
    if (argc == 5 && std::strcmp(argv[2], "large") == 0) return RunLarge(lib, argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[2], "small") == 0) return RunSmall(lib, argv[3]);
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}
