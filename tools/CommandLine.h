#pragma once
// What the command-line tools share: how a failure travels to main, number parsing that refuses
// trailing junk, id=text parameter arguments, and writing an output file so that a failed or
// interrupted run leaves none behind.

#include "Interrupts.h"

#include "framework/FrameworkLog.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vesk::tools
{

/** Thrown by a tool's steps; main prints the message and exits with the code (2: bad usage). */
struct Failure
{
    std::string message;
    int exitCode = 1;
};

/** A whole number of at most 9 digits, nothing else. */
inline bool parseInteger(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return true;
}

/** A finite number that uses the whole text. */
template <typename Number>
bool parseNumber(const std::string& text, Number& value)
{
    try
    {
        size_t used = 0;
        const double parsed = std::stod(text, &used);
        value = static_cast<Number>(parsed);
        return used == text.size() && std::isfinite(parsed) && std::isfinite(static_cast<double>(value));
    }
    catch (...)
    {
        return false;
    }
}

/** Walks a tool's arguments one by one. */
class ArgumentWalker
{
public:
    /** `printUsage` writes the tool's usage text, for --help and -h. */
    ArgumentWalker(int argc, char** argv, void (*printUsage)(std::ostream&)) : count(argc), values(argv), usage(printUsage) {}

    /** Moves to the next argument; false after the last. --help and -h print the usage text
        and end the tool (exit code 0). */
    bool next()
    {
        if (++index >= count)
            return false;
        current = values[index];
        if (current == "--help" || current == "-h")
        {
            usage(std::cout);
            std::exit(0);
        }
        return true;
    }

    const std::string& argument() const { return current; }

    /** Whether the argument looks like an option (and not like an id=text parameter). */
    bool isOption() const { return current.size() > 1 && current[0] == '-' && current.find('=') == std::string::npos; }

    /** Fails for an option the tool does not know. */
    [[noreturn]] void refuseOption() const { throw Failure { "unknown option '" + current + "'", 2 }; }

    /** Takes the next argument as the value of `option`, or fails naming the option. */
    std::string value(const char* option)
    {
        if (index + 1 >= count)
            throw Failure { std::string("option ") + option + " needs a value", 2 };
        return values[++index];
    }

private:
    int count;
    char** values;
    void (*usage)(std::ostream&);
    int index = 0;
    std::string current;
};

using ParameterTexts = std::vector<std::pair<juce::String, juce::String>>;

/** Appends an "id=text" argument; `expected` says where such arguments go, for the message. */
inline void addParameterArgument(const std::string& arg, const char* expected, ParameterTexts& parameters)
{
    const auto equals = arg.find('=');
    if (equals == std::string::npos || equals == 0)
        throw Failure { std::string("expected id=text ") + expected + ", got '" + arg + "'", 2 };
    parameters.emplace_back(juce::String(arg.substr(0, equals)), juce::String::fromUTF8(arg.c_str() + equals + 1));
}

/** Writes `path` through `write`, which fills a temporary file beside it and says whether it
    succeeded; the temporary file is renamed at the end, so a failure leaves no partial output. */
inline void writeOutputFile(const juce::String& path, const juce::String& extension,
                            const std::function<bool(const juce::File&)>& write)
{
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    if (target.isDirectory())
        throw Failure { "OUTPUT is a directory: " + path.toStdString() };
    const juce::File folder = target.getParentDirectory();
    if (! folder.isDirectory())
        throw Failure { "cannot write OUTPUT, no such folder: " + folder.getFullPathName().toStdString() };

    const juce::File temporary = folder.getNonexistentChildFile("." + target.getFileName() + ".partial", extension, false);
    PartialOutput partial(temporary.getFullPathName().toStdString()); // named before it exists
    bool written = write(temporary);
    if (written)
        written = partial.commit([&] { return temporary.moveFileTo(target); });
    if (! written)
    {
        temporary.deleteFile();
        throw Failure { "cannot write OUTPUT: " + path.toStdString() };
    }
}

/** Whether two paths name one file, however they reach it (another spelling, a symbolic or a
    hard link): the same device and inode. False when either does not exist. */
inline bool isSameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

/** Runs a tool's body, turning a Failure or any other exception into a message and exit code.
    Call it first in main: it starts the interrupt watcher before any other thread exists, and
    takes over the framework's log, so the tool prints only its own messages. */
inline int runTool(const char* name, const std::function<int()>& body)
{
    watchInterrupts(name);
    installFrameworkLog();
    try
    {
        return body();
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "%s: %s\n", name, failure.message.c_str());
        return failure.exitCode;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

} // namespace vesk::tools
