// The PulseAudio backend: one threaded main loop and context per device or clip; capture and
// playback buffers are streams fed from and into a circular buffer on the main loop's thread.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "internal.h"

namespace sound::detail {
namespace {

constexpr pa_usec_t kConnectTimeout = 5 * PA_USEC_PER_SEC;
// The server holds a fifth of a second of a playback buffer: enough that a busy machine does
// not starve it, little enough that positions stay close to what is heard.
constexpr pa_usec_t kPlaybackLatency = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackRequest = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kCaptureFragment = 10 * PA_USEC_PER_MSEC;

// Which way a stream moves sound: to the default sink, or from the default source.
enum class Direction { kPlayback, kCapture };

class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

HRESULT ServerFailure(HRESULT result, int error) {
    if (error == PA_OK) error = PA_ERR_UNKNOWN;
    return Fail(result, error, pa_strerror(error));
}

// The server a connection goes to, as a person would name it: the address the environment
// gives libpulse, else its own default.
std::string ServerName() {
    const char* address = std::getenv("PULSE_SERVER");
    if (address && *address) return address;
    return "the default PulseAudio server";
}

// A connection that failed: the server's error number, and a text that says which server was
// not reached (or refused) and why.
HRESULT ConnectFailure(int error) {
    if (error == PA_OK) error = PA_ERR_UNKNOWN;
    const std::string reason = pa_strerror(error);
    switch (error) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_TIMEOUT:
        case PA_ERR_INVALIDSERVER:
            return Fail(DSERR_NODRIVER, error,
                        "No sound server was reached at " + ServerName() + " (" + reason + ")");
        default:
            return Fail(
                DSERR_NODRIVER, error,
                "The sound server at " + ServerName() + " refused the connection (" + reason + ")");
    }
}

pa_sample_spec SpecOf(const WaveFormat& format) {
    pa_sample_spec spec{};
    spec.format = format.bits_per_sample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = format.samples_per_sec;
    spec.channels = static_cast<uint8_t>(format.channels);
    return spec;
}

// A connection to the server: a main loop thread and a context.
class Connection {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() {
        if (!loop_) return;
        if (context_) {
            LoopLock lock(loop_);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    // Connects without ever starting a server; fails with the server's reason.
    static HRESULT Open(std::shared_ptr<Connection>* out) {
        auto c = std::make_shared<Connection>();
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return Fail(DSERR_OUTOFMEMORY, "out of memory");
        c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "platform-sound");
        if (!c->context_) return Fail(DSERR_OUTOFMEMORY, "out of memory");
        pa_context_set_state_callback(c->context_, &Connection::Signal, c->loop_);
        if (pa_threaded_mainloop_start(c->loop_) < 0)
            return Fail(DSERR_GENERIC, "the sound thread could not start");

        LoopLock lock(c->loop_);
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return ConnectFailure(pa_context_errno(c->context_));
        // A server that accepts the connection but never answers fails after a while.
        struct Timer {
            bool expired = false;
            pa_threaded_mainloop* loop;
        } timer{false, c->loop_};
        pa_time_event* timeout = pa_context_rttime_new(
            c->context_, pa_rtclock_now() + kConnectTimeout,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->expired = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        HRESULT result = DS_OK;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(c->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                result = ConnectFailure(pa_context_errno(c->context_));
                break;
            }
            if (timer.expired) {
                result = ConnectFailure(PA_ERR_TIMEOUT);
                break;
            }
            pa_threaded_mainloop_wait(c->loop_);
        }
        if (timeout) pa_threaded_mainloop_get_api(c->loop_)->time_free(timeout);
        if (FAILED(result)) return result;
        *out = std::move(c);
        return DS_OK;
    }

    pa_threaded_mainloop* Loop() const { return loop_; }
    pa_context* Context() const { return context_; }

    // Runs `operation` to its end; the lock is held.
    void Await(pa_operation* operation) {
        if (!operation) return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(operation);
    }

    // The default sink or source of the server; empty when it has none. The lock is held.
    std::string DefaultDevice(Direction direction) {
        struct Query {
            Connection* self;
            bool capture;
            std::string name;
        } query{this, direction == Direction::kCapture, {}};
        Await(pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* q = static_cast<Query*>(data);
                const char* name =
                    info ? (q->capture ? info->default_source_name : info->default_sink_name)
                         : nullptr;
                if (name) q->name = name;
                pa_threaded_mainloop_signal(q->self->loop_, 0);
            },
            &query));
        return query.name;
    }

