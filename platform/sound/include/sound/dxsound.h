// The sound layer: capture and playback devices with circular buffers, position notifications
// and the events that deliver them, in the object model that the level meter programs against.
//
//   root (one per thread)
//     ├─ playback device ── playback buffer (circular, looping play, write at offset 0)
//     ├─ capture device  ── capture buffer  (circular, looping capture, cursor pair, read)
//     └─ events: id -> callback object, DXCallback(id) when a buffer passes a notification offset
//
// Two backends serve the same objects:
//   - PulseAudio (the default): capture from the default source, playback to the default sink,
//     in the format asked. libpulse never starts a server of its own.
//   - simulated (PLATFORM_SOUND=simulated): capture from a signal (silence, a wave file or a
//     tone), playback into a recorder, positions driven by a virtual clock (see namespace
//     sound::simulated below).
// The backend is chosen when a device is opened, from PLATFORM_SOUND at that moment.
//
// Threads: every object belongs to the thread that made its root; its methods are called on that
// thread. Notifications never run on an audio thread: each passing of a notification offset is
// handed to the root's poster as one piece of work, and the callback runs where the poster runs
// it (for a control: its UI thread, through the host's posted work). Offsets are reported in the
// order the buffer passes them, each passing once, none dropped when the owner is slow.
//
// Failures: every operation returns an HRESULT; on failure LastError() of the calling thread
// holds the result with a number and a text. When the audio server refused, they are the
// server's own error number and text (for PulseAudio: its error code and its message, e.g. 6
// and "Connection refused"); otherwise the number is the HRESULT and the text our description.
// No C++ exception leaves this layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/types.h"

namespace sound {

// ---- results --------------------------------------------------------------------------------

constexpr HRESULT DS_OK = S_OK;
// The device or the audio server is not available (no server, no default source or sink).
using ::DSERR_NODRIVER;
// The wave format is not one the device accepts.
using ::DSERR_BADFORMAT;
// A call that is not valid in the object's current state.
using ::DSERR_INVALIDCALL;
// The server refused or broke the stream.
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;

// The last failure of an operation on this thread.
struct ErrorInfo {
    HRESULT result = S_OK;
    LONG number = 0;   // the server's error number, or `result` when the server did not refuse
    std::string text;  // the server's message, or our description
};
const ErrorInfo& LastError();

// ---- data model -----------------------------------------------------------------------------

// The wave format record as handed to the device: 24 bytes.
struct WaveFormat {
    WORD format_tag = 0;  // 1 = PCM
    WORD channels = 0;
    DWORD samples_per_sec = 0;
    DWORD avg_bytes_per_sec = 0;
    WORD block_align = 0;
    WORD bits_per_sample = 0;
    WORD extra_size = 0;
    WORD padding = 0;
    DWORD extra = 0;
};
static_assert(sizeof(WaveFormat) == 24, "the wave format record is 24 bytes");

constexpr WORD WAVE_FORMAT_PCM = 1;

// A PCM format with block align and byte rate computed.
WaveFormat PcmFormat(DWORD samples_per_sec, WORD channels, WORD bits_per_sample);
bool operator==(const WaveFormat& a, const WaveFormat& b);

// A notification entry: when the buffer position passes `offset`, event `event_id` fires.
// The position passes an offset when it moves from below it to it or beyond, once per pass;
// offset 0 is passed at each wrap (not at the start). A playback buffer's position is that of
// the bytes handed to the server, which plays them a few tens of milliseconds later.
struct PositionNotify {
    LONG offset = 0;
    LONG event_id = 0;
};

// A cursor pair. Playback: (play position, write position). Capture: (capture position, read
// position); the read position is the number of bytes valid from offset 0, i.e. the offset up to
// which the buffer holds captured data of the current pass.
struct Cursors {
    LONG first = 0;
    LONG second = 0;
};

// The capture formats a device offers, one bit per format; the same bits as the level meter's
// quality codes (rate 11025/22050/44100, M mono or S stereo, 08 or 16 bits).
enum FormatBits : LONG {
    WAVE_FORMAT_1M08 = 1,
    WAVE_FORMAT_1S08 = 2,
    WAVE_FORMAT_1M16 = 4,
    WAVE_FORMAT_1S16 = 8,
    WAVE_FORMAT_2M08 = 16,
    WAVE_FORMAT_2S08 = 32,
    WAVE_FORMAT_2M16 = 64,
    WAVE_FORMAT_2S16 = 128,
    WAVE_FORMAT_4M08 = 256,
    WAVE_FORMAT_4S08 = 512,
    WAVE_FORMAT_4M16 = 1024,
    WAVE_FORMAT_4S16 = 2048,
};
constexpr LONG ALL_FORMAT_BITS = 0xFFF;

// The PCM format of one format bit; false when `bit` is not exactly one of the twelve.
bool FormatOfBit(LONG bit, WaveFormat* format);
// The format bit of a PCM format, 0 when it is none of the twelve.
LONG BitOfFormat(const WaveFormat& format);

// Capabilities of a capture device.
struct CaptureCaps {
    LONG flags = 0;
    LONG formats = 0;   // FormatBits of the formats offered
    LONG channels = 0;  // most channels offered
};

// Flags of buffer creation, play, start and read.
constexpr LONG DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr LONG DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr LONG DSCBCAPS_WAVEMAPPED = static_cast<LONG>(0x80000000u);
constexpr LONG DSBPLAY_LOOPING = 1;        // Play: wrap at the end instead of stopping there
constexpr LONG DSCBSTART_LOOPING = 1;      // Start: capture round the buffer instead of once
constexpr LONG DSCBLOCK_ENTIREBUFFER = 1;  // ReadBuffer: the whole buffer, size ignored
constexpr LONG DSSCL_PRIORITY = 2;

// A buffer's description at creation.
struct BufferDesc {
    LONG flags = 0;
    LONG buffer_bytes = 0;  // whole blocks of `format`, at least one block
    WaveFormat format;
};

// ---- the callback of an event ---------------------------------------------------------------

// The object an event calls. The root keeps it (shared) until the event is destroyed.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void DXCallback(LONG event_id) = 0;
};

