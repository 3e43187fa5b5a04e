// The LV2 bundle as LV2 hosts see it: lilv's inspector on the built bundle, files rendered
// through the plug-in by a lilv host against the offline renderer, the names the bundle lists
// for stepped parameters, allocations on the audio thread, states through lilv's state API (a
// round trip, stored strings from outside, and the values a restore reports on the notify port),
// the factory presets as lilv lists and restores them, and the module loaded and unloaded twice
// without a framework assertion. Nothing of the plug-in is linked into this executable.

#include "formats/FloatWav.h"
#include "formats/Lv2Host.h"
#include "framework/FrameworkLog.h"
#include "params/FactoryPresets.h"
#include "params/ParameterIds.h"
#include "support/FrameworkBase64.h"
#include "support/HostileStates.h"
#include "support/ShellCommand.h"
#include "support/StderrCapture.h"

#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Heap allocations by the calling thread, counted while `countingAllocations` is set. These
// definitions replace the C library's for the whole process, the plug-in's module included (its
// operator new allocates through them); they forward to glibc's own functions.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace
{
thread_local bool countingAllocations = false;
thread_local size_t allocationCount = 0;
} // namespace
extern "C" void* malloc(size_t size)
{
    allocationCount += countingAllocations ? 1 : 0;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    allocationCount += countingAllocations ? 1 : 0;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size)
{
    allocationCount += countingAllocations ? 1 : 0;
    return __libc_realloc(block, size);
}

namespace
{
using namespace vesk::test;
namespace fs = std::filesystem;

constexpr const char* pluginUri = VESK_LV2_URI;
constexpr double sampleRate = 48000.0;

struct Command
{
    int exitCode = -1;
    std::string out, err;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A scratch folder for one test, removed with everything in it. */
class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vesk-formats-XXXXXX").string();
        path = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

Command runCommand(const std::string& command, const fs::path& scratch)
{
    const fs::path errFile = scratch / "stderr.txt";
    const auto run = vesk::testing::runShell(command + " 2>" + quoted(errFile.string()));
    return { run.exitCode, run.out, readText(errFile) };
}

/** A stereo programme that drives the compressor well past its default threshold: low thumps
    every 250 ms at about -6 dBFS over a quieter tone (left) and noise (right). */
FloatAudio testSignal(double seconds)
{
    constexpr double pi = 3.14159265358979323846;
    FloatAudio audio;
    audio.sampleRate = sampleRate;
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    audio.channels.assign(2, std::vector<float>(frames));
    uint32_t noise = 12345u;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double sinceHit = std::fmod(t, 0.25);
        const double thump = 0.5 * std::exp(-sinceHit / 0.04) * std::sin(2.0 * pi * 70.0 * sinceHit);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        audio.channels[0][i] = static_cast<float>(thump + 0.05 * std::sin(2.0 * pi * 1000.0 * t));
        audio.channels[1][i] = static_cast<float>(0.8 * thump + 0.04 * white);
    }
    return audio;
}

/** What the offline renderer prints after a render ("latency_samples: 37" and so on). */
std::map<std::string, double> summary(const std::string& out)
{
    std::map<std::string, double> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(": "); colon != std::string::npos)
            values[line.substr(0, colon)] = std::atof(line.c_str() + colon + 2);
    return values;
}

struct Rendered
{
    FloatAudio audio;
    std::map<std::string, double> summary;
};

/** Runs the offline renderer on `input` with the given options and id=text parameters. */
Rendered renderOffline(const fs::path& scratch, const fs::path& input, const std::string& options,
                       const std::string& parameters = "")
{
    const fs::path output = scratch / "offline.wav";
    const Command command = runCommand(quoted(VESK_RENDER_PATH) + " --quiet " + options + " " + quoted(input.string())
                                           + " " + quoted(output.string()) + " " + parameters,
                                       scratch);
    EXPECT_EQ(command.exitCode, 0) << command.err;
    Rendered rendered { readFloatWav(output.string()), summary(command.out) };
    fs::remove(output);
    return rendered;
}

/** Streams `input`, followed by silence up to `frames`, through the instance in blocks; `key`
    (if given) goes to the sidechain ports the same way. */
FloatAudio renderLv2(Lv2Instance& instance, const FloatAudio& input, size_t frames, int blockSize,
                     const FloatAudio* key = nullptr)
{
    FloatAudio output;
    output.sampleRate = input.sampleRate;
    output.channels.assign(2, std::vector<float>(frames));
    std::vector<std::vector<float>> blocks(4, std::vector<float>(static_cast<size_t>(blockSize)));
    const auto fill = [&](std::vector<float>& block, const std::vector<float>& source, size_t start, size_t n) {
        for (size_t i = 0; i < n; ++i)
            block[i] = start + i < source.size() ? source[start + i] : 0.0f;
    };
    for (size_t start = 0; start < frames; start += static_cast<size_t>(blockSize))
    {
        const size_t n = std::min(static_cast<size_t>(blockSize), frames - start);
        for (size_t c = 0; c < 2; ++c)
        {
            fill(blocks[c], input.channels[c], start, n);
            if (key != nullptr)
                fill(blocks[2 + c], key->channels[c], start, n);
        }
        const float* in[] = { blocks[0].data(), blocks[1].data() };
        const float* keyIn[] = { blocks[2].data(), blocks[3].data() };
        float* out[] = { output.channels[0].data() + start, output.channels[1].data() + start };
        instance.run(in, key != nullptr ? keyIn : nullptr, out, static_cast<int>(n));
    }
    return output;
}

