// Test helpers of the sound layer, header only:
//
//   PulseServer  a private PulseAudio daemon for the test's process: its own runtime, home and
//                configuration folder under the temporary directory, one null sink "null" (the
//                default sink) whose monitor "null.monitor" is the default source, reachable
//                only through a socket in that folder. While it lives the process's
//                PULSE_SERVER points at it and PULSE_CLIENTCONFIG at a client configuration
//                that forbids autospawn, so nothing system-wide is touched or started. The
//                daemon is stopped and its folder removed when the object goes.
//   WorkQueue    a poster for a root when there is no host: work is queued from any thread and
//                runs on the thread that pumps the queue.
//   WriteWave    writes a canonical PCM wave file (44-byte header) of given bytes.
//   Tone         PCM bytes of a sine in any format, and Analyse, its level and frequency.
//   Recorder     an event sink that records each callback, its thread and the capture position.
//   MeterNotifications  the notification table of a level meter's capture buffer.
//
//   sound::testing::PulseServer server;
//   ASSERT_TRUE(server.ok()) << server.reason();
//
// A loopback from the monitor into a second null sink ("drain") keeps the null sink rendering
// in small blocks: without a low-latency reader it renders two seconds ahead, and a capture
// started while something plays would see its first data only two seconds later.
//
// The daemon runs as root too: pulseaudio then only warns that it is not meant to ("--system"
// is not used, so it stays a per-user daemon confined to its folder).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/testing/tempdir.h"
#include "sound/dxsound.h"

namespace sound::testing {

// An event sink that records every callback: its id and the thread it ran on, and the capture
// position at that moment when `capture` is set; `also` runs after the recording.
struct Recorder : EventSink {
    std::vector<LONG> ids;
    std::vector<std::thread::id> threads;
    std::vector<LONG> positions;
    CaptureBuffer* capture = nullptr;
    std::function<void(LONG)> also;

    void DXCallback(LONG id) override {
        ids.push_back(id);
        threads.push_back(std::this_thread::get_id());
        if (capture) {
            Cursors c;
            capture->GetCurrentPosition(&c);
            positions.push_back(c.second);
        }
        if (also) also(id);
    }
};

// The table a level meter sets on a one-second 11025 Hz 8-bit stereo buffer (22050 bytes):
// offset 0, sixteen steps of 1296 bytes, and a quarter of the buffer; each entry's event comes
// from `new_event`, in table order.
inline std::vector<PositionNotify> MeterNotifications(const std::function<LONG()>& new_event) {
    std::vector<PositionNotify> table(18);
    for (int i = 0; i < 18; ++i) {
        table[i].event_id = new_event();
        table[i].offset = i == 0 ? 0 : i == 17 ? 5512 : i * 1296;
    }
    return table;
}

class PulseServer {
  public:
    PulseServer() { Start(); }
    ~PulseServer() { Stop(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ok() const { return pid_ > 0; }
    // Why the daemon did not start (its log included).
    const std::string& reason() const { return reason_; }
    // The daemon's folder, its socket, and PULSE_SERVER's value.
    const std::filesystem::path& folder() const { return dir_.path(); }
    std::string socket() const { return (dir_.path() / "native").string(); }
    std::string server() const { return "unix:" + socket(); }

    // Stops the daemon now (a later open fails as with no server); the environment stays.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            pid_ = -1;
        }
    }

  private:
    void Start() {
        if (!dir_.ok()) {
            reason_ = "no temporary folder";
            return;
        }
        const std::filesystem::path& dir = dir_.path();
        std::error_code ec;
        std::filesystem::create_directories(dir / "runtime", ec);
        std::filesystem::create_directories(dir / "home", ec);
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all, ec);
        {
            std::ofstream script(dir / "default.pa");
            script << "load-module module-null-sink sink_name=null rate=44100\n"
                   << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket()
                   << "\n"
                   << "load-module module-null-sink sink_name=drain\n"
                   << "load-module module-loopback source=null.monitor sink=drain "
                      "latency_msec=20 source_dont_move=true sink_dont_move=true\n"
                   << "set-default-sink null\n"
                   << "set-default-source null.monitor\n";
            std::ofstream client(dir / "client.conf");
            client << "autospawn = no\n";
        }
        setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
        setenv("PULSE_SERVER", server().c_str(), 1);