// How work reaches the thread that owns the root: called on any thread (an audio thread, a
// clock thread) with a piece of work that must run on the owner's thread, in posting order.
// A control passes a function that wraps its site's PostWork.
using Poster = std::function<void(std::function<void()>)>;

// ---- buffers --------------------------------------------------------------------------------

// A circular playback buffer. Its initial content is silence, played until the first write.
class PlaybackBuffer {
  public:
    virtual ~PlaybackBuffer() = default;
    // Replaces the notification table (entries whose offset lies outside the buffer are refused
    // with DSERR_INVALIDPARAM, the table unchanged).
    virtual HRESULT SetNotificationPositions(LONG count, const PositionNotify* table) = 0;
    // Plays from the current position (offset 0 after creation or Stop); DSBPLAY_LOOPING wraps
    // at the end, without it playing stops at the end. Playing again while playing does nothing.
    virtual HRESULT Play(LONG flags) = 0;
    // Copies `size` bytes to the buffer at `offset` (wrapping round the end); flags 0.
    virtual HRESULT WriteBuffer(LONG offset, LONG size, const void* bytes, LONG flags) = 0;
    // Stops playing; the position goes back to offset 0.
    virtual HRESULT Stop() = 0;
    // (play position, write position). The write position is the offset of the next byte
    // handed to the device (where notifications are counted; the first offset safe to write).
    // The play position is the offset of the byte being heard: it trails the write position by
    // what the device holds but has not played yet (PulseAudio: its buffer and the sink's
    // latency; the simulated device: nothing, both are equal).
    virtual HRESULT GetCurrentPosition(Cursors* cursors) = 0;
    virtual HRESULT GetFormat(WaveFormat* format) = 0;
    virtual LONG BufferBytes() const = 0;
};

