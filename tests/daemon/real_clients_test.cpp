// rodazirod judged by the real LIRC clients, Debian's lirc 0.10.1: irsend's replies as it shows
// them, the frames the simulated port records (bits, counts, the 45 ms raster), irw's broadcast
// of a scene's buttons and none of the service's own sending, irexec, SIGTERM and SIGHUP.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pulse/recorded_light.h"
#include "service_run.h"
#include "sny/format_text.h"
#include "sny/sny_files.h"
#include "sony/sony_notation.h"

namespace {

// Each test starts rodazirod as a process through ServiceRun, waits until it serves, and drives it
// with client programs or a plain socket. What was sent is read back from the simulated port's
// recording and compared with bits read from the same key-code files. The recording grows through
// a test, so later checks skip the frames already counted. Programs that keep running write to
// files, which are polled up to a deadline.
std::string Example(const std::string& name) {
    return std::string(RODAZIRO_EXAMPLES) + "/" + name;
}

// LIST's lines of a key-code file's keys, as the lircd export names and codes them.
std::vector<std::string> ListLines(const std::string& path) {
    SnyFile file;
    std::string error;
    EXPECT_TRUE(ReadSnyFile(path, file, error)) << error;
    std::vector<std::string> lines;
    for (const SnyKey& key : file.keys) {
        // Sixteen digits, a blank and the closing NUL take 18 of the 24 bytes.
        char code[24];
        std::snprintf(code, sizeof code, "%016llx ",
                      static_cast<unsigned long long>(SonyLircCode(key.bits, file.bitCount)));
        lines.push_back(code + PlainName(key.name));
    }
    return lines;
}

// Finds a key by its plain name, the one clients use, compared with regard to case. A name that is
// not there fails the test but does not end it; the empty result then matches no recorded frame.
std::string BitsOf(const std::string& path, const std::string& name) {
    SnyFile file;
    std::string error;
    EXPECT_TRUE(ReadSnyFile(path, file, error)) << error;
    for (const SnyKey& key : file.keys) {
        if (PlainName(key.name) == name) {
            return BitDigits(key.bits, file.bitCount);
        }
    }
    ADD_FAILURE() << "no key " << name << " in " << path;
    return "";
}

// irsend shows the data lines of a reply and then an empty line.
std::string Shown(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text + "\n";
}

std::vector<std::string> Repeated(const std::string& bits, int frames) {
    return std::vector<std::string>(static_cast<size_t>(frames), bits);
}

// Within one command, every frame starts 45 ms after the one before, late only by a poll.
void ExpectRaster(const std::vector<RecordedFrame>& frames, size_t first, size_t count) {
    // The first frame is not judged, since the gap before it belongs to the command before. The
    // second bound keeps a recording that is too short from being read past its end; the number of
    // frames has to be checked by the caller.
    for (size_t frame = first + 1; frame < first + count && frame < frames.size(); ++frame) {
        // Starts are in microseconds, so a spacing of 45000 to 45010 passes.
        long spacing = frames[frame].start - frames[frame - 1].start;
        EXPECT_GE(spacing, 45000) << "frame " << frame;
        EXPECT_LE(spacing, 45010) << "frame " << frame;
    }
}

TEST(RealClients, IrsendListsTheRemotesAndTheirKeys) {
    ServiceRun service({Example("tv.sny"), Example("av-receiver.sny")});
    ASSERT_TRUE(service.Serving());
    // irsend is given a remote and a code argument even where LIST needs none, hence the empty
    // strings. The last case takes the second line of the file's list, which has to be volume_up.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"LIST", "", ""}, Shown({"tv", "av-receiver"})},
        {{"LIST", "tv", ""}, Shown(ListLines(Example("tv.sny")))},
        {{"list", "av-receiver", ""}, Shown(ListLines(Example("av-receiver.sny")))},
        {{"LIST", "tv", "volume_up"}, Shown({ListLines(Example("tv.sny"))[1]})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramResult result = service.Irsend(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    // Both sides of the comparisons above come from the same file; the fixed number shows that the
    // list was not just empty twice.
    EXPECT_EQ(ListLines(Example("tv.sny")).size(), 16u);
    // Listing must not send anything.
    EXPECT_EQ(service.Recording(), "");
}

TEST(RealClients, SendOnceRecordsOneFramePlusAtLeastTwoRepeatsOnTheRaster) {
    ServiceRun service({Example("tv.sny"), Example("av-receiver.sny"), Example("blu-ray.sny")});
    ASSERT_TRUE(service.Serving());
    std::string power = BitsOf(Example("tv.sny"), "power");
    std::string mute = BitsOf(Example("tv.sny"), "mute");
    // The count given to irsend is the number of repeats, with two as the least: 5 gives 1 + 5 = 6
    // frames, 12 gives 13, while 1, 2 and no count give 3. Names in another case find the same
    // key.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> frames;
    } cases[] = {
        {{"SEND_ONCE", "tv", "power"}, Repeated(power, 3)},
        {{"--count=5", "SEND_ONCE", "tv", "power"}, Repeated(power, 6)},
        {{"--count=1", "SEND_ONCE", "tv", "power"}, Repeated(power, 3)},
        {{"--count=2", "SEND_ONCE", "tv", "mute"}, Repeated(mute, 3)},
        {{"--count=12", "SEND_ONCE", "tv", "mute"}, Repeated(mute, 13)},
        {{"SEND_ONCE", "TV", "Volume_Up"}, Repeated(BitsOf(Example("tv.sny"), "volume_up"), 3)},
        {{"SEND_ONCE", "av-receiver", "video_1"},
         Repeated(BitsOf(Example("av-receiver.sny"), "video_1"), 3)},
        {{"SEND_ONCE", "blu-ray", "play"}, Repeated(BitsOf(Example("blu-ray.sny"), "play"), 3)},
    };
    // Frames recorded by the earlier cases. It is 3 after the first case and 3 + 6 = 9 after the
    // second, and each case compares what lies beyond it.
    size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramResult result = service.Irsend(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err << result.out;
        EXPECT_EQ(result.out, "");
        // SUCCESS comes after the transmission: its frames are all recorded by then.
        std::vector<std::string> frames = RecordedFrameBits(service.Recording());
        // Ends the test if frames have vanished, because the iterator below would otherwise start
        // past the end.
        ASSERT_GE(frames.size(), before);
        EXPECT_EQ(
            std::vector<std::string>(frames.begin() + static_cast<long>(before), frames.end()),
            c.frames);
        // Starts at this command's first frame, so the pause while the next irsend starts is not
        // held against the raster.
        ExpectRaster(RecordedFrames(service.Recording()), before, c.frames.size());
        before = frames.size();
    }
    // irsend's several codes go one after another over one connection.
    ProgramResult result = service.Irsend({"SEND_ONCE", "tv", "power", "mute"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> frames = RecordedFrameBits(service.Recording());
    std::vector<std::string> expected = Repeated(power, 3);
    // Each code is a transmission of its own with its full three frames, so the mutes follow the
    // powers and do not mix with them.
    expected.insert(expected.end(), 3, mute);
    EXPECT_EQ(std::vector<std::string>(frames.begin() + static_cast<long>(before), frames.end()),
              expected);
}

TEST(RealClients, IrsendIsRefusedWithLircdsReasons) {
    ServiceRun service({Example("tv.sny")});
    ASSERT_TRUE(service.Serving());
    // Asked while nothing repeats. irsend prints the reason as it prints data, on its standard
    // output, and ends with a status other than 0.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } idle[] = {
        {{"SEND_STOP", "tv", "power"}, "not repeating"},
        {{"SEND_ONCE", "tv", "eject"}, "unknown code: \"eject\""},
        {{"SEND_ONCE", "radio", "power"}, "unknown remote: \"radio\""},
        {{"--count=601", "SEND_ONCE", "tv", "power"}, "too many repeats: \"601\" > \"600\""},
        {{"LIST", "radio", ""}, "unknown remote: \"radio\""},
    };
    for (const auto& c : idle) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramResult result = service.Irsend(c.arguments);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.out, Shown({c.reason}));
    }
    // The simulated port has one transmitter; irsend shows no reason for this one.
    EXPECT_NE(service.Irsend({"SET_TRANSMITTERS", "1"}).status, 0);
    // None of the refused commands reached the port.
    EXPECT_EQ(service.Recording(), "");

    // The repeat goes on after this irsend has ended and its connection is closed. The next
    // commands come over connections of their own and still find the service repeating.
    ASSERT_EQ(service.Irsend({"SEND_START", "tv", "volume_up"}).status, 0);
    // Each refusal leaves the repeat running, which the SEND_STOP below relies on: it succeeds
    // only if volume_up is still the key being repeated.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } repeating[] = {
        {{"SEND_START", "tv", "mute"}, "already repeating"},
        {{"SEND_ONCE", "tv", "mute"}, "busy: repeating"},
        {{"SEND_STOP", "tv", "mute"}, "specified code does not match"},
    };
    for (const auto& c : repeating) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramResult result = service.Irsend(c.arguments);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.out, Shown({c.reason}));
    }
    ProgramResult stop = service.Irsend({"SEND_STOP", "tv", "volume_up"});
    EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
    // Nothing but the repeat was sent.
    std::vector<std::string> frames = RecordedFrameBits(service.Recording());
    // How many frames went out depends on how long the irsend processes took, so the expected list
    // is built from the recorded number. The lower bound keeps an empty recording from matching
    // itself.
    EXPECT_GE(frames.size(), 3u);
    EXPECT_EQ(frames,
              Repeated(BitsOf(Example("tv.sny"), "volume_up"), static_cast<int>(frames.size())));
}

