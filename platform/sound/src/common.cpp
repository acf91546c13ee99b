// The thread's error record, wave formats, the circular buffer, the events of a root, and the
// choice of backend.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "internal.h"

namespace sound {

namespace {
// Routes requests to open a device or play a clip to the backend named by the environment, and
// holds the pieces that do the buffer and event work behind it. A root hands its event hub to the
// devices it opens. The audio side asks a ring how much Room it has, copies with TakeOut or PutIn,
// then calls Move, which advances the position and lists the events passed; Fire posts those once
// the buffer's lock is released. Failures here go through Fail, which fills a per-thread record
// that LastError reads back.
thread_local ErrorInfo t_last_error;

enum class Backend { kPulse, kSimulated, kUnknown };

// The environment is read on each call, so a change takes effect at the next device or clip. Unset
// and empty both mean PulseAudio. The match is exact and case-sensitive: "Pulse" gives kUnknown,
// which callers turn into DSERR_NODRIVER.
Backend ChosenBackend() {
    const char* name = std::getenv("PLATFORM_SOUND");
    const std::string_view value = name ? name : "";
    if (value.empty() || value == "pulse" || value == "pulseaudio") return Backend::kPulse;
    if (value == "simulated") return Backend::kSimulated;
    return Backend::kUnknown;
}

HRESULT UnknownBackend() {
    return detail::Fail(DSERR_NODRIVER,
                        "PLATFORM_SOUND names no sound backend (\"pulse\" or \"simulated\")");
}

struct FormatBit {
    LONG bit;
    DWORD rate;
    WORD channels;
    WORD bits;
};
// Searched from both sides: FormatOfBit goes from flag to format, BitOfFormat from format to flag.
// Each flag and each combination of rate, channels and bits must therefore stand in one row only.
constexpr FormatBit kFormatBits[] = {
    {WAVE_FORMAT_1M08, 11025, 1, 8},  {WAVE_FORMAT_1S08, 11025, 2, 8},
    {WAVE_FORMAT_1M16, 11025, 1, 16}, {WAVE_FORMAT_1S16, 11025, 2, 16},
    {WAVE_FORMAT_2M08, 22050, 1, 8},  {WAVE_FORMAT_2S08, 22050, 2, 8},
    {WAVE_FORMAT_2M16, 22050, 1, 16}, {WAVE_FORMAT_2S16, 22050, 2, 16},
    {WAVE_FORMAT_4M08, 44100, 1, 8},  {WAVE_FORMAT_4S08, 44100, 2, 8},
    {WAVE_FORMAT_4M16, 44100, 1, 16}, {WAVE_FORMAT_4S16, 44100, 2, 16},
};

class RootImpl final : public Root {
  public:
    RootImpl() : hub_(std::make_shared<detail::EventHub>()) {}

    void SetPoster(Poster poster) override { hub_->SetPoster(std::move(poster)); }

    HRESULT DirectSoundCreate(const std::string& device_id,
                              std::shared_ptr<PlaybackDevice>* device) override {
        if (!device) return detail::Fail(DSERR_INVALIDPARAM, "no place for the device");
        // Cleared before the remaining checks, so a caller who ignores the result finds null
        // rather than an earlier device. Only the empty id, the default device, is accepted.
        device->reset();
        if (!device_id.empty()) return detail::Fail(DSERR_NODRIVER, "no such playback device");
        switch (ChosenBackend()) {
            case Backend::kPulse:
                return detail::PulseOpenPlayback(hub_, device);
            case Backend::kSimulated:
                return detail::SimOpenPlayback(hub_, device);
            default:
                return UnknownBackend();
        }
    }

    HRESULT DirectSoundCaptureCreate(const std::string& device_id,
                                     std::shared_ptr<CaptureDevice>* device) override {
        if (!device) return detail::Fail(DSERR_INVALIDPARAM, "no place for the device");
        device->reset();
        if (!device_id.empty()) return detail::Fail(DSERR_NODRIVER, "no such capture device");
        switch (ChosenBackend()) {
            case Backend::kPulse:
                return detail::PulseOpenCapture(hub_, device);
            case Backend::kSimulated:
                return detail::SimOpenCapture(hub_, device);
            default:
                return UnknownBackend();
        }
    }

