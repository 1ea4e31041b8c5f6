// The program from its start to the menu, run as a user runs it: the banner and usage, the four
// questions, the port probe, the timing check and the ways the program ends.

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment_setting.h"
#include "support/program_run.h"
#include "support/sim_session.h"

namespace {

// Starts with a line end because AfterTitle cuts the output just behind the title's own line end,
// so the blank line under the title is still there to compare. The tests compare this text
// exactly, so a changed space or line in the banner fails nearly the whole suite.
const std::string BannerRest =
    "\n"
    "Now reads 12bit,15bit & 20bit\n"
    "\n"
    "usage: RODAZIRO\n"
    "   or: RODAZIRO [<com> <level> <filename.sny>]\n"
    "       <com> port: 1,2,3,4\n"
    "       output active <level>: 0=low 1=high 2,3=LED\n"
    "\n";

// The questions end in a space and no line end. Input that does not come from a terminal is not
// echoed, so in the captured output the next question follows directly on this one.
const std::string ComQuestion = "com (1,2,3,4)? ";
const std::string ReceiverQuestion = "receiver input active level (0=low, 1=high) ? ";
const std::string TransmitterQuestion =
    "transmitter output active level (0=low, 1=high, 2,3=LED) ? ";
const std::string BitsQuestion = "number of bits 12, 15 or 20 ? ";
// Joined in the order the program asks. The four parts must stay defined above this line, because
// strings at namespace scope are initialised in the order of their definitions and a later one
// would still be empty here.
const std::string AllQuestions =
    ComQuestion + ReceiverQuestion + TransmitterQuestion + BitsQuestion;

// Begins with a line end and stops after the prompt, so a menu shown twice is exactly Menu + Menu
// in the expected output.
const std::string Menu =
    "\n"
    "1=test receiver (textmode)\n"
    "2=test receiver (graphic)\n"
    "3=test timing and echo messages\n"
    "4=save basic mesages to file\n"
    "5=receive and echo sony message\n"
    "6=receive sony messages to file\n"
    "7=transmit sony messages from file (USE THIS!!!)\n"
    "8=generate and transmit sony messages\n"
    "9=transmit sony messages from file (verbose)\n"
    "0=quit\n"
    "? ";

// Ends in the question itself. The answer does not appear in the output, so a run that goes on has
// Menu directly behind this text.
const std::string Warning =
    "WARNING: unstable or slow system timing\n"
    "         -> QUIVO might not operate reliable!\n"
    "Hint: Don't use QUIVO from a DOS-Window within MS-Windows.\n"
    "\n"
    "continue (y/n): ";

// One pass of the timing check is four port accesses. At the default 1 us each that is 4.77
// ticks, so the longest gap is 5 ticks: 0.0000042 s.
const std::string QuickTiming = "system timing: 0.000004 sec\n";
// At 30 us each a pass is 143.2 ticks, the longest gap 144 ticks: 0.0001207 s.
const std::string SlowTiming = "system timing: 0.000121 sec\n";
// 30000 ns is 30 us per port access, so the four accesses of a pass take 120 us instead of 4 us.
// That is enough to bring up Warning, which the default access time does not.
const Environment SlowAccess = {{"RODAZIRO_SIM_ACCESS_NS", "30000"}};

// The output after the title line, which holds a description of the program's own.
std::string AfterTitle(const std::string& out) {
    // For "title\n\nNow" the result is "\nNow". Output without a line end gives "", so a
    // comparison with BannerRest fails normally instead of substr throwing.
    size_t end = out.find('\n');
    return end == std::string::npos ? "" : out.substr(end + 1);
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on one character after the last match began, not after its end, so
    // overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The five answers are port 1, receiver level 1, transmitter level 1, 12 bits and 0 to quit at the
// menu.
TEST(Startup, InteractiveSetUpReachesTheMenuAndQuits) {
    ProgramResult run = RunRodaziro({}, "1\n1\n1\n12\n0\n");
    EXPECT_EQ(run.status, 0);
    std::string title = run.out.substr(0, run.out.find('\n'));
    // rfind with position 0 can match at the very start only, so this is a test for a prefix. The
    // same form is used further down.
    EXPECT_EQ(title.rfind("QUIVO - ", 0), 0u) << title;
    // The start and the end of the title are 8 characters each, so more than 16 means that some
    // description stands between them. The size must be tested first: for a title under 8
    // characters the subtraction would wrap round and substr would throw.
    EXPECT_TRUE(title.size() > 16 && title.substr(title.size() - 8) == "(Ver. 4)") << title;
    EXPECT_EQ(AfterTitle(run.out), BannerRest + AllQuestions + QuickTiming + Menu);
    // The user learns once that this is no real port.
    EXPECT_EQ(Occurrences(run.err, "simulated"), 1u) << run.err;
}

// Besides none or three arguments only --help, -h and --version, alone: the usage or the
// project's version on standard output and status 0, without a banner or a port; everything
// else is a parameter error after the banner.
TEST(Startup, HelpVersionAndEveryOtherArgumentCount) {
    // In lower case, unlike the "usage: RODAZIRO" of the banner, so a banner printed by mistake
    // cannot pass for the help text.
    const std::string usageStart = "usage: rodaziro ";
    // Built from the project's version constant, so a new version needs no change here.
    const std::string version = std::string("rodaziro ") + RODAZIRO_PROJECT_VERSION + "\n";
    // The field out selects the kind of check: "usage" is a marker and not the expected text, ""
    // asks for the banner with a parameter error, and anything else is compared as the complete
    // output.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // "usage": the usage; "" a parameter error
    } cases[] = {
        {{"--help"}, 0, "usage"},
        {{"-h"}, 0, "usage"},
        {{"--version"}, 0, version},
        {{"1"}, 2, ""},
        {{"1", "1"}, 2, ""},
        {{"1", "1", "x.sny", "extra"}, 2, ""},
        {{"--help", "--version"}, 2, ""},
        {{"--version", "1"}, 2, ""},
        {{"-h", "1", "x.sny", "1"}, 2, ""},
        {{"--Help"}, 2, ""},
        {{"-help"}, 2, ""},
        {{"--versions"}, 2, ""},
        {{"-v"}, 2, ""},
        {{"-V"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramResult run = RunRodaziro(c.arguments, "");
        EXPECT_EQ(run.status, c.status);
        // The help text is checked by its start and a few phrases, so its other wording can change
        // freely, while the version line must match to the last character.
        if (c.out == "usage") {
            EXPECT_EQ(run.out.rfind(usageStart, 0), 0u) << run.out;
            EXPECT_NE(run.out.find("rodaziro <com> <level> <filename.sny>"), std::string::npos);
            EXPECT_NE(run.out.find("rodaziro --help | --version"), std::string::npos);
            EXPECT_NE(run.out.find("sny send"), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        } else if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(AfterTitle(run.out), BannerRest + "parameter error\n");
        }
    }
    // Both spellings of help give the same text.
    EXPECT_EQ(RunRodaziro({"-h"}, "").out, RunRodaziro({"--help"}, "").out);
}

// The rows fix the order of the checks: the port's number, then the port itself, then the level. A
// malformed or out-of-range argument gives status 2, a well-formed port with no device gives
// status 1. No row gets as far as opening x.sny, so that file need not exist.
TEST(Startup, BadCommandLineArgumentsAreNamed) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
        int status;
    } cases[] = {
        {{"5", "1", "x.sny"}, "<com> parameter error\n", 2},
        {{"0", "1", "x.sny"}, "<com> parameter error\n", 2},
        {{"a", "1", "x.sny"}, "<com> parameter error\n", 2},
        {{"1x", "1", "x.sny"}, "<com> parameter error\n", 2},
        {{"", "1", "x.sny"}, "<com> parameter error\n", 2},
        {{"2", "4", "x.sny"}, "<level> parameter error\n", 2},
        {{"2", "-1", "x.sny"}, "<level> parameter error\n", 2},
        {{"2", "1.0", "x.sny"}, "<level> parameter error\n", 2},
        {{"3", "1", "x.sny"}, "com3 error\n", 1},
        {{"4", "9", "x.sny"}, "com4 error\n", 1},  // the port is probed before the level
    };
    for (const auto& c : cases) {
        ProgramResult run = RunRodaziro(c.arguments, "");
        std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_EQ(AfterTitle(run.out), BannerRest + c.message) << shown;
    }
}

// However many digits it has, a number on the command line is the number the same text is at a
// question: a port that is there, a port that is not, or a number beyond every port.
TEST(Startup, LongNumbersMeanTheSameOnTheCommandLineAsAtAQuestion) {
    // A real key code file is needed here, because the rows with status 0 pass the argument checks
    // and go on to the keypad.
    const std::string tv = std::string(RODAZIRO_EXAMPLES) + "/tv.sny";
    const std::string missingCom3 = ComQuestion + "com3 error\n";
    // Leading zeros and a sign do not change a number: "+00000000000000000003" is 3 and gets "com3
    // error", not a parameter error. "10000000001" is beyond the ports and is refused as 5 would
    // be.
    const struct {
        const char* com;
        const char* level;
        int status;
        std::string commandLineEnd;  // what the command-line start shows last, "" for the keypad
        std::string askedFirst;      // what the questions show first
    } cases[] = {
        {"0000000001", "1", 0, "", ComQuestion + ReceiverQuestion},
        {"2", "0000000001", 0, "", ComQuestion + ReceiverQuestion},
        {"1", "-0000000000", 0, "", ComQuestion + ReceiverQuestion},
        {"+00000000000000000003", "0", 1, "com3 error\n", missingCom3},
        {"10000000001", "1", 2, "<com> parameter error\n", ComQuestion + ComQuestion},
    };
    for (const auto& c : cases) {
        std::string shown = std::string(c.com) + " " + c.level;
        ProgramResult run = RunRodaziro({c.com, c.level, tv}, "");
        EXPECT_EQ(run.status, c.status) << shown;
        // With empty input the keypad ends at once with status 0, so its prompt is the sign that
        // both numbers were accepted.
        if (c.commandLineEnd.empty()) {
            EXPECT_NE(run.out.find("<ret> to quit"), std::string::npos) << shown << run.out;
        } else {
            EXPECT_EQ(AfterTitle(run.out), BannerRest + c.commandLineEnd) << shown;
        }
        // Only two lines are typed, so the input runs out at a later question. That is why just
        // the start of the output is compared. In the last row the port is refused, and the second
        // line is read by the repeated port question.
        ProgramResult asked = RunRodaziro({}, std::string(c.com) + "\n" + c.level + "\n");
        EXPECT_EQ(AfterTitle(asked.out).rfind(BannerRest + c.askedFirst, 0), 0u)
            << shown << asked.out;
    }
}

// The port is probed as soon as it is chosen, so the four answers after "3" lead to no further
// question. Standard output has the short message, and standard error names the setting that would
// supply a device.
TEST(Startup, MissingPortEndsRightAfterTheFirstQuestion) {
    ProgramResult run = RunRodaziro({}, "3\n1\n1\n12\n0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(AfterTitle(run.out), BannerRest + ComQuestion + "com3 error\n");
    EXPECT_NE(run.err.find("COM3 has no device behind it; RODAZIRO_COM3 sets one"),
              std::string::npos)
        << run.err;
}

TEST(Startup, BadKeyCodeFileNamesItsLineOnStandardError) {
    TempDir dir;
    std::string path = dir.Write("bad.sny", "TV\r\n000010010000:power\r\n0000x0010000:mute\r\n");
    ProgramResult run = RunRodaziro({"1", "1", path}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(QuickTiming + "device = TV\nfile format error\n")) << run.out;
    EXPECT_NE(run.err.find("rodaziro: " + path + ":3: bit 5 is 'x', not 0 or 1\n"),
              std::string::npos)
        << run.err;
}

// Port 1 exists by default, so the failure comes from the setting alone. Both ways of starting
// must give the same error and status, with the device's path on standard error.
TEST(Startup, DeviceThatDoesNotExistIsAMissingPortWithTheReason) {
    const std::string device = "/dev/does-not-exist";
    ProgramResult run = RunRodaziro({}, "1\n1\n1\n12\n0\n", {{"RODAZIRO_COM1", device}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(AfterTitle(run.out), BannerRest + ComQuestion + "com1 error\n");
    EXPECT_NE(run.err.find(device), std::string::npos) << run.err;

    run = RunRodaziro({"1", "1", "x.sny"}, "", {{"RODAZIRO_COM1", device}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(AfterTitle(run.out), BannerRest + "com1 error\n");
    EXPECT_NE(run.err.find(device), std::string::npos) << run.err;
}

// Each refused answer costs one more copy of its question: four bad ports and a good one make
// five, then three for the receiver, two for the transmitter and two for the bits. The 2 refused
// for the receiver is a valid level for the transmitter only.
TEST(Startup, AnswersOutOfRangeOrNoNumberRepeatTheQuestion) {
    const std::string answers =
        "0\n5\n-1\nx\n1\n"  // port
        "2\n-1\n1\n"        // receiver level
        "4\n1\n"            // transmitter level
        "16\n12\n"          // bits
        "0\n";
    ProgramResult run = RunRodaziro({}, answers);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterTitle(run.out),
              BannerRest + ComQuestion + ComQuestion + ComQuestion + ComQuestion + ComQuestion +
                  ReceiverQuestion + ReceiverQuestion + ReceiverQuestion + TransmitterQuestion +
                  TransmitterQuestion + BitsQuestion + BitsQuestion + QuickTiming + Menu);
}

// Together the rows use ports 1, 2 and 4, both receiver levels, transmitter levels 0, 2 and 3, and
// the three bit counts. COM4 has to be set to "sim", since without a setting that port is missing.
TEST(Startup, EveryAcceptedAnswerIsTaken) {
    const char* answers[] = {"2\n0\n0\n15\n0\n", "4\n1\n3\n20\n0\n", "1\n0\n2\n12\n0\n"};
    for (const char* input : answers) {
        ProgramResult run = RunRodaziro({}, input, {{"RODAZIRO_COM4", "sim"}});
        EXPECT_EQ(run.status, 0) << input;
        EXPECT_EQ(AfterTitle(run.out), BannerRest + AllQuestions + QuickTiming + Menu) << input;
    }
}

// Running out of input is a normal end with status 0, not an error. In the last row the empty line
// brings the menu up a second time before the input ends there.
TEST(Startup, EndOfInputAtAnyQuestionEndsAtOnce) {
    const struct {
        const char* input;
        std::string shown;
    } cases[] = {
        {"", ComQuestion},
        {"1\n", ComQuestion + ReceiverQuestion},
        {"1\n1\n", ComQuestion + ReceiverQuestion + TransmitterQuestion},
        {"1\n1\n1\n", AllQuestions},
        {"1\n1\n1\n12\n", AllQuestions + QuickTiming + Menu},
        {"1\n1\n1\n12\n\n", AllQuestions + QuickTiming + Menu + Menu},
    };
    for (const auto& c : cases) {
        ProgramResult run = RunRodaziro({}, c.input);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(c.input);
        EXPECT_EQ(AfterTitle(run.out), BannerRest + c.shown) << testing::PrintToString(c.input);
    }
    // At the warning, the end of input counts as a refusal: the menu does not follow, yet the
    // status is still 0.
    ProgramResult run = RunRodaziro({}, "1\n1\n1\n12\n", SlowAccess);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterTitle(run.out), BannerRest + AllQuestions + SlowTiming + Warning);
}

// The whole line must be exactly "y", so "yes" and "y " end the program. After "y" the 0 that
// follows quits the menu. In the other rows the program has ended before it matters, also with
// status 0.
TEST(Startup, SlowTimingWarnsAndOnlyYContinues) {
    const struct {
        const char* answer;
        bool continues;
    } cases[] = {{"y", true},    {"y ", false}, {"Y", false},
                 {"yes", false}, {"", false},   {"n", false}};
    for (const auto& c : cases) {
        ProgramResult run =
            RunRodaziro({}, "1\n1\n1\n12\n" + std::string(c.answer) + "\n0\n", SlowAccess);
        EXPECT_EQ(run.status, 0) << c.answer;
        EXPECT_EQ(AfterTitle(run.out),
                  BannerRest + AllQuestions + SlowTiming + Warning + (c.continues ? Menu : ""))
            << testing::PrintToString(c.answer);
    }
}

// Only the first character of the line counts here, unlike at the warning: " 0" shows the menu
// again, while "0 and more" quits. The first menu and the four lines that do not quit make five.
TEST(Startup, MenuShowsAgainUntilZero) {
    ProgramResult run = RunRodaziro({}, "1\n1\n1\n12\n\nx\n-\n 0\n0 and more\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(AfterTitle(run.out),
              BannerRest + AllQuestions + QuickTiming + Menu + Menu + Menu + Menu + Menu);
}

// SIGTERM is 15, so its status is 143. That tells a signal from the end of input, which gives 0 at
// the same question.
TEST(Startup, SignalEndsTheProgramWithItsStatus) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ProgramResult run = SignalRodaziro({}, "", ComQuestion, signalNumber);
        EXPECT_EQ(run.status, 128 + signalNumber) << "signal " << signalNumber;
        EXPECT_EQ(AfterTitle(run.out), BannerRest + ComQuestion) << "signal " << signalNumber;
    }
    // Once more at the menu, when the port has been opened and the timing check is over.
    ProgramResult run = SignalRodaziro({}, "1\n1\n1\n12\n", Menu, SIGTERM);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(AfterTitle(run.out), BannerRest + AllQuestions + QuickTiming + Menu);
}

TEST(Startup, BadSettingEndsBeforeTheBanner) {
    TempDir dir;
    std::string scene = dir.Write("scene.txt", "pulse 600\nflash 600\n");
    const struct {
        Environment environment;
        std::string named;
    } cases[] = {
        {{{"RODAZIRO_SIM_RX", scene}}, scene + ":2: "},
        {{{"RODAZIRO_SIM_RX", dir.Path("absent.txt")}}, dir.Path("absent.txt")},
        {{{"RODAZIRO_CLOCK", "slow"}}, "RODAZIRO_CLOCK"},
        {{{"RODAZIRO_SIM_ACCESS_NS", "0"}}, "RODAZIRO_SIM_ACCESS_NS"},
        {{{"RODAZIRO_SIM_TX_LEVEL", "blue"}}, "RODAZIRO_SIM_TX_LEVEL"},
    };
    for (const auto& c : cases) {
        ProgramResult run = RunRodaziro({}, "1\n1\n1\n12\n0\n", c.environment);
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_EQ(run.out, "") << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

// The tests' runs start from no RODAZIRO_* setting of the test's own environment, whatever its
// name: each of these, had it reached the program, would refuse the start with status 2.
TEST(Startup, NoSettingOfTheCallersReachesTheProgram) {
    // Named objects last until the end of the test and so outlive the run. An unnamed temporary
    // would be destroyed at the end of its own statement.
    EnvironmentSetting lag("RODAZIRO_LIRC_LAG_MS", "0");
    EnvironmentSetting emitters("RODAZIRO_LIRC_EMITTERS", "none");
    EnvironmentSetting serial("RODAZIRO_COM2", "/dev/ttyS1");
    // The device is one of the kernel's IR kind, for which the lag and emitter settings are looked
    // at, so a leaked value would be noticed. The expected end is the missing device with status
    // 1.
    ProgramResult run =
        RunRodaziro({"1", "1", std::string(RODAZIRO_EXAMPLES) + "/tv.sny"}, "",
                    {{"RODAZIRO_COM1", "/dev/lirc97"}, {"RODAZIRO_CLOCK", "paced"}});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("COM1: /dev/lirc97: no such device"), std::string::npos) << run.err;
}

// A setting that is a number takes digits only, and a bad value, however long, is quoted cut
// short, as the scene reader quotes one.
TEST(Startup, SettingsAreStrictAndTheirBadValuesQuotedShort) {
    // This device does not exist, which would give status 1. The status 2 expected below therefore
    // also shows that the settings are checked before the device is opened.
    const Environment lirc = {{"RODAZIRO_COM1", "/dev/lirc97"}, {"RODAZIRO_CLOCK", "paced"}};
    const std::string huge(100000, '7');
    // The quote keeps the first 40 characters and then gives the full length.
    const std::string cut = "'" + huge.substr(0, 40) + "...' (100000 characters)";
    // The rows with a space or a plus sign hold numbers that would be in range without it. The
    // COM2 row is refused although the run uses port 1, so a port's setting is checked even when
    // that port is not chosen.
    const struct {
        const char* variable;
        std::string value;
        bool onLirc;  // the setting is looked at with a kernel IR device only
        std::string message;
    } cases[] = {
        {"RODAZIRO_LIRC_LAG_MS", " 20", true,
         "RODAZIRO_LIRC_LAG_MS must be a whole number of milliseconds from 1 to 2000, not ' 20'"},
        {"RODAZIRO_LIRC_LAG_MS", "+20", true, "not '+20'"},
        {"RODAZIRO_LIRC_LAG_MS", "20 ", true, "not '20 '"},
        {"RODAZIRO_LIRC_EMITTERS", " 1", true, "not ' 1'"},
        {"RODAZIRO_SIM_ACCESS_NS", " 1000", false,
         "RODAZIRO_SIM_ACCESS_NS must be a whole number of nanoseconds from 1 to 1000000000, "
         "not ' 1000'"},
        {"RODAZIRO_SIM_ACCESS_NS", "+1000", false, "not '+1000'"},
        {"RODAZIRO_LIRC_LAG_MS", huge, true, "from 1 to 2000, not " + cut},
        {"RODAZIRO_SIM_ACCESS_NS", huge, false, "from 1 to 1000000000, not " + cut},
        {"RODAZIRO_CLOCK", huge, false, "RODAZIRO_CLOCK must be paced, fast or host, not " + cut},
        {"RODAZIRO_SIM_TX_LEVEL", huge, false, "must be high, low or led, not " + cut},
        {"RODAZIRO_SIM_RX", huge, false,
         "RODAZIRO_SIM_RX must name a file in fewer than 4096 characters, not " + cut},
        {"RODAZIRO_COM2", "/dev/" + huge, false,
         "RODAZIRO_COM2 must name a file in fewer than 4096 characters, not '/dev/"},
    };
    for (const auto& c : cases) {
        // The value is cut to 20 characters here, or a failure would print 100000 of them.
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value.substr(0, 20));
        Environment environment = c.onLirc ? lirc : Environment{};
        environment.push_back({c.variable, c.value});
        ProgramResult run =
            RunRodaziro({"1", "1", std::string(RODAZIRO_EXAMPLES) + "/tv.sny"}, "", environment);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 300);
        // This limit is what proves the cut: a message that quoted the long value in full would
        // still be found by a search for its beginning, as in the COM2 row.
        EXPECT_LT(run.err.size(), 300u) << run.err.substr(0, 300);
    }
}

// Transmitter level 0 on an LED lit while RTS is asserted: the LED is lit from the final open on,
// so the recording holds one space and one pulse, however the program ends.
bool IsOneSpaceAndOnePulse(const std::string& recording) {
    // regex_match must cover the whole text, so a third line or a missing last line end fails. The
    // first digit may not be 0, which rules out an empty space or pulse: "space 120\npulse 45\n"
    // passes, "space 0\npulse 45\n" does not.
    return std::regex_match(recording, std::regex("space [1-9][0-9]*\npulse [1-9][0-9]*\n"));
}

// The third answer, 0, is the transmitter level that keeps the LED lit. The three runs end by the
// menu's 0, by the end of input and by SIGTERM, and each writes a file of its own, so none can
// pass on what an earlier run recorded.
TEST(Startup, RecordingIsCompleteOnEveryWayOut) {
    TempDir dir;
    const std::string answers = "1\n1\n0\n12\n";
    Environment environment = {{"RODAZIRO_SIM_TX", dir.Path("quit.txt")}};
    EXPECT_EQ(RunRodaziro({}, answers + "0\n", environment).status, 0);
    EXPECT_TRUE(IsOneSpaceAndOnePulse(dir.Read("quit.txt"))) << dir.Read("quit.txt");

    environment = {{"RODAZIRO_SIM_TX", dir.Path("end.txt")}};
    EXPECT_EQ(RunRodaziro({}, answers, environment).status, 0);
    EXPECT_TRUE(IsOneSpaceAndOnePulse(dir.Read("end.txt"))) << dir.Read("end.txt");

    environment = {{"RODAZIRO_SIM_TX", dir.Path("signal.txt")}};
    EXPECT_EQ(SignalRodaziro({}, answers, Menu, SIGTERM, environment).status, 128 + SIGTERM);
    EXPECT_TRUE(IsOneSpaceAndOnePulse(dir.Read("signal.txt"))) << dir.Read("signal.txt");
}

}  // namespace
