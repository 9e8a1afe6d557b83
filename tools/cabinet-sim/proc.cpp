/*
 * Implements the platform layer twice, picked at compile time. The Windows branch works in wide
 * strings and converts to UTF-8 wherever a string leaves it, while the POSIX branch passes bytes
 * through unchanged. On both sides spawnServer and spawnHold start a new copy of the running
 * executable through a private startSelf, each supplying its own arguments, working folder and
 * standard-stream setup. File times cross the boundary as whole seconds since 1970 on both
 * branches.
 */
#include "proc.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

void writeOut(const std::string &text) { fwrite(text.data(), 1, text.size(), stdout); }

// Flushed on every call, so each error text has reached stderr before the function returns,
// whatever buffering stderr has.
void writeErr(const std::string &text) {
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

#ifdef _WIN32

struct CrtStartupInfo {
    int newMode;
};
// A glob of 0 asks the runtime for the wide argument split without wildcard expansion.
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int glob,
                              CrtStartupInfo *info);

namespace {

// Two passes: the call with a null buffer returns the byte count, and the second fills the string.
// The explicit length means no terminating null is counted. The empty case returns early because a
// zero length makes the conversion call fail.
std::string narrow(const std::wstring &w) {
    if (w.empty())
        return {};
    int len = static_cast<int>(w.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), len, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), len, &s[0], n, nullptr, nullptr);
    return s;
}

// Mirror of narrow: it sizes first, then converts, and gives back an empty result for empty input.
std::wstring widen(const std::string &s) {
    if (s.empty())
        return {};
    int len = static_cast<int>(s.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), len, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), len, &w[0], n);
    return w;
}

// GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so n below
// the size means the path is complete. For example, a 300-character path fails at 260 and fits
// after the buffer doubles to 520.
std::wstring selfExe() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

// Quoting that the C runtime's command-line split undoes exactly.
std::wstring quoteArg(const std::wstring &arg) {
    std::wstring r = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote, while backslashes
        // elsewhere stay literal. For example, a\"b becomes "a\\\"b".
        r.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        r += c;
        slashes = 0;
    }
    r.append(slashes * 2, L'\\');
    r += L'"';
    return r;
}

// Returns an inheritable duplicate, so the child can receive the stream while the original
// handle's inherit flag is left alone. It returns nullptr when there is no handle or duplication
// fails, and the caller closes the copy.
HANDLE inheritableCopy(DWORD which) {
    HANDLE h = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// The executable's quoted path is prepended because the command line must carry argv[0] itself.
// Both returned handles are closed at once, so nothing waits on or tracks the child. A null folder
// makes the child inherit ours.
bool startSelf(std::wstring cmd, const fs::path &cwd, STARTUPINFOW &si, DWORD flags) {
    std::wstring exe = selfExe();
    cmd = quoteArg(exe) + L" " + cmd;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof(pi));
    // A temporary folder that a test has named and since removed is no place to start in.
    std::error_code ec;
    const wchar_t *folder = fs::is_directory(cwd, ec) ? cwd.c_str() : nullptr;
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, TRUE, flags, nullptr, folder, &si,
                        &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

} // namespace

std::vector<std::string> programArgs(int argc, char **argv) {
    std::vector<std::string> args;
    int wargc = 0;
    wchar_t **wargv = nullptr;
    wchar_t **wenv = nullptr;
    CrtStartupInfo info = {0};
    // The wide split is used because the narrow argv given to main is in the ANSI code page; if
    // the call fails, argv is copied as it is.
    if (__wgetmainargs(&wargc, &wargv, &wenv, 0, &info) == 0 && wargv != nullptr) {
        for (int i = 0; i < wargc; ++i)
            args.push_back(narrow(wargv[i]));
        return args;
    }
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    return args;
}

std::string selfPath() { return narrow(selfExe()); }
unsigned long processId() { return GetCurrentProcessId(); }

bool processRuns(unsigned long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    // A zero-timeout wait times out only while the process has not exited.
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}
unsigned long threadId() { return GetCurrentThreadId(); }

std::string currentFolder() {
    // The first call returns the size including the terminator and the second returns the length
    // without it, so resize drops the null. For example, "C:\x" gives n=5, then 4.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring w(n, L'\0');
    w.resize(GetCurrentDirectoryW(n, &w[0]));
    return narrow(w);
}