/** Index of the first sample where a[offset + i] and b[i] differ in any bit, or -1. */
long firstDifference(const std::vector<float>& a, size_t offset, const std::vector<float>& b)
{
    if (a.size() < offset + b.size())
        return 0;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::memcmp(&a[offset + i], &b[i], sizeof(float)) != 0)
            return static_cast<long>(i);
    return -1;
}

/** Keeps the instance running on silence until its latency port reads `samples`: parameters
    that move the latency reach the engine on the plug-in's message-thread timer. */
bool runUntilLatency(Lv2Instance& instance, int samples, int blockSize)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        instance.runSilence(blockSize);
        if (instance.latency() == samples)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct ParameterSetting
{
    const char* id;
    float value;       // as sent in patch:Set, real units
    const char* text;  // as the offline renderer takes it
};

// ---------------------------------------------------------------------------------------------
// lilv's inspector on the bundle, from a search path that holds only the bundle and the core LV2
// vocabulary bundle (so nothing else installed on the machine can add warnings).

struct PortExpectation
{
    const char* symbol;
    const char* direction;
    const char* kind;
    bool sidechain;
};

/** lv2info on the plug-in, from a search path of the bundle and the core vocabulary only. */
Command inspect(const fs::path& scratch)
{
    const fs::path searchPath = scratch / "lv2";
    fs::create_directories(searchPath);
    fs::create_directory_symlink(fs::path(VESK_LV2_BUNDLE_PATH), searchPath / "Vesk Compressor.lv2");
    if (fs::exists("/usr/lib/lv2/core.lv2"))
        fs::create_directory_symlink("/usr/lib/lv2/core.lv2", searchPath / "core.lv2");
    return runCommand("LV2_PATH=" + quoted(searchPath.string()) + " " + quoted(VESK_LV2INFO_PATH) + " " + pluginUri, scratch);
}

TEST(Lv2Bundle, InspectorListsThePluginWithItsPortsAndNoWarnings)
{
    ScratchDir scratch;
    const Command info = inspect(scratch.path);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "") << "lilv reported problems while reading the bundle";

    EXPECT_TRUE(std::regex_search(info.out, std::regex("\\n\\s*Name:\\s+Vesk Compressor\\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\\n\\s*Class:\\s+Compressor Plugin\\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\\n\\s*Author:\\s+Pelorin\\n"))) << info.out;

    // One block of text per port, keyed by its symbol.
    std::map<std::string, std::string> ports;
    std::map<std::string, int> indices;
    const std::regex portHeader("\\n\\tPort (\\d+):\\n");
    const std::vector<std::smatch> headers(std::sregex_iterator(info.out.begin(), info.out.end(), portHeader),
                                           std::sregex_iterator());
    for (size_t p = 0; p < headers.size(); ++p)
    {
        const auto begin = static_cast<size_t>(headers[p].position(0));
        const auto end = p + 1 < headers.size() ? static_cast<size_t>(headers[p + 1].position(0)) : info.out.size();
        const std::string block = info.out.substr(begin, end - begin);
        std::smatch symbol;
        if (std::regex_search(block, symbol, std::regex("Symbol:\\s+(\\S+)")))
        {
            ports[symbol[1]] = block;
            indices[symbol[1]] = std::stoi(headers[p][1]);
        }
    }

    const PortExpectation expected[] = {
        { "audio_in_1", "InputPort", "AudioPort", false },   { "audio_in_2", "InputPort", "AudioPort", false },
        { "audio_in_3", "InputPort", "AudioPort", true },    { "audio_in_4", "InputPort", "AudioPort", true },
        { "audio_out_1", "OutputPort", "AudioPort", false }, { "audio_out_2", "OutputPort", "AudioPort", false },
        { "in", "InputPort", "AtomPort", false },            { "out", "OutputPort", "AtomPort", false },
        { "latency", "OutputPort", "ControlPort", false },   { "freeWheeling", "InputPort", "ControlPort", false },
        { "enabled", "InputPort", "ControlPort", false },
    };
    EXPECT_EQ(ports.size(), std::size(expected));
    for (const auto& port : expected)
    {
        SCOPED_TRACE(port.symbol);
        const auto found = ports.find(port.symbol);
        ASSERT_NE(found, ports.end());
        const std::string& block = found->second;
        EXPECT_NE(block.find(std::string("#") + port.direction), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("#") + port.kind), std::string::npos) << block;
        EXPECT_EQ(block.find("#isSideChain") != std::string::npos, port.sidechain) << block;
    }
    ASSERT_EQ(indices.count("latency"), 1u);
    EXPECT_NE(ports["latency"].find("#reportsLatency"), std::string::npos);
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Has latency:\\s+yes, reported by port "
                                                       + std::to_string(indices["latency"]) + "\\n")))
        << info.out;
}

// What the module exports: the two LV2 entry points. Anything more could be bound by a host that
// carries symbols of the same names (its own copy of the framework, another plug-in's).
TEST(Lv2Bundle, ModuleExportsOnlyTheLv2EntryPoints)
{
    ScratchDir scratch;
    fs::path module;
    for (const auto& entry : fs::directory_iterator(VESK_LV2_BUNDLE_PATH))
        if (entry.path().extension() == ".so")
            module = entry.path();
    ASSERT_FALSE(module.empty());
    const Command symbols = runCommand(quoted(VESK_NM_PATH) + " -D --defined-only --format=just-symbols "
                                           + quoted(module.string()),
                                       scratch.path);
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    EXPECT_EQ(symbols.out, "lv2_descriptor\nlv2ui_descriptor\n");
}

