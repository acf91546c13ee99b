// Form files: a form and the controls placed on it, as JSON.
//
//   {
//     "form": { "caption": "Form1", "width": 9600, "height": 7200 },
//     "controls": [
//       { "progid": "Dialix.Counter", "name": "Counter1",
//         "left": 120, "top": 120, "width": 6690, "height": 3510,
//         "properties": { "Number": 42 } }
//     ],
//     "steps": [
//       { "caption": "Roll to 42", "run": [ "--set Counter1.Number=42", "--call Counter1.Show" ] }
//     ]
//   }
//
// Places are twips. "properties" holds the control's stored properties under their own names; a
// value equal to its default is left out. Keys this program does not know, in the document or in
// an entry, are kept and written back unchanged. "steps" is optional: entries of formhost steps
// that show what the form's controls do, each with a caption of its own (see formhost).
//
// A form file comes from anywhere: every value is checked against the bounds below before any of
// it is used, and a file that breaks one is refused like a damaged one, naming the place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

// The bounds of a form file.
namespace form_limits {
inline constexpr size_t kFileBytes = 16u << 20;   // the whole file
inline constexpr int kDepth = 64;                 // objects and lists inside each other
inline constexpr double kExtent = 32767;          // twips: a width or height, form or control
inline constexpr double kPlace = 32767;           // twips: a left or top, either way
inline constexpr size_t kControls = 1024;         // controls on one form
inline constexpr long long kPixels = 64ll << 20;  // the sized controls' surfaces together
inline constexpr size_t kName = 40;               // characters of a control's name
inline constexpr size_t kProgId = 39;             // characters of a program id
inline constexpr size_t kCaption = 255;           // characters of the form's caption
inline constexpr size_t kKey = 255;               // characters of a stored property's name
inline constexpr size_t kStepEntries = 256;       // entries of the form's steps
inline constexpr size_t kStepRuns = 64;           // steps of one entry
inline constexpr size_t kStepCaption = 255;       // bytes of an entry's caption
inline constexpr size_t kStepText = 1024;         // bytes of one step as written
}  // namespace form_limits

struct FormControl {
    std::string prog_id;
    std::string name;
    double left = 0, top = 0, width = 0, height = 0;  // a zero size: the control's own
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json entry = nlohmann::json::object();  // the entry as read, every key
};

// An entry of a form's steps: its caption, unique in the form, and its steps as written.
struct FormStep {
    std::string caption;
    std::vector<std::string> run;
};

class FormFile {
  public:
    // Reads a form file's text. A damaged file gives false and a message naming the place:
    // "line 3, column 14: ..." for text that is not JSON or nests too deep, the JSON path
    // ("controls[1].name: ...") for a value of the wrong kind or out of its bounds, "(top)" for
    // the document as a whole. *form is left as it was.
    static bool Parse(std::string_view text, FormFile* form, std::string* error);
    // Parse of a regular file's content; errors start with the path.
    static bool Load(const std::string& path, FormFile* form, std::string* error);

    // The file's text: the form, the control list, each entry and its properties one member per
    // line, every other value compact on one line, so that the text grows by a bounded factor
    // over what was read whatever it holds.
    std::string Dump() const;
    // Writes the whole file anew beside the old one and then puts it in its place (see
    // SaveFileWhole: rights kept, read-only files refused, links followed).
    bool Save(const std::string& path, std::string* error) const;

    std::string caption = "Form1";
    double width = 9600, height = 7200;
    std::vector<FormControl> controls;
    std::vector<FormStep> steps;
    nlohmann::json document = nlohmann::json::object();  // the file as read, every key
};

}  // namespace host
