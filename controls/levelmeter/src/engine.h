// The capture and playback engine of the meter: one record per thread, shared by every meter of
// that thread, holding the open sound path, the notification tables, the current block, the
// recording bookkeeping, the last failure and the drawing state.
//
// Routines that can fail return false and leave the failure's number and text in the record's
// last_error_number and last_error_message, for the meter to raise as its Error event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "formats.h"
#include "host/control.h"
#include "render.h"
#include "sound/dxsound.h"

namespace lumometer {

// Error numbers the engine reports.
constexpr int32_t kErrCaptureFormat = int32_t(0x8004000A);
constexpr int32_t kErrCaptureDevice = int32_t(0x8004000B);
constexpr int32_t kErrUnsupportedFormat = int32_t(0x8004000C);
constexpr int32_t kErrPlaybackDevice = int32_t(0x8004000D);
constexpr int32_t kErrPrecision = int32_t(0x8004000E);
constexpr int32_t kErrRecordStart = int32_t(0x80040010);
constexpr int32_t kErrRecordWrite = int32_t(0x80040011);

// Capture notification entries: 0 is the wrap to the buffer start, 1 to 16 end the display
// segments, 17 sits at a quarter of the buffer. 0 and 17 are the save points of a recording.
constexpr int kCaptureNotifications = 18;
constexpr int kQuarterEntry = 17;

// A flag of buffer creation: the buffer reports its position accurately and notifies.
constexpr LONG kPlaybackBufferFlags = 0x10100;

struct Engine {
    std::shared_ptr<sound::Root> root;
    std::shared_ptr<sound::PlaybackDevice> playback_device;
    std::shared_ptr<sound::CaptureDevice> capture_device;
    std::shared_ptr<sound::PlaybackBuffer> playback_buffer;
    std::shared_ptr<sound::CaptureBuffer> capture_buffer;

    LONG capture_format_mask = 0;
    // The format of the running capture; it stays after the capture stops, for the recorded
    // time and the wave file.
    WaveFormat capture_format;
    LONG capture_buffer_bytes = 0;
    std::vector<sound::PositionNotify> capture_notify;

    WaveFormat playback_format;
    LONG playback_buffer_bytes = 0;
    // The last chunk of the file is in the buffer: the playback ends when it has played.
    bool playback_ended = false;
    std::vector<sound::PositionNotify> playback_notify;
    // Where the sound of the last chunk ends, and how far the buffer has gone since that chunk
    // started, in bytes handed to the device counted from the chunk's start (negative before).
    int64_t playback_sound_end = 0;
    int64_t playback_handed = 0;
    LONG playback_last_offset = 0;
    bool playback_silenced = false;

    // The bytes of the current capture block, or the current playback chunk.
    std::vector<uint8_t> block;
    // The whole capture buffer as read at a save point.
    std::vector<uint8_t> save_buffer;
    sound::Cursors cursors;

    // The one open data file: the stream while recording, the wave file while playing.
    File file;
    // Where the next wrap piece of a recording starts; kept across recordings.
    int64_t last_save_pos = 0;
    // Bytes appended to the stream since the recording started.
    double saved_byte_count = 0;

    int32_t last_error_number = 0;
    std::u16string last_error_message;

    DrawingState drawing;

    void SetError(int32_t number, std::u16string message);
};

// The record of the calling thread.
Engine& ThisThreadEngine();

// Opens the default capture device and a capture buffer of one second of sound in the format of
// `code`. Fails with 0x8004000A when the device does not offer `quality`, with 0x8004000B and the
// device's reason for any other failure.
bool OpenCapture(Engine& e, int32_t quality, std::string_view code);

// Places the 18 capture notifications, each an event calling `sink` through `poster`. Events of
// an earlier table are destroyed first.
void SetCaptureNotifications(Engine& e, const std::shared_ptr<sound::EventSink>& sink,
                             const sound::Poster& poster);
// Destroys the capture events, letting the host handle its pending messages before each one.
void ReleaseCaptureEvents(Engine& e, IControlSite* site);

// Opens the default playback device and the wave file `file_name` for playback: the file stays
// open after its 44-byte header, and a playback buffer of twice the sample rate in bytes is made.
// Fails with 0x8004000C for a file that is not PCM, with 0x8004000D and the reason for any other
// failure (a missing file included); the file is closed then.
bool OpenPlayback(Engine& e, ULONGLONG window, const std::string& file_name);
void SetPlaybackNotification(Engine& e, const std::shared_ptr<sound::EventSink>& sink,
                             const sound::Poster& poster);
void ReleasePlaybackEvents(Engine& e, IControlSite* site);

// Reads the next chunk of the file into the block and writes it over the whole playback buffer;
// the part past the end of the file is silence. True when the file ended before the chunk was
// full.
bool PlayNextChunk(Engine& e);

// After the last chunk is written: from now on the playback event also fires at steps of a
// sixteenth of the buffer and where the sound ends, so that the end is noticed within one step
// of being heard.
void WatchPlaybackEnd(Engine& e);
// At an event after WatchPlaybackEnd: true once the device has played the last byte of sound
// (bytes still queued before the speaker count as not yet played). Once every byte of sound has
// been handed over, the buffer is made silent, so that a late stop replays nothing.
bool PlaybackEndHeard(Engine& e);

// Reads the captured bytes up to the read position into the block and draws display segment
// `index` (1 to 16). False only for 0x8004000E.
bool ProcessCaptureBlock(Engine& e, std::string_view code, int32_t style, int index,
                         int32_t resolution);

// Opens the stream of a new recording at `stream_path`, made afresh. Fails with 0x80040010 and
// the reason.
bool OpenStream(Engine& e, const std::string& stream_path);

// Appends the piece of the capture buffer that a save point completes: at the quarter point the
// bytes from the start up to the read position, at the wrap the rest of the buffer from there.
// The saved-byte count grows by what reached the stream. Fails with 0x80040010 and the system's
// reason when the stream refuses the piece (a full disk); the bytes written before stay.
bool SaveCaptureBlock(Engine& e, bool wrap);

// Writes the wave file `file_name` (emptied first when it exists) from the stream and deletes the
// stream. Fails with 0x80040011 and the reason; the stream is kept then.
bool WriteWaveFile(Engine& e, const std::string& file_name, const std::string& stream_path);

}  // namespace lumometer
