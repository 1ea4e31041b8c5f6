// Clients that no LIRC program is: a line of a megabyte, garbage, a flood of commands, a client
// that never reads, one that goes with its send queued, fifty at once. Each is cut off or kept
// waiting alone, and meanwhile irsend is answered and the radio's frames keep their raster. The
// hostile clients are sockets of the test's own, since no real client behaves so.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pulse/recorded_light.h"
#include "service_run.h"

namespace {

// RODAZIRO_EXAMPLES is a string macro that has to be defined when the test is built.
std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

// A bare connection with no manners of its own. Its calls poll a non-blocking socket against a
// deadline, so a service that stalls makes a test fail rather than hang.
class RawClient {
  public:
    explicit RawClient(const std::string& socket) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Set only after connect, which thus succeeds or fails at once and gives `connected` its
        // final value.
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~RawClient() { Close(); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected; }

    // As much of the text as the socket takes within a second; how much that was.
    size_t Write(const std::string& text) {
        size_t done = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (done < text.size() && std::chrono::steady_clock::now() < until) {
            // MSG_NOSIGNAL: a service that has cut this client off must show as an error here, not
            // end the test program by SIGPIPE.
            ssize_t count = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (count > 0) {
                done += static_cast<size_t>(count);
            } else if (count < 0 && errno != EAGAIN) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return done;
    }

    // What comes until `packets` replies have ended, or the patience is over.
    std::string Read(size_t packets) {
        auto until = std::chrono::steady_clock::now() + ServicePatience;
        // `text` is a member and keeps what earlier calls read, so `packets` counts replies since
        // the connection began, not since this call.
        while (Count(text, "END\n") < packets && std::chrono::steady_clock::now() < until) {
            char piece[65536];
            ssize_t count = recv(fd, piece, sizeof piece, 0);
            if (count > 0) {
                text.append(piece, static_cast<size_t>(count));
            } else if (count == 0 || errno != EAGAIN) {
                // An end or a real error stops the wait early and returns what has come so far.
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return text;
    }

    // Whether the service closed the connection within the patience.
    bool ClosedByService() {
        auto until = std::chrono::steady_clock::now() + ServicePatience;
        while (std::chrono::steady_clock::now() < until) {
            char piece[65536];
            ssize_t count = recv(fd, piece, sizeof piece, 0);
            // Bytes that arrive before the end are read and thrown away, so a test that wants the
            // replies must call Read first.
            if (count == 0 || (count < 0 && errno == ECONNRESET)) {
                return true;
            }
            if (count < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return false;
    }

    void Close() {
        // A test may close early and the destructor closes again; the -1 makes the second call do
        // nothing.
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

  private:
    int fd = -1;
    bool connected = false;
    std::string text;
};

// The service still answers irsend and its radio keeps the raster: a key sent now is recorded
// whole, three frames 45 ms apart.
void ExpectServiceAtWork(const ServiceRun& service) {
    // Counted first, so that only frames sent from here on are judged, whatever the hostile
    // clients caused before.
    size_t before = RecordedFrames(service.Recording()).size();
    ProgramResult result = service.Irsend({"SEND_ONCE", "tv", "power"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::vector<RecordedFrame> frames = RecordedFrames(service.Recording());
    // Exactly three: a frame from any other command in the meantime would fail this too.
    ASSERT_EQ(frames.size(), before + 3);
    // Starts at the second new frame, since the gap between older frames and the first new one is
    // arbitrary.
    for (size_t frame = before + 1; frame < frames.size(); ++frame) {
        long spacing = frames[frame].start - frames[frame - 1].start;
        // The raster may run up to 10 microseconds late but never early.
        EXPECT_GE(spacing, 45000);
        EXPECT_LE(spacing, 45010);
    }
    EXPECT_EQ(service.Irsend({"LIST", "tv", "power"}).status, 0);
}

std::string Garbage(size_t lines) {
    // The fixed seed gives the same garbage in every run, so a failure can be repeated.
    std::mt19937 random(29);
    std::string text;
    for (size_t line = 0; line < lines; ++line) {
        // From 1 to 100 bytes, so no line is empty.
        size_t length = 1 + random() % 100;
        for (size_t index = 0; index < length; ++index) {
            char byte = static_cast<char>(random() % 256);
            // A line feed inside would split the line and bring more replies than `lines`.
            text += byte == '\n' ? '\x7f' : byte;
        }
        text += '\n';
    }
    return text;
}

// One service runs through all the blocks. Each block ends its clients at its closing brace, and
// damage done by one would show in the checks of the next.
TEST(HostileClients, EachIsCutOffOrKeptWaitingAloneAndTheServiceGoesOn) {
    ServiceRun service({Example("tv.sny")});
    ASSERT_TRUE(service.Serving());

    {
        SCOPED_TRACE("a line of a megabyte");
        RawClient client(service.Socket());
        // The amount written is not checked, since the service may cut the client off partway.
        client.Write(std::string(1 << 20, 'A'));
        EXPECT_TRUE(client.ClosedByService());
        ExpectServiceAtWork(service);
    }
    {
        SCOPED_TRACE("garbage bytes, each line answered");
        RawClient client(service.Socket());
        std::string garbage = Garbage(500);
        // At most 500 * 101 = 50500 bytes, which must all be taken within the second Write allows.
        EXPECT_EQ(client.Write(garbage), garbage.size());
        std::string replies = client.Read(500);
        EXPECT_EQ(RawClient::Count(replies, "\nERROR\n"), 500u);
        ExpectServiceAtWork(service);
    }
    {
        SCOPED_TRACE("a flood of commands, all answered in order");
        RawClient client(service.Socket());
        std::string flood;
        for (int index = 0; index < 2000; ++index) {
            flood += index % 2 == 0 ? "VERSION\n" : "LIST tv 5\n";
        }
        // Replies are read while commands are still being written. If they were left unread, the
        // service would stop taking this client's commands and Write would run out of time. The
        // two threads share only the descriptor; `text` is touched by the reader alone.
        std::thread reader(
            [&] { EXPECT_EQ(RawClient::Count(client.Read(2000), "BEGIN\n"), 2000u); });
        client.Write(flood);
        ExpectServiceAtWork(service);
        // Joined inside the block, because the thread uses `client`.
        reader.join();
    }
    {
        SCOPED_TRACE("a client that never reads its replies");
        RawClient client(service.Socket());
        std::string flood;
        // More than the sockets between them hold: it is kept waiting.
        for (int index = 0; index < 200000; ++index) {
            flood += "LIST tv\n";
        }
        // The flood is 200000 * 8 bytes, 1.6 MB. Write gives up after a second, and the part left
        // over proves that the service stopped reading.
        EXPECT_LT(client.Write(flood), flood.size());
        ExpectServiceAtWork(service);
    }
    {
        SCOPED_TRACE("a client that goes with its send queued");
        RawClient first(service.Socket());
        // The first frame and 20 repeats make 21 frames, at 45 ms each about 0.95 seconds, long
        // enough for the next command to queue behind it.
        first.Write("SEND_ONCE tv volume_up 20\n");
        RawClient gone(service.Socket());
        gone.Write("SEND_ONCE tv mute\n");
        // Time for the command to reach the service before its client goes, well within those 0.95
        // seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone.Close();
        EXPECT_EQ(RawClient::Count(first.Read(1), "\nSUCCESS\n"), 1u);
        std::vector<std::string> frames = RecordedFrameBits(service.Recording());
        // Also keeps the unsigned subtraction below from wrapping round.
        ASSERT_GE(frames.size(), 21u);
        // volume_up's 21 frames are the last: mute was never sent.
        for (size_t frame = frames.size() - 21; frame < frames.size(); ++frame) {
            EXPECT_EQ(frames[frame], "010010010000");
        }
        ExpectServiceAtWork(service);
        // Just the three new frames: the dropped command was not sent late either.
        EXPECT_EQ(RecordedFrameBits(service.Recording()).size(), frames.size() + 3);
    }
    {
        SCOPED_TRACE("no client makes it write a file");
        RawClient client(service.Socket());
        std::string log = service.Path("input.log");
        client.Write("SET_INPUTLOG " + log + "\n");
        // The reply is awaited before the file is looked for, so the command has been dealt with
        // by then.
        EXPECT_EQ(RawClient::Count(client.Read(1), "\nERROR\n"), 1u);
        struct stat status {};
        EXPECT_NE(stat(log.c_str(), &status), 0);
    }
    {
        SCOPED_TRACE("fifty clients at once beside forty that say nothing");
        // Held by pointer because a RawClient can be neither copied nor moved.
        std::vector<std::unique_ptr<RawClient>> silent;
        for (int index = 0; index < 40; ++index) {
            // These stay connected to the end of the block. With the fifty senders that makes 90,
            // below the 100 at which the service refuses a client.
            silent.push_back(std::make_unique<RawClient>(service.Socket()));
            EXPECT_TRUE(silent.back()->Connected());
        }
        std::vector<std::thread> senders;
        // Sized before the threads start: each writes its own element, so no lock is needed and
        // nothing moves.
        std::vector<ProgramResult> results(50);
        for (size_t index = 0; index < results.size(); ++index) {
            // `index` is captured by value because the loop changes it while the threads run.
            senders.emplace_back([&, index] {
                results[index] = service.Irsend({"LIST", "tv", "mute"});
            });
        }
        for (std::thread& sender : senders) {
            sender.join();
        }
        // Looked at only after all the joins, when no thread writes any more.
        for (const ProgramResult& result : results) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, "0000000000000290 mute\n\n");
        }
        ExpectServiceAtWork(service);
    }
    // After all this the service must still end in good order on SIGTERM, with status 0.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0) << service.Errors();
}

}  // namespace
