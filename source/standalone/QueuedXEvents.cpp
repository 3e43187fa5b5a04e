#include "standalone/QueuedXEvents.h"

// The framework's X11 helpers (its display, lock and the Xlib functions it loads at run time)
// come with the X headers only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk::standalone
{

namespace
{
// Often enough that a close request waits no longer than a person notices; the check itself
// reads nothing from the server.
constexpr int checkIntervalMilliseconds = 50;
} // namespace

QueuedXEventWakeup::QueuedXEventWakeup(juce::Component& windowToWatch) : window(windowToWatch)
{
    startTimer(checkIntervalMilliseconds);
}

void QueuedXEventWakeup::timerCallback()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();
    if (system == nullptr || system->getDisplay() == nullptr || peer == nullptr)
        return;
    auto* display = system->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Timers run between the framework's reads, each of which empties the queue: anything queued
    // now came in with another call and waits for a wakeup.
    if (x11->xEventsQueued(display, QueuedAlready) == 0)
        return;
    if (wakeupType == 0)
        wakeupType = x11->xInternAtom(display, "VESK_X_EVENT_WAKEUP", False);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = reinterpret_cast<::Window>(peer->getNativeHandle());
    event.xclient.message_type = wakeupType;
    event.xclient.format = 32;
    x11->xSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    x11->xFlush(display);
}

} // namespace vesk::standalone
