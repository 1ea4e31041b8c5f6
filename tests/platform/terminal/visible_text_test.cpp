// Text from files and answers, as the terminal is shown it: every control character visible and
// inert, printable text as it is, by the terminal's character set.

#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/visible_text.h"
#include "support/environment_setting.h"

namespace {

TEST(VisibleText, ShowsEveryControlAndKeepsPrintableText) {
    const struct {
        const char* what;
        std::string text;
        std::string utf8;   // shown on a UTF-8 terminal
        std::string eight;  // shown on a terminal of 8-bit characters
    } cases[] = {
        {"plain", "Sony TV: power 1", "Sony TV: power 1", "Sony TV: power 1"},
        {"escape sequence", "\x1b[6n", "^[[6n", "^[[6n"},
        {"title, ended by BEL", "\x1b]0;t\x07", "^[]0;t^G", "^[]0;t^G"},
        {"NUL, tab, CR, LF, DEL", std::string("\0\t\r\n\x7f", 5), "^@^I^M^J^?", "^@^I^M^J^?"},
        {"C1 CSI raw",
         "\x9b"
         "6n",
         "\\x9b6n", "\\x9b6n"},
        {"C1 CSI in UTF-8",
         "\xc2\x9b"
         "6n",
         "\xc2\\x9b6n", "\xc2\\x9b6n"},
        {"accents and the euro", "\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac",
         "\xc3\xa9\xe2\\x82\xac"},
        {"no-break space in UTF-8", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        {"a lead byte cut by a control", "\xe2\x1b\x82", "\xe2^[\\x82", "\xe2^[\\x82"},
    };
    for (const auto& c : cases) {
        {
            EnvironmentSetting locale("LC_ALL", "C.UTF-8");
            EXPECT_EQ(VisibleText(c.text.data(), c.text.size()), c.utf8) << c.what;
        }
        EnvironmentSetting locale("LC_ALL", "C");
        EXPECT_EQ(VisibleText(c.text.data(), c.text.size()), c.eight) << c.what;
    }
}

TEST(VisibleText, TellsTheColumnsEachByteTakes) {
    VisibleTextState state;
    std::string shown;
    const struct {
        unsigned char byte;
        int columns;
    } bytes[] = {{'a', 1}, {0x1b, 2}, {0xe2, 1}, {0x82, 0}, {0xac, 0}, {0x9b, 4}};
    for (const auto& b : bytes) {
        EXPECT_EQ(AppendVisibleByte(state, true, b.byte, shown), b.columns) << int{b.byte};
    }
    EXPECT_EQ(shown, "a^[\xe2\x82\xac\\x9b");
}

}  // namespace
