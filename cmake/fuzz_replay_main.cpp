// Replays every file of a corpus folder (or the files named on the command
// line) through a fuzz target once: "fuzz_replay_all <target> <corpus>...".
// Used where libFuzzer is not built, so the seed corpus runs as an ordinary
// regression test; one program holds every target of the build.
#include "fuzz_replay_targets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

static FuzzEntry FindTarget(const char* name)
{
    for (const JxFuzzReplayTarget* target = g_JxFuzzReplayTargets; target->m_Name != nullptr; ++target)
    {
        if (std::strcmp(target->m_Name, name) == 0)
        {
            return target->m_Run;
        }
    }
    return nullptr;
}

static int RunFile(FuzzEntry entry, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entry(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv)
{
    const FuzzEntry entry = argc > 1 ? FindTarget(argv[1]) : nullptr;
    if (entry == nullptr)
    {
        std::fprintf(stderr, "usage: %s <fuzz target> <corpus folder or file>...: no such target %s\n", argv[0],
                     argc > 1 ? argv[1] : "");
        return 1;
    }
    int count = 0;
    int failures = 0;
    for (int i = 2; i < argc; ++i)
    {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p))
        {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
            {
                if (e.is_regular_file())
                {
                    failures += RunFile(entry, e.path());
                    ++count;
                }
            }
        }
        else
        {
            failures += RunFile(entry, p);
            ++count;
        }
    }
    // An empty input is always worth one run as well.
    entry(nullptr, 0);
    std::printf("replayed %d inputs\n", count);
    if (count == 0)
    {
        std::fprintf(stderr, "empty corpus\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
