// The host's message queue: messages of the host itself and work that controls post from any
// thread, run on the host's own thread in the order they were queued.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace host {

class MessageQueue {
  public:
    // Queues a message for an owner (null: the host's own). Callable from any thread. When the
    // queue has a waker and no wake-up is outstanding, the waker is called (under the queue's
    // lock, so it must only post, never run the queue).
    void Push(const void* owner, std::function<void()> run);
    // Takes the oldest message; false when the queue is empty.
    bool Pop(std::function<void()>* run);
    // Drops every message of an owner (every message, for a null owner) without running it.
    // The messages are destroyed outside the lock, so what they hold may call back.
    void Discard(const void* owner);
    void Clear();
    size_t size() const;

    // The backend's way to be woken when a message arrives (the Qt host posts an event to its
    // own event loop); null for none. Woken() tells that the wake-up has been handled.
    void SetWaker(std::function<void()> waker);
    void Woken();

  private:
    struct Entry {
        const void* owner;
        std::function<void()> run;
    };
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::function<void()> waker_;
    bool wake_pending_ = false;
};

}  // namespace host
