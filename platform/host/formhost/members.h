// What formhost knows of a control through its type information: the members of its default
// interface and of its event interface, and how values are shown to a person and written into a
// report.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/comptr.h"
#include "automation/typelib.h"
#include "automation/variant.h"

namespace formhost {

// A member of a control's default interface.
struct Member {
    std::u16string name;
    DISPID id = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    VARTYPE type = VT_EMPTY;  // of a property, or a method's result
    bool settable = false;    // a property with a put
};

// Property gets without arguments (marked settable when a put exists) and methods, in the order
// of the interface.
std::vector<Member> MembersOf(IDispatch* control);

// The event interface of a control's class, read through its type information; null when the
// class has none.
automation::ComPtr<ITypeInfo> EventsOf(IDispatch* control);

// An event's name and its parameters (names and declared types), from the event interface.
struct EventInfo {
    std::u16string name;
    std::vector<std::u16string> params;
    std::vector<VARTYPE> types;
};
EventInfo DescribeEvent(ITypeInfo* events, DISPID id);

// A property shown, logged and reported only as this.
inline constexpr char kHidden[] = "********";
bool IsSecret(std::u16string_view property);
// A text with the password inside an address ("ftp://user:secret@host", "user:secret@host")
// masked as the Password property is: everything between the first ":" after the scheme and the
// last "@" becomes kHidden. Any other text is given back as it is.
std::string MaskAddressPassword(const std::string& text);

// A value for a person: numbers, texts, True/False, colours as &H...&.
QString ShowValue(const VARIANT& value, VARTYPE declared);
// A typed-in value: hexadecimal colours (&H...& or 0x...) as numbers, anything else as text for
// the callee to convert.
automation::Variant ParseValue(const QString& text);

// A value in a report: signed integers and enumerations as signed numbers, unsigned types (the
// declared type decides: OLE_COLOR is unsigned) as unsigned numbers, booleans, texts as UTF-8
// (a null text as ""), byte arrays as {"length", "first"} with the first 16 bytes, and null for
// no value. By-reference values are read through.
nlohmann::json ReportValue(const VARIANT& value, VARTYPE declared);

// Texts between Qt and automation, both UTF-16: formhost hands the texts of its widgets and of
// its step lines to automation calls in many places, and these keep those calls short.
QString Q(std::u16string_view s);
std::u16string W(const QString& s);

}  // namespace formhost
