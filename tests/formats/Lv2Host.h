#pragma once
// A small LV2 host over lilv, the library LV2 hosts load plug-ins with: it loads one bundle,
// instantiates the plug-in with the features it requires (URID map, options with the maximum
// block length, bounded block length), connects every port and runs blocks. Parameters travel
// as patch:Set messages on the control port, the way a host's generic controls send them.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test
{

/** URIs to URIDs and back; the plug-in maps from its own threads too, hence the lock. */
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->toUrid(uri); };
        unmap.handle = this;
        unmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*>(handle)->toUri(urid); };
    }
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID toUrid(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back(uri);
        return ids[uri] = static_cast<LV2_URID>(uris.size());
    }

    const char* toUri(LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // a deque never moves its elements: handed-out c_str() stay valid
};

/** One patch:Set as the plug-in sent it on its notify port. */
struct NotifiedParameter
{
    std::string id; // the part of the property's URI after the plug-in's URI and ':'
    float value;    // real units
};

/** One lilv world holding the bundle; finds the plug-in by URI. */
class Lv2World
{
public:
    Lv2World(const std::string& bundlePath, const char* pluginUri) : world(lilv_world_new())
    {
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, (bundlePath + "/").c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, pluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~Lv2World() { lilv_world_free(world); }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
};

/** A running plug-in instance with stereo main, stereo sidechain and stereo output ports. */
class Lv2Instance
{
public:
    static constexpr int numMainChannels = 2;
    static constexpr size_t atomBufferBytes = 64 * 1024;

