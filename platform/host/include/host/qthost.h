// The Qt host: the same contract over Qt 6 widgets. Every element is mirrored by a widget that
// follows its data; user input on the widgets goes back to the elements and to the control as
// element events. Control surfaces are children of the form widget; modeless windows are
// top-level windows.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "host/host.h"

class QImage;
class QObject;
class QWidget;

namespace host {

class QtHost : public Host {
  public:
    // The screen and font list come from the running application; a QApplication must exist.
    QtHost();
    ~QtHost() override;

    // The widget that control surfaces are placed on.
    void set_form(QWidget* form) { form_ = form; }
    QWidget* form() const { return form_; }
    // The widget that shows an element (a control's surface, a window, or an element on them).
    QWidget* WidgetOf(const Element* element) const;

    // When set, message boxes ask this instead of showing a modal dialog (tests, scripting).
    using MessageBoxHook =
        std::function<LONG(const std::u16string& text, LONG style, const std::u16string& title)>;
    void set_message_box_hook(MessageBoxHook hook) { message_box_hook_ = std::move(hook); }
    // When set, open-file dialogs ask this instead of showing a file dialog (tests, scripting).
    using FileDialogHook = std::function<std::u16string(const FileDialogRequest&)>;
    void set_file_dialog_hook(FileDialogHook hook) { file_dialog_hook_ = std::move(hook); }
    // Told of every error that reached the host's default handling (formhost logs it).
    void set_on_report(std::function<void(const ErrorReport&)> handler) {
        on_report_ = std::move(handler);
    }
    // Told of every event raised by a control, with its arguments as the handlers left them.
    using EventObserver =
        std::function<void(ControlInstance*, DISPID, const std::vector<VARIANT*>&)>;
    void set_on_event(EventObserver observer) { on_event_ = std::move(observer); }
    // Told of every property a control reports changed.
    using PropertyObserver = std::function<void(ControlInstance*, const std::u16string&)>;
    void set_on_property_changed(PropertyObserver observer) {
        on_property_changed_ = std::move(observer);
    }

    LONG ShowMessageBox(const std::u16string& text, LONG style,
                        const std::u16string& title) override;
    // A non-native Qt file dialog filtered by the request's pairs.
    std::u16string ChooseOpenFile(const FileDialogRequest& request) override;
    void DoEvents() override;
    // The font's real metrics.
    void MeasureCaption(const Element& label, LONG* width, LONG* height) override;
    // Paints the widget now (QWidget::repaint), without running the event loop.
    void Repaint(Element* element) override;
    // The focus is Qt's: the element whose widget holds it.
    Element* FocusedElement() const override;
    void Focus(Element* element) override;
    void OnChange(Element* element, Change change) override;
    void OnEventRaised(ControlInstance* control, DISPID event,
                       const std::vector<VARIANT*>& args) override;
    void OnPropertyChanged(ControlInstance* control, const std::u16string& name) override;
    void OnMousePointer(LONG pointer) override;
    // The X11 window of the widget (made native when first asked for).
    ULONGLONG WindowIdOf(Element* element) override;
    void ReportError(std::string where, ErrorRecord error) override;
    // BMP files by our own reader, every other format Qt reads (PNG, JPEG, GIF) through Qt.
    HRESULT ReadPictureFile(const std::string& path, Image* image) override;

  private:
    class Input;
    void Create(Element* element);
    void Update(Element* element);
    void Restack(Element* parent);
    void SyncTabOrder(Element* container);
    QWidget* form_ = nullptr;
    std::map<const Element*, QWidget*> widgets_;
    // The element behind each widget that takes input (a combo box's edit line included).
    std::map<const QObject*, Element*> elements_;
    std::map<const Element*, std::vector<QWidget*>> tab_orders_;
    Input* input_;
    QObject* waker_;
    bool cursor_overridden_ = false;
    MessageBoxHook message_box_hook_;
    FileDialogHook file_dialog_hook_;
    std::function<void(const ErrorReport&)> on_report_;
    EventObserver on_event_;
    PropertyObserver on_property_changed_;
};

// An image as a Qt image (RGB32).
QImage ToQImage(const Image& image);

}  // namespace host
