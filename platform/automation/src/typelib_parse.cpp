// Reading a library description (JSON) into the in-memory model, with the checks that make a
// faulty description fail at load time with a message naming the place.
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "automation/codepage.h"
#include "automation/guid.h"
#include "text/ascii.h"
#include "typelib_model.h"

namespace automation::tlb {
namespace {

using Json = nlohmann::json;

// A description fault: the status to report and the message naming the place.
struct Fault {
    // Handed back by ParseLibrary as its return value, with the message going to its error
    // argument.
    HRESULT hr;
    std::string message;
};

// Leaves the parse by throwing a Fault, which ParseLibrary catches and turns into a status and a
// message. Being noreturn, it may end a function that has a result without a return statement
// after it. An empty place gives the message alone; otherwise the form is "interface IFoo, member
// Bar: what".
[[noreturn]] void Fail(HRESULT hr, const std::string& where, const std::string& what) {
    throw Fault{hr, where.empty() ? what : where + ": " + what};
}

// Appended piece by piece: `"\"" + std::string(s)` inserts at the front, which GCC 12 in Release
// builds wrongly reports as an overlapping copy (-Wrestrict).
std::string Quote(std::string_view s) {
    // Room for the text and its two quote marks, so the appends below need no second allocation.
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '"';
    quoted += s;
    quoted += '"';
    return quoted;
}

// Rejects anything but an object whose keys are all in the known list, so a misspelt key is
// reported instead of being silently ignored. The parse functions run this before looking up their
// own keys, which means a new key has to be added to the list as well as read.
void CheckKeys(const Json& obj, const std::string& where,
               std::initializer_list<const char*> known) {
    // Has to come before the loop, since it.key() is valid only when iterating over an object.
    if (!obj.is_object()) Fail(TYPE_E_UNSUPFORMAT, where, "expected an object");
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (!ok) Fail(TYPE_E_UNSUPFORMAT, where, "unknown key " + Quote(it.key()));
    }
}

// Whether a key must be present in a description object.
enum class Key { kRequired, kOptional };

// An absent optional key yields an empty text, so callers cannot tell it from a key given as ""
// and treat both as not set. kRequired insists only that the key is there; an empty text still
// passes and is left to the caller's own check.
std::string GetString(const Json& obj, const char* key, const std::string& where, Key need) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (need == Key::kRequired) Fail(TYPE_E_UNSUPFORMAT, where, "missing " + Quote(key));
        return {};
    }
    if (!it->is_string()) Fail(TYPE_E_UNSUPFORMAT, where, Quote(key) + " must be a text");
    return it->get<std::string>();
}

// ASCII letters, digits and underscore, with no digit in front: "D2" passes, "2D" and the empty
// text do not. Bytes of non-ASCII UTF-8 characters fall outside the ranges and are refused.
bool IsIdentifier(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(alpha || (digit && i > 0))) return false;
    }
    return true;
}

// The place passed in cannot name the element yet, so callers extend their own place text with the
// result for later messages.
std::string GetName(const Json& obj, const std::string& where) {
    std::string name = GetString(obj, "name", where, Key::kRequired);
    if (!IsIdentifier(name))
        Fail(TYPE_E_UNSUPFORMAT, where, "name " + Quote(name) + " is not an identifier");
    return name;
}

GUID GetGuid(const Json& obj, const std::string& where) {
    std::string text = GetString(obj, "uuid", where, Key::kRequired);
    GUID g;
    if (!GuidFromString(text, &g)) Fail(TYPE_E_UNSUPFORMAT, where, "malformed uuid " + Quote(text));
    return g;
}

// A 32-bit number given as a JSON integer or as a "0x..." / decimal text.
int64_t GetInteger(const Json& v, const std::string& where, const char* what) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > 0xFFFFFFFFull) Fail(TYPE_E_UNSUPFORMAT, where, std::string(what) + " out of range");
        return static_cast<int64_t>(u);
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        // The sign is taken off before the base prefix is looked at, so "-0x10" is read as
        // hexadecimal 10 and negated, giving -16.
        bool neg = !s.empty() && s[0] == '-';
        std::string_view digits = std::string_view(s).substr(neg ? 1 : 0);
        int base = 10;
        // Needs at least one character after the prefix. A bare "0x" stays decimal and then fails
        // on the 'x'.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        // Ten digits at most keeps the sum below far from overflow: the largest hexadecimal case
        // is under 16^10 = 2^40, well inside int64_t. It also catches "" and a lone "-", which
        // leave no digits.
        if (digits.empty() || digits.size() > 10)
            Fail(TYPE_E_UNSUPFORMAT, where,
                 std::string(what) + " " + Quote(s) + " is not a number");
        int64_t n = 0;
        for (char c : digits) {
            // A character that is no digit at all gets 99, which is above either base, so the one
            // comparison below refuses it along with a hexadecimal letter in a decimal text.
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
            if (d >= base)
                Fail(TYPE_E_UNSUPFORMAT, where,
                     std::string(what) + " " + Quote(s) + " is not a number");
            n = n * base + d;
        }
        return neg ? -n : n;
    }
    Fail(TYPE_E_UNSUPFORMAT, where, std::string(what) + " must be a number");
}

