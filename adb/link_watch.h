// Watching the cabinet's link while an operation works on it: a pulled cable is noticed within
// seconds, whatever step is under way, instead of at the end of that step's time limit.
#pragma once

#include <cstddef>
#include <cstdint>

// Follows adb's list of devices ("track-devices", one long run) from now on. Once the cabinet
// `serial` has been missing from it, or not usable, for longer than adb rides out by itself, the
// runs pinned to it are ended and later ones refused, and linkLost says so. Returns once the
// first list has come (or a few seconds have passed), so that the run is under way before the
// operation goes on.
void startLinkWatch(const char *serial);

// Ends the watch; runs pinned to the cabinet are allowed again. linkLost keeps its answer until
// the next watch starts.
void stopLinkWatch();

bool linkLost();

// The state of `serial` in one list as "track-devices" sends it ("SERIAL\tSTATE" a line): true
// while it is listed as usable.
bool listedAsUsable(const char *list, size_t length, const char *serial);

// How often adb's server has gone under the watch: its lists ended by themselves, and the run
// after them had to start a server. Each time the runs pinned to the cabinet were ended.
uint32_t serverEndsSeen();

// True between lists that ended by themselves and the run that tells whether the server went.
bool watchDeciding();

// True while the watch follows adb's lists: it has not ended, given up on a tool that gives none,
// or seen the cabinet gone or the lists end.
bool followingLists();
