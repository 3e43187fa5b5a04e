// Linked into the standalone application only. SIGTERM (what `kill`, service and session
// managers send) and SIGINT (Ctrl+C in a terminal) end the application the way its window's
// close button does: through the application's quit request on the message thread, which saves
// the plug-in state, the window position and the audio setup before leaving. Left alone, SIGTERM
// would end the process on the spot and SIGINT would quit without saving the plug-in state.
//
// Both signals are blocked before main runs, so every thread started later (the framework's
// included) inherits the mask and only the watcher below receives them, with sigwait: nothing
// runs in signal-handler context. Processes the application starts (the file dialogs the
// framework runs as helper programs) would inherit the mask as well and could then not be
// interrupted or terminated; a fork handler unblocks the signals in every child.

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace
{
sigset_t quitSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

void watchQuitSignals()
{
    const sigset_t signals = quitSignals();
    bool quitRequested = false;
    for (;;)
    {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        // A second request while the first is still being handled (or before the message loop
        // exists) ends the process at once, as an unhandled signal would.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (quitRequested || messages == nullptr)
            std::_Exit(128 + signal);
        quitRequested = true;
        juce::MessageManager::callAsync([] {
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
    }
}

void unblockInChild()
{
    const sigset_t signals = quitSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr); // async-signal-safe, as a fork child needs
}

const bool quitSignalsWatched = [] {
    const sigset_t signals = quitSignals();
    if (pthread_atfork(nullptr, nullptr, unblockInChild) != 0 || pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return false;
    // Detached: it stays blocked in sigwait until the process ends.
    std::thread(watchQuitSignals).detach();
    return true;
}();
} // namespace
