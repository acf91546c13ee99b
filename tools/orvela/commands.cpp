#include "commands.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "automation/codepage.h"
#include "automation/typelib.h"
#include "late_bound.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "report.h"
#include "safe_names.h"

namespace orvela_cli {

using automation::Variant;

namespace {

constexpr long kErrNotOpen = 512;
constexpr long kErrAlreadyOpen = 513;
constexpr long kErrInvalidParameter = 514;
constexpr long kErrMemory = 515;
constexpr long kErrNotAFile = 516;

void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "orvela: %s\n", text.c_str());
}

// The folder of this program, to say where regsvr and liborvela.so are.
std::filesystem::path ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "build/bin";
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path();
}

std::string RegisterHint() {
    std::filesystem::path bin = ProgramFolder();
    std::filesystem::path lib = (bin / ".." / "lib" / "liborvela.so").lexically_normal();
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(lib, ec);
    if (!ec) lib = real;
    return "register it with: " + (bin / "regsvr").string() + " " + lib.string() +
           "\n(the class registry is " + registry::DatabasePath() + ")";
}

// Creates an Orvela object and checks that its members can be found by name. On failure says
// why and returns false.
bool CreateObject(const char* progId, Object* out) {
    HRESULT hr = Object::Create(progId, out);
    if (hr == REGDB_E_READREGDB) {
        // The registry is there but cannot be read: registering again would not mend it.
        Complain(std::string("cannot create ") + progId + ": " + registry::LastErrorMessage());
        return false;
    }
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
        Complain(std::string("Orvela is not registered (") + progId + " is unknown)\n" +
                 RegisterHint());
        return false;
    }
    if (FAILED(hr)) {
        std::string why = registry::LastErrorMessage();
        Complain(std::string("cannot create ") + progId + ": " + StatusText(hr) +
                 (why.empty() ? "" : " (" + why + ")") + "\n" + RegisterHint());
        return false;
    }
    // Late-bound names are resolved through the registered type library.
    ITypeInfo* info = nullptr;
    hr = out->get()->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    if (info) info->Release();
    if (hr == REGDB_E_READREGDB) {
        *out = Object();
        Complain(std::string("cannot load the type library of ") + progId + ": " +
                 registry::LastErrorMessage());
        return false;
    }
    if (FAILED(hr)) {
        *out = Object();
        Complain(std::string("Orvela is not registered: the type library of ") + progId +
                 " cannot be loaded (" + StatusText(hr) + ")\n" + RegisterHint());
        return false;
    }
    return true;
}

std::string DescribeLastError(long code) {
    switch (code) {
        case kErrNotOpen:
            return "no message is open";
        case kErrAlreadyOpen:
            return "a message is already open";
        case kErrInvalidParameter:
            return "not a message (an empty file, or one that starts with an empty line)";
        case kErrMemory:
            return "out of memory";
        case kErrNotAFile:
            return "not a regular file (a pipe, a device or a socket)";
        default:
            return std::strerror(static_cast<int>(code));
    }
}

// Opens one file in a new Message object; complains when it does not open.
bool OpenMessage(const std::string& file, Object* message) {
    if (!CreateObject("Orvela.Message", message)) return false;
    if (Bool(message->Call(u"Open", {PathArg(file)}))) return true;
    long error = Long(message->Get(u"LastError"));
    Complain("cannot open " + file + ": " + DescribeLastError(error) + " (LastError " +
             std::to_string(error) + ")");
    return false;
}

std::string RecipientText(const RecipientInfo& r) {
    if (r.name.empty()) return PrintableText(r.mailbox);
    return PrintableText(r.name) + " <" + PrintableText(r.mailbox) + ">";
}

std::string RecipientList(const std::vector<RecipientInfo>& list) {
    std::string out;
    for (const RecipientInfo& r : list) out += (out.empty() ? "" : ", ") + RecipientText(r);
    return out;
}

