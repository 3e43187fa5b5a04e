#pragma once
// Display numbers for the tests' private X servers. Never display 0: the framework connects to
// ":0.0" whenever DISPLAY is unset, so every test process running alongside (and every one that
// only paints into images) would attach to a test server there and break when it goes away.

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::test
{

/** The display number to try on the given attempt (100 to 899, spread by process id), or -1
    when that number already has a server's lock or socket. */
inline int candidateDisplayNumber(int attempt)
{
    const int number = 100 + (static_cast<int>(getpid()) + 37 * attempt) % 800;
    struct stat info {};
    const std::string n = std::to_string(number);
    if (stat(("/tmp/.X" + n + "-lock").c_str(), &info) == 0 || stat(("/tmp/.X11-unix/X" + n).c_str(), &info) == 0)
        return -1;
    return number;
}

} // namespace vesk::test
