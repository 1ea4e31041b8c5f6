// Real Sony captures (12, 15 and 20 bits, from several remotes and receivers) played on the
// simulated receiver, captured and decoded as the echo and key learning do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ir_settings.h"
#include "irport/line_driver.h"
#include "irport/tick_clock.h"
#include "pulse/capture.h"
#include "sony/sony_decoder.h"
#include "support/sim_session.h"

namespace {

constexpr int UnitMicroseconds = 600;
constexpr int HeaderMicroseconds = 4 * UnitMicroseconds;
constexpr int ToleranceMicroseconds = 240;  // 0.4 of the unit
// One sample at the program's access cost (four accesses of 1 µs), and one tick of rounding.
constexpr int EitherWayMicroseconds = 5;
constexpr int SilenceMicroseconds = 50000;
constexpr int LongestSpaceMicroseconds = 3000;  // the capture's maxPulse

struct Capture {
    std::string name;
    int bitCount;
    std::string bits;
    std::vector<int> microseconds;  // mark first
};

std::vector<Capture> ReadCaptures() {
    std::ifstream input(std::string(RODAZIRO_TEST_DATA) + "/sony-captures.tsv");
    EXPECT_TRUE(input.good()) << "sony-captures.tsv missing";
    std::vector<Capture> captures;
    std::string line;
    bool header = true;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (header) {
            header = false;  // the column names
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream columns(line);
        std::string field;
        while (std::getline(columns, field, '\t')) {
            fields.push_back(field);
        }
        EXPECT_EQ(fields.size(), 6u) << line;
        if (fields.size() != 6) {
            continue;
        }
        Capture capture{fields[0] + " " + fields[1], std::atoi(fields[3].c_str()), fields[4], {}};
        std::istringstream durations(fields[5]);
        int microseconds = 0;
        while (durations >> microseconds) {
            capture.microseconds.push_back(microseconds);
        }
        captures.push_back(capture);
    }
    return captures;
}

// The bits that the first frame's marks show: longer than 1.5 units is a 1.
std::string BitsShown(const Capture& capture) {
    std::string bits;
    for (int bit = 1; bit <= capture.bitCount; ++bit) {
        size_t mark = static_cast<size_t>(2 * bit);
        bool one = mark < capture.microseconds.size() &&
                   2 * capture.microseconds[mark] > 3 * UnitMicroseconds;
        bits += one ? '1' : '0';
    }
    return bits;
}

// How far the worst of the first 2n + 1 elements is inside the accepted band, in microseconds
// (negative: outside), each against the nominal length of what its mark shows.
int FirstFrameMargin(const Capture& capture) {
    int elements = 2 * capture.bitCount + 1;
    if (static_cast<int>(capture.microseconds.size()) < elements) {
        return -ToleranceMicroseconds;
    }
    std::string shown = BitsShown(capture);
    int margin = ToleranceMicroseconds - std::abs(capture.microseconds[0] - HeaderMicroseconds);
    for (int bit = 1; bit <= capture.bitCount; ++bit) {
        int space = capture.microseconds[static_cast<size_t>(2 * bit - 1)];
        int mark = capture.microseconds[static_cast<size_t>(2 * bit)];
        int markNominal =
            shown[static_cast<size_t>(bit - 1)] == '1' ? 2 * UnitMicroseconds : UnitMicroseconds;
        margin = std::min(margin, ToleranceMicroseconds - std::abs(space - UnitMicroseconds));
        margin = std::min(margin, ToleranceMicroseconds - std::abs(mark - markNominal));
    }
    return margin;
}

// The first frame ends the message when nothing follows it or a space longer than the capture's
// longest space does; otherwise the capture holds more than one frame's entries.
bool FirstFrameStandsAlone(const Capture& capture) {
    size_t elements = static_cast<size_t>(2 * capture.bitCount + 1);
    return capture.microseconds.size() == elements ||
           (capture.microseconds.size() > elements &&
            capture.microseconds[elements] > LongestSpaceMicroseconds);
}

struct Outcome {
    bool valid;
    std::string bits;
};

// Silence, the capture's light, silence; captured and decoded with the capture's bit count.
Outcome PlayAndDecode(const Capture& capture) {
    StartTestPlatform(TestOptions());
    ResetIrSettings();
    irSettings.bitCount = static_cast<int16_t>(capture.bitCount);
    irSettings.receiverMask = 0;
    EXPECT_TRUE(OpenIrPort(1));
    StartTickClock();
    AppendSceneLight(false, MachineTime() + Microseconds(SilenceMicroseconds));
    bool light = true;
    for (int microseconds : capture.microseconds) {
        AppendSceneLight(light, Microseconds(microseconds));
        light = !light;
    }
    AppendSceneLight(false, Microseconds(SilenceMicroseconds));

    PulseTable table{};
    Outcome outcome{false, ""};
    if (CapturePulseTrain(table, SonyMinPulse, SonyMaxPulse, CaptureStartTimeout, false) > 0) {
        BitPattern bits{};
        double deviation = 0;
        outcome.valid = DecodeSonyMessage(table, bits, deviation);
        for (int index = 1; index <= capture.bitCount; ++index) {
            outcome.bits += static_cast<char>('0' + bits.bit[index]);
        }
    }
    StopPlatform();
    return outcome;
}

// Rows whose bits column disagrees with their own timing: the 12th mark of VCR_QTIMER lasts
// 808 µs, within 0.4 units of a 0 and far from a 1, but the column says 1.
const char* const ContradictoryRows[] = {"Sony_RM-AV3000:VCR_QTIMER"};

bool IsContradictory(const Capture& capture) {
    for (const char* name : ContradictoryRows) {
        if (capture.name.size() >= std::string(name).size() &&
            capture.name.compare(capture.name.size() - std::string(name).size(), std::string::npos,
                                 name) == 0) {
            return true;
        }
    }
    return false;
}

TEST(RealCaptures, AcceptedExactlyWithinTheToleranceAndAlwaysWithTheirBits) {
    std::vector<Capture> captures = ReadCaptures();
    ASSERT_EQ(captures.size(), 937u);
    int accepted = 0;
    int refused = 0;
    int eitherWay = 0;
    for (const Capture& capture : captures) {
        SCOPED_TRACE(capture.name);
        ASSERT_EQ(static_cast<int>(capture.bits.size()), capture.bitCount);
        Outcome outcome = PlayAndDecode(capture);
        std::string shown = BitsShown(capture);
        if (outcome.valid) {
            ++accepted;
            EXPECT_EQ(outcome.bits, shown);
        }
        int margin = FirstFrameMargin(capture);
        if (std::abs(margin) <= EitherWayMicroseconds) {
            ++eitherWay;
            continue;
        }
        bool acceptable = margin > 0 && FirstFrameStandsAlone(capture);
        refused += acceptable ? 0 : 1;
        EXPECT_EQ(outcome.valid, acceptable) << "margin " << margin << " µs";
        if (acceptable) {
            EXPECT_EQ(shown == capture.bits, !IsContradictory(capture))
                << "bits shown " << shown << ", column " << capture.bits;
        }
    }
    RecordProperty("accepted", accepted);
    RecordProperty("refused", refused);
    RecordProperty("eitherWay", eitherWay);
    // The set holds both kinds; a run that accepts everything or nothing tests nothing.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
