/*
 * Runs a private Xvfb as a child process and plays the user on it: one connection, opened on first
 * use, sends fake pointer and key events and reads pixels back from the root window.
 * startVirtualDisplay has to come first, because it sets the DISPLAY that this connection reads.
 * Input calls end in a round trip to the server, so the event has been processed there when they
 * return. Protocol errors are tallied instead of ending the process, and the tally can still be
 * read after the server is stopped.
 */
#include "XDisplay.h"

#include "support/XDisplayNumber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test::x11
{
namespace
{
pid_t serverPid = -1;
Display* input = nullptr;
int errorCount = 0;
std::string firstError;

// Xlib's default handler ends the process on any protocol error. A host installs its own; the
// framework does so only inside a stand-alone application, which a test is not.
int recordError(Display* d, XErrorEvent* e)
{
    // Just the first error keeps its text; later ones add to the count. Xlib ignores the value
    // returned.
    if (errorCount++ == 0)
    {
        char text[128] = {};
        XGetErrorText(d, e->error_code, text, sizeof text);
        firstError = std::string(text) + " (request " + std::to_string((int) e->request_code) + ")";
    }
    return 0;
}

Display* connection()
{
    // A failed open leaves the pointer null, so the next call tries again.
    if (input == nullptr)
        input = XOpenDisplay(nullptr);
    return input;
}

bool flush(Display* d)
{
    // XSync waits for the server to work through the requests sent so far. The constant true lets
    // the call close an && chain, where it is skipped if the fake event was refused.
    XSync(d, False);
    return true;
}

/** Starts Xvfb on `display` and waits until it takes connections; -1 when it did not. */
pid_t startServer(const std::string& display)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        // The server goes with the test process, whatever way that ends, and keeps quiet.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        // Without -noreset the server would reset when its last client leaves, as happens when the
        // probe below closes its connection.
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "2560x1440x24", "-nolisten", "tcp", "-noreset",
               (char*) nullptr);
        // Reached only if execlp fails. _exit skips the exit handlers and stdio buffers the child
        // inherited from the test process.
        _exit(127);
    }
    for (int wait = 0; wait < 200; ++wait) // up to 10 s
    {
        // With WNOHANG this returns 0 while the child runs; a child that has ended is reaped here.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1; // another server took the number first, or no Xvfb
        if (Display* probe = XOpenDisplay(display.c_str()))
        {
            XCloseDisplay(probe);
            return pid;
        }
        usleep(50000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}
} // namespace

bool startVirtualDisplay(std::string& reason)
{
    std::string display;
    // A negative candidate uses up its attempt without starting anything.
    for (int attempt = 0; attempt < 40 && serverPid <= 0; ++attempt)
    {
        const int number = candidateDisplayNumber(attempt);
        if (number < 0)
            continue;
        display = ":" + std::to_string(number);
        serverPid = startServer(display);
    }
    if (serverPid <= 0)
    {
        reason = "Xvfb did not start (is the Debian package xvfb installed?)";
        serverPid = -1;
        return false;
    }
    // The 1 overwrites an inherited DISPLAY. This must precede connection(), which opens whatever
    // display the variable names.
    setenv("DISPLAY", display.c_str(), 1);
    XSetErrorHandler(recordError);
    if (connection() == nullptr)
    {
        reason = "cannot connect to Xvfb at " + display;
        stopVirtualDisplay();
        return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension(input, &eventBase, &errorBase, &major, &minor))
    {
        reason = "the X server has no XTEST extension";
        stopVirtualDisplay();
        return false;
    }
    return true;
}

void stopVirtualDisplay()
{
    if (input != nullptr)
    {
        // Closed while the server still runs: Xlib treats a lost connection as fatal and exits the
        // process.
        XCloseDisplay(input);
        input = nullptr;
    }
    if (serverPid > 0)
    {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
        serverPid = -1;
    }
}

std::string protocolErrors()
{
    return errorCount == 0 ? std::string() : std::to_string(errorCount) + " X protocol errors, first: " + firstError;
}

bool movePointer(int x, int y)
{
    auto* d = connection();
    return d != nullptr && XTestFakeMotionEvent(d, -1, x, y, CurrentTime) && flush(d);
}

bool pressButton(int button)
{
    auto* d = connection();
    return d != nullptr && XTestFakeButtonEvent(d, (unsigned) button, True, CurrentTime) && flush(d);
}

bool releaseButton(int button)
{
    auto* d = connection();
    return d != nullptr && XTestFakeButtonEvent(d, (unsigned) button, False, CurrentTime) && flush(d);
}

namespace
{
bool tapKeysym(Display* d, KeySym keysym)
{
    // A key code carries no shift state, so "A" would arrive as "a". Zero means that no key
    // produces the symbol.
    const KeyCode code = XKeysymToKeycode(d, keysym);
    if (code == 0)
        return false;
    const bool ok = XTestFakeKeyEvent(d, code, True, CurrentTime) && flush(d)
                    && XTestFakeKeyEvent(d, code, False, CurrentTime) && flush(d);
    usleep(20000); // one key at a time, as typed
    return ok;
}
} // namespace

bool typeText(const std::string& text)
{
    auto* d = connection();
    if (d == nullptr)
        return false;
    for (const char c : text)
    {
        // Latin-1 keysyms equal their character codes: '2' is 0x32, the same as XK_2.
        const KeySym keysym = c == '-' ? XK_minus : c == '.' ? XK_period : c == ' ' ? XK_space : (KeySym) (unsigned char) c;
        if (! tapKeysym(d, keysym))
            return false;
    }
    return true;
}

bool pressNamedKey(const char* keysymName)
{
    auto* d = connection();
    return d != nullptr && tapKeysym(d, XStringToKeysym(keysymName));
}

juce::Image grabScreen(juce::Rectangle<int> area)
{
    auto* d = connection();
    if (d == nullptr || area.isEmpty())
        return {};
    // An area reaching off the screen is a BadMatch error: recordError counts it and the result is
    // null.
    XImage* image = XGetImage(d, DefaultRootWindow(d), area.getX(), area.getY(), (unsigned) area.getWidth(),
                              (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    // Left uncleared, since the loop writes every pixel.
    juce::Image out(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData pixels(out, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Red is in the high byte: 0x1a2b3c gives red 0x1a, green 0x2b, blue 0x3c.
                const unsigned long p = XGetPixel(image, x, y);
                pixels.setPixelColour(x, y, juce::Colour((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                         (juce::uint8) (p & 0xff)));
            }
    }
    XDestroyImage(image);
    return out;
}

} // namespace vesk::test::x11
