// jxxmlc: compiles text XML into ".xmc" and prints ".xmc" files as text.
//
//   jxxmlc compile <input.xml> <output.xmc> [--swapped-header]
//   jxxmlc print <input.xmc> [--names <source.xml>]
//   jxxmlc hashname <crc32 in hex> [<prefix>]
#include "cli/tool_cli.h"
#include "xmlc/xmlc.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Shared by the commands below, which report failures through it and return its result as the exit
// status.
const JxToolCli::CTool kTool("jxxmlc", "usage: jxxmlc compile <input.xml> <output.xmc> [--swapped-header]\n"
                                       "       jxxmlc print <input.xmc> [--names <source.xml>]\n"
                                       "       jxxmlc hashname <crc32 in hex> [<prefix>]\n"
                                       "Compiles text XML into the engine's .xmc form, or prints a .xmc file as\n"
                                       "indented text (element and attribute names from the source with --names),\n"
                                       "or finds a printable name (the prefix, then letters) with a given CRC-32.\n");

// Reads and compiles entirely in memory and writes last, so bad arguments or a failed compile
// never reach the output file.
int Compile(int argc, char** argv)
{
    if (argc < 4)
        return kTool.BadArgument(argv[1], "an input and an output file must follow");
    SXmlcOptions options;
    // Options start after the two file names. An unknown one stops the command before any file is
    // read.
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--swapped-header") == 0)
            options.m_SwappedHeader = true;
        else
            return kTool.BadArgument(argv[i], "unexpected");
    }
    std::vector<u8> text;
    std::string error;
    if (!JxToolCli::ReadFile(argv[2], text, &error))
        return kTool.Fail(error);
    std::vector<u8> xmc;
    if (!XmlcCompile(text.data(), text.size(), xmc, error, options))
        return kTool.Fail(std::string(argv[2]) + ": " + error);
    if (!JxToolCli::WriteFile(argv[3], xmc.data(), xmc.size(), &error))
        return kTool.Fail(error);
    return 0;
}

int Print(int argc, char** argv)
{
    if (argc < 3)
        return kTool.BadArgument(argv[1], "an input file must follow");
    // The order of these checks picks the message: a wrong word in the option's place is reported
    // first, then --names without a file, then anything extra. Only argument counts of 3 and 5 get
    // through, which is why 5 alone means --names below.
    if (argc > 3 && std::strcmp(argv[3], "--names") != 0)
        return kTool.BadArgument(argv[3], "unexpected");
    if (argc == 4)
        return kTool.BadArgument(argv[3], "a source file must follow");
    if (argc > 5)
        return kTool.BadArgument(argv[5], "unexpected");
    std::vector<u8> bytes;
    std::string error;
    if (!JxToolCli::ReadFile(argv[2], bytes, &error))
        return kTool.Fail(error);
    // OpenMemory is given the size as a u32, so a larger file would be cut short by the casts.
    if (bytes.size() > 0xFFFFFFFFu)
        return kTool.Fail(std::string(argv[2]) + " is larger than 4 GiB");
    std::vector<std::string> names;
    if (argc == 5)
    {
        std::vector<u8> source;
        if (!JxToolCli::ReadFile(argv[4], source, &error))
            return kTool.Fail(error);
        // The source is parsed before the compiled file is opened, so malformed XML ends the
        // command with nothing printed.
        if (!XmlcCollectNames(source.data(), source.size(), names))
            return kTool.Fail(std::string("cannot read names from ") + argv[4] + ": it is not well-formed XML");
    }
    CKMemoryFile file;
    u8 empty = 0;
    // An empty vector may return a null data pointer, so an empty input passes the address of a
    // real byte with size 0. The buffer is declared before the file object and therefore outlives
    // it.
    if (!file.OpenMemory(bytes.empty() ? &empty : bytes.data(), u32(bytes.size()), u32(bytes.size()), 1, 0, argv[2]))
        return kTool.Fail(std::string("cannot read ") + argv[2]);
    CKXmlNodeLite document;
    if (!document.Load(&file))
        return kTool.Fail(std::string(argv[2]) + " is not a compiled XML document (version " +
                          std::to_string(unsigned(kXmlLiteVersion)) + ")");
    std::string text;
    XmlcPrint(document, text, argc == 5 ? &names : nullptr);
    // Writes by length, so percent signs or zero bytes in the document are output as they are.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
int HashName(int argc, char** argv)
{
    if (argc < 3)
        return kTool.BadArgument(argv[1], "a CRC-32 in hexadecimal must follow");
    if (argc > 4)
        return kTool.BadArgument(argv[4], "unexpected");
    char* end = nullptr;
    const unsigned long value = std::strtoul(argv[2], &end, 16);
    // Rejects text without digits, trailing characters and values over 32 bits, where unsigned
    // long can hold them. "1F" and "0x1F" both give 31, while "1G" stops at the G and is refused.
    if (end == argv[2] || *end != 0 || value > 0xFFFFFFFFul)
        return kTool.BadArgument(argv[2], "not a CRC-32 in hexadecimal");
    std::string name;
    // Without a prefix argument the search starts from an empty one.
    if (!XmlcFindNameForHash(u32(value), argc == 4 ? argv[3] : "", name))
        return kTool.Fail(std::string("no name found for ") + argv[2]);
    std::printf("%s\n", name.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Help is tested before the argument count, so the missing-command error cannot hide it.
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 2)
        return kTool.BadArgument("", "a command is needed");
    // Commands receive the whole argument list, so their own arguments start at index 2 and
    // argv[1] remains available for error messages.
    if (std::strcmp(argv[1], "compile") == 0)
        return Compile(argc, argv);
    if (std::strcmp(argv[1], "print") == 0)
        return Print(argc, argv);
    if (std::strcmp(argv[1], "hashname") == 0)
        return HashName(argc, argv);
    return kTool.BadArgument(argv[1], "a command among compile, print and hashname");
}
