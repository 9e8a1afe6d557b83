#include "platform/win32/job_members.h"

#include <cstddef>
#include <vector>
#include <winternl.h>

// Where the system has it (Windows 8.1 on), it hands the command line over at once.
static const PROCESSINFOCLASS commandLineClass = static_cast<PROCESSINFOCLASS>(60);
static const NTSTATUS lengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

static bool askedCommandLine(HANDLE process, std::wstring *line) {
    std::vector<unsigned char> buffer(1024);
    for (int attempt = 0; attempt < 3; attempt++) {
        ULONG needed = 0;
        const NTSTATUS status = NtQueryInformationProcess(
            process, commandLineClass, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == lengthMismatch && needed > buffer.size()) {
            buffer.resize(needed);
            continue;
        }
        if (status < 0)
            return false;
        const auto *text = reinterpret_cast<const UNICODE_STRING *>(buffer.data());
        line->assign(text->Buffer, text->Length / sizeof(wchar_t));
        return true;
    }
    return false;
}

static bool readAt(HANDLE process, const void *address, void *into, size_t size) {
    SIZE_T count = 0;
    return ReadProcessMemory(process, address, into, size, &count) && count == size;
}

// Elsewhere (Wine, older Windows) it is read where the process keeps it: its PEB points to its
// parameters, which hold it.
static bool readCommandLine(HANDLE process, std::wstring *line) {
    PROCESS_BASIC_INFORMATION basic;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) <
            0 ||
        basic.PebBaseAddress == nullptr)
        return false;
    const auto *peb = reinterpret_cast<const unsigned char *>(basic.PebBaseAddress);
    RTL_USER_PROCESS_PARAMETERS *parameters = nullptr;
    if (!readAt(process, peb + offsetof(PEB, ProcessParameters), &parameters, sizeof parameters) ||
        parameters == nullptr)
        return false;
    UNICODE_STRING text;
    const auto *at = reinterpret_cast<const unsigned char *>(parameters);
    if (!readAt(process, at + offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine), &text,
                sizeof text))
        return false;
    std::wstring read(text.Length / sizeof(wchar_t), L'\0');
    if (!read.empty() && !readAt(process, text.Buffer, &read[0], text.Length))
        return false;
    *line = read;
    return true;
}

bool processCommandLine(HANDLE process, std::wstring *line) {
    return askedCommandLine(process, line) || readCommandLine(process, line);
}

static std::vector<DWORD> jobProcessIds(HANDLE job) {
    const size_t head = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
    std::vector<unsigned char> buffer(head + 64 * sizeof(ULONG_PTR));
    for (int attempt = 0; attempt < 4; attempt++) {
        auto *list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST *>(buffer.data());
        list->NumberOfAssignedProcesses = 0;
        list->NumberOfProcessIdsInList = 0;
        const BOOL read = QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                                    static_cast<DWORD>(buffer.size()), nullptr);
        const size_t room = (buffer.size() - head) / sizeof(ULONG_PTR);
        // Too small a list says how many there are; more may start before the next look.
        if (list->NumberOfAssignedProcesses > room && (read || GetLastError() == ERROR_MORE_DATA)) {
            buffer.resize(head + (list->NumberOfAssignedProcesses + 64) * sizeof(ULONG_PTR));
            continue;
        }
        std::vector<DWORD> ids;
        for (DWORD i = 0; read && i < list->NumberOfProcessIdsInList && i < room; i++)
            ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
        return ids;
    }
    return {};
}

static bool isServer(HANDLE process) {
    std::wstring line;
    return processCommandLine(process, &line) && line.find(L"fork-server server") != line.npos;
}

// Ends the members other than the server; each one ended is added to `ended` to be waited for.
// False when there was none.
static bool endMembers(HANDLE job, std::vector<HANDLE> *ended) {
    bool any = false;
    for (DWORD id : jobProcessIds(job)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ |
                                         PROCESS_TERMINATE | SYNCHRONIZE,
                                     FALSE, id);
        if (process == nullptr)
            process = OpenProcess(
                PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr)
            continue;
        // The id may have gone to another process since the list was taken (where the system
        // cannot tell, it is taken for the member it was a moment ago).
        BOOL member = TRUE;
        if (!IsProcessInJob(process, job, &member))
            member = TRUE;
        if (!member || isServer(process) || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            CloseHandle(process);
            continue;
        }
        TerminateProcess(process, 1);
        ended->push_back(process);
        any = true;
    }
    return any;
}

void endJobButServer(HANDLE job) {
    // A member may start another process before it is ended: the list is taken again until a
    // round finds nothing more to end.
    const ULONGLONG giveUp = GetTickCount64() + 5000;
    for (int round = 0; round < 8; round++) {
        std::vector<HANDLE> ended;
        const bool any = endMembers(job, &ended);
        for (HANDLE process : ended) {
            const ULONGLONG now = GetTickCount64();
            WaitForSingleObject(process, now < giveUp ? static_cast<DWORD>(giveUp - now) : 0);
            CloseHandle(process);
        }
        if (!any)
            return;
    }
}
