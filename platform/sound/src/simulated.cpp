// The simulated device: a virtual clock moves every running buffer; capture buffers fill from a
// signal, playback buffers and clips play into a recorder.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "internal.h"
#include "sound/soundfile.h"

namespace sound {
namespace detail {
namespace {

using RealClock = std::chrono::steady_clock;
using Firing = std::vector<std::pair<std::shared_ptr<EventHub>, std::vector<LONG>>>;

// The captured signal, as 16-bit samples.
struct Signal {
    // Silence is the default, so a freshly made Signal is already usable without samples, channels
    // or a rate.
    enum class Kind { kSilence, kTone, kFile } kind = Kind::kSilence;
    double hz = 0;
    std::vector<int16_t> samples;  // interleaved frames of a file
    int channels = 0;
    uint64_t rate = 0;
    uint64_t frames = 0;

    // Depends on nothing but its arguments and the loaded signal, so a capture yields the same
    // samples whether the clock moves in many small steps or one large one. `frame` counts at
    // `out_rate`, the rate of the capture buffer, not at the rate of the file.
    int16_t Value(uint64_t frame, uint64_t out_rate, int channel, int out_channels) const {
        switch (kind) {
            case Kind::kSilence:
                return 0;
            case Kind::kTone: {
                // The phase is taken modulo one period in whole numbers where possible, so it
                // stays exact however long the capture runs.
                const double cycles =
                    std::fmod(hz * static_cast<double>(frame), static_cast<double>(out_rate)) /
                    static_cast<double>(out_rate);
                // The tone peaks at about half of full scale. For 1000 Hz captured at 8000 Hz,
                // frame 2 gives fmod(2000, 8000) / 8000 = 0.25 of a period, where the sine is 1
                // and the sample rounds to 16384.
                return static_cast<int16_t>(std::lround(16383.5 * std::sin(2 * M_PI * cycles)));
            }
            case Kind::kFile: {
                // Converts the frame number to the file's rate by taking the earlier file frame,
                // without interpolation, and starts over at the end of the file. With a file at
                // 8000 Hz captured at 16000 Hz, frames 4 and 5 both read file frame 2. Multiplying
                // before dividing keeps the fraction until the last step.
                const uint64_t at = (frame * rate / out_rate) % frames;
                const int16_t* f = samples.data() + at * channels;
                if (channels == out_channels) return f[channel];
                if (channels == 1) return f[0];
                if (out_channels == 1) {
                    // The sum is wider than a sample: 30000 and 20000 add up to 50000, which 16
                    // bits cannot hold, before the division brings it back to 25000.
                    long sum = 0;
                    for (int c = 0; c < channels; ++c) sum += f[c];
                    return static_cast<int16_t>(sum / channels);
                }
                // Extra output channels repeat those of the file in turn, so a stereo file
                // captured on four channels gives 0, 1, 0, 1. Extra file channels are left out.
                return f[channel % channels];
            }
        }
        return 0;
    }
};

// An empty spec means silence, "tone:" and a number means a sine, and anything else is taken as
// the name of a sound file. Returns null when the spec cannot be used. It takes no lock, so
// SetSignal and Reset can finish reading a file before they hold up the clock.
std::shared_ptr<const Signal> LoadSignal(const std::string& spec) {
    auto signal = std::make_shared<Signal>();
    if (spec.empty()) return signal;
    if (spec.rfind("tone:", 0) == 0) {
        char* end = nullptr;
        const double hz = std::strtod(spec.c_str() + 5, &end);
        // The number must fill the rest of the spec: "tone:440x" fails because parsing stops at
        // the x. Writing !(hz > 0) instead of hz <= 0 also turns away NaN.
        if (end == spec.c_str() + 5 || *end || !(hz > 0) || !std::isfinite(hz)) return nullptr;
        signal->kind = Signal::Kind::kTone;
        signal->hz = hz;
        return signal;
    }
    WaveFormat format;
    std::vector<BYTE> pcm;
    if (!ReadSoundFile(spec, &format, &pcm) || pcm.empty()) return nullptr;
    // The data is treated as 16-bit samples with the low byte first, so the bytes 0x34 0x12 become
    // 0x1234. An odd byte at the end is dropped.
    signal->samples.resize(pcm.size() / 2);
    for (size_t i = 0; i < signal->samples.size(); ++i)
        signal->samples[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    signal->kind = Signal::Kind::kFile;
    signal->channels = format.channels;
    signal->rate = format.samples_per_sec;
    signal->frames = signal->samples.size() / format.channels;
    return signal;
}

// A missing or unusable setting gives silence, so the result is never null and the capture code
// can use it unchecked.
std::shared_ptr<const Signal> SignalOfEnvironment() {
    const char* spec = std::getenv("PLATFORM_SOUND_SIGNAL");
    auto signal = LoadSignal(spec ? spec : "");
    return signal ? signal : std::make_shared<Signal>();
}

// Writes `frames` frames of the signal from frame `first` on in `format`.
void Generate(const Signal& signal, const WaveFormat& format, uint64_t first, uint64_t frames,
              BYTE* out) {
    // Frames are numbered from the start of the capture through `first`, so pieces generated one
    // after the other join without a jump in the signal.
    for (uint64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < format.channels; ++c) {
            const int16_t v = signal.Value(first + i, format.samples_per_sec, c, format.channels);
            // 8-bit samples are unsigned with their middle at 128: a value of 0 becomes 128,
            // -32768 becomes 0 and 32767 becomes 255. Other formats are written as 16 bits, low
            // byte first.
            if (format.bits_per_sample == 8) {
                *out++ = static_cast<BYTE>((v >> 8) + 128);
            } else {
                *out++ = static_cast<BYTE>(v & 0xFF);
                *out++ = static_cast<BYTE>((v >> 8) & 0xFF);
            }
        }
    }
}

// Something the clock moves.
class Runner {
  public:
    virtual ~Runner() = default;
    // Moves to the virtual time `now`, collecting the events passed.
    virtual void Step(int64_t now, Firing* firing) = 0;
    // The clock was set back to `now`: keep the current position as the start.
    virtual void Rebase(int64_t now) = 0;
};

// All that the simulation shares, guarded by `mutex`. Buffers and clips have no lock of their own:
// their changing state is covered by this one too.
struct State {
    std::mutex mutex;
    std::condition_variable changed;  // a clip finished or stopped
    int64_t now = 0;                  // microseconds
    // While set, only simulated::Advance moves the clock.
    bool manual = false;
    // The real time already accounted for in the virtual clock or deliberately skipped.
    RealClock::time_point last_real = RealClock::now();
    std::shared_ptr<const Signal> signal = SignalOfEnvironment();
    LONG formats = ALL_FORMAT_BITS;
    // An entry makes its operation fail every time, not just once, until ClearFailures or Reset
    // removes it.
    std::map<simulated::Operation, ErrorInfo> failures;
    // In order of creation. Each record is shared with the buffer or clip that fills it, so it can
    // still be read after that one is gone.
    std::vector<std::shared_ptr<simulated::Played>> played;
    // Weak, so that registration does not keep a buffer or clip alive after its users have let go
    // of it.
    std::vector<std::weak_ptr<Runner>> runners;
    bool ticking = false;
};

// Made once and never destroyed: the clock thread may outlive static destruction.
State& TheState() {
    static State* state = new State;
    return *state;
}

// Called with the lock held. All runners see the same time, and the events they pass are only
// collected here, to be fired once the lock is released.
void StepAll(State& s, Firing* firing) {
    for (auto it = s.runners.begin(); it != s.runners.end();) {
        // The locked pointer keeps the runner alive through its Step, even if its last user lets
        // go of it meanwhile on another thread.
        if (auto runner = it->lock()) {
            runner->Step(s.now, firing);
            ++it;
        } else {
            it = s.runners.erase(it);
        }
    }
}

// Must be called without the simulation's lock. The mutex is not recursive, so code that reacts to
// an event by reading a buffer or its cursors could otherwise block for good. The hubs are held by
// shared pointers and so outlive their devices here.
void FireAll(const Firing& firing) {
    for (const auto& [hub, ids] : firing) hub->Fire(ids);
}

// The clock thread: while the clock runs with real time it moves it every few milliseconds.
void Tick() {
    State& s = TheState();
    for (;;) {
        // The length of the sleep need not be exact, because the step is measured: if the thread
        // wakes after 7 ms, the clock moves by 7000 microseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Firing firing;
        {
            std::lock_guard lock(s.mutex);
            const auto real = RealClock::now();
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(real - s.last_real);
            // Adds the whole microseconds counted instead of storing `real`, so the fraction cut
            // off is carried into the next round and the clock does not slowly fall behind.
            s.last_real += elapsed;
            // By now last_real has moved on, so real time that passes in manual mode is dropped
            // and not saved up.
            if (s.manual) continue;
            s.now += elapsed.count();
            StepAll(s, &firing);
        }
        FireAll(firing);
    }
}

// Registers a runner; the clock thread starts with the first one. Called with the lock held.
void AddRunner(State& s, std::shared_ptr<Runner> runner) {
    // The list takes only a weak reference, so the caller has to hand its own shared pointer on to
    // the user.
    s.runners.push_back(runner);
    if (!s.ticking) {
        s.ticking = true;
        // Real time before the first runner does not count. Without this the first tick would jump
        // by all the time since the state was made.
        s.last_real = RealClock::now();
        std::thread(Tick).detach();
    }
}

// Called with the lock held. `result` is written only when true is returned.
bool Failing(State& s, simulated::Operation operation, HRESULT* result) {
    auto it = s.failures.find(operation);
    if (it == s.failures.end()) return false;
    *result = Fail(it->second.result, it->second.number, it->second.text);
    return true;
}

// Called with the lock held. The record is listed at once, so a buffer that is never played still
// shows up as an empty stream.
std::shared_ptr<simulated::Played> NewRecord(State& s, const WaveFormat& format) {
    auto record = std::make_shared<simulated::Played>();
    record->format = format;
    s.played.push_back(record);
    return record;
}

// Where a buffer started and how far the clock has moved it since.
struct Motion {
    // The start time is in microseconds of the virtual clock, the position in bytes.
    int64_t start_time = 0;
    uint64_t start_position = 0;

