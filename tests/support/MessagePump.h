#pragma once
// The framework's message pump for tests that wait on the message thread: timers, posted calls.

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace juce
{
// The framework's native message pump, one message per call (the same the framework's plug-in
// message thread runs); the plug-in's timer and its latency report travel through it. Modal
// dispatch loops are compiled out of this build.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vesk::test
{

/** Runs the host's message loop for up to `ms` milliseconds, or until `done` returns true. */
template <typename Done>
bool pumpMessagesUntil(double ms, Done done)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (done())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return done();
}

/** Runs the message loop until every message posted before this call has been delivered (the
    queue is first in, first out); false when that took longer than `ms`. */
inline bool deliverPostedMessages(double ms)
{
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([delivered] { delivered->store(true); });
    return pumpMessagesUntil(ms, [&] { return delivered->load(); });
}

} // namespace vesk::test
