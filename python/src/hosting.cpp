// A headless host for Python: places controls by ProgID, hands their dispatch objects to Python,
// delivers their events to Python handlers, and shows their elements and drawings as data.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include <nlohmann/json.hpp>

#include "automation/codepage.h"
#include "automation/dispatch.h"
#include "host/headless.h"
#include "host/jsontext.h"
#include "objects.h"
#include "text/ascii.h"
#include "values.h"

namespace pyauto {

namespace {

// The variant starts empty, so a read that leaves it untouched, or one that yields a type other
// than VT_R4, gives 0 instead of a stray union member. The type tag decides this, not the returned
// status. VariantClear then frees whatever the element put there.
double Twips(host::Element* element, LONG property) {
    VARIANT v;
    VariantInit(&v);
    element->GetProperty(property, &v);
    double value = v.vt == VT_R4 ? v.fltVal : 0;
    VariantClear(&v);
    return value;
}

// Builds a snapshot of one element: a change made to the element afterwards does not reach the
// dict. Children are not part of it; Collect appends them as entries of their own.
py::dict Describe(host::Element* element) {
    py::dict out;
    out["name"] = automation::ToUtf8(element->name());
    // A negative index becomes None, while 0 is a real index and stays 0. The lookups bound at the
    // end use -1 as their default index.
    out["index"] = element->index() >= 0 ? py::object(py::int_(element->index())) : py::none();
    out["kind"] = text::ToAsciiLower(host::ElementKindName(element->kind()));
    out["caption"] = automation::ToUtf8(element->caption());
    out["left"] = Twips(element, epLeft);
    out["top"] = Twips(element, epTop);
    out["width"] = Twips(element, epWidth);
    out["height"] = Twips(element, epHeight);
    out["visible"] = element->visible();
    out["enabled"] = element->enabled();
    out["back_color"] = element->back_color();
    out["fore_color"] = element->fore_color();
    out["fill_color"] = element->fill_color();
    out["value"] = element->value();
    py::dict font;
    font["name"] = automation::ToUtf8(element->font_name());
    font["size"] = element->font_size();
    font["bold"] = element->bold();
    font["italic"] = element->italic();
    font["underline"] = element->underline();
    out["font"] = font;
    py::list items;
    for (const std::u16string& item : element->items()) items.append(automation::ToUtf8(item));
    out["items"] = items;
    return out;
}

// Appends the descendants of a container depth first, each parent before its children: with A
// holding B and followed by C the order is A, B, C. The list is flat, so nesting is not recorded,
// and the container itself is left for the caller to add.
void Collect(host::Element* container, py::list& out) {
    for (const auto& child : container->children()) {
        out.append(Describe(child.get()));
        if (child->is_container()) Collect(child.get(), out);
    }
}

// The host as its Python objects share it: after close() every use raises instead of reaching a
// host that is gone. Each control also keeps the host itself alive while Python holds it, so that
// its dispatch object never outlives its site.
struct SharedHost {
    // Host::Close resets this pointer, so it can be null while controls still hold the SharedHost
    // around it.
    std::shared_ptr<host::HeadlessHost> host = std::make_shared<host::HeadlessHost>();
    bool closed = false;

    // Hands out a borrowed pointer for the call at hand. Callers fetch it again on each use
    // instead of storing it, which is what makes a close take effect at once for the host and its
    // controls alike.
    host::HeadlessHost* get() const {
        if (closed || !host) throw py::value_error("host is closed");
        return host.get();
    }
};

// One placed control as Python sees it.
class Control {
  public:
    // The parameter is moved into host_ first, so keep_ has to read the pointer through host_.
    // That works only while host_ is declared before keep_, because members are initialised in
    // declaration order.
    Control(std::shared_ptr<SharedHost> host, host::ControlInstance* instance)
        : host_(std::move(host)), keep_(host_->host), instance_(instance) {}

