// Room on the cabinet for what the install adds, weighed before anything on it changes.
#pragma once

#include <cstdint>

struct DiscsPlan;
struct HeldPackage;

// What "df" names for the file system on its one line below the heading (toybox: "Filesystem
// 1K-blocks Used Available Use% Mounted on", units of 1024 bytes): its size and its free bytes;
// false when the answer does not have that shape.
struct DfFigures {
    uint64_t totalBytes;
    uint64_t freeBytes;
};
bool dfFigures(int32_t result, const char *answer, DfFigures *figures);
bool freeBytesFromDf(int32_t result, const char *answer, uint64_t *bytes);

// What the install puts on the cabinet: the discs' copy, and before it the carried packages in the
// order they are installed (each the cabinet does not hold byte for byte is installed).
struct InstallLoad {
    const DiscsPlan *discs;
    const HeldPackage *const *packages;
    int packageCount;
};

// The most the install needs free at any moment. Each package needs its whole size while it
// installs, beside any update of it that it replaces and that goes only once the new one is in
// place; the discs need what they add once the packages are in. With `packagesOnSdcardStorage`
// false the packages are left out: they draw on other room than the discs. Packages whose
// answers were not certain count as nothing, and so do folders whose answers were not
// understood, so that a copy that fits is never refused.
struct RoomNeeds {
    uint64_t whileInstalling; // on the storage the packages go to
    uint64_t forDiscs;        // on /sdcard, once the packages are in
    uint64_t toCopy;          // what travels: the discs and the packages
};
void weighInstall(const InstallLoad &load, bool packagesOnSdcardStorage, RoomNeeds *needs);

// True when the install fits the room the cabinet reports, or when that room cannot be read;
// otherwise the operation fails, saying how much is to copy and how much is free. /sdcard's room
// is asked for when anything travels; the packages count only where the cabinet keeps apps and
// /sdcard on one file system (Android 7 to 9 keep /sdcard on /data), which the sizes df gives for
// /sdcard and /data tell.
bool installFitsTheCabinet(const char *serial, const InstallLoad &load);

// The same for the discs alone.
bool discsFitTheCabinet(const char *serial, const DiscsPlan *plans);
