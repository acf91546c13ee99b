// The uudecoder on arbitrary block text, with the byte range taken from the input.
#include <cstdint>
#include <string>

#include "extract.h"
#include "fuzz_common.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = fuzz::ScratchFile("block.uue");
    static const std::string out = fuzz::ScratchFile("block.out");
    fuzz::Input in(data, size);
    uint8_t a = in.Byte(), b = in.Byte();
    std::string_view text = in.Rest();
    fuzz::WriteFile(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    int32_t len = static_cast<int32_t>(text.size());
    UudecodeToFile(file, out, 0, len);
    int32_t start = len ? a % (len + 1) : 0;
    int32_t end = start + (len ? b % (len + 1) : 0);
    UudecodeToFile(file, out, start, end);
    UudecodeToFile(file, out, end, start);  // an inverted range decodes nothing
    return 0;
}
