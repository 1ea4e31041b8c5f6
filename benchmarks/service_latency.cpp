// The latencies of a service behind lircd's socket, rodazirod or lircd itself, as a client sees
// them: from a SEND_ONCE's command line to the first edge of its light, and from the first edge
// of a remote's frame to the broadcast line that names it. All times are CLOCK_MONOTONIC.
//
//   service_latency loopback SOCKET DEVICE SENDS FRAMES
//       On a kernel IR device whose transmitter feeds its receiver (rc-loopback). A SEND_ONCE of
//       tv's power, SENDS times; its first edge is dated by a reader on a descriptor of the
//       device's own: rc-loopback hands the light of a write to its readers when the write
//       begins (and then holds the writer for as long as the light lasts), so the first edge is
//       the arrival of the frame's first sample, late only by the kernel's thread that passes
//       the samples on. Then FRAMES frames of tv's power, one every 250 ms, written by the
//       kernel's own encoder (LIRC_MODE_SCANCODE) on another descriptor: a frame begins when its
//       write is made.
//   service_latency simulated SOCKET RECORDING SENDS FRAMES START_MS PERIOD_MS
//       On rodazirod's simulated port on the paced clock, whose virtual time keeps with the
//       host's. A SEND_ONCE sends three frames and is answered when the last one's closing pause
//       is over, 135 ms after its first edge; the service's recording (RODAZIRO_SIM_TX) dates
//       that edge in virtual time. Together they tie virtual time to the host clock (the median
//       over the sends), which dates each send's first edge and the frames of the receiver's
//       scene: FRAMES of them, the first at START_MS of virtual time and one every PERIOD_MS.
//
// Prints the median, p95 and worst of each latency, in milliseconds.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lirc_scancodes.h"

namespace {

constexpr const char* SendCommand = "SEND_ONCE tv power\n";
// The TV's power key (device 1, command 21) as the kernel's encoder takes it, and as the
// broadcast names it.
constexpr uint64_t PowerScancode = 0x10015;
constexpr const char* PowerBroadcast = " power tv\n";
// A SEND_ONCE without a count sends three frames on the 45 ms raster.
constexpr int64_t SendNanoseconds = 3 * 45000000LL;
// Far enough apart that every frame of one send or received frame is over before the next.
constexpr int64_t PauseNanoseconds = 250000000;
// A space this long ends a frame.
constexpr uint32_t FrameGapMicroseconds = 5000;
constexpr int64_t Patience = 5000000000LL;

// The sample of LIRC_MODE_MODE2: the kind in its high byte, the microseconds below.
constexpr uint32_t Mode2Pulse = 0x01000000;
constexpr uint32_t Mode2ValueMask = 0x00ffffff;

int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepUntil(int64_t due) {
    timespec until{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "service_latency: %s\n", text.c_str());
    std::exit(2);
}

// A client of the socket: lines as they come, each with its arrival.
class Client {
  public:
    explicit Client(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Fail("cannot connect to " + path + ": " + std::strerror(errno));
        }
    }
    ~Client() { close(fd); }

    void Write(const std::string& text) {
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            Fail(std::string("cannot write the command: ") + std::strerror(errno));
        }
    }

    // The next line that holds the text, with the time it came; false when none came in time.
    bool Await(const std::string& text, int64_t& arrival) {
        int64_t until = Now() + Patience;
        for (;;) {
            size_t end = pending.find('\n');
            while (end != std::string::npos) {
                std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                if (line.find(text) != std::string::npos) {
                    arrival = lineArrival;
                    return true;
                }
                end = pending.find('\n');
            }
            int64_t left = until - Now();
            pollfd request{fd, POLLIN, 0};
            if (left <= 0 || poll(&request, 1, static_cast<int>(left / 1000000) + 1) <= 0) {
                return false;
            }
            char piece[4096];
            ssize_t count = read(fd, piece, sizeof piece);
            if (count <= 0) {
                return false;
            }
            lineArrival = Now();
            pending.append(piece, static_cast<size_t>(count));
        }
    }

    // Drops what comes within the time: lircd broadcasts the frames that it sent itself and the
    // loopback brought back.
    void Drain(int64_t nanoseconds) {
        int64_t until = Now() + nanoseconds;
        while (Now() < until) {
            pollfd request{fd, POLLIN, 0};
            if (poll(&request, 1, static_cast<int>((until - Now()) / 1000000) + 1) > 0) {
                char piece[4096];
                if (read(fd, piece, sizeof piece) <= 0) {
                    return;
                }
            }
        }
        pending.clear();
    }

  private:
    int fd = -1;
    std::string pending;
    int64_t lineArrival = 0;
};

