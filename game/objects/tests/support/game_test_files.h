// The text of a data or fixture file the objects' tests read from the tree.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace test_objects
{

// The whole file; a missing or empty file fails the test that asked.
inline std::string ReadObjectTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

} // namespace test_objects
