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
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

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
    // "line 3, column 14: ..." for text that is not JSON, the JSON path ("controls[1].name:
    // ...") for a value of the wrong kind.
    static bool Parse(std::string_view text, FormFile* form, std::string* error);
    static bool Load(const std::string& path, FormFile* form, std::string* error);

    std::string Dump() const;
    // Writes the whole file anew beside the old one, then puts it in its place.
    bool Save(const std::string& path, std::string* error) const;

    std::string caption = "Form1";
    double width = 9600, height = 7200;
    std::vector<FormControl> controls;
    std::vector<FormStep> steps;
    nlohmann::json document = nlohmann::json::object();  // the file as read, every key
};

}  // namespace host