// The parameters a host can set, by lilv: every one of the plug-in's 28, at its default.
TEST(Lv2Bundle, ListsEveryParameterAtItsDefault)
{
    namespace id = vesk::params::id;
    namespace byDefault = vesk::params::defaultValue;
    const std::map<std::string, float> defaults = {
        { id::mode, byDefault::mode },           { id::threshold, byDefault::threshold },
        { id::ratio, byDefault::ratio },         { id::attack, byDefault::attack },
        { id::release, byDefault::release },     { id::knee, byDefault::knee },
        { id::makeup, byDefault::makeup },       { id::mix, byDefault::mix },
        { id::colour, byDefault::colour },       { id::schpf, byDefault::schpf },
        { id::hold, byDefault::hold },           { id::range, byDefault::range },
        { id::lookahead, byDefault::lookahead }, { id::autoMakeup, byDefault::switchOff },
        { id::autoRelease, byDefault::switchOff }, { id::rms, byDefault::switchOff },
        { id::extKey, byDefault::switchOff },    { id::oversampling, byDefault::oversampling },
        { id::bypass, byDefault::switchOff },    { id::duck, byDefault::switchOff },
        { id::duckRate, byDefault::duckRate },   { id::duckDepth, byDefault::duckDepth },
        { id::duckLength, byDefault::duckLength }, { id::duckShape, byDefault::duckShape },
        { id::link, byDefault::link },           { id::stereo, byDefault::stereo },
        { id::monitor, byDefault::monitor },     { id::sclpf, byDefault::sclpf },
    };
    ASSERT_EQ(defaults.size(), vesk::params::numParameters);

    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    LilvNode* plugin = lilv_new_uri(world.world, pluginUri);
    lilv_world_load_resource(world.world, plugin);
    LilvNode* writable = lilv_new_uri(world.world, LV2_PATCH__writable);
    LilvNode* defaultKey = lilv_new_uri(world.world, LV2_CORE__default);
    const std::string prefix = std::string(pluginUri) + ":";
    std::map<std::string, float> listed;
    LilvNodes* parameters = lilv_world_find_nodes(world.world, plugin, writable, nullptr);
    LILV_FOREACH (nodes, i, parameters)
    {
        const LilvNode* parameter = lilv_nodes_get(parameters, i);
        const std::string uri = lilv_node_as_uri(parameter);
        LilvNode* value = lilv_world_get(world.world, parameter, defaultKey, nullptr);
        if (uri.rfind(prefix, 0) == 0 && value != nullptr)
            listed[uri.substr(prefix.size())] = lilv_node_as_float(value);
        lilv_node_free(value);
    }
    lilv_nodes_free(parameters);
    for (LilvNode* node : { plugin, writable, defaultKey })
        lilv_node_free(node);

    EXPECT_EQ(listed.size(), defaults.size());
    for (const auto& [parameter, value] : defaults)
    {
        const auto found = listed.find(parameter);
        ASSERT_NE(found, listed.end()) << parameter << " is not among the parameters the bundle lists";
        // The framework writes the default through the normalised range and back, in six digits.
        EXPECT_NEAR(found->second, value, 1.0e-4 * std::max(1.0f, std::abs(value))) << parameter;
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering through the bundle against the offline renderer: the same engine behind the same
// parameters, fed in the same blocks, must give the same bits.

struct RenderCase
{
    int blockSize;
    bool keyed; // a key signal on the sidechain ports (the renderer's --key) with extkey on
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << "block " << c.blockSize << (c.keyed ? ", keyed" : ""); }

class Lv2Render : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P(Lv2Render, MatchesTheOfflineRendererBitForBitLatencyIncluded)
{
    const auto [blockSize, keyed] = GetParam();
    ScratchDir scratch;
    const FloatAudio input = testSignal(1.5);
    const fs::path inputFile = scratch.path / "input.wav";
    ASSERT_TRUE(writeFloatWav(inputFile.string(), input));

    // The key: the same thumps 125 ms later and louder, so keyed reduction falls between the
    // main input's own hits and cannot pass for it.
    FloatAudio key = testSignal(1.625);
    for (auto& channel : key.channels)
    {
        channel.erase(channel.begin(), channel.begin() + static_cast<long>(0.125 * sampleRate));
        for (float& sample : channel)
            sample *= 1.5f;
    }
    const fs::path keyFile = scratch.path / "key.wav";
    ASSERT_TRUE(writeFloatWav(keyFile.string(), key));

    const std::string options = "--block " + std::to_string(blockSize) + (keyed ? " --key " + quoted(keyFile.string()) : "");
    const std::string parameters = keyed ? "extkey=1" : "";
    const Rendered plain = renderOffline(scratch.path, inputFile, options, parameters);
    const Rendered compensated = renderOffline(scratch.path, inputFile, options + " --compensate", parameters);
    ASSERT_EQ(plain.audio.length(), input.length());
    ASSERT_EQ(compensated.audio.length(), input.length());
    const int latency = static_cast<int>(plain.summary.at("latency_samples"));
    ASSERT_GT(latency, 0) << "the default quality oversamples, so there is latency to compensate";
    // The comparison covers real work: the defaults compress this programme.
    ASSERT_GT(plain.summary.at("max_gain_reduction_db"), 3.0);

    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance instance(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(instance.valid());
    if (keyed)
        instance.setParameter("extkey", 1.0f);

    // Rendered past the end by the reported latency, as a host compensating it does.
    const FloatAudio output = renderLv2(instance, input, input.length() + static_cast<size_t>(latency), blockSize,
                                        keyed ? &key : nullptr);
    EXPECT_EQ(instance.latency(), latency);
    for (size_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_EQ(firstDifference(output.channels[c], 0, plain.audio.channels[c]), -1) << "uncompensated";
        EXPECT_EQ(firstDifference(output.channels[c], static_cast<size_t>(instance.latency()), compensated.audio.channels[c]),
                  -1)
            << "shifted by the latency port's value";
    }
}

// 512: a usual host block; 37: not a divisor of the 32-sample control grid, so the grid is
// counted across blocks in both.
INSTANTIATE_TEST_SUITE_P(Cases, Lv2Render,
                         ::testing::Values(RenderCase { 512, false }, RenderCase { 37, false }, RenderCase { 512, true }),
                         [](const auto& info) {
                             return "Block" + std::to_string(info.param.blockSize) + (info.param.keyed ? "Keyed" : "");
                         });

// ---------------------------------------------------------------------------------------------
// The names a host lists for stepped parameters (the bundle's scale points) must stand for the
// values the plug-in gives those names: a host that offers "FET" sends that point's value.

/** The value of the scale point labelled `label` of parameter `id`, as lilv reads the bundle. */
std::optional<float> scalePointValue(Lv2World& world, const std::string& id, const std::string& label)
{
    LilvNode* plugin = lilv_new_uri(world.world, pluginUri);
    lilv_world_load_resource(world.world, plugin);
    lilv_node_free(plugin);
    LilvNode* parameter = lilv_new_uri(world.world, (std::string(pluginUri) + ":" + id).c_str());
    LilvNode* scalePoint = lilv_new_uri(world.world, LV2_CORE__scalePoint);
    LilvNode* labelKey = lilv_new_uri(world.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* valueKey = lilv_new_uri(world.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    std::optional<float> found;
    LilvNodes* points = lilv_world_find_nodes(world.world, parameter, scalePoint, nullptr);
    LILV_FOREACH (nodes, i, points)
    {
        const LilvNode* point = lilv_nodes_get(points, i);
        LilvNode* name = lilv_world_get(world.world, point, labelKey, nullptr);
        LilvNode* value = lilv_world_get(world.world, point, valueKey, nullptr);
        if (name != nullptr && value != nullptr && lilv_node_as_string(name) == label)
            found = lilv_node_as_float(value);
        lilv_node_free(name);
        lilv_node_free(value);
    }
    lilv_nodes_free(points);
    for (LilvNode* node : { parameter, scalePoint, labelKey, valueKey })
        lilv_node_free(node);
    return found;
}

struct ScalePointCase
{
    const char* id;
    const char* label;
    bool byLatency; // quality is published by the timer: compared through the latency it sets
};

void PrintTo(const ScalePointCase& c, std::ostream* out) { *out << c.id << " = " << c.label; }

class Lv2ScalePoints : public ::testing::TestWithParam<ScalePointCase>
{
};

TEST_P(Lv2ScalePoints, NameTheValuesThePluginGivesThem)
{
    constexpr int blockSize = 512;
    const auto [id, label, byLatency] = GetParam();
    ScratchDir scratch;
    // A second of silence first: the instance starts at the defaults and changes over when the
    // value arrives, the renderer starts with it; by the end of the silence both have settled.
    FloatAudio input = testSignal(1.0);
    for (auto& channel : input.channels)
        channel.insert(channel.begin(), static_cast<size_t>(sampleRate), 0.0f);
    const fs::path inputFile = scratch.path / "input.wav";
    ASSERT_TRUE(writeFloatWav(inputFile.string(), input));
    const Rendered offline = renderOffline(scratch.path, inputFile, "--block " + std::to_string(blockSize),
                                           std::string(id) + "=" + quoted(label));

    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    const auto value = scalePointValue(world, id, label);
    ASSERT_TRUE(value.has_value()) << "no scale point \"" << label << "\" for " << id;
    Lv2Instance instance(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(instance.valid());
    instance.setParameter(id, *value);

    if (byLatency)
    {
        EXPECT_TRUE(runUntilLatency(instance, static_cast<int>(offline.summary.at("latency_samples")), blockSize))
            << "latency " << instance.latency() << " after sending " << *value;
        return;
    }
    const FloatAudio output = renderLv2(instance, input, input.length(), blockSize);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(firstDifference(output.channels[c], 0, offline.audio.channels[c]), -1)
            << "channel " << c << " after sending " << *value;
}

INSTANTIATE_TEST_SUITE_P(Parameters, Lv2ScalePoints,
                         ::testing::Values(ScalePointCase { "mode", "FET", false }, ScalePointCase { "mode", "VARI-MU", false },
                                           ScalePointCase { "oversampling", "Performance", true },
                                           ScalePointCase { "oversampling", "High Quality 4x", true }),
                         [](const auto& info) {
                             std::string name = std::string(info.param.id) + "_" + info.param.label;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// The host's audio thread through the LV2 wrapper: blocks with audio on all ports, parameter
// messages, and a quality change that makes the engine reconfigure behind its fade.

TEST(Lv2Realtime, BlocksAllocateNothing)
{
    constexpr int blockSize = 256;
    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance instance(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(instance.valid());

    const FloatAudio programme = testSignal(0.5);
    size_t position = 0;
    const auto runBlocks = [&](int blocks) {
        for (int b = 0; b < blocks; ++b, position = (position + blockSize) % (programme.length() - blockSize))
        {
            std::vector<float> outL(blockSize), outR(blockSize);
            const float* main[] = { programme.channels[0].data() + position, programme.channels[1].data() + position };
            const float* key[] = { programme.channels[1].data() + position, programme.channels[0].data() + position };
            float* out[] = { outL.data(), outR.data() };
            countingAllocations = true;
            instance.run(main, key, out, blockSize);
            countingAllocations = false;
        }
    };
    runBlocks(20); // first blocks may set things up lazily; the steady state is what counts
    allocationCount = 0;
    runBlocks(200);
    EXPECT_EQ(allocationCount, 0u) << "steady blocks";

    const ParameterSetting changes[] = { { "threshold", -40.0f, "" }, { "extkey", 1.0f, "" }, { "mode", 3.0f, "" },
                                         { "oversampling", 0.0f, "" } };
    allocationCount = 0;
    for (const auto& change : changes)
    {
        instance.setParameter(change.id, change.value);
        runBlocks(1);
    }
    // Long enough for the timer to publish the new quality and the engine to switch over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until)
    {
        runBlocks(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(instance.latency(), 0) << "Performance quality without lookahead has no latency: the switch did not happen";
    EXPECT_EQ(allocationCount, 0u) << "blocks with parameter messages and a quality change";
}

// ---------------------------------------------------------------------------------------------
// State through lilv's state API. The plug-in keeps its parameters in one state property (the
// processor's own state, as text); lilv saves and restores it with the instance's control ports.

const ParameterSetting nonDefaults[] = {
    { "mode", 2.0f, "FET" },       { "threshold", -30.0f, "-30" }, { "ratio", 8.0f, "8" },
    { "attack", 2.0f, "2" },       { "release", 60.0f, "60" },     { "makeup", 6.0f, "6" },
    { "colour", 70.0f, "70" },     { "oversampling", 2.0f, "High Quality 4x" },
    { "lookahead", 5.0f, "5" },
};

/** lilv asks the host for its control inputs' values; user data is the host's URID map. */
const void* portValue(const char* symbol, void* urids, uint32_t* size, uint32_t* type)
{
    // The two control inputs, at the values this host runs them with.
    static const float freeWheeling = 0.0f, enabled = 1.0f;
    *size = sizeof(float);
    *type = static_cast<UridMap*>(urids)->toUrid(LV2_ATOM__Float);
    if (std::strcmp(symbol, "freeWheeling") == 0)
        return &freeWheeling;
    if (std::strcmp(symbol, "enabled") == 0)
        return &enabled;
    *size = 0;
    *type = 0;
    return nullptr;
}

TEST(Lv2State, RoundTripThroughLilvCarriesTheParametersIntoANewInstance)
{
    constexpr int blockSize = 512;
    constexpr int settleFrames = 48000; // glides and the reconfiguration fade are long over by then
    ScratchDir scratch;
    const FloatAudio input = testSignal(1.0);
    const fs::path inputFile = scratch.path / "input.wav";
    ASSERT_TRUE(writeFloatWav(inputFile.string(), input));

    std::string texts;
    for (const auto& setting : nonDefaults)
        texts += std::string(" ") + setting.id + "=" + quoted(setting.text);
    const int expectedLatency = static_cast<int>(renderOffline(scratch.path, inputFile, "", texts).summary.at("latency_samples"));
    const int defaultLatency = static_cast<int>(renderOffline(scratch.path, inputFile, "").summary.at("latency_samples"));
    ASSERT_NE(expectedLatency, defaultLatency) << "the settings should move the latency, or the wait below shows nothing";

    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);

    // The original: parameters set as a host's controls set them.
    Lv2Instance original(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(original.valid());
    for (const auto& setting : nonDefaults)
        original.setParameter(setting.id, setting.value);
    ASSERT_TRUE(runUntilLatency(original, expectedLatency, blockSize)) << "latency " << original.latency();
    original.runSilence(settleFrames);

    LilvState* saved = lilv_state_new_from_instance(world.plugin, original.get(), &urids.map, nullptr, nullptr, nullptr,
                                                    nullptr, portValue, &urids, 0, original.featureList());
    ASSERT_NE(saved, nullptr);
    char* text = lilv_state_to_string(world.world, &urids.map, &urids.unmap, saved, "urn:vesk-test:saved", nullptr);
    lilv_state_free(saved);
    ASSERT_NE(text, nullptr);
    const std::string stateText = text;
    lilv_free(text);
    EXPECT_NE(stateText.find(std::string(pluginUri) + ":StateString"), std::string::npos) << stateText;

    // The copy: a fresh instance (defaults) given the saved state.
    Lv2Instance restored(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(restored.valid());
    LilvState* loaded = lilv_state_new_from_string(world.world, &urids.map, stateText.c_str());
    ASSERT_NE(loaded, nullptr);
    lilv_state_restore(loaded, restored.get(), nullptr, nullptr, 0, restored.featureList());
    lilv_state_free(loaded);
    ASSERT_TRUE(runUntilLatency(restored, expectedLatency, blockSize)) << "latency " << restored.latency();
    restored.runSilence(settleFrames);

    // A fresh instance left at the defaults, for contrast.
    Lv2Instance untouched(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(untouched.valid());
    untouched.runSilence(settleFrames);

    const FloatAudio fromOriginal = renderLv2(original, input, input.length(), blockSize);
    const FloatAudio fromRestored = renderLv2(restored, input, input.length(), blockSize);
    const FloatAudio fromDefaults = renderLv2(untouched, input, input.length(), blockSize);
    for (size_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_EQ(firstDifference(fromRestored.channels[c], 0, fromOriginal.channels[c]), -1);
        double largestGap = 0.0;
        for (size_t i = 0; i < input.length(); ++i)
            largestGap = std::max(largestGap, std::abs(static_cast<double>(fromDefaults.channels[c][i] - fromOriginal.channels[c][i])));
        EXPECT_GT(largestGap, 0.01) << "the non-default settings should be audible";
    }
}

// ---------------------------------------------------------------------------------------------
// Stored state strings from outside, through lilv's state API. The plug-in's one state property
// holds the processor's state in the framework's own base64 form; the framework's decoder trusts
// the byte count written in front, so the plug-in checks the string before it is decoded.

using vesk::testing::frameworkBase64;
using vesk::testing::fromFrameworkBase64;

/** Turtle object text of a string literal. */
std::string literal(const std::string& text) { return "\"" + text + "\""; }

std::string stateKey() { return std::string("<") + pluginUri + ":StateString>"; }

/** The state property with the Turtle object text `object`. */
std::string stateProperty(const std::string& object) { return stateKey() + " " + object; }

/** A stored state as a host keeps it: a preset for the plug-in whose state holds `properties`
    (Turtle predicate-object pairs). */
std::string storedState(const std::string& properties)
{
    return std::string("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "<urn:vesk-test:stored> a pset:Preset ;\n"
                       "    lv2:appliesTo <")
           + pluginUri + "> ;\n    state:state [ " + properties + " ] .\n";
}

/** A stored state whose state string holds `stateBytes` as the plug-in writes them. */
std::string storedStateOf(const std::string& stateBytes)
{
    return storedState(stateProperty(literal(frameworkBase64(stateBytes))));
}

/** Restores the Turtle state `text` into the instance, as a host loading a project does. */
void restoreState(Lv2World& world, UridMap& urids, Lv2Instance& instance, const std::string& text)
{
    LilvState* state = lilv_state_new_from_string(world.world, &urids.map, text.c_str());
    ASSERT_NE(state, nullptr) << text;
    lilv_state_restore(state, instance.get(), nullptr, nullptr, 0, instance.featureList());
    lilv_state_free(state);
}

/** The instance's state as a host saves it, in Turtle. */
std::string savedState(Lv2World& world, UridMap& urids, Lv2Instance& instance)
{
    LilvState* state = lilv_state_new_from_instance(world.plugin, instance.get(), &urids.map, nullptr, nullptr, nullptr,
                                                    nullptr, portValue, &urids, 0, instance.featureList());
    if (state == nullptr)
        return {};
    char* text = lilv_state_to_string(world.world, &urids.map, &urids.unmap, state, "urn:vesk-test:saved", nullptr);
    lilv_state_free(state);
    const std::string saved = text != nullptr ? text : "";
    lilv_free(text);
    return saved;
}

/** The stored value of parameter `id` in a state saved in Turtle: the state string decoded, the
    XML text after the framework's 8-byte wrapping header read. */
std::optional<double> savedParameter(const std::string& saved, const std::string& id)
{
    std::smatch stateString;
    if (! std::regex_search(saved, stateString, std::regex(stateKey() + "\\s+\"([^\"]*)\"")))
        return std::nullopt;
    const auto bytes = fromFrameworkBase64(stateString[1]);
    if (! bytes.has_value() || bytes->size() < 8)
        return std::nullopt;
    const std::string xml = bytes->substr(8, bytes->find('\0', 8) - 8);
    std::smatch value;
    if (! std::regex_search(xml, value, std::regex("<PARAM id=\"" + id + "\" value=\"([^\"]*)\"")))
        return std::nullopt;
    return std::strtod(value[1].str().c_str(), nullptr);
}

/** An instance at settings of its own, not the defaults (so a state that resets them shows),
    and the state it saves there. */
struct LoadedInstance
{
    LoadedInstance(Lv2World& world, UridMap& urids) : instance(world, urids, sampleRate, 512)
    {
        if (! instance.valid())
            return;
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE stateVersion=\"3\" drawerOpen=\"0\" drawerPage=\"0\">";
        for (const auto& [id, value] : settings)
            xml += std::string("<PARAM id=\"") + id + "\" value=\"" + std::to_string(value) + "\"/>";
        restoreState(world, urids, instance, storedStateOf(vesk::testing::wrapStateText(xml + "</STATE>")));
        saved = savedState(world, urids, instance);
        for (const auto& [id, value] : settings)
            loaded = loaded && savedParameter(saved, id) == value;
    }

    // Each differs from the default and from what the hostile states set.
    static constexpr std::pair<const char*, double> settings[] = {
        { "threshold", -12.0 }, { "mix", 60.0 }, { "release", 40.0 }, { "mode", 2.0 } };

    Lv2Instance instance;
    std::string saved;
    bool loaded = true;
};

TEST(Lv2StoredState, StringsNotAsThePluginWritesThemChangeNothing)
{
    // A state the plug-in takes (threshold -30, the rest at the defaults), and strings made from
    // it that the framework's decoder would still take, skipping or padding what does not fit.
    const std::string valid = frameworkBase64(vesk::testing::wrapStateText(vesk::testing::stateWithValue("threshold", "-30")));
    const auto dot = valid.find('.');
    const size_t count = std::stoul(valid.substr(0, dot));
    const std::string characters = valid.substr(dot);

    const std::pair<const char*, std::string> cases[] = {
        { "a negative count", stateProperty(literal("-1.A")) },
        { "a count of 2 GB", stateProperty(literal("2000000000.AAAA")) },
        { "a count beyond its characters", stateProperty(literal(std::to_string(count + 3) + characters)) },
        { "a count short of its characters", stateProperty(literal(std::to_string(count - 1) + characters)) },
        { "a character outside the alphabet", stateProperty(literal(valid.substr(0, valid.size() / 2) + "!" + valid.substr(valid.size() / 2))) },
        { "an empty string", stateProperty(literal("")) },
        { "a number, not a string", stateProperty("42") },
        { "a program that is not an index, beside a negative count",
          std::string("<") + pluginUri + ":Program> " + literal("0") + " ; " + stateProperty(literal("-1.A")) },
    };

    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    {
        // The control: the state the cases are made from does load.
        LoadedInstance control(world, urids);
        ASSERT_TRUE(control.instance.valid() && control.loaded) << control.saved;
        restoreState(world, urids, control.instance, storedState(stateProperty(literal(valid))));
        EXPECT_EQ(savedParameter(savedState(world, urids, control.instance), "threshold"), -30.0);
    }
    for (const auto& [name, properties] : cases)
    {
        SCOPED_TRACE(name);
        LoadedInstance loaded(world, urids);
        ASSERT_TRUE(loaded.instance.valid() && loaded.loaded) << loaded.saved;
        restoreState(world, urids, loaded.instance, storedState(properties));
        EXPECT_EQ(savedState(world, urids, loaded.instance), loaded.saved);
    }
}

// The hostile states every door of the plug-in shares, each as a well-formed state string.
TEST(Lv2StoredState, HostileStatesAreRefusedOrLoadAndReloadToTheirValues)
{
    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    for (const auto& row : vesk::testing::hostileStates())
    {
        SCOPED_TRACE(row.name);
        LoadedInstance loaded(world, urids);
        ASSERT_TRUE(loaded.instance.valid() && loaded.loaded) << loaded.saved;
        restoreState(world, urids, loaded.instance, storedStateOf(row.bytes));
        const std::string saved = savedState(world, urids, loaded.instance);
        if (! row.accepted)
        {
            EXPECT_EQ(saved, loaded.saved);
            continue;
        }
        EXPECT_EQ(savedParameter(saved, row.id), row.expectedValue) << saved;

        Lv2Instance reloaded(world, urids, sampleRate, 512);
        ASSERT_TRUE(reloaded.valid());
        restoreState(world, urids, reloaded, saved);
        EXPECT_EQ(savedParameter(savedState(world, urids, reloaded), row.id), row.expectedValue);
    }
}

// A host reads the latency port after each block: a loaded state's latency must be there after
// the first one, before the host plays anything it would otherwise misalign.
TEST(Lv2StoredState, LoadedLatencyIsReportedByTheNextBlock)
{
    constexpr int blockSize = 256;
    constexpr double lookaheadMs = 20.0;
    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance instance(world, urids, sampleRate, blockSize);
    ASSERT_TRUE(instance.valid());
    instance.runSilence(blockSize);
    const int oversamplingLatency = instance.latency(); // lookahead off at the defaults
    ASSERT_GT(oversamplingLatency, 0);

    restoreState(world, urids, instance,
                 storedStateOf(vesk::testing::wrapStateText(vesk::testing::stateWithValue("lookahead", "20"))));
    instance.runSilence(blockSize);
    EXPECT_EQ(instance.latency(), oversamplingLatency + static_cast<int>(std::lround(lookaheadMs * 1.0e-3 * sampleRate)));
}

// ---------------------------------------------------------------------------------------------
// The notify port after a restore: a host's controls and automation lanes hold what the plug-in
// sends there, so every restored value must arrive in the first block after the restore.

/** The values the last block sent, by parameter id; a malformed message counts under "". */
std::map<std::string, float> notifiedValues(const Lv2Instance& instance)
{
    std::map<std::string, float> values;
    for (const auto& message : instance.notified())
        values[message.id] = message.value;
    return values;
}

TEST(Lv2Notify, EveryRestoredValueReachesTheHostInTheNextBlockMovedOrNot)
{
    // Every parameter away from its default, on its legal steps, in real units.
    const std::pair<const char*, float> restoredValues[] = {
        { "mode", 2.0f },       { "threshold", -30.0f }, { "ratio", 8.0f },        { "attack", 2.0f },
        { "release", 60.0f },   { "knee", 3.0f },        { "makeup", 6.0f },       { "mix", 70.0f },
        { "colour", 20.0f },    { "schpf", 100.0f },     { "hold", 10.0f },        { "range", 20.0f },
        { "lookahead", 5.0f },  { "auto", 1.0f },        { "autorelease", 1.0f },  { "rms", 1.0f },
        { "extkey", 1.0f },     { "oversampling", 2.0f }, { "bypass", 1.0f },      { "duck", 1.0f },
        { "duckrate", 3.0f },   { "duckdepth", 50.0f },  { "ducklength", 30.0f },  { "duckshape", 2.0f },
        { "link", 40.0f },      { "stereo", 1.0f },      { "monitor", 2.0f },      { "sclpf", 3000.0f },
    };
    ASSERT_EQ(std::size(restoredValues), vesk::params::numParameters);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE stateVersion=\"5\" drawerOpen=\"0\" drawerPage=\"0\">";
    for (const auto& [id, value] : restoredValues)
        xml += std::string("<PARAM id=\"") + id + "\" value=\"" + std::to_string(value) + "\"/>";
    const std::string stored = storedStateOf(vesk::testing::wrapStateText(xml + "</STATE>"));

    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance instance(world, urids, sampleRate, 256);
    ASSERT_TRUE(instance.valid());
    // The wrapper sets bypass from the enabled port before every block: a host that saved this
    // state had the plug-in bypassed, so it runs it with the port off.
    instance.setEnabled(false);

    // Into a fresh instance, then again onto the values it now holds: a host's controls need
    // not hold them (they may start at 0), and a restore is where hosts take the plug-in's
    // values, so the same values are sent again rather than nothing.
    for (const char* restore : { "into a fresh instance", "onto the same values" })
    {
        SCOPED_TRACE(restore);
        restoreState(world, urids, instance, stored);
        instance.runSilence(256);
        const auto notified = notifiedValues(instance);
        EXPECT_EQ(notified.count(""), 0u) << "a message that is not a patch:Set of a parameter to a float";
        for (const auto& [id, value] : restoredValues)
        {
            const auto found = notified.find(id);
            ASSERT_NE(found, notified.end()) << id << " was not sent";
            EXPECT_FLOAT_EQ(found->second, value) << id;
        }
    }

    // Once per restore: the next block carries only the bypass value the wrapper sends from the
    // enabled port every block.
    instance.runSilence(256);
    for (const auto& [id, value] : notifiedValues(instance))
        EXPECT_EQ(id, "bypass") << "sent again: " << id << " = " << value;
}

// The module's whole life, twice, as an LV2 host has it: instantiated, run, freed, and unloaded
// with the world (lilv closes the library then). A singleton outliving the module would be
// reported by the module's static destructors as it unloads.

TEST(Lv2Lifecycle, RunsAndUnloadsTwiceWithoutAFrameworkAssertion)
{
    constexpr int blockSize = 256;
    const std::string binary = std::string(VESK_LV2_BUNDLE_PATH) + "/libVesk Compressor.so";
    const auto loaded = [&] {
        void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
            dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_FALSE(loaded()) << "another test left the module loaded; it would not read the variable afresh";
    setenv(vesk::frameworkReportsVariable, "1", 1);
    StderrCapture capture;
    for (int session = 1; session <= 2; ++session)
    {
        {
            UridMap urids;
            Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
            ASSERT_NE(world.plugin, nullptr);
            Lv2Instance instance(world, urids, sampleRate, blockSize);
            ASSERT_TRUE(instance.valid());
            instance.setParameter("threshold", -40.0f);
            instance.runSilence(8 * blockSize);
        }
        EXPECT_FALSE(loaded()) << "session " << session << ": the world is gone, the module stays loaded";
    }
    const auto log = capture.finish();
    EXPECT_EQ(assertionReports(log), 0) << log;
}

// ---------------------------------------------------------------------------------------------
// The factory presets: the bundle lists them as LV2 presets, and a host restoring one through
// lilv's state API gets the plug-in at that preset's values.

/** "Default", then the factory presets' names. */
std::vector<std::string> programNames()
{
    std::vector<std::string> names { vesk::params::defaultProgramName };
    for (const auto& preset : vesk::params::factoryPresets)
        names.emplace_back(preset.name);
    return names;
}

TEST(Lv2Presets, InspectorListsEveryProgramByName)
{
    ScratchDir scratch;
    const Command info = inspect(scratch.path);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // "Presets:" and then one indented name per line, up to the first blank line.
    std::smatch section;
    ASSERT_TRUE(std::regex_search(info.out, section, std::regex("\\n\\tPresets:\\s*\\n((?:\\t +[^\\n]+\\n)+)"))) << info.out;
    std::multiset<std::string> listed;
    std::istringstream lines(section[1].str());
    for (std::string line; std::getline(lines, line);)
        listed.insert(line.substr(line.find_first_not_of(" \t")));
    const auto names = programNames();
    EXPECT_EQ(listed, std::multiset<std::string>(names.begin(), names.end())) << section[1];
}

TEST(Lv2Presets, EachRestoredThroughLilvRendersAsTheRendererWithThatPreset)
{
    constexpr int blockSize = 512;
    ScratchDir scratch;
    // A second of silence first: the instance starts at the defaults and changes over when the
    // preset is restored, the renderer starts with it; by the end of the silence both have
    // settled. The key (for the preset that listens to it) is the programme 125 ms later.
    const auto withSilence = [](FloatAudio audio) {
        for (auto& channel : audio.channels)
            channel.insert(channel.begin(), static_cast<size_t>(sampleRate), 0.0f);
        return audio;
    };
    const FloatAudio input = withSilence(testSignal(1.0));
    FloatAudio key = testSignal(1.125);
    for (auto& channel : key.channels)
        channel.erase(channel.begin(), channel.begin() + static_cast<long>(0.125 * sampleRate));
    key = withSilence(key);
    const fs::path inputFile = scratch.path / "input.wav", keyFile = scratch.path / "key.wav";
    ASSERT_TRUE(writeFloatWav(inputFile.string(), input));
    ASSERT_TRUE(writeFloatWav(keyFile.string(), key));

    UridMap urids;
    Lv2World world(VESK_LV2_BUNDLE_PATH, pluginUri);
    ASSERT_NE(world.plugin, nullptr);
    LilvNode* presetClass = lilv_new_uri(world.world, LV2_PRESETS__Preset);
    LilvNode* labelKey = lilv_new_uri(world.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related(world.plugin, presetClass);
    std::set<std::string> restored;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world.world, preset);
        LilvNode* label = lilv_world_get(world.world, preset, labelKey, nullptr);
        ASSERT_NE(label, nullptr) << lilv_node_as_uri(preset);
        const std::string name = lilv_node_as_string(label);
        lilv_node_free(label);
        SCOPED_TRACE(name);

        LilvState* state = lilv_state_new_from_world(world.world, &urids.map, preset);
        ASSERT_NE(state, nullptr);
        Lv2Instance instance(world, urids, sampleRate, blockSize);
        ASSERT_TRUE(instance.valid());
        lilv_state_restore(state, instance.get(), nullptr, nullptr, 0, instance.featureList());
        lilv_state_free(state);
        const FloatAudio output = renderLv2(instance, input, input.length(), blockSize, &key);

        const Rendered offline = renderOffline(scratch.path, inputFile,
                                               "--block " + std::to_string(blockSize) + " --key " + quoted(keyFile.string())
                                                   + " --preset " + quoted(name));
        EXPECT_EQ(instance.latency(), static_cast<int>(offline.summary.at("latency_samples")));
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(firstDifference(output.channels[c], 0, offline.audio.channels[c]), -1) << "channel " << c;
        restored.insert(name);
    }
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
    lilv_node_free(labelKey);
    const auto names = programNames();
    EXPECT_EQ(restored, std::set<std::string>(names.begin(), names.end()));
}

} // namespace
