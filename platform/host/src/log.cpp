/*
 * Sends a log message to the installed sink or, when none is set, to stderr as one line.
 * SetLogSink swaps the sink under a mutex that HostLog takes as well. The sink gets the text as it
 * came, with null as empty; escaping happens on the stderr path alone.
 */
#include "host/log.h"

#include <cstdio>
#include <mutex>

#include "automation/codepage.h"

namespace {

std::mutex g_mutex;
host::LogSink g_sink;

std::u16string_view View(LPCOLESTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// One line: CR, LF and the other control characters of the text shown as escapes.
std::string OneLine(std::u16string_view text) {
    std::string line = automation::ToUtf8(text);
    std::string out;
    for (unsigned char c : line) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

}  // namespace

extern "C" void HostLog(LPCOLESTR source, LPCOLESTR text) {
    host::LogSink sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so the call below runs without the lock: a sink that logs or replaces the sink
        // would deadlock otherwise.
        sink = g_sink;
    }
    if (sink) {
        sink(View(source), View(text));
        return;
    }
    const std::string line = OneLine(View(source)) + ": " + OneLine(View(text)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace host {

LogSink SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::swap(sink, g_sink);
    return sink;
}

}  // namespace host
