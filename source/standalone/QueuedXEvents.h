#pragma once
// The framework reads X events when the display connection's socket has data. Xlib also reads
// that socket inside other calls (the framework's painting checks for the server's completion
// events that way) and queues whatever else came in with it; such an event then waits until the
// next one arrives. A window manager's close request sent to a window that is otherwise left
// alone could wait for ever, and under load it did. A short timer looks for queued events and
// sends the window an event of no meaning, whose arrival makes the framework read them all.

#include <juce_events/juce_events.h>

namespace juce
{
class Component;
}

namespace vesk::standalone
{

class QueuedXEventWakeup : private juce::Timer
{
public:
    /** Watches for as long as it lives; `window` must outlive it. */
    explicit QueuedXEventWakeup(juce::Component& window);

private:
    void timerCallback() override;

    juce::Component& window;
    unsigned long wakeupType = 0; // the atom naming the meaningless event, once interned
};

} // namespace vesk::standalone