bool readEnv(const char *name, std::string &value) {
    std::wstring key = widen(name);
    DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (n == 0)
        return false;
    std::wstring w(n, L'\0');
    w.resize(GetEnvironmentVariableW(key.c_str(), &w[0], n));
    value = narrow(w);
    return true;
}

fs::path systemTempFolder() {
    wchar_t buf[MAX_PATH + 2];
    // A result above MAX_PATH+1 means the path did not fit the buffer, so the fixed folder is used
    // instead.
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1)
        return fs::path(L"C:\\Windows\\Temp");
    return fs::path(std::wstring(buf, n));
}

fs::path toPath(const std::string &s) { return fs::path(widen(s)); }
std::string fromPath(const fs::path &p) { return narrow(p.wstring()); }
std::string fromPathSlashes(const fs::path &p) { return narrow(p.generic_wstring()); }
bool isSeparator(char c) { return c == '/' || c == '\\'; }

FILE *openFile(const fs::path &p, const char *mode) {
    // 'N': no handle of ours may leak into the server we start.
    std::wstring m = widen(std::string(mode) + "N");
    return _wfopen(p.c_str(), m.c_str());
}

namespace {

// FILETIME counts 100 ns steps from 1601; 1970 is this many seconds later.
const long long kUnixFrom1601 = 11644473600LL;
const long long kTicksPerSecond = 10000000LL;

} // namespace

bool fileSeconds(const fs::path &p, long long &seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data))
        return false;
    const long long ticks = static_cast<long long>(
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
    // The tick count is divided before the offset is subtracted, so a tick value of exactly
    // kUnixFrom1601*kTicksPerSecond yields 0.
    seconds = ticks / kTicksPerSecond - kUnixFrom1601;
    return true;
}

bool setFileSeconds(const fs::path &p, long long seconds) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as well. Both the access and write times
    // are set, and creation time is left alone.
    HANDLE file = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const unsigned long long ticks =
        static_cast<unsigned long long>(seconds + kUnixFrom1601) * kTicksPerSecond;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const BOOL ok = SetFileTime(file, nullptr, &time, &time);
    CloseHandle(file);
    return ok != 0;
}

void writeOutRaw(const std::string &bytes) {
    // Flushing before the mode switch keeps bytes already buffered in text mode from being written
    // without translation, and the old mode is restored afterwards.
    fflush(stdout);
    int fd = _fileno(stdout);
    int old = _setmode(fd, _O_BINARY);
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
    if (old != -1)
        _setmode(fd, old);
}

// Text mode would turn CRLF into LF and stop at Ctrl-Z, so stdin is read untranslated.
void makeStdinBinary() { _setmode(_fileno(stdin), _O_BINARY); }

