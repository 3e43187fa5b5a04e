#pragma once
// Interrupts during a tool's run: SIGINT, SIGTERM and SIGHUP end the tool with 128 + the signal,
// as a shell reports them, and first remove the output file being written. The signals are
// blocked in every thread and taken by one watcher thread with sigwait, so the cleanup is
// ordinary code (a lock, unlink) instead of what a signal handler may call.

#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace vesk::tools
{

namespace detail
{
struct InterruptState
{
    std::mutex lock;         // held while the partial file is named, removed or renamed away
    std::string partialPath; // empty while no output is being written
};

/** Never destroyed: the watcher may still take an interrupt while the process exits. */
inline InterruptState& interruptState()
{
    static auto* state = new InterruptState;
    return *state;
}

inline sigset_t interruptSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&signals, signal);
    return signals;
}
} // namespace detail

/** Starts the watcher. Call first in main, before any other thread starts: threads take their
    signal mask from the thread that starts them, and a thread that left the signals unblocked
    would take the default action (an exit that leaves the partial file behind). */
inline void watchInterrupts(const char* toolName)
{
    const sigset_t signals = detail::interruptSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, toolName] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0)
            continue;
        auto& state = detail::interruptState();
        state.lock.lock(); // kept to the end, so the output cannot be renamed into place after this
        const bool removed = ! state.partialPath.empty() && ::unlink(state.partialPath.c_str()) == 0;
        const std::string message = std::string(isatty(STDERR_FILENO) ? "\n" : "") + toolName + ": interrupted by SIG"
                                    + sigabbrev_np(signal) + (removed ? ", partial output removed" : "") + "\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
        _exit(128 + signal);
    }).detach();
}

/** Names the output file being written, for the watcher to remove on an interrupt, for the
    object's lifetime. */
class PartialOutput
{
public:
    explicit PartialOutput(std::string path)
    {
        const std::lock_guard<std::mutex> guard(detail::interruptState().lock);
        detail::interruptState().partialPath = std::move(path);
    }

    ~PartialOutput()
    {
        const std::lock_guard<std::mutex> guard(detail::interruptState().lock);
        detail::interruptState().partialPath.clear();
    }

    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    /** Runs `rename`, which moves the finished file into place, with interrupts held off: the
        watcher then finds either the partial file or none, never a path that names the output. */
    bool commit(const std::function<bool()>& rename)
    {
        const std::lock_guard<std::mutex> guard(detail::interruptState().lock);
        const bool renamed = rename();
        if (renamed)
            detail::interruptState().partialPath.clear();
        return renamed;
    }
};

} // namespace vesk::tools
