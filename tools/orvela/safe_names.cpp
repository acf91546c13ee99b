#include "safe_names.h"

namespace orvela_cli {

namespace {

// The longest name a Linux file system takes, in bytes, less room for " (9999)".
constexpr size_t kMaxName = 255;
constexpr size_t kNumberRoom = 7;

// Length of the UTF-8 sequence that starts at s[i] when it is well formed, else 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// Whether WithoutControls keeps tabs and line feeds (in text shown as text) or replaces them too.
enum class TabsAndLineFeeds { kReplace, kKeep };

// Replaces C0 controls, DEL and the C1 controls (U+0080 to U+009F, which some terminals obey
// as escape sequences) by "_". Other bytes, also bytes that are no UTF-8, stay.
std::string WithoutControls(std::string_view s, TabsAndLineFeeds tabs_and_lf) {
    const bool keep_tab_and_lf = tabs_and_lf == TabsAndLineFeeds::kKeep;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (keep_tab_and_lf && (c == '\t' || c == '\n')) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            out += '_';
            ++i;
            continue;
        }
        size_t n = Utf8SequenceLength(s, i);
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            out += '_';
            i += 2;
            continue;
        }
        if (n == 0) n = 1;
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

// Cuts s to at most max bytes without splitting a UTF-8 sequence.
std::string CutTo(std::string_view s, size_t max) {
    if (s.size() <= max) return std::string(s);
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s.substr(0, end));
}

// The extension of a name (".pdf"), kept when the name is cut or numbered. A leading dot starts
// no extension (".profile"), and a long tail is no extension either.
size_t ExtensionStart(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 16) return name.size();
    return dot;
}

}  // namespace

std::string SafeFileName(std::string_view from_message, int part_index) {
    size_t slash = from_message.find_last_of("/\\");
    std::string_view last =
        slash == std::string_view::npos ? from_message : from_message.substr(slash + 1);
    std::string name = WithoutControls(last, TabsAndLineFeeds::kReplace);
    size_t max = kMaxName - kNumberRoom;
    if (name.size() > max) {
        size_t ext = ExtensionStart(name);
        std::string extension = name.substr(ext);
        name = CutTo(std::string_view(name).substr(0, ext), max - extension.size()) + extension;
    }
    if (name.empty() || name == "." || name == "..") name = "part-" + std::to_string(part_index);
    return name;
}

std::string NumberedName(std::string_view name, int n) {
    if (n <= 0) return std::string(name);
    size_t ext = ExtensionStart(name);
    return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" +
           std::string(name.substr(ext));
}

std::string PrintableText(std::string_view text) {
    return WithoutControls(text, TabsAndLineFeeds::kKeep);
}

}  // namespace orvela_cli