std::string ZoneText(long minutes) {
    char text[48];
    long a = minutes < 0 ? -minutes : minutes;
    std::snprintf(text, sizeof text, "%c%02ld%02ld", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return text;
}

void CollectFileNames(const std::vector<PartInfo>& parts, std::vector<std::string>* out) {
    for (const PartInfo& p : parts) {
        if (!p.filename.empty()) out->push_back(p.filename);
        CollectFileNames(p.parts, out);
    }
}

void PrintReport(const MessageReport& r) {
    std::string text = "File:        " + PrintableText(r.file) + "\n";
    if (!r.open) {
        text += "Not opened:  " + DescribeLastError(r.lastError) + " (LastError " +
                std::to_string(r.lastError) + ")\n";
        Print(text);
        return;
    }
    std::string from = RecipientText({r.fromName, r.from});
    text += "Subject:     " + PrintableText(r.subject.value_or("(none)")) + "\n";
    text += "From:        " + from + "\n";
    text += "Date:        " +
            (r.date ? r.date->substr(0, 10) + " " + r.date->substr(11) + " " + ZoneText(r.timeZone)
                    : std::string("(none)")) +
            "\n";
    text += "Mailer:      " + PrintableText(r.mailer.value_or("(none)")) + "\n";
    if (!r.to.empty()) text += "To:          " + RecipientList(r.to) + "\n";
    if (!r.cc.empty()) text += "Cc:          " + RecipientList(r.cc) + "\n";
    std::vector<std::string> names;
    CollectFileNames(r.parts, &names);
    std::string attachments;
    for (const std::string& n : names)
        attachments += (attachments.empty() ? "" : ", ") + PrintableText(n);
    text += "Attachments: " + (attachments.empty() ? std::string("(none)") : attachments) + "\n";
    text += "\n" + r.body;
    if (!r.body.empty() && r.body.back() != '\n') text += "\n";
    Print(text);
}

int Show(const CommandLine& c) {
    int status = kExitOk;
    bool first = true;
    for (const std::string& file : c.files) {
        Object message;
        if (!CreateObject("Orvela.Message", &message)) return kExitUsage;
        MessageReport r = ReadReport(message, file);
        if (c.json) {
            Print(JsonLine(ToJson(r)) + "\n");
        } else {
            if (!first) Print("\n");
            PrintReport(r);
        }
        first = false;
        if (!r.open) {
            Complain("cannot open " + file + ": " + DescribeLastError(r.lastError) +
                     " (LastError " + std::to_string(r.lastError) + ")");
            status = kExitFailed;
        }
    }
    std::fflush(stdout);
    return status;
}

int Headers(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    for (const Variant& line : Elements(message.Call(u"GetHeaders"))) Print(Utf8(line) + "\n");
    return kExitOk;
}

int Header(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    Variant value = message.Call(u"GetHeader", {Text(c.name), Flag(!c.raw), Flag(c.all)});
    std::optional<std::string> text = Utf8OrNull(value);
    if (!text) {
        Complain("no header " + c.name + " in " + c.files[0]);
        return kExitFailed;
    }
    Print(*text + "\n");
    return kExitOk;
}

int Body(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    Print(Utf8(message.Get(c.html ? u"BodyHTML" : u"Body")));
    return kExitOk;
}

int Parts(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    WalkParts(message, [](const Object& part, int depth, int) {
        PartInfo p = ReadPart(part);
        std::string line(static_cast<size_t>(depth) * 2, ' ');
        line += std::to_string(p.number) + " " +
                (p.contentType.empty() ? std::string("(no type)") : PrintableText(p.contentType));
        if (!p.transferEncoding.empty()) line += " " + PrintableText(p.transferEncoding);
        line += ", " + std::to_string(p.size) + " bytes";
        if (!p.filename.empty()) line += ", file \"" + PrintableText(p.filename) + "\"";
        Print(line + "\n");
    });
    return kExitOk;
}

int Recipients(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    for (const RecipientInfo& r : ReadRecipients(message, c.name, !c.raw))
        Print(RecipientText(r) + "\n");
    return kExitOk;
}

// Copies the file at `from` into the open descriptor `to`.
bool CopyInto(const std::string& from, int to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok) break;
    }
    close(in);
    return ok;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// A private folder for the server to write into: the server replaces whatever file it is told
// to write, so it is never pointed into the extraction folder itself. Each part is then copied
// into a file that this program creates new there.
std::string MakeScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvela-extract-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