// A circular capture buffer.
class CaptureBuffer {
  public:
    virtual ~CaptureBuffer() = default;
    virtual HRESULT SetNotificationPositions(LONG count, const PositionNotify* table) = 0;
    // Captures into the buffer from offset 0 (DSCBSTART_LOOPING: round and round; without it
    // capturing stops when the buffer is full). Starting again while capturing does nothing.
    virtual HRESULT Start(LONG flags) = 0;
    // (capture position, read position); both are offsets into the buffer.
    virtual HRESULT GetCurrentPosition(Cursors* cursors) = 0;
    // Copies `size` bytes from `offset` (wrapping round the end) into `bytes`; with
    // DSCBLOCK_ENTIREBUFFER copies the whole buffer from offset 0 and ignores `size`. Bytes
    // past the read position hold the previous pass, or silence before the first wrap.
    virtual HRESULT ReadBuffer(LONG offset, LONG size, void* bytes, LONG flags) = 0;
    // Stops capturing; the position goes back to offset 0, the bytes stay.
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetFormat(WaveFormat* format) = 0;
    virtual LONG BufferBytes() const = 0;
};

// ---- devices --------------------------------------------------------------------------------

class PlaybackDevice {
  public:
    virtual ~PlaybackDevice() = default;
    // `window` is the owner's window handle; any level is accepted.
    virtual HRESULT SetCooperativeLevel(ULONGLONG window, LONG level) = 0;
    // A buffer of `desc.buffer_bytes` bytes in `desc.format` (PCM, 8 or 16 bits, 1 to 8
    // channels, 1000 to 192000 samples per second). The server refusing the stream fails here.
    // Any byte count is taken: the buffer plays as one byte stream, so a block may straddle
    // the wrap.
    virtual HRESULT CreateSoundBuffer(const BufferDesc& desc,
                                      std::shared_ptr<PlaybackBuffer>* buffer) = 0;
};

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    virtual HRESULT GetCaps(CaptureCaps* caps) = 0;
    // A buffer of `desc.buffer_bytes` bytes in `desc.format` (PCM, 8 or 16 bits, 1 or 2
    // channels); initially silent.
    virtual HRESULT CreateCaptureBuffer(const BufferDesc& desc,
                                        std::shared_ptr<CaptureBuffer>* buffer) = 0;
};

// ---- the root -------------------------------------------------------------------------------

class Root {
  public:
    // The root of the calling thread, made on first use and kept for the thread's life.
    static std::shared_ptr<Root> ForThisThread();

    virtual ~Root() = default;

    // The poster that events created from now on deliver through. Without a poster,
    // notifications are discarded.
    virtual void SetPoster(Poster poster) = 0;

    // Opens the default playback / capture device (`device_id` empty: the default; any other
    // id fails with DSERR_NODRIVER). No server fails here with the server's reason.
    virtual HRESULT DirectSoundCreate(const std::string& device_id,
                                      std::shared_ptr<PlaybackDevice>* device) = 0;
    virtual HRESULT DirectSoundCaptureCreate(const std::string& device_id,
                                             std::shared_ptr<CaptureDevice>* device) = 0;

    // An event calling `sink` with its id; ids are non-zero and unique within the root. The
    // event delivers through the poster set at the time of its creation.
    virtual HRESULT CreateEvent(std::shared_ptr<EventSink> sink, LONG* event_id) = 0;
    // Destroys the event: work of it already posted but not yet run calls nothing.
    virtual HRESULT DestroyEvent(LONG event_id) = 0;
};

// ---- one-shot clips (the system sound player) -----------------------------------------------

// A sound played once from start to end, independent of any root or thread.
class Clip {
  public:
    virtual ~Clip() = default;
    // Blocks until the clip has played to its end (true) or was stopped / broke (false).
    virtual bool Wait() = 0;
    // Stops the clip now; a Wait in progress returns false.
    virtual void Stop() = 0;
    virtual bool Finished() const = 0;
};