    HRESULT CreateEvent(std::shared_ptr<EventSink> sink, LONG* event_id) override {
        if (!sink || !event_id) return detail::Fail(DSERR_INVALIDPARAM, "no callback object");
        *event_id = hub_->Create(std::move(sink));
        return DS_OK;
    }

    HRESULT DestroyEvent(LONG event_id) override {
        if (!hub_->Destroy(event_id)) return detail::Fail(DSERR_INVALIDPARAM, "no such event");
        return DS_OK;
    }

  private:
    // Shared, because devices and their buffers can outlive the root, and audio threads still fire
    // events through the hub then.
    std::shared_ptr<detail::EventHub> hub_;
};

}  // namespace

// The reference is to the calling thread's own record. A success does not clear it, so it means
// something only right after a call that failed, and the next failure on the thread overwrites it.
const ErrorInfo& LastError() {
    return t_last_error;
}

namespace detail {

HRESULT Fail(HRESULT result, LONG number, std::string text) {
    t_last_error.result = result;
    t_last_error.number = number;
    t_last_error.text = std::move(text);
    return result;
}

HRESULT Fail(HRESULT result, std::string text) {
    return Fail(result, result, std::move(text));
}

bool IsPlayableFormat(const WaveFormat& f, WORD max_channels) {
    if (f.format_tag != WAVE_FORMAT_PCM) return false;
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16) return false;
    if (f.channels < 1 || f.channels > max_channels) return false;
    if (f.samples_per_sec < 1000 || f.samples_per_sec > 192000) return false;
    // For 16-bit stereo this demands 2 x 16 / 8 = 4. A format that passes has a block align of at
    // least 1, which lets other code divide by it. The average byte rate and the extra bytes are
    // not checked.
    return f.block_align == f.channels * f.bits_per_sample / 8;
}

BYTE SilenceByte(const WaveFormat& format) {
    // 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed around 0.
    return format.bits_per_sample == 8 ? 0x80 : 0;
}

HRESULT CheckBufferDesc(const BufferDesc& desc, WORD max_channels) {
    if (!IsPlayableFormat(desc.format, max_channels))
        return Fail(DSERR_BADFORMAT, "the wave format is not one the device plays");
    // The lower bound also keeps a ring from being empty: its offsets are taken modulo its size.
    if (desc.buffer_bytes < desc.format.block_align || desc.buffer_bytes > 0x0FFFFFFF)
        return Fail(DSERR_INVALIDPARAM, "the buffer size is out of range");
    return DS_OK;
}

// ---- events ---------------------------------------------------------------------------------

void EventHub::SetPoster(Poster poster) {
    std::lock_guard lock(mutex_);
    poster_ = std::move(poster);
}

LONG EventHub::Create(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(mutex_);
    // Ids run from 1 to 0x7FFFFFFF and then start again at 1, so 0 and negative numbers are never
    // handed out. After a wrap the loop steps over ids still in use: with next_ at 5 and events 5
    // and 6 alive, the new event gets 7.
    LONG id = next_;
    next_ = next_ == 0x7FFFFFFF ? 1 : next_ + 1;
    while (events_.count(id)) id = id == 0x7FFFFFFF ? 1 : id + 1;
    // The event keeps the poster in force at its creation. A later SetPoster affects only events
    // created after it, and an event created while no poster was set is skipped by Fire.
    events_[id] = Event{std::move(sink), poster_};
    return id;
}

bool EventHub::Destroy(LONG id) {
    // Locals are destroyed in reverse order, so this must stay declared before the lock. Otherwise
    // the sink's destructor could run with mutex_ held, and would deadlock if it called back into
    // the hub.
    std::shared_ptr<EventSink> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = events_.find(id);
    if (it == events_.end()) return false;
    dropped = std::move(it->second.sink);
    events_.erase(it);
    return true;
}

void EventHub::Fire(const std::vector<LONG>& ids) {
    for (LONG id : ids) {
        Poster poster;
        {
            // The poster is copied under the lock but called without it, since a poster may run
            // the work at once, and that work locks the same mutex.
            std::lock_guard lock(mutex_);
            auto it = events_.find(id);
            if (it == events_.end()) continue;
            poster = it->second.poster;
        }
        if (!poster) continue;
        // Posted work may wait in a queue longer than the hub lives, so it holds only a weak
        // reference and does nothing once the hub is gone. This requires the hub to be owned by a
        // shared_ptr.
        std::weak_ptr<EventHub> weak = weak_from_this();
        try {
            poster([weak, id] {
                auto hub = weak.lock();
                if (!hub) return;
                std::shared_ptr<EventSink> sink;
                {
                    std::lock_guard lock(hub->mutex_);
                    auto it = hub->events_.find(id);
                    if (it == hub->events_.end()) return;
                    // The copy keeps the sink alive through its callback, even if the callback
                    // destroys its own event. It can do so because the lock is released before the
                    // call.
                    sink = it->second.sink;
                }
                try {
                    sink->DXCallback(id);
                } catch (...) {
                    // A callback's failure stays with the callback.
                }
            });
        } catch (...) {
            // A poster that cannot take the work loses it; the audio thread goes on.
        }
    }
}

// ---- the circular buffer --------------------------------------------------------------------

Ring::Ring(const WaveFormat& format, LONG bytes)
    : format_(format), data_(static_cast<size_t>(bytes), SilenceByte(format)) {}

void Ring::Start(bool looping) {
    looping_ = looping;
    if (running_) return;
    running_ = true;
    // Needed after a buffer has played to its end: Move clears running_ but leaves the position
    // there, where Room would give 0.
    position_ = 0;
}

void Ring::Stop() {
    running_ = false;
    position_ = 0;
}

HRESULT Ring::SetNotifications(LONG count, const PositionNotify* table) {
    if (count < 0 || (count > 0 && !table))
        return Fail(DSERR_INVALIDPARAM, "no notification table");
    for (LONG i = 0; i < count; ++i)
        if (table[i].offset < 0 || table[i].offset >= size())
            return Fail(DSERR_INVALIDPARAM, "a notification offset lies outside the buffer");
    // Reached only when every entry is valid, so a rejected table leaves the previous one in
    // place. A count of 0 clears the notifications.
    notify_.assign(table, table + count);
    return DS_OK;
}

// While looping the answer may exceed the buffer's size, and the copying methods then go round
// more than once. Without looping, a 1000-byte buffer at position 900 asked for 300 gives 100.
uint64_t Ring::Room(uint64_t wanted) const {
    if (!running_) return 0;
    if (looping_) return wanted;
    const uint64_t end = data_.size();
    return position_ >= end ? 0 : std::min(wanted, end - position_);
}

// Leaves the position alone, so Move must follow with the same count. With a size of 10, position
// 27 and count 8, it copies 3 bytes from offset 7 and then 5 from offset 0.
void Ring::TakeOut(uint64_t count, BYTE* out) const {
    size_t at = static_cast<size_t>(position_ % data_.size());
    while (count > 0) {
        const size_t n = std::min<uint64_t>(count, data_.size() - at);
        std::memcpy(out, data_.data() + at, n);
        out += n;
        count -= n;
        at = 0;
    }
}

void Ring::PutIn(const BYTE* in, uint64_t count) {
    size_t at = static_cast<size_t>(position_ % data_.size());
    while (count > 0) {
        const size_t n = std::min<uint64_t>(count, data_.size() - at);
        // Only real data advances the input pointer; for a null input each stretch is filled with
        // silence, so a gap in a recording still takes up its time.
        if (in) {
            std::memcpy(data_.data() + at, in, n);
            in += n;
        } else {
            std::memset(data_.data() + at, SilenceByte(format_), n);
        }
        count -= n;
        at = 0;
    }
}

// Works on unwrapped positions. With a size of 100 and offsets 0 and 30, a move from 120 to 250
// passes 130, 200 and 230, so the ids come out for 30, 0, 30. Ids are appended, which lets a
// caller gather several moves before firing.
void Ring::Move(uint64_t count, std::vector<LONG>* passed) {
    const uint64_t from = position_;
    const uint64_t to = position_ + count;
    const uint64_t size = data_.size();
    std::vector<std::pair<uint64_t, size_t>> hits;
    for (size_t i = 0; i < notify_.size(); ++i) {
        const uint64_t o = static_cast<uint64_t>(notify_[i].offset);
        // The first passing strictly after `from`: starting exactly on offset 30 of 100 gives 130,
        // as 30 was reported by the move that arrived there. A stop at `to` counts as passed, so
        // nothing is reported twice or missed between moves.
        uint64_t at = from >= o ? ((from - o) / size + 1) * size + o : o;
        for (; at <= to; at += size) hits.emplace_back(at, i);
    }
    // Hits were collected entry by entry, so they are sorted by position; entries at the same
    // position keep their table order.
    std::sort(hits.begin(), hits.end());
    for (const auto& hit : hits) passed->push_back(notify_[hit.second].event_id);
    position_ = to;
    // The position stays at the end instead of returning to 0. Offset 0 counts as passed at that
    // point too.
    if (!looping_ && position_ >= size) running_ = false;
}

HRESULT Ring::Write(LONG offset, LONG size, const void* bytes) {
    // The offset must lie inside the buffer even for an empty write, and one write covers the
    // buffer at most once. A write may run over the end: 5 bytes at offset 8 of 10 fill 8 and 9,
    // then 0 to 2.
    if (offset < 0 || offset >= this->size() || size < 0 || size > this->size() ||
        (size > 0 && !bytes))
        return Fail(DSERR_INVALIDPARAM, "the write lies outside the buffer");
    const BYTE* in = static_cast<const BYTE*>(bytes);
    size_t at = static_cast<size_t>(offset);
    size_t left = static_cast<size_t>(size);
    while (left > 0) {
        const size_t n = std::min(left, data_.size() - at);
        std::memcpy(data_.data() + at, in, n);
        in += n;
        left -= n;
        at = 0;
    }
    return DS_OK;
}

HRESULT Ring::GetFormat(WaveFormat* format) const {
    if (!format) return Fail(DSERR_INVALIDPARAM, "no place for the format");
    *format = format_;
    return DS_OK;
}

HRESULT Ring::GetCursors(Cursors* cursors, uint64_t queued) const {
    if (!cursors) return Fail(DSERR_INVALIDPARAM, "no place for the cursors");
    // Three limits apply: the bytes queued, the start of the sound (which also keeps the
    // subtraction from wrapping below 0), and one byte less than the size, since a full lap would
    // make both cursors equal. With a size of 1000, position 2300 and 400 queued, second is 300
    // and first is 900.
    const uint64_t behind = std::min({queued, position_, static_cast<uint64_t>(data_.size() - 1)});
    cursors->second = Offset();
    cursors->first = static_cast<LONG>((position_ - behind) % data_.size());
    return DS_OK;
}

HRESULT Ring::Read(LONG offset, LONG size, void* bytes, LONG flags) const {
    // The flag overrides whatever offset and size were passed, so `bytes` must then have room for
    // the whole buffer.
    if (flags & DSCBLOCK_ENTIREBUFFER) {
        offset = 0;
        size = this->size();
    }
    if (offset < 0 || offset >= this->size() || size < 0 || size > this->size() ||
        (size > 0 && !bytes))
        return Fail(DSERR_INVALIDPARAM, "the read lies outside the buffer");
    BYTE* out = static_cast<BYTE*>(bytes);
    size_t at = static_cast<size_t>(offset);
    size_t left = static_cast<size_t>(size);
    while (left > 0) {
        const size_t n = std::min(left, data_.size() - at);
        std::memcpy(out, data_.data() + at, n);
        out += n;
        left -= n;
        at = 0;
    }
    return DS_OK;
}

}  // namespace detail

