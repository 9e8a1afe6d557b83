#include "tests/adb_cabinet/adb_in_place.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "payload/payload.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

bool putAdbInPlace(AdbBuild build) {
    char workDir[pathSize];
    copyWorkDir(workDir, sizeof workDir);
    if (workDir[0] == '\0')
        return false;
    const fs::path tool = fs::path(workDir) / platformToolFiles[0].fileName;
    const fs::path placing = fs::path(workDir) / "adb.placing";
    if (build == AdbBuild::Debian) {
        unsetenv("QUILLMERE_ADB_AS");
        // The program's own copy, as it unpacks it.
        if (!extractResource(platformToolFiles[0].resourceId, placing.c_str()))
            return false;
    } else {
        setenv("QUILLMERE_ADB_AS", adbBuildName(build), 1);
        std::error_code failed;
        fs::copy_file(ADB_AS_BUILT_PATH, placing, fs::copy_options::overwrite_existing, failed);
        if (failed)
            return false;
        fs::permissions(placing, fs::perms::owner_all, failed);
        if (failed)
            return false;
    }
    return rename(placing.c_str(), tool.c_str()) == 0;
}

bool putScriptInPlace(const std::string &script) {
    char workDir[pathSize];
    copyWorkDir(workDir, sizeof workDir);
    if (workDir[0] == '\0')
        return false;
    const fs::path tool = fs::path(workDir) / platformToolFiles[0].fileName;
    const fs::path placing = fs::path(workDir) / "adb.placing";
    FILE *file = fopen(placing.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = fwrite(script.data(), 1, script.size(), file) == script.size();
    if (fclose(file) != 0 || !written)
        return false;
    std::error_code failed;
    fs::permissions(placing, fs::perms::owner_all, failed);
    return !failed && rename(placing.c_str(), tool.c_str()) == 0;
}
