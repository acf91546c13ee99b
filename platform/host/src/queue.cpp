// The host's message queue.
#include "queue.h"

#include <utility>
#include <vector>

namespace host {

void MessageQueue::Push(const void* owner, std::function<void()> run) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{owner, std::move(run)});
    // One wake-up covers whatever is queued until Woken(): three pushes in a row call the waker
    // once.
    if (waker_ && !wake_pending_) {
        wake_pending_ = true;
        waker_();
    }
}

bool MessageQueue::Pop(std::function<void()>* run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty()) return false;
    *run = std::move(entries_.front().run);
    entries_.pop_front();
    return true;
}

void MessageQueue::Discard(const void* owner) {
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::deque<Entry> kept;
        for (Entry& e : entries_) {
            if (!owner || e.owner == owner)
                dropped.push_back(std::move(e));
            else
                kept.push_back(std::move(e));
        }
        entries_.swap(kept);
    }
    // `dropped` goes here, outside the lock.
}

void MessageQueue::Clear() {
    Discard(nullptr);
}

size_t MessageQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

void MessageQueue::SetWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = std::move(waker);
    // An outstanding wake-up belonged to the old waker, so the flag starts over. Messages already
    // queued then wake the new one at once; otherwise they would wait for the next Push.
    wake_pending_ = false;
    if (waker_ && !entries_.empty()) {
        wake_pending_ = true;
        waker_();
    }
}

void MessageQueue::Woken() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_pending_ = false;
}

}  // namespace host