// ---- formats --------------------------------------------------------------------------------

WaveFormat PcmFormat(DWORD samples_per_sec, WORD channels, WORD bits_per_sample) {
    WaveFormat f;
    f.format_tag = WAVE_FORMAT_PCM;
    f.channels = channels;
    f.samples_per_sec = samples_per_sec;
    f.bits_per_sample = bits_per_sample;
    // Set before the average rate, which is computed from it: 44100 samples of 16-bit stereo give
    // 4 and then 176400. Nothing is validated here; IsPlayableFormat does that.
    f.block_align = static_cast<WORD>(channels * bits_per_sample / 8);
    f.avg_bytes_per_sec = samples_per_sec * f.block_align;
    return f;
}

bool operator==(const WaveFormat& a, const WaveFormat& b) {
    return a.format_tag == b.format_tag && a.channels == b.channels &&
           a.samples_per_sec == b.samples_per_sec && a.avg_bytes_per_sec == b.avg_bytes_per_sec &&
           a.block_align == b.block_align && a.bits_per_sample == b.bits_per_sample &&
           a.extra_size == b.extra_size && a.extra == b.extra;
}

// Takes a single flag; a combination matches no row. A null `format` merely asks whether the flag
// is known, and on false the output is untouched.
bool FormatOfBit(LONG bit, WaveFormat* format) {
    for (const auto& f : kFormatBits) {
        if (f.bit != bit) continue;
        if (format) *format = PcmFormat(f.rate, f.channels, f.bits);
        return true;
    }
    return false;
}

