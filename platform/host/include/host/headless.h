// The headless host: deterministic, for tests. Elements stay data to inspect, picture boxes draw
// into in-memory RGB images, message boxes take their answers from a script and are recorded,
// and errors that reach the host are recorded in reports().
#pragma once

#include <deque>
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

    // Answers for the next message boxes, in order; without one a box answers OK (or Yes).
    std::deque<LONG> answers;
    std::vector<ShownMessageBox> message_boxes;
    // Called for every message box, after it is recorded (a test may act "while it is open").
    std::function<void(const ShownMessageBox&)> on_message_box;

    LONG ShowMessageBox(const std::u16string& text, LONG style,
                        const std::u16string& title) override;
};

}  // namespace host