// A 32-bit id or value: signed, or an unsigned text such as 0x80010000 kept by its bits.
LONG Get32(const Json& v, const std::string& where, const char* what) {
    // Accepts the union of the signed and the unsigned 32-bit ranges, so the upper half of the
    // unsigned range wraps to negative. The text "0x80010000" is read as 2147549184, passes the
    // check, and comes back as -2147418112 with the same bits. As a result -1 and "0xFFFFFFFF" are
    // the same id or value.
    int64_t n = GetInteger(v, where, what);
    if (n < std::numeric_limits<int32_t>::min() || n > 0xFFFFFFFFll)
        Fail(TYPE_E_UNSUPFORMAT, where, std::string(what) + " out of range");
    return static_cast<LONG>(static_cast<uint32_t>(n));
}

// State of a single parse. Types are appended to lib, and an HREFTYPE is the position of a type in
// lib.types, held in both indexes, in TypeRef and in Impl. Types must therefore not be reordered
// or removed once registered. Parse is the entry point; the other methods rely on the indexes it
// fills first.
struct Parser {
    Library lib;
    std::map<std::string, HREFTYPE, std::less<>> enum_index;   // folded name -> type index
    std::map<std::string, HREFTYPE, std::less<>> iface_index;  // folded name -> type index

    // Strips the trailing stars, with or without spaces around them, then looks the remaining name
    // up: first among the built-in names, which are case-sensitive, then among the library's enums
    // and interfaces, ignoring case. "IFoo * *" gives the name "IFoo" and two stars. Leading
    // spaces are not removed, so they make the type unknown.
    TypeRef ResolveType(const std::string& spelled, const std::string& where) {
        TypeRef t;
        t.spelled = spelled;
        std::string_view s = spelled;
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        int stars = 0;
        while (!s.empty() && s.back() == '*') {
            ++stars;
            s.remove_suffix(1);
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        }
        // own_stars is the number of stars that belong to the plain value of the type. An object
        // pointer is written with one, so "IDispatch*" ends up with 0 pointers and "IDispatch**"
        // with 1, just as "LONG" gives 0 and "LONG*" gives 1.
        struct Base {
            const char* name;
            VARTYPE vt;
            int own_stars;
        };
        static constexpr Base kBases[] = {
            {"BSTR", VT_BSTR, 0},        {"VARIANT_BOOL", VT_BOOL, 0},
            {"LONG", VT_I4, 0},          {"ULONG", VT_UI4, 0},
            {"SHORT", VT_I2, 0},         {"BYTE", VT_UI1, 0},
            {"FLOAT", VT_R4, 0},         {"DOUBLE", VT_R8, 0},
            {"DATE", VT_DATE, 0},        {"CY", VT_CY, 0},
            {"VARIANT", VT_VARIANT, 0},  {"IDispatch", VT_DISPATCH, 1},
            {"IUnknown", VT_UNKNOWN, 1}, {"OLE_COLOR", VT_UI4, 0},
        };
        for (const Base& b : kBases) {
            if (s == b.name) {
                // A bare "IDispatch" is not usable by value. Leaving the loop sends it on to the
                // library's own names, and to the unknown type fault if none matches.
                if (stars < b.own_stars) break;
                t.base = b.vt;
                t.pointers = stars - b.own_stars;
                // One level beyond the plain value is the limit, because the model can express
                // only by value or by reference. "LONG**" is refused here.
                if (t.pointers > 1)
                    Fail(TYPE_E_UNDEFINEDTYPE, where,
                         "type " + Quote(spelled) + " has too many '*'");
                return t;
            }
        }
        // Folded the same way as the index keys are when Parse registers the headers; the two must
        // stay alike or lookups miss. Type names are unique across the library, so it does not
        // matter that enums are tried before interfaces.
        std::string folded = text::ToAsciiLower(s);
        if (auto it = enum_index.find(folded); it != enum_index.end()) {
            t.base = VT_USERDEFINED;
            t.href = it->second;
            t.is_enum = true;
            t.pointers = stars;
            if (stars > 1)
                Fail(TYPE_E_UNDEFINEDTYPE, where, "type " + Quote(spelled) + " has too many '*'");
            return t;
        }
        // An interface name without a star does not match and ends as an unknown type, since an
        // interface can be passed only through a pointer.
        if (auto it = iface_index.find(folded); it != iface_index.end() && stars >= 1) {
            t.base = VT_USERDEFINED;
            t.href = it->second;
            // Unlike the built-in object types, the interface's own star is counted here: "IFoo*"
            // has 1 and "IFoo**" has 2. TypeRef::ByRef makes up for the difference, and the limit
            // below is 2 for the same reason.
            t.pointers = stars;
            if (stars > 2)
                Fail(TYPE_E_UNDEFINEDTYPE, where, "type " + Quote(spelled) + " has too many '*'");
            return t;
        }
        Fail(TYPE_E_UNDEFINEDTYPE, where, "unknown type " + Quote(spelled));
    }

