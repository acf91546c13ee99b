// Calling automation objects late bound, by member name (IDispatch::GetIDsOfNames and Invoke), as
// a script would. The client goes this way on purpose: every call proves the server's
// registration and its type library, not only its C++ interfaces.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "automation/comptr.h"
#include "automation/variant.h"

namespace orvela_cli {

// A member call that the object refused; what() names the member and the status.
class CallFailed : public std::runtime_error {
  public:
    CallFailed(std::string member, HRESULT hr);
    const std::string& member() const { return member_; }
    HRESULT Status() const { return status_; }

  private:
    std::string member_;
    HRESULT status_;
};

// One automation object, reached through its IDispatch.
class Object {
  public:
    Object() = default;
    explicit Object(automation::ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

    // Creates an object by ProgID. On failure the status is returned and the object stays empty.
    static HRESULT Create(std::string_view prog_id, Object* out);

    explicit operator bool() const { return static_cast<bool>(dispatch_); }
    IDispatch* get() const { return dispatch_.get(); }

    // The status of a method call (arguments in their natural order) or a property get; the
    // result goes to *result. Never throws for a status.
    HRESULT TryCall(std::u16string_view member, const std::vector<automation::Variant>& args,
                    automation::Variant* result) const;
    HRESULT TryGet(std::u16string_view member, automation::Variant* result) const;

    // The same, throwing CallFailed when the object answers with a failure status.
    automation::Variant Call(std::u16string_view member,
                             const std::vector<automation::Variant>& args = {}) const;
    automation::Variant Get(std::u16string_view member) const;

  private:
    automation::ComPtr<IDispatch> dispatch_;
};

// Arguments.
automation::Variant Text(std::string_view utf8);     // a string from UTF-8 text
automation::Variant PathArg(std::string_view path);  // a file name: the file system's bytes
automation::Variant Flag(bool on);                   // an automation boolean: -1 or 0

// Results, texts in UTF-8. A string result may be a null string ("absent"), which TextOrNull tells
// apart from an empty one; TextOf reads both as "". Numbers and booleans are coerced as automation
// coerces them.
std::optional<std::string> TextOrNull(const automation::Variant& v);
std::string TextOf(const automation::Variant& v);
long Long(const automation::Variant& v);
bool Bool(const automation::Variant& v);
double Date(const automation::Variant& v);
// The elements of an array result (an array of variants, or of strings), in order. Anything
// that is not an array gives no elements.
std::vector<automation::Variant> Elements(const automation::Variant& v);
// The object held by an element; empty for an element without an object.
Object ObjectOf(const automation::Variant& v);

// The text of a status for messages: its name and value, "E_FAIL 0x80004005", or the value alone
// when it has no name.
std::string StatusText(HRESULT hr);

}  // namespace orvela_cli