// Where a clip's sound comes from. The device pulls it piece by piece as it plays, so a clip of
// any length holds no more than a piece at a time. Called on the device's own thread, one call
// at a time, never after the clip is stopped or gone.
class ClipSource {
  public:
    virtual ~ClipSource() = default;
    // Copies the next bytes of the sound into `out`: at most `count` (a whole number of blocks
    // of the clip's format), fewer only at the end. 0 once the sound has ended or cannot be
    // read any further.
    virtual size_t Read(BYTE* out, size_t count) = 0;
};

// Starts playing the sound of `source` (PCM of `format`, 8 or 16 bits, 1 to 8 channels) on the
// default playback device of the chosen backend. The first piece is pulled before this returns;
// the rest as the sound plays.
HRESULT PlayClip(const WaveFormat& format, std::shared_ptr<ClipSource> source,
                 std::shared_ptr<Clip>* clip);
// The same for a sound held in memory (whole blocks of `format`; a partial last block is cut).
HRESULT PlayClip(const WaveFormat& format, std::vector<BYTE> pcm, std::shared_ptr<Clip>* clip);

// ---- the simulated backend ------------------------------------------------------------------

// The device of PLATFORM_SOUND=simulated. By default its capture device offers all twelve
// formats and captures the signal named by PLATFORM_SOUND_SIGNAL (unset: silence; "tone:HZ": a
// sine of HZ hertz at half of full scale on every channel; anything else: a wave file, looped),
// its playback device accepts any PCM format, and its clock runs with real time. A test takes
// the clock in hand (ManualClock) and advances it; positions then move only in Advance, and
// every notification passed is handed to its poster before Advance returns.
//
// Positions are exact: after t microseconds of running a buffer has moved
// floor(t x samples_per_sec / 1,000,000) blocks from where it started.
namespace simulated {

// Who moves the virtual clock.
enum class Clock {
    kRealTime,  // a thread of the layer, with real time
    kManual,    // the test, through Advance only
};

// Back to the defaults above: clock at 0 moved by `clock`, recorder empty (buffers and clips
// already made keep running, no longer recorded), signal from PLATFORM_SOUND_SIGNAL, all
// formats offered, no failures.
void Reset(Clock clock = Clock::kRealTime);

// Stops the real-time clock; from now on only Advance moves time (as Reset(Clock::kManual)
// without resetting anything else).
void ManualClock();
// Moves the virtual clock forward; every running buffer moves with it.
void Advance(std::chrono::microseconds step);
// The virtual time since Reset (or since the process started).
std::chrono::microseconds Now();

// The captured signal: "" for silence, "tone:HZ", or the path of a wave file. False (signal
// unchanged) when the file cannot be read or HZ is no positive number.
bool SetSignal(const std::string& signal);
// The formats the capture device offers (FormatBits): a buffer in one of the twelve formats
// whose bit is not set is refused by CreateCaptureBuffer with DSERR_BADFORMAT.
void SetCaptureFormats(LONG format_bits);

// What opens fail from now on: the next DirectSoundCreate / DirectSoundCaptureCreate /
// CreateSoundBuffer / CreateCaptureBuffer (all of them, each time) fail with `result` and the
// server-style `number` and `text`. ClearFailures() undoes it.
enum class Operation { kOpenPlayback, kOpenCapture, kCreatePlaybackBuffer, kCreateCaptureBuffer };
void FailOperation(Operation operation, HRESULT result, LONG number, const std::string& text);
void ClearFailures();

// What the playback side played: one record per playback buffer or clip, in creation order,
// holding every byte that passed its play position (silence included).
struct Played {
    WaveFormat format;
    std::vector<BYTE> bytes;
};
std::vector<Played> PlayedStreams();
void ClearPlayed();

}  // namespace simulated

}  // namespace sound
