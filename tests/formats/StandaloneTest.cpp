// The standalone application as a user starts it on a machine without audio hardware: under a
// virtual X server of its own, with ALSA and JACK unable to offer a device, it must show its
// window with drawn content and end with exit code 0 when asked to quit (the window manager's
// close request, Ctrl+C in the terminal, or SIGTERM), saving its settings and plug-in state on
// the way out.

#include <gtest/gtest.h>

#include "support/XDisplayNumber.h"

// After the test framework: Xlib's macros (Bool, None, Status...) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* windowTitle = "Vesk Compressor";

/** Starts `argv` with the given environment changes, stdout and stderr into `logFile`, and
    `keepFd` (if not -1) left open in the child. */
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            const fs::path& logFile, int keepFd = -1)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        if (environment.count(entry.substr(0, entry.find('='))) == 0)
            entries.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStorage = argv;
    for (auto& arg : argStorage)
        args.push_back(arg.data());
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0)
    {
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0)
        {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close(fd);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

/** Waits for the process to end; its wait status, or nothing on timeout. */
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    do
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

void stopProcess(pid_t pid)
{
    if (pid > 0 && ! waitForExit(pid, std::chrono::milliseconds(0)))
    {
        kill(pid, SIGKILL);
        waitForExit(pid, std::chrono::milliseconds(2000));
    }
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A virtual X server for the whole suite, on a display number of its own. */
struct VirtualDisplay
{
    pid_t server = -1;
    std::string name;
    Display* display = nullptr;

    bool start(const fs::path& logFile)
    {
        for (int attempt = 0; attempt < 40; ++attempt)
        {
            const int number = vesk::test::candidateDisplayNumber(attempt);
            if (number < 0)
                continue;
            name = ":" + std::to_string(number);
            server = spawn({ VESK_XVFB_PATH, name, "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset" }, {},
                           logFile);
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (display == nullptr && server > 0 && Clock::now() < deadline)
            {
                if (waitForExit(server, std::chrono::milliseconds(0)))
                    server = -1; // another server took the number first
                else if ((display = XOpenDisplay(name.c_str())) == nullptr)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (display != nullptr)
                break;
            stopProcess(server);
            server = -1;
        }
        if (display == nullptr)
            return false;
        // A desktop's window manager has these interned before any application starts; the
        // framework only looks them up, and without them the window offers no close protocol.
        XInternAtom(display, "WM_PROTOCOLS", False);
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSync(display, False);
        return true;
    }

    void stop()
    {
        if (display != nullptr)
            XCloseDisplay(display);
        display = nullptr;
        if (server > 0)
        {
            kill(server, SIGTERM);
            stopProcess(server);
        }
        server = -1;
    }
};

/** Windows come and go while they are inspected; a vanished one is no error here. */
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

/** The window's title as set for the window manager (WM_NAME, whatever its text encoding:
    the framework writes UTF-8, which XFetchName does not return). */
std::string titleOf(Display* display, Window window)
{
    XTextProperty property {};
    if (XGetTextProperty(display, window, &property, XA_WM_NAME) == 0 || property.value == nullptr)
        return {};
    std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return title;
}

/** The mapped top-level window with the application's title, or 0. */
Window findAppWindow(Display* display)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        if (titleOf(display, children[i]) == windowTitle && XGetWindowAttributes(display, children[i], &attributes) != 0
            && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

struct WindowPicture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB

    /** Share of the pixels taken by the most common colour, and the number of colours. */
    std::pair<double, size_t> colourSpread() const
    {
        std::map<uint32_t, size_t> counts;
        for (const uint32_t p : pixels)
            ++counts[p];
        size_t most = 0;
        for (const auto& [colour, n] : counts)
            most = std::max(most, n);
        return { pixels.empty() ? 1.0 : static_cast<double>(most) / static_cast<double>(pixels.size()), counts.size() };
    }

    /** Kept beside the test binary for a look by eye (binary PPM). */
    void save(const fs::path& file) const
    {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (const uint32_t p : pixels)
        {
            const char rgb[] = { static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p) };
            out.write(rgb, 3);
        }
    }
};

WindowPicture grab(Display* display, Window window)
{
    WindowPicture picture;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.reserve(static_cast<size_t>(picture.width * picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return picture;
}

void requestWindowClose(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

/** Changes a property of the window that the application does not use, as a desktop's window
    manager does all the time. The framework reads X events only when its connection turns
    readable; an event that Xlib read off the connection while the application waited for a
    reply of its own (its painting does that) then waits in Xlib's queue for the next event to
    arrive. On a desktop that is a moment later; on this bare server, with the application idle,
    none came, and the close request sat there unhandled. The nudge only lets in what has
    already arrived: it asks the application for nothing. */
void nudge(Display* display, Window window)
{
    const long count = 1;
    XChangeProperty(display, window, XInternAtom(display, "VESK_TEST_NUDGE", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&count), 1);
    XFlush(display);
}

/** Waits for the process to end as waitForExit does, nudging its window every 200 ms meanwhile. */
std::optional<int> waitForExitNudging(pid_t pid, Display* display, Window window, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (const auto status = waitForExit(pid, std::min(left, std::chrono::milliseconds(200))))
            return status;
        if (Clock::now() >= deadline)
            return std::nullopt;
        nudge(display, window); // a window already gone only makes an error, which is ignored
    }
}

enum class QuitRequest
{
    windowClose,
    interrupt,
    terminate
};

std::string quitName(QuitRequest request)
{
    switch (request)
    {
        case QuitRequest::windowClose: return "WindowClose";
        case QuitRequest::interrupt: return "Interrupt";
        case QuitRequest::terminate: return "Terminate";
    }
    return "Unknown";
}

void PrintTo(QuitRequest request, std::ostream* out) { *out << quitName(request); }

class Standalone : public ::testing::TestWithParam<QuitRequest>
{
protected:
    static void SetUpTestSuite()
    {
        XSetErrorHandler(ignoreXErrors);
        scratch = fs::temp_directory_path() / ("vesk-standalone-" + std::to_string(getpid()));
        fs::create_directories(scratch);
        if (std::string(VESK_XVFB_PATH).empty() || ! screen.start(scratch / "xvfb.log"))
            screen.stop();
    }

    static void TearDownTestSuite()
    {
        screen.stop();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    void SetUp() override
    {
        if (std::string(VESK_XVFB_PATH).empty())
            GTEST_SKIP() << "Xvfb was not found when the build was configured (package xvfb, see scripts/deps.sh)";
        if (screen.display == nullptr)
            GTEST_SKIP() << "Xvfb did not start; its log: " << readText(scratch / "xvfb.log");
    }

    void TearDown() override { stopProcess(app); }

    /** The application with a home of its own (it keeps settings in ~/.config), an ALSA
        configuration that names no device, and a JACK server name nobody serves. */
    void startApp()
    {
        const fs::path home = scratch / "home";
        fs::remove_all(home);
        fs::create_directories(home);
        std::ofstream(scratch / "asound.conf").close();
        app = spawn({ VESK_STANDALONE_PATH },
                    { { "DISPLAY", screen.name },
                      { "HOME", home.string() },
                      { "ALSA_CONFIG_PATH", (scratch / "asound.conf").string() },
                      { "JACK_NO_START_SERVER", "1" },
                      { "JACK_DEFAULT_SERVER", "vesk-test-no-server" } },
                    logFile());
        ASSERT_GT(app, 0);
    }

    fs::path logFile() const { return scratch / "standalone.log"; }

    /** Waits until the window is mapped and drawn: something other than one flat colour. */
    Window waitForDrawnWindow(WindowPicture& picture)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline)
        {
            if (waitForExit(app, std::chrono::milliseconds(0)))
                return 0;
            if (const Window window = findAppWindow(screen.display))
            {
                picture = grab(screen.display, window);
                if (picture.colourSpread().first < 0.95)
                    return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    static inline fs::path scratch;
    static inline VirtualDisplay screen;
    pid_t app = -1;
};

TEST_P(Standalone, ShowsItsWindowWithoutAudioDevicesAndQuitsCleanlyOnRequest)
{
    startApp();
    WindowPicture picture;
    const Window window = waitForDrawnWindow(picture);
    ASSERT_NE(window, 0u) << "no drawn window; the application's output:\n" << readText(logFile());

    // A plug-in face with controls, not a bare frame: at least a few hundred pixels each way,
    // many colours (text, control shading), no single colour over most of it.
    EXPECT_GE(picture.width, 300);
    EXPECT_GE(picture.height, 200);
    const auto [largestShare, colours] = picture.colourSpread();
    EXPECT_LT(largestShare, 0.95);
    EXPECT_GE(colours, 16u);
    picture.save(fs::path(VESK_TEST_OUTPUT_DIR) / ("standalone-window-" + quitName(GetParam()) + ".ppm"));

    switch (GetParam())
    {
        case QuitRequest::windowClose: requestWindowClose(screen.display, window); break;
        case QuitRequest::interrupt: kill(app, SIGINT); break;
        case QuitRequest::terminate: kill(app, SIGTERM); break;
    }

    const auto status = waitForExitNudging(app, screen.display, window, std::chrono::seconds(15));
    ASSERT_TRUE(status.has_value()) << "still running after the quit request";
    app = -1;
    EXPECT_TRUE(WIFEXITED(*status)) << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status)) : "");
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0) << readText(logFile());
    EXPECT_EQ(findAppWindow(screen.display), 0u) << "the window outlived the application";
    // Quitting saved the plug-in state and the window's place for the next start.
    const std::string settings = readText(scratch / "home" / ".config" / "Vesk Compressor.settings");
    EXPECT_NE(settings.find("name=\"filterState\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("name=\"windowX\""), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(QuitRequests, Standalone,
                         ::testing::Values(QuitRequest::windowClose, QuitRequest::interrupt, QuitRequest::terminate),
                         [](const auto& info) { return quitName(info.param); });

} // namespace
