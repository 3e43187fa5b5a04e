#pragma once
// Where the framework's log goes. Its assertions stay compiled into release builds (the tests
// fail on them), and unless a logger takes them the framework writes each report to stderr: from
// a plug-in, into the host's console. Every product installs the logger below at start; it drops
// everything unless the test environment asks for the reports. Framework-free, so that tests
// which only load the built bundle can name the variable.

namespace vesk
{

/** Set to "1" (before the module or program starts) to have the framework's log, assertion
    reports included, written to stderr. The tests set it; hosts and users never do. */
inline constexpr const char* frameworkReportsVariable = "VESK_REPORT_FRAMEWORK_ASSERTIONS";

/** Installs this copy of the framework's logger (each plug-in module has its own copy, so the
    host's logger is never touched). Reads frameworkReportsVariable once, here. Leaves a logger
    someone else installed first (the in-process tests' own) in place; later calls do nothing. */
void installFrameworkLog() noexcept;

} // namespace vesk
