// The keyboard and the console on the host's terminal, or on standard input and output when they
// are files or pipes. Scene keys join standard input at their moment of virtual time.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <deque>
#include <limits>
#include <string>

#include "platform/console.h"
#include "platform/ground/orderly_end.h"
#include "platform/ground/run_state.h"
#include "platform/ground/signals.h"
#include "platform/ground/virtual_clock.h"
#include "platform/ground/visible_text.h"
#include "platform/ground/wait.h"
#include "platform/ground/wait_system.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/terminal/terminal.h"

namespace {
constexpr ClockMoment LastMoment = std::numeric_limits<ClockMoment>::max();
}  // namespace

namespace keyboard_internal {
ClockMoment quietUntil = std::numeric_limits<ClockMoment>::min();
const ClockMoment* nextScheduledKey = &LastMoment;
}  // namespace keyboard_internal

using keyboard_internal::quietUntil;

namespace {

constexpr unsigned char EnterKey = 13;
constexpr unsigned char BackspaceKey = 8;
constexpr unsigned char DeleteKey = 127;
constexpr unsigned char EscapeKey = 27;
constexpr unsigned char ExtendedKeyPrefix = 0;
constexpr size_t ConsoleBufferLimit = 65536;
constexpr size_t ConsolePiece = PIPE_BUF;  // a pipe ready for writing takes this much at once
constexpr int64_t EscapeSequenceWaitNanoseconds = 25000000;
// How often an idle keyboard is asked again for input, in virtual time.
constexpr VirtualTime EmptyPollInterval = 1000 * QuantaPerMicrosecond;

// A key waiting, with the moment at which it was scheduled; keys of standard input have none.
struct KeyPress {
    unsigned char character;
    VirtualTime moment;
};
constexpr VirtualTime StreamKeyMoment = -1;

struct Keyboard {
    std::deque<KeyPress> keys;
    bool inputIsTerminal = false;
    bool controllingTerminal = false;  // standard input is the terminal of the program's session
    bool inputEnded = false;
    bool terminalChanged = false;
    termios savedTerminal{};
    VirtualTime lastEmptyPoll = -1;
    size_t inputTextPosition = 0;
    bool skipLineFeed = false;  // a CR was taken as Enter: an LF right behind it belongs to it
    VirtualTime lineFeedMoment = StreamKeyMoment;  // the moment of that CR
};

TerminalSettings settings;
ScheduledKeys scheduled{};
Keyboard keyboard;
// A program without a keyboard: whether it has work waiting, which a look for a key finds.
bool serviceWorkWaiting = false;
std::string console;  // output not yet written, or all of it when captured

bool consoleFailed = false;  // standard output failed for good: nothing more goes to it

// Scan codes of the PC keyboard for the terminal's cursor and function keys.
unsigned char ScanCodeOfFinal(char final) {
    switch (final) {
        case 'A':
            return 72;
        case 'B':
            return 80;
        case 'C':
            return 77;
        case 'D':
            return 75;
        case 'H':
            return 71;
        case 'F':
            return 79;
        case 'P':
            return 59;
        case 'Q':
            return 60;
        case 'R':
            return 61;
        case 'S':
            return 62;
        default:
            return 0;
    }
}

unsigned char ScanCodeOfNumber(int number) {
    switch (number) {
        case 1:
        case 7:
            return 71;
        case 2:
            return 82;
        case 3:
            return 83;
        case 4:
        case 8:
            return 79;
        case 5:
            return 73;
        case 6:
            return 81;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<unsigned char>(59 + number - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<unsigned char>(64 + number - 17);
        default:
            return 0;
    }
}

// Length of the escape sequence starting at bytes[start] (the ESC), 0 when it is incomplete.
size_t EscapeSequenceLength(const std::string& bytes, size_t start) {
    size_t index = start + 1;
    if (index >= bytes.size()) {
        return 0;
    }
    if (bytes[index] == 'O') {
        return index + 1 < bytes.size() ? 3 : 0;
    }
    if (bytes[index] != '[') {
        return 1;  // a lone Escape followed by an ordinary key
    }
    ++index;
    if (index < bytes.size() && bytes[index] == '[') {
        return index + 1 < bytes.size() ? 4 : 0;  // the Linux console's F1 to F5
    }
    while (index < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[index]);
        if (c >= 0x40 && c <= 0x7E) {
            return index - start + 1;
        }
        ++index;
    }
    return 0;
}

// The next check looks at the input in full, and works out the quiet anew; so it is when the
// clock's origin moves.
void EndQuiet() {
    quietUntil = std::numeric_limits<ClockMoment>::min();
}

// A key waiting ends the keyboard's quiet.
void PushKey(unsigned char key, VirtualTime moment = StreamKeyMoment) {
    keyboard.keys.push_back({key, moment});
    EndQuiet();
}

void TranslateTerminalBytes(const std::string& bytes) {
    for (size_t index = 0; index < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[index]);
        if (c == DeleteKey) {
            PushKey(BackspaceKey);
            ++index;
            continue;
        }
        if (c != EscapeKey) {
            PushKey(c);
            ++index;
            continue;
        }
        size_t length = EscapeSequenceLength(bytes, index);
        if (length <= 1) {
            PushKey(EscapeKey);
            ++index;
            continue;
        }
        char final = bytes[index + length - 1];
        unsigned char scanCode = 0;
        if (bytes[index + 1] == 'O') {
            scanCode = ScanCodeOfFinal(final);
        } else if (length == 4 && bytes[index + 2] == '[') {
            scanCode =
                final >= 'A' && final <= 'E' ? static_cast<unsigned char>(59 + final - 'A') : 0;
        } else if (final == '~') {
            int number = 0;
            for (size_t digit = index + 2; digit < index + length - 1; ++digit) {
                if (bytes[digit] < '0' || bytes[digit] > '9') {
                    break;
                }
                number = number * 10 + (bytes[digit] - '0');
            }
            scanCode = ScanCodeOfNumber(number);
        } else {
            scanCode = ScanCodeOfFinal(final);
        }
        if (scanCode != 0) {  // sequences of keys a PC keyboard does not have are dropped
            PushKey(ExtendedKeyPrefix);
            PushKey(scanCode);
        }
        index += length;
    }
}

