// Prints how fast the 168 MB launcher package is written out of the executable, next to a plain
// copy of the same bytes from one file to another on the same disk.
#include <chrono>
#include <cstdio>
#include <string>

#include "payload/payload.h"
#include "platform/platform.h"

static double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Copies in 1 MB blocks; false when either file cannot be opened, a write comes up short or
// closing the output fails, and each file that did open is closed.
static bool copyFile(const std::string &from, const std::string &to) {
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    bool good = in != nullptr && out != nullptr;
    // Static, so the 1 MB block stays off the stack; two calls at once would share it.
    static char block[1 << 20];
    while (good) {
        const size_t count = fread(block, 1, sizeof block, in);
        if (count == 0)
            break;
        good = fwrite(block, 1, count, out) == count;
    }
    if (in)
        fclose(in);
    if (out)
        good = fclose(out) == 0 && good;
    return good;
}

int main() {
    const void *data = nullptr;
    uint32_t size = 0;
    // An empty resource is treated as missing, like an absent one.
    if (!resourceBytes(105, &data, &size) || size == 0) {
        printf("the benchmark's launcher-sized resource is missing\n");
        return 1;
    }
    char folder[260];
    temporaryFolder(folder, sizeof folder);
    const std::string extracted = std::string(folder) + "quillmere-bench-extracted.bin";
    const std::string copied = std::string(folder) + "quillmere-bench-copied.bin";
    // Decimal megabytes of 10^6 bytes, the unit the rates below are printed in.
    const double megabytes = size / 1e6;
    printf("payload extraction benchmark: %u bytes (%.1f MB) into %s\n", size, megabytes, folder);

    const int rounds = 5;
    // The best times start at 1e9 seconds, so the first round always replaces them.
    double extractBest = 1e9, copyBest = 1e9, extractSum = 0, copySum = 0;
    for (int round = 0; round < rounds; round++) {
        auto start = std::chrono::steady_clock::now();
        if (!extractResource(105, extracted.c_str())) {
            printf("extraction failed\n");
            return 1;
        }
        const double extractTime = secondsSince(start);
        start = std::chrono::steady_clock::now();
        // The copy reads the file just extracted, so both timings write the same bytes into the
        // same folder.
        if (!copyFile(extracted, copied)) {
            printf("copy failed\n");
            return 1;
        }
        const double copyTime = secondsSince(start);
        extractBest = extractTime < extractBest ? extractTime : extractBest;
        copyBest = copyTime < copyBest ? copyTime : copyBest;
        extractSum += extractTime;
        copySum += copyTime;
        // Both files are deleted each round, so every round begins with neither present.
        deleteFile(copied.c_str());
        deleteFile(extracted.c_str());
    }
    // Rates come from the best round; the means are over all five rounds.
    printf("  extractResource : best %7.1f ms (%6.0f MB/s), mean %7.1f ms\n", extractBest * 1e3,
           megabytes / extractBest, extractSum / rounds * 1e3);
    printf("  plain file copy : best %7.1f ms (%6.0f MB/s), mean %7.1f ms\n", copyBest * 1e3,
           megabytes / copyBest, copySum / rounds * 1e3);
    return 0;
}