void Report(const char* what, std::vector<double> milliseconds, int wanted) {
    std::sort(milliseconds.begin(), milliseconds.end());
    if (milliseconds.empty()) {
        std::printf("%s: none of %d\n", what, wanted);
        return;
    }
    std::printf("%s: %zu of %d, median %.2f ms, p95 %.2f ms, worst %.2f ms\n", what,
                milliseconds.size(), wanted, milliseconds[milliseconds.size() / 2],
                milliseconds[milliseconds.size() * 95 / 100], milliseconds.back());
}

// The first edges of the device's looped-back frames, as a reader of its raw light dates them.
class EdgeReader {
  public:
    explicit EdgeReader(const std::string& device) {
        fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        uint32_t mode = 4;  // LIRC_MODE_MODE2
        if (fd < 0 || ioctl(fd, LircSetReceiveMode, &mode) != 0) {
            Fail("cannot read " + device + "'s light: " + std::strerror(errno));
        }
        reader = std::thread([this] { Read(); });
    }
    ~EdgeReader() {
        running = false;
        reader.join();
        close(fd);
    }

    // The first edge of the first frame that began after `after`, or 0.
    int64_t FirstEdgeAfter(int64_t after) {
        int64_t until = Now() + Patience;
        while (Now() < until) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (int64_t edge : edges) {
                    if (edge > after) {
                        return edge;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

  private:
    void Read() {
        bool inFrame = false;
        while (running) {
            pollfd request{fd, POLLIN, 0};
            if (poll(&request, 1, 50) <= 0) {
                continue;
            }
            uint32_t samples[256];
            ssize_t count = read(fd, samples, sizeof samples);
            int64_t arrival = Now();
            for (ssize_t index = 0; index < count / 4; ++index) {
                uint32_t value = samples[index] & Mode2ValueMask;
                bool pulse = (samples[index] & ~Mode2ValueMask) == Mode2Pulse;
                if (pulse && !inFrame) {
                    inFrame = true;
                    std::lock_guard<std::mutex> lock(mutex);
                    edges.push_back(arrival);
                } else if (!pulse && value > FrameGapMicroseconds) {
                    inFrame = false;
                }
            }
        }
    }

    int fd = -1;
    std::atomic<bool> running = true;
    std::thread reader;
    std::mutex mutex;
    std::vector<int64_t> edges;
};

// A SEND_ONCE after another, each once the one before is long over: its command's time and its
// answer's.
struct Send {
    int64_t command;
    int64_t answered;
};

std::vector<Send> SendMany(Client& client, int sends) {
    std::vector<Send> done;
    for (int index = 0; index < sends; ++index) {
        Send send{Now(), 0};
        client.Write(SendCommand);
        if (!client.Await("SUCCESS", send.answered)) {
            Fail("no SUCCESS for a SEND_ONCE");
        }
        done.push_back(send);
        SleepUntil(send.answered + PauseNanoseconds);
    }
    return done;
}

// Broadcasts of power, each with the first edge of the frame it names, by `startOf(arrival)`.
template <typename StartOf>
std::vector<double> Broadcasts(Client& client, int frames, StartOf startOf) {
    std::vector<double> milliseconds;
    for (int index = 0; index < frames; ++index) {
        int64_t arrival = 0;
        if (!client.Await(PowerBroadcast, arrival)) {
            break;
        }
        milliseconds.push_back((arrival - startOf(arrival)) / 1e6);
    }
    return milliseconds;
}

int OnLoopback(const std::string& socketPath, const std::string& device, int sends, int frames) {
    Client client(socketPath);
    std::vector<double> sent;
    {
        EdgeReader edges(device);
        for (const Send& send : SendMany(client, sends)) {
            int64_t edge = edges.FirstEdgeAfter(send.command - PauseNanoseconds / 2);
            if (edge != 0) {
                sent.push_back((edge - send.command) / 1e6);
            }
        }
    }
    Report("SEND_ONCE command to first edge", sent, sends);
    client.Drain(2 * PauseNanoseconds);

    int fd = open(device.c_str(), O_WRONLY | O_CLOEXEC);
    uint32_t mode = LircModeScancode;
    if (fd < 0 || ioctl(fd, LircSetSendMode, &mode) != 0) {
        Fail(device + " cannot send scancodes: " + std::strerror(errno));
    }
    std::vector<int64_t> starts(static_cast<size_t>(frames));
    std::atomic<int> begun = 0;
    int64_t first = Now() + PauseNanoseconds;
    std::thread writer([&] {
        for (int index = 0; index < frames; ++index) {
            SleepUntil(first + index * PauseNanoseconds);
            starts[static_cast<size_t>(index)] = Now();
            begun = index + 1;
            if (!SendScancode(fd, SonyProtocols[0], PowerScancode)) {
                Fail(std::string("sending a frame failed: ") + std::strerror(errno));
            }
        }
    });
    std::vector<double> heard = Broadcasts(client, frames, [&](int64_t) {
        return starts[static_cast<size_t>(std::max(begun.load(), 1) - 1)];
    });
    writer.join();
    close(fd);
    Report("receive to broadcast", heard, frames);
    return static_cast<int>(sent.size()) == sends && static_cast<int>(heard.size()) == frames ? 0
                                                                                              : 1;
}

// The virtual times of the frames' first edges in the recording, in nanoseconds.
std::vector<int64_t> RecordedFrameStarts(const std::string& path) {
    std::ifstream recording(path);
    std::vector<int64_t> starts;
    std::string kind;
    int64_t microseconds = 0;
    int64_t time = 0;
    bool dark = true;  // since the last frame, for longer than a frame's spaces
    while (recording >> kind >> microseconds) {
        if (kind == "pulse" && dark) {
            starts.push_back(time * 1000);
        }
        if (kind == "pulse" || kind == "space") {
            dark = kind == "space" && microseconds > FrameGapMicroseconds;
            time += microseconds;
        }
    }
    return starts;
}

int OnSimulatedPort(const std::string& socketPath, const std::string& recording, int sends,
                    int frames, int64_t startNanoseconds, int64_t periodNanoseconds) {
    Client client(socketPath);
    std::vector<Send> done = SendMany(client, sends);

    // The host's time at virtual time 0, from each send's answer and its first frame's start in
    // the recording: the median of them, since an answer comes late when the host is busy.
    std::vector<int64_t> starts = RecordedFrameStarts(recording);
    if (starts.size() != 3 * done.size()) {
        Fail("the recording " + recording + " holds " + std::to_string(starts.size()) +
             " frames, not three a send");
    }
    std::vector<int64_t> origins;
    for (size_t index = 0; index < done.size(); ++index) {
        origins.push_back(done[index].answered - SendNanoseconds - starts[3 * index]);
    }
    std::sort(origins.begin(), origins.end());
    int64_t origin = origins[origins.size() / 2];
    std::vector<double> sent;
    for (size_t index = 0; index < done.size(); ++index) {
        sent.push_back((origin + starts[3 * index] - done[index].command) / 1e6);
    }
    Report("SEND_ONCE command to first edge", sent, sends);
    std::vector<double> heard = Broadcasts(client, frames, [&](int64_t arrival) {
        int64_t frame = (arrival - origin - startNanoseconds) / periodNanoseconds;
        return origin + startNanoseconds + frame * periodNanoseconds;
    });
    Report("receive to broadcast", heard, frames);
    return static_cast<int>(heard.size()) == frames ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "loopback" && argc == 6) {
        return OnLoopback(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (mode == "simulated" && argc == 8) {
        return OnSimulatedPort(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                               std::atoll(argv[6]) * 1000000, std::atoll(argv[7]) * 1000000);
    }
    std::fprintf(stderr,
                 "usage: service_latency loopback SOCKET DEVICE SENDS FRAMES\n"
                 "       service_latency simulated SOCKET RECORDING SENDS FRAMES START_MS "
                 "PERIOD_MS\n");
    return 2;
}
