#pragma once
// The three entry points of a VST3 module opened with dlopen, as a host looks them up.

#include <dlfcn.h>

namespace Steinberg
{
class IPluginFactory;
}

namespace vesk::testing
{

struct Vst3ModuleEntries
{
    bool (*entry)(void*) = nullptr;                  // ModuleEntry, given the module's handle
    bool (*exit)() = nullptr;                        // ModuleExit
    Steinberg::IPluginFactory* (*factory)() = nullptr; // GetPluginFactory

    bool complete() const { return entry != nullptr && exit != nullptr && factory != nullptr; }
};

inline Vst3ModuleEntries vst3ModuleEntries(void* module)
{
    Vst3ModuleEntries entries;
    entries.entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    entries.exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
    entries.factory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
    return entries;
}

} // namespace vesk::testing