    Lv2Instance(Lv2World& worldIn, UridMap& urids, double sampleRate, int maxBlockSize)
        : world(worldIn), map(urids), maxBlock(maxBlockSize),
          options {
              { LV2_OPTIONS_INSTANCE, 0, urids.toUrid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                urids.toUrid(LV2_ATOM__Int), &maxBlock },
              { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } },
          mapFeature { LV2_URID__map, &urids.map },
          unmapFeature { LV2_URID__unmap, &urids.unmap },
          optionsFeature { LV2_OPTIONS__options, options },
          boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr },
          features { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr },
          silence(static_cast<size_t>(maxBlockSize), 0.0f),
          inputSequence(atomBufferBytes / sizeof(uint64_t)),
          outputSequence(atomBufferBytes / sizeof(uint64_t))
    {
        lv2_atom_forge_init(&forge, &urids.map);
        patchSet = urids.toUrid(LV2_PATCH__Set);
        patchProperty = urids.toUrid(LV2_PATCH__property);
        patchValue = urids.toUrid(LV2_PATCH__value);
        atomSequence = urids.toUrid(LV2_ATOM__Sequence);
        atomObject = urids.toUrid(LV2_ATOM__Object);
        atomUrid = urids.toUrid(LV2_ATOM__URID);
        atomFloat = urids.toUrid(LV2_ATOM__Float);
        clearInputEvents();
        if (world.plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate(world.plugin, sampleRate, features);
        if (instance == nullptr)
            return;
        for (int c = 0; c < 4; ++c)
            audioIn[c] = portIndex(("audio_in_" + std::to_string(c + 1)).c_str());
        for (int c = 0; c < numMainChannels; ++c)
            audioOut[c] = portIndex(("audio_out_" + std::to_string(c + 1)).c_str());
        lilv_instance_connect_port(instance, portIndex("in"), inputSequence.data());
        lilv_instance_connect_port(instance, portIndex("out"), outputSequence.data());
        lilv_instance_connect_port(instance, portIndex("latency"), &latencyPort);
        lilv_instance_connect_port(instance, portIndex("freeWheeling"), &freeWheelingPort);
        lilv_instance_connect_port(instance, portIndex("enabled"), &enabledPort);
        lilv_instance_activate(instance);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool valid() const { return instance != nullptr; }
    LilvInstance* get() const { return instance; }
    int latency() const { return static_cast<int>(latencyPort); }
    /** The enabled port's value for the next blocks: a host bypassing the plug-in sets it to 0. */
    void setEnabled(bool enabled) { enabledPort = enabled ? 1.0f : 0.0f; }
    const LV2_Feature* const* featureList() const { return features; }

    /** Queues a patch:Set of the parameter `id` to `value` (real units) for the next block. */
    void setParameter(const std::string& id, float value)
    {
        const std::string uri = std::string(lilv_node_as_uri(lilv_plugin_get_uri(world.plugin))) + ":" + id;
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, patchSet);
        lv2_atom_forge_key(&forge, patchProperty);
        lv2_atom_forge_urid(&forge, map.toUrid(uri.c_str()));
        lv2_atom_forge_key(&forge, patchValue);
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }

    /** Runs one block of n ≤ maxBlockSize frames. `key` may be null (the sidechain ports then
        read silence, as a host's unconnected inputs do). */
    void run(const float* const* main, const float* const* key, float* const* out, int n)
    {
        for (int c = 0; c < numMainChannels; ++c)
        {
            connectAudio(audioIn[c], main[c]);
            connectAudio(audioIn[numMainChannels + c], key != nullptr ? key[c] : silence.data());
            connectAudio(audioOut[c], out[c]);
        }
        // The output sequence's size tells the plug-in how much room it has.
        auto* output = reinterpret_cast<LV2_Atom_Sequence*>(outputSequence.data());
        output->atom.type = 0;
        output->atom.size = static_cast<uint32_t>(atomBufferBytes - sizeof(LV2_Atom));
        lv2_atom_forge_pop(&forge, &sequenceFrame);
        lilv_instance_run(instance, static_cast<uint32_t>(n));
        clearInputEvents();
    }

    /** The patch:Set messages the last block wrote to the notify port, in order. A message that
        is not a well-formed patch:Set of a float to a URID is listed with an empty id. */
    std::vector<NotifiedParameter> notified() const
    {
        std::vector<NotifiedParameter> messages;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(outputSequence.data());
        if (sequence->atom.type != atomSequence)
            return messages;
        const std::string prefix = std::string(lilv_node_as_uri(lilv_plugin_get_uri(world.plugin))) + ":";
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != atomObject)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
            NotifiedParameter message { {}, 0.0f };
            const char* uri = property != nullptr && property->type == atomUrid
                                  ? map.toUri(reinterpret_cast<const LV2_Atom_URID*>(property)->body)
                                  : nullptr;
            if (uri != nullptr && value != nullptr && value->type == atomFloat
                && std::string(uri).rfind(prefix, 0) == 0)
            {
                message.id = uri + prefix.size();
                message.value = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
            }
            messages.push_back(std::move(message));
        }
        return messages;
    }

    /** Runs `frames` of silence in full blocks. */
    void runSilence(int frames)
    {
        std::vector<float> left(static_cast<size_t>(maxBlock)), right(static_cast<size_t>(maxBlock));
        float* out[] = { left.data(), right.data() };
        const float* in[] = { silence.data(), silence.data() };
        for (int done = 0; done < frames; done += maxBlock)
            run(in, nullptr, out, std::min(maxBlock, frames - done));
    }

private:
    uint32_t portIndex(const char* symbol) const
    {
        LilvNode* node = lilv_new_string(world.world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(world.plugin, node);
        lilv_node_free(node);
        return port != nullptr ? lilv_port_get_index(world.plugin, port) : UINT32_MAX;
    }

    void connectAudio(uint32_t index, const float* data)
    {
        lilv_instance_connect_port(instance, index, const_cast<float*>(data));
    }

    void clearInputEvents()
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(inputSequence.data()), atomBufferBytes);
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
    }

    Lv2World& world;
    UridMap& map;
    int32_t maxBlock;
    LV2_Options_Option options[2];
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    const LV2_Feature* features[5];
    std::vector<float> silence;
    std::vector<uint64_t> inputSequence, outputSequence; // 64-bit aligned, as atoms must be
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
    LV2_URID atomSequence = 0, atomObject = 0, atomUrid = 0, atomFloat = 0;
    LilvInstance* instance = nullptr;
    uint32_t audioIn[4] {};
    uint32_t audioOut[numMainChannels] {};
    float latencyPort = -1.0f;
    float freeWheelingPort = 0.0f;
    float enabledPort = 1.0f;
};

} // namespace vesk::test