        const std::string home = "HOME=" + (dir / "home").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + (dir / "runtime").string();
        const std::string config = "XDG_CONFIG_HOME=" + (dir / "home").string();
        const std::string client = "PULSE_CLIENTCONFIG=" + (dir / "client.conf").string();
        const char* path = getenv("PATH");
        const std::string path_entry = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
        std::vector<std::string> env{home, runtime, config, client, path_entry};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string script = "--file=" + (dir / "default.pa").string();
        std::vector<std::string> args{"pulseaudio",
                                      "-n",
                                      script,
                                      "--daemonize=no",
                                      "--exit-idle-time=-1",
                                      "--disable-shm=yes",
                                      "--system=false",
                                      "--use-pid-file=no",
                                      "--realtime=no",
                                      "--high-priority=no",
                                      "--log-target=stderr",
                                      "--log-level=warning"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string program = FindProgram("pulseaudio");
        if (program.empty()) {
            reason_ = "pulseaudio is not installed";
            return;
        }
        const std::string log = (dir / "log").string();
        const std::string where = dir.string();
        // Forked by hand rather than spawned so that the daemon dies with the test process
        // even when the test crashes. Between fork and exec only async-signal-safe calls.
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            reason_ = "pulseaudio could not start: " + std::string(strerror(errno));
            return;
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (err >= 0) dup2(err, 2);
            if (out >= 0) dup2(out, 1);
            if (chdir(where.c_str()) != 0) _exit(127);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        pid_ = pid;
        // Ready when its socket takes a connection.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Answers()) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_ ||
                std::chrono::steady_clock::now() > deadline) {
                if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                }
                pid_ = -1;
                std::ifstream in(log);
                reason_ = "pulseaudio did not start: " +
                          std::string(std::istreambuf_iterator<char>(in), {});
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static std::string FindProgram(const std::string& name) {
        const char* path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t at = 0;
        while (at <= dirs.size()) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = dirs.substr(at, end - at) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            at = end + 1;
        }
        return {};
    }

    bool Answers() const {
        const std::string path = socket();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }

    // The folder goes with the object, after the daemon has been stopped.
    automation::testing::TempDir dir_{"pulse"};
    std::string reason_;
    pid_t pid_ = -1;
};

// Writes `pcm` as a canonical RIFF/WAVE PCM file; false when the file cannot be written.
inline bool WriteWave(const std::string& path, const WaveFormat& format,
                      const std::vector<BYTE>& pcm) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        out.write(b, 2);
    };
    out.write("RIFF", 4);
    u32(static_cast<uint32_t>(36 + pcm.size()));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(format.format_tag);
    u16(format.channels);
    u32(format.samples_per_sec);
    u32(format.avg_bytes_per_sec);
    u16(format.block_align);
    u16(format.bits_per_sample);
    out.write("data", 4);
    u32(static_cast<uint32_t>(pcm.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    return static_cast<bool>(out);
}

// `frames` frames of a sine of `hz` hertz at `amplitude` (a fraction of full scale) on every
// channel of `format` (8 or 16 bits).
inline std::vector<BYTE> Tone(const WaveFormat& format, double hz, double amplitude,
                              size_t frames) {
    std::vector<BYTE> pcm;
    pcm.reserve(frames * format.block_align);
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hz * double(i) / format.samples_per_sec);
        for (int c = 0; c < format.channels; ++c) {
            if (format.bits_per_sample == 8) {
                pcm.push_back(static_cast<BYTE>(std::lround(v * 127) + 128));
            } else {
                const auto s = static_cast<int16_t>(std::lround(v * 32767));
                pcm.push_back(static_cast<BYTE>(s & 0xFF));
                pcm.push_back(static_cast<BYTE>((s >> 8) & 0xFF));
            }
        }
    }
    return pcm;
}

// Level and frequency of one channel of PCM bytes.
struct Analysis {
    double rms = 0;   // fraction of full scale
    double peak = 0;  // fraction of full scale
    double hz = 0;    // from the periods between rising zero crossings
};

inline Analysis Analyse(const WaveFormat& format, const BYTE* pcm, size_t bytes, int channel) {
    Analysis a;
    const size_t frames = bytes / format.block_align;
    if (frames < 2) return a;
    std::vector<double> v(frames);
    for (size_t i = 0; i < frames; ++i) {
        const BYTE* f = pcm + i * format.block_align;
        if (format.bits_per_sample == 8)
            v[i] = (double(f[channel]) - 128) / 128;
        else
            v[i] = double(static_cast<int16_t>(f[2 * channel] | (f[2 * channel + 1] << 8))) / 32768;
    }
    double sum = 0;
    std::vector<size_t> rising;
    for (size_t i = 0; i < frames; ++i) {
        sum += v[i] * v[i];
        a.peak = std::max(a.peak, std::fabs(v[i]));
        if (i > 0 && v[i - 1] < 0 && v[i] >= 0) rising.push_back(i);
    }
    a.rms = std::sqrt(sum / double(frames));
    // The median period: a dropout of a busy machine makes one long period, not a lower tone.
    if (rising.size() >= 3) {
        std::vector<size_t> periods;
        for (size_t i = 1; i < rising.size(); ++i) periods.push_back(rising[i] - rising[i - 1]);
        std::sort(periods.begin(), periods.end());
        // Whole-frame periods of a tone between two frame counts: average the middle half.
        const size_t from = periods.size() / 4, to = periods.size() - periods.size() / 4;
        double middle = 0;
        for (size_t i = from; i < to; ++i) middle += double(periods[i]);
        a.hz = double(format.samples_per_sec) * double(to - from) / middle;
    }
    return a;
}

class WorkQueue {
  public:
    // The poster to hand to Root::SetPoster.
    Poster poster() {
        return [this](std::function<void()> work) {
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(work));
            }
            ready_.notify_all();
        };
    }

    // Runs the work queued so far (and what that work queues); returns how many ran.
    int RunPending() {
        int ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return ran;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            ++ran;
        }
    }

    // Runs queued work as it comes until `done()` holds or `limit` passes; returns done().
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            RunPending();
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); }))
                return done();
        }
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace sound::testing