// Standard input became ready while the program slept: the next check looks at it at once, and
// it is watched again once a look found nothing there.
void OnInputReady(int fd, short /*readyEvents*/) {
    WatchWaitSource(fd, false);
    keyboard.lastEmptyPoll = -1;
    EndQuiet();
}

// Whether standard input has more to read before the deadline; not after a signal.
bool MoreInputWithin(int64_t deadline) {
    for (;;) {
        switch (WaitForDescriptor(STDIN_FILENO, POLLIN, deadline)) {
            case WaitEnd::Ready:
                return true;
            case WaitEnd::Source:
                break;  // another descriptor was handled: the wait goes on
            case WaitEnd::Deadline:
            case WaitEnd::Signal:
                return false;
        }
    }
}

// Takes what standard input has ready; waits until the deadline (ground/wait.h) for something.
// A look that finds nothing watches standard input in every wait from then on.
void ReadInput(int64_t deadline) {
    if (keyboard.inputEnded) {
        return;
    }
    EndQuiet();  // what it brings, the next check sees
    if (settings.useInputText) {
        const std::string& text = settings.inputText;
        for (; keyboard.inputTextPosition < text.size(); ++keyboard.inputTextPosition) {
            PushKey(static_cast<unsigned char>(text[keyboard.inputTextPosition]));
        }
        keyboard.inputEnded = true;
        return;
    }
    if (WaitForDescriptor(STDIN_FILENO, POLLIN, deadline) != WaitEnd::Ready) {
        WatchWaitSource(STDIN_FILENO, true);
        return;
    }
    char chunk[4096];
    ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR && SignalPending()) {
        ActOnSignal();
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    // A terminal's I/O error is no end of input, and neither is no more input from a terminal in
    // raw mode, which has no end-of-input key: that is a hang-up.
    if (count < 0 || (count == 0 && keyboard.terminalChanged)) {
        int error = count < 0 ? errno : EIO;
        if (SignalPending()) {
            ActOnSignal();
        }
        struct sigaction hangUp {};
        sigaction(SIGHUP, nullptr, &hangUp);
        if (error == EIO && keyboard.controllingTerminal && hangUp.sa_handler != SIG_IGN) {
            // The kernel's SIGHUP for it may come after the failed read: act as it would.
            ActAsOnSignal(SIGHUP);
        }
        EndForConsoleFailure(STDIN_FILENO, error);
    }
    if (count <= 0) {
        keyboard.inputEnded = true;
        RemoveWaitSource(STDIN_FILENO);
        return;
    }
    if (!keyboard.inputIsTerminal) {
        for (ssize_t index = 0; index < count; ++index) {
            PushKey(static_cast<unsigned char>(chunk[index]));
        }
        return;
    }
    std::string bytes(chunk, static_cast<size_t>(count));
    // A terminal sends a key's escape sequence at once; wait briefly for the rest of one.
    size_t escape = bytes.rfind(static_cast<char>(EscapeKey));
    while (escape != std::string::npos && EscapeSequenceLength(bytes, escape) == 0 &&
           MoreInputWithin(HostNanoseconds() + EscapeSequenceWaitNanoseconds)) {
        count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(count));
    }
    TranslateTerminalBytes(bytes);
}

