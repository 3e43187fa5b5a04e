// vesk-snapshot: renders the plug-in's face into a PNG without a window.
//
//   vesk-snapshot [options] OUTPUT.png [id=text ...]
//
// Parameters are set by id with the texts a host accepts, exactly as vesk-render takes them; the
// editor binds them to its panel as in a host, and the panel paints into an image.

#include "CommandLine.h"
#include "FaceSnapshot.h"

#include "editor/VeskEditor.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using vesk::tools::Failure;
using vesk::tools::parseInteger;
using vesk::tools::parseNumber;
using vesk::tools::snapshotSilenceDb;

// The right channels sit a little lower, as real stereo material does.
constexpr float rightBelowLeftDb = 1.5f;

// Filled by parseArguments and read by run: where the PNG goes, and everything that decides how
// the face looks. Options left out on the command line keep the defaults FaceSnapshot gives them.
struct Options
{
    juce::String output;
    vesk::tools::FaceSnapshot face;
};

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
           "  --setup             the display shows the setup row\n"
           "  --field ID=TEXT     the typed-entry field open on a value (threshold, ratio, attack, release,\n"
           "                      makeup, mix, lookahead, hold, range, colour, schpf, duckdepth,\n"
           "                      ducklength) holding TEXT; an unreadable TEXT shows marked\n"
           "  --preset NAME|FILE  load a factory preset or a preset file first (id=text changes it)\n"
           "  --slot A|B          the live one of the A/B pair, the other at the defaults\n"
           "                      (default: B holds what A holds)\n"
           "  --menu open|save    the plug-in menu open, or its \"Save preset\" name prompt\n";
}

// Turns the three readings of --meters into the five the face needs, deriving each right channel
// from the level typed for the left. Any failure throws a Failure quoting the whole text, so the
// caller never gets half-parsed meters.
vesk::tools::SnapshotMeters parseMeters(const std::string& text)
{
    juce::StringArray parts;
    parts.addTokens(juce::String(text), ",", "");
    float inputDb = 0.0f, outputDb = 0.0f, reductionDb = 0.0f;
    // The order here is the order of the numbers on the command line; the loop below writes the
    // i-th part through the i-th pointer.
    float* targets[] { &inputDb, &outputDb, &reductionDb };
    // A wrong number of parts leaves ok false, so the loop never runs and no missing part is read.
    // The first unreadable part stops it in the same way.
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i)
        ok = parseNumber(parts[i].trim().toStdString(), *targets[i]);
    // The limits apply to the levels as typed, before the right channels are lowered.
    if (! ok || inputDb < snapshotSilenceDb || inputDb > 24.0f || outputDb < snapshotSilenceDb || outputDb > 24.0f
        || reductionDb < 0.0f || reductionDb > 60.0f)
        throw Failure { "--meters expects IN_DB,OUT_DB,GR_DB (levels -100 to 24 dBFS, reduction 0 to 60 dB), got '" + text + "'", 2 };
    // Order: input left, input right, output left, output right, then reduction. "-12,-14,3" gives
    // -12, -13.5, -14, -15.5 and 3.
    return { { inputDb, inputDb - rightBelowLeftDb, outputDb, outputDb - rightBelowLeftDb }, reductionDb };
}

