// Writes the seed corpus of the VST3 fuzz target into the folder given on the command line: the
// module's own component streams at its defaults and at a few fixed random settings, and the
// hostile streams of the host tests (support/Vst3Streams.h).

#include "fuzz/Vst3Module.h"
#include "support/Vst3Streams.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    {
        std::cerr << "cannot create " << folder << "\n";
        return 1;
    }

    std::vector<std::string> seeds;
    {
        vesk::fuzz::HostApplication host;
        vesk::fuzz::Vst3Module module(VESK_FUZZ_VST3_MODULE);
        vesk::fuzz::Vst3Plugin plugin(module, host);
        seeds.push_back(plugin.getState());
        std::mt19937 random(20240611);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        constexpr int settings = 4;
        for (int setting = 0; setting < settings; ++setting)
        {
            for (Steinberg::int32 i = 0; i < static_cast<Steinberg::int32>(plugin.values().size()); ++i)
                plugin.setValue(i, unit(random));
            seeds.push_back(plugin.getState());
        }
    }
    for (const auto& row : vesk::testing::hostileVst3Streams())
        seeds.push_back(row.bytes);

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "/seed_%03d", static_cast<int>(i));
        std::ofstream file(folder + name, std::ios::binary);
        file.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
        if (! file)
        {
            std::cerr << "cannot write " << folder << name << "\n";
            return 1;
        }
    }
    std::cout << "wrote " << seeds.size() << " seed streams into " << folder << "\n";
    return 0;
}
