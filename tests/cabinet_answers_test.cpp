// The cabinet's answers that decide what need not travel: the room df reports, the file of an
// installed package and its hash.
#include <gtest/gtest.h>
#include <string>

#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "cabinet/cabinet_room.h"
#include "cabinet/installed_package.h"
#include "cabinet/sha1.h"
#include "platform/platform.h"

namespace {

// Each case hands freeBytesFromDf the exit code and output of df. Only a lone data row under the
// header is read, and its Available column is in kilobytes. For example, 21104108 × 1024 gives
// 21610606592 bytes. Human sizes, two rows, a word in place of a number, an empty answer or a
// nonzero code must all fail.
TEST(CabinetAnswers, DfGivesTheFreeBytesOfItsOneFileSystem) {
    struct DfCase {
        const char *name;
        const char *answer;
        int32_t result;
        // Whether the answer must be accepted; bytes is compared only when this is true.
        bool read;
        uint64_t bytes;
    };
    const DfCase cases[] = {
        {"toybox",
         "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
         "/dev/fuse       25671908 4567800  21104108  18% /storage/emulated\n",
         0, true, 21104108ull * 1024},
        {"CR LF, single spaces",
         "Filesystem 1K-blocks Used Available Use% Mounted on\r\n"
         "/data/media 1000 990 10 99% /storage/emulated\r\n",
         0, true, 10240},
        {"full",
         "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/fuse 1000 1000 0 100% /s\n", 0,
         true, 0},
        {"sizes for people",
         "Filesystem Size Used Avail Use% Mounted on\n/dev/fuse 24G 4.3G 20G 18% /s\n", 0, false,
         0},
        {"two file systems",
         "Filesystem 1K-blocks Used Available Use% Mounted on\n/a 1 1 1 1% /a\n/b 2 2 2 2% /b\n", 0,
         false, 0},
        {"no such path", "df: /sdcard: No such file or directory\n", 1, false, 0},
        {"no answer", "", -1, false, 0},
        {"a word for a number",
         "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/fuse 1000 990 ten 99% /s\n", 0,
         false, 0},
        {"the device went away", "error: device offline\n", 1, false, 0},
    };
    for (const DfCase &c : cases) {
        // The start value 7 is one no case expects, so an accepted answer that left bytes
        // unwritten fails the comparison, even in the "full" case where 0 is expected.
        uint64_t bytes = 7;
        EXPECT_EQ(freeBytesFromDf(c.result, c.answer, &bytes), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
    }
}

TEST(CabinetAnswers, APackageIsOneFileTheShellCanBeGivenSafely) {
    // A case whose path is null must be refused, and its buffer is then not checked.
    struct PathCase {
        const char *name;
        const char *answer;
        int32_t result;
        const char *path; // null: not certain
    };
    // Only a single "package:" line with exit code 0 is accepted; the prefix and any CR are
    // stripped, as in the CR LF case. Splits, warnings, a single quote, a nonzero code or
    // childStillRunning all refuse.
    const PathCase cases[] = {
        {"an update", "package:/data/app/~~xSy7==/com.arcade-qbV==/base.apk\n", 0,
         "/data/app/~~xSy7==/com.arcade-qbV==/base.apk"},
        {"the system's copy, CR LF", "package:/system/priv-app/A/A.apk\r\n", 0,
         "/system/priv-app/A/A.apk"},
        {"split into two files", "package:/data/app/a/base.apk\npackage:/data/app/a/split.apk\n", 0,
         nullptr},
        {"not installed", "", 1, nullptr},
        {"a package manager not up yet",
         "Error: Could not access the Package Manager.  Is the system running?\n", 1, nullptr},
        {"a quote in the path", "package:/data/app/a'b/base.apk\n", 0, nullptr},
        {"past its limit", "package:/data/app/a/base.apk\n", childStillRunning, nullptr},
        {"something else besides", "package:/data/app/a/base.apk\nWARNING: linker\n", 0, nullptr},
    };
    for (const PathCase &c : cases) {
        // The buffer starts empty and its full size is passed, so an accepted path must fit in 512
        // bytes including its terminator.
        char path[512] = "";
        const bool found = singlePackagePath(c.result, c.answer, path, sizeof path);
        EXPECT_EQ(found, c.path != nullptr) << c.name;
        if (c.path != nullptr) {
            EXPECT_STREQ(path, c.path) << c.name;
        }
    }
}

// Sameness needs exit code 0 and exactly two lines: the hash, two spaces and the path, then the
// size. A different hash or size, a missing size line or an extra line makes it another package.
TEST(CabinetAnswers, OnlyTheSameHashAndSizeMeanTheSamePackage) {
    const char *path = "/data/app/a/base.apk";
    // This is the digest Sha1AsSha1sumPrintsIt pairs with "abc", so the expected size passed below
    // is 3.
    const char *hash = "a9993e364706816aba3e25717850c26c9cd0d89d";
    struct HashCase {
        const char *name;
        std::string answer;
        int32_t result;
        bool same;
    };
    const HashCase cases[] = {
        {"the same", std::string(hash) + "  " + path + "\n3\n", 0, true},
        {"the same, CR LF", std::string(hash) + "  " + path + "\r\n3\r\n", 0, true},
        {"another size", std::string(hash) + "  " + path + "\n4\n", 0, false},
        {"another hash", "b9993e364706816aba3e25717850c26c9cd0d89d  " + std::string(path) + "\n3\n",
         0, false},
        {"no sha1sum", "/system/bin/sh: sha1sum: not found\n", 127, false},
        {"no such file", "sha1sum: /data/app/a/base.apk: No such file or directory\n", 1, false},
        {"no size", std::string(hash) + "  " + path + "\n", 0, false},
        {"more besides", std::string(hash) + "  " + path + "\n3\nmore\n", 0, false},
        {"past its limit", std::string(hash) + "  " + path + "\n3\n", childStillRunning, false},
    };
    // The expected size 3 matches "abc"; the "another size" case answers 4 to show that a matching
    // hash alone is not enough.
    for (const HashCase &c : cases)
        EXPECT_EQ(answersHashAndSize(c.result, c.answer.c_str(), path, hash, 3), c.same) << c.name;
}

// sha1Text writes the digest as lowercase hex into a buffer of sha1TextSize chars. The cases cover
// empty input, exactly one 64-byte block and a million bytes spread over many calls' worth of
// blocks.
TEST(CabinetAnswers, Sha1AsSha1sumPrintsIt) {
    const std::pair<std::string, const char *> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
    };
    for (const auto &c : cases) {
        char text[sha1TextSize];
        sha1Text(c.first.data(), c.first.size(), text);
        EXPECT_STREQ(text, c.second) << c.first.size() << " bytes";
    }
}

// formatSize truncates decimal units rather than rounding. Below 10 MB it shows one decimal
// (9999999 gives 9.9 MB), from 10 MB whole megabytes (150999999 gives 150 MB), and from 1000000000
// gigabytes with one decimal.
TEST(CabinetAnswers, OneSizeReadsAsTheProgressLineWritesIt) {
    const std::pair<uint64_t, const char *> cases[] = {
        {0, "0.0 MB"},          {250000, "0.2 MB"},     {9999999, "9.9 MB"},
        {10000000, "10 MB"},    {150999999, "150 MB"},  {999999999, "999 MB"},
        {1000000000, "1.0 GB"}, {4290000000, "4.2 GB"},
    };
    for (const auto &c : cases) {
        // The widest expected text, "999 MB", fits in 32 bytes with ample room.
        char text[32];
        formatSize(c.first, text, sizeof text);
        EXPECT_STREQ(text, c.second) << c.first;
    }
}

} // namespace