bool spawnServer(const fs::path &state, const std::string &token) {
    fflush(stdout);
    fflush(stderr);
    // Like adb: our own standard handles stay behind, every other inheritable handle goes along.
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    // This clears the inherit flag on this process's own handles for good. spawnHold does not
    // depend on that flag because it passes duplicates.
    for (DWORD id : ids) {
        HANDLE h = GetStdHandle(id);
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    std::wstring cmd = L"-L tcp:5037 fork-server server --state " + quoteArg(state.wstring()) +
                       L" --token " + quoteArg(widen(token));
    // Detached only, as adb starts it: it stays in whatever job holds the client.
    return startSelf(cmd, state, si, DETACHED_PROCESS);
}

// Only output and error are handed over; stdin stays null. The parent closes its copies after the
// start because the child holds its own.
bool spawnHold(long long ms, const fs::path &state) {
    fflush(stdout);
    fflush(stderr);
    HANDLE out = inheritableCopy(STD_OUTPUT_HANDLE);
    HANDLE err = inheritableCopy(STD_ERROR_HANDLE);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring cmd = L"--hold " + std::to_wstring(ms) + L" " + quoteArg(state.wstring());
    // The temporary folder as its current folder, so it blocks deleting no test folder.
    bool ok = startSelf(cmd, systemTempFolder(), si, CREATE_NO_WINDOW);
    if (out != nullptr)
        CloseHandle(out);
    if (err != nullptr)
        CloseHandle(err);
    return ok;
}

#else

namespace {

std::string selfExe() {
    std::string buf(PATH_MAX, '\0');
    // readlink neither null-terminates nor reports success past the count, so the string is cut to
    // n. On failure the link path itself is returned.
    ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size());
    if (n <= 0)
        return "/proc/self/exe";
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// args is taken by value so the executable can be inserted as argv[0]. The char pointers point
// into it and stay valid in the child until execv. Flushing before fork keeps buffered output from
// being written by both processes. The parent reports success as soon as fork does, even if exec
// later fails in the child.
bool startSelf(std::vector<std::string> args, const fs::path &cwd, bool detach) {
    fflush(stdout);
    fflush(stderr);
    std::string exe = selfExe();
    args.insert(args.begin(), exe);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid > 0)
        return true;
    // Child. Inherited descriptors other than the standard three stay open, as with adb.
    if (detach)
        setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        if (detach) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // The extra descriptor is closed only when it is not one of the three it was just copied
        // onto.
        if (null > 2)
            close(null);
    }
    if (chdir(cwd.c_str()) != 0) {
        // Staying in the inherited folder is harmless.
    }
    execv(exe.c_str(), argv.data());
    // _exit skips atexit handlers and stdio flushing, which belong to the parent.
    _exit(127);
}

} // namespace

std::vector<std::string> programArgs(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string selfPath() { return selfExe(); }
unsigned long processId() { return static_cast<unsigned long>(getpid()); }

bool processRuns(unsigned long pid) {
    // Signal 0 only checks existence; EPERM means the process exists under another user.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
// The kernel's thread id, taken through the Linux gettid syscall.
unsigned long threadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

std::string currentFolder() {
    std::string buf(4096, '\0');
    // Any failure, not only a too-small buffer, doubles the size: 4096, 8192, … up to 1 MiB, then
    // 2 MiB, and if that also fails the result is ".".
    while (getcwd(&buf[0], buf.size()) == nullptr) {
        if (buf.size() > (1u << 20))
            return ".";
        buf.resize(buf.size() * 2);
    }
    buf.resize(buf.find('\0'));
    return buf;
}

bool readEnv(const char *name, std::string &value) {
    const char *v = getenv(name);
    if (v == nullptr)
        return false;
    value = v;
    return true;
}

fs::path systemTempFolder() {
    const char *t = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    return fs::path(t != nullptr && *t != '\0' ? t : "/tmp");
}

fs::path toPath(const std::string &s) { return fs::path(s); }
std::string fromPath(const fs::path &p) { return p.string(); }
std::string fromPathSlashes(const fs::path &p) { return p.generic_string(); }
// On POSIX a backslash is an ordinary filename byte.
bool isSeparator(char c) { return c == '/'; }

FILE *openFile(const fs::path &p, const char *mode) {
    // 'e' (close-on-exec): no descriptor of ours may leak into the server we start.
    return fopen(p.c_str(), (std::string(mode) + "e").c_str());
}

bool fileSeconds(const fs::path &p, long long &seconds) {
    struct stat info;
    if (stat(p.c_str(), &info) != 0)
        return false;
    seconds = static_cast<long long>(info.st_mtime);
    return true;
}

bool setFileSeconds(const fs::path &p, long long seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Flags 0 follows symbolic links; access and modification times both get the whole second with
    // zero nanoseconds.
    return utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

void writeOutRaw(const std::string &bytes) {
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

// POSIX streams have no text mode, so there is nothing to switch.
void makeStdinBinary() {}

bool spawnServer(const fs::path &state, const std::string &token) {
    // Detached: a new session and all three standard streams on /dev/null, with the state folder
    // as the working folder.
    return startSelf(
        {"-L", "tcp:5037", "fork-server", "server", "--state", state.string(), "--token", token},
        state, true);
}

bool spawnHold(long long ms, const fs::path &state) {
    // Not detached: stdout and stderr are kept and stdin goes to /dev/null. The temporary folder
    // is the working folder so no test folder is held open.
    return startSelf({"--hold", std::to_string(ms), state.string()}, systemTempFolder(), false);
}

#endif