    // The first call is made for its exception alone: a closed host is reported before a removed
    // control. Methods that reach the control go through here, so instance_ is not dereferenced
    // after either event.
    host::ControlInstance* get() const {
        host_->get();
        if (!instance_) throw py::value_error("the control was removed");
        return instance_;
    }
    std::string Name() const { return get()->name(); }
    py::object Object() const { return FromVariantOf(get()->dispatch()); }
    // A handler for an event by its dispatch id: called with the arguments in declaration order;
    // a list it returns replaces the by-reference arguments.
    void On(LONG dispid, py::function handler) {
        get()->OnEvent(dispid, [handler](std::vector<VARIANT*>& args) -> HRESULT {
            // An event can arrive while NativeObject::Invoke has released the interpreter's lock,
            // so it is taken before any Python object is touched. It stands outside the try block
            // so that the catch blocks, which also call Python, still hold it.
            py::gil_scoped_acquire gil;
            try {
                py::list values;
                for (VARIANT* a : args) values.append(FromVariant(*a));
                py::object changed = handler(values);
                // Anything but a list, such as the None of a handler without a return statement,
                // leaves the arguments alone. The shorter length governs: with three arguments and
                // a list of two, the first two are written and the third keeps its value.
                if (py::isinstance<py::list>(changed)) {
                    py::list list = changed;
                    for (size_t i = 0; i < args.size() && i < py::len(list); ++i)
                        WriteBack(args[i], list[i]);
                }
                return S_OK;
            } catch (py::error_already_set& e) {
                // Gives the error back to the interpreter so that PyErr_Print can show and clear
                // it. The control sees only E_FAIL, since a C++ exception must not unwind through
                // its event call.
                e.restore();
                PyErr_Print();
                return E_FAIL;
            } catch (py::builtin_exception& e) {
                // A value the handler gave back that has no automation form: reported as the
                // handler's own error, never thrown into the control.
                e.set_error();
                PyErr_Print();
                return E_FAIL;
            }
        });
    }
    // The surface comes first with its descendants, then each open window followed by its own. A
    // control without a surface gives an empty list, and its windows are not looked at.
    py::list Elements() const {
        py::list out;
        host::Element* surface = get()->surface();
        if (!surface) return out;
        out.append(Describe(surface));
        Collect(surface, out);
        for (const auto& [name, window] : get()->site()->windows()) {
            if (!window->open()) continue;
            out.append(Describe(window.get()));
            Collect(window.get(), out);
        }
        return out;
    }
    // The surface is searched before the windows and the first match wins, so a name found in both
    // means the one on the surface. Windows are searched whether or not they are open, unlike in
    // Elements. No match raises KeyError.
    host::Element* Find(const std::u16string& name, LONG index) const {
        host::Element* surface = get()->surface();
        host::Element* found = surface ? surface->Find(name, index) : nullptr;
        if (!found)
            for (const auto& [key, window] : get()->site()->windows())
                if ((found = window->Find(name, index))) break;
        if (!found) throw py::key_error(automation::ToUtf8(name));
        return found;
    }
    py::dict Element(const std::u16string& name, LONG index) const {
        return Describe(Find(name, index));
    }
    // The drawing of a picture box or surface: (width, height, rows of 0x00BBGGRR colours).
    py::tuple Drawing(const std::u16string& name, LONG index) const {
        // An empty name stands for the surface itself, and the index is then ignored.
        host::Element* element = name.empty() ? get()->surface() : Find(name, index);
        const host::Image& image = element->drawing();
        py::list rows;
        // The outer list runs over y and the inner ones over x: an image 3 wide and 2 high gives
        // two rows of three colours.
        for (LONG y = 0; y < image.height(); ++y) {
            py::list row;
            for (LONG x = 0; x < image.width(); ++x) row.append(image.At(x, y));
            rows.append(row);
        }
        return py::make_tuple(image.width(), image.height(), rows);
    }
    // Find runs before the host acts, so an unknown name raises KeyError and nothing is clicked.
    void Click(const std::u16string& name, LONG index) { host_->get()->Click(Find(name, index)); }
    void Type(const std::u16string& name, LONG index, const std::u16string& text) {
        host_->get()->Type(Find(name, index), text);
    }
    void MouseDown(int button, int shift, double x, double y) {
        get()->MouseDown(static_cast<SHORT>(button), static_cast<SHORT>(shift), x, y);
    }
    void Place(double left, double top, double width, double height) {
        get()->Place(left, top, width, height);
    }
    // The stored properties after WriteProperties, as JSON text.
    std::string Save() {
        nlohmann::json properties;
        HRESULT hr = get()->Save(&properties);
        if (FAILED(hr)) throw py::value_error("the control could not save its properties");
        return host::JsonText(properties);  // a file name keeps its bytes as \udcXX escapes
    }
    py::list Lifecycle() const {
        py::list out;
        for (const std::string& step : get()->lifecycle()) out.append(step);
        return out;
    }
    // A second call finds a null pointer and does nothing, even after the host was closed. A first
    // call after the close raises from host_->get() and leaves instance_ as it was.
    void Remove() {
        if (instance_) host_->get()->RemoveControl(instance_);
        instance_ = nullptr;
    }

  private:
    static py::object FromVariantOf(IDispatch* dispatch) {
        // This variant is not cleared at the end: it holds a borrowed pointer, and VariantClear
        // would release a reference that was never taken.
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = dispatch;  // borrowed: FromVariant takes its own reference
        return FromVariant(v);
    }
    // An event argument takes the value a handler assigned: a plain one as it is, one passed by
    // reference converted to the caller's variable.
    static void WriteBack(VARIANT* target, py::handle value) {
        // Conversion comes first, so a value without an automation form raises before the target
        // is touched. On catches that exception; arguments written earlier in its loop keep their
        // new values.
        automation::Variant converted = ToVariant(value);
        if (!(target->vt & VT_BYREF)) {
            converted.CopyTo(target);
            return;
        }
        // Writes through the pointer in the target and leaves its type tag alone, because the
        // variable behind it belongs to whoever raised the event.
        if (FAILED(automation::StoreByRef(target, converted.get())))
            throw py::type_error("event argument of another type");
    }
    std::shared_ptr<SharedHost> host_;
    std::shared_ptr<host::HeadlessHost> keep_;
    // Borrowed from the host, which creates and removes it; null once Remove has run.
    host::ControlInstance* instance_;
};

// The Python-facing side of the host. It shares one SharedHost with the controls it places, so
// closing it here is seen by all of them.
class Host {
  public:
    Host() : host_(std::make_shared<SharedHost>()) {}

