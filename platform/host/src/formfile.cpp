// Form files: reading with errors that name the place, writing that keeps every key.
#include "host/formfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "host/image.h"
#include "host/jsontext.h"
#include "host/savefile.h"

namespace host {

namespace {

namespace limits = form_limits;
using Json = nlohmann::json;

// "line L, column C" of a byte offset into the text.
std::string PlaceOf(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The reason of a parse error without the library's own prefix and place. The text the parser
// quotes may hold any byte: each one that is not printable ASCII is shown as <XX>, so the
// message is plain text wherever it goes.
std::string Reason(const char* what) {
    std::string s = what;
    size_t at = s.find("column ");
    size_t colon = at == std::string::npos ? at : s.find(": ", at);
    size_t bracket = s.find("] ");
    if (colon != std::string::npos)
        s = s.substr(colon + 2);
    else if (bracket != std::string::npos)
        s = s.substr(bracket + 2);
    std::string shown;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            shown += {'<', kHex[c >> 4], kHex[c & 15], '>'};
        }
    }
    return shown;
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The offset of the first bracket that opens a level deeper than the bound, or npos. Strings are
// skipped as the JSON grammar has them, so on text that the parser has read up to that bracket
// the count is the parser's own nesting.
size_t TooDeepAt(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limits::kDepth) return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return std::string_view::npos;
}

// Builds the document from the parser's events, and keeps the place and reason of an error
// instead of throwing it (a number out of range has no other way to tell its place). Stops at
// the first level deeper than the bound, before anything that deep is built: the parser itself
// keeps its nesting on the heap, but copying, comparing and writing a document recurse.
class Builder final : public nlohmann::json_sax<Json> {
  public:
    Json root;
    size_t error_at = 0;
    std::string reason;
    bool too_deep = false;

    bool null() override { return Add(nullptr); }
    bool boolean(bool v) override { return Add(v); }
    bool number_integer(number_integer_t v) override { return Add(v); }
    bool number_unsigned(number_unsigned_t v) override { return Add(v); }
    bool number_float(number_float_t v, const string_t&) override { return Add(v); }
    bool string(string_t& v) override { return Add(std::move(v)); }
    bool binary(binary_t&) override { return false; }  // not in JSON text
    bool start_object(std::size_t) override {
        if (Deeper()) return false;
        open_.push_back(Add(Json::object()));
        return true;
    }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (Deeper()) return false;
        open_.push_back(Add(Json::array()));
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::json::exception& e) override {
        error_at = position > 0 ? position - 1 : 0;
        reason = Reason(e.what());
        return false;
    }

  private:
    bool Deeper() {
        too_deep = open_.size() >= size_t(limits::kDepth);
        return too_deep;
    }
    // Puts a value into the innermost open object (under the last key; a repeated key keeps
    // the last value) or list; returns where it now lives.
    Json* Add(Json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& into = *open_.back();
        if (into.is_object()) {
            Json& slot = into[key_];
            slot = std::move(value);
            return &slot;
        }
        into.push_back(std::move(value));
        return &into.back();
    }
    std::vector<Json*> open_;  // the objects and lists not closed yet, outermost first
    std::string key_;
};

// Characters of UTF-8 text (the parser has checked that it is UTF-8).
size_t Characters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool HasControlCharacter(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Whether a text may hold control characters (a caption may; a name or program id may not).
enum class Controls { kAllowed, kRefused };

// A text member: absent (true, *out unchanged), or a string within its bounds.
bool Text(const Json& object, const char* key, const std::string& place, const char* what,
          size_t most, Controls controls, std::string* out, std::string* error) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return Fail(error, place + ": expected " + what);
    const std::string& s = it->get_ref<const std::string&>();
    if (Characters(s) > most)
        return Fail(error, place + ": longer than " + std::to_string(most) + " characters");
    if (controls == Controls::kRefused && HasControlCharacter(s))
        return Fail(error, place + ": a control character in " + what);
    *out = s;
    return true;
}

// A number of twips: absent (true, *out unchanged), or a number from `least` to `most`.
bool Number(const Json& object, const char* key, const std::string& path, double least, double most,
            double* out, std::string* error) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    double v = it->is_number() ? it->get<double>() : 0;
    if (!it->is_number() || !(v >= least && v <= most))
        return Fail(error, path + "." + key + ": expected a number of twips from " +
                               std::to_string(int(least)) + " to " + std::to_string(int(most)));
    *out = v;
    return true;
}

