// jxcur: writes a Windows cursor file from a text description
// (cur/cur_writer.h).
//
//   jxcur <description.txt> <out.cur>
#include "cur/cur_writer.h"
#include "jxt/jxt_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: jxcur <description.txt> <out.cur>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "jxcur: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<SCurImage> images;
    std::vector<u8> bytes;
    std::string error;
    if (!ParseCurDescription(text, &images, &error) || !WriteCur(images, &bytes, &error))
    {
        std::fprintf(stderr, "jxcur: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (!WriteFileBytes(argv[2], bytes))
    {
        std::fprintf(stderr, "jxcur: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