    Control Place(const std::string& progId, const std::string& name, py::object stored,
                  std::array<double, 4> place) {
        std::string error;
        nlohmann::json properties;
        // Stays null when Python passes None, which keeps "nothing stored" apart from an empty
        // JSON object. The properties are declared outside the block because CreateControl reads
        // them through this pointer after the block has ended.
        const nlohmann::json* stored_pointer = nullptr;
        if (!stored.is_none()) {
            // The parser gets the escaped form of the text, and Restore then works on the parsed
            // tree, so it has to run after the parse and before CreateControl reads the
            // properties.
            const host::EscapedBytes escaped(stored.cast<std::string>());
            properties = nlohmann::json::parse(escaped.text());
            escaped.Restore(&properties);
            stored_pointer = &properties;
        }
        host::ControlInstance* instance =
            host_->get()->CreateControl(progId, name, stored_pointer, place, &error);
        if (!instance) throw py::value_error("cannot place " + progId + ": " + error);
        return Control(host_, instance);
    }
    void Answer(LONG button) { host_->get()->QueueAnswer(button); }
    void ChooseFile(const std::u16string& path) { host_->get()->QueueChosenFile(path); }
    py::list MessageBoxes() const {
        py::list out;
        for (const host::ShownMessageBox& box : host_->get()->message_boxes()) {
            py::dict entry;
            entry["text"] = automation::ToUtf8(box.text);
            entry["style"] = box.style;
            entry["title"] = automation::ToUtf8(box.title);
            out.append(entry);
        }
        return out;
    }
    py::list Reports() const {
        py::list out;
        for (const host::ErrorReport& report : host_->get()->reports()) {
            py::dict entry;
            entry["where"] = report.where;
            entry["number"] = report.error.number;
            entry["description"] = automation::ToUtf8(report.error.description);
            out.append(entry);
        }
        return out;
    }
    void ProcessMessages() { host_->get()->ProcessMessages(); }
    size_t Pending() const { return host_->get()->pending(); }
    LONG MousePointer() const { return host_->get()->mouse_pointer(); }
    // Closing twice is harmless; the host goes when the last control Python holds goes.
    void Close() {
        host_->closed = true;
        host_->host.reset();
    }
    // Reads the flag without going through get(), so it can still be asked after the close, when
    // the other calls raise.
    bool Closed() const { return host_->closed; }

  private:
    std::shared_ptr<SharedHost> host_;
};

}  // namespace

void BindHosting(py::module_& m) {
    // No constructor is bound, so Python obtains a control only from the host's place call. The
    // index of "type" has no default because the required text follows it.
    py::class_<Control>(m, "NativeControl")
        .def_property_readonly("name", &Control::Name)
        .def_property_readonly("object", &Control::Object)
        .def("on", &Control::On, py::arg("dispid"), py::arg("handler"))
        .def("elements", &Control::Elements)
        .def("element", &Control::Element, py::arg("name"), py::arg("index") = -1)
        .def("drawing", &Control::Drawing, py::arg("name") = u"", py::arg("index") = -1)
        .def("click", &Control::Click, py::arg("name"), py::arg("index") = -1)
        .def("type", &Control::Type, py::arg("name"), py::arg("index"), py::arg("text"))
        .def("mouse_down", &Control::MouseDown)
        .def("place", &Control::Place)
        .def("save", &Control::Save)
        .def("lifecycle", &Control::Lifecycle)
        .def("remove", &Control::Remove);
    // The place argument converts from a sequence of exactly four numbers; another length is
    // refused with a TypeError before Host::Place runs.
    py::class_<Host>(m, "NativeHost")
        .def(py::init<>())
        .def("place", &Host::Place, py::arg("prog_id"), py::arg("name"), py::arg("stored"),
             py::arg("place"))
        .def("answer", &Host::Answer)
        .def("choose_file", &Host::ChooseFile)
        .def("message_boxes", &Host::MessageBoxes)
        .def("reports", &Host::Reports)
        .def("process_messages", &Host::ProcessMessages)
        .def("pending", &Host::Pending)
        .def("mouse_pointer", &Host::MousePointer)
        .def("close", &Host::Close)
        .def_property_readonly("closed", &Host::Closed);
}

}  // namespace pyauto
