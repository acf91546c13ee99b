#include "engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "automation/codepage.h"
#include "wave.h"

namespace lumometer {

namespace {

std::u16string Number(int64_t n) {
    return automation::FromUtf8(std::to_string(n));
}

// "<prefix>(<number>) <text>"
std::u16string Composed(std::u16string_view prefix, int64_t number, std::u16string_view text) {
    std::u16string out(prefix);
    out += u"(";
    out += Number(number);
    out += u") ";
    out += text;
    return out;
}

void FailSound(Engine& e, int32_t code, std::u16string_view prefix) {
    const sound::ErrorInfo& why = sound::LastError();
    e.SetError(code, Composed(prefix, why.number, automation::FromUtf8(why.text)));
}

constexpr std::u16string_view kCaptureFailure = u"Error Initializing the Capture Device: ";
constexpr std::u16string_view kPlaybackFailure = u"Error Initializing the Playing Device: ";
constexpr std::u16string_view kRecordFailure = u"Control can not record. Error ";

sound::Root& RootOf(Engine& e) {
    if (!e.root) e.root = sound::Root::ForThisThread();
    return *e.root;
}

// Destroys the events of a table without handling messages (the table is being replaced).
void DropEvents(Engine& e, std::vector<sound::PositionNotify>& table) {
    if (e.root)
        for (const sound::PositionNotify& n : table) e.root->DestroyEvent(n.event_id);
    table.clear();
}

void ReleaseEvents(Engine& e, std::vector<sound::PositionNotify>& table, IControlSite* site) {
    // Notifications handled while the host processes its messages still find their entries;
    // the table empties once every event is gone.
    const std::vector<sound::PositionNotify> entries = table;
    for (const sound::PositionNotify& n : entries) {
        if (site) site->DoEvents();
        if (e.root) e.root->DestroyEvent(n.event_id);
    }
    table.clear();
}

LONG CreateEvent(Engine& e, const std::shared_ptr<sound::EventSink>& sink) {
    LONG id = 0;
    RootOf(e).CreateEvent(sink, &id);
    return id;
}

}  // namespace

void Engine::SetError(int32_t number, std::u16string message) {
    last_error_number = number;
    last_error_message = std::move(message);
}

Engine& ThisThreadEngine() {
    thread_local Engine engine;
    return engine;
}

bool OpenCapture(Engine& e, int32_t quality, std::string_view code) {
    sound::Root& root = RootOf(e);
    if (FAILED(root.DirectSoundCaptureCreate("", &e.capture_device))) {
        FailSound(e, kErrCaptureDevice, kCaptureFailure);
        return false;
    }
    sound::CaptureCaps caps;
    if (FAILED(e.capture_device->GetCaps(&caps))) {
        FailSound(e, kErrCaptureDevice, kCaptureFailure);
        return false;
    }
    e.capture_format_mask = caps.formats;
    if ((quality & e.capture_format_mask) == 0) {
        e.SetError(kErrCaptureFormat, u"Error Initializing the Capture Device");
        return false;
    }
    WaveFormat format;
    if (!FormatFromCode(code, &format)) {
        // A stored quality that is none of the twelve names no format.
        e.SetError(kErrCaptureDevice,
                   Composed(kCaptureFailure, 5, u"Invalid procedure call or argument"));
        return false;
    }
    sound::BufferDesc desc;
    desc.flags = sound::DSCBCAPS_WAVEMAPPED;
    desc.buffer_bytes = LONG(format.avg_bytes_per_sec);
    desc.format = format;
    std::shared_ptr<sound::CaptureBuffer> buffer;
    if (FAILED(e.capture_device->CreateCaptureBuffer(desc, &buffer))) {
        FailSound(e, kErrCaptureDevice, kCaptureFailure);
        return false;
    }
    e.capture_format = format;
    e.capture_buffer_bytes = desc.buffer_bytes;
    e.save_buffer.assign(size_t(e.capture_buffer_bytes) + 1, 0);
    e.capture_buffer = std::move(buffer);
    return true;
}

void SetCaptureNotifications(Engine& e, const std::shared_ptr<sound::EventSink>& sink,
                             const sound::Poster& poster) {
    DropEvents(e, e.capture_notify);
    sound::Root& root = RootOf(e);
    root.SetPoster(poster);
    const LONG step = ((e.capture_buffer_bytes / 17) / 4) * 4;
    e.capture_notify.assign(kCaptureNotifications, sound::PositionNotify{});
    for (int i = 0; i < kCaptureNotifications; ++i) {
        sound::PositionNotify& n = e.capture_notify[size_t(i)];
        n.event_id = CreateEvent(e, sink);
        if (i == kQuarterEntry)
            n.offset = e.capture_buffer_bytes / 4;
        else if (i > 0)
            n.offset = e.capture_notify[size_t(i - 1)].offset + step;
    }
    // Events keep the poster they were made with; the root forgets it, so that it holds no
    // reference to this meter's host once the events are gone.
    root.SetPoster({});
    if (e.capture_buffer)
        e.capture_buffer->SetNotificationPositions(kCaptureNotifications, e.capture_notify.data());
}

void ReleaseCaptureEvents(Engine& e, IControlSite* site) {
    ReleaseEvents(e, e.capture_notify, site);
}

bool OpenPlayback(Engine& e, ULONGLONG window, const std::string& file_name) {
    e.file.Close();
    sound::Root& root = RootOf(e);
    if (FAILED(root.DirectSoundCreate("", &e.playback_device)) ||
        FAILED(e.playback_device->SetCooperativeLevel(window, sound::DSSCL_PRIORITY))) {
        FailSound(e, kErrPlaybackDevice, kPlaybackFailure);
        return false;
    }
    // The wave header: the file stays open after its first 44 bytes.
    FileError error;
    uint8_t header[kWaveHeaderBytes] = {};
    size_t got = 0;
    if (!File::OpenForReading(file_name, &e.file, &error) ||
        !e.file.Read(header, sizeof header, &got, &error)) {
        e.file.Close();
        e.SetError(kErrPlaybackDevice, Composed(kPlaybackFailure, error.number, error.description));
        return false;
    }
    e.playback_format = ParseWaveHeader(header, got);
    if (e.playback_format.format_tag != 1) {
        e.file.Close();
        e.SetError(kErrUnsupportedFormat, u"Unsupported Format");
        return false;
    }
    // Twice the sample rate in bytes, in whole sample frames (a buffer holds whole frames; only
    // 11025 Hz 16-bit stereo needs the rounding).
    LONG bytes = LONG((int64_t(e.playback_format.samples_per_sec) * 4) / 2);
    if (e.playback_format.block_align > 1) bytes -= bytes % e.playback_format.block_align;
    sound::BufferDesc desc;
    desc.flags = kPlaybackBufferFlags;
    desc.buffer_bytes = bytes;
    desc.format = e.playback_format;
    std::shared_ptr<sound::PlaybackBuffer> buffer;
    if (FAILED(e.playback_device->CreateSoundBuffer(desc, &buffer))) {
        e.file.Close();
        FailSound(e, kErrPlaybackDevice, kPlaybackFailure);
        return false;
    }
    e.playback_buffer = std::move(buffer);
    e.playback_buffer_bytes = bytes;
    e.playback_ended = false;
    e.block.assign(size_t(std::max<LONG>(bytes, 0)), 0);
    return true;
}

void SetPlaybackNotification(Engine& e, const std::shared_ptr<sound::EventSink>& sink,
                             const sound::Poster& poster) {
    DropEvents(e, e.playback_notify);
    sound::Root& root = RootOf(e);
    root.SetPoster(poster);
    sound::PositionNotify n;
    n.event_id = CreateEvent(e, sink);
    n.offset = e.playback_buffer_bytes - 1;
    root.SetPoster({});
    e.playback_notify.assign(1, n);
    if (e.playback_buffer) e.playback_buffer->SetNotificationPositions(1, e.playback_notify.data());
}

void ReleasePlaybackEvents(Engine& e, IControlSite* site) {
    ReleaseEvents(e, e.playback_notify, site);
}

bool PlayNextChunk(Engine& e) {
    const size_t bytes = size_t(std::max<LONG>(e.playback_buffer_bytes, 0));
    e.block.resize(bytes);
    size_t got = 0;
    if (!e.file.Read(e.block.data(), bytes, &got, nullptr)) got = 0;
    // The rest of the last chunk is silence, not what the block held before.
    const uint8_t silence = e.playback_format.bits_per_sample == 8 ? 0x80 : 0;
    std::fill(e.block.begin() + std::ptrdiff_t(got), e.block.end(), silence);
    if (e.playback_buffer) e.playback_buffer->WriteBuffer(0, LONG(bytes), e.block.data(), 0);
    e.playback_sound_end = int64_t(got);
    return got < bytes;
}

void WatchPlaybackEnd(Engine& e) {
    const LONG size = e.playback_buffer_bytes;
    if (!e.playback_buffer || size <= 0 || e.playback_notify.empty()) return;
    // The chunk plays from the wrap that follows the event at the buffer's last byte; an event
    // handled late finds the position already past that wrap.
    sound::Cursors cursors;
    e.playback_buffer->GetCurrentPosition(&cursors);
    e.playback_last_offset = cursors.second;
    e.playback_handed =
        cursors.second >= size / 2 ? int64_t(cursors.second) - size : int64_t(cursors.second);
    e.playback_silenced = false;
    const LONG align = std::max<LONG>(e.playback_format.block_align, 1);
    const LONG step = std::max<LONG>(size / 16 / align * align, align);
    const LONG id = e.playback_notify[0].event_id;
    std::vector<sound::PositionNotify> table;
    for (LONG at = step; at < size - 1; at += step) table.push_back({at, id});
    table.push_back({size - 1, id});
    if (e.playback_sound_end > 0 && e.playback_sound_end < size)
        table.push_back({LONG(e.playback_sound_end), id});
    e.playback_buffer->SetNotificationPositions(LONG(table.size()), table.data());
}

bool PlaybackEndHeard(Engine& e) {
    const LONG size = e.playback_buffer_bytes;
    if (!e.playback_buffer || size <= 0) return true;
    sound::Cursors cursors;
    e.playback_buffer->GetCurrentPosition(&cursors);
    e.playback_handed += (int64_t(cursors.second) - e.playback_last_offset + size) % size;
    e.playback_last_offset = cursors.second;
    if (e.playback_handed >= e.playback_sound_end && !e.playback_silenced) {
        // Every byte of sound is with the device: what the buffer plays next is silence.
        std::fill(e.block.begin(), e.block.end(),
                  e.playback_format.bits_per_sample == 8 ? 0x80 : 0);
        e.playback_buffer->WriteBuffer(0, LONG(e.block.size()), e.block.data(), 0);
        e.playback_silenced = true;
    }
    // The play cursor trails the handed one by what is still queued before the speaker.
    const int64_t queued = (int64_t(cursors.second) - cursors.first + size) % size;
    return e.playback_handed - queued >= e.playback_sound_end;
}

bool ProcessCaptureBlock(Engine& e, std::string_view code, int32_t style, int index,
                         int32_t resolution) {
    if (!e.capture_buffer || index < 1 || size_t(index) >= e.capture_notify.size()) return true;
    e.capture_buffer->GetCurrentPosition(&e.cursors);
    const LONG r = e.cursors.second;
    if (r < 1) return true;
    e.block.assign(size_t(r), 0);
    e.capture_buffer->ReadBuffer(0, r, e.block.data(), 0);
    if (!RenderBlock(e.drawing, e.block, e.capture_format, code, style,
                     e.capture_notify[size_t(index - 1)].offset,
                     e.capture_notify[size_t(index)].offset, resolution)) {
        e.SetError(kErrPrecision, u"Rendering Engine: Precision Error");
        return false;
    }
    return true;
}

bool OpenStream(Engine& e, const std::string& stream_path) {
    FileError error;
    File stream;
    if (stream_path.empty()) {
        // No runtime or cache folder of the user's to keep the stream in.
        error = ErrorFromErrno(ENOENT, 76);
    } else if (PrepareStreamFolder(stream_path, &error)) {
        RemoveStaleStreams(stream_path);
        // A take this process kept from a failed write goes here: the stream is made afresh.
        if (File::CreateExclusive(stream_path, &stream, &error)) {
            e.file = std::move(stream);
            return true;
        }
    }
    e.SetError(kErrRecordStart, Composed(kRecordFailure, error.number, error.description));
    return false;
}

bool SaveCaptureBlock(Engine& e, bool wrap) {
    if (!e.capture_buffer) return true;
    e.save_buffer.resize(size_t(e.capture_buffer_bytes) + 1);
    e.capture_buffer->ReadBuffer(0, 0, e.save_buffer.data(), sound::DSCBLOCK_ENTIREBUFFER);
    std::vector<uint8_t> piece;
    if (wrap) {
        // The rest of the cycle: from where the quarter piece ended to the end of the buffer.
        if (e.last_save_pos > 0)
            piece = CopyRange(e.save_buffer, e.last_save_pos, int64_t(e.capture_buffer_bytes) - 1);
    } else {
        // The bytes captured so far in this cycle: offsets 0 up to the read position, which is
        // the first byte not yet captured, so it starts the next piece.
        e.capture_buffer->GetCurrentPosition(&e.cursors);
        const int64_t r = e.cursors.second;
        piece = CopyRange(e.save_buffer, 0, r - 1);
        e.last_save_pos = r;
    }
    if (piece.empty()) return true;
    // The count follows what the stream holds: a piece cut short by a full disk counts with the
    // bytes that reached the file.
    FileError error;
    size_t written = 0;
    const bool saved = e.file.Write(piece.data(), piece.size(), &error, &written);
    e.saved_byte_count += double(written);
    if (!saved) {
        e.SetError(kErrRecordStart, Composed(kRecordFailure, error.number, error.description));
        return false;
    }
    return true;
}

bool WriteWaveFile(Engine& e, const std::string& file_name, const std::string& stream_path) {
    auto fail = [&](const FileError& error) {
        std::u16string message = Composed(kRecordFailure, error.number, error.description);
        // The take stays in the stream until the next recording: the message says where.
        struct stat st;
        if (!stream_path.empty() && stat(stream_path.c_str(), &st) == 0)
            message += u". The take is kept in " + automation::FromUtf8(stream_path);
        e.SetError(kErrRecordWrite, std::move(message));
        return false;
    };
    FileError error;
    File stream, wave;
    int64_t length = 0;
    if (!File::OpenForReading(stream_path, &stream, &error) || !stream.Length(&length, &error))
        return fail(error);
    if (length > int64_t(UINT32_MAX) - 36) return fail(FileError{6, u"Overflow"});
    if (!File::CreateTruncated(file_name, &wave, &error)) return fail(error);
    const auto header = MakeWaveHeader(e.capture_format, uint32_t(length));
    if (!wave.Write(header.data(), header.size(), &error)) return fail(error);
    std::vector<uint8_t> chunk(1 << 16);
    for (int64_t left = length; left > 0;) {
        size_t got = 0;
        if (!stream.Read(chunk.data(), chunk.size(), &got, &error)) return fail(error);
        if (got == 0) break;  // the stream shrank under us; the header tells its first length
        if (!wave.Write(chunk.data(), got, &error)) return fail(error);
        left -= int64_t(got);
    }
    if (!wave.Close(&error)) return fail(error);
    stream.Close();
    RemoveFile(stream_path);
    return true;
}

}  // namespace lumometer
