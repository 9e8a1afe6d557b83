// The Windows program's manifest and version record, read from the built executable the way the
// system reads them.
#include <gtest/gtest.h>
#include <string>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "platform/platform.h"

namespace {

// The test runs from a tests folder inside the build folder, so two parent steps lead to the
// program beside it.
std::string programPath() {
    char path[MAX_PATH] = "";
    executablePath(path, sizeof path);
    std::string folder = path;
    folder = folder.substr(0, folder.find_last_of('\\')); // tests\ -> the build folder
    return folder.substr(0, folder.find_last_of('\\')) + "\\Quillmere.exe";
}

// The manifest the executable carries, read as the loader reads it; "" when there is none.
std::string programManifest() {
    // Loading the program as a data file gives access to its resources without running any of its
    // code.
    HMODULE program = LoadLibraryExA(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr)
        return "";
    std::string manifest;
    // Resource type 24 with id 1 is the manifest the loader applies to a process.
    if (HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        const char *bytes = static_cast<const char *>(LockResource(LoadResource(program, found)));
        manifest.assign(bytes, SizeofResource(program, found));
    }
    // The module is freed only after the manifest bytes have been copied into the string.
    FreeLibrary(program);
    return manifest;
}

// The manifest must carry the program's identity and run at the user's own level, without asking
// for elevation.
TEST(ExecutableRecord, ManifestAsksForTheUsersOwnRights) {
    const std::string manifest = programManifest();
    ASSERT_FALSE(manifest.empty()) << programPath();
    for (const char *part :
         {"type=\"win32\"", "name=\"Ardwyn.Quillmere\"", "version=\"1.0.0.0\"",
          "processorArchitecture=\"*\"", "level=\"asInvoker\"", "uiAccess=\"false\"",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    HMODULE program = LoadLibraryExA(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << programPath();
    // Type 10 is raw data, so this loop requires all five payload resources to be present.
    for (int id = 101; id <= 105; id++)
        EXPECT_NE(FindResourceA(program, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)), nullptr)
            << "payload resource " << id;
    FreeLibrary(program);
}

// Message boxes take the system's current look: the manifest asks for version 6 of the common
// controls.
TEST(ExecutableRecord, ManifestAsksForTheThemedControls) {
    const std::string manifest = programManifest();
    ASSERT_FALSE(manifest.empty()) << programPath();
    // The search starts at the dependency, so these attributes must appear there and not in the
    // program's own identity, whose version is 1.0.0.0.
    const size_t dependency = manifest.find("<dependentAssembly>");
    ASSERT_NE(dependency, std::string::npos);
    for (const char *part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                             "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
        EXPECT_NE(manifest.find(part, dependency), std::string::npos) << part;
}

// The executable carries its icon as Explorer reads it: one group, first in the file, with a
// picture for each size the shell draws.
TEST(ExecutableRecord, CarriesTheProgramsIconAtEverySize) {
    const std::string path = programPath();
    // With an index of -1, ExtractIconExA returns how many icons the file holds instead of
    // extracting one.
    EXPECT_EQ(ExtractIconExA(path.c_str(), -1, nullptr, nullptr, 0), 1u) << "one icon";
    HMODULE program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << path;
    // Type 14 is an icon group, which lists each picture's size and points to the picture itself.
    HRSRC group = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
    ASSERT_NE(group, nullptr);
    // The group's header: reserved, type 1, count; then 14 bytes per picture, width first.
    const unsigned char *entries =
        static_cast<const unsigned char *>(LockResource(LoadResource(program, group)));
    // Bytes 2 and 3 hold the type, and 1 marks icons rather than cursors.
    ASSERT_EQ(entries[2], 1);
    // The count is little-endian in bytes 4 and 5.
    const int count = entries[4] | entries[5] << 8;
    std::string sizes;
    for (int i = 0; i < count; i++) {
        // Entries begin after the 6-byte header, 14 bytes apart. A width byte of 0 stands for 256,
        // since one byte cannot hold that value.
        const int width = entries[6 + 14 * i];
        sizes += std::to_string(width == 0 ? 256 : width) + " ";
    }
    EXPECT_EQ(sizes, "16 24 32 48 64 256 ");
    // LoadImageA picks the picture closest to the size asked for, so the colour bitmap's width
    // shows whether that exact size exists.
    for (int size : {16, 32, 48, 256}) {
        HICON icon = static_cast<HICON>(
            LoadImageA(program, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        EXPECT_NE(icon, nullptr) << size;
        ICONINFO info;
        if (icon != nullptr && GetIconInfo(icon, &info)) {
            BITMAP colour;
            GetObjectA(info.hbmColor, sizeof colour, &colour);
            EXPECT_EQ(colour.bmWidth, size);
            // GetIconInfo makes new bitmaps that the caller must delete.
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        if (icon != nullptr)
            DestroyIcon(icon);
    }
    FreeLibrary(program);
}

TEST(ExecutableRecord, VersionRecordNamesTheProduct) {
    const std::string path = programPath();
    DWORD ignored = 0;
    // The returned size is 0 when the file has no version record.
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string record(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &record[0]));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The query path "\" returns the fixed part of the record, which holds the numeric versions.
    ASSERT_TRUE(VerQueryValueA(&record[0], "\\", reinterpret_cast<void **>(&fixed), &length));
    // The high word is the major number and the low word the minor, so 0x00010000 with a zero low
    // part reads as 1.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    const std::pair<const char *, const char *> strings[] = {
        {"ProductName", "Quillmere"},  {"FileDescription", "Quillmere - Cabinet Installer"},
        {"InternalName", "Quillmere"}, {"OriginalFilename", "Quillmere.exe"},
        {"FileVersion", "1.0.0.0"},    {"ProductVersion", "1.0.0.0"},
    };
    for (const auto &entry : strings) {
        char *value = nullptr;
        // The string values sit in a block named by language and code page, and this name must
        // match the block in the record.
        const std::string key = std::string("\\StringFileInfo\\040904b0\\") + entry.first;
        ASSERT_TRUE(
            VerQueryValueA(&record[0], key.c_str(), reinterpret_cast<void **>(&value), &length))
            << entry.first;
        EXPECT_STREQ(value, entry.second);
    }
}

} // namespace