    // Connects `stream` and waits until it is ready; fails with the server's reason.
    HRESULT AwaitStream(pa_stream* stream) {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) return DS_OK;
            if (!PA_STREAM_IS_GOOD(state))
                return ServerFailure(DSERR_GENERIC, pa_context_errno(context_));
            pa_threaded_mainloop_wait(loop_);
        }
    }

    static void Signal(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void SignalStream(pa_stream*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

  private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Opens a connection whose server has a default sink (playback) or source (capture).
HRESULT OpenDevice(Direction direction, std::shared_ptr<Connection>* out) {
    std::shared_ptr<Connection> connection;
    if (HRESULT hr = Connection::Open(&connection); FAILED(hr)) return hr;
    {
        LoopLock lock(connection->Loop());
        if (connection->DefaultDevice(direction).empty())
            return ServerFailure(DSERR_NODRIVER, PA_ERR_NOENTITY);
    }
    *out = std::move(connection);
    return DS_OK;
}

// A stream of the connection, made and connected corked; released under the loop's lock.
class Stream {
  public:
    explicit Stream(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    ~Stream() { Release(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    HRESULT Connect(const WaveFormat& format, Direction direction, const pa_buffer_attr& attributes,
                    void* owner, pa_stream_request_cb_t request) {
        const bool capture = direction == Direction::kCapture;
        LoopLock lock(connection_->Loop());
        const pa_sample_spec spec = SpecOf(format);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
        stream_ =
            pa_stream_new(connection_->Context(), capture ? "capture" : "playback", &spec, &map);
        if (!stream_)
            return ServerFailure(DSERR_BADFORMAT, pa_context_errno(connection_->Context()));
        pa_stream_set_state_callback(stream_, &Connection::SignalStream, connection_->Loop());
        if (capture)
            pa_stream_set_read_callback(stream_, request, owner);
        else
            pa_stream_set_write_callback(stream_, request, owner);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        const int r = capture ? pa_stream_connect_record(stream_, nullptr, &attributes, flags)
                              : pa_stream_connect_playback(stream_, nullptr, &attributes, flags,
                                                           nullptr, nullptr);
        if (r < 0) return ServerFailure(DSERR_GENERIC, pa_context_errno(connection_->Context()));
        return connection_->AwaitStream(stream_);
    }

    void Release() {
        if (!stream_) return;
        LoopLock lock(connection_->Loop());
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Corks (pauses) or uncorks the stream; the lock is held.
    void Cork(bool cork) {
        if (pa_operation* o = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(o);
    }
    void Flush() {
        if (pa_operation* o = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(o);
    }

    pa_stream* get() const { return stream_; }
    // The connection the stream belongs to.
    Connection& Link() const { return *connection_; }

  private:
    std::shared_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;
};

// What the playback and capture buffers share: the ring under its lock, the stream that moves it
// and the events it fires.
class PulseBuffer {
  protected:
    PulseBuffer(std::shared_ptr<Connection> connection, std::shared_ptr<EventHub> hub,
                const BufferDesc& desc)
        : hub_(std::move(hub)),
          ring_(desc.format, desc.buffer_bytes),
          stream_(std::move(connection)) {}

    HRESULT Notify(LONG count, const PositionNotify* table) {
        std::lock_guard lock(mutex_);
        return ring_.SetNotifications(count, table);
    }
    // Starts the ring; whether it was running already. The caller holds the loop's lock.
    bool StartRing(bool looping) {
        std::lock_guard lock(mutex_);
        const bool was_running = ring_.IsRunning();
        ring_.Start(looping);
        return was_running;
    }
    HRESULT StopStream() {
        LoopLock loop(stream_.Link().Loop());
        stream_.Cork(true);
        stream_.Flush();
        std::lock_guard lock(mutex_);
        ring_.Stop();
        return DS_OK;
    }
    HRESULT ReadCursors(Cursors* cursors, uint64_t queued = 0) {
        std::lock_guard lock(mutex_);
        return ring_.GetCursors(cursors, queued);
    }

    std::shared_ptr<EventHub> hub_;
    std::mutex mutex_;
    Ring ring_;
    Stream stream_;  // released first (by the buffers): no callback runs after it
};

class PulsePlaybackBuffer final : public PlaybackBuffer, PulseBuffer {
  public:
    PulsePlaybackBuffer(std::shared_ptr<Connection> connection, std::shared_ptr<EventHub> hub,
                        const BufferDesc& desc)
        : PulseBuffer(std::move(connection), std::move(hub), desc) {}
    // The stream goes first: its callbacks call this buffer.
    ~PulsePlaybackBuffer() override { stream_.Release(); }

    HRESULT Connect() {
        const pa_sample_spec spec = SpecOf(ring_.Format());
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackLatency, &spec));
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackRequest, &spec));
        attributes.fragsize = static_cast<uint32_t>(-1);
        return stream_.Connect(ring_.Format(), Direction::kPlayback, attributes, this, &OnWrite);
    }

    HRESULT SetNotificationPositions(LONG count, const PositionNotify* table) override {
        return Notify(count, table);
    }

    HRESULT Play(LONG flags) override {
        LoopLock loop(stream_.Link().Loop());
        if (!StartRing(flags & DSBPLAY_LOOPING)) {
            // The server asked for data while the buffer was stopped; give it now.
            const size_t writable = pa_stream_writable_size(stream_.get());
            if (writable != static_cast<size_t>(-1) && writable > 0) Feed(stream_.get(), writable);
            stream_.Cork(false);
        }
        return DS_OK;
    }

    HRESULT WriteBuffer(LONG offset, LONG size, const void* bytes, LONG) override {
        std::lock_guard lock(mutex_);
        return ring_.Write(offset, size, bytes);
    }

    HRESULT Stop() override { return StopStream(); }

    // The write cursor is where the buffer hands bytes to the server; the play cursor trails it
    // by what the server has not played yet (its buffer and the sink's latency).
    HRESULT GetCurrentPosition(Cursors* cursors) override {
        LoopLock loop(stream_.Link().Loop());
        uint64_t queued = 0;
        // Fresh figures from the server (one round trip): what it holds and the sink's latency.
        stream_.Link().Await(pa_stream_update_timing_info(
            stream_.get(),
            [](pa_stream*, int, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            stream_.Link().Loop()));
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_.get(), &latency, &negative) == 0 && !negative) {
            const pa_sample_spec spec = SpecOf(ring_.Format());
            queued = pa_usec_to_bytes(latency, &spec);
        }
        return ReadCursors(cursors, queued);
    }
    HRESULT GetFormat(WaveFormat* format) override { return ring_.GetFormat(format); }
    LONG BufferBytes() const override { return ring_.size(); }

  private:
    static void OnWrite(pa_stream* stream, size_t wanted, void* self) {
        static_cast<PulsePlaybackBuffer*>(self)->Feed(stream, wanted);
    }

    // Hands the server up to `wanted` bytes from the play position on. The loop's lock is held.
    void Feed(pa_stream* stream, size_t wanted) {
        std::vector<LONG> passed;
        {
            std::lock_guard lock(mutex_);
            const size_t frame = ring_.Format().block_align;
            size_t n = static_cast<size_t>(ring_.Room(wanted)) / frame * frame;
            if (n == 0) return;
            void* data = nullptr;
            if (pa_stream_begin_write(stream, &data, &n) < 0 || !data) return;
            ring_.TakeOut(n, static_cast<BYTE*>(data));
            ring_.Move(n, &passed);
            pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE);
        }
        hub_->Fire(passed);
    }
};

class PulseCaptureBuffer final : public CaptureBuffer, PulseBuffer {
  public:
    PulseCaptureBuffer(std::shared_ptr<Connection> connection, std::shared_ptr<EventHub> hub,
                       const BufferDesc& desc)
        : PulseBuffer(std::move(connection), std::move(hub), desc) {}
    // The stream goes first: its callbacks call this buffer.
    ~PulseCaptureBuffer() override { stream_.Release(); }

    HRESULT Connect() {
        const pa_sample_spec spec = SpecOf(ring_.Format());
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(-1);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kCaptureFragment, &spec));
        return stream_.Connect(ring_.Format(), Direction::kCapture, attributes, this, &OnRead);
    }

    HRESULT SetNotificationPositions(LONG count, const PositionNotify* table) override {
        return Notify(count, table);
    }

    HRESULT Start(LONG flags) override {
        LoopLock loop(stream_.Link().Loop());
        if (!StartRing(flags & DSCBSTART_LOOPING)) stream_.Cork(false);
        return DS_OK;
    }

    HRESULT GetCurrentPosition(Cursors* cursors) override { return ReadCursors(cursors); }

    HRESULT ReadBuffer(LONG offset, LONG size, void* bytes, LONG flags) override {
        std::lock_guard lock(mutex_);
        return ring_.Read(offset, size, bytes, flags);
    }

    HRESULT Stop() override { return StopStream(); }

    HRESULT GetFormat(WaveFormat* format) override { return ring_.GetFormat(format); }
    LONG BufferBytes() const override { return ring_.size(); }

  private:
    static void OnRead(pa_stream* stream, size_t, void* self) {
        static_cast<PulseCaptureBuffer*>(self)->Drain(stream);
    }

    // Takes every fragment the server has delivered into the buffer. The loop's lock is held.
    void Drain(pa_stream* stream) {
        std::vector<LONG> passed;
        for (;;) {
            const void* data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(stream, &data, &n) < 0 || n == 0) break;
            {
                std::lock_guard lock(mutex_);
                const uint64_t m = ring_.Room(n);
                ring_.PutIn(static_cast<const BYTE*>(data), m);  // a hole reads as silence
                ring_.Move(m, &passed);
            }
            pa_stream_drop(stream);
        }
        hub_->Fire(passed);
    }
};

