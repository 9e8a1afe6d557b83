/*
 * Checks that quoteArgument wraps one argument in double quotes by the Windows command-line rules.
 * Off Windows, it also checks that splitCommandLine turns the quoted form back into the original
 * text.
 */
#include <gtest/gtest.h>
#include <string>

#include "adb/command_quoting.h"
#ifndef _WIN32
#include "platform/linux/command_line.h"
#endif

namespace {

struct QuoteCase {
    const char *text;
    const char *quoted;
};

// Backslashes stay single unless they run up to a quote, whether embedded or closing. In that case
// they double, and an embedded quote gains one more backslash, so a\"b becomes "a\\\"b".
TEST(CommandQuoting, QuotesOneArgumentByTheWindowsRules) {
    const QuoteCase cases[] = {
        {"C:\\Games\\discs\\Space Harrier", "\"C:\\Games\\discs\\Space Harrier\""},
        {"/home/ann/discs/100% done", "\"/home/ann/discs/100% done\""},
        {"", "\"\""},
        {"The \"Best\" Of", "\"The \\\"Best\\\" Of\""},
        {"ends in backslash\\", "\"ends in backslash\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\\\b", "\"a\\\\b\""},
    };
    for (const QuoteCase &c : cases) {
        char out[256];
        quoteArgument(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.quoted) << c.text;
#ifndef _WIN32
        // What the Linux runner splits back out of it is the text itself.
        const std::string line = std::string("adb push ") + out + " /sdcard/roms/";
        char storage[512];
        char *arguments[8];
        // Four arguments come back: adb, push, the quoted text as one argument, and the
        // destination. A quoting mistake would split the text or merge it with its neighbour.
        ASSERT_EQ(splitCommandLine(line.c_str(), storage, sizeof storage, arguments, 8), 4);
        EXPECT_STREQ(arguments[2], c.text);
        EXPECT_STREQ(arguments[3], "/sdcard/roms/");
#endif
    }
}

// A six-byte buffer holds the opening quote, four characters and the terminator, so the closing
// quote is lost. A one-byte buffer still receives its terminator.
TEST(CommandQuoting, StaysWithinItsBuffer) {
    char out[6];
    quoteArgument("abcdefgh", out, sizeof out);
    EXPECT_STREQ(out, "\"abcd");
    char none[1] = {'x'};
    quoteArgument("abc", none, sizeof none);
    EXPECT_EQ(none[0], '\0');
}

} // namespace
