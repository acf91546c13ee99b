// The headless host: deterministic, for tests. Elements stay data to inspect, picture boxes draw
// into in-memory RGB images, message boxes and file dialogs take their answers from a script and
// are recorded, and errors that reach the host are recorded in reports().
//
// Messages and work posted by controls (from any thread) wait in the queue until the test lets
// the host handle its messages (ProcessMessages, or a control's DoEvents); then they run on that
// thread in posting order.
//
// Text metrics are fixed, so that AutoSize labels have sizes a test can compute: in a font of S
// points, an average character is ceil(S * 2 / 3) pixels wide (one pixel more when bold) and a
// line is ceil(S * 5 / 3) pixels high, whatever the face; a caption is as wide as its longest line
// ("\n" or "\r\n" separate lines) and as high as its lines; a border adds 2 pixels to each side's
// length. An 8.25 point caption "Hello" is 30 x 14 pixels (450 x 210 twips).
//
// Refresh only counts (Element::refreshes). The keyboard is PressKey; the focus is data.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

struct ShownMessageBox {
    std::u16string text;
    LONG style = 0;
    std::u16string title;
};

class HeadlessHost : public Host {
  public:
    explicit HeadlessHost(HostOptions options = {}) : Host(std::move(options)) {}
    ~HeadlessHost() override { Shutdown(); }

    // Queues the answer of the next message box not yet answered; without one a box answers OK
    // (or Yes).
    void QueueAnswer(LONG answer) { answers_.push_back(answer); }
    // The message boxes shown, in order.
    const std::vector<ShownMessageBox>& message_boxes() const { return message_boxes_; }
    void ClearMessageBoxes() { message_boxes_.clear(); }
    // Called for every message box, after it is recorded (a test may act "while it is open").
    void set_on_message_box(std::function<void(const ShownMessageBox&)> handler) {
        on_message_box_ = std::move(handler);
    }

    // Queues the path chosen in the next open-file dialog; without one a dialog is cancelled (an
    // empty path, as a user's Cancel).
    void QueueChosenFile(std::u16string path) { chosen_files_.push_back(std::move(path)); }
    // The open-file dialogs asked for, in order.
    const std::vector<FileDialogRequest>& file_dialogs() const { return file_dialogs_; }

    LONG ShowMessageBox(const std::u16string& text, LONG style,
                        const std::u16string& title) override;
    std::u16string ChooseOpenFile(const FileDialogRequest& request) override;

  private:
    std::deque<LONG> answers_;
    std::vector<ShownMessageBox> message_boxes_;
    std::function<void(const ShownMessageBox&)> on_message_box_;
    std::deque<std::u16string> chosen_files_;
    std::vector<FileDialogRequest> file_dialogs_;
};

}  // namespace host