// Makes a buffer of type B on the connection for a checked description and connects its stream;
// *buffer stays empty on failure.
template <class B, class Base>
HRESULT MakeConnectedBuffer(const std::shared_ptr<Connection>& connection,
                            const std::shared_ptr<EventHub>& hub, const BufferDesc& desc,
                            WORD max_channels, std::shared_ptr<Base>* buffer) {
    if (!buffer) return Fail(DSERR_INVALIDPARAM, "no place for the buffer");
    buffer->reset();
    if (HRESULT hr = CheckBufferDesc(desc, max_channels); FAILED(hr)) return hr;
    auto made = std::make_shared<B>(connection, hub, desc);
    if (HRESULT hr = made->Connect(); FAILED(hr)) return hr;
    *buffer = std::move(made);
    return DS_OK;
}

// A device of the connection: the buffers it makes share the connection and the events of the
// root.
template <class Device>
class PulseDevice : public Device {
  public:
    PulseDevice(std::shared_ptr<Connection> connection, std::shared_ptr<EventHub> hub)
        : connection_(std::move(connection)), hub_(std::move(hub)) {}

  protected:
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<EventHub> hub_;
};

class PulsePlaybackDevice final : public PulseDevice<PlaybackDevice> {
  public:
    using PulseDevice::PulseDevice;

