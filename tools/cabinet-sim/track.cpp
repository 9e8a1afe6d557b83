// `adb track-devices`: the device list at once, then again each time it changes, each as four
// hexadecimal digits of length and the lines "SERIAL\tSTATE\n"; it runs until it is ended.
#include <cstdio>

#include "answers.h"
#include "files.h"
#include "server.h"

int cmdTrackDevices(const State &st) {
    std::string shown;
    bool first = true;
    std::string server;
    for (;;) {
        if (!lockState(st.dir))
            return 1;
        // The lists come from the server, which this client keeps running: once it has ended
        // (another program's adb, or kill-server, ended it), so do they, and the client with
        // them.
        if (!keepServer(st, server)) {
            unlockState(st.dir);
            return 0;
        }
        // The list as it stands; a link queued for the next "devices" stays queued.
        const std::vector<Device> devices = listDevices(st);
        unlockState(st.dir);
        std::string list;
        for (const Device &d : devices)
            list += d.serial + "\t" + deviceState(d.link) + "\n";
        if (first || list != shown) {
            char length[8];
            std::snprintf(length, sizeof length, "%04x", static_cast<unsigned>(list.size()));
            writeOut(length + list);
            fflush(stdout);
            shown = list;
            first = false;
        }
        if (!waitFor(st.dir, 100))
            return 0;
    }
}
