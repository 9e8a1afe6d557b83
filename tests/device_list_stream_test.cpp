// The stream of device lists that "adb track-devices" writes, with adb's own lines between them,
// byte for byte as the builds print them.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "adb/device_list_stream.h"

namespace {

// One message: four hexadecimal digits of length, then the list.
std::string message(const std::string &list) {
    char length[8];
    snprintf(length, sizeof length, "%04x", static_cast<unsigned>(list.size()));
    return length + list;
}

void keepList(const char *list, size_t length, void *context) {
    static_cast<std::vector<std::string> *>(context)->emplace_back(list, length);
}

// The lists the stream yields when its bytes arrive `piece` bytes at a time.
std::vector<std::string> listsOf(const std::string &bytes, size_t piece) {
    static DeviceListStream stream;
    startDeviceListStream(&stream);
    std::vector<std::string> lists;
    for (size_t at = 0; at < bytes.size(); at += piece)
        readDeviceListStream(&stream, bytes.data() + at, std::min(piece, bytes.size() - at),
                             keepList, &lists);
    return lists;
}

const std::string cabinet = "R58M12ABCDE\tdevice\n";
const std::string offline = "R58M12ABCDE\toffline\n";
const std::string daemonStarted =
    "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";

TEST(DeviceListStream, ListsAreTakenWholeAndAdbsOwnLinesPassedOver) {
    struct StreamCase {
        const char *name;
        std::string bytes;
        std::vector<std::string> lists;
    };
    const StreamCase cases[] = {
        {"one list", message(cabinet), {cabinet}},
        {"lists as they change",
         message("") + message(cabinet) + message(offline) + message(""),
         {"", cabinet, offline, ""}},
        {"the run started the server",
         daemonStarted + message("") + message(cabinet) + message(""),
         {"", cabinet, ""}},
        {"a server of another version ended first",
         "adb server version (40) doesn't match this client (41); killing...\n" + daemonStarted +
             message(cabinet),
         {cabinet}},
        {"as adb.exe writes it: CR LF, lengths that count no CR",
         "* daemon not running; starting now at tcp:5037\r\n* daemon started successfully\r\n" +
             message(cabinet).substr(0, 4) + "R58M12ABCDE\tdevice\r\n" + "0000",
         {cabinet, ""}},
        {"a line that begins like a length", "dead beef\n0001x\n" + message(cabinet), {cabinet}},
        {"two devices, a long form",
         message("PHONE1\tdevice\n" + cabinet),
         {"PHONE1\tdevice\n" + cabinet}},
        {"words that are no list after a length", "0004abcd" + message(cabinet), {}},
        {"nothing", "", {}},
    };
    for (const StreamCase &c : cases) {
        for (size_t piece : {c.bytes.size() + 1, size_t{1}, size_t{3}, size_t{7}}) {
            EXPECT_EQ(listsOf(c.bytes, piece), c.lists) << c.name << ", " << piece << " at a time";
        }
    }
}

// A line of adb's that never ends, longer than anything it prints, does not stop the lists that
// follow it from being read.
TEST(DeviceListStream, AnEndlessLineIsDroppedAndTheListsAfterItRead) {
    const std::string bytes = std::string(20000, '*') + "\n" + message(cabinet);
    EXPECT_EQ(listsOf(bytes, 4096), std::vector<std::string>{cabinet});
}

} // namespace