    // A default value converted to the parameter's type.
    Value ConvertDefault(const Json& v, const TypeRef& type, const std::string& where) {
        // The pointer level plays no part: a default for "LONG*" is converted as a LONG. An enum
        // is treated as VT_I4, and a library interface becomes VT_DISPATCH, which the switch below
        // refuses.
        VARTYPE vt = type.AutomationVt();
        Value out;
        // Does not return, as Fail throws. Code after a call to it runs only when the value was
        // acceptable.
        auto bad = [&]() {
            Fail(TYPE_E_UNSUPFORMAT, where,
                 "default value " + v.dump() + " does not fit type " + Quote(type.spelled));
        };
        // Reads the default as a whole number and checks it against the range of the target type.
        // JSON true counts as -1, the VARIANT_BOOL form of true, so it is out of range for a BYTE,
        // whose lower limit is 0.
        auto integer = [&](int64_t lo, int64_t hi) -> int64_t {
            int64_t n = 0;
            if (v.is_boolean()) {
                n = v.get<bool>() ? -1 : 0;
            } else if (v.is_number_integer() || v.is_number_unsigned()) {
                n = v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>())
                                           : v.get<int64_t>();
            } else if (v.is_string() && type.is_enum) {
                // Looks the name up in the enum's values, which must already be filled in; Parse
                // sees to that by handling enums before interfaces. For an enum parameter a text
                // is only ever taken as a value name, so "5" is refused while the number 5 is
                // accepted. The early return skips the range check, which is harmless as
                // EnumValue::value is a LONG and the target is VT_I4.
                const Type& e = lib.types[type.href];
                for (const EnumValue& ev : e.values)
                    if (text::EqualsIgnoreCase(ev.name, v.get<std::string>())) return ev.value;
                bad();
            } else if (v.is_string()) {
                n = GetInteger(v, where, "default value");
            } else {
                bad();
            }
            if (n < lo || n > hi) bad();
            return n;
        };
        out.vt = vt;
        switch (vt) {
            case VT_BOOL:
                out.i = integer(-32768, 32767);
                break;
            case VT_I2:
                out.i = integer(-32768, 32767);
                break;
            case VT_UI1:
                out.i = integer(0, 255);
                break;
            case VT_I4:
                out.i = integer(std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
                break;
            case VT_UI4:
                // The lower limit is negative so that a value may also be written in signed form.
                // The next line then takes it by its bits: -1 is stored as 4294967295.
                out.i = integer(std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll);
                out.i = static_cast<uint32_t>(out.i);
                break;
            case VT_R4:
            case VT_R8:
            case VT_DATE:
                if (!v.is_number()) bad();
                out.d = v.get<double>();
                break;
            case VT_CY:
                if (!v.is_number()) bad();
                // A CY counts ten-thousandths, so 1.5 is stored as 15000. Rounding to nearest
                // matters because a product may land just below the whole number, and a plain cast
                // would then drop one unit.
                out.i = static_cast<LONGLONG>(std::llround(v.get<double>() * 10000.0));
                break;
            case VT_BSTR:
                if (!v.is_string()) bad();
                out.s = FromUtf8(v.get<std::string>());
                break;
            // The stored vt is replaced by the concrete type the JSON value suggests, since
            // ValueToVariant has no case for VT_VARIANT. A whole number within the signed 32-bit
            // range becomes VT_I4; 3000000000 does not fit and becomes VT_R8, as does 1.5. Null,
            // lists and objects are refused.
            case VT_VARIANT:
                if (v.is_boolean()) {
                    out.vt = VT_BOOL;
                    out.i = v.get<bool>() ? -1 : 0;
                } else if (v.is_number_integer() &&
                           v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                           v.get<int64_t>() <= std::numeric_limits<int32_t>::max()) {
                    out.vt = VT_I4;
                    out.i = v.get<int64_t>();
                } else if (v.is_number()) {
                    out.vt = VT_R8;
                    out.d = v.get<double>();
                } else if (v.is_string()) {
                    out.vt = VT_BSTR;
                    out.s = FromUtf8(v.get<std::string>());
                } else {
                    bad();
                }
                break;
            default:
                bad();  // interfaces have no default but "missing"
        }
        return out;
    }

