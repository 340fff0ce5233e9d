// jxxmlc: compiles text XML into ".xmc" and prints ".xmc" files as text.
//
//   jxxmlc compile <input.xml> <output.xmc> [--swapped-header]
//   jxxmlc print <input.xmc> [--names <source.xml>]
#include "xmlc/xmlc.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
bool ReadFile(const char* path, std::vector<u8>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const char* path, const std::vector<u8>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.flush();
    return bool(out);
}

int Usage()
{
    std::fprintf(stderr, "usage: jxxmlc compile <input.xml> <output.xmc> [--swapped-header]\n"
                         "       jxxmlc print <input.xmc> [--names <source.xml>]\n");
    return 2;
}

int Compile(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    SXmlcOptions options;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--swapped-header") == 0)
            options.m_SwappedHeader = true;
        else
            return Usage();
    }
    std::vector<u8> text;
    if (!ReadFile(argv[2], text))
    {
        std::fprintf(stderr, "jxxmlc: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<u8> xmc;
    std::string error;
    if (!XmlcCompile(text.data(), text.size(), xmc, error, options))
    {
        std::fprintf(stderr, "jxxmlc: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (!WriteFile(argv[3], xmc))
    {
        std::fprintf(stderr, "jxxmlc: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

int Print(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--names") == 0))
        return Usage();
    std::vector<u8> bytes;
    if (!ReadFile(argv[2], bytes) || bytes.size() > 0xFFFFFFFFu)
    {
        std::fprintf(stderr, "jxxmlc: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::string> names;
    if (argc == 5)
    {
        std::vector<u8> source;
        if (!ReadFile(argv[4], source) || !XmlcCollectNames(source.data(), source.size(), names))
        {
            std::fprintf(stderr, "jxxmlc: cannot read names from %s\n", argv[4]);
            return 1;
        }
    }
    CKMemoryFile file;
    u8 empty = 0;
    if (!file.OpenMemory(bytes.empty() ? &empty : bytes.data(), u32(bytes.size()), u32(bytes.size()), 1, 0, argv[2]))
    {
        std::fprintf(stderr, "jxxmlc: cannot read %s\n", argv[2]);
        return 1;
    }
    CKXmlNodeLite document;
    if (!document.Load(&file))
    {
        std::fprintf(stderr, "jxxmlc: %s is not a compiled XML document (version %u)\n", argv[2],
                     unsigned(kXmlLiteVersion));
        return 1;
    }
    std::string text;
    XmlcPrint(document, text, argc == 5 ? &names : nullptr);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    if (std::strcmp(argv[1], "compile") == 0)
        return Compile(argc, argv);
    if (std::strcmp(argv[1], "print") == 0)
        return Print(argc, argv);
    return Usage();
}