// A look for a key, for a program without a keyboard: its own work, the one wait's sources
// looked at once each interval of virtual time, so that their handlers may find some.
bool ServiceWorkNow() {
    VirtualTime now = CurrentTime();
    if (!serviceWorkWaiting &&
        (keyboard.lastEmptyPoll < 0 || now - keyboard.lastEmptyPoll >= EmptyPollInterval)) {
        SleepUntil(AtOnce);
        keyboard.lastEmptyPoll = now;
    }
    if (serviceWorkWaiting) {
        return true;
    }
    quietUntil = MomentOfTime(keyboard.lastEmptyPoll + EmptyPollInterval);
    return false;
}

void MoveDueScheduledKeys() {
    VirtualTime now = CurrentTime();
    unsigned char key = 0;
    VirtualTime moment = 0;
    while (scheduled.takeDueKey(now, key, moment)) {
        PushKey(key, moment);
    }
}

// Of a CR LF only the CR counts as Enter: an LF right behind the CR, the next byte of standard
// input or a scheduled key of the same moment. A scheduled LF that comes later is a key of its
// own.
void DropSkippedLineFeed() {
    if (keyboard.skipLineFeed && !keyboard.keys.empty()) {
        const KeyPress& next = keyboard.keys.front();
        if (next.character == '\n' && next.moment == keyboard.lineFeedMoment) {
            keyboard.keys.pop_front();
        }
        keyboard.skipLineFeed = false;
    }
}

bool ScheduledKeysToCome() {
    VirtualTime time = 0;
    return scheduled.nextKeyTime(time);
}

bool InputExhausted() {
    return keyboard.keys.empty() && keyboard.inputEnded && !ScheduledKeysToCome();
}

// Blocks until a key is waiting; ends the program once none can come any more. Fast, virtual
// time jumps to the next scheduled key; otherwise the program sleeps in the one wait, until a
// key of standard input or the moment of the next scheduled key, and the machine goes on in real
// time meanwhile: to the host's time, or exactly to that scheduled key's moment.
void WaitForKey() {
    for (;;) {
        MoveDueScheduledKeys();
        DropSkippedLineFeed();
        if (!keyboard.keys.empty()) {
            return;
        }
        if (InputExhausted()) {
            EndProgram(settings.endOfInputStatus);
        }
        WriteOutHeldOutput();
        VirtualTime nextKey = 0;
        bool keyScheduled = scheduled.nextKeyTime(nextKey);
        if (ClockInUse() == ClockKind::Fast) {
            ReadInput(AtOnce);
            if (keyboard.keys.empty() && keyScheduled) {
                AdvanceClockTo(nextKey);
            } else if (keyboard.keys.empty()) {
                ReadInput(NoDeadline);
            }
            continue;
        }
        // What standard input holds already is taken as the fast clock takes it, without a
        // wait; only a wait that may block lets the machine go on in real time.
        ReadInput(AtOnce);
        if (!keyboard.keys.empty()) {
            continue;
        }
        int64_t deadline = keyScheduled ? HostDeadlineOfTime(nextKey) : NoDeadline;
        if (keyboard.inputEnded) {
            SleepUntil(deadline);
        } else {
            ReadInput(deadline);
        }
        CatchUpWithHost(keyScheduled ? nextKey : std::numeric_limits<VirtualTime>::max());
    }
}

