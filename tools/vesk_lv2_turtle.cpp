// vesk-lv2-turtle DSP_TTL: corrects the LV2 bundle's dsp.ttl after the framework's helper has
// written it (a post-build step of the LV2 target). Each correction is made from the text's
// structure, so running it twice changes nothing the second time.
//
// - The plug-in's class: the framework writes the bare lv2:Plugin; the plug-in is filed as a
//   compressor, the LV2 class matching its "Fx|Dynamics" category.
// - The "Sidechain" group's ports (the processor's second input bus) are marked as side-chain
//   inputs, so hosts offer them as a key input rather than as two more main inputs.
// - Scale points of stepped parameters: the framework writes their values normalised to 0..1,
//   while the parameters' minimum, maximum, default and the values hosts send are real (a mode
//   index 0..7). A host picking "FET" from its list would send 0.29 and get CLEAN. Each point's
//   value becomes minimum + k * (maximum - minimum) / (points - 1).
// - The maintainer's homepage and mail links are dropped: with no vendor web address or e-mail
//   the framework writes them as empty references, which resolve to the Turtle file itself.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

namespace
{
bool replaceFirst(std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

void removeAll(std::string& text, const std::string& piece)
{
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
}

std::string numberText(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

/** Rewrites the scale point values of one parameter statement; false if it has scale points
    but no minimum and maximum to place them with. */
bool placeScalePoints(std::string& statement)
{
    if (statement.find("lv2:scalePoint") == std::string::npos)
        return true;
    std::smatch minimum, maximum;
    if (! std::regex_search(statement, minimum, std::regex("lv2:minimum (\\S+)"))
        || ! std::regex_search(statement, maximum, std::regex("lv2:maximum (\\S+)")))
        return false;
    const double low = std::stod(minimum[1]), high = std::stod(maximum[1]);

    const std::regex value("rdf:value [^ ;]+");
    const auto count = std::distance(std::sregex_iterator(statement.begin(), statement.end(), value), std::sregex_iterator());
    std::string placed;
    auto from = statement.cbegin();
    long k = 0;
    for (std::sregex_iterator it(statement.begin(), statement.end(), value), end; it != end; ++it, ++k)
    {
        placed.append(from, it->prefix().second);
        const double real = count > 1 ? low + static_cast<double>(k) * (high - low) / static_cast<double>(count - 1) : low;
        placed += "rdf:value " + numberText(real);
        from = it->suffix().first;
    }
    placed.append(from, statement.cend());
    statement = placed;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vesk-lv2-turtle DSP_TTL\n";
        return 2;
    }
    const std::string path = argv[1];
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string ttl = buffer.str();
    if (! in || ttl.empty())
    {
        std::cerr << "vesk-lv2-turtle: cannot read " << path << "\n";
        return 1;
    }

    // The first bare class statement is the plug-in's own: parameters and groups come first,
    // each with a class of its own.
    if (ttl.find("lv2:CompressorPlugin") == std::string::npos
        && ! replaceFirst(ttl, "\ta lv2:Plugin ;\n", "\ta lv2:Plugin , lv2:CompressorPlugin ;\n"))
    {
        std::cerr << "vesk-lv2-turtle: no plug-in class statement in " << path << "\n";
        return 1;
    }

    const std::string sidechainGroup = "\t\tpg:group plug:input_group_2 ;\n";
    const std::string sidechainProperty = "\t\tlv2:portProperty lv2:isSideChain ;\n";
    if (ttl.find(sidechainGroup) == std::string::npos)
    {
        std::cerr << "vesk-lv2-turtle: no sidechain port group in " << path << "\n";
        return 1;
    }
    if (ttl.find("lv2:isSideChain") == std::string::npos)
        for (auto at = ttl.find(sidechainGroup); at != std::string::npos; at = ttl.find(sidechainGroup, at))
        {
            at += sidechainGroup.size();
            ttl.insert(at, sidechainProperty);
        }

    // Statements are separated by blank lines.
    std::string corrected;
    for (size_t start = 0; start < ttl.size();)
    {
        const auto end = ttl.find("\n\n", start);
        const size_t stop = end == std::string::npos ? ttl.size() : end + 2;
        std::string statement = ttl.substr(start, stop - start);
        if (statement.find("a lv2:Parameter ;") != std::string::npos && ! placeScalePoints(statement))
        {
            std::cerr << "vesk-lv2-turtle: scale points without a range in " << path << ":\n" << statement;
            return 1;
        }
        corrected += statement;
        start = stop;
    }
    ttl = corrected;

    removeAll(ttl, "\t\tfoaf:homepage <> ;\n");
    removeAll(ttl, "\t\tfoaf:mbox <> ;\n");

    std::ofstream out(path, std::ios::trunc);
    out << ttl;
    if (! out)
    {
        std::cerr << "vesk-lv2-turtle: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
