/*
 * Thin Windows wrappers for clocks, sleeping, threads and semaphores, each thread and semaphore
 * handed out as an opaque handle that the caller later closes. A thread starts through a heap
 * record carrying the plain function and its argument into a WINAPI entry, which frees the record
 * before calling the function.
 */
#include <windows.h>

#include "platform/platform.h"

// Wraps to zero after about 49.7 days; monotonicMilliseconds does not.
uint32_t systemTickCount() { return GetTickCount(); }

uint64_t monotonicMilliseconds() { return GetTickCount64(); }

int64_t performanceCounter() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int64_t performanceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

double processorSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0.0;
    auto ticks = [](const FILETIME &time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Kernel plus user time, so 25,000,000 ticks in all give 2.5 seconds; 0.0 when the times
    // cannot be read.
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7; // 100 ns ticks
}

void sleepMilliseconds(uint32_t ms) { Sleep(ms); }

// CreateThread wants a DWORD WINAPI function; the program's thread functions are plain ones, so
// the start carries both through the argument.
struct ThreadStart {
    ThreadFunction function;
    void *argument;
};

static DWORD WINAPI runThread(LPVOID start) {
    // Copied out first so the record is freed even if the function never returns.
    const ThreadStart begin = *static_cast<ThreadStart *>(start);
    delete static_cast<ThreadStart *>(start);
    return begin.function(begin.argument);
}

void *startThread(ThreadFunction function, void *argument) {
    ThreadStart *start = new ThreadStart{function, argument};
    HANDLE thread = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    // A thread that was never made never frees the record, so it is freed here and null is
    // returned.
    if (thread == nullptr)
        delete start;
    return thread;
}

bool waitForThread(void *thread, uint32_t waitMs) {
    return WaitForSingleObject(static_cast<HANDLE>(thread), waitMs) == WAIT_OBJECT_0;
}

void releaseThread(void *thread) { CloseHandle(static_cast<HANDLE>(thread)); }

// Affects only the calling thread.
void raiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

void *createSemaphore(int32_t initialCount, int32_t maximumCount) {
    return CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
}

bool releaseSemaphore(void *semaphore) {
    return ReleaseSemaphore(static_cast<HANDLE>(semaphore), 1, nullptr) != 0;
}

void waitSemaphore(void *semaphore) {
    // Waits with no time limit.
    WaitForSingleObject(static_cast<HANDLE>(semaphore), INFINITE);
}

void closeSemaphore(void *semaphore) { CloseHandle(static_cast<HANDLE>(semaphore)); }