    uint64_t Target(int64_t now, const WaveFormat& f) const {
        // Also keeps a negative difference from turning into a huge unsigned number below.
        if (now <= start_time) return start_position;
        // Counts whole frames from the start rather than adding up steps, so rounding does not
        // build up. At 44100 Hz, 5 ms give 220 frames (220.5 cut off), but 10 ms give 441, not
        // 440. With 4 bytes a frame the targets are 880 and 1764 bytes.
        const uint64_t blocks =
            static_cast<uint64_t>(now - start_time) * f.samples_per_sec / 1000000u;
        return start_position + blocks * f.block_align;
    }
};

// What the simulated playback and capture buffers share: the ring, how the clock moves it, and
// the events it fires. Every member takes the simulation's lock, but Step and Rebase, which run
// under it.
class SimBuffer : public Runner {
  public:
    // Without a new start the ring would stand still until the clock had caught up with the old
    // start time.
    void Rebase(int64_t now) override { motion_ = Motion{now, ring_.Position()}; }

  protected:
    SimBuffer(const BufferDesc& desc, std::shared_ptr<EventHub> hub)
        : ring_(desc.format, desc.buffer_bytes), hub_(std::move(hub)) {}

    HRESULT Notify(LONG count, const PositionNotify* table) {
        std::lock_guard lock(TheState().mutex);
        return ring_.SetNotifications(count, table);
    }
    HRESULT StartRing(bool looping) {
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        // Starting a ring that already runs must not restart its timing, so only a stopped one
        // gets a new start, counted from position 0 at the current time.
        if (!ring_.IsRunning()) motion_ = Motion{s.now, 0};
        ring_.Start(looping);
        return DS_OK;
    }
    HRESULT StopRing() {
        std::lock_guard lock(TheState().mutex);
        ring_.Stop();
        return DS_OK;
    }
    HRESULT ReadCursors(Cursors* cursors) {
        std::lock_guard lock(TheState().mutex);
        // Nothing is moved on first, so the cursors are those left by the latest step of the
        // clock, not by the real time of the call.
        return ring_.GetCursors(cursors);
    }
    // How many bytes the clock has moved a running ring on by `now` (0 when none).
    uint64_t Due(int64_t now) const {
        if (!ring_.IsRunning()) return 0;
        const uint64_t target = motion_.Target(now, ring_.Format());
        // Guards the unsigned subtraction below, and covers steps too short for another whole
        // frame.
        if (target <= ring_.Position()) return 0;
        // The clock only proposes a distance; the ring's Room decides how much of it is moved.
        return ring_.Room(target - ring_.Position());
    }
    // Moves the ring on by `n` bytes and collects the events passed.
    void Advance(uint64_t n, Firing* firing) {
        // Nothing fires here because the lock is held. The hub travels with its event ids to
        // FireAll, and a move that passes no event adds no entry.
        std::vector<LONG> passed;
        ring_.Move(n, &passed);
        if (!passed.empty()) firing->emplace_back(hub_, std::move(passed));
    }

