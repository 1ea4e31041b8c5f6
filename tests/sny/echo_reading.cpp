/*
 * Plays light into the program as a simulated reception, with the key presses that leave the echo
 * and the program in the same scene file, and once the run is over picks the shown codes out of
 * its output.
 */
#include "echo_reading.h"

#include <regex>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/sim_session.h"

std::vector<std::string> EchoedCodes(const std::string& light, int bitCount) {
    TempDir dir;
    // Start-up and its timing check come first; q ends the echo, 0 the program.
    std::string scene =
        "space 2000000\n" + light + "\nspace 500000\nkey q\nspace 100000\nkey 0\\r\n";
    ProgramResult run =
        RunCommand({RODAZIRO_BINARY}, "", "1\n1\n1\n" + std::to_string(bitCount) + "\n5\n",
                   {{"RODAZIRO_SIM_RX", dir.Write("scene", scene)}});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> codes;
    // The width is part of the pattern, so digits directly before a bracket count only when at
    // least bitCount of them stand there.
    std::regex shown("([01]{" + std::to_string(bitCount) + "})((?:\\([0-9.]+\\))+)");
    for (auto match = std::sregex_iterator(run.out.begin(), run.out.end(), shown);
         match != std::sregex_iterator(); ++match) {
        std::string deviations = (*match)[2];
        // Repeats share one printed code with a bracket each: 101010010000(1.2)(0.8) adds that
        // code twice.
        for (char c : deviations) {
            if (c == '(') {
                codes.push_back((*match)[1]);
            }
        }
    }
    return codes;
}
