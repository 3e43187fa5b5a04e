// Linked into the LV2 module only: the module's LV2 entry point. The framework's wrapper decodes
// the state string a host hands back with a base64 decoder that trusts the byte count written in
// front of it (a stored "-1.A" allocates the whole address space and kills the host, a
// "2000000000.A" takes 2 GB), all before the processor sees a byte. So hosts get the framework's
// descriptor, its entry point renamed in the wrapper (cmake/VeskPlugin.cmake), with a state
// interface whose restore checks the stored string first and lets through only what the
// framework's encoder could have written for a state the reader takes.
//
// The instance handle stays the framework's own: its editor reaches the instance through it.

#include "processor/StateReader.h"
#include "processor/StoredBase64.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

extern "C" const LV2_Descriptor* VESK_FRAMEWORK_LV2_ENTRY(uint32_t index);

namespace vesk
{
namespace
{

// The properties the framework's wrapper stores and looks up, under the plug-in's URI.
constexpr const char* stateKeyUri = JucePlugin_LV2URI ":StateString";
constexpr const char* programKeyUri = JucePlugin_LV2URI ":Program";

/** URIDs of what restore looks up, mapped with the host's map when the instance is made: the
    host does not have to pass its map to restore. */
struct StateKeys
{
    LV2_URID program = 0;
    LV2_URID state = 0;
    LV2_URID atomInt = 0;
    LV2_URID atomString = 0;
};

/** Each live instance's keys. Instantiation, restore and cleanup never run on the audio thread,
    but may run on different threads for different instances. */
class KeysByInstance
{
public:
    bool add(LV2_Handle instance, const StateKeys& keys)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        try
        {
            byInstance[instance] = keys;
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    void remove(LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        byInstance.erase(instance);
    }

    std::optional<StateKeys> find(LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = byInstance.find(instance);
        return found != byInstance.end() ? std::optional<StateKeys>(found->second) : std::nullopt;
    }

private:
    std::mutex mutex;
    std::map<LV2_Handle, StateKeys> byInstance;
};

KeysByInstance& keysByInstance()
{
    static KeysByInstance keys;
    return keys;
}

const LV2_Descriptor& frameworkDescriptor()
{
    static const LV2_Descriptor* const descriptor = VESK_FRAMEWORK_LV2_ENTRY(0);
    return *descriptor;
}

const LV2_State_Interface* frameworkState()
{
    static const auto* const state
        = static_cast<const LV2_State_Interface*>(frameworkDescriptor().extension_data(LV2_STATE__interface));
    return state;
}

const LV2_URID_Map* findUridMap(const LV2_Feature* const* features)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*>((*feature)->data);
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    const auto& framework = frameworkDescriptor();
    LV2_Handle instance = framework.instantiate(&framework, sampleRate, bundlePath, features);
    if (instance == nullptr)
        return nullptr;
    // The framework refuses hosts without a URID map, so there is one here.
    const auto* map = findUridMap(features);
    StateKeys keys;
    if (map != nullptr)
    {
        keys.program = map->map(map->handle, programKeyUri);
        keys.state = map->map(map->handle, stateKeyUri);
        keys.atomInt = map->map(map->handle, LV2_ATOM__Int);
        keys.atomString = map->map(map->handle, LV2_ATOM__String);
    }
    if (map == nullptr || ! keysByInstance().add(instance, keys))
    {
        framework.cleanup(instance);
        return nullptr;
    }
    return instance;
}

void cleanup(LV2_Handle instance)
{
    keysByInstance().remove(instance);
    frameworkDescriptor().cleanup(instance);
}

/** The state string as checked: the framework's restore is handed a lookup that returns exactly
    these bytes for the state property, so what it decodes is what was checked. */
struct CheckedState
{
    LV2_State_Retrieve_Function hostRetrieve;
    LV2_State_Handle hostHandle;
    LV2_URID stateKey;
    const void* value;
    size_t size;
    uint32_t type;
    uint32_t flags;
};

const void* retrieveChecked(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& checked = *static_cast<const CheckedState*>(handle);
    if (key != checked.stateKey)
        return checked.hostRetrieve(checked.hostHandle, key, size, type, flags);
    *size = checked.size;
    *type = checked.type;
    *flags = checked.flags;
    return checked.value;
}

/** The framework's restore, reached only with a program preset or a state string of the form
    its encoder writes. Anything else changes nothing. */
LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features)
{
    const auto keys = keysByInstance().find(instance);
    if (! keys.has_value())
        return LV2_STATE_ERR_UNKNOWN;

    size_t size = 0;
    uint32_t type = 0;
    uint32_t valueFlags = 0;
    // A program preset: the framework selects the program and reads nothing else.
    const void* program = retrieve(handle, keys->program, &size, &type, &valueFlags);
    if (program != nullptr && type == keys->atomInt && size == sizeof(int32_t))
        return frameworkState()->restore(instance, retrieve, handle, flags, features);

    const void* text = retrieve(handle, keys->state, &size, &type, &valueFlags);
    if (text == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != keys->atomString)
        return LV2_STATE_ERR_BAD_TYPE;
    if (! state::frameworkBase64Size(static_cast<const char*>(text), size, state::maxWrappedStateBytes).has_value())
        return LV2_STATE_ERR_UNKNOWN;

    CheckedState checked { retrieve, handle, keys->state, text, size, type, valueFlags };
    return frameworkState()->restore(instance, retrieveChecked, &checked, flags, features);
}

const void* extensionData(const char* uri)
{
    if (std::strcmp(uri, LV2_STATE__interface) != 0)
        return frameworkDescriptor().extension_data(uri);
    if (frameworkState() == nullptr)
        return nullptr;
    // Saving is the framework's own.
    static const LV2_State_Interface checkedState { frameworkState()->save, restore };
    return &checkedState;
}

} // namespace
} // namespace vesk

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor = [] {
        auto checked = vesk::frameworkDescriptor();
        checked.instantiate = vesk::instantiate;
        checked.cleanup = vesk::cleanup;
        checked.extension_data = vesk::extensionData;
        return checked;
    }();
    return &descriptor;
}