KeyPress TakeKey() {
    WaitForKey();
    KeyPress key = keyboard.keys.front();
    keyboard.keys.pop_front();
    return key;
}

void RestoreTerminal() {
    if (keyboard.terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.savedTerminal);
        keyboard.terminalChanged = false;
    }
}

void SetRawTerminal() {
    termios raw = keyboard.savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        keyboard.terminalChanged = true;
    }
}

// The orderly end's last step: what the console holds written out, the terminal as it was found.
void FinishTerminal() {
    WriteConsoleOut();
    RestoreTerminal();
}

}  // namespace

void ResetTerminal(const TerminalSettings& runSettings, const ScheduledKeys& scheduledKeys) {
    settings = runSettings;
    scheduled = scheduledKeys;
    keyboard_internal::nextScheduledKey = scheduled.nextKeyMoment;
    keyboard = Keyboard();
    // Without a keyboard no key comes: one read ends the program as the end of input does.
    keyboard.inputEnded = !settings.readsKeyboard;
    serviceWorkWaiting = false;
    EndQuiet();
    FollowClockOrigin(EndQuiet);
    console.clear();
    consoleFailed = false;
    AtOrderlyEnd(FinishTerminal);
    AddHeldOutput(WriteConsoleOut);
    BeforeEachReport(WriteConsoleOut);
    ResetGraphics(settings);
}

void StartKeyboard() {
    if (settings.useInputText) {
        return;
    }
    AddWaitSource(STDIN_FILENO, POLLIN, OnInputReady, false);
    keyboard.inputIsTerminal = isatty(STDIN_FILENO) != 0;
    if (!keyboard.inputIsTerminal || tcgetattr(STDIN_FILENO, &keyboard.savedTerminal) != 0) {
        keyboard.inputIsTerminal = false;
        return;
    }
    keyboard.controllingTerminal = tcgetsid(STDIN_FILENO) == getsid(0);
    SetRawTerminal();
}

void GiveBackTerminal() {
    WriteConsoleOut();
    RestoreTerminal();
}

void TakeTerminalAgain(bool readSettings) {
    if (!keyboard.inputIsTerminal) {
        return;
    }
    if (readSettings && tcgetattr(STDIN_FILENO, &keyboard.savedTerminal) != 0) {
        return;
    }
    SetRawTerminal();
}

bool keyboard_internal::KeyAvailableNow() {
    if (!settings.readsKeyboard) {
        return ServiceWorkNow();
    }
    MoveDueScheduledKeys();
    DropSkippedLineFeed();
    if (!keyboard.keys.empty()) {
        return true;
    }
    VirtualTime now = CurrentTime();
    if (!keyboard.inputEnded &&
        (keyboard.lastEmptyPoll < 0 || now - keyboard.lastEmptyPoll >= EmptyPollInterval)) {
        ReadInput(AtOnce);
        DropSkippedLineFeed();
        if (keyboard.keys.empty()) {
            keyboard.lastEmptyPoll = now;
        }
    }
    if (!keyboard.keys.empty() || InputExhausted()) {
        return true;
    }
    // Nothing changes before the next look at the input, unless the scene types a key.
    quietUntil = keyboard.inputEnded ? std::numeric_limits<ClockMoment>::max()
                                     : MomentOfTime(keyboard.lastEmptyPoll + EmptyPollInterval);
    return false;
}

void SetServiceWorkWaiting(bool waiting) {
    serviceWorkWaiting = waiting;
    if (waiting) {
        EndQuiet();
    }
}

void WaitForServiceWork() {
    while (!serviceWorkWaiting) {
        WriteOutHeldOutput();
        SleepUntil(NoDeadline);
        CatchUpWithHost(std::numeric_limits<VirtualTime>::max());
    }
}

bool TypedKeyWaiting() {
    bool available = KeyAvailable();
    return available && !InputExhausted();
}

char ReadKey() {
    KeyPress key = TakeKey();
    if (key.character == '\n') {
        return static_cast<char>(EnterKey);
    }
    if (key.character == '\r') {
        keyboard.skipLineFeed = !keyboard.inputIsTerminal;
        keyboard.lineFeedMoment = key.moment;
        return static_cast<char>(EnterKey);
    }
    return static_cast<char>(key.character);
}

