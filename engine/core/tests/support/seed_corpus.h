// Fuzz seed corpora written by the tests themselves: with the named
// environment variable set a test (re)writes each seed; otherwise it checks
// that the committed seed is present and current.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace JxTest
{

// The fuzz corpus folder "<library>/fuzz/<name>/" of the test file `source`
// (pass __FILE__). A relative __FILE__ is relative to the build folder, which
// is one of the folders above the one the test runs in.
inline std::string SeedCorpusDir(const std::string& source, const char* name)
{
    const std::string dir = source.substr(0, source.rfind("/tests/")) + "/fuzz/" + name + "/";
    namespace fs = std::filesystem;
    if (fs::path(dir).is_absolute())
        return dir;
    std::error_code ec;
    for (fs::path base = fs::current_path(ec); !ec && !base.empty(); base = base.parent_path())
    {
        std::error_code missing;
        if (fs::is_directory(base / dir, missing))
            return (base / dir).string();
        if (base == base.parent_path())
            break;
    }
    return dir;
}

inline bool WritingSeeds(const char* envVar)
{
    return std::getenv(envVar) != nullptr;
}

// Writes the seed (when writing) or checks it against the committed file.
inline void CheckOrWriteSeed(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes,
                             const char* envVar)
{
    std::string path = dir + name;
    if (WritingSeeds(envVar))
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good()) << "cannot write seed " << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing seed " << path << " (run with " << envVar << "=1)";
    std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == bytes) << "stale seed " << path;
}

} // namespace JxTest