    HRESULT SetCooperativeLevel(ULONGLONG, LONG) override { return DS_OK; }

    HRESULT CreateSoundBuffer(const BufferDesc& desc,
                              std::shared_ptr<PlaybackBuffer>* buffer) override {
        return MakeConnectedBuffer<PulsePlaybackBuffer>(connection_, hub_, desc, 8, buffer);
    }
};

class PulseCaptureDevice final : public PulseDevice<CaptureDevice> {
  public:
    using PulseDevice::PulseDevice;

    // The server takes 8-bit and 16-bit samples at every rate of the twelve formats.
    HRESULT GetCaps(CaptureCaps* caps) override {
        if (!caps) return Fail(DSERR_INVALIDPARAM, "no place for the capabilities");
        caps->flags = 0;
        caps->formats = 0;
        for (LONG bit = 1; bit <= ALL_FORMAT_BITS; bit <<= 1) {
            WaveFormat format;
            FormatOfBit(bit, &format);
            const pa_sample_spec spec = SpecOf(format);
            if (pa_sample_spec_valid(&spec)) caps->formats |= bit;
        }
        caps->channels = 2;
        return DS_OK;
    }

    HRESULT CreateCaptureBuffer(const BufferDesc& desc,
                                std::shared_ptr<CaptureBuffer>* buffer) override {
        return MakeConnectedBuffer<PulseCaptureBuffer>(connection_, hub_, desc, 2, buffer);
    }
};

class PulseClip final : public Clip {
  public:
    PulseClip(std::shared_ptr<Connection> connection, const WaveFormat& format,
              std::shared_ptr<ClipSource> source)
        : format_(format), source_(std::move(source)), stream_(std::move(connection)) {}
    ~PulseClip() override { stream_.Release(); }