// Walks the arguments once. Options are matched first, so they may stand before or after
// OUTPUT.png; the first argument that is no option becomes the output, and later ones go to
// addParameterArgument. When an option with a value is repeated, the last one wins.
Options parseArguments(int argc, char** argv)
{
    Options options;
    // Holds at most one entry, the output path, since further plain arguments become parameters.
    std::vector<std::string> positional;
    vesk::tools::ArgumentWalker arguments(argc, argv, printUsage);
    while (arguments.next())
    {
        const std::string& arg = arguments.argument();
        if (arg == "--width")
        {
            // parseInteger writes straight into the options, and the range test runs only if it
            // succeeded. The limits come from the editor, but the message and the usage text spell
            // out 804 and 2144, so they must be changed together.
            const std::string text = arguments.value("--width");
            if (! parseInteger(text, options.face.width) || options.face.width < vesk::VeskEditor::minWidth
                || options.face.width > vesk::VeskEditor::maxWidth)
                throw Failure { "--width expects a whole number from 804 to 2144, got '" + text + "'", 2 };
        }
        else if (arg == "--scale")
        {
            // Compared as text, so "2.0" or "02" is refused although it means the same number.
            const std::string text = arguments.value("--scale");
            if (text != "1" && text != "2")
                throw Failure { "--scale expects 1 or 2, got '" + text + "'", 2 };
            options.face.scale = text == "2" ? 2 : 1;
        }
        else if (arg == "--drawer")
        {
            // The face takes the drawer as a page index: 0 for sidechain, 1 for duck, and -1 for
            // no page open.
            const std::string text = arguments.value("--drawer");
            if (text == "closed")
                options.face.drawer = -1;
            else if (text == "sidechain")
                options.face.drawer = 0;
            else if (text == "duck")
                options.face.drawer = 1;
            else
                throw Failure { "--drawer expects closed, sidechain or duck, got '" + text + "'", 2 };
        }
        else if (arg == "--meters")
            options.face.meters = parseMeters(arguments.value("--meters"));
        else if (arg == "--key-history")
        {
            // The accepted names come from the shared pattern list; the message and the usage text
            // repeat them by hand and need the same edit when a pattern is added.
            const std::string text = arguments.value("--key-history");
            if (std::find(std::begin(vesk::tools::keyHistoryPatterns), std::end(vesk::tools::keyHistoryPatterns), text)
                == std::end(vesk::tools::keyHistoryPatterns))
                throw Failure { "--key-history expects silent, steady, pulses or ramp, got '" + text + "'", 2 };
            options.face.keyHistory = juce::String(text);
        }
        else if (arg == "--duck-phase")
        {
            const std::string text = arguments.value("--duck-phase");
            if (! parseNumber(text, options.face.duckPhase) || options.face.duckPhase < 0.0f || options.face.duckPhase > 1.0f)
                throw Failure { "--duck-phase expects a number from 0 to 1, got '" + text + "'", 2 };
        }
        else if (arg == "--bypassed")
            options.face.bypassed = true;
        else if (arg == "--key-connected")
            options.face.keyConnected = true;
        else if (arg == "--setup")
            options.face.setup = true;
        else if (arg == "--field")
        {
            const juce::String text = juce::String::fromUTF8(arguments.value("--field").c_str());
            if (! text.containsChar('='))
                throw Failure { "--field expects ID=TEXT, got '" + text.toStdString() + "'", 2 };
            // Splits at the first '=' only, so the text may contain more of them: "ratio=4=1"
            // gives the id "ratio" and the text "4=1". "mix=" gives an empty text. The id isn't
            // checked against the known fields here.
            options.face.fieldId = text.upToFirstOccurrenceOf("=", false, false);
            options.face.fieldText = text.fromFirstOccurrenceOf("=", false, false);
        }
        else if (arg == "--preset")
            options.face.preset = juce::String::fromUTF8(arguments.value("--preset").c_str());
        else if (arg == "--slot")
        {
            const std::string text = arguments.value("--slot");
            if (text != "A" && text != "B")
                throw Failure { "--slot expects A or B, got '" + text + "'", 2 };
            options.face.slot = juce::String(text);
        }
        else if (arg == "--menu")
        {
            const std::string text = arguments.value("--menu");
            if (text != "open" && text != "save")
                throw Failure { "--menu expects open or save, got '" + text + "'", 2 };
            options.face.menu = juce::String(text);
        }
        else if (arguments.isOption())
            arguments.refuseOption();
        else if (positional.empty())
            positional.push_back(arg);
        else
            vesk::tools::addParameterArgument(arg, "after OUTPUT.png", options.face.parameters);
    }
    // Can only be tested after the loop, because the output may follow any number of options.
    if (positional.empty())
        throw Failure { "OUTPUT.png is required (see --help)", 2 };
    // Read as UTF-8 so that paths with non-ASCII characters survive. The ending is compared
    // without regard to case, so "face.PNG" passes.
    options.output = juce::String::fromUTF8(positional[0].c_str());
    if (! options.output.endsWithIgnoreCase(".png"))
        throw Failure { "OUTPUT must end in .png: " + options.output.toStdString(), 2 };
    return options;
}

// Encodes the image inside a callback that writeOutputFile hands the file to; the callback reports
// failure by returning false.
void writePng(const juce::Image& image, const juce::String& path)
{
    vesk::tools::writeOutputFile(path, ".png", [&](const juce::File& file) {
        // JUCE opens an existing file at its end instead of emptying it, so this relies on being
        // given a new or empty file.
        juce::FileOutputStream stream(file);
        if (! stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        const bool written = png.writeImageToStream(image, stream);
        // The stream buffers its writes, so a full disk may only show when the buffer is pushed
        // out. The status is therefore read after the flush, and both it and the encoder's result
        // must be good.
        stream.flush();
        return written && ! stream.getStatus().failed();
    });
}

// Arguments are parsed before JUCE starts, so a bad command line fails without bringing up the GUI
// framework. The framework object must outlive the drawing and the image, which is why it is
// declared ahead of them.
int run(int argc, char** argv)
{
    const Options options = parseArguments(argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const auto image = vesk::tools::drawFaceSnapshot(options.face);
    writePng(image, options.output);
    // Reached only once writePng has returned without throwing; the size is taken from the
    // finished image, not from the options.
    std::printf("%s: %d x %d pixels\n", options.output.toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
} // namespace

// All work, parsing included, happens inside the callback, so every Failure thrown above passes
// through runTool, whose result becomes the exit code.
int main(int argc, char** argv)
{
    return vesk::tools::runTool("vesk-snapshot", [&] { return run(argc, argv); });
}