    // Builds one parameter and checks what can be judged from it alone. Rules that concern its
    // neighbours, such as order and repeated names, are left to ParseMember.
    Param ParseParam(const Json& p, const std::string& owner) {
        std::string where = owner + ", parameter";
        CheckKeys(p, where, {"name", "type", "flags", "default"});
        Param param;
        param.name = GetName(p, where);
        where = owner + ", parameter " + param.name;
        param.type = ResolveType(GetString(p, "type", where, Key::kRequired), where);
        auto f = p.find("flags");
        if (f != p.end()) {
            if (!f->is_array()) Fail(TYPE_E_UNSUPFORMAT, where, "\"flags\" must be a list");
            // A given list replaces the default of "in" instead of adding to it; otherwise an
            // "out" parameter would also be marked as input.
            param.flags = 0;
            for (const Json& flag : *f) {
                // A list entry that is not a text is dumped as JSON, so it matches no flag name
                // and shows up as written in the fault message.
                std::string s = flag.is_string() ? flag.get<std::string>() : flag.dump();
                if (s == "in")
                    param.flags |= PARAMFLAG_FIN;
                else if (s == "out")
                    param.flags |= PARAMFLAG_FOUT;
                else if (s == "retval")
                    param.flags |= PARAMFLAG_FRETVAL | PARAMFLAG_FOUT;
                else if (s == "optional")
                    param.flags |= PARAMFLAG_FOPT;
                else
                    Fail(TYPE_E_UNSUPFORMAT, where, "unknown flag " + Quote(s));
            }
            // A list that states no direction, such as ["optional"] or an empty one, means input.
            if (!(param.flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT))) param.flags |= PARAMFLAG_FIN;
        }
        // Covers retval too, as that flag sets PARAMFLAG_FOUT along with its own. The callee needs
        // somewhere to write: "LONG*" will do, but an interface result has to be "IFoo**", because
        // "IFoo*" is merely the object passed by value.
        bool out = param.flags & PARAMFLAG_FOUT;
        if (out && !param.type.ByRef())
            Fail(TYPE_E_UNSUPFORMAT, where,
                 "an out parameter needs a pointer type, not " + Quote(param.type.spelled));
        auto d = p.find("default");
        if (d != p.end()) {
            if (param.flags & PARAMFLAG_FRETVAL)
                Fail(TYPE_E_UNSUPFORMAT, where, "a retval parameter cannot have a default");
            param.default_value = ConvertDefault(*d, param.type, where);
            // Having a default makes a parameter optional even when the flags do not say so, and
            // ParseMember's ordering rule then applies to it.
            param.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
        }
        // Only an explicit "optional" next to "retval" gets this far, since a default on a retval
        // was refused above.
        if ((param.flags & PARAMFLAG_FRETVAL) && (param.flags & PARAMFLAG_FOPT))
            Fail(TYPE_E_UNSUPFORMAT, where, "a retval parameter cannot be optional");
        return param;
    }

    // Builds one method or property accessor, then checks its parameter list as a whole. A
    // property that can be read and written is described by two members with the same name and
    // dispid; ParseInterface checks how members fit together.
    Member ParseMember(const Json& m, const std::string& owner) {
        std::string where = owner + ", member";
        CheckKeys(m, where, {"name", "dispid", "kind", "helpstring", "params", "returns"});
        Member member;
        member.name = GetName(m, where);
        where = owner + ", member " + member.name;
        auto id = m.find("dispid");
        if (id == m.end()) Fail(TYPE_E_UNSUPFORMAT, where, "missing \"dispid\"");
        member.id = Get32(*id, where, "dispid");
        std::string kind = GetString(m, "kind", where, Key::kOptional);
        // Without a kind the member is a method. The spellings accepted here are the ones KindName
        // gives back, so a change to one calls for a change to the other.
        if (kind.empty() || kind == "method")
            member.kind = INVOKE_FUNC;
        else if (kind == "propget")
            member.kind = INVOKE_PROPERTYGET;
        else if (kind == "propput")
            member.kind = INVOKE_PROPERTYPUT;
        else if (kind == "propputref")
            member.kind = INVOKE_PROPERTYPUTREF;
        else
            Fail(TYPE_E_UNSUPFORMAT, where, "unknown kind " + Quote(kind));
        member.help = GetString(m, "helpstring", where, Key::kOptional);
        // Checked but not stored: Member has no field for it, and a result is described by the
        // retval parameter.
        std::string returns = GetString(m, "returns", where, Key::kOptional);
        if (!returns.empty() && returns != "HRESULT" && returns != "void")
            Fail(TYPE_E_UNSUPFORMAT, where,
                 "members return a status; give the value as a \"retval\" parameter, not "
                 "\"returns\": " +
                     Quote(returns));
        auto ps = m.find("params");
        if (ps != m.end()) {
            if (!ps->is_array()) Fail(TYPE_E_UNSUPFORMAT, where, "\"params\" must be a list");
            for (const Json& p : *ps) member.params.push_back(ParseParam(p, where));
        }
        // Holds folded names, so "Index" and "index" in one member count as the same parameter.
        std::set<std::string> names;
        bool optional_seen = false;
        for (size_t i = 0; i < member.params.size(); ++i) {
            const Param& p = member.params[i];
            std::string pw = where + ", parameter " + p.name;
            if (!names.insert(text::ToAsciiLower(p.name)).second)
                Fail(TYPE_E_NAMECONFLICT, pw, "parameter name used twice");
            if (p.flags & PARAMFLAG_FRETVAL) {
                // Besides fixing the position, this rules out a second retval, because only one
                // parameter can be the last.
                if (i + 1 != member.params.size())
                    Fail(TYPE_E_UNSUPFORMAT, pw, "the retval parameter must be the last one");
                member.has_retval = true;
            } else if (p.flags & PARAMFLAG_FOPT) {
                // Once an optional parameter has been seen, the remaining ones must be optional
                // too, apart from the retval, which the branch above takes out of the rule.
                // Optional, then retval is accepted; optional, then required is not.
                optional_seen = true;
            } else if (optional_seen) {
                Fail(TYPE_E_UNSUPFORMAT, pw, "a required parameter cannot follow an optional one");
            }
        }
        // Parameters the caller supplies. For a property put this includes the new value, so an
        // indexed property has two: the index, then the value. With none there would be no value
        // to store, which the check below refuses.
        size_t inputs = member.params.size() - (member.has_retval ? 1 : 0);
        if (member.kind == INVOKE_PROPERTYGET && !member.has_retval)
            Fail(TYPE_E_UNSUPFORMAT, where, "a propget needs a retval parameter");
        if ((member.kind == INVOKE_PROPERTYPUT || member.kind == INVOKE_PROPERTYPUTREF) &&
            (member.has_retval || inputs == 0))
            Fail(TYPE_E_UNSUPFORMAT, where,
                 "a propput takes the value as its last parameter and has no retval");
        return member;
    }

    // Fills in an interface whose name, uuid and help were set by ParseHeader. It runs after all
    // headers are registered, so a parameter may refer to an interface described further down, or
    // to this one.
    void ParseInterface(const Json& j, Type& t, const std::string& where0) {
        std::string where = where0 + " " + t.name;
        CheckKeys(j, where,
                  {"name", "uuid", "kind", "helpstring", "helpcontext", "members", "hidden"});
        std::string kind = GetString(j, "kind", where, Key::kOptional);
        if (kind.empty() || kind == "dual")
            t.dual = true;
        else if (kind == "dispatch")
            t.dual = false;
        else
            Fail(TYPE_E_UNSUPFORMAT, where,
                 "unknown interface kind " + Quote(kind) + " (dual or dispatch)");
        // Only a dual interface is marked as OLE Automation compatible; both kinds are marked as
        // dispatchable.
        t.flags = TYPEFLAG_FDISPATCHABLE | (t.dual ? TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION : 0);
        if (auto h = j.find("hidden"); h != j.end() && h->is_boolean() && h->get<bool>())
            t.flags |= TYPEFLAG_FHIDDEN;
        auto ms = j.find("members");
        if (ms != j.end()) {
            if (!ms->is_array()) Fail(TYPE_E_UNSUPFORMAT, where, "\"members\" must be a list");
            for (const Json& m : *ms) t.members.push_back(ParseMember(m, where));
        }
        // Compares each pair once, with mb being the earlier member. Two members may share a
        // dispid only if they are accessors of different kinds for one property name: a propget
        // and a propput both called Caption with dispid 5 pass. The same dispid and kind, the same
        // dispid under two names, one name with two dispids, or a method sharing a dispid all
        // fail.
        for (size_t a = 0; a < t.members.size(); ++a) {
            for (size_t b = 0; b < a; ++b) {
                const Member& ma = t.members[a];
                const Member& mb = t.members[b];
                if (ma.id == mb.id && ma.kind == mb.kind)
                    Fail(TYPE_E_DUPLICATEID, where,
                         "dispid " + std::to_string(ma.id) + " is used by both " + mb.name +
                             " and " + ma.name + " (" + KindName(ma.kind) + ")");
                // The kinds differ here, as equal ones were refused just above. Names are compared
                // ignoring case, so "Caption" and "caption" count as one property.
                if (ma.id == mb.id && !text::EqualsIgnoreCase(ma.name, mb.name))
                    Fail(TYPE_E_DUPLICATEID, where,
                         "dispid " + std::to_string(ma.id) + " names two members, " + mb.name +
                             " and " + ma.name);
                if (ma.id != mb.id && text::EqualsIgnoreCase(ma.name, mb.name))
                    Fail(TYPE_E_AMBIGUOUSNAME, where,
                         "member " + ma.name + " has two dispids, " + std::to_string(mb.id) +
                             " and " + std::to_string(ma.id));
                // What is left at this point is one name and one dispid with two kinds. That is
                // fine for accessors but not when either side is a method, hence this check and
                // its mirror below.
                if (ma.id == mb.id && ma.kind == INVOKE_FUNC)
                    Fail(TYPE_E_DUPLICATEID, where,
                         "method " + ma.name + " shares dispid " + std::to_string(ma.id) +
                             " with a property");
                if (ma.id == mb.id && mb.kind == INVOKE_FUNC)
                    Fail(TYPE_E_DUPLICATEID, where,
                         "method " + mb.name + " shares dispid " + std::to_string(ma.id) +
                             " with a property");
            }
        }
    }

    // Searches interfaces only, so the name of an enum or a coclass is reported as not found. The
    // role just words the message, for example "source interface".
    HREFTYPE FindInterface(const std::string& name, const std::string& where, const char* role) {
        auto it = iface_index.find(text::ToAsciiLower(name));
        if (it == iface_index.end())
            Fail(TYPE_E_ELEMENTNOTFOUND, where,
                 std::string(role) + " " + Quote(name) + " is not an interface of the library");
        return it->second;
    }

    // Fills in a class. The order of the pushes into impls is part of the model: the default
    // interface comes first, then the default source if there is one, then the others in the order
    // written.
    void ParseCoclass(const Json& j, Type& t, const std::string& where0) {
        std::string where = where0 + " " + t.name;
        CheckKeys(j, where,
                  {"name", "uuid", "helpstring", "helpcontext", "creatable", "control", "default",
                   "source", "interfaces"});
        // A class can be created unless the description says otherwise, whereas "control" has to
        // be asked for.
        bool creatable = true;
        if (auto c = j.find("creatable"); c != j.end()) {
            if (!c->is_boolean())
                Fail(TYPE_E_UNSUPFORMAT, where, "\"creatable\" must be true or false");
            creatable = c->get<bool>();
        }
        t.flags = creatable ? TYPEFLAG_FCANCREATE : 0;
        if (auto c = j.find("control"); c != j.end()) {
            if (!c->is_boolean())
                Fail(TYPE_E_UNSUPFORMAT, where, "\"control\" must be true or false");
            if (c->get<bool>()) t.flags |= TYPEFLAG_FCONTROL;
        }
        // Read as optional so that a missing default interface is reported with
        // TYPE_E_ELEMENTNOTFOUND instead of the general format status. An empty text ends the same
        // way.
        std::string def = GetString(j, "default", where, Key::kOptional);
        if (def.empty())
            Fail(TYPE_E_ELEMENTNOTFOUND, where, "missing default interface (\"default\")");
        t.impls.push_back({FindInterface(def, where, "default interface"), IMPLTYPEFLAG_FDEFAULT});
        std::string source = GetString(j, "source", where, Key::kOptional);
        if (!source.empty())
            t.impls.push_back({FindInterface(source, where, "source interface"),
                               IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE});
        if (auto others = j.find("interfaces"); others != j.end()) {
            if (!others->is_array())
                Fail(TYPE_E_UNSUPFORMAT, where, "\"interfaces\" must be a list");
            for (const Json& o : *others) {
                if (!o.is_string())
                    Fail(TYPE_E_UNSUPFORMAT, where, "\"interfaces\" must list names");
                t.impls.push_back({FindInterface(o.get<std::string>(), where, "interface"), 0});
            }
        }
    }

    // Each member must give its value, as there is no counting on from the previous one. The order
    // of the list is kept, and it matters because EnumMemberId derives a member's id from its
    // position.
    void ParseEnum(const Json& j, Type& t, const std::string& where0) {
        std::string where = where0 + " " + t.name;
        CheckKeys(j, where, {"name", "uuid", "helpstring", "helpcontext", "members"});
        auto ms = j.find("members");
        // The list itself is required, unlike for an interface, though it may be empty.
        if (ms == j.end() || !ms->is_array())
            Fail(TYPE_E_UNSUPFORMAT, where, "missing \"members\" list");
        for (const Json& m : *ms) {
            std::string mw = where + ", member";
            CheckKeys(m, mw, {"name", "value", "helpstring"});
            EnumValue v;
            v.name = GetName(m, mw);
            mw = where + ", member " + v.name;
            auto val = m.find("value");
            if (val == m.end()) Fail(TYPE_E_UNSUPFORMAT, mw, "missing \"value\"");
            v.value = Get32(*val, mw, "value");
            v.help = GetString(m, "helpstring", mw, Key::kOptional);
            t.values.push_back(std::move(v));
        }
    }

    // Name, uuid (optional for enumerations), help of one type; registers the name.
    void ParseHeader(const Json& j, Type& t, const std::string& where, bool uuid_required) {
        // Checked here because headers are read in the first pass, before CheckKeys sees the
        // object in the second. Unknown keys are therefore reported only after all headers have
        // been accepted.
        if (!j.is_object()) Fail(TYPE_E_UNSUPFORMAT, where, "expected an object");
        t.name = GetName(j, where);
        std::string w = where + " " + t.name;
        // An enum without a uuid keeps GUID_NULL, which the search for repeated uuids in Parse
        // skips. A uuid that is given must be well formed even where it is optional.
        if (uuid_required || j.contains("uuid")) t.guid = GetGuid(j, w);
        t.help = GetString(j, "helpstring", w, Key::kOptional);
        if (auto h = j.find("helpcontext"); h != j.end())
            t.help_context = static_cast<DWORD>(Get32(*h, w, "helpcontext"));
    }

    // Works in two passes: the first registers the header of each type, the second fills in the
    // bodies, which may refer to any registered name. The check for repeated uuids comes last.
    void Parse(const Json& root) {
        CheckKeys(root, "library",
                  {"name", "uuid", "version", "lcid", "helpstring", "helpcontext", "enums",
                   "interfaces", "coclasses"});
        lib.name = GetName(root, "library");
        std::string where = "library " + lib.name;
        lib.guid = GetGuid(root, where);
        std::string version = GetString(root, "version", where, Key::kRequired);
        {
            unsigned major = 0, minor = 0;
            size_t dot = version.find('.');
            // At most five digits, so the sum cannot exceed 99999 before it is compared with the
            // WORD limit of 65535. The parts are whole numbers, not a decimal fraction: "1.10" is
            // major 1, minor 10.
            auto number = [&](std::string_view s, unsigned* n) {
                if (s.empty() || s.size() > 5) return false;
                *n = 0;
                for (char c : s) {
                    if (c < '0' || c > '9') return false;
                    *n = *n * 10 + static_cast<unsigned>(c - '0');
                }
                return *n <= 0xFFFF;
            };
            // The test for a missing dot must come first, because dot + 1 would otherwise wrap to
            // 0. Only the first dot splits the text, so in "1.2.3" the second part is "2.3" and is
            // refused for its dot.
            if (dot == std::string::npos ||
                !number(std::string_view(version).substr(0, dot), &major) ||
                !number(std::string_view(version).substr(dot + 1), &minor))
                Fail(TYPE_E_UNSUPFORMAT, where,
                     "version " + Quote(version) + " is not major.minor");
            lib.major = static_cast<WORD>(major);
            lib.minor = static_cast<WORD>(minor);
        }
        if (auto l = root.find("lcid"); l != root.end())
            lib.lcid = static_cast<LCID>(Get32(*l, where, "lcid"));
        lib.help = GetString(root, "helpstring", where, Key::kOptional);
        if (auto h = root.find("helpcontext"); h != root.end())
            lib.help_context = static_cast<DWORD>(Get32(*h, where, "helpcontext"));

        // Returns a pointer into root, or null when the key is absent, which the headers step
        // treats as an empty list. The pointers stay valid because root is not changed during the
        // parse.
        auto list = [&](const char* key) -> const Json* {
            auto it = root.find(key);
            if (it == root.end()) return nullptr;
            if (!it->is_array()) Fail(TYPE_E_UNSUPFORMAT, where, Quote(key) + " must be a list");
            return &*it;
        };
        const Json* enums = list("enums");
        const Json* ifaces = list("interfaces");
        const Json* classes = list("coclasses");

        // Enums, interfaces and coclasses share one set of names, so a class cannot have the name
        // of its interface, not even in different case.
        std::map<std::string, std::string> type_names;  // folded -> spelled
        auto add_name = [&](Type& t, const std::string& w) {
            if (!type_names.emplace(text::ToAsciiLower(t.name), t.name).second)
                Fail(TYPE_E_NAMECONFLICT, w, "type name " + Quote(t.name) + " is used twice");
        };
        // Headers first, so that members may refer to any type of the library.
        struct Pending {
            // Points into root, which outlives the list.
            const Json* j;
            // A position and not a pointer to the Type, because lib.types grows during the first
            // pass and may move its elements.
            size_t index;
        };
        std::vector<Pending> pending;
        auto headers = [&](const Json* arr, TYPEKIND kind, const char* what) {
            if (!arr) return;
            for (size_t i = 0; i < arr->size(); ++i) {
                Type t;
                t.kind = kind;
                // The name is not known until the header has been read, so the place is given by
                // position, counted from 1.
                std::string w = std::string(what) + " #" + std::to_string(i + 1);
                ParseHeader((*arr)[i], t, w, kind != TKIND_ENUM);
                add_name(t, w);
                // Taken before the push_back below, so it is the position the new type is about to
                // get.
                HREFTYPE index = static_cast<HREFTYPE>(lib.types.size());
                if (kind == TKIND_ENUM) enum_index[text::ToAsciiLower(t.name)] = index;
                if (kind == TKIND_DISPATCH) iface_index[text::ToAsciiLower(t.name)] = index;
                pending.push_back({&(*arr)[i], index});
                lib.types.push_back(std::move(t));
            }
        };
        // Enums have to come first. The second pass follows the order of this list, and
        // ConvertDefault needs an enum's values when an interface parameter names one as its
        // default.
        headers(enums, TKIND_ENUM, "enum");
        headers(ifaces, TKIND_DISPATCH, "interface");
        headers(classes, TKIND_COCLASS, "coclass");
        for (const Pending& p : pending) {
            // The reference holds for the whole step, as no types are added in the second pass.
            Type& t = lib.types[p.index];
            if (t.kind == TKIND_ENUM)
                ParseEnum(*p.j, t, "enum");
            else if (t.kind == TKIND_DISPATCH)
                ParseInterface(*p.j, t, "interface");
            else
                ParseCoclass(*p.j, t, "coclass");
        }
        for (size_t a = 0; a < lib.types.size(); ++a) {
            // GUID_NULL stands for no uuid, so several enums without one do not clash.
            if (lib.types[a].guid == GUID_NULL) continue;
            for (size_t b = 0; b < a; ++b)
                if (lib.types[a].guid == lib.types[b].guid)
                    Fail(TYPE_E_DUPLICATEID, "library " + lib.name,
                         lib.types[b].name + " and " + lib.types[a].name + " have the same uuid");
        }
    }
};

}  // namespace

