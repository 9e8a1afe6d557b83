// `adb shell ...`: the few cabinet commands the installer uses, as the cabinet's sh and toybox
// (Android 7 to 9) answer them.
#include <algorithm>

#include "answers.h"
#include "digest.h"
#include "files.h"

namespace {

// Files of Android's system image carry this time: 2009-01-01 00:00:00 UTC.
const long long kSystemImageSeconds = 1230768000;

// What toybox's df shows for /sdcard: the emulated storage's mount, with this much in use.
const long long kUsedKilobytes = 4567800;
const long long kRoomlessAvailableKilobytes = 21104108;

// /data, or a place below it.
bool onData(const std::string &path) { return path == "/data" || path.rfind("/data/", 0) == 0; }

struct Word {
    std::string text;
    bool andAnd = false; // an unquoted `&&` between two commands
};

// adb sends the arguments joined by spaces; the cabinet's sh splits them again, and at `&&`.
std::vector<Word> shellWords(const std::string &line) {
    std::vector<Word> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back({word});
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '&' && i + 1 < line.size() && line[i + 1] == '&') {
            if (inWord)
                words.push_back({word});
            word.clear();
            inWord = false;
            words.push_back({"&&", true});
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            for (++i; i < line.size() && line[i] != '\''; ++i)
                word += line[i];
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("\"\\$`").find(line[i + 1]) != std::string::npos)
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back({word});
    return words;
}

// A path on the device as its tools find it.
struct Entry {
    bool exists = false;
    bool folder = false;
    fs::path local;    // what holds it here; empty for a system copy, whose bytes are made up
    std::string bytes; // a system copy's bytes
    std::uintmax_t size = 0;
    long long seconds = 0; // its modification time
};

// The cabinet's own copy of one of its packages: bytes of its own, unlike any package carried.
std::string systemCopy(const std::string &package) {
    std::string bytes;
    for (int i = 0; i < 64; ++i)
        bytes += "The cabinet's own " + package + ", as its system image holds it (" +
                 std::to_string(i) + ")\n";
    return bytes;
}