    Ring ring_;

  private:
    // Means something only while the ring runs, which is why Due asks for that first.
    Motion motion_;
    std::shared_ptr<EventHub> hub_;
};

class SimPlaybackBuffer final : public PlaybackBuffer, public SimBuffer {
  public:
    SimPlaybackBuffer(const BufferDesc& desc, std::shared_ptr<EventHub> hub,
                      std::shared_ptr<simulated::Played> record)
        : SimBuffer(desc, std::move(hub)), record_(std::move(record)) {}

    HRESULT SetNotificationPositions(LONG count, const PositionNotify* table) override {
        return Notify(count, table);
    }
    HRESULT Play(LONG flags) override { return StartRing(flags & DSBPLAY_LOOPING); }
    HRESULT WriteBuffer(LONG offset, LONG size, const void* bytes, LONG) override {
        std::lock_guard lock(TheState().mutex);
        return ring_.Write(offset, size, bytes);
    }
    HRESULT Stop() override { return StopRing(); }
    HRESULT GetCurrentPosition(Cursors* cursors) override { return ReadCursors(cursors); }
    HRESULT GetFormat(WaveFormat* format) override { return ring_.GetFormat(format); }
    LONG BufferBytes() const override { return ring_.size(); }

    // What the device plays goes into the record.
    void Step(int64_t now, Firing* firing) override {
        const uint64_t n = Due(now);
        if (n == 0) return;
        // The old size is kept as an offset because resizing may move the storage, which would
        // leave an earlier pointer dangling.
        const size_t at = record_->bytes.size();
        record_->bytes.resize(at + n);
        // Must come before Advance, which moves the position the bytes are taken from.
        ring_.TakeOut(n, record_->bytes.data() + at);
        Advance(n, firing);
    }

