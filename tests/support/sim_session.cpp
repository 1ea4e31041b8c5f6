/*
 * Sets up runs of the simulated platform inside the test process and gives tests scratch files.
 * TestOptions feeds the platform from a text and has its output kept, and StartTestPlatform starts
 * it or fails the test. TempDir owns a directory from construction to destruction.
 */
#include "support/sim_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/ground/visible_text.h"

PlatformOptions TestOptions(const std::string& input) {
    PlatformOptions options;
    options.clock = ClockKind::Fast;
    options.useInputText = true;
    options.inputText = input;
    options.captureConsole = true;
    options.captureRecording = true;
    options.logRegisterWrites = true;
    options.endOfInputStatus = EndOfInputStatus;
    // The terminal as the test's environment describes it, as ReadPlatformOptions takes it.
    const char* term = std::getenv("TERM");
    options.terminalType = term == nullptr ? "" : term;
    options.localeUtf8 = LocaleIsUtf8();
    return options;
}

void StartTestPlatform(const PlatformOptions& options) {
    std::string error;
    // Static, so that the argument array outlives this call; it ends in a null pointer, as main's
    // does.
    static char name[] = "rodaziro";
    static char* arguments[] = {name, nullptr};
    ASSERT_TRUE(StartPlatform(options, 1, arguments, error)) << error;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rodaziro-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern, which is why root is taken from
    // pattern.
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    root = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::Path(const std::string& name) const { return root + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
    std::string path = Path(name);
    // The unnamed stream is closed at the end of this statement, so the contents are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::string TempDir::Read(const std::string& name) const { return ReadWholeFile(Path(name)); }

// A file that cannot be opened gives empty text, just as an empty one does.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::stringstream contents;
    contents << input.rdbuf();
    return contents.str();
}