bool Place(const Json& e, const std::string& path, FormControl* c, std::string* error) {
    return Number(e, "left", path, -limits::kPlace, limits::kPlace, &c->left, error) &&
           Number(e, "top", path, -limits::kPlace, limits::kPlace, &c->top, error) &&
           Number(e, "width", path, 0, limits::kExtent, &c->width, error) &&
           Number(e, "height", path, 0, limits::kExtent, &c->height, error);
}

bool Control(const Json& e, const std::string& path, FormControl* c, std::string* error) {
    if (!e.is_object()) return Fail(error, path + ": expected an object");
    auto prog = e.find("progid");
    if (prog == e.end() || !prog->is_string() || prog->get_ref<const std::string&>().empty())
        return Fail(error, path + ".progid: expected the program id of a control");
    if (!Text(e, "progid", path + ".progid", "a program id", limits::kProgId, Controls::kRefused,
              &c->prog_id, error))
        return false;
    auto name = e.find("name");
    if (name == e.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return Fail(error, path + ".name: expected a name");
    if (!Text(e, "name", path + ".name", "a name", limits::kName, Controls::kRefused, &c->name,
              error))
        return false;
    if (!Place(e, path, c, error)) return false;
    if (auto p = e.find("properties"); p != e.end()) {
        if (!p->is_object()) return Fail(error, path + ".properties: expected an object");
        for (const auto& [key, value] : p->items())
            if (Characters(key) > limits::kKey)
                return Fail(error, path + ".properties: a property name longer than " +
                                       std::to_string(limits::kKey) + " characters");
        c->properties = *p;
    }
    c->entry = e;
    return true;
}

// Twips as written: whole numbers without a fraction.
Json Twips(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return (long long)v;
    return v;
}

void Compact(std::string* out, const Json& v) {
    *out += JsonText(v);
}

// The shapes that get one member or item per line: the document, the form, the control list,
// each entry and its properties, the list of steps. Every other value is compact, so the
// indentation is bounded.
bool Spread(const std::string& shape) {
    return shape.empty() || shape == "form" || shape == "controls" || shape == "controls[]" ||
           shape == "controls[].properties" || shape == "steps";
}

void Write(std::string* out, const Json& v, const std::string& shape, int indent) {
    if (!(v.is_object() || v.is_array()) || v.empty() || !Spread(shape)) return Compact(out, v);
    std::string inner(size_t(indent + 2), ' ');
    bool first = true;
    *out += v.is_object() ? '{' : '[';
    for (auto it = v.begin(); it != v.end(); ++it) {
        *out += first ? "\n" : ",\n";
        first = false;
        *out += inner;
        if (v.is_object()) {
            Compact(out, Json(it.key()));
            *out += ": ";
            Write(out, it.value(), shape.empty() ? it.key() : shape + "." + it.key(), indent + 2);
        } else {
            Write(out, it.value(), shape + "[]", indent + 2);
        }
    }
    *out += '\n' + std::string(size_t(indent), ' ') + (v.is_object() ? '}' : ']');
}

// The "steps" list: entries of a caption and the steps written as text, within bounds.
bool ReadSteps(const Json& doc, std::vector<FormStep>* out, std::string* error) {
    auto list = doc.find("steps");
    if (list == doc.end()) return true;
    if (!list->is_array()) return Fail(error, "steps: expected a list");
    if (list->size() > limits::kStepEntries)
        return Fail(error, "steps: more than " + std::to_string(limits::kStepEntries) + " entries");
    std::set<std::string> captions;
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& e = (*list)[i];
        const std::string path = "steps[" + std::to_string(i) + "]";
        if (!e.is_object()) return Fail(error, path + ": expected an object");
        FormStep step;
        auto caption = e.find("caption");
        if (caption == e.end() || !caption->is_string() || caption->get<std::string>().empty() ||
            caption->get<std::string>().size() > limits::kStepCaption)
            return Fail(error, path + ".caption: expected a text of 1 to " +
                                   std::to_string(limits::kStepCaption) + " bytes");
        step.caption = caption->get<std::string>();
        if (!captions.insert(step.caption).second)
            return Fail(error, path + ".caption: \"" + step.caption + "\" is used twice");
        auto run = e.find("run");
        if (run == e.end() || !run->is_array() || run->size() > limits::kStepRuns)
            return Fail(error, path + ".run: expected a list of at most " +
                                   std::to_string(limits::kStepRuns) + " steps");
        for (size_t j = 0; j < run->size(); ++j) {
            const Json& text = (*run)[j];
            if (!text.is_string() || text.get<std::string>().empty() ||
                text.get<std::string>().size() > limits::kStepText)
                return Fail(error, path + ".run[" + std::to_string(j) +
                                       "]: expected a text of 1 to " +
                                       std::to_string(limits::kStepText) + " bytes");
            step.run.push_back(text.get<std::string>());
        }
        out->push_back(std::move(step));
    }
    return true;
}

}  // namespace