// Returns 0 when no flag fits. Unlike operator==, it ignores block align, average rate and extra
// bytes.
LONG BitOfFormat(const WaveFormat& format) {
    if (format.format_tag != WAVE_FORMAT_PCM) return 0;
    for (const auto& f : kFormatBits)
        if (f.rate == format.samples_per_sec && f.channels == format.channels &&
            f.bits == format.bits_per_sample)
            return f.bit;
    return 0;
}

// ---- the root and the clips -----------------------------------------------------------------

std::shared_ptr<Root> Root::ForThisThread() {
    // Made at a thread's first call. Each root has its own event table, so an event id is valid
    // only with the root that created it.
    thread_local std::shared_ptr<Root> root = std::make_shared<RootImpl>();
    return root;
}

namespace {

// The sound of a clip held in memory.
class MemorySource final : public ClipSource {
  public:
    explicit MemorySource(std::vector<BYTE> pcm) : pcm_(std::move(pcm)) {}
    size_t Read(BYTE* out, size_t count) override {
        // at_ never passes the size, so the subtraction cannot wrap; at the end it gives 0, which
        // ends the clip.
        const size_t n = std::min(count, pcm_.size() - at_);
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (n > 0) std::memcpy(out, pcm_.data() + at_, n);
        at_ += n;
        return n;
    }

