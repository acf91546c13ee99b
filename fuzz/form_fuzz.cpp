// The form reader on arbitrary text: a refusal names its place and reason; a form it accepts
// holds only values within their bounds, is written back at a bounded size and read again the
// same; the property store reads each stored value in every type a control asks for.
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/codepage.h"
#include "automation/variant.h"
#include "host/formfile.h"
#include "host/host.h"
#include "host/jsonstore.h"

namespace {

namespace limits = host::form_limits;

bool Within(double v, double least, double most) {
    return v >= least && v <= most;
}

void ReadEveryWay(nlohmann::json properties) {
    auto store = host::JsonPropertyStore::Create(&properties);
    const automation::Variant defaults[] = {
        automation::Variant(short(1)), automation::Variant(LONG(2)),
        automation::Variant(3.5f),     automation::Variant(4.25),
        automation::Variant(u"five"),  automation::Variant(true),
        automation::Variant(7u),       automation::Variant((unsigned char)8),
        automation::Variant(),
    };
    for (const auto& [key, value] : properties.items()) {
        std::u16string name = automation::FromUtf8(key);
        for (const automation::Variant& d : defaults) {
            automation::Variant out;
            store->Read(name.c_str(), d.get(), &out);
        }
    }
    HostClearError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    host::FormFile form;
    std::string error;
    if (!host::FormFile::Parse(text, &form, &error)) {
        if (error.find(": ") == std::string::npos) __builtin_trap();
        return 0;
    }
    if (form.controls.size() > limits::kControls) __builtin_trap();
    if (!Within(form.width, 0, limits::kExtent) || !Within(form.height, 0, limits::kExtent))
        __builtin_trap();
    for (const host::FormControl& c : form.controls) {
        if (c.name.empty() || c.prog_id.empty()) __builtin_trap();
        if (!Within(c.left, -limits::kPlace, limits::kPlace) ||
            !Within(c.top, -limits::kPlace, limits::kPlace) ||
            !Within(c.width, 0, limits::kExtent) || !Within(c.height, 0, limits::kExtent))
            __builtin_trap();
        ReadEveryWay(c.properties);
    }

    // Numbers may come back longer ("1e15" is written out in full) and each entry gets its
    // place and size, but nothing grows with the nesting.
    std::string saved = form.Dump();
    if (saved.size() > 5 * size + 400 + 200 * form.controls.size()) __builtin_trap();
    host::FormFile again;
    if (!host::FormFile::Parse(saved, &again, &error)) __builtin_trap();
    if (again.Dump() != saved) __builtin_trap();
    return 0;
}
