// The stored properties of a control as JSON: the property store over a JSON object, and the
// conversions between VARIANT and JSON values.
#pragma once

#include <atomic>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/comptr.h"
#include "host/control.h"

namespace host {

// The stored properties of one control: a JSON object whose keys are property names. Keys that
// the control never writes are kept as they are.
class JsonPropertyStore final : public IPropertyStore {
  public:
    // A store over `properties`. A write to one of the `kept` keys does nothing: its stored value
    // stays as it is, whatever was written (even a value equal to its default).
    static automation::ComPtr<JsonPropertyStore> Create(nlohmann::json* properties,
                                                        std::set<std::string> kept = {});
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT Read(LPCOLESTR key, const VARIANT* defaultValue, VARIANT* value) override;
    HRESULT Write(LPCOLESTR key, const VARIANT* value, const VARIANT* defaultValue) override;

  private:
    JsonPropertyStore(nlohmann::json* p, std::set<std::string> kept)
        : props_(p), kept_(std::move(kept)) {}
    ~JsonPropertyStore() = default;
    std::atomic<ULONG> refs_{1};
    nlohmann::json* props_;
    std::set<std::string> kept_;
};

// VARIANT and JSON: texts as UTF-8 strings, numbers, booleans (VT_BOOL), null for VT_EMPTY.
nlohmann::json VariantToJson(const VARIANT& v);
// The JSON value as a VARIANT of type `vt` (VT_EMPTY: its natural type). DISP_E_TYPEMISMATCH when
// it cannot be converted.
HRESULT JsonToVariant(const nlohmann::json& j, VARTYPE vt, VARIANT* out);

}  // namespace host
