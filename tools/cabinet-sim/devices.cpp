/*
 * Models the devices an adb server would see, taken from the state folder's devices file or, when
 * that file is absent, from the link word, and maps each device's side into folders under the
 * state folder. listDevices feeds pickTarget, which turns the list into a Target carrying adb's
 * refusal words. dropDevice marks a device's line none, so later listings pass it over. The
 * package, /sdcard and release helpers all work inside a Device's home folder, which makeDevice
 * sets to the state folder itself for the default serial and to a sanitised subfolder for any
 * other.
 */
#include "devices.h"

#include <algorithm>

#include "files.h"

namespace {

// The serial of the second device when the link word is "two".
const char *const kSecondSerial = "R58M12FGHIJ";

// Strips one trailing carriage return, so lines from a file saved with CRLF ends parse like the
// rest.
std::string withoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> found;
    std::string word;
    // The appended space ends the last word; runs of spaces, tabs or CRs yield no empty words, and
    // an empty line yields none at all.
    for (char c : line + " ") {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty())
                found.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return found;
}

// A serial as a folder name: serials such as "192.168.1.5:5555" hold characters Windows refuses.
std::string folderName(const std::string &serial) {
    std::string name = "device-";
    for (char c : serial) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name;
}

Device makeDevice(const State &st, const std::string &serial, const std::string &link,
                  const std::string &kind, unsigned long long id) {
    Device d;
    d.serial = serial;
    d.link = link;
    d.kind = kind;
    // The default serial's files live in the state folder itself, so a single-device setup needs
    // no subfolder.
    d.home = serial == kDefaultSerial ? st.dir : st.dir / folderName(serial);
    d.id = id;
    return d;
}

const char *const kUnauthorized = "device unauthorized.\n"
                                  "This adb server's $ADB_VENDOR_KEYS is not set\n"
                                  "Try 'adb kill-server' if that seems wrong.\n"
                                  "Otherwise check for a confirmation dialog on your device.";

// These are the states a command can be aimed at, and reach still refuses the last three;
// nopermissions, none and any unknown word are passed over entirely.
bool usable(const std::string &link) {
    return link == "ready" || link == "unauthorized" || link == "offline" || link == "authorizing";
}

// What adb's server says of a device it found, by its state.
Target reach(const Device &device) {
    // A ready device keeps Refusal::None and an empty problem.
    Target t;
    t.device = device;
    if (device.link == "unauthorized") {
        t.refusal = Refusal::Unauthorized;
        t.problem = kUnauthorized;
    } else if (device.link == "offline") {
        t.refusal = Refusal::Offline;
        t.problem = "device offline";
    } else if (device.link == "authorizing") {
        t.refusal = Refusal::Authorizing;
        t.problem = "device still authorizing";
    }
    return t;
}

// Every line of STATE/devices, the unplugged ones (state none) too.
std::vector<Device> fileDevices(const State &st, bool &present) {
    std::vector<Device> devices;
    std::string text;
    // present tells callers whether the file could be read, even if it lists nothing; an
    // unreadable file yields an empty list.
    present = readFile(st.dir / "devices", text);
    // Ids count the kept lines from 1 in file order, so comments and blank lines take no id.
    unsigned long long id = 0;
    for (const std::string &line : present ? split(text, '\n') : std::vector<std::string>()) {
        const std::vector<std::string> w = words(withoutLineEnd(line));
        // w[0] is never empty here, since words drops empty words, so its first character can be
        // read.
        if (w.empty() || w[0][0] == '#')
            continue;
        // adb's own word for a ready device serves as well.
        const std::string link = w.size() < 2 || w[1] == "device" ? "ready" : w[1];
        // A bare SERIAL line gives a ready cabinet; a third word sets the kind.
        devices.push_back(makeDevice(st, w[0], link, w.size() > 2 ? w[2] : "cabinet", ++id));
    }
    return devices;
}

} // namespace

