// The built VST3 bundle seen from a host: loaded through the framework's own VST3 hosting
// (and, for the class factory, through the module's entry points directly), across the module
// boundary, the way a DAW loads it. Nothing of the plug-in is linked into this executable.

#include "engine/Oversampler.h"
#include "params/FactoryPresets.h"
#include "params/ParameterIds.h"
#include "support/BusLayouts.h"
#include "support/HostedParameters.h"
#include "support/ParameterValues.h"
#include "support/TestSignals.h"
#include "support/Vst3Host.h"
#include "support/Vst3ModuleEntries.h"
#include "support/Vst3Streams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// This opens a region of silenced warnings that must be closed by the matching END macro after the
// SDK includes. Without that closing line the listed warnings would stay off for the rest of this
// file as well.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wshadow", "-Wconversion", "-Wsign-conversion", "-Wextra", "-Wunused-parameter",
                                    "-Wnon-virtual-dtor", "-Wdeprecated-copy-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
#include "support/Vst3SizedStream.h" // after the SDK's headers, whose warnings are silenced above

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

namespace
{
using vesk::test::bundle;
using vesk::test::HostEnvironment;
using vesk::test::pumpMessagesUntil;

constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;
// 480 samples are 10 ms at 48 kHz. The same figure goes to prepareToPlay and sets the cut in
// process, so a processed block is never longer than the size the instance was prepared for.
constexpr int blockSize = 480;

// The path follows the bundle layout for 64-bit x86 Linux. The identity test opens this file
// directly with dlopen, so on another platform or architecture the folder and the suffix have to
// change with it.
juce::File moduleBinary()
{
    return bundle().getChildFile("Contents").getChildFile("x86_64-linux").getChildFile("Vesk Compressor.so");
}

void pumpMessages(double ms)
{
    // The condition never holds, so the wait cannot end early and the loop runs for the whole
    // time. Use this to show that nothing further arrives; to wait for something expected, pass
    // pumpMessagesUntil a real condition.
    pumpMessagesUntil(ms, [] { return false; });
}

// Registration happens while statics are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so this pointer is borrowed and must not be deleted
// here. The cast is needed because the registering call returns the base class.
HostEnvironment* const host = static_cast<HostEnvironment*>(::testing::AddGlobalTestEnvironment(new HostEnvironment));

/** One plug-in instance, created the way a host does after a scan. */
std::unique_ptr<juce::AudioPluginInstance> createInstance()
{
    // Any count other than one yields null instead of a guess at which type to create. Callers
    // must test the result before they use it.
    if (host->types.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = host->format->createInstanceFromDescription(*host->types[0], sampleRate, blockSize, error);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. A failed creation therefore records its message here and still
    // returns its null pointer.
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

using vesk::testing::parameterNamed;
using vesk::testing::setFromText;

/** Streams signals through the instance in host-sized blocks. `main` fills both main channels,
    `key` both sidechain channels (when the layout has them); returns main channel 0. */
std::vector<float> process(juce::AudioPluginInstance& instance, const std::vector<float>& main,
                           const std::vector<float>& key = {})
{
    // The key channels sit directly after the main ones in the buffer. With stereo main and stereo
    // key, numMain is 2 and numKey is 2, so channels 0 and 1 carry the main signal and 2 and 3 the
    // key.
    const int numMain = instance.getMainBusNumOutputChannels();
    // The bus count is tested first, so a layout without a second input bus never reaches
    // getBus(true, 1). A bus that exists but is disabled has no channels in the buffer and counts
    // as 0.
    const int numKey = instance.getBusCount(true) > 1 && instance.getBus(true, 1)->isEnabled()
                           ? instance.getBus(true, 1)->getNumberOfChannels()
                           : 0;
    // processBlock reads its input from and writes its output to the same buffer, so the buffer
    // needs the larger of the two totals. Four inputs and two outputs call for four channels.
    const int numChannels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    std::vector<float> out(main.size());
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < main.size(); start += blockSize)
    {
        // The last block holds whatever remains. For 1000 samples the lengths are 480, 480 and 40.
        const int length = static_cast<int>(std::min<size_t>(blockSize, main.size() - start));
        // The last flag tells the buffer to keep its memory when it shrinks, so a short final
        // block does not reallocate. The old contents are not kept, which is why the clear has to
        // follow.
        buffer.setSize(numChannels, length, false, false, true);
        // The previous block's output is still in the buffer, because processing is done in place.
        // Clearing it also makes the sidechain channels silent when no key is passed.
        buffer.clear();
        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < numMain; ++c)
                buffer.setSample(c, i, main[start + static_cast<size_t>(i)]);
            // The key is read at the same positions as the main signal, so a key that is not empty
            // must be at least as long as main. An empty one skips the loop and leaves silence.
            for (int c = 0; c < numKey && ! key.empty(); ++c)
                buffer.setSample(numMain + c, i, key[start + static_cast<size_t>(i)]);
        }
        instance.processBlock(buffer, midi);
        for (int i = 0; i < length; ++i)
            out[start + static_cast<size_t>(i)] = buffer.getSample(0, i);
    }
    return out;
}

// The phase starts at zero and the length is rounded down to whole samples. 0.6 s gives 28800
// samples, which is exactly the upper end of the window the level tests pass to rmsDb.
std::vector<float> sine(double amplitude, double hz, double seconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * static_cast<double>(i) / sampleRate));
    return out;
}

// Measures the half-open range from `from` up to but not including `to`, which must not be empty
// and must end within x. Ten times the logarithm of the mean square equals twenty times that of
// the RMS. A range of pure silence gives minus infinity.
double rmsDb(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(to - from));
}

// Takes an amplitude ratio, not a power ratio: sqrt(0.5) gives -3.01 dB. The gain must be above
// zero for a finite result.
double dbOf(double gain)
{
    return 20.0 * std::log10(gain);
}

// ---------------------------------------------------------------------------------------------

