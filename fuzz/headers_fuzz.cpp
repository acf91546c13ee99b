// Header lookup and parameter extraction on arbitrary header lines, names and parameter names.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "headers.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::string name(in.Piece());
    std::string param(in.Piece());
    uint8_t flags = in.Byte();
    std::string_view text = in.Rest();

    // Header lines as ReadHeaderBlock makes them: one entry per line, none empty.
    HeaderLines lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }

    bool get_all = flags & 1, strip = flags & 2, decode = flags & 4;
    std::string out;
    bool found = FindHeader(name, lines, get_all ? HeaderMatch::kAll : HeaderMatch::kFirst,
                            strip ? HeaderValue::kStripped : HeaderValue::kWholeLine, &out);
    if (found != !out.empty()) __builtin_trap();

    std::vector<std::string> list;
    found = FindHeaderList(name, lines, get_all ? HeaderMatch::kAll : HeaderMatch::kFirst,
                           strip ? HeaderValue::kStripped : HeaderValue::kWholeLine, &list);
    if (found != !list.empty()) __builtin_trap();

    std::string value = "unchanged";
    GetHeaderParam(lines, name, param, decode ? EncodedWords::kDecode : EncodedWords::kKeep,
                   &value);
    GetHeaderParam(lines, name, name, decode ? EncodedWords::kDecode : EncodedWords::kKeep, &value);
    GetHeaderValue(lines, name, get_all ? HeaderMatch::kAll : HeaderMatch::kFirst,
                   decode ? EncodedWords::kDecode : EncodedWords::kKeep);

    // A whole header line with its parameters, as the part records ask it.
    std::string extracted;
    ExtractParam(text, param, &extracted);
    ExtractParam(text, name, &extracted);
    return 0;
}
