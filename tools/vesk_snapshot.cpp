// vesk-snapshot: renders the plug-in's face into a PNG without a window.
//
//   vesk-snapshot [options] OUTPUT.png [id=text ...]
//
// Parameters are set by id with the texts a host accepts, exactly as vesk-render takes them; the
// editor binds them to its panel as in a host, and the panel paints into an image.

#include "CommandLine.h"
#include "RenderSession.h"

#include "editor/VeskEditor.h"
#include "face/MainFace.h"
#include "params/ParameterIds.h"
#include "processor/VeskProcessor.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace
{
using vesk::tools::Failure;
using vesk::tools::parseInteger;
using vesk::tools::parseNumber;

constexpr int defaultWidth = 1072;
constexpr float silenceDb = -100.0f;

struct MeterReadings
{
    float inputDb = silenceDb;
    float outputDb = silenceDb;
    float reductionDb = 0.0f;
};

struct Options
{
    juce::String output;
    int width = defaultWidth;
    int scale = 1;
    int drawer = -1; // -1 closed, else the page
    std::optional<MeterReadings> meters;
    juce::String keyHistory = "silent";
    float duckPhase = 0.3f;
    bool bypassed = false;
    bool keyConnected = false;
    bool setup = false;
    vesk::tools::ParameterTexts parameters;
};

const char* const historyPatterns[] { "silent", "steady", "pulses", "ramp" };

void printUsage(std::ostream& out)
{
    out << "usage: vesk-snapshot [options] OUTPUT.png [id=text ...]\n"
           "  OUTPUT.png          the face as a PNG (written to a temporary file, then renamed)\n"
           "  id=text             a parameter by id, with the text a host accepts\n"
           "options:\n"
           "  --width N           window width, 804 to 2144 (default 1072)\n"
           "  --scale 1|2         device pixel scale (default 1)\n"
           "  --drawer PAGE       closed, sidechain or duck (default closed)\n"
           "  --meters IN,OUT,GR  fixed readings: input and output dBFS, gain reduction dB\n"
           "  --key-history P     key-level history: silent, steady, pulses or ramp (default silent)\n"
           "  --duck-phase X      position in the duck cycle, 0 to 1 (default 0.3)\n"
           "  --bypassed          the plug-in bypassed (as bypass=1)\n"
           "  --key-connected     a key signal is routed to the sidechain input\n"
           "  --setup             the display shows the setup row\n";
}

MeterReadings parseMeters(const std::string& text)
{
    juce::StringArray parts;
    parts.addTokens(juce::String(text), ",", "");
    MeterReadings m;
    float* targets[] { &m.inputDb, &m.outputDb, &m.reductionDb };
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i)
        ok = parseNumber(parts[i].trim().toStdString(), *targets[i]);
    if (! ok || m.inputDb < silenceDb || m.inputDb > 24.0f || m.outputDb < silenceDb || m.outputDb > 24.0f
        || m.reductionDb < 0.0f || m.reductionDb > 60.0f)
        throw Failure { "--meters expects IN_DB,OUT_DB,GR_DB (levels -100 to 24 dBFS, reduction 0 to 60 dB), got '" + text + "'", 2 };
    return m;
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    vesk::tools::ArgumentWalker arguments(argc, argv);
    while (arguments.next())
    {
        const std::string& arg = arguments.argument();
        if (arguments.isHelp())
        {
            printUsage(std::cout);
            std::exit(0);
        }
        else if (arg == "--width")
        {
            const std::string text = arguments.value("--width");
            if (! parseInteger(text, options.width) || options.width < vesk::VeskEditor::minWidth
                || options.width > vesk::VeskEditor::maxWidth)
                throw Failure { "--width expects a whole number from 804 to 2144, got '" + text + "'", 2 };
        }
        else if (arg == "--scale")
        {
            const std::string text = arguments.value("--scale");
            if (text != "1" && text != "2")
                throw Failure { "--scale expects 1 or 2, got '" + text + "'", 2 };
            options.scale = text == "2" ? 2 : 1;
        }
        else if (arg == "--drawer")
        {
            const std::string text = arguments.value("--drawer");
            if (text == "closed")
                options.drawer = -1;
            else if (text == "sidechain")
                options.drawer = 0;
            else if (text == "duck")
                options.drawer = 1;
            else
                throw Failure { "--drawer expects closed, sidechain or duck, got '" + text + "'", 2 };
        }
        else if (arg == "--meters")
            options.meters = parseMeters(arguments.value("--meters"));
        else if (arg == "--key-history")
        {
            const std::string text = arguments.value("--key-history");
            if (std::find(std::begin(historyPatterns), std::end(historyPatterns), text) == std::end(historyPatterns))
                throw Failure { "--key-history expects silent, steady, pulses or ramp, got '" + text + "'", 2 };
            options.keyHistory = juce::String(text);
        }
        else if (arg == "--duck-phase")
        {
            const std::string text = arguments.value("--duck-phase");
            if (! parseNumber(text, options.duckPhase) || options.duckPhase < 0.0f || options.duckPhase > 1.0f)
                throw Failure { "--duck-phase expects a number from 0 to 1, got '" + text + "'", 2 };
        }
        else if (arg == "--bypassed")
            options.bypassed = true;
        else if (arg == "--key-connected")
            options.keyConnected = true;
        else if (arg == "--setup")
            options.setup = true;
        else if (arguments.isOption())
            throw Failure { "unknown option '" + arg + "'", 2 };
        else if (positional.empty())
            positional.push_back(arg);
        else
            vesk::tools::addParameterArgument(arg, "after OUTPUT.png", options.parameters);
    }
    if (positional.empty())
        throw Failure { "OUTPUT.png is required (see --help)", 2 };
    options.output = juce::String::fromUTF8(positional[0].c_str());
    if (! options.output.endsWithIgnoreCase(".png"))
        throw Failure { "OUTPUT must end in .png: " + options.output.toStdString(), 2 };
    return options;
}

