// Pieces shared by the backends of the sound layer: the thread's error record, the circular
// buffer with its notification table, and the table of events of a root.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/dxsound.h"

namespace sound::detail {

// Records a failure as the thread's last error and returns `result`.
HRESULT Fail(HRESULT result, LONG number, std::string text);
// A failure of our own: the number is the result itself.
HRESULT Fail(HRESULT result, std::string text);

// A PCM format that buffers accept: tag 1, 8 or 16 bits, 1 to `max_channels` channels,
// 1000 to 192000 samples per second, block align matching channels and bits.
bool IsPlayableFormat(const WaveFormat& format, WORD max_channels);
// The byte that fills a silent buffer: 0x80 for 8-bit samples, 0 for 16-bit ones.
BYTE SilenceByte(const WaveFormat& format);

// The events of one root. Shared with the buffers made under that root, which fire events from
// audio threads: firing looks up the event's poster and posts one piece of work per passing;
// the work looks the event up again when it runs, so a destroyed event calls nothing.
class EventHub : public std::enable_shared_from_this<EventHub> {
  public:
    void SetPoster(Poster poster);
    LONG Create(std::shared_ptr<EventSink> sink);
    bool Destroy(LONG id);
    // Posts the callbacks of `ids`, in order. Called without holding a buffer's lock.
    void Fire(const std::vector<LONG>& ids);

  private:
    struct Event {
        std::shared_ptr<EventSink> sink;
        Poster poster;
    };
    std::mutex mutex_;
    Poster poster_;
    std::map<LONG, Event> events_;
    LONG next_ = 1;
};

// The bytes and the position of a circular buffer. Not locked: its owner locks.
class Ring {
  public:
    Ring(const WaveFormat& format, LONG bytes);

    const WaveFormat& Format() const { return format_; }
    LONG size() const { return static_cast<LONG>(data_.size()); }
    // Bytes moved since the buffer started, not wrapped.
    uint64_t Position() const { return position_; }
    LONG Offset() const { return static_cast<LONG>(position_ % data_.size()); }

    bool IsRunning() const { return running_; }
    // Starts from offset 0; a running buffer keeps running where it is.
    void Start(bool looping);
    void Stop();

    HRESULT SetNotifications(LONG count, const PositionNotify* table);

    // How many of `wanted` bytes the buffer can still move: all while looping, else up to its end.
    uint64_t Room(uint64_t wanted) const;
    // Copies `count` bytes from the current offset on (wrapping) into `out`.
    void TakeOut(uint64_t count, BYTE* out) const;
    // Copies `count` bytes to the current offset on (wrapping); a null `in` writes silence.
    void PutIn(const BYTE* in, uint64_t count);
    // Moves the position on by `count` bytes and appends the ids of the notification offsets
    // passed, in the order they are passed. Offset o is passed each time the position moves
    // from below k x size + o to it or beyond (k = 0, 1, ...): offset 0 is first passed at the
    // first wrap. A buffer that does not loop stops at its end.
    void Move(uint64_t count, std::vector<LONG>* passed);

    HRESULT Write(LONG offset, LONG size, const void* bytes);
    HRESULT Read(LONG offset, LONG size, void* bytes, LONG flags) const;

    // What a buffer's GetFormat and GetCurrentPosition answer: the format, and the cursors.
    // The second is the current offset; the first trails it by `queued` bytes (a playback
    // device's bytes handed over but not yet heard; never further back than the start).
    HRESULT GetFormat(WaveFormat* format) const;
    HRESULT GetCursors(Cursors* cursors, uint64_t queued = 0) const;

  private:
    WaveFormat format_;
    std::vector<BYTE> data_;
    std::vector<PositionNotify> notify_;
    uint64_t position_ = 0;
    bool running_ = false;
    bool looping_ = false;
};

// Checks a buffer description: a playable format and a size of at least one block.
HRESULT CheckBufferDesc(const BufferDesc& desc, WORD max_channels);

// The backends.
HRESULT PulseOpenPlayback(std::shared_ptr<EventHub> hub, std::shared_ptr<PlaybackDevice>* device);
HRESULT PulseOpenCapture(std::shared_ptr<EventHub> hub, std::shared_ptr<CaptureDevice>* device);
HRESULT PulsePlayClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
                      std::shared_ptr<Clip>* clip);
HRESULT SimOpenPlayback(std::shared_ptr<EventHub> hub, std::shared_ptr<PlaybackDevice>* device);
HRESULT SimOpenCapture(std::shared_ptr<EventHub> hub, std::shared_ptr<CaptureDevice>* device);
HRESULT SimPlayClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
                    std::shared_ptr<Clip>* clip);

}  // namespace sound::detail
