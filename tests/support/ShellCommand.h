#pragma once
// Runs a shell command line and collects what it writes to standard output, with its exit code.
// The caller's command line says where the errors go (2>&1, 2>/dev/null or a file).

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vesk::testing
{

struct ShellResult
{
    int exitCode = -1;   // -1 when the command could not start or did not exit normally
    std::string out;
};

inline ShellResult runShell(const std::string& commandLine)
{
    ShellResult result;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        result.out += buffer;
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace vesk::testing