Device defaultDevice(const State &st) {
    bool present = false;
    for (const Device &d : fileDevices(st, present))
        if (d.serial == kDefaultSerial)
            return d;
    // When the file is absent, or does not list the default serial, the default is a ready cabinet
    // with id 1.
    return makeDevice(st, kDefaultSerial, "ready", "cabinet", 1);
}

std::vector<Device> listDevices(const State &st) {
    bool present = false;
    std::vector<Device> devices;
    for (const Device &d : fileDevices(st, present))
        if (d.link != "none")
            devices.push_back(d);
    // Once the file exists it alone decides, even if every line is none; the link word is read
    // only when there is no file.
    if (present)
        return devices;
    const std::string link = currentLink(st);
    // For example, link word "two" lists both serials as ready with ids 1 and 2, "none" lists
    // nothing, and any other word becomes the default device's state.
    if (link == "two") {
        devices.push_back(makeDevice(st, kDefaultSerial, "ready", "cabinet", 1));
        devices.push_back(makeDevice(st, kSecondSerial, "ready", "cabinet", 2));
    } else if (link != "none") {
        devices.push_back(makeDevice(st, kDefaultSerial, link, "cabinet", 1));
    }
    return devices;
}

// As adb's server picks a transport: a device without permissions is passed over, saying so;
// with a serial only that device counts, otherwise a second one makes the choice ambiguous.
Target pickTarget(const State &st) {
    Target t;
    // Starts as the not-found refusal, which is returned if the lock fails or nothing matches.
    t.refusal = Refusal::NotFound;
    t.problem =
        st.serial.empty() ? "no devices/emulators found" : "device '" + st.serial + "' not found";
    if (!lockState(st.dir))
        return t;
    const std::vector<Device> devices = listDevices(st);
    unlockState(st.dir);
    const Device *found = nullptr;
    for (const Device &d : devices) {
        // A device without permissions only records its refusal; a usable device found later still
        // wins, because the final return reaches that device instead of returning t.
        if (d.link == "nopermissions") {
            t.refusal = Refusal::NoPermission;
            t.problem = "insufficient permissions for device";
            continue;
        }
        if (!usable(d.link) || (!st.serial.empty() && d.serial != st.serial))
            continue;
        // The second match returns at once: with no serial set, two ready devices give "more than
        // one device/emulator".
        if (found != nullptr) {
            t.refusal = Refusal::MoreThanOne;
            t.problem =
                st.serial.empty() ? "more than one device/emulator" : "more than one device";
            return t;
        }
        // The pointer stays valid because devices lives until the function returns.
        found = &d;
    }
    return found != nullptr ? reach(*found) : t;
}

void dropDevice(const State &st, const Device &device) {
    const fs::path file = st.dir / "devices";
    std::string text;
    // Without the file, the devices come from the link word, so all of them drop together.
    if (!readFile(file, text)) {
        setLink(st, "none");
        return;
    }
    std::vector<std::string> lines = split(text, '\n');
    for (std::string &line : lines) {
        std::vector<std::string> w = words(withoutLineEnd(line));
        if (w.empty() || w[0] != device.serial)
            continue;
        // The line is padded to three words so the kind survives once the state word becomes none;
        // only the first line with that serial changes, and it is rewritten with single spaces.
        w.resize(std::max<size_t>(w.size(), 3));
        w[1] = "none";
        if (w[2].empty())
            w[2] = device.kind;
        line = join(w, " ");
        break;
    }
    writeFile(file, join(lines, "\n"));
}

std::vector<std::string> systemPackages(const Device &device) {
    // A phone has neither of the cabinet's own packages.
    if (device.kind == "phone")
        return {};
    return {"com.arcade", "com.zezuz.oneupvantormd17"};
}

void ensurePackages(const Device &device) {
    const fs::path dir = device.home / "packages";
    std::error_code ec;
    // The system packages are seeded only when the folder is first made; an existing folder is
    // left as it is, so removals persist.
    if (fs::exists(dir, ec))
        return;
    fs::create_directories(dir, ec);
    for (const std::string &name : systemPackages(device))
        writeFile(dir / name, "system");
}

std::string packageLocation(const Device &device, const std::string &name) {
    std::string text;
    if (!validPackageName(name) || !readFile(device.home / "packages" / name, text))
        return {};
    return firstWord(text);
}