std::string below(const std::string &folder, const std::string &name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Errors go to standard error after what the command printed before them.
void sayError(const std::string &text) {
    fflush(stdout);
    writeErr(text);
}

class Shell {
  public:
    Shell(const State &state, const Device &device) : st(state), dev(device) {}
    int line(const std::string &text);

  private:
    // The exit code; -1 for a command line this cabinet's tools do not take.
    int command(const Args &words);
    int pmPath(const std::string &package);
    int makeFolders(const Args &words);
    int find(const Args &words);
    int stat(const Args &words);
    int hash(const Args &words, DigestKind kind);
    int df(const Args &words);

    Entry lookUp(const std::string &path);
    void walk(const std::string &path, const fs::path &local, char type,
              std::vector<std::string> &found);
    std::string digestOf(const Entry &entry, DigestKind kind);

    const State &st;
    const Device &dev;
};

int Shell::line(const std::string &text) {
    std::vector<Args> commands(1);
    for (const Word &word : shellWords(text)) {
        if (word.andAnd)
            commands.emplace_back();
        else
            commands.back().push_back(word.text);
    }
    if (commands.size() == 1 && commands[0].empty())
        return 0;
    for (const Args &words : commands) {
        if (words.empty()) {
            sayError("/system/bin/sh: syntax error: '&&' unexpected\n");
            return 1;
        }
    }
    // `A && B`: B only when A succeeded; the line's code is the last command's.
    int rc = 0;
    for (const Args &words : commands) {
        rc = command(words);
        if (rc != 0)
            break;
    }
    return rc;
}

int Shell::command(const Args &words) {
    const std::string &cmd = words[0];
    int rc = -1;
    if (cmd == "pm" && words.size() >= 3 && words[1] == "path") {
        rc = pmPath(words.back());
    } else if (cmd == "am" && words.size() >= 3 && words[1] == "force-stop") {
        rc = 0;
    } else if (cmd == "am" && words.size() >= 4 && words[1] == "start") {
        for (size_t i = 2; i + 1 < words.size() && rc < 0; ++i) {
            if (words[i] == "-n") {
                writeOut("Starting: Intent { cmp=" + words[i + 1] + " }\n");
                rc = 0;
            }
        }
    } else if (cmd == "mkdir") {
        rc = makeFolders(words);
    } else if (cmd == "find") {
        rc = find(words);
    } else if (cmd == "stat") {
        rc = stat(words);
    } else if (cmd == "md5sum") {
        rc = hash(words, DigestKind::Md5);
    } else if (cmd == "sha1sum") {
        rc = hash(words, DigestKind::Sha1);
    } else if (cmd == "sha256sum" && hasSha256sum(dev)) {
        rc = hash(words, DigestKind::Sha256);
    } else if (cmd == "df") {
        rc = df(words);
    }
    if (rc >= 0)
        return rc;
    writeOut("/system/bin/sh: " + cmd + ": not found\n");
    return 127;
}

int Shell::pmPath(const std::string &package) {
    if (!lockState(st.dir))
        return 1;
    ensurePackages(dev);
    const std::string file = packageFile(package, packageLocation(dev, package));
    unlockState(st.dir);
    if (file.empty())
        return 1;
    writeOut("package:" + file + "\n");
    return 0;
}

int Shell::makeFolders(const Args &words) {
    for (size_t i = 1; i < words.size(); ++i) {
        fs::path local;
        if (words[i].empty() || words[i][0] == '-' || !sdcardPath(dev, words[i], local))
            continue;
        std::error_code ec;
        fs::create_directories(local, ec);
    }
    return 0;
}

Entry Shell::lookUp(const std::string &path) {
    Entry entry;
    fs::path local;
    std::error_code ec;
    if (sdcardPath(dev, path, local)) {
        const fs::file_status status = fs::status(local, ec);
        // The storage itself is there before anything has been pushed to it.
        const bool storage = local == dev.home / "sdcard";
        if (!fs::exists(status) && !storage)
            return entry;
        entry.exists = true;
        entry.local = local;
        entry.folder = !fs::exists(status) || fs::is_directory(status);
        entry.size = entry.folder ? 4096 : fs::file_size(local, ec);
        if (!fileSeconds(local, entry.seconds))
            entry.seconds = kSystemImageSeconds;
        return entry;
    }
    // The cabinet's own copies stay in its system image, whether an update is installed or not.
    for (const std::string &name : systemPackages(dev)) {
        if (packageFile(name, "system") == path) {
            entry.exists = true;
            entry.bytes = systemCopy(name);
            entry.size = entry.bytes.size();
            entry.seconds = kSystemImageSeconds;
            return entry;
        }
    }
    // An installed package's file, at the path pm names for it while it is there.
    if (!lockState(st.dir))
        return entry;
    ensurePackages(dev);
    std::string package;
    for (fs::directory_iterator it(dev.home / "packages", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = fromPath(it->path().filename());
        const std::string place = packageLocation(dev, name);
        if (place != "system" && packageFile(name, place) == path) {
            package = name;
            break;
        }
    }
    unlockState(st.dir);
    if (package.empty())
        return entry;
    local = dev.home / "installed" / (package + ".apk");
    if (!fs::is_regular_file(local, ec) || !fileSeconds(local, entry.seconds))
        return entry;
    entry.exists = true;
    entry.local = local;
    entry.size = fs::file_size(local, ec);
    return entry;
}

// toybox's find goes depth first, each folder's entries as the folder lists them: here in the
// order of their names, so that every run lists alike.
void Shell::walk(const std::string &path, const fs::path &local, char type,
                 std::vector<std::string> &found) {
    std::vector<std::pair<std::string, bool>> names;
    std::error_code ec;
    for (fs::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        names.emplace_back(fromPath(it->path().filename()), it->is_directory(typeEc));
    }
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
        const std::string child = below(path, name.first);
        if (name.second) {
            if (type != 'f')
                found.push_back(child);
            walk(child, local / toPath(name.first), type, found);
        } else if (type != 'd') {
            found.push_back(child);
        }
    }
}

// find PATH [-type f|d] [-exec stat ... {} +|;]
int Shell::find(const Args &words) {
    if (words.size() < 2 || words[1].empty() || words[1][0] == '-')
        return -1;
    const std::string &root = words[1];
    char type = 0;
    Args exec;
    bool batch = false;
    for (size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "-type" && i + 1 < words.size() &&
            (words[i + 1] == "f" || words[i + 1] == "d")) {
            type = words[++i][0];
            continue;
        }
        if (words[i] != "-exec" || !exec.empty())
            return -1;
        size_t end = i + 1;
        while (end < words.size() && words[end] != ";" && words[end] != "+")
            ++end;
        if (end == words.size() || end == i + 1 || words[i + 1] != "stat")
            return -1;
        batch = words[end] == "+";
        if (batch && words[end - 1] != "{}")
            return -1;
        exec.assign(words.begin() + static_cast<long>(i) + 1,
                    words.begin() + static_cast<long>(end));
        i = end;
    }
    const Entry top = lookUp(root);
    if (!top.exists) {
        sayError("find: " + root + ": No such file or directory\n");
        return 1;
    }
    std::vector<std::string> found;
    if (top.folder ? type != 'f' : type != 'd')
        found.push_back(root);
    if (top.folder && !top.local.empty())
        walk(root, top.local, type, found);
    if (exec.empty()) {
        for (const std::string &path : found)
            writeOut(path + "\n");
        return 0;
    }
    int rc = 0;
    if (batch) {
        // All the files in one run, in place of the {} before the +.
        if (found.empty())
            return 0;
        Args run(exec.begin(), exec.end() - 1);
        run.insert(run.end(), found.begin(), found.end());
        return command(run) == 0 ? 0 : 1;
    }
    for (const std::string &path : found) {
        Args run = exec;
        std::replace(run.begin(), run.end(), std::string("{}"), path);
        if (command(run) != 0)
            rc = 1;
    }
    return rc;
}

