#pragma once
// Everything written to stderr while a capture is open, whoever writes it: the format-level tests
// read there the assertion reports of every copy of the framework in the process (a host's own
// and each loaded module's), which nothing else collects. Framework-free, for the tests that
// load the plug-in without linking the framework.

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace vesk::test
{

class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved = dup(2);
        file = std::tmpfile();
        if (file != nullptr)
            dup2(fileno(file), 2);
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /** Restores stderr and returns everything written meanwhile. */
    std::string finish()
    {
        if (saved >= 0)
        {
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
            saved = -1;
            if (file != nullptr)
            {
                std::rewind(file);
                char chunk[4096];
                size_t n = 0;
                while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
                    text.append(chunk, n);
                std::fclose(file);
                file = nullptr;
            }
        }
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
    std::string text;
};

/** Lines of `log` that report a framework assertion, without those `known(line)` excuses. */
template <typename Known>
int assertionReports(const std::string& log, Known known)
{
    std::istringstream lines(log);
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("JUCE Assertion failure") != std::string::npos && ! known(line))
            ++n;
    return n;
}

inline int assertionReports(const std::string& log)
{
    return assertionReports(log, [](const std::string&) { return false; });
}

} // namespace vesk::test
