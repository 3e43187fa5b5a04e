#pragma once
// A private X server for window tests and the few X calls they need, kept behind plain types so
// that no X11 header (with its macros) meets the framework's headers.

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace vesk::test::x11
{

/** Starts Xvfb on a free display number above 0 and points DISPLAY at it. Returns false,
    with `reason` set, when none can be started. */
bool startVirtualDisplay(std::string& reason);

/** Stops the server started above (if any). */
void stopVirtualDisplay();

/** The X protocol errors seen so far (empty when none), for the log. */
std::string protocolErrors();

/** Real pointer input through the XTEST extension, in screen pixels. */
bool movePointer(int x, int y);
bool pressButton(int button);
bool releaseButton(int button);

/** Real key input through XTEST: a text typed key by key (characters with a key of their own,
    no shift), then one named key ("Return", "Escape"). */
bool typeText(const std::string& text);
bool pressNamedKey(const char* keysymName);

/** The screen's pixels inside `area`, read back from the X server. */
juce::Image grabScreen(juce::Rectangle<int> area);

} // namespace vesk::test::x11
