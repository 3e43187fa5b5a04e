#pragma once
// An environment variable set for a test's lifetime (the preset folder follows XDG_DATA_HOME).

#include <cstdlib>
#include <optional>
#include <string>

namespace vesk::testing
{

/** Sets an environment variable (unset for none) while alive. */
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : variable(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv(variable, previous->c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    const char* variable;
    std::optional<std::string> previous;
};

} // namespace vesk::testing
