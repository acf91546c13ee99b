// Form files: reading with errors that name the place, writing that keeps every key.
#include "host/formfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace host {

namespace {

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

// The reason of a parse error without the library's own prefix and place.
std::string Reason(const char* what) {
    std::string s = what;
    size_t at = s.find("column ");
    if (at != std::string::npos) {
        size_t colon = s.find(": ", at);
        if (colon != std::string::npos) return s.substr(colon + 2);
    }
    size_t bracket = s.find("] ");
    return bracket == std::string::npos ? s : s.substr(bracket + 2);
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool Number(const nlohmann::json& object, const char* key, const std::string& path, double* out,
            std::string* error) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        return Fail(error, path + "." + key + ": expected a number of twips");
    *out = it->get<double>();
    return true;
}

nlohmann::json Twips(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return (long long)v;
    return v;
}

// The "steps" list: entries of a caption and the steps written as text, within bounds.
bool ReadSteps(const nlohmann::json& doc, std::vector<FormStep>* out, std::string* error) {
    constexpr size_t kEntries = 256, kRuns = 64, kCaption = 255, kText = 1024;
    auto list = doc.find("steps");
    if (list == doc.end()) return true;
    if (!list->is_array()) return Fail(error, "steps: expected a list");
    if (list->size() > kEntries)
        return Fail(error, "steps: more than " + std::to_string(kEntries) + " entries");
    std::set<std::string> captions;
    for (size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& e = (*list)[i];
        const std::string path = "steps[" + std::to_string(i) + "]";
        if (!e.is_object()) return Fail(error, path + ": expected an object");
        FormStep step;
        auto caption = e.find("caption");
        if (caption == e.end() || !caption->is_string() || caption->get<std::string>().empty() ||
            caption->get<std::string>().size() > kCaption)
            return Fail(error, path + ".caption: expected a text of 1 to " +
                                   std::to_string(kCaption) + " bytes");
        step.caption = caption->get<std::string>();
        if (!captions.insert(step.caption).second)
            return Fail(error, path + ".caption: \"" + step.caption + "\" is used twice");
        auto run = e.find("run");
        if (run == e.end() || !run->is_array() || run->size() > kRuns)
            return Fail(error, path + ".run: expected a list of at most " + std::to_string(kRuns) +
                                   " steps");
        for (size_t j = 0; j < run->size(); ++j) {
            const nlohmann::json& text = (*run)[j];
            if (!text.is_string() || text.get<std::string>().empty() ||
                text.get<std::string>().size() > kText)
                return Fail(error, path + ".run[" + std::to_string(j) +
                                       "]: expected a text of 1 to " + std::to_string(kText) +
                                       " bytes");
            step.run.push_back(text.get<std::string>());
        }
        out->push_back(std::move(step));
    }
    return true;
}

}  // namespace

bool FormFile::Parse(std::string_view text, FormFile* form, std::string* error) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        size_t at = e.byte > 0 ? e.byte - 1 : 0;
        return Fail(error, PlaceOf(text, at) + ": " + Reason(e.what()));
    }
    if (!doc.is_object()) return Fail(error, "(top): expected an object");
    FormFile out;
    if (auto f = doc.find("form"); f != doc.end()) {
        if (!f->is_object()) return Fail(error, "form: expected an object");
        if (auto c = f->find("caption"); c != f->end()) {
            if (!c->is_string()) return Fail(error, "form.caption: expected a text");
            out.caption = c->get<std::string>();
        }
        if (!Number(*f, "width", "form", &out.width, error)) return false;
        if (!Number(*f, "height", "form", &out.height, error)) return false;
    }
    std::set<std::string> names;
    if (auto list = doc.find("controls"); list != doc.end()) {
        if (!list->is_array()) return Fail(error, "controls: expected a list");
        for (size_t i = 0; i < list->size(); ++i) {
            const nlohmann::json& e = (*list)[i];
            std::string path = "controls[" + std::to_string(i) + "]";
            if (!e.is_object()) return Fail(error, path + ": expected an object");
            FormControl c;
            c.entry = e;
            auto prog = e.find("progid");
            if (prog == e.end() || !prog->is_string() || prog->get<std::string>().empty())
                return Fail(error, path + ".progid: expected the program id of a control");
            c.prog_id = prog->get<std::string>();
            auto name = e.find("name");
            if (name == e.end() || !name->is_string() || name->get<std::string>().empty())
                return Fail(error, path + ".name: expected a name");
            c.name = name->get<std::string>();
            if (!names.insert(c.name).second)
                return Fail(error, path + ".name: the name \"" + c.name + "\" is used twice");
            if (!Number(e, "left", path, &c.left, error) ||
                !Number(e, "top", path, &c.top, error) ||
                !Number(e, "width", path, &c.width, error) ||
                !Number(e, "height", path, &c.height, error))
                return false;
            if (c.width < 0 || c.height < 0)
                return Fail(error, path + ": a width or height below zero");
            if (auto p = e.find("properties"); p != e.end()) {
                if (!p->is_object()) return Fail(error, path + ".properties: expected an object");
                c.properties = *p;
            }
            out.controls.push_back(std::move(c));
        }
    }
    if (!ReadSteps(doc, &out.steps, error)) return false;
    out.document = std::move(doc);
    *form = std::move(out);
    return true;
}

bool FormFile::Load(const std::string& path, FormFile* form, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    std::string message;
    if (!Parse(text.str(), form, &message)) return Fail(error, path + ": " + message);
    return true;
}

std::string FormFile::Dump() const {
    nlohmann::json doc = document.is_object() ? document : nlohmann::json::object();
    nlohmann::json& f = doc["form"];
    if (!f.is_object()) f = nlohmann::json::object();
    f["caption"] = caption;
    f["width"] = Twips(width);
    f["height"] = Twips(height);
    nlohmann::json list = nlohmann::json::array();
    for (const FormControl& c : controls) {
        nlohmann::json e = c.entry.is_object() ? c.entry : nlohmann::json::object();
        e["progid"] = c.prog_id;
        e["name"] = c.name;
        e["left"] = Twips(c.left);
        e["top"] = Twips(c.top);
        e["width"] = Twips(c.width);
        e["height"] = Twips(c.height);
        e["properties"] = c.properties.is_object() ? c.properties : nlohmann::json::object();
        list.push_back(std::move(e));
    }
    doc["controls"] = std::move(list);
    return doc.dump(2) + "\n";
}

bool FormFile::Save(const std::string& path, std::string* error) const {
    std::string text = Dump();
    std::string temp = path + ".saving-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return Fail(error, path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = errno;
            close(fd);
            unlink(temp.c_str());
            return Fail(error, path + ": " + std::strerror(e));
        }
        done += size_t(n);
    }
    fchmod(fd, 0644);
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        unlink(temp.c_str());
        return Fail(error, path + ": " + std::strerror(e));
    }
    return true;
}

}  // namespace host