// Leaves the pointer level out; ByRef answers that part. An enum crosses as a 32-bit integer and a
// library interface as a dispatch pointer.
VARTYPE TypeRef::AutomationVt() const {
    if (base != VT_USERDEFINED) return base;
    return is_enum ? VT_I4 : VT_DISPATCH;
}

bool TypeRef::ByRef() const {
    // The first star of a library interface belongs to its plain value, so only a second one makes
    // it by reference: "IFoo*" gives 1 > 1, false, and "IFoo**" gives 2 > 1, true. For other types
    // one is enough, ResolveType having already deducted the star of IDispatch and IUnknown.
    return pointers > (base == VT_USERDEFINED && !is_enum ? 1 : 0);
}

// Turns the exceptions used inside the parse into statuses at this boundary. The result is moved
// to *out only after all checks have passed, so on failure *out is left as it was, and on success
// *error is not touched.
HRESULT ParseLibrary(std::string_view text, Library* out, std::string* error) {
    try {
        Json root;
        // Has its own try block so that text which is not JSON gets TYPE_E_INVDATAREAD, while a
        // JSON error raised later, during the reading of the model, gets TYPE_E_UNSUPFORMAT.
        try {
            root = Json::parse(text.begin(), text.end());
        } catch (const Json::parse_error& e) {
            *error = std::string("not valid JSON: ") + e.what();
            return TYPE_E_INVDATAREAD;
        }
        Parser p;
        p.Parse(root);
        *out = std::move(p.lib);
        return S_OK;
    } catch (const Fault& f) {
        *error = f.message;
        return f.hr;
    } catch (const Json::exception& e) {
        *error = std::string("malformed description: ") + e.what();
        return TYPE_E_UNSUPFORMAT;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return E_OUTOFMEMORY;
    }
}