  private:
    std::shared_ptr<simulated::Played> record_;
};

class SimCaptureBuffer final : public CaptureBuffer, public SimBuffer {
  public:
    SimCaptureBuffer(const BufferDesc& desc, std::shared_ptr<EventHub> hub)
        : SimBuffer(desc, std::move(hub)) {}

    HRESULT SetNotificationPositions(LONG count, const PositionNotify* table) override {
        return Notify(count, table);
    }
    HRESULT Start(LONG flags) override { return StartRing(flags & DSCBSTART_LOOPING); }
    HRESULT GetCurrentPosition(Cursors* cursors) override { return ReadCursors(cursors); }
    HRESULT ReadBuffer(LONG offset, LONG size, void* bytes, LONG flags) override {
        std::lock_guard lock(TheState().mutex);
        return ring_.Read(offset, size, bytes, flags);
    }
    HRESULT Stop() override { return StopRing(); }
    HRESULT GetFormat(WaveFormat* format) override { return ring_.GetFormat(format); }
    LONG BufferBytes() const override { return ring_.size(); }

    // The device captures the simulation's signal.
    void Step(int64_t now, Firing* firing) override {
        const uint64_t n = Due(now);
        if (n == 0) return;
        const WaveFormat& f = ring_.Format();
        std::vector<BYTE> bytes(n);
        // The position in bytes becomes a frame number: byte 8820 at 4 bytes a frame is frame
        // 2205. The signal is looked up at each step, so a new one set by SetSignal is heard by
        // captures already running.
        Generate(*TheState().signal, f, ring_.Position() / f.block_align, n / f.block_align,
                 bytes.data());
        // The bytes go in before the position moves and events are collected, so whoever an event
        // wakes finds the data in place.
        ring_.PutIn(bytes.data(), n);
        Advance(n, firing);
    }
};

class SimPlaybackDevice final : public PlaybackDevice {
  public:
    explicit SimPlaybackDevice(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}