TEST(HostScan, ListsOneDynamicsEffectWithASidechainAndNoMidi)
{
    // The count is asserted because the next line dereferences the first entry. createInstance
    // also refuses any count but one.
    ASSERT_EQ(host->types.size(), 1) << "scanning " << bundle().getFullPathName();
    const auto& d = *host->types[0];
    std::cout << "PluginDescription as scanned:\n"
              << "  name: " << d.name << "\n  descriptiveName: " << d.descriptiveName
              << "\n  pluginFormatName: " << d.pluginFormatName << "\n  category: " << d.category
              << "\n  manufacturerName: " << d.manufacturerName << "\n  version: " << d.version
              << "\n  fileOrIdentifier: " << d.fileOrIdentifier << "\n  uniqueId: " << juce::String::toHexString(d.uniqueId)
              << "\n  deprecatedUid: " << juce::String::toHexString(d.deprecatedUid)
              << "\n  isInstrument: " << d.isInstrument << "\n  numInputChannels: " << d.numInputChannels
              << "\n  numOutputChannels: " << d.numOutputChannels << "\n  hasSharedContainer: " << d.hasSharedContainer
              << "\n  hasARAExtension: " << d.hasARAExtension << "\n  createIdentifierString: " << d.createIdentifierString()
              << std::endl;

    EXPECT_EQ(d.name, "Vesk Compressor");
    EXPECT_EQ(d.manufacturerName, "Pelorin");
    EXPECT_EQ(d.version, "1.0.0");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_TRUE(d.category.contains("Dynamics")) << d.category;
    EXPECT_TRUE(d.category.contains("Fx")) << d.category;
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 4) << "stereo main plus stereo sidechain";
    EXPECT_EQ(d.numOutputChannels, 2);

    // The remaining properties are asked of a live instance, since the scanned description printed
    // above does not show MIDI or editor support.
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Vesk Compressor");
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());
}

// ---------------------------------------------------------------------------------------------

/** The 16 bytes of a VST3 class identifier made of four 32-bit words, in the SDK's byte order
    for this platform: COM's mixed order on Windows, each word most significant byte first
    elsewhere. */
std::array<uint8_t, 16> classIdentifier(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    // Shifting by 24 picks the most significant byte of a word and shifting by 0 the least, so the
    // shift lists below read directly as byte orders.
    const auto byte = [](uint32_t word, int shift) { return static_cast<uint8_t>((word >> shift) & 0xff); };
#if defined(_WIN32)
    // The first word is stored least significant byte first and the second as two swapped halves,
    // while the last two keep their order. 0xABCDEF01 becomes 01 EF CD AB, and 0x9182FAEB becomes
    // 82 91 EB FA.
    return { byte(w1, 0), byte(w1, 8), byte(w1, 16), byte(w1, 24), byte(w2, 16), byte(w2, 24), byte(w2, 0), byte(w2, 8),
             byte(w3, 24), byte(w3, 16), byte(w3, 8), byte(w3, 0), byte(w4, 24), byte(w4, 16), byte(w4, 8), byte(w4, 0) };
#else
    // Each word is written from its top byte down, so 0xABCDEF01 becomes AB CD EF 01 and the bytes
    // read in the same order as the hexadecimal constants in the test.
    return { byte(w1, 24), byte(w1, 16), byte(w1, 8), byte(w1, 0), byte(w2, 24), byte(w2, 16), byte(w2, 8), byte(w2, 0),
             byte(w3, 24), byte(w3, 16), byte(w3, 8), byte(w3, 0), byte(w4, 24), byte(w4, 16), byte(w4, 8), byte(w4, 0) };
#endif
}