void setPackageLocation(const Device &device, const std::string &name, const std::string &where) {
    std::error_code ec;
    fs::create_directories(device.home / "packages", ec);
    writeFile(device.home / "packages" / name, where);
}

void removePackage(const Device &device, const std::string &name) {
    std::error_code ec;
    if (validPackageName(name))
        fs::remove(device.home / "packages" / name, ec);
}

namespace {

bool sameIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool sdcardPath(const Device &device, const std::string &remote, fs::path &local) {
    const std::string root = "/sdcard";
    // compare stops at the end of a shorter string, so "/sd" is rejected as well.
    if (remote.compare(0, root.size(), root) != 0)
        return false;
    // A separator must follow the root, so "/sdcardx" is refused while "/sdcard" alone maps to the
    // sdcard folder.
    if (remote.size() > root.size() && remote[root.size()] != '/')
        return false;
    std::vector<std::string> parts;
    for (const std::string &part : split(remote.substr(root.size()), '/')) {
        if (part.empty() || part == ".")
            continue;
        // ".." pops a part, and climbing above /sdcard refuses the path: "/sdcard/a/../b" keeps
        // only "b", while "/sdcard/../x" fails.
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        // Nothing in a name may climb out or jump to another drive.
        for (const fs::path &e : toPath(part))
            if (e == ".." || e.has_root_name() || e.has_root_directory())
                return false;
        parts.push_back(part);
    }
    // The cabinet's /sdcard ignores the case of the letters A to Z in names: a name finds the
    // entry that differs from it in those alone.
    local = device.home / "sdcard";
    for (const std::string &part : parts) {
        std::error_code ec;
        fs::path next = local / toPath(part);
        // When the exact name is missing, the first directory entry that matches it
        // case-insensitively is used; if none matches, the literal name is kept so a new file can
        // be created there.
        if (!fs::exists(next, ec)) {
            for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
                if (sameIgnoringCase(fromPath(it->path().filename()), part)) {
                    next = it->path();
                    break;
                }
            }
        }
        local = next;
    }
    return true;
}

std::string packageFile(const std::string &package, const std::string &where) {
    // com.arcade has its own system location; other system packages follow the per-package folder
    // pattern.
    if (where == "system") {
        if (package == "com.arcade")
            return "/system/priv-app/ArcadeLauncher/ArcadeLauncher.apk";
        return "/system/app/" + package + "/" + package + ".apk";
    }
    if (where == "data" || where == "user") {
        const std::string dir = "/data/app/~~xSy7YPp-Dl1DeQIUB8XJMA==/";
        if (package == "com.arcade")
            return dir + "com.arcade-qbVqw-KmdgSqSB0HPsNr7g==/base.apk";
        return dir + package + "-1/base.apk";
    }
    // Any other location, including an empty one, names no file.
    return {};
}

fs::path appRoomFile(const Device &device) {
    std::error_code ec;
    const fs::path apart = device.home / "data-room";
    // The separate data-room file is used only when it exists.
    return fs::exists(apart, ec) ? apart : device.home / "storage-room";
}

int androidRelease(const Device &device) {
    std::string text;
    readFile(device.home / "android", text);
    const std::vector<std::string> parts = split(firstWord(text), '.');
    long long major = 0;
    long long minor = 0;
    // "8.1" gives 81 and "7" gives 70; a missing, non-numeric or out-of-range major gives 90.
    if (!parseNumber(parts[0], major) || major <= 0 || major > 99)
        return 90;
    // A minor outside 0 to 9, or one that is not a number, is dropped, so "8.12" gives 80.
    if (parts.size() > 1 && (!parseNumber(parts[1], minor) || minor < 0 || minor > 9))
        minor = 0;
    return static_cast<int>(major * 10 + minor);
}

// True for releases below 81, that is 7.x and 8.0.
bool keepsCutShortFiles(const Device &device) { return androidRelease(device) < 81; }

bool hasSha256sum(const Device &device) { return androidRelease(device) >= 80; }