  private:
    std::vector<BYTE> pcm_;
    size_t at_ = 0;
};

}  // namespace

HRESULT PlayClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
                 std::shared_ptr<Clip>* clip) {
    if (!clip) return detail::Fail(DSERR_INVALIDPARAM, "no place for the clip");
    clip->reset();
    if (!source) return detail::Fail(DSERR_INVALIDPARAM, "no sound for the clip");
    if (!detail::IsPlayableFormat(format, 8))
        return detail::Fail(DSERR_BADFORMAT, "the wave format is not one the device plays");
    // Turns an allocation failure into a result code; other exceptions pass through to the caller.
    try {
        switch (ChosenBackend()) {
            case Backend::kPulse:
                return detail::PulsePlayClip(format, std::move(source), clip);
            case Backend::kSimulated:
                return detail::SimPlayClip(format, std::move(source), clip);
            default:
                return UnknownBackend();
        }
    } catch (const std::bad_alloc&) {
        return detail::Fail(DSERR_OUTOFMEMORY, "out of memory");
    }
}

HRESULT PlayClip(const WaveFormat& format, std::vector<BYTE> pcm, std::shared_ptr<Clip>* clip) {
    // Drops a trailing partial frame, as PulseAudio accepts only whole ones: 1003 bytes of 16-bit
    // stereo become 1000. The check comes first because an unplayable format may have a block
    // align of 0; the other overload then reports it.
    if (detail::IsPlayableFormat(format, 8))
        pcm.resize(pcm.size() / format.block_align * format.block_align);
    return PlayClip(format, std::make_shared<MemorySource>(std::move(pcm)), clip);
}

}  // namespace sound
