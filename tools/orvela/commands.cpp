/*
 * Runs the parsed command against late-bound Orvela objects and turns the outcome into printed
 * text and an exit status. RunCommand picks one function per command; those that read a message
 * create an Orvela.Message object, open the file in it and then read members by name, while Mime
 * uses an Orvela.Mime object and no file. Results go to standard output and complaints to standard
 * error, so output can be piped on its own. Failures that a command expects become complaints
 * where they occur; the rest travel as exceptions to RunCommand, which reports them and returns
 * kExitFailed.
 */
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
#include <optional>
#include <string>

#include "automation/codepage.h"
#include "automation/oleauto.h"
#include "automation/typelib.h"
#include "late_bound.h"
#include "registry/objbase.h"
#include "registry/registry.h"
#include "report.h"
#include "safe_names.h"
#include "staging.h"

namespace orvela_cli {

using automation::Variant;

namespace {

// LastError values with a meaning of their own. DescribeLastError treats any other value as a
// system error number and hands it to strerror.
constexpr long kErrNotOpen = 512;
constexpr long kErrAlreadyOpen = 513;
constexpr long kErrInvalidParameter = 514;
constexpr long kErrMemory = 515;
constexpr long kErrNotAFile = 516;

// Writes by length, so a zero byte inside the text does not cut the output short.
void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "orvela: %s\n", text.c_str());
}

// The folder of this program, to say where regsvr and liborvela.so are.
std::filesystem::path ProgramFolder() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "build/bin";
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path();
}

// Where the reader's server library lies: beside the programs' lib/ in the build tree, in the
// private library folder once installed.
std::filesystem::path ServerLibrary(const std::filesystem::path& bin) {
    // With the program in build/bin this gives build/lib/liborvela.so, because lexically_normal
    // removes the ".." without looking at the disk.
    std::filesystem::path built = (bin / ".." / "lib" / "liborvela.so").lexically_normal();
#ifdef ORVELA_INSTALLED_SERVER_DIR
    // With an error code, exists() does not throw; a path that cannot be examined counts as absent
    // and the installed location is returned. That one is not checked, since the result only feeds
    // a hint.
    std::error_code ec;
    if (!std::filesystem::exists(built, ec)) {
        return (bin / ORVELA_INSTALLED_SERVER_DIR / "liborvela.so").lexically_normal();
    }
#endif
    return built;
}

std::string RegisterHint() {
    std::filesystem::path bin = ProgramFolder();
    std::filesystem::path lib = ServerLibrary(bin);
    std::error_code ec;
    // Resolves symbolic links so that the hint names the real library file. When that fails, for
    // instance because the library is not there, the unresolved path is kept.
    std::filesystem::path real = std::filesystem::canonical(lib, ec);
    if (!ec) lib = real;
    return "register it with: " + (bin / "regsvr").string() + " " + lib.string() +
           "\n(the class registry is " + registry::DatabasePath() + ")";
}