    HRESULT SetCooperativeLevel(ULONGLONG, LONG) override { return DS_OK; }

    HRESULT CreateSoundBuffer(const BufferDesc& desc,
                              std::shared_ptr<PlaybackBuffer>* buffer) override {
        if (!buffer) return Fail(DSERR_INVALIDPARAM, "no place for the buffer");
        // Cleared first, so the caller holds no old buffer when any check below fails.
        buffer->reset();
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        HRESULT failure;
        // A failure that was asked for comes before the check of the description, so it is
        // reported even for a bad one.
        if (Failing(s, simulated::Operation::kCreatePlaybackBuffer, &failure)) return failure;
        // Checked before NewRecord, so a refused buffer leaves no stream behind in the list.
        if (HRESULT hr = CheckBufferDesc(desc, 8); FAILED(hr)) return hr;
        auto made = std::make_shared<SimPlaybackBuffer>(desc, hub_, NewRecord(s, desc.format));
        AddRunner(s, made);
        *buffer = made;
        return DS_OK;
    }

  private:
    std::shared_ptr<EventHub> hub_;
};

class SimCaptureDevice final : public CaptureDevice {
  public:
    explicit SimCaptureDevice(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}

    HRESULT GetCaps(CaptureCaps* caps) override {
        if (!caps) return Fail(DSERR_INVALIDPARAM, "no place for the capabilities");
        std::lock_guard lock(TheState().mutex);
        caps->flags = 0;
        caps->formats = TheState().formats;
        caps->channels = 2;
        return DS_OK;
    }

    HRESULT CreateCaptureBuffer(const BufferDesc& desc,
                                std::shared_ptr<CaptureBuffer>* buffer) override {
        if (!buffer) return Fail(DSERR_INVALIDPARAM, "no place for the buffer");
        buffer->reset();
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        HRESULT failure;
        if (Failing(s, simulated::Operation::kCreateCaptureBuffer, &failure)) return failure;
        if (HRESULT hr = CheckBufferDesc(desc, 2); FAILED(hr)) return hr;
        // A format without a bit of its own is let through. Only one that has a bit missing from
        // the offered set is refused.
        const LONG bit = BitOfFormat(desc.format);
        if (bit && !(bit & s.formats))
            return Fail(DSERR_BADFORMAT, "the capture device does not offer this format");
        auto made = std::make_shared<SimCaptureBuffer>(desc, hub_);
        AddRunner(s, made);
        *buffer = made;
        return DS_OK;
    }