// A client of lircd's protocol that is not irsend: a socket that writes lines as they are given,
// for what irsend cannot do (two commands at once).
std::string Converse(const std::string& socket, const std::string& lines, size_t replies) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // All lines go out in one write, so the second command does not wait for the reply to the
    // first.
    EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    std::string text;
    auto until = std::chrono::steady_clock::now() + ServicePatience;
    size_t ends = 0;
    // Ends with the wanted number of replies or at the deadline. In the second case the text so
    // far is returned, and the caller's comparison shows what is missing.
    while (ends < replies && std::chrono::steady_clock::now() < until) {
        char piece[4096];
        // Does not block, so a service that stays silent cannot hold the loop beyond its deadline.
        ssize_t count = recv(fd, piece, sizeof piece, MSG_DONTWAIT);
        if (count > 0) {
            text.append(piece, static_cast<size_t>(count));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Counted afresh over the whole text each time, because a reply's END may arrive split
        // over two pieces and would be missed in either one.
        ends = 0;
        for (size_t at = text.find("END\n"); at != std::string::npos;
             at = text.find("END\n", at + 1)) {
            ++ends;
        }
    }
    close(fd);
    return text;
}

TEST(RealClients, SendStartRepeatsUntilSendStopWithinItsFewestAndMostFrames) {
    ServiceRun service({Example("tv.sny")});
    ASSERT_TRUE(service.Serving());
    std::string volumeUp = BitsOf(Example("tv.sny"), "volume_up");
    // Stopped at once: the fewest frames, three.
    std::string replies =
        Converse(service.Socket(), "SEND_START tv volume_up\nSEND_STOP tv volume_up\n", 2);
    EXPECT_EQ(replies,
              "BEGIN\nSEND_START tv volume_up\nSUCCESS\nEND\n"
              "BEGIN\nSEND_STOP tv volume_up\nSUCCESS\nEND\n");
    // Room for six more frames at 45 ms each, so a repeat that had not stopped would show in the
    // recording.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(RecordedFrameBits(service.Recording()), Repeated(volumeUp, 3));

    // A second between SEND_START and SEND_STOP: a frame every 45 ms, about 22, whatever the
    // processes' start takes.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(service.Irsend({"SEND_START", "tv", "volume_up"}).status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(service.Irsend({"SEND_STOP", "tv", "volume_up"}).status, 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<RecordedFrame> frames = RecordedFrames(service.Recording());
    ASSERT_GT(frames.size(), 3u);
    // The first three frames belong to the conversation above.
    size_t repeated = frames.size() - 3;
    EXPECT_GE(repeated, 15u);
    // The most the raster allows in the measured time, with three frames to spare: 1.1 seconds
    // give 24 + 3 = 27.
    EXPECT_LE(repeated, static_cast<size_t>(seconds / 0.045) + 3);
    ExpectRaster(frames, 3, repeated);
    EXPECT_EQ(RecordedFrameBits(service.Recording()),
              Repeated(volumeUp, static_cast<int>(frames.size())));
}

