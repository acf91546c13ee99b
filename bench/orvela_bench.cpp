// Our side of the reader benchmark, through the automation objects a client gets: liborvela.so is
// loaded with dlopen, registered into a private class registry (Attachment objects are created
// through the registry), and Message objects are made by its class factory and called early bound
// through IMessage and IAttachment.
//
//   orvela_bench LIBRARY large MESSAGE OUTDIR   Open, GetAttachments (nested ones too), Extract
//                                               every part that has a file name, decoded
//   orvela_bench LIBRARY small LISTFILE         per message: a new Message, Open, Subject
//                                               (decoded), Body, the attachments' Filename, Close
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
#include "automation/oleauto.h"
#include "orvela/orvela.h"

using automation::Bstr;
using namespace orvela;

namespace {

constexpr VARIANT_BOOL kTrue = -1;
constexpr VARIANT_BOOL kFalse = 0;

template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* q) : p(q) {}
    Ref(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

std::string Ansi(BSTR b) {
    return b ? automation::BstrToAnsi(b) : std::string();
}

// The objects of a VT_ARRAY | VT_VARIANT result, as IAttachment.
std::vector<Ref<IAttachment>> Attachments(VARIANT& v) {
    std::vector<Ref<IAttachment>> out;
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        VARIANT e;
        VariantInit(&e);
        if (SUCCEEDED(SafeArrayGetElement(v.parray, &i, &e)) && e.vt == VT_DISPATCH && e.pdispVal) {
            void* a = nullptr;
            if (SUCCEEDED(e.pdispVal->QueryInterface(IID_IAttachment, &a)))
                out.emplace_back(static_cast<IAttachment*>(a));
        }
        VariantClear(&e);
    }
    return out;
}

class Library {
  public:
    bool Load(const char* path) {
        char dir[] = "/tmp/orvela-bench-XXXXXX";
        if (!mkdtemp(dir)) return false;
        m_dir = dir;
        m_registry = m_dir + "/registry.db";
        setenv("PLATFORM_REGISTRY", m_registry.c_str(), 1);
        m_handle = dlopen(std::filesystem::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            std::fprintf(stderr, "orvela_bench: %s\n", dlerror());
            return false;
        }
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_handle, "DllRegisterServer"));
        auto get = reinterpret_cast<PFN_DllGetClassObject>(dlsym(m_handle, "DllGetClassObject"));
        if (!reg || !get || FAILED(reg())) return false;
        void* cf = nullptr;
        if (FAILED(get(CLSID_Message, IID_IClassFactory, &cf))) return false;
        m_factory = static_cast<IClassFactory*>(cf);
        return true;
    }
    ~Library() {
        if (m_factory) m_factory->Release();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    Ref<IMessage> NewMessage() {
        void* m = nullptr;
        if (!m_factory || FAILED(m_factory->CreateInstance(nullptr, IID_IMessage, &m)))
            return Ref<IMessage>();
        return Ref<IMessage>(static_cast<IMessage*>(m));
    }

  private:
    void* m_handle = nullptr;
    IClassFactory* m_factory = nullptr;
    std::string m_dir, m_registry;
};

struct LargeCounts {
    int parts = 0, written = 0, failed = 0;
    long long bytes = 0;
};

void ListAndExtract(std::vector<Ref<IAttachment>>& parts, const std::string& outdir,
                    LargeCounts& c) {
    for (auto& a : parts) {
        c.parts++;
        Bstr type, name;
        a->get_ContentType(&type);
        a->get_Filename(&name);
        if (Ansi(type.get()).rfind("multipart/", 0) == 0) {
            VARIANT nested;
            VariantInit(&nested);
            a->GetAttachments(&nested);
            auto inner = Attachments(nested);
            ListAndExtract(inner, outdir, c);
            VariantClear(&nested);
        } else if (!Ansi(name.get()).empty()) {
            const std::string path = outdir + "/" + Ansi(name.get());
            VARIANT_BOOL ok = kFalse;
            Bstr out = Bstr::FromAnsi(path);
            if (FAILED(a->Extract(out.get(), kTrue, &ok)) || ok != kTrue) {
                c.failed++;
                continue;
            }
            c.written++;
            std::error_code ec;
            c.bytes += static_cast<long long>(std::filesystem::file_size(path, ec));
        }
    }
}

int RunLarge(Library& lib, const std::string& file, const std::string& outdir) {
    Ref<IMessage> m = lib.NewMessage();
    VARIANT_BOOL ok = kFalse;
    Bstr name = Bstr::FromAnsi(file);
    if (!m.p || FAILED(m->Open(name.get(), &ok)) || ok != kTrue) {
        std::fprintf(stderr, "orvela_bench: cannot open %s\n", file.c_str());
        return 1;
    }
    LargeCounts c;
    c.parts = 1;  // GMime counts the message itself as a part; so do we
    VARIANT v;
    VariantInit(&v);
    m->GetAttachments(&v);
    {
        auto parts = Attachments(v);
        ListAndExtract(parts, outdir, c);
    }
    VariantClear(&v);
    m->Close();
    std::printf("orvela large: parts=%d attachments=%d bytes=%lld failed=%d\n", c.parts, c.written,
                c.bytes, c.failed);
    return c.failed ? 1 : 0;
}

int RunSmall(Library& lib, const std::string& listFile) {
    std::ifstream list(listFile);
    if (!list) {
        std::fprintf(stderr, "orvela_bench: cannot read %s\n", listFile.c_str());
        return 1;
    }
    long messages = 0, failed = 0, attachments = 0;
    long long subjectBytes = 0, bodyBytes = 0, nameBytes = 0;
    Bstr subjectName(u"Subject");
    for (std::string file; std::getline(list, file);) {
        if (file.empty()) continue;
        Ref<IMessage> m = lib.NewMessage();
        VARIANT_BOOL ok = kFalse;
        Bstr name = Bstr::FromAnsi(file);
        if (!m.p || FAILED(m->Open(name.get(), &ok)) || ok != kTrue) {
            failed++;
            continue;
        }
        messages++;
        Bstr subject, body;
        m->GetHeader(subjectName.get(), kTrue, kFalse, &subject);
        subjectBytes += static_cast<long long>(Ansi(subject.get()).size());
        m->get_Body(&body);
        bodyBytes += static_cast<long long>(Ansi(body.get()).size());
        VARIANT v;
        VariantInit(&v);
        m->GetAttachments(&v);
        {
            for (auto& a : Attachments(v)) {
                Bstr fn;
                a->get_Filename(&fn);
                const std::string n = Ansi(fn.get());
                if (!n.empty()) {
                    attachments++;
                    nameBytes += static_cast<long long>(n.size());
                }
            }
        }
        VariantClear(&v);
        m->Close();
    }
    std::printf(
        "orvela small: messages=%ld failed=%ld subject_bytes=%lld body_bytes=%lld "
        "attachments=%ld name_bytes=%lld\n",
        messages, failed, subjectBytes, bodyBytes, attachments, nameBytes);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: orvela_bench LIBRARY large MESSAGE OUTDIR | LIBRARY small LISTFILE\n");
        return 2;
    }
    Library lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "orvela_bench: cannot load and register %s\n", argv[1]);
        return 1;
    }
    if (argc == 5 && std::strcmp(argv[2], "large") == 0) return RunLarge(lib, argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[2], "small") == 0) return RunSmall(lib, argv[3]);
    std::fprintf(stderr,
                 "usage: orvela_bench LIBRARY large MESSAGE OUTDIR | LIBRARY small LISTFILE\n");
    return 2;
}
