// The system sound player on a large wave file, against a private PulseAudio server: how long the
// call takes in each mode and how much memory the process needs while the sound plays.
//
//   player_bench FOLDER
//
// Writes FOLDER/large.wav (200 MB: 19 minutes of 44100 Hz 16-bit stereo) once, in pieces, and
// FOLDER/short.wav (1 ms). Then: mode 1 (SND_ASYNC) on the large file, which must return at once,
// five seconds of it playing, a later call that stops it; mode 2 (SND_NODEFAULT) on the short
// file, which must last about the sound's length. Prints the figures and the peak resident set
// (run it under /usr/bin/time -v for the same figure from outside). Exit status 1 when a target
// is missed: the mode 1 call under 0.5 s, the short file under 0.5 s, the peak under 32 MiB.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "sound/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A canonical wave file of `frames` frames of a 440 Hz tone, written a second at a time.
bool WriteTone(const std::string& path, const sound::WaveFormat& format, uint64_t frames) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.write(b, 2);
    };
    const uint32_t bytes = uint32_t(frames * format.block_align);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(format.channels);
    u32(format.samples_per_sec);
    u32(format.avg_bytes_per_sec);
    u16(format.block_align);
    u16(format.bits_per_sample);
    out.write("data", 4);
    u32(bytes);
    const auto second = sound::testing::Tone(format, 440, 0.3, format.samples_per_sec);
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min<uint64_t>(frames - done, format.samples_per_sec);
        out.write(reinterpret_cast<const char*>(second.data()),
                  std::streamsize(n * format.block_align));
        done += n;
    }
    return bool(out);
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: player_bench FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    const sound::WaveFormat format = sound::PcmFormat(44100, 2, 16);
    const std::string large = folder + "/large.wav", little = folder + "/short.wav";
    const uint64_t large_frames = 200000000 / format.block_align;
    if (!std::filesystem::exists(large) ||
        std::filesystem::file_size(large) != 44 + large_frames * format.block_align) {
        if (!WriteTone(large, format, large_frames)) return 2;
    }
    if (!WriteTone(little, format, 44)) return 2;

    sound::testing::PulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "player_bench: no PulseAudio server: %s\n", server.reason().c_str());
        return 2;
    }
    const double before = PeakMiB();

    Clock::time_point start = Clock::now();
    const BOOL started = sndPlaySoundA(large.c_str(), SND_ASYNC);
    const double async_call = Since(start);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    start = Clock::now();
    const BOOL stopped = sndPlaySoundA(nullptr, 0);
    const double stop_call = Since(start);

    start = Clock::now();
    const BOOL short_played = sndPlaySoundA(little.c_str(), SND_NODEFAULT);
    const double short_call = Since(start);
    const double peak = PeakMiB();

    std::printf("mode 1 on %.0f MB: %s in %.3f s; stopped after 5 s of play in %.3f s (%s)\n",
                double(std::filesystem::file_size(large)) / 1e6, started ? "started" : "FAILED",
                async_call, stop_call, stopped ? "ok" : "FAILED");
    std::printf("mode 2 on a 1 ms file: %s, returned after %.3f s\n",
                short_played ? "played" : "FAILED", short_call);
    std::printf("peak resident set: %.1f MiB (%.1f MiB before the first sound)\n", peak, before);
    const bool ok =
        started && stopped && short_played && async_call < 0.5 && short_call < 0.5 && peak < 32;
    std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