    HRESULT Start() {
        // The server holds as little as a playback buffer does: a short sound is heard and
        // drained in about its own length, and a stop silences it at once.
        const pa_sample_spec spec = SpecOf(format_);
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackLatency, &spec));
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackRequest, &spec));
        attributes.fragsize = static_cast<uint32_t>(-1);
        if (HRESULT hr = stream_.Connect(format_, Direction::kPlayback, attributes, this, &OnWrite);
            FAILED(hr))
            return hr;
        LoopLock loop(stream_.Link().Loop());
        pa_stream_set_state_callback(stream_.get(), &OnState, this);
        const size_t writable = pa_stream_writable_size(stream_.get());
        if (writable != static_cast<size_t>(-1)) Feed(writable);
        stream_.Cork(false);
        return DS_OK;
    }

    bool Wait() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_ || stopped_; });
        return finished_;
    }

    void Stop() override {
        LoopLock loop(stream_.Link().Loop());
        {
            std::lock_guard lock(mutex_);
            if (finished_ || stopped_) return;
            stopped_ = true;
        }
        stream_.Cork(true);
        stream_.Flush();
        source_ = nullptr;  // nothing more is read: the file closes now
        changed_.notify_all();
    }

    bool Finished() const override {
        std::lock_guard lock(mutex_);
        return finished_;
    }

  private:
    static void OnWrite(pa_stream*, size_t wanted, void* self) {
        static_cast<PulseClip*>(self)->Feed(wanted);
    }

    static void OnState(pa_stream* stream, void* self) {
        auto* clip = static_cast<PulseClip*>(self);
        pa_threaded_mainloop_signal(clip->stream_.Link().Loop(), 0);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
        clip->End(false);
    }

    static void OnDrained(pa_stream*, int success, void* self) {
        static_cast<PulseClip*>(self)->End(success != 0);
    }

    void End(bool played) {
        {
            std::lock_guard lock(mutex_);
            if (finished_ || stopped_) return;
            (played ? finished_ : stopped_) = true;
        }
        changed_.notify_all();
    }

    // Hands the server up to `wanted` bytes more, pulled from the source into the server's own
    // memory; after the last one, waits for them to be heard. The loop's lock is held.
    void Feed(size_t wanted) {
        if (draining_) return;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
        }
        const size_t frame = format_.block_align;
        bool ended = false;
        while (!ended && wanted >= frame) {
            void* data = nullptr;
            size_t n = wanted / frame * frame;
            if (pa_stream_begin_write(stream_.get(), &data, &n) < 0 || !data) break;
            n = n / frame * frame;
            if (n == 0) {
                pa_stream_cancel_write(stream_.get());
                break;
            }
            const size_t got = source_->Read(static_cast<BYTE*>(data), n);
            if (got > 0)
                pa_stream_write(stream_.get(), data, got, nullptr, 0, PA_SEEK_RELATIVE);
            else
                pa_stream_cancel_write(stream_.get());
            ended = got < n;
            wanted -= std::min(wanted, got);
        }
        if (ended) {
            draining_ = true;
            source_ = nullptr;  // the file closes as soon as its last piece is read
            if (pa_operation* o = pa_stream_drain(stream_.get(), &OnDrained, this))
                pa_operation_unref(o);
            else
                End(false);
        }
    }

    WaveFormat format_;
    std::shared_ptr<ClipSource> source_;
    bool draining_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool stopped_ = false;
    Stream stream_;
};

}  // namespace

HRESULT PulseOpenPlayback(std::shared_ptr<EventHub> hub, std::shared_ptr<PlaybackDevice>* device) {
    std::shared_ptr<Connection> connection;
    if (HRESULT hr = OpenDevice(Direction::kPlayback, &connection); FAILED(hr)) return hr;
    *device = std::make_shared<PulsePlaybackDevice>(std::move(connection), std::move(hub));
    return DS_OK;
}

HRESULT PulseOpenCapture(std::shared_ptr<EventHub> hub, std::shared_ptr<CaptureDevice>* device) {
    std::shared_ptr<Connection> connection;
    if (HRESULT hr = OpenDevice(Direction::kCapture, &connection); FAILED(hr)) return hr;
    *device = std::make_shared<PulseCaptureDevice>(std::move(connection), std::move(hub));
    return DS_OK;
}

HRESULT PulsePlayClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
                      std::shared_ptr<Clip>* clip) {
    std::shared_ptr<Connection> connection;
    if (HRESULT hr = OpenDevice(Direction::kPlayback, &connection); FAILED(hr)) return hr;
    auto made = std::make_shared<PulseClip>(std::move(connection), format, std::move(source));
    if (HRESULT hr = made->Start(); FAILED(hr)) return hr;
    *clip = std::move(made);
    return DS_OK;
}

}  // namespace sound::detail
