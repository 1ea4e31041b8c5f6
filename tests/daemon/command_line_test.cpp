// rodazirod's command line: its options with their ranges, the files, and what is refused.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/command_line.h"

namespace {

// Builds an argv as main would receive it. The arguments are taken by value because argv needs
// writable characters that belong to this call.
bool Parse(std::vector<std::string> arguments, DaemonOptions& options, std::string& error) {
    // The program name goes in before any pointer is taken, since inserting moves the strings and
    // would leave earlier pointers dangling.
    arguments.insert(arguments.begin(), "rodazirod");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The closing null follows the C convention for argv and is not part of the count, which comes
    // from `arguments`.
    argv.push_back(nullptr);
    return ParseDaemonCommandLine(static_cast<int>(arguments.size()), argv.data(), options, error);
}

// Covers both ways to give a value, "--port=2" and "--level 3", and files that follow the options.
TEST(DaemonCommandLine, TakesEveryOptionAndTheFilesInOrder) {
    DaemonOptions options;
    std::string error;
    ASSERT_TRUE(
        Parse({"--socket", "/tmp/s", "--port=2", "--level", "3", "--receiver-level", "0",
               "--permission", "0660", "--no-receive", "--verbose", "tv.sny", "remotes/", "av.sny"},
              options, error))
        << error;
    EXPECT_EQ(options.socketPath, "/tmp/s");
    EXPECT_EQ(options.port, 2);
    EXPECT_EQ(options.level, 3);
    EXPECT_EQ(options.receiverLevel, 0);
    EXPECT_EQ(options.permission, 0660u);
    EXPECT_FALSE(options.receive);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.files, (std::vector<std::string>{"tv.sny", "remotes/", "av.sny"}));

    // The same object still holds the values of the parse above, so finding the defaults here
    // shows that each parse starts afresh.
    ASSERT_TRUE(Parse({"tv.sny"}, options, error)) << error;
    EXPECT_EQ(options.socketPath, "");
    EXPECT_EQ(options.port, 1);
    EXPECT_EQ(options.level, 1);
    EXPECT_EQ(options.receiverLevel, 1);
    EXPECT_EQ(options.permission, 0666u);
    EXPECT_TRUE(options.receive);
    EXPECT_FALSE(options.verbose);

    // The mode is octal even without a leading 0. After "--" a name that starts with dashes is a
    // file.
    ASSERT_TRUE(Parse({"--permission", "600", "--", "--odd.sny"}, options, error)) << error;
    EXPECT_EQ(options.permission, 0600u);
    EXPECT_EQ(options.files, std::vector<std::string>{"--odd.sny"});
    // Help and version are accepted with no file named, which is otherwise an error.
    ASSERT_TRUE(Parse({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(Parse({"-h"}, options, error));
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(Parse({"--version"}, options, error));
    EXPECT_TRUE(options.version);
}

// Ranges are tried just outside their ends, and "1x" shows that a number with text behind it is
// refused as a whole. Mode 0888 has digits that are not octal; 1777 is octal and refused all the
// same.
TEST(DaemonCommandLine, RefusesWhatIsNoneOfItsOptionsOrOutOfRange) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{}, "no key-code file or folder to serve"},
        {{"--port", "5", "tv.sny"}, "--port needs 1 to 4, not '5'"},
        {{"--port", "0", "tv.sny"}, "--port needs 1 to 4, not '0'"},
        {{"--port", "1x", "tv.sny"}, "--port needs 1 to 4, not '1x'"},
        {{"--level", "4", "tv.sny"}, "--level needs 0 to 3, not '4'"},
        {{"--level", "-1", "tv.sny"}, "--level needs 0 to 3, not '-1'"},
        {{"--receiver-level", "2", "tv.sny"}, "--receiver-level needs 0 or 1, not '2'"},
        {{"--permission", "0888", "tv.sny"}, "--permission needs an octal mode such as 0660"},
        {{"--permission", "1777", "tv.sny"}, "--permission needs an octal mode such as 0660"},
        {{"--socket", "", "tv.sny"}, "--socket needs a path"},
        {{"tv.sny", "--socket"}, "--socket needs a value"},
        {{"--count", "3", "tv.sny"}, "unknown option '--count'"},
        {{"-x", "tv.sny"}, "unknown option '-x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        DaemonOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, options, error));
        // The expected text may stand anywhere in the message, so wording around it can change.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