/** One key-level point in dB at history position i of 800 (100 points per second). */
float historyLevel(const juce::String& pattern, int i)
{
    if (pattern == "steady")
        return -20.0f + 1.5f * std::sin(static_cast<float>(i) * 0.21f);
    if (pattern == "ramp")
        return -60.0f + 60.0f * static_cast<float>(i) / 799.0f;
    if (pattern == "pulses")
    {
        // A kick every half second (120 BPM) decaying into a -44 dB floor, with an off-beat snare.
        const int beat = i % 50;
        const float kick = -3.0f - 0.9f * static_cast<float>(beat);
        const float snare = (i / 50) % 2 == 1 ? -9.0f - 1.1f * static_cast<float>(beat) : silenceDb;
        const float floorDb = -44.0f + 2.0f * std::sin(static_cast<float>(i) * 0.7f);
        return std::max({ kick, snare, floorDb });
    }
    return silenceDb;
}

void applyReadings(vesk::CompPanel& panel, const Options& options)
{
    if (options.meters)
    {
        const auto& m = *options.meters;
        // The right channels sit a little lower, as real stereo material does.
        const float levels[] { m.inputDb, m.inputDb - 1.5f, m.outputDb, m.outputDb - 1.5f };
        for (size_t i = 0; i < panel.meters.size(); ++i)
        {
            panel.meters[i].level = levels[i];
            panel.meters[i].peak = std::min(levels[i] + 2.0f, 24.0f);
        }
        panel.inputHeldDb = m.inputDb;
        panel.outputHeldDb = m.outputDb;
        panel.grFast = panel.grPeak = panel.grSlow = m.reductionDb;
    }

    float held = silenceDb;
    for (int i = 0; i < vesk::CompPanel::historySize; ++i)
    {
        const float level = historyLevel(options.keyHistory, i);
        panel.keyHistory[static_cast<size_t>(i)] = level;
        if (i >= vesk::CompPanel::historySize - 100)
            held = std::max(held, level);
    }
    panel.keyHistoryWrite = 0;
    panel.keyHeldDb = held;
    panel.setDuckPhase(options.duckPhase, true);
}

void writePng(const juce::Image& image, const juce::String& path)
{
    vesk::tools::writeOutputFile(path, ".png", [&](const juce::File& file) {
        juce::FileOutputStream stream(file);
        if (! stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        const bool written = png.writeImageToStream(image, stream);
        stream.flush();
        return written && ! stream.getStatus().failed();
    });
}

int run(int argc, char** argv)
{
    const Options options = parseArguments(argc, argv);

    juce::ScopedJuceInitialiser_GUI framework;
    vesk::VeskProcessor processor;
    for (const auto& [id, text] : options.parameters)
    {
        const auto outcome = vesk::tools::setParameterFromTypedText(processor.valueTreeState, id, text);
        if (outcome.error.isNotEmpty())
            throw Failure { outcome.error.toStdString(), 2 };
        if (outcome.warning.isNotEmpty())
            std::fprintf(stderr, "vesk-snapshot: warning: %s\n", outcome.warning.toRawUTF8());
    }
    if (options.bypassed)
        vesk::tools::setParameterFromTypedText(processor.valueTreeState, vesk::params::id::bypass, "1");

    vesk::VeskEditor editor(processor);
    auto& panel = editor.panel;
    if (options.keyConnected)
    {
        editor.sidechainConnected = true;
        panel.setExtKey(panel.extKey, true);
    }
    panel.setDrawerState(options.drawer >= 0, std::max(0, options.drawer));
    panel.showSetup = options.setup;
    // Not on screen, so the external-key animation is already at its end.
    panel.extKeyAnim = panel.extKey ? 1.0f : 0.0f;
    applyReadings(panel, options);

    const int height = juce::roundToInt(static_cast<float>(options.width) * (vesk::layout::faceHeight + (panel.drawerOpen ? vesk::layout::drawerHeight : 0.0f))
                                        / vesk::layout::designWidth);
    panel.setSize(options.width, height);
    panel.resizeSettleTicks = 0;

    juce::Image image(juce::Image::ARGB, options.width * options.scale, height * options.scale, true);
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(options.scale)));
        vesk::face::paintPanel(g, panel);
    }
    writePng(image, options.output);
    std::printf("%s: %d x %d pixels\n", options.output.toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    return vesk::tools::runTool("vesk-snapshot", [&] { return run(argc, argv); });
}
