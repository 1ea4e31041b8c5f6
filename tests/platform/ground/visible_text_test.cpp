// Text from files and answers, as the terminal is shown it: every control character visible and
// inert, printable text as it is, by the terminal's character set.

#include <string>

#include <gtest/gtest.h>

#include "platform/ground/visible_text.h"
#include "support/environment_setting.h"

namespace {

// Bytes 0x80 to 0x9f are controls when they stand alone, but not inside a UTF-8 character. The
// euro, e2 82 ac, therefore stays whole in UTF-8, while the 8-bit terminal shows its middle byte
// as \x82. An escape between e2 and 82 breaks the character, so 82 becomes hex there too.
TEST(VisibleText, ShowsEveryControlAndKeepsPrintableText) {
    const struct {
        const char* what;
        // A std::string with a given length, because the text with a NUL would otherwise end at
        // its first byte. Some literals are split after \x9b because the 6 that follows would be
        // read as another hex digit.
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
            // The inner block ends the UTF-8 setting before the next one is made, so the two never
            // overlap.
            EnvironmentSetting locale("LC_ALL", "C.UTF-8");
            EXPECT_EQ(VisibleText(c.text.data(), c.text.size()), c.utf8) << c.what;
        }
        EnvironmentSetting locale("LC_ALL", "C");
        EXPECT_EQ(VisibleText(c.text.data(), c.text.size()), c.eight) << c.what;
    }
}

// One state is carried through the calls, as a character may span several bytes. The euro's lead
// byte takes its one column and the two that follow take none. The 0x9b then comes after a
// complete character, so it is a control of four columns.
TEST(VisibleText, TellsTheColumnsEachByteTakes) {
    VisibleTextState state;
    std::string shown;
    const struct {
        unsigned char byte;
        int columns;
    } bytes[] = {{'a', 1}, {0x1b, 2}, {0xe2, 1}, {0x82, 0}, {0xac, 0}, {0x9b, 4}};
    for (const auto& b : bytes) {
        // The braces turn the byte into a number, so a failure message prints 27 and not a raw
        // escape.
        EXPECT_EQ(AppendVisibleByte(state, true, b.byte, shown), b.columns) << int{b.byte};
    }
    EXPECT_EQ(shown, "a^[\xe2\x82\xac\\x9b");
}

// The result may stay below the limit, because nothing is cut in half: after 15 letters, a
// two-column control would need 17 of 16 columns, so 15 are used. Ten \x01 bytes at two columns
// each stop after eight. The cut sequence e9 9b takes 1 + 4 = 5.
TEST(VisibleText, FitsInColumnsAsTheTerminalDrawsThem) {
    const struct {
        const char* what;
        std::string text;
        int columns;
        bool utf8;
        std::string shown;
        int used;
    } cases[] = {
        {"fits", "power", 16, true, "power", 5},
        {"cut", "a name of twenty ch", 16, true, "a name of twenty", 16},
        {"a control takes two", "\x1b[2Jpower", 16, true, "^[[2Jpower", 10},
        {"no control cut in half", "abcdefghijklmno\x1b", 16, true, "abcdefghijklmno", 15},
        {"controls only", std::string(10, '\x01'), 16, true, "^A^A^A^A^A^A^A^A", 16},
        {"a C1 control takes four", "\x9bm", 16, true, "\\x9bm", 5},
        {"accents take one", "caf\xc3\xa9 au lait", 16, true, "caf\xc3\xa9 au lait", 12},
        {"wide characters take two", "\xe3\x83\x86\xe3\x83\xac\xe3\x83\x93\xe9\x9b\xbb\xe6\xba\x90",
         16, true, "\xe3\x83\x86\xe3\x83\xac\xe3\x83\x93\xe9\x9b\xbb\xe6\xba\x90", 10},
        {"no wide character cut in half", "abcdefghijklmno\xe9\x9b\xbb", 16, true,
         "abcdefghijklmno", 15},
        {"a combining accent takes none", "e\xcc\x81t\xc3\xa9", 16, true, "e\xcc\x81t\xc3\xa9", 3},
        {"an emoji takes two", "tv\xf0\x9f\x93\xba", 16, true, "tv\xf0\x9f\x93\xba", 4},
        {"a sequence cut short is bytes", "\xe9\x9b", 16, true, "\xe9\\x9b", 5},
        {"eight-bit: a byte a column", "caf\xc3\xa9 au lait", 16, false, "caf\xc3\xa9 au lait", 13},
        {"eight-bit: C1 bytes as hex", "\xe9\x9b\xbb", 16, false, "\xe9\\x9b\xbb", 6},
    };
    for (const auto& c : cases) {
        // The call takes no character set, so the locale must be set before it, anew for each
        // case.
        EnvironmentSetting locale("LC_ALL", c.utf8 ? "C.UTF-8" : "C");
        std::string shown;
        EXPECT_EQ(AppendVisibleTextWithin(c.text.data(), c.text.size(), c.columns, shown), c.used)
            << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

}  // namespace
