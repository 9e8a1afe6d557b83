// adb's own lines about its server, as each build prints them.
#include <gtest/gtest.h>
#include <string>

#include "adb/server_lines.h"

namespace {

// readServerLines notes two things, and only at a line's start: the server starting, in either
// build's wording, from either line, with LF or CRLF ends; and a version mismatch, whose two
// parenthesised numbers are taken server first, client second. Each number stays 0 when its
// parentheses hold none. The same words after other text count for nothing, a line end is not
// needed, and a server that failed to start reads as neither.
TEST(ServerLines, ServerStartsAndOtherVersionsAreReadAtALinesStart) {
    struct ServerCase {
        const char *name;
        std::string output;
        bool started;
        bool otherVersion;
        int serverVersion;
        int clientVersion;
    };
    const ServerCase cases[] = {
        {"a device list alone", "List of devices attached\nR58M12ABCDE\tdevice\n\n", false, false,
         0, 0},
        {"the server started first",
         "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
         "List of devices attached\n\n",
         true, false, 0, 0},
        {"as adb.exe writes it",
         "* daemon not running; starting now at tcp:5037\r\n* daemon started successfully\r\n",
         true, false, 0, 0},
        {"an older build's words",
         "* daemon not running. starting it now on port 5037 *\n"
         "* daemon started successfully *\n",
         true, false, 0, 0},
        {"only the second line kept", "* daemon started successfully\n", true, false, 0, 0},
        {"another version ended",
         "adb server version (40) doesn't match this client (41); killing...\n"
         "* daemon started successfully\nList of devices attached\n\n",
         true, true, 40, 41},
        {"another version, the start cut off",
         "adb server version (39) doesn't match this client (41); killing...", false, true, 39, 41},
        {"a version line without numbers", "adb server version () doesn't match\n", false, true, 0,
         0},
        {"the cabinet's own words inside a line",
         "Copying discs: * daemon not running; starting now\nsay adb server version (1)\n", false,
         false, 0, 0},
        {"a server that would not start",
         "ADB server didn't ACK\n* failed to start daemon\n"
         "adb: failed to check server version: cannot connect to daemon\n",
         false, false, 0, 0},
        {"nothing", "", false, false, 0, 0},
    };
    for (const ServerCase &c : cases) {
        // A fresh record for each case, so no earlier case's findings carry into the next.
        ServerLines lines;
        readServerLines(c.output.data(), c.output.size(), &lines);
        EXPECT_EQ(lines.started, c.started) << c.name;
        EXPECT_EQ(lines.otherVersion, c.otherVersion) << c.name;
        EXPECT_EQ(lines.serverVersion, c.serverVersion) << c.name;
        EXPECT_EQ(lines.clientVersion, c.clientVersion) << c.name;
    }
}

TEST(ServerLines, OnlyTheGivenBytesAreRead) {
    const std::string output = "List of devices attached\n* daemon started successfully\n";
    ServerLines lines;
    // find('*') is 25, the length of "List of devices attached\n", so only the heading is read and
    // the start line lies outside the given bytes.
    readServerLines(output.data(), output.find('*'), &lines);
    EXPECT_FALSE(lines.started);
    // The same record read again over all the bytes now finds the start, so the first result came
    // from the length alone.
    readServerLines(output.data(), output.size(), &lines);
    EXPECT_TRUE(lines.started);
}

} // namespace