TEST(RealClients, TenIrsendAtOnceAllSucceedOneAfterAnother) {
    ServiceRun service({Example("tv.sny")});
    ASSERT_TRUE(service.Serving());
    const std::vector<std::string> keys = {"power", "mute", "volume_up", "volume_down", "1",
                                           "2",     "3",    "4",         "5",           "6"};
    std::vector<std::thread> senders;
    // Sized before the threads start, and each thread writes its own element, so no lock is
    // needed. A status never written stays -1 and fails the comparison with 0.
    std::vector<int> statuses(keys.size(), -1);
    for (size_t index = 0; index < keys.size(); ++index) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        senders.emplace_back([&, index] {
            statuses[index] = service.Irsend({"SEND_ONCE", "tv", keys[index]}).status;
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(statuses, std::vector<int>(keys.size(), 0));
    // Each key's three frames together, every key once, in some order of arrival.
    std::vector<std::string> frames = RecordedFrameBits(service.Recording());
    // Ten keys with three frames each make 30. The test ends here on another number, since the
    // loop below reads frames in threes without looking for the end.
    ASSERT_EQ(frames.size(), 3 * keys.size());
    std::vector<std::string> sent;
    for (size_t frame = 0; frame < frames.size(); frame += 3) {
        EXPECT_EQ(frames[frame + 1], frames[frame]);
        EXPECT_EQ(frames[frame + 2], frames[frame]);
        sent.push_back(frames[frame]);
    }
    std::vector<std::string> expected;
    for (const std::string& key : keys) {
        expected.push_back(BitsOf(Example("tv.sny"), key));
    }
    // The order in which ten processes reach the service is not fixed, so both lists are sorted
    // before they are compared.
    std::sort(sent.begin(), sent.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected);
    std::vector<RecordedFrame> recorded = RecordedFrames(service.Recording());
    // The raster holds within one command's three frames; between two commands no spacing is asked
    // for.
    for (size_t frame = 0; frame < recorded.size(); frame += 3) {
        ExpectRaster(recorded, frame, 3);
    }
}

// A scene's remote presses mute, three frames a press, again and again.
std::string MuteScene(const TempDir& dir) {
    // Three frames of 45 ms and a pause of 400 ms make a press every 535 ms. With 17 presses from
    // half a second on, the last begins after about nine seconds, so a program that connects late
    // still meets whole presses.
    ProgramResult scene = RunCommand({SNY_BINARY, "scene",   "--frames",
                                      "3",        "--start", "500",
                                      "--pause",  "400",     Example("tv.sny"),
                                      "mute",     "mute",    "mute",
                                      "mute",     "mute",    "mute",
                                      "mute",     "mute",    "mute",
                                      "mute",     "mute",    "mute",
                                      "mute",     "mute",    "mute",
                                      "mute",     "mute"},
                                     "");
    EXPECT_EQ(scene.status, 0) << scene.err;
    // The scene goes to the service through RODAZIRO_SIM_RX as the light its simulated port
    // receives.
    return dir.Write("mute.scene", scene.out);
}

// Whether irw's lines hold one whole press of mute from `from` on: 00, 01, 02 in a row.
size_t WholePress(const std::string& shown, size_t from) {
    // Returns the position of the press, or npos if there is none; 0 is a press found at the
    // start. A press that irw joined in its middle begins with 01 and does not count.
    const std::string press =
        "0000000000000290 00 mute tv\n0000000000000290 01 mute tv\n0000000000000290 02 mute tv\n";
    return shown.find(press, from);
}

TEST(RealClients, IrwShowsTheButtonsOfARemoteAndNoneOfTheServicesOwnSending) {
    TempDir scratch;
    std::string scene = MuteScene(scratch);
    ServiceRun service({Example("tv.sny")}, {{"RODAZIRO_SIM_RX", scene}});
    ASSERT_TRUE(service.Serving());
    std::string irwOut = service.Path("irw.out");
    BackgroundProgram irw({"irw", service.Socket()}, {}, irwOut, service.Path("irw.err"));
    // One deadline for both waits: what the first press uses up is missing for the second.
    auto until = std::chrono::steady_clock::now() + ServicePatience;
    while (WholePress(ReadWholeFile(irwOut), 0) == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    size_t first = WholePress(ReadWholeFile(irwOut), 0);
    ASSERT_NE(first, std::string::npos) << ReadWholeFile(irwOut);

    // The service's own power, then another whole press of the remote's mute.
    ASSERT_EQ(service.Irsend({"SEND_ONCE", "tv", "power"}).status, 0);
    // Read after irsend has returned, so a press found from here on was written after the
    // service's own sending. It shows that broadcasting goes on afterwards.
    size_t sentAt = ReadWholeFile(irwOut).size();
    while (WholePress(ReadWholeFile(irwOut), sentAt) == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string shown = ReadWholeFile(irwOut);
    EXPECT_NE(WholePress(shown, sentAt), std::string::npos) << shown;
    EXPECT_EQ(shown.find("power"), std::string::npos) << shown;
    // Every line a frame of mute as lircd writes it.
    for (size_t at = 0; at < shown.size();) {
        size_t end = shown.find('\n', at);
        // A last line without its newline fails here, before end is used as a position.
        ASSERT_NE(end, std::string::npos);
        std::string line = shown.substr(at, end - at);
        // The code and its blank take characters 0 to 16 and the frame number 17 and 18. The
        // number is skipped here, as it changes from frame to frame.
        EXPECT_EQ(line.substr(0, 17), "0000000000000290 ") << line;
        EXPECT_EQ(line.substr(19), " mute tv") << line;
        at = end + 1;
    }
    // The port's recording holds what was sent; the mutes it received do not appear in it.
    EXPECT_EQ(RecordedFrameBits(service.Recording()),
              Repeated(BitsOf(Example("tv.sny"), "power"), 3));
}

TEST(RealClients, IrexecRunsTheCommandOfTheButtonPressed) {
    TempDir scratch;
    std::string scene = MuteScene(scratch);
    ServiceRun service({Example("tv.sny")}, {{"RODAZIRO_SIM_RX", scene}});
    ASSERT_TRUE(service.Serving());
    std::string pressed = scratch.Path("pressed");
    // The entry has no repeat setting, so irexec runs the command for a press's first frame, 00,
    // and passes over 01 and 02. Two lines in the file thus take two presses.
    std::string lircrc = scratch.Write("lircrc",
                                       "begin\n    prog = irexec\n    remote = tv\n"
                                       "    button = mute\n    config = echo mute >> " +
                                           pressed + "\nend\n");
    // irexec finds the service through LIRC_SOCKET_PATH. The cache folder is moved into the
    // scratch folder, so the user's own is left alone.
    BackgroundProgram irexec(
        {"irexec", lircrc},
        {{"LIRC_SOCKET_PATH", service.Socket()}, {"XDG_CACHE_HOME", scratch.Path("")}},
        scratch.Path("irexec.out"), scratch.Path("irexec.err"));
    EXPECT_TRUE(irexec.Shows(pressed, "mute\nmute\n", ServicePatience))
        << ReadWholeFile(scratch.Path("irexec.err"));
}

TEST(RealClients, WithoutReceivingItSendsAndBroadcastsNothing) {
    TempDir scratch;
    std::string scene = MuteScene(scratch);
    // The scene is given all the same, so there is something to receive, and silence can come from
    // --no-receive alone. --verbose is needed for the message awaited below.
    ServiceRun service({"--no-receive", "--verbose", Example("tv.sny")},
                       {{"RODAZIRO_SIM_RX", scene}});
    ASSERT_TRUE(service.Serving());
    std::string irwOut = scratch.Path("irw.out");
    BackgroundProgram irw({"irw", service.Socket()}, {}, irwOut, scratch.Path("irw.err"));
    // Without this wait irw might not be connected yet, and its empty output would prove nothing.
    ASSERT_TRUE(service.ErrorsShow("rodazirod: client 1 connected"));
    ProgramResult sent = service.Irsend({"SEND_ONCE", "tv", "power"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(RecordedFrameBits(service.Recording()),
              Repeated(BitsOf(Example("tv.sny"), "power"), 3));
    // The scene's remote presses mute from half a second on, every 0.535 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The service is ended before the output is read, so nothing can be added to it after the
    // check.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0);
    EXPECT_EQ(ReadWholeFile(irwOut), "");
}

TEST(RealClients, SigtermEndsAfterTheFrameInProgressWithZeroAndTheSocketGone) {
    // Both signals must end the service in the same way, each tried on a service of its own.
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        ServiceRun service({Example("tv.sny")});
        ASSERT_TRUE(service.Serving());
        std::string irsendOut = service.Path("irsend.out");
        // A count of 100 means 101 frames, about four and a half seconds of sending, so the signal
        // arrives well before the command is done.
        BackgroundProgram irsend(
            {"irsend", "-d", service.Socket(), "--count=100", "SEND_ONCE", "tv", "power"}, {},
            irsendOut, service.Path("irsend.err"));
        auto until = std::chrono::steady_clock::now() + ServicePatience;
        // Waits for two recorded frames, so the signal comes while the press is going on and not
        // before it.
        while (RecordedFrameBits(service.Recording()).size() < 2 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        service.Signal(number);
        EXPECT_EQ(service.Finish(), 0) << service.Errors();
        // The client is not left hanging: its command is answered with a reason although the
        // service is going.
        EXPECT_NE(irsend.Finish(ServicePatience), 0);
        EXPECT_EQ(ReadWholeFile(irsendOut), Shown({"rodazirod is ending"}));
        struct stat status {};
        // lstat must fail for the socket and its lock, so both files are gone once the process has
        // ended.
        EXPECT_NE(lstat(service.Socket().c_str(), &status), 0);
        EXPECT_NE(lstat((service.Socket() + ".lock").c_str(), &status), 0);
        // The frame in progress went out whole, the press at least its three, and no more.
        std::vector<RecordedFrame> frames = RecordedFrames(service.Recording());
        EXPECT_GE(frames.size(), 3u);
        // Twenty frames would be 0.9 seconds of further sending; a service that finished the
        // command first would show 101.
        EXPECT_LT(frames.size(), 20u);
        EXPECT_EQ(RecordedFrameBits(service.Recording()),
                  Repeated(BitsOf(Example("tv.sny"), "power"), static_cast<int>(frames.size())));
    }
}

TEST(RealClients, SighupReadsTheFilesAgainAndTellsEveryClient) {
    TempDir scratch;
    // The test works on a copy, because it changes the file while the service runs.
    std::string tv = ReadWholeFile(Example("tv.sny"));
    std::string path = scratch.Write("tv.sny", tv);
    ServiceRun service({"--verbose", path});
    ASSERT_TRUE(service.Serving());
    std::string irwOut = scratch.Path("irw.out");
    BackgroundProgram irw({"irw", service.Socket()}, {}, irwOut, scratch.Path("irw.err"));
    // irw has to be connected before the signal, or it would miss the first SIGHUP packet.
    ASSERT_TRUE(service.ErrorsShow("rodazirod: client 1 connected"));
    // The key must be unknown at first, or finding it later would not show that the file was read
    // again.
    EXPECT_NE(service.Irsend({"LIST", "tv", "eject"}).status, 0);

    // Twelve ones are 0xfff, the code expected in the reply below.
    scratch.Write("tv.sny", tv + "111111111111:eject\r\n");
    service.Signal(SIGHUP);
    // Waits for the packet before asking, so LIST is not sent straight after the signal, when the
    // old keys might still answer.
    EXPECT_TRUE(irw.Shows(irwOut, "BEGIN\nSIGHUP\nEND\n", ServicePatience));
    ProgramResult eject = service.Irsend({"LIST", "tv", "eject"});
    EXPECT_EQ(eject.status, 0);
    EXPECT_EQ(eject.out, Shown({"0000000000000fff eject"}));

    // A file that no longer loads keeps its keys, and the service says why.
    scratch.Write("tv.sny", "Sony TV\r\n1010:power\r\n");
    service.Signal(SIGHUP);
    // The message names the file and the line it fails on, here the second, the one with the four
    // digits.
    EXPECT_TRUE(service.ErrorsShow(path + ":2: "));
    EXPECT_TRUE(service.ErrorsShow("its remote 'tv' keeps its keys"));
    // eject is in neither the example nor the file as it now stands, so the answer can come only
    // from the keys loaded before.
    eject = service.Irsend({"LIST", "tv", "eject"});
    EXPECT_EQ(eject.status, 0);
    // The packet arrives twice: clients are told of the second reading too, although the file
    // failed to load. Nothing else was broadcast.
    EXPECT_EQ(ReadWholeFile(irwOut), "BEGIN\nSIGHUP\nEND\nBEGIN\nSIGHUP\nEND\n");
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0);
}

}  // namespace
