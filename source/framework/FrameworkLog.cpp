#include "framework/FrameworkLog.h"

#include <juce_core/juce_core.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace vesk
{
namespace
{
class FrameworkLog final : public juce::Logger
{
public:
    explicit FrameworkLog(bool reportIn) noexcept : report(reportIn) {}

    // Any thread, the audio thread included: nothing here locks or touches a stream. A report is
    // one write() of the line and its newline, so lines from several threads do not interleave.
    void logMessage(const juce::String& message) override
    {
        if (! report)
            return;
        const char* text = message.toRawUTF8();
        char newline = '\n';
        iovec parts[] = { { const_cast<char*>(text), std::strlen(text) }, { &newline, 1 } };
        [[maybe_unused]] const auto written = ::writev(STDERR_FILENO, parts, 2);
    }

private:
    const bool report;
};

bool reportsAsked() noexcept
{
    const char* value = std::getenv(frameworkReportsVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Never destroyed: the framework reports from static destructors too (a singleton outliving its
// holder is found there), after any logger with a destructor would be gone. Static storage, not
// the heap, so that unloading the module leaves nothing behind.
alignas(FrameworkLog) unsigned char logStorage[sizeof(FrameworkLog)];
} // namespace

void installFrameworkLog() noexcept
{
    static const bool installed = [] {
        auto* log = new (logStorage) FrameworkLog(reportsAsked());
        if (juce::Logger::getCurrentLogger() == nullptr)
            juce::Logger::setCurrentLogger(log);
        return true;
    }();
    juce::ignoreUnused(installed);
}

} // namespace vesk