int ReadConsoleLine(char* buffer, int capacity, bool* longerThanCapacity) {
    bool echo = keyboard.inputIsTerminal;
    int length = 0;
    bool longer = false;
    // The columns each kept character takes on the screen, for Backspace to erase.
    std::string shownColumns(static_cast<size_t>(capacity), '\0');
    VisibleTextState echoState;
    bool utf8 = echo && settings.utf8;
    WriteConsoleOut();
    for (;;) {
        MoveDueScheduledKeys();
        if (length > 0 && InputExhausted()) {
            break;  // the last line of the input needs no line end
        }
        char key = ReadKey();
        if (key == static_cast<char>(EnterKey)) {
            break;
        }
        if (echo && key == static_cast<char>(ExtendedKeyPrefix)) {
            TakeKey();  // cursor and function keys do not edit an answer
            continue;
        }
        if (echo && key == static_cast<char>(BackspaceKey)) {
            if (length > 0) {
                --length;
                for (int column = 0; column < shownColumns[static_cast<size_t>(length)]; ++column) {
                    WriteText("\b \b");
                }
                echoState = VisibleTextState{};
                WriteConsoleOut();
            }
            continue;
        }
        if (length < capacity) {
            if (echo) {
                std::string shown;
                shownColumns[static_cast<size_t>(length)] = static_cast<char>(
                    AppendVisibleByte(echoState, utf8, static_cast<unsigned char>(key), shown));
                WriteText(shown.data(), static_cast<int>(shown.size()));
                WriteConsoleOut();
            }
            buffer[length++] = key;
        } else {
            longer = true;
        }
    }
    if (longerThanCapacity != nullptr) {
        *longerThanCapacity = longer;
    }
    if (echo) {
        WriteLineEnd();
    }
    buffer[length] = '\0';
    return length;
}

void WriteText(const char* text, int length) {
    if (SignalPending()) {
        ActOnSignal();
    }
    console.append(text, static_cast<size_t>(length));
    if (!settings.captureConsole && console.size() >= ConsoleBufferLimit) {
        WriteConsoleOut();
    }
}

void WriteText(const char* text) {
    int length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    WriteText(text, length);
}

void WriteChar(char character) {
    WriteText(&character, 1);
}

void WriteVisibleText(const char* text, int length) {
    std::string shown = VisibleText(text, static_cast<size_t>(length));
    WriteText(shown.data(), static_cast<int>(shown.size()));
}

int WriteVisibleTextWithin(const char* text, int length, int columns) {
    std::string shown;
    int used = AppendVisibleTextWithin(text, static_cast<size_t>(length), columns, shown);
    WriteText(shown.data(), static_cast<int>(shown.size()));
    return used;
}

void WriteLineEnd() {
    WriteText("\n", 1);
}

void FlushConsole() {
    WriteConsoleOut();
}

// Writes what the console holds. A stalled output (a pipe nobody reads) is waited for with an
// eye on signals, in pieces small enough that a write never blocks once the output is ready;
// what is written leaves the buffer at once, so that an end in the middle writes nothing twice.
// At the end for a signal only what goes at once is written. A failure for good ends the program.
void WriteConsoleOut() {
    if (settings.captureConsole) {
        return;
    }
    if (consoleFailed) {
        console.clear();
        return;
    }
    while (!console.empty()) {
        bool atEnd = !RunGoingOn();
        WaitEnd waited = WaitForDescriptor(STDOUT_FILENO, POLLOUT,
                                           atEnd && EndingForSignal() ? AtOnce : NoDeadline);
        if (waited != WaitEnd::Ready) {
            if (atEnd && waited != WaitEnd::Source) {
                console.clear();  // a signal ends even the last wait
                return;
            }
            continue;  // woken for something else
        }
        ssize_t written =
            write(STDOUT_FILENO, console.data(), std::min(console.size(), ConsolePiece));
        if (written > 0) {
            console.erase(0, static_cast<size_t>(written));
        } else if (written == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // What the console holds is dropped, and nothing more goes to it: the end writes
            // none of it again.
            int error = written == 0 ? EIO : errno;
            console.clear();
            consoleFailed = true;
            EndForConsoleFailure(STDOUT_FILENO, error);
            return;
        }
    }
}

const std::string& CapturedConsole() {
    return console;
}
void ClearCapturedConsole() {
    console.clear();
}