// The array reference of five accepts just a literal of four characters plus its terminator, so a
// code of the wrong length does not compile. The first character lands in the top byte: "Plrn"
// gives 0x506C726E. The cast through uint8_t keeps a negative char from spreading its sign into
// the higher bytes.
uint32_t fourCharacterCode(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16)
           | (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// A TUID parameter decays to a pointer, so the length of 16 comes from the result array and not
// from the argument. The cast turns the identifier's chars, which may be signed, into the unsigned
// bytes classIdentifier produces.
std::array<uint8_t, 16> bytesOf(const Steinberg::TUID cid)
{
    std::array<uint8_t, 16> out {};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(cid[i]);
    return out;
}

TEST(HostIdentity, FactoryPublishesTheComponentAndControllerUnderIdentifiersFromTheCodes)
{
    // RTLD_NOW resolves the symbols at load, so a missing one shows up as a null handle with a
    // dlerror text and not as a crash in a later call. The handle is counted and is given back by
    // the dlclose at the end.
    void* module = dlopen(moduleBinary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto entries = vesk::testing::vst3ModuleEntries(module);
    ASSERT_NE(entries.entry, nullptr);
    ASSERT_NE(entries.exit, nullptr);
    ASSERT_NE(entries.factory, nullptr);
    EXPECT_EQ(dlsym(module, "InitDll"), nullptr) << "the Windows entry points do not apply here";
    // The module's entry function takes the handle and must succeed before the factory is
    // requested. Its counterpart, the exit function, is called after the factory has been
    // released.
    ASSERT_TRUE(entries.entry(module));

    auto* factory = entries.factory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo factoryInfo {};
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Pelorin");
    EXPECT_STREQ(factoryInfo.url, "");
    EXPECT_STREQ(factoryInfo.email, "");
    EXPECT_EQ(factoryInfo.flags, 16) << "Unicode";

    // A successful queryInterface adds a reference of its own, so factory2 and factory are two
    // references, and each gets its own release below.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&factory2)), Steinberg::kResultOk);
    ASSERT_EQ(factory2->countClasses(), 2);

    const uint32_t manufacturer = fourCharacterCode("Plrn");
    const uint32_t plugin = fourCharacterCode("Vesk");
    struct Expected
    {
        const char* category;
        std::array<uint8_t, 16> cid;
    };
    // Both identifiers share the first word and end in the two character codes. The second word
    // alone tells the component from the controller. Changing either code changes both
    // identifiers, and hosts would no longer match saved projects to the plug-in.
    const Expected expected[] = {
        { "Audio Module Class", classIdentifier(0xABCDEF01, 0x9182FAEB, manufacturer, plugin) },
        { "Component Controller Class", classIdentifier(0xABCDEF01, 0x1234ABCD, manufacturer, plugin) },
    };
    // The factory may list its classes in either order, so each one is matched to its expected row
    // by category and not by index.
    for (Steinberg::int32 index = 0; index < 2; ++index)
    {
        Steinberg::PClassInfo2 info {};
        ASSERT_EQ(factory2->getClassInfo2(index, &info), Steinberg::kResultOk);
        const auto* match = std::find_if(std::begin(expected), std::end(expected),
                                         [&](const Expected& e) { return std::string(info.category) == e.category; });
        // Asserted because the next line dereferences match. An unknown category would otherwise
        // read past the end of the table.
        ASSERT_NE(match, std::end(expected)) << info.category;
        EXPECT_EQ(bytesOf(info.cid), match->cid) << info.category;
        EXPECT_STREQ(info.name, "Vesk Compressor");
        EXPECT_STREQ(info.vendor, "Pelorin");
        EXPECT_STREQ(info.version, "1.0.0");
        EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
        EXPECT_STREQ(info.sdkVersion, kVstVersionString) << "the SDK inside the framework";
        EXPECT_EQ(info.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ(info.classFlags, 0u);
    }
    // The interfaces are released before the module's exit function and before dlclose, because
    // their code lives inside the module. A release after the unload would jump into unmapped
    // memory.
    factory2->release();
    factory->release();
    EXPECT_TRUE(entries.exit());
    dlclose(module);
}

// ---------------------------------------------------------------------------------------------

TEST(HostBuses, OffersMainAndSidechainAndRefusesOtherLayouts)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    // The counts are asserted because the lines below dereference the second input bus and the
    // first output bus.
    ASSERT_EQ(instance->getBusCount(true), 2);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(instance->getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(instance->getBus(true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set input, output, sidechain;
        bool accepted;
    };
    // The accepted rows have a main output equal to the main input, mono or stereo, and a key that
    // is off, mono or stereo whatever the main width. Each refused row breaks one of these rules.
    const Case cases[] = {
        { "mono", Set::mono(), Set::mono(), Set::disabled(), true },
        { "stereo", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "stereo, mono key", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "stereo, stereo key", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "mono, stereo key", Set::mono(), Set::mono(), Set::stereo(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::disabled(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { "3-channel key", Set::stereo(), Set::stereo(), Set::createLCR(), false },
    };
    for (const auto& c : cases)
    {
        // makeLayout takes the sidechain before the output, while the rows list it last, so keep
        // the order of the arguments here. The call just asks whether a layout is supported and
        // applies nothing, so the rows do not affect one another.
        EXPECT_EQ(instance->checkBusesLayoutSupported(vesk::testing::makeLayout(c.input, c.sidechain, c.output)), c.accepted) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------

struct ParameterCase
{
    const char* name;
    bool automatable;
    bool discrete;
    // Compared with the text at the reported default and with the text at the current value, so a
    // new instance that does not start at its defaults fails even if the default itself is right.
    const char* defaultText;
    const char* lowestText;  // at normalised 0
    const char* highestText; // at normalised 1
};

// The plug-in's parameters come first in host order; the framework's VST3 wrapper adds its
// program-change parameter after them.
constexpr int pluginParameters = static_cast<int>(vesk::params::numParameters);
// Program 0 is the default and program n is factory preset n - 1, hence one more program than
// there are presets.
constexpr int programCount = 1 + static_cast<int>(vesk::params::numFactoryPresets);

TEST(HostParameters, TwentyEightInHostOrderWithTheirFlagsAndTexts)
{
    // Rows are read by host index, so their order is the order hosts see and there must be a row
    // for each plug-in parameter. A parameter inserted in the middle shifts the rows after it and
    // the fixed indices checked below the loop. The micro sign is written as its two UTF-8 bytes,
    // which is why the texts are read with fromUTF8.
    const ParameterCase cases[] = {
        { "Mode", true, true, "BUS", "CLEAN", "(reserved)" },
        { "Threshold", true, false, "-18.0 dB", "-60.0 dB", "0.0 dB" },
        { "Ratio", true, false, "4.0:1", "1.0:1", "100.0:1" },
        { "Attack", true, false, "10.0 ms", "20 \xc2\xb5s", "250 ms" },
        { "Release", true, false, "120 ms", "5.00 ms", "2500 ms" },
        { "Knee", true, false, "6.0 dB", "0.0 dB", "24.0 dB" },
        { "Makeup", true, false, "+0.0 dB", "-12.0 dB", "+24.0 dB" },
        { "Mix", true, false, "100%", "0%", "100%" },
        { "Colour", true, false, "50%", "0%", "100%" },
        { "Sidechain HPF", true, false, "Off", "Off", "500 Hz" },
        { "Hold", true, false, "Off", "Off", "500 ms" },
        { "Range", true, false, "Off", "0.0 dB", "Off" },
        { "Lookahead", false, false, "Off", "Off", "20.0 ms" },
        { "Auto Makeup", true, true, "Off", "Off", "On" },
        { "Auto Release", true, true, "Off", "Off", "On" },
        { "RMS Detector", true, true, "Off", "Off", "On" },
        { "External Sidechain", true, true, "Off", "Off", "On" },
        { "Quality", false, true, "High Quality", "Performance", "High Quality 4x (reserved)" },
        { "Bypass", true, true, "Off", "Off", "On" },
        { "Duck", true, true, "Off", "Off", "On" },
        { "Duck Rate", true, true, "1/4", "1/8", "(reserved)" },
        { "Duck Depth", true, false, "100%", "0%", "100%" },
        { "Duck Length", true, false, "50%", "20%", "100%" },
        { "Duck Shape", true, true, "SMOOTH", "SMOOTH", "(reserved)" },
        { "Stereo Link", true, false, "100%", "0%", "100%" },
        { "Stereo Mode", true, true, "L/R", "L/R", "M/S" },
        { "Monitor", true, true, "Normal", "Normal", "Delta" },
        { "SC LPF", true, false, "Off", "1000 Hz", "Off" },
    };
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto& parameters = instance->getParameters();
    // The size is asserted before the loop and before the program parameter is read at index
    // pluginParameters, the last position.
    ASSERT_EQ(parameters.size(), pluginParameters + 1);
    for (int i = 0; i < pluginParameters; ++i)
    {
        const auto& c = cases[i];
        auto* p = parameters[i];
        EXPECT_EQ(p->getName(100), c.name) << "host index " << i;
        EXPECT_EQ(p->isAutomatable(), c.automatable) << c.name;
        EXPECT_EQ(p->isDiscrete(), c.discrete) << c.name;
        EXPECT_EQ(p->getText(p->getDefaultValue(), 100), juce::String::fromUTF8(c.defaultText)) << c.name;
        EXPECT_EQ(p->getText(p->getValue(), 100), juce::String::fromUTF8(c.defaultText)) << c.name << " (current)";
        EXPECT_EQ(p->getText(0.0f, 100), juce::String::fromUTF8(c.lowestText)) << c.name;
        EXPECT_EQ(p->getText(1.0f, 100), juce::String::fromUTF8(c.highestText)) << c.name;
        EXPECT_TRUE(p->getLabel().isEmpty()) << c.name << ": units belong in the value text";
    }
    // The stepped controls have as many steps as values.
    EXPECT_EQ(parameters[0]->getNumSteps(), 8);
    // Indices 17, 20 and 23 are Quality, Duck Rate and Duck Shape in the table above, and 0 is
    // Mode. Their top steps show a reserved text, so the step counts include values without a name
    // of their own.
    EXPECT_EQ(parameters[17]->getNumSteps(), 4);
    EXPECT_EQ(parameters[20]->getNumSteps(), 8);
    EXPECT_EQ(parameters[23]->getNumSteps(), 8);
    ASSERT_NE(instance->getBypassParameter(), nullptr);
    EXPECT_EQ(instance->getBypassParameter()->getName(100), "Bypass");
    // The program parameter, one step per program, named by them.
    auto* program = parameters[pluginParameters];
    EXPECT_EQ(program->getName(100), "Program");
    // With one step per program, normalised 0 is the first program and 1 the last, which the two
    // texts below confirm.
    EXPECT_EQ(program->getNumSteps(), programCount);
    EXPECT_EQ(program->getText(0.0f, 100), "Default");
    EXPECT_EQ(program->getText(1.0f, 100), vesk::params::factoryPresets.back().name);
}

// The fixed array decays to a pointer here, so the text is read up to its zero unit and must have
// one. The cast bridges the SDK's and the framework's 16-bit character types.
juce::String fromString128(const Steinberg::Vst::String128 text)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}

/** "Default", then the factory presets. */
juce::String expectedProgramName(int program)
{
    // The argument must lie between 0 and programCount - 1. Program 3, for example, reads
    // factoryPresets[2]; 0 is handled apart, since it would index before the first preset.
    return program == 0 ? vesk::params::defaultProgramName : vesk::params::factoryPresets[static_cast<size_t>(program - 1)].name;
}

/** The plug-in's component behind a hosted instance, for calls the framework's hosting does not make. */
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        // The instance calls this overload when it is hosted as a VST3. For any other kind of
        // instance the pointer stays null, so callers check it. The component is borrowed from the
        // instance: do not release it, and do not use it after the instance is gone.
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    instance.getExtensions(finder);
    return finder.component;
}

TEST(HostPrograms, TheProgramListIsDefaultThenTheFactoryPresets)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    auto* component = componentOf(*instance);
    ASSERT_NE(component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    // The program list is requested from the component itself, past the hosting layer. The query
    // adds a reference, which is released once the list has been read.
    ASSERT_EQ(component->queryInterface(Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**>(&units)), Steinberg::kResultOk);
    ASSERT_EQ(units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ(units->getProgramListInfo(0, list), Steinberg::kResultOk);
    EXPECT_EQ(list.programCount, programCount);
    for (int program = 0; program < list.programCount; ++program)
    {
        // The zeroed array means that a call which writes nothing reads back as an empty name, and
        // the comparison then fails instead of reading stale units.
        Steinberg::Vst::String128 name {};
        ASSERT_EQ(units->getProgramName(list.id, program, name), Steinberg::kResultOk);
        // A host's program-list scan rejects an empty name.
        EXPECT_EQ(fromString128(name), expectedProgramName(program)) << "program " << program;
    }
    units->release();

    // The same names are now read through the hosting's own program calls, so the module's list
    // and what a host application shows must agree.
    ASSERT_EQ(instance->getNumPrograms(), programCount);
    for (int program = 0; program < programCount; ++program)
        EXPECT_EQ(instance->getProgramName(program), expectedProgramName(program));
    EXPECT_EQ(instance->getCurrentProgram(), 0);
}

/** Counts, per host parameter, the gestures the plug-in sends the host. They arrive from the
    plug-in's message thread. */
struct HostGestures : juce::AudioProcessorListener
{
    // Atomic because the callbacks and the test's reads can fall on different threads. The extra
    // slot belongs to the program parameter that follows the plug-in's own.
    std::array<std::atomic<int>, pluginParameters + 1> begins {}, ends {};

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { count(begins, i); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { count(ends, i); }

    static void count(std::array<std::atomic<int>, pluginParameters + 1>& counts, int i)
    {
        // An index outside the arrays is dropped, so an unexpected callback cannot write out of
        // bounds. It is also not counted, so it does not show up in any total.
        if (i >= 0 && i < static_cast<int>(counts.size()))
            ++counts[static_cast<size_t>(i)];
    }
    // Serves as the condition of the wait in the test. Ends are summed and not begins, so reaching
    // the number means that the gestures are complete. The program parameter's slot is part of the
    // sum.
    int totalEnds() const
    {
        int total = 0;
        for (const auto& n : ends)
            total += n.load();
        return total;
    }
    void clear()
    {
        for (auto* counts : { &begins, &ends })
            for (auto& n : *counts)
                n = 0;
    }
};

// A host choosing a program from its list: the plug-in sets the program's values and tells the
// host of each parameter that moved inside a gesture of its own, so the host can record it.
TEST(HostPrograms, ChoosingOneSetsItsValuesWithOneGesturePerParameterChanged)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto& parameters = instance->getParameters();
    ASSERT_EQ(parameters.size(), pluginParameters + 1);
    HostGestures gestures;
    // The gestures object is declared after the instance and so is destroyed before it. It has to
    // be removed as a listener at the end of the test, or the instance would keep a dangling
    // pointer.
    instance->addListener(&gestures);

    // Through every factory preset, then back to the defaults.
    std::vector<int> order;
    // The default program goes last because a new instance already holds it, and choosing it first
    // would move nothing. In this order each step starts from the values of the program before.
    for (int program = 1; program < programCount; ++program)
        order.push_back(program);
    order.push_back(0);
    for (const int program : order)
    {
        SCOPED_TRACE(expectedProgramName(program).toStdString());
        std::vector<juce::String> expected;
        for (int i = 0; i < pluginParameters; ++i)
            expected.push_back(program == 0 ? parameters[i]->getText(parameters[i]->getDefaultValue(), 100)
                                            : juce::String::fromUTF8(vesk::params::factoryPresets[static_cast<size_t>(program - 1)]
                                                                         .texts[static_cast<size_t>(i)]));
        std::vector<bool> moves;
        int moving = 0;
        for (int i = 0; i < pluginParameters; ++i)
        {
            // Recorded before the program is chosen, since the old values are gone afterwards.
            // Movement is judged on the displayed text, the same form in which the expected values
            // are given.
            moves.push_back(parameters[i]->getText(parameters[i]->getValue(), 100) != expected[static_cast<size_t>(i)]);
            moving += moves.back() ? 1 : 0;
        }
        // With nothing moving, the wait below would be satisfied at once by zero gestures, and the
        // step would prove nothing.
        ASSERT_GT(moving, 0) << "every program differs from the one before";
        // The counts start from zero for each program. The 100 ms pump at the end of the previous
        // step gives late gestures time to arrive before they are wiped here.
        gestures.clear();

        instance->setCurrentProgram(program);
        EXPECT_TRUE(pumpMessagesUntil(3000, [&] { return gestures.totalEnds() >= moving; })) << gestures.totalEnds() << " of " << moving;
        pumpMessages(100.0); // nothing more may follow
        EXPECT_EQ(instance->getCurrentProgram(), program);
        for (int i = 0; i < pluginParameters; ++i)
        {
            const auto index = static_cast<size_t>(i);
            EXPECT_EQ(parameters[i]->getText(parameters[i]->getValue(), 100), expected[index]) << parameters[i]->getName(100);
            // A parameter that kept its value must have no gesture at all, and one that moved
            // exactly one begin and one end. A duplicate would make a host record the change
            // twice.
            EXPECT_EQ(gestures.begins[index].load(), moves[index] ? 1 : 0) << parameters[i]->getName(100);
            EXPECT_EQ(gestures.ends[index].load(), moves[index] ? 1 : 0) << parameters[i]->getName(100);
        }
    }
    instance->removeListener(&gestures);
}

// ---------------------------------------------------------------------------------------------

class HostAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = createInstance();
        ASSERT_NE(instance, nullptr);
        // Turns the sidechain bus on, so process finds four input channels. It comes before
        // prepareToPlay, which each test calls for itself, because the bus layout has to be
        // settled before the instance is prepared.
        instance->enableAllBuses();
    }

    /** CLEAN with a hard knee: the static curve is exactly threshold + (level - threshold) / ratio. */
    void useCleanHardKnee()
    {
        setFromText(*instance, "Mode", "CLEAN");
        setFromText(*instance, "Knee", "0");
        setFromText(*instance, "Colour", "0");
    }

    // GoogleTest builds a new fixture object for each test, so parameter changes made in one do
    // not carry over to the next.
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F(HostAudio, ASteadySineIsCompressedByTheStaticCurve)
{
    useCleanHardKnee();
    instance->prepareToPlay(sampleRate, blockSize);
    // These repeat the plug-in's defaults and are not set by the test, so a new default for
    // Threshold or Ratio has to be followed here. Makeup at 0 dB and Mix at 100% are relied on in
    // the same way.
    const double thresholdDb = -18.0, ratio = 4.0;
    // 1 kHz at 48 kHz puts a sample on every crest, so the detector sees the true peak; the
    // 2.5 ms peak window then holds the crest's reduction across the cycle.
    for (double peakDb : { -30.0, -12.0, -6.0, 0.0 })
    {
        // Clears what the previous level left in the detector and the gain, so each level settles
        // from rest.
        instance->reset();
        const auto input = sine(std::pow(10.0, peakDb / 20.0), 1000.0, 0.6);
        const auto output = process(*instance, input);
        // At or under the threshold the level passes unchanged, so -30 stays -30. Above it the
        // excess is divided by the ratio: -6 is 12 dB over, which becomes 3, giving -15. The
        // window measured is the last 0.2 s, long after the 10 ms default attack.
        const double expectedPeakDb = peakDb <= thresholdDb ? peakDb : thresholdDb + (peakDb - thresholdDb) / ratio;
        // A sine's RMS sits 3.01 dB under its peak.
        EXPECT_NEAR(rmsDb(output, 19200, 28800), expectedPeakDb + dbOf(std::sqrt(0.5)), 0.05) << "input peak " << peakDb << " dB";
    }
    instance->releaseResources();
}

TEST_F(HostAudio, TheSidechainBusKeysTheDetector)
{
    useCleanHardKnee();
    instance->prepareToPlay(sampleRate, blockSize);
    ASSERT_TRUE(instance->getBus(true, 1)->isEnabled());
    // At -30 dBFS the input is 12 dB under the default threshold, so it causes no reduction of its
    // own. Any reduction measured must come from the key.
    const auto quiet = sine(std::pow(10.0, -30.0 / 20.0), 1000.0, 0.6);
    const auto loudKey = sine(1.0, 500.0, 0.6); // 0 dBFS: 13.5 dB over the 4:1 curve
    const auto silentKey = std::vector<float>(quiet.size(), 0.0f);
    const double quietRmsDb = -30.0 + dbOf(std::sqrt(0.5));
    struct Case
    {
        const char* name;
        bool externalKey;
        const std::vector<float>* key;
        // Taken off the input's own RMS of -33.01 dB: the first row expects -46.51 dB and the
        // other two the input's level unchanged.
        double reductionDb;
    };
    const Case cases[] = {
        { "loud key ducks the quiet input", true, &loudKey, 13.5 },
        { "silent key leaves it alone", true, &silentKey, 0.0 },
        { "key ignored with external keying off", false, &loudKey, 0.0 },
    };
    for (const auto& c : cases)
    {
        parameterNamed(*instance, "External Sidechain")->setValue(c.externalKey ? 1.0f : 0.0f);
        process(*instance, std::vector<float>(blockSize, 0.0f)); // deliver the switch
        // Comes after the block that delivers the switch, so the reduction left by the row before
        // does not leak into this one.
        instance->reset();
        const auto output = process(*instance, quiet, *c.key);
        EXPECT_NEAR(rmsDb(output, 19200, 28800), quietRmsDb - c.reductionDb, 0.05) << c.name;
    }
    instance->releaseResources();
}

// ---------------------------------------------------------------------------------------------

/** Low-passed noise at about -30 dBFS (support/TestSignals.h): under the threshold, inside the
    oversampler's flat band. */
std::vector<float> lowBandNoise(double seconds, unsigned seed)
{
    // The generator is seeded by the caller, so a test gets the same noise on each run and a
    // failure can be repeated.
    std::mt19937 random(seed);
    return vesk::testing::lowBandNoise(static_cast<size_t>(seconds * sampleRate), sampleRate, random);
}

using vesk::testing::measureDelay;

/** The oversampler's round-trip delay at this rate, rounded as a host is told it. */
int oversamplerSamples(int factor)
{
    vesk::Oversampler oversampler;
    // Prepare comes first, then the factor, and the latency is read last, since it depends on
    // both. The figure comes from an engine object built here, not from the loaded module, so it
    // is an expectation independent of what the plug-in reports.
    oversampler.prepare(sampleRate);
    oversampler.setFactor(factor);
    return static_cast<int>(std::lround(vesk::oversamplerLatency(oversampler)));
}

class HostLatency : public HostAudio
{
protected:
    double measuredDelay()
    {
        const auto input = lowBandNoise(0.4, 11);
        const auto output = process(*instance, input);
        const int reported = instance->getLatencySamples();
        // The search covers 16 samples to either side of the report and never a negative lag. A
        // real delay farther off cannot be returned as itself, so the caller's comparison with the
        // report is meaningful just within that window.
        return measureDelay(input, output, std::max(0, reported - 16), reported + 16, static_cast<size_t>(0.1 * sampleRate));
    }

    /** Runs the host's message loop until the plug-in has reported `samples` of latency (its
        report travels through the host's restart handling on the message thread). */
    bool waitForLatency(int samples, double ms)
    {
        return pumpMessagesUntil(ms, [&] { return instance->getLatencySamples() == samples; });
    }
};

// The oversampler's delay is fractional and the report rounds it: half a sample, plus the
// estimate's own error of a few hundredths.
constexpr double delayTolerance = 0.6;

TEST_F(HostLatency, FollowsQualityAndLookaheadAndMatchesTheOutput)
{
    // Transparent: 1:1 leaves the signal untouched, so the output is the delayed input.
    setFromText(*instance, "Ratio", "1");
    setFromText(*instance, "Colour", "0");
    instance->prepareToPlay(sampleRate, blockSize);

    // Factor 2 stands for the default High Quality setting and factor 4 for High Quality 4x. With
    // the lookahead off, the oversampler is the whole latency.
    const int highQuality = oversamplerSamples(2);
    EXPECT_TRUE(waitForLatency(highQuality, 1000.0)) << "after prepare, with the default High Quality";
    EXPECT_NEAR(measuredDelay(), instance->getLatencySamples(), delayTolerance);

    setFromText(*instance, "Quality", "High Quality 4x");
    process(*instance, std::vector<float>(blockSize, 0.0f)); // the plug-in sees the change here
    const int fourTimes = oversamplerSamples(4);
    // If the two figures were equal, the wait below would pass on the old report without any
    // change having arrived.
    ASSERT_GT(fourTimes, highQuality);
    EXPECT_TRUE(waitForLatency(fourTimes, 1000.0)) << "after the quality change";
    EXPECT_NEAR(measuredDelay(), fourTimes, delayTolerance);

    // The lookahead is debounced: six 50 ms timer ticks with the control at rest.
    setFromText(*instance, "Lookahead", "5");
    process(*instance, std::vector<float>(blockSize, 0.0f));
    const double changedAt = juce::Time::getMillisecondCounterHiRes();
    // 150 ms cover about three of the six ticks, so a report that had already moved would mean the
    // debounce was skipped.
    pumpMessages(150.0);
    EXPECT_EQ(instance->getLatencySamples(), fourTimes) << "the lookahead reached the host before it settled";
    const int withLookahead = fourTimes + 240; // 5 ms at 48 kHz
    EXPECT_TRUE(waitForLatency(withLookahead, 2000.0)) << "after the lookahead rested";
    // The first of the six ticks can fall right after the change, so five whole periods are the
    // least that is certain: 5 times 50 ms is 250 ms.
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - changedAt, 250.0);
    EXPECT_NEAR(measuredDelay(), withLookahead, delayTolerance);

    // A new prepare at another rate reports the figure for that rate.
    instance->releaseResources();
    setFromText(*instance, "Quality", "Performance");
    setFromText(*instance, "Lookahead", "10");
    // The instance is released first, as a host does before changing the rate. The block run at 96
    // kHz lets the plug-in take up the new controls, and the second prepare is the one whose
    // report is checked. 10 ms at 96 kHz are 960 samples, with nothing added for oversampling.
    instance->prepareToPlay(96000.0, blockSize);
    process(*instance, std::vector<float>(blockSize, 0.0f));
    instance->releaseResources();
    instance->prepareToPlay(96000.0, blockSize);
    EXPECT_TRUE(waitForLatency(960, 1000.0)) << "10 ms at 96 kHz without oversampling; reported "
                                               << instance->getLatencySamples();
    instance->releaseResources();
}

// The plug-in's timer runs at 20 Hz.
constexpr double pluginTimerTickMs = 50.0;

TEST_F(HostLatency, AStateLoadedByTheHostBringsItsLookaheadToTheNextBlockAndTheReport)
{
    // Saved by another instance: transparent, with 20 ms of lookahead.
    juce::MemoryBlock state;
    {
        // The source lives in its own scope, so nothing but the saved bytes reaches the instance
        // under test.
        auto source = createInstance();
        ASSERT_NE(source, nullptr);
        source->prepareToPlay(sampleRate, blockSize);
        setFromText(*source, "Ratio", "1");
        setFromText(*source, "Colour", "0");
        setFromText(*source, "Lookahead", "20");
        // The block lets the plug-in see the new settings before they are saved.
        process(*source, std::vector<float>(blockSize, 0.0f));
        source->getStateInformation(state);
        source->releaseResources();
    }
    setFromText(*instance, "Ratio", "1");
    setFromText(*instance, "Colour", "0");
    instance->prepareToPlay(sampleRate, blockSize);
    const int highQuality = oversamplerSamples(2);
    // Pins the starting point: the report must hold the figure without lookahead before the load,
    // so the later change can come from nothing but the loaded state.
    ASSERT_TRUE(waitForLatency(highQuality, 1000.0)) << "lookahead off before the load";

    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const double loadedAt = juce::Time::getMillisecondCounterHiRes();
    const int withLookahead = highQuality + 960; // 20 ms at 48 kHz

    // The first block runs with the loaded lookahead; the report crosses the plug-in's message
    // thread and the host's at once, without the debounce a moved control waits for (six ticks,
    // 300 ms). Three ticks of room for a loaded machine still tell the two apart.
    const auto input = lowBandNoise(0.25, 12);
    // The first block goes through before any messages are pumped, so it runs before the new
    // latency can be reported. If it still used the old lookahead, its output would carry the
    // wrong delay.
    auto output = process(*instance, std::vector<float>(input.begin(), input.begin() + blockSize));
    // The time allowed is what is left until 150 ms after the load, so the time spent on the first
    // block counts against it. A debounced report would take at least 250 ms and miss the limit.
    EXPECT_TRUE(waitForLatency(withLookahead, loadedAt + 3.0 * pluginTimerTickMs - juce::Time::getMillisecondCounterHiRes()))
        << "reported " << instance->getLatencySamples() << " "
        << juce::Time::getMillisecondCounterHiRes() - loadedAt << " ms after the load";
    const auto rest = process(*instance, std::vector<float>(input.begin() + blockSize, input.end()));
    // Both parts went through the same instance without a reset, so the joined output is one
    // continuous stream: 480 plus 11520 samples, the full 0.25 s of input.
    output.insert(output.end(), rest.begin(), rest.end());
    // Any lag from none to beyond the loaded one: the old latency would show as itself.
    EXPECT_NEAR(measureDelay(input, output, 0, withLookahead + 64, 0), withLookahead, delayTolerance);
    instance->releaseResources();
}

TEST_F(HostAudio, TailFollowsReleaseAndAutoRelease)
{
    instance->prepareToPlay(sampleRate, blockSize);
    // The default release is 120 ms with auto release off, and 1.6 s equals one second plus five
    // releases. The last check fits the same sum: 1 + 5 * 0.005 = 1.025. The tolerance is one
    // sample.
    EXPECT_NEAR(instance->getTailLengthSeconds(), 1.6, 1.0 / sampleRate);
    setFromText(*instance, "Release", "2500");
    parameterNamed(*instance, "Auto Release")->setValue(1.0f);
    // Each tail is read after a block has run, so the plug-in has taken up the new settings. This
    // reading combines the longest release with auto release.
    process(*instance, std::vector<float>(blockSize, 0.0f));
    EXPECT_NEAR(instance->getTailLengthSeconds(), 30.0, 1.0 / sampleRate);
    setFromText(*instance, "Release", "5");
    parameterNamed(*instance, "Auto Release")->setValue(0.0f);
    setFromText(*instance, "Mode", "CLEAN");
    process(*instance, std::vector<float>(blockSize, 0.0f));
    EXPECT_NEAR(instance->getTailLengthSeconds(), 1.025, 1.0 / sampleRate);
    instance->releaseResources();
}

// ---------------------------------------------------------------------------------------------

TEST(HostState, RoundTripThroughASecondInstanceReproducesEveryParameter)
{
    auto first = createInstance();
    // Stays untouched and supplies the default texts that the random values have to differ from.
    auto fresh = createInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(fresh, nullptr);
    first->prepareToPlay(sampleRate, blockSize);

    // Random values, each moved onto a step the plug-in can store (through its own texts) and
    // kept away from the default, so a lost value cannot pass as restored.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto& parameters = first->getParameters();
    for (int i = 0; i < pluginParameters; ++i)
    {
        auto* p = parameters[i];
        const auto defaultText = fresh->getParameters()[i]->getText(fresh->getParameters()[i]->getValue(), 100);
        float value = p->getValueForText(p->getText(unit(random), 100));
        // Draws again until the displayed text differs. A two-position switch therefore always
        // ends on its other position, while a continuous control rarely needs a second draw.
        while (p->getText(value, 100) == defaultText)
            value = p->getValueForText(p->getText(unit(random), 100));
        p->setValue(value);
    }
    // Runs the settings through the plug-in before they are saved.
    process(*first, std::vector<float>(blockSize, 0.0f));

    juce::MemoryBlock state;
    first->getStateInformation(state);
    auto second = createInstance();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    ASSERT_EQ(second->getParameters().size(), parameters.size());
    for (int i = 0; i < pluginParameters; ++i)
    {
        auto* original = parameters[i];
        auto* restored = second->getParameters()[i];
        // Exact equality is asked for, which works because the values were taken through the
        // parameter's text and back before they were set. The loop leaves out the program
        // parameter.
        EXPECT_EQ(restored->getValue(), original->getValue()) << original->getName(100);
        EXPECT_EQ(restored->getText(restored->getValue(), 100), original->getText(original->getValue(), 100))
            << original->getName(100);
    }
    first->releaseResources();
}

// ---------------------------------------------------------------------------------------------

/** What the framework's VST3 hosting stores for an instance, around a component stream: its own
    binary-wrapped XML with the stream as base64. */
juce::MemoryBlock hostEnvelope(const std::string& componentStream)
{
    juce::XmlElement envelope("VST3PluginState");
    // The element names must be the ones the hosting looks up when it loads, or the stream is
    // never handed on. Only the component's part is written, without any controller state. The
    // framework's base64 form carries its own length prefix, so a standard encoder cannot replace
    // it.
    envelope.createNewChildElement("IComponent")
        ->addTextElement(juce::MemoryBlock(componentStream.data(), componentStream.size()).toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(envelope, out);
    return out;
}

void load(juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

using vesk::testing::parameterValues;

/** The values a fresh instance holds after loading what `instance` saves. */
std::vector<float> reloadedValues(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved;
    instance.getStateInformation(saved);
    auto fresh = createInstance();
    // An empty list never equals the values of a working instance, so a failed creation shows up
    // as a failed comparison in the caller.
    if (fresh == nullptr)
        return {};
    load(*fresh, saved);
    return parameterValues(*fresh);
}

TEST(HostState, HostileComponentStreamsAreRefusedOrLoadedFromTheirOwnBytes)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);
    // Fetched once and kept for the whole loop. It allows the sized stream to be handed to the
    // plug-in directly, without the hosting's envelope.
    auto* component = componentOf(*instance);
    ASSERT_NE(component, nullptr);
    // Away from the defaults and from the rows' values: neither a reset nor a partial load can
    // pass as a refusal.
    setFromText(*instance, "Threshold", "-24");
    setFromText(*instance, "Mix", "50");
    setFromText(*instance, "Release", "300");
    process(*instance, std::vector<float>(blockSize, 0.0f));
    // Loaded again before each attempt, so every row starts from these values and what one stream
    // leaves behind cannot affect the next.
    juce::MemoryBlock baseline;
    instance->getStateInformation(baseline);

    for (const auto& row : vesk::testing::hostileVst3Streams())
    {
        SCOPED_TRACE(row.name);
        // The framework's hosting hands the stream on without a size, which the wrapper reads
        // into a buffer it ends with a zero byte.
        load(*instance, baseline);
        const auto before = parameterValues(*instance);
        load(*instance, hostEnvelope(row.bytes));
        const auto after = parameterValues(*instance);
        if (row.accepted)
        {
            const auto& ids = vesk::params::hostOrder;
            // The list holds C strings, so each is turned into a string to compare characters and
            // not addresses. The position found serves as the parameter index, because the list is
            // in host order.
            const auto index = static_cast<int>(std::find_if(ids.begin(), ids.end(), [&](const char* id) {
                                                    return std::string(id) == row.id;
                                                }) - ids.begin());
            ASSERT_LT(index, instance->getParameters().size());
            auto* parameter = instance->getParameters()[index];
            // The expected text goes through the parameter's own parser, so both sides of the
            // comparison are normalised values and a change of range does not need new numbers
            // here.
            const float expected = parameter->getValueForText(juce::String(row.expectedValue));
            EXPECT_NEAR(parameter->getValue(), expected, 1e-6f)
                << row.id << " reads " << parameter->getText(parameter->getValue(), 100);
        }
        else
        {
            // Compares the whole list exactly, so a stream that is refused after some of its
            // values were already applied fails too.
            EXPECT_EQ(after, before) << "refused";
        }
        // Checks that what the plug-in saves after this stream describes the state it is really
        // in, for accepted and refused rows alike.
        EXPECT_EQ(reloadedValues(*instance), after) << "the save, loaded by a fresh instance";

        // Most hosts hand it on in a sized stream, which the wrapper copies into a block of
        // exactly its bytes: the same outcome, read back through the plug-in's save.
        load(*instance, baseline);
        vesk::testing::SizedStream sized(row.bytes);
        // The returned result is not checked. The outcome is judged by the values alone, which
        // must match those of the first route.
        component->setState(&sized);
        EXPECT_EQ(reloadedValues(*instance), after) << "through a sized stream";
    }
    instance->releaseResources();
}

} // namespace
