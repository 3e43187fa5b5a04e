#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
    if (input == nullptr)
        input = XOpenDisplay(nullptr);
    return input;
}

bool flush(Display* d)
{
    XSync(d, False);
    return true;
}
} // namespace

bool startVirtualDisplay(std::string& reason)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        reason = "no pipe for Xvfb's display number";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0)
    {
        reason = "fork failed";
        return false;
    }
    if (pid == 0)
    {
        close(fds[0]);
        // The server goes with the test process, whatever way that ends, and keeps quiet.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        // -displayfd: the server picks a free display number and writes it to the pipe.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x1440x24", "-nolisten", "tcp",
               "-noreset", (char*) nullptr);
        _exit(127);
    }
    close(fds[1]);
    serverPid = pid;

    std::string number;
    pollfd p { fds[0], POLLIN, 0 };
    while (poll(&p, 1, 10000) > 0)
    {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        reason = "Xvfb did not start (is the Debian package xvfb installed?)";
        stopVirtualDisplay();
        return false;
    }
    const std::string display = ":" + number;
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

juce::Image grabScreen(juce::Rectangle<int> area)
{
    auto* d = connection();
    if (d == nullptr || area.isEmpty())
        return {};
    XImage* image = XGetImage(d, DefaultRootWindow(d), area.getX(), area.getY(), (unsigned) area.getWidth(),
                              (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    juce::Image out(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData pixels(out, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                pixels.setPixelColour(x, y, juce::Colour((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                         (juce::uint8) (p & 0xff)));
            }
    }
    XDestroyImage(image);
    return out;
}

} // namespace vesk::test::x11