  private:
    std::shared_ptr<EventHub> hub_;
};

// A sound played from a source without a ring. The clock pulls pieces from the source and copies
// them into the record, while users wait for the end or stop it early.
class SimClip final : public Clip, public Runner {
  public:
    SimClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
            std::shared_ptr<simulated::Played> record, int64_t now)
        : format_(format),
          source_(std::move(source)),
          record_(std::move(record)),
          motion_{now, 0},
          piece_(kPiece / format.block_align * format.block_align) {
        // The first piece: a sound without one has ended before it started.
        Pull();
        // Nobody can be waiting yet, so no notification is needed.
        finished_ = ahead_.empty();
    }

    bool Wait() override {
        State& s = TheState();
        // Returns true when the sound played to its end and false when it was stopped. Waiting
        // releases the lock, which lets the clock go on; with a manual clock another thread has to
        // call Advance.
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [this] { return finished_ || stopped_; });
        return finished_;
    }
    void Stop() override {
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        // Stopping after the end changes nothing, so Wait still reports a finished sound.
        if (finished_) return;
        stopped_ = true;
        source_ = nullptr;  // a stopped clip reads nothing more
        s.changed.notify_all();
    }
    bool Finished() const override {
        std::lock_guard lock(TheState().mutex);
        return finished_;
    }

    // Plays what the clock has made due, pulling it from the source piece by piece.
    void Step(int64_t now, Firing*) override {
        if (finished_ || stopped_) return;
        const uint64_t target = motion_.Target(now, format_);
        // One step may need several pieces. With 4-byte frames and a target of 40000 bytes on a
        // fresh clip, a long source gives 16384, 16384 and then 7232 bytes, and the rest of the
        // third piece waits for the next step.
        while (played_ < target) {
            if (ahead_at_ == ahead_.size() && !Pull()) break;
            const size_t n = static_cast<size_t>(
                std::min<uint64_t>(target - played_, ahead_.size() - ahead_at_));
            const auto from = ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_);
            record_->bytes.insert(record_->bytes.end(), from,
                                  from + static_cast<std::ptrdiff_t>(n));
            ahead_at_ += n;
            played_ += n;
        }
        // A short last piece has already cleared source_, so the clip finishes in the step that
        // plays its last byte. A sound of exactly 16384 bytes in 4-byte frames ends later, when a
        // further pull comes back empty.
        if (!source_ && ahead_at_ == ahead_.size()) {
            finished_ = true;
            TheState().changed.notify_all();
        }
    }
    void Rebase(int64_t now) override { motion_ = Motion{now, played_}; }

  private:
    // Bytes pulled from the source at a time.
    static constexpr size_t kPiece = 16384;

    // The next piece of the sound; false when there is none. A short piece is the last one.
    bool Pull() {
        // Overwrites the piece held, so it may be called only once that piece has been played in
        // full.
        ahead_.clear();
        ahead_at_ = 0;
        if (!source_) return false;
        ahead_.resize(piece_);
        // Runs with the simulation's lock held, both here and from the constructor, so a source
        // must not call anything that takes that lock.
        ahead_.resize(source_->Read(ahead_.data(), ahead_.size()));
        if (ahead_.size() < piece_) source_ = nullptr;
        return !ahead_.empty();
    }

    WaveFormat format_;
    std::shared_ptr<ClipSource> source_;  // null once the sound has ended or the clip stopped
    std::shared_ptr<simulated::Played> record_;
    Motion motion_;
    // kPiece rounded down to whole frames: 16384 for 4-byte frames, 16380 for 6-byte ones. A full
    // read therefore never splits a frame.
    size_t piece_;
    std::vector<BYTE> ahead_;  // the piece pulled last; played up to ahead_at_
    size_t ahead_at_ = 0;
    // Bytes played since the clip began, across all pieces; compared with the target from the
    // clock.
    uint64_t played_ = 0;
    // At most one of finished_ and stopped_ is ever set: Stop leaves a finished clip alone, and
    // Step leaves a stopped one alone.
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace

HRESULT SimOpenPlayback(std::shared_ptr<EventHub> hub, std::shared_ptr<PlaybackDevice>* device) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    HRESULT failure;
    if (Failing(s, simulated::Operation::kOpenPlayback, &failure)) return failure;
    *device = std::make_shared<SimPlaybackDevice>(std::move(hub));
    return DS_OK;
}

