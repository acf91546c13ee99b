#include "records.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace orvela {
namespace {

// Objects of the library live in the apartments of the threads that made them, so the table,
// the one thing they all share, takes a lock.
struct RecordTable {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::weak_ptr<CMimePart>> by_handle;
    std::unordered_map<const CMimePart*, uint32_t> by_record;
    uint32_t last = 0;

    // A handle that no live record has; handles run through all 2^32 - 1 values before one is
    // used again, and then only when its record is gone.
    uint32_t NextHandle() {
        do {
            ++last;
        } while (last == 0 || by_handle.count(last) != 0);
        return last;
    }
};

RecordTable& Table() {
    static RecordTable table;
    return table;
}

void Forget(uint32_t handle, const CMimePart* record) {
    RecordTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.by_record.find(record);
    if (it != t.by_record.end() && it->second == handle) t.by_record.erase(it);
    t.by_handle.erase(handle);
}

}  // namespace

void PublishRecords(PartList& list) {
    RecordTable& t = Table();
    for (std::shared_ptr<CMimePart>& record : list) {
        if (!record) continue;
        CMimePart* raw = record.get();
        uint32_t handle;
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            if (t.by_record.count(raw) != 0) continue;
            handle = t.NextHandle();
        }
        // The new owner group keeps the original pointer alive until its own last release, which
        // first takes the handle out of the table.
        std::shared_ptr<CMimePart> published(raw, [inner = record, handle](CMimePart* p) mutable {
            Forget(handle, p);
            inner.reset();
        });
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            t.by_handle.emplace(handle, published);
            try {
                t.by_record.emplace(raw, handle);
            } catch (...) {
                t.by_handle.erase(handle);
                throw;
            }
        }
        record = std::move(published);
    }
}

LONG RecordHandle(const std::shared_ptr<CMimePart>& record) {
    if (!record) return 0;
    RecordTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.by_record.find(record.get());
    return it == t.by_record.end() ? 0 : static_cast<LONG>(it->second);
}

std::shared_ptr<CMimePart> FindRecord(LONG handle) {
    std::shared_ptr<CMimePart> found;
    if (handle == 0) return found;
    RecordTable& t = Table();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.by_handle.find(static_cast<uint32_t>(handle));
        if (it != t.by_handle.end()) found = it->second.lock();
    }
    return found;
}

size_t PublishedRecordCount() {
    RecordTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.by_handle.size();
}

}  // namespace orvela