int Extract(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    int dirFd = open(c.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        Complain("cannot use the folder " + c.dir + ": " + std::strerror(errno));
        return kExitFailed;
    }
    std::string scratch = MakeScratchFolder();
    if (scratch.empty()) {
        Complain(std::string("cannot make a scratch folder: ") + std::strerror(errno));
        close(dirFd);
        return kExitFailed;
    }
    const std::string scratchFile = scratch + "/part";
    // The server reads file names in the platform's code page; the scratch name must come
    // through that unchanged.
    if (automation::WideToAnsi(automation::AnsiToWide(scratchFile)) != scratchFile) {
        Complain("the scratch folder " + scratch + " has a name the server cannot take");
        rmdir(scratch.c_str());
        close(dirFd);
        return kExitFailed;
    }

    int status = kExitOk;
    auto visit = [&](const Object& part, int, int index) {
        std::string fromMessage = Utf8(part.Get(u"Filename"));
        if (fromMessage.empty()) return;
        std::string name = SafeFileName(fromMessage, index);
        // Without a transfer encoding the content is 7bit text as it stands: copy it.
        bool decode = !c.raw && !Utf8(part.Get(u"TransferEncoding")).empty();
        unlink(scratchFile.c_str());
        bool written = Bool(part.Call(u"Extract", {PathArg(scratchFile), Flag(decode)}));
        if (!written) {
            Complain("cannot extract part " + std::to_string(index) + " (" +
                     PrintableText(fromMessage) + ")");
            status = kExitFailed;
            unlink(scratchFile.c_str());
            return;
        }
        std::string chosen;
        int fd = CreateNewFile(dirFd, name, &chosen);
        if (fd < 0) {
            Complain("cannot create " + JoinPath(c.dir, name) + ": " + std::strerror(errno));
            status = kExitFailed;
            unlink(scratchFile.c_str());
            return;
        }
        bool copied = CopyInto(scratchFile, fd);
        if (close(fd) != 0) copied = false;
        unlink(scratchFile.c_str());
        if (!copied) {
            Complain("cannot write " + JoinPath(c.dir, chosen) + ": " + std::strerror(errno));
            unlinkat(dirFd, chosen.c_str(), 0);
            status = kExitFailed;
            return;
        }
        Print(JoinPath(c.dir, chosen) + "\n");
    };
    try {
        WalkParts(message, visit);
    } catch (...) {
        unlink(scratchFile.c_str());
        rmdir(scratch.c_str());
        close(dirFd);
        throw;
    }
    rmdir(scratch.c_str());
    close(dirFd);
    return status;
}

int Mime(const CommandLine& c) {
    Object mime;
    if (!CreateObject("Orvela.Mime", &mime)) return kExitUsage;
    const char16_t* member = u"EncodeBase64";
    const char* what = "";
    switch (c.mimeOp) {
        case MimeOp::EncodeBase64:
            member = u"EncodeBase64";
            break;
        case MimeOp::DecodeBase64:
            member = u"DecodeBase64";
            what = "base64";
            break;
        case MimeOp::EncodeQ:
            member = u"EncodeQuotedPrintable";
            break;
        case MimeOp::DecodeQP:
            member = u"DecodeQuotedPrintable";
            what = "quoted-printable";
            break;
    }
    Variant result;
    HRESULT hr = mime.TryCall(member, {Text(c.name)}, std::addressof(result));
    if (hr == E_INVALIDARG) {
        Complain("mime: there is nothing to decode");
        return kExitFailed;
    }
    if (FAILED(hr)) throw CallFailed(automation::WideToAnsi(member, automation::CP_UTF8), hr);
    std::optional<std::string> text = Utf8OrNull(result);
    if (!text) {
        Complain(std::string("mime: the text is not valid ") + what);
        return kExitFailed;
    }
    Print(*text + "\n");
    return kExitOk;
}

}  // namespace

int RunCommand(const CommandLine& command) {
    try {
        switch (command.kind) {
            case CommandKind::Help:
                Print(UsageText());
                return kExitOk;
            case CommandKind::Show:
                return Show(command);
            case CommandKind::Headers:
                return Headers(command);
            case CommandKind::Header:
                return Header(command);
            case CommandKind::Body:
                return Body(command);
            case CommandKind::Parts:
                return Parts(command);
            case CommandKind::Recipients:
                return Recipients(command);
            case CommandKind::Extract:
                return Extract(command);
            case CommandKind::Mime:
                return Mime(command);
        }
    } catch (const CallFailed& e) {
        Complain(e.what());
    } catch (const std::exception& e) {
        Complain(e.what());
    }
    return kExitFailed;
}

}  // namespace orvela_cli