HRESULT SimOpenCapture(std::shared_ptr<EventHub> hub, std::shared_ptr<CaptureDevice>* device) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    HRESULT failure;
    if (Failing(s, simulated::Operation::kOpenCapture, &failure)) return failure;
    *device = std::make_shared<SimCaptureDevice>(std::move(hub));
    return DS_OK;
}

// The first piece is read from the source before this returns. An empty sound is no error: its
// clip is simply finished from the start.
HRESULT SimPlayClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
                    std::shared_ptr<Clip>* clip) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    HRESULT failure;
    // Clips have no operation of their own to fail; they share the one for opening playback.
    if (Failing(s, simulated::Operation::kOpenPlayback, &failure)) return failure;
    auto made = std::make_shared<SimClip>(format, std::move(source), NewRecord(s, format), s.now);
    AddRunner(s, made);
    *clip = made;
    return DS_OK;
}

}  // namespace detail

namespace simulated {

using detail::TheState;

void Reset(Clock clock) {
    // Loaded before the lock is taken, since it may read a whole file.
    auto signal = detail::SignalOfEnvironment();
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.now = 0;
    s.manual = clock == Clock::kManual;
    s.last_real = detail::RealClock::now();
    s.signal = std::move(signal);
    s.formats = ALL_FORMAT_BITS;
    s.failures.clear();
    // Buffers and clips still alive keep writing to their old records, but those no longer appear
    // in PlayedStreams.
    s.played.clear();
    // Their start times belong to the old clock. A buffer started at 3000000 microseconds would
    // otherwise stand still for the first three seconds after the reset.
    for (auto& weak : s.runners)
        if (auto runner = weak.lock()) runner->Rebase(0);
}

// The clock stops where it is. Only Reset can return it to real time.
void ManualClock() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.manual = true;
}

void Advance(std::chrono::microseconds step) {
    // Apart from Reset, the clock never goes back.
    if (step.count() <= 0) return;
    auto& s = TheState();
    detail::Firing firing;
    {
        std::lock_guard lock(s.mutex);
        s.now += step.count();
        detail::StepAll(s, &firing);
    }
    // Fired on the caller's thread with the lock released, so the events of this step have been
    // handed to their hubs when Advance returns.
    detail::FireAll(firing);
}

std::chrono::microseconds Now() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    return std::chrono::microseconds(s.now);
}

bool SetSignal(const std::string& signal) {
    auto loaded = detail::LoadSignal(signal);
    // A spec that cannot be used leaves the current signal in place.
    if (!loaded) return false;
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.signal = std::move(loaded);
    return true;
}

void SetCaptureFormats(LONG format_bits) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    // Applies to capabilities asked for and capture buffers made from now on; existing buffers
    // keep running.
    s.formats = format_bits & ALL_FORMAT_BITS;
}

void FailOperation(Operation operation, HRESULT result, LONG number, const std::string& text) {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    // A second call for the same operation replaces the first.
    s.failures[operation] = ErrorInfo{result, number, text};
}

void ClearFailures() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    s.failures.clear();
}

std::vector<Played> PlayedStreams() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    std::vector<Played> copy;
    // Copies the bytes themselves, so the caller can examine them without the lock while the clock
    // goes on recording.
    for (const auto& record : s.played) copy.push_back(*record);
    return copy;
}

void ClearPlayed() {
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    // Empties the records but keeps them listed, unlike Reset, so streams still playing go on
    // being recorded where PlayedStreams can see them.
    for (auto& record : s.played) record->bytes.clear();
}

}  // namespace simulated
}  // namespace sound