// ParseInterface uses these words in its message about a repeated dispid, so they match what the
// author of a description writes under "kind".
const char* KindName(INVOKEKIND kind) {
    switch (kind) {
        case INVOKE_FUNC:
            return "method";
        case INVOKE_PROPERTYGET:
            return "propget";
        case INVOKE_PROPERTYPUT:
            return "propput";
        case INVOKE_PROPERTYPUTREF:
            return "propputref";
    }
    return "?";
}

// The previous contents of *out are overwritten without being released, so a VARIANT that still
// owns something must be cleared first. On failure it is left as VT_EMPTY, with nothing for the
// caller to free.
HRESULT ValueToVariant(const Value& value, VARIANT* out) {
    std::memset(out, 0, sizeof *out);
    out->vt = value.vt;
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            break;
        case VT_I2:
        // VARIANT_BOOL is a 16-bit type, so it shares the field of VT_I2, and the -1 stored for
        // true becomes VARIANT_TRUE.
        case VT_BOOL:
            out->iVal = static_cast<SHORT>(value.i);
            break;
        case VT_I4:
        case VT_ERROR:
            out->lVal = static_cast<LONG>(value.i);
            break;
        case VT_UI4:
            out->ulVal = static_cast<ULONG>(value.i);
            break;
        case VT_UI1:
            out->bVal = static_cast<BYTE>(value.i);
            break;
        case VT_R4:
            // Value keeps a FLOAT as a double, and precision is reduced only here.
            out->fltVal = static_cast<FLOAT>(value.d);
            break;
        case VT_R8:
        case VT_DATE:
            out->dblVal = value.d;
            break;
        case VT_CY:
            out->cyVal.int64 = value.i;
            break;
        case VT_BSTR:
            // The length is passed explicitly, so a text with embedded null characters is copied
            // whole. The new BSTR belongs to the caller, who releases it by clearing the VARIANT.
            out->bstrVal = SysAllocStringLen(value.s.data(), static_cast<UINT>(value.s.size()));
            if (!out->bstrVal) {
                // The type was set before the allocation; leaving it at VT_BSTR would describe a
                // string that does not exist.
                out->vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
            break;
        default:
            // Reached for types a Value cannot hold, such as object pointers. The type is reset so
            // that clearing the VARIANT later does not act on a pointer that was never set.
            out->vt = VT_EMPTY;
            return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace automation::tlb