// Creates an Orvela object and checks that its members can be found by name. On failure says
// why and returns false.
bool CreateObject(const char* prog_id, Object* out) {
    // The failures are told apart by what the user can do about them: a registry that cannot be
    // used gets no registration hint, an unknown class gets one, and any other failure gets the
    // status text as well as the hint.
    HRESULT hr = Object::Create(prog_id, out);
    if (hr == REGDB_E_READREGDB || hr == REGDB_E_WRITEREGDB) {
        // The registry itself cannot be used (read, made or written): registering again would
        // fail the same way.
        Complain(std::string("cannot create ") + prog_id + ": " + registry::LastErrorMessage());
        return false;
    }
    if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
        Complain(std::string("Orvela is not registered (") + prog_id + " is unknown)\n" +
                 RegisterHint());
        return false;
    }
    if (FAILED(hr)) {
        std::string why = registry::LastErrorMessage();
        Complain(std::string("cannot create ") + prog_id + ": " + StatusText(hr) +
                 (why.empty() ? "" : " (" + why + ")") + "\n" + RegisterHint());
        return false;
    }
    // Late-bound names are resolved through the registered type library.
    ITypeInfo* info = nullptr;
    // The type information is requested only to see whether it loads, and released at once.
    // Without this test a missing type library would first show up at a later call by name. On
    // failure *out is emptied, which tells the callers that there is no usable object.
    hr = out->get()->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    if (info) info->Release();
    if (hr == REGDB_E_READREGDB || hr == REGDB_E_WRITEREGDB) {
        *out = Object();
        Complain(std::string("cannot load the type library of ") + prog_id + ": " +
                 registry::LastErrorMessage());
        return false;
    }
    if (FAILED(hr)) {
        *out = Object();
        Complain(std::string("Orvela is not registered: the type library of ") + prog_id +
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
    // The two failures differ in what is left in *message: empty when the object could not be
    // created, set when only the file did not open. Callers test it to choose between kExitUsage
    // and kExitFailed.
    if (!CreateObject("Orvela.Message", message)) return false;
    if (Bool(message->Call(u"Open", {PathArg(file)}))) return true;
    // The reason has to be asked of the same object that refused the file, so it is read before
    // the caller drops that object.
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

// Turns an offset in minutes into a sign, two digits of hours and two of minutes: -330 gives
// "-0530" and 90 gives "+0130". The sign is taken from the whole value, because -30 / 60 is 0 and
// would lose it; this way -30 gives "-0030".
std::string ZoneText(long minutes) {
    char text[48];
    long a = minutes < 0 ? -minutes : minutes;
    std::snprintf(text, sizeof text, "%c%02ld%02ld", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return text;
}

// Says which parts were not followed; true when there were any.
bool ComplainNotFollowed(const std::string& file, const std::vector<std::string>& not_followed) {
    for (const std::string& line : not_followed) Complain(file + ": " + PrintableText(line));
    return !not_followed.empty();
}

void PrintReport(const MessageReport& r) {
    std::string text = "File:        " + PrintableText(r.file) + "\n";
    if (!r.open) {
        text += "Not opened:  " + DescribeLastError(r.last_error) + " (LastError " +
                std::to_string(r.last_error) + ")\n";
        Print(text);
        return;
    }
    std::string from = RecipientText({r.from_name, r.from});
    text += "Subject:     " + PrintableText(r.subject.value_or("(none)")) + "\n";
    text += "From:        " + from + "\n";
    // The first ten characters of the date are printed as the day, the eleventh is replaced by a
    // space and the rest follows as the time. A date that is present must have at least eleven
    // characters, as substr(11) throws std::out_of_range on a shorter one.
    text += "Date:        " +
            (r.date ? r.date->substr(0, 10) + " " + r.date->substr(11) + " " + ZoneText(r.time_zone)
                    : std::string("(none)")) +
            "\n";
    text += "Mailer:      " + PrintableText(r.mailer.value_or("(none)")) + "\n";
    if (!r.to.empty()) text += "To:          " + RecipientList(r.to) + "\n";
    if (!r.cc.empty()) text += "Cc:          " + RecipientList(r.cc) + "\n";
    std::string attachments;
    for (const PartInfo& p : r.parts) {
        if (!p.filename.empty())
            attachments += (attachments.empty() ? "" : ", ") + PrintableText(p.filename);
    }
    text += "Attachments: " + (attachments.empty() ? std::string("(none)") : attachments) + "\n";
    text += "\n" + r.body;
    // Ends the body's last line when it has no line break of its own, so that the empty line Show
    // prints between two reports really is empty.
    if (!r.body.empty() && r.body.back() != '\n') text += "\n";
    Print(text);
}

int Show(const CommandLine& c) {
    int status = kExitOk;
    bool first = true;
    for (const std::string& file : c.files) {
        Object message;
        // Each file gets a new object, so nothing from the previous message carries over. If one
        // cannot be created the loop stops, as the next file would need the same class.
        if (!CreateObject("Orvela.Message", &message)) return kExitUsage;
        MessageReport r;
        // A failed call ends the command at this file. A file that does not open, changed while it
        // was read or has parts not followed only sets the status, and the loop goes on. The
        // exception is caught here because only this loop knows which of several files was being
        // read.
        try {
            r = ReadReport(message, file);
        } catch (const CallFailed& e) {
            Complain(CallFailedText(e, file));
            return kExitFailed;
        }
        // A file that did not open still gets its report, so the output keeps an entry for it; the
        // complaint further down repeats the reason on standard error.
        if (c.json) {
            Print(JsonLine(r) + "\n");
        } else {
            if (!first) Print("\n");
            PrintReport(r);
        }
        first = false;
        if (!r.open) {
            Complain("cannot open " + file + ": " + DescribeLastError(r.last_error) +
                     " (LastError " + std::to_string(r.last_error) + ")");
            status = kExitFailed;
        }
        if (r.changed) {
            Complain(file + ": " + kChangedWhileRead);
            status = kExitFailed;
        }
        if (ComplainNotFollowed(file, r.not_followed)) status = kExitFailed;
    }
    std::fflush(stdout);
    return status;
}

int Headers(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    for (const Variant& line : Elements(message.Call(u"GetHeaders"))) Print(TextOf(line) + "\n");
    return kExitOk;
}

int Header(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    // The second argument is the reverse of --raw: it is true unless the option was given.
    Variant value = message.Call(u"GetHeader", {Text(c.name), Flag(!c.raw), Flag(c.all)});
    std::optional<std::string> text = TextOrNull(value);
    // Only a missing value means that there is no such header. An empty one passes this test and
    // prints as an empty line.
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
    // Printed as it stands, with no line break added, unlike the line-by-line output of the other
    // commands.
    Print(TextOf(message.Get(c.html ? u"BodyHTML" : u"Body")));
    return kExitOk;
}

int Parts(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    std::vector<std::string> not_followed =
        WalkParts(message, [](const Object& part, int depth, int) {
            PartInfo p = ReadPart(part);
            // Two spaces per level: at depth 1, part 2 may print as "  2 text/plain base64, 120
            // bytes", with the file name after it when there is one.
            std::string line(static_cast<size_t>(depth) * 2, ' ');
            line +=
                std::to_string(p.number) + " " +
                (p.content_type.empty() ? std::string("(no type)") : PrintableText(p.content_type));
            if (!p.transfer_encoding.empty()) line += " " + PrintableText(p.transfer_encoding);
            line += ", " + std::to_string(p.size) + " bytes";
            if (!p.filename.empty()) line += ", file \"" + PrintableText(p.filename) + "\"";
            Print(line + "\n");
        });
    return ComplainNotFollowed(c.files[0], not_followed) ? kExitFailed : kExitOk;
}

int Recipients(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    // A field without recipients prints nothing and still counts as success.
    for (const RecipientInfo& r : ReadRecipients(
             message, c.name, c.raw ? RecipientNames::kAsWritten : RecipientNames::kDecoded))
        Print(RecipientText(r) + "\n");
    return kExitOk;
}

// Avoids a doubled slash: "out/" and "a.txt" give "out/a.txt", as "out" does. An empty folder
// would give "/a.txt", but Extract cannot open "" and stops before it gets here.
std::string JoinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Why the reader could not write a part: the cases it can tell apart from here, most certain
// first. `error` is the system error that the reader's writer left as the thread's last error.
std::string WhyNotExtracted(const Object& part, bool decode, bool changed, DWORD error) {
    // The encoding can be the reason only when decoding was asked for; a raw copy skips these
    // cases.
    if (decode) {
        const long encoding = Long(part.Get(u"Encoding"));
        if (encoding == 7) return "binhex encoding is not decoded";
        if (encoding == 0) {
            return "unknown transfer encoding \"" +
                   PrintableText(TextOf(part.Get(u"TransferEncoding"))) + "\"";
        }
    }
    if (Long(part.Call(u"GetSize")) == 0) return "the part is empty";
    if (changed) return kChangedWhileRead;
    if (error == ENOSPC || error == EDQUOT)
        return std::string("the disk is full (") + std::strerror(static_cast<int>(error)) + ")";
    // With 0 there is no system error to report, and with all the other causes ruled out the data
    // itself is what remains.
    if (error != 0) return std::strerror(static_cast<int>(error));
    return "bad encoded data";
}

int Extract(const CommandLine& c) {
    Object message;
    if (!OpenMessage(c.files[0], &message)) return message ? kExitFailed : kExitUsage;
    // Remembered right after opening, to compare with the file's state when a part fails. A
    // difference then explains the failure as a change during reading.
    const std::optional<FileState> opened = FileStateOf(c.files[0]);
    // The folder must already exist; O_DIRECTORY makes open() fail on anything else. The
    // descriptor stays open for the whole walk because each staged file is created through it.
    int dir_fd = open(c.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        Complain("cannot use the folder " + c.dir + ": " + std::strerror(errno));
        return kExitFailed;
    }

    int status = kExitOk;
    NameNumbers numbers;  // the next number to try per name
    // Runs once per part that WalkParts visits. A failure sets the status and returns from this
    // part only, so the remaining parts are still extracted.
    auto visit = [&](const Object& part, int, int index) {
        std::string from_message = TextOf(part.Get(u"Filename"));
        // Parts without a file name are passed over without a complaint and leave the status
        // alone.
        if (from_message.empty()) return;
        // The name in the message is its sender's choice, so it never serves as a path directly;
        // the original appears only in complaints, through PrintableText.
        std::string name = SafeFileName(from_message, index);
        auto fail = [&](const std::string& why) {
            Complain("cannot extract part " + std::to_string(index) + " (" +
                     PrintableText(from_message) + "): " + why);
            status = kExitFailed;
        };
        // Staged in the target folder itself, and named only when complete.
        StagedFile staged;
        if (!staged.Create(dir_fd, c.dir)) {
            fail("cannot write into " + c.dir + ": " + std::strerror(errno));
            return;
        }
        struct stat out {
        }, in{};
        // Device and inode identify a file whatever path leads to it, so a different spelling or a
        // link does not hide that both are the same file. The test comes before Extract writes
        // anything.
        if (fstat(staged.Fd(), &out) == 0 && stat(c.files[0].c_str(), &in) == 0 &&
            out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
            fail("the output is the message itself");
            return;
        }
        // Without a transfer encoding the content is 7bit text as it stands: copy it.
        bool decode = !c.raw && !TextOf(part.Get(u"TransferEncoding")).empty();
        // Clears what earlier calls left behind, so that an old error is not blamed for this part.
        SetLastError(0);
        bool written = Bool(part.Call(u"Extract", {PathArg(staged.path()), Flag(decode)}));
        // Taken before anything else runs, because WhyNotExtracted makes further calls on the
        // part, and those could replace the thread's last error.
        const DWORD error = GetLastError();
        if (!written) {
            fail(WhyNotExtracted(part, decode, !SameFileState(opened, FileStateOf(c.files[0])),
                                 error));
            return;
        }
        std::string chosen;
        // The name actually used comes back in `chosen` and can differ from `name`, so that is the
        // one printed. `numbers` is shared by all parts of the message, which lets a repeated name
        // go on from the last number tried.
        if (!staged.Publish(name, numbers, &chosen)) {
            fail("cannot name it " + JoinPath(c.dir, name) + ": " + std::strerror(errno));
            return;
        }
        Print(JoinPath(c.dir, chosen) + "\n");
    };
    std::vector<std::string> not_followed;
    try {
        // The descriptor is a plain int that nothing closes by itself, so an exception from a call
        // inside the walk is held up just long enough to close it. RunCommand then reports it.
        not_followed = WalkParts(message, visit);
    } catch (...) {
        close(dir_fd);
        throw;
    }
    close(dir_fd);
    if (ComplainNotFollowed(c.files[0], not_followed)) status = kExitFailed;
    return status;
}

int Mime(const CommandLine& c) {
    Object mime;
    if (!CreateObject("Orvela.Mime", &mime)) return kExitUsage;
    const char16_t* member = u"EncodeBase64";
    const char* what = "";
    switch (c.mime_op) {
        case MimeOp::kEncodeBase64:
            member = u"EncodeBase64";
            break;
        case MimeOp::kDecodeBase64:
            member = u"DecodeBase64";
            what = "base64";
            break;
        case MimeOp::kEncodeQ:
            member = u"EncodeQuotedPrintable";
            break;
        case MimeOp::kDecodeQP:
            member = u"DecodeQuotedPrintable";
            what = "quoted-printable";
            break;
    }
    Variant result;
    // TryCall hands back the status instead of throwing, so that E_INVALIDARG can get a message of
    // its own. Other failures are thrown as CallFailed by hand and end up in RunCommand.
    HRESULT hr = mime.TryCall(member, {Text(c.name)}, std::addressof(result));
    if (hr == E_INVALIDARG) {
        Complain("mime: there is nothing to decode");
        return kExitFailed;
    }
    if (FAILED(hr)) throw CallFailed(automation::ToUtf8(member), hr);
    std::optional<std::string> text = TextOrNull(result);
    // The call can succeed and still give no text, which is how undecodable input shows itself. An
    // empty result is a text and prints as an empty line.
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
            case CommandKind::kHelp:
                Print(UsageText());
                return kExitOk;
            case CommandKind::kShow:
                return Show(command);
            case CommandKind::kHeaders:
                return Headers(command);
            case CommandKind::kHeader:
                return Header(command);
            case CommandKind::kBody:
                return Body(command);
            case CommandKind::kParts:
                return Parts(command);
            case CommandKind::kRecipients:
                return Recipients(command);
            case CommandKind::kExtract:
                return Extract(command);
            case CommandKind::kMime:
                return Mime(command);
        }
    } catch (const CallFailed& e) {
        // Commands that get here with files have one file, or are show, which handles a failed
        // ReadReport itself; so files[0] is the message to name. Mime has none and gives the bare
        // error text.
        Complain(command.files.empty() ? std::string(e.what())
                                       : CallFailedText(e, command.files[0]));
    } catch (const std::exception& e) {
        Complain(e.what());
    }
    // Each case above returns, so this is reached after an exception was reported.
    return kExitFailed;
}

}  // namespace orvela_cli