bool FormFile::Parse(std::string_view text, FormFile* form, std::string* error) {
    if (text.size() > limits::kFileBytes)
        return Fail(error, "(top): larger than " + std::to_string(limits::kFileBytes) + " bytes");
    // A file name that is not UTF-8 is stored with the escapes of its bytes.
    const EscapedBytes escaped(text);
    const std::string_view readable = escaped.text();
    Builder built;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(readable.begin(), readable.end(), &built);
    } catch (const std::exception& e) {
        built.reason = Reason(e.what());
    }
    if (!parsed && built.too_deep)
        return Fail(error, PlaceOf(readable, TooDeepAt(readable)) + ": nested deeper than " +
                               std::to_string(limits::kDepth) + " levels");
    if (!parsed) return Fail(error, PlaceOf(readable, built.error_at) + ": " + built.reason);
    Json& doc = built.root;
    escaped.Restore(&doc);
    if (!doc.is_object()) return Fail(error, "(top): expected an object");
    FormFile out;
    if (auto f = doc.find("form"); f != doc.end()) {
        if (!f->is_object()) return Fail(error, "form: expected an object");
        if (!Text(*f, "caption", "form.caption", "a text", limits::kCaption, Controls::kAllowed,
                  &out.caption, error) ||
            !Number(*f, "width", "form", 0, limits::kExtent, &out.width, error) ||
            !Number(*f, "height", "form", 0, limits::kExtent, &out.height, error))
            return false;
    }
    std::set<std::string> names;
    long long pixels = 0;
    if (auto list = doc.find("controls"); list != doc.end()) {
        if (!list->is_array()) return Fail(error, "controls: expected a list");
        if (list->size() > limits::kControls)
            return Fail(error,
                        "controls: more than " + std::to_string(limits::kControls) + " controls");
        for (size_t i = 0; i < list->size(); ++i) {
            std::string path = "controls[" + std::to_string(i) + "]";
            FormControl c;
            if (!Control((*list)[i], path, &c, error)) return false;
            if (!names.insert(c.name).second)
                return Fail(error, path + ".name: the name \"" + c.name + "\" is used twice");
            // Each sized control gets a surface of its size in memory.
            if (c.width > 0 && c.height > 0)
                pixels += (long long)TwipsToPixels(c.width) * TwipsToPixels(c.height);
            if (pixels > limits::kPixels)
                return Fail(error, path + ": the controls together larger than " +
                                       std::to_string(limits::kPixels) + " pixels");
            out.controls.push_back(std::move(c));
        }
    }
    if (!ReadSteps(doc, &out.steps, error)) return false;
    out.document = std::move(doc);
    *form = std::move(out);
    return true;
}

bool FormFile::Load(const std::string& path, FormFile* form, std::string* error) {
    // Not blocking on a pipe or a device: only a regular file is read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, path + ": " + std::strerror(errno));
    struct stat st;
    std::string text;
    std::string reason;
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else {
        // One byte past the bound tells a file that grew while it was read.
        char buffer[65536];
        while (text.size() <= limits::kFileBytes) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) reason = std::strerror(errno);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
    }
    close(fd);
    if (!reason.empty()) return Fail(error, path + ": " + reason);
    std::string message;
    if (!Parse(text, form, &message)) return Fail(error, path + ": " + message);
    return true;
}

std::string FormFile::Dump() const {
    Json doc = document.is_object() ? document : Json::object();
    Json& f = doc["form"];
    if (!f.is_object()) f = Json::object();
    f["caption"] = caption;
    f["width"] = Twips(width);
    f["height"] = Twips(height);
    Json list = Json::array();
    for (const FormControl& c : controls) {
        Json e = c.entry.is_object() ? c.entry : Json::object();
        e["progid"] = c.prog_id;
        e["name"] = c.name;
        e["left"] = Twips(c.left);
        e["top"] = Twips(c.top);
        e["width"] = Twips(c.width);
        e["height"] = Twips(c.height);
        e["properties"] = c.properties.is_object() ? c.properties : Json::object();
        list.push_back(std::move(e));
    }
    doc["controls"] = std::move(list);
    std::string text;
    Write(&text, doc, "", 0);
    return text + "\n";
}

bool FormFile::Save(const std::string& path, std::string* error) const {
    return SaveFileWhole(path, Dump(), error);
}

}  // namespace host