// stat -c FORMAT FILE...: %s the size, %Y the modification time, %n the name as given.
int Shell::stat(const Args &words) {
    if (words.size() < 4 || words[1] != "-c")
        return -1;
    const std::string &format = words[2];
    int rc = 0;
    for (size_t i = 3; i < words.size(); ++i) {
        const Entry entry = lookUp(words[i]);
        if (!entry.exists) {
            sayError("stat: '" + words[i] + "': No such file or directory\n");
            rc = 1;
            continue;
        }
        std::string text;
        for (size_t at = 0; at < format.size(); ++at) {
            if (format[at] != '%' || at + 1 == format.size()) {
                text += format[at];
                continue;
            }
            const char field = format[++at];
            if (field == 's')
                text += std::to_string(entry.size);
            else if (field == 'Y')
                text += std::to_string(entry.seconds);
            else if (field == 'n')
                text += words[i];
            else if (field == '%')
                text += '%';
            else
                text += std::string("%") + field;
        }
        writeOut(text + "\n");
    }
    return rc;
}

std::string Shell::digestOf(const Entry &entry, DigestKind kind) {
    Digest digest(kind);
    if (entry.local.empty()) {
        digest.add(entry.bytes.data(), entry.bytes.size());
        return digest.hex();
    }
    FILE *in = openFile(entry.local, "rb");
    if (in == nullptr)
        return {};
    std::vector<char> buffer(1 << 16);
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), in)) > 0)
        digest.add(buffer.data(), n);
    const bool ok = ferror(in) == 0;
    fclose(in);
    return ok ? digest.hex() : std::string();
}

// md5sum, sha1sum, sha256sum FILE...: "HASH  FILE" a line.
int Shell::hash(const Args &words, DigestKind kind) {
    if (words.size() < 2)
        return -1;
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i].empty() || words[i][0] == '-')
            return -1;
    int rc = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const Entry entry = lookUp(words[i]);
        const std::string hex = entry.exists && !entry.folder ? digestOf(entry, kind) : "";
        if (hex.empty()) {
            const char *why = !entry.exists  ? "No such file or directory"
                              : entry.folder ? "Is a directory"
                                             : "Permission denied";
            sayError(words[0] + ": " + words[i] + ": " + why + "\n");
            rc = 1;
            continue;
        }
        writeOut(hex + "  " + words[i] + "\n");
    }
    return rc;
}

// df [-k] PATH... for places on the emulated storage (/sdcard's, on /dev/fuse) and on /data: one
// storage, with the room the device has, unless DEVICE/data-room keeps /data apart.
int Shell::df(const Args &words) {
    Args paths;
    for (size_t i = 1; i < words.size(); ++i) {
        fs::path local;
        if (words[i] == "-k")
            continue;
        if (words[i].empty() || words[i][0] == '-' ||
            (!sdcardPath(dev, words[i], local) && !onData(words[i])))
            return -1;
        paths.push_back(words[i]);
    }
    if (paths.empty())
        return -1;
    if (!lockState(st.dir))
        return 1;
    const long long sdcardRoom = readNumberFile(dev.home / "storage-room", -1);
    const long long dataRoom = readNumberFile(appRoomFile(dev), -1);
    unlockState(st.dir);
    std::vector<std::vector<std::string>> rows = {
        {"Filesystem", "1K-blocks", "Used", "Available", "Use%", "Mounted on"}};
    int rc = 0;
    for (const std::string &path : paths) {
        const bool data = onData(path);
        if (!data && !lookUp(path).exists) {
            sayError("df: " + path + ": No such file or directory\n");
            rc = 1;
            continue;
        }
        const long long room = data ? dataRoom : sdcardRoom;
        const long long available = room < 0 ? kRoomlessAvailableKilobytes : room / 1024;
        const long long blocks = kUsedKilobytes + available;
        // toybox rounds the share in use up.
        const long long percent = blocks == 0 ? 0 : (kUsedKilobytes * 100 + blocks - 1) / blocks;
        rows.push_back({data ? "/dev/block/dm-0" : "/dev/fuse", std::to_string(blocks),
                        std::to_string(kUsedKilobytes), std::to_string(available),
                        std::to_string(percent) + "%", data ? "/data" : "/storage/emulated"});
    }
    if (rows.size() == 1)
        return rc;
    // Each column as wide as its widest value or heading; the names to the left, numbers right.
    size_t widths[5] = {0, 0, 0, 0, 0};
    for (const auto &row : rows)
        for (size_t c = 0; c < 5; ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const auto &row : rows) {
        text += row[0] + std::string(widths[0] - row[0].size(), ' ');
        for (size_t c = 1; c < 5; ++c)
            text += " " + std::string(widths[c] - row[c].size(), ' ') + row[c];
        text += " " + row[5] + "\n";
    }
    writeOut(text);
    return rc;
}

} // namespace

int cmdShell(const State &st, const Args &args) {
    const Target target = pickTarget(st);
    if (target.refusal != Refusal::None) {
        writeOut(refusalLine(target));
        return 1;
    }
    Shell shell(st, target.device);
    return shell.line(join(Args(args.begin() + 1, args.end()), " "));
}
