// Another program's adb server as the tests play it, on a thread of the test process: it listens
// on a loopback port of its own, answers "host:version" with its version (or, a silent one,
// nothing at all), and lets the port go on "host:kill", as adb's server does.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class PortStandIn {
  public:
    // Listens on a free loopback port; false when it could not.
    bool start(int version, bool answers = true);
    // Closes the port and ends the thread; safe to call twice.
    void stop();
    uint16_t port() const { return listeningPort; }
    // Requests taken so far: version questions, and kills (after a kill it listens no more).
    int versionQuestions() const { return questions.load(); }
    int kills() const { return killCount.load(); }

  private:
    void serve();
    std::thread thread;
    intptr_t listener = -1;
    uint16_t listeningPort = 0;
    int serverVersion = 0;
    bool answering = true;
    std::atomic<bool> stopping{false};
    std::atomic<int> questions{0};
    std::atomic<int> killCount{0};
};

// The program that listens on a port, as the system names the test process: its file name.
const char *testProgramName();
