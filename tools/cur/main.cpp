// jxcur: writes a Windows cursor file from a text description
// (cur/cur_writer.h).
//
//   jxcur <description.txt> <out.cur>
#include "cli/tool_cli.h"
#include "cur/cur_writer.h"

namespace
{

const JxToolCli::CTool kTool("jxcur", "usage: jxcur <description.txt> <out.cur>\n"
                                      "Writes a Windows cursor file (.cur) from a text description: images of 1, 4,\n"
                                      "8, 24 or 32 bits per pixel or PNG, each a palette of characters and rows of\n"
                                      "them (tools/cur/cur_writer.h).\n");

} // namespace

// Help is looked for before the arguments are counted, so it works with any number of them. The
// output is written only after parsing and encoding have succeeded, so a bad description leaves an
// existing file alone.
int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    // The count includes the program's own name. argv[3] is the first argument too many.
    if (argc != 3)
        return kTool.BadArgument(argc > 3 ? argv[3] : "",
                                 argc > 3 ? "unexpected" : "a description and an output file are needed");
    std::string text, error;
    if (!JxToolCli::ReadFile(argv[1], text, &error))
        return kTool.Fail(error);
    std::vector<SCurImage> images;
    std::vector<u8> bytes;
    // Mistakes in the description name its path and exit with 2, while files that cannot be read
    // or written exit with 1.
    if (!ParseCurDescription(text, &images, &error) || !WriteCur(images, &bytes, &error))
        return kTool.BadArgument(argv[1], error);
    if (!JxToolCli::WriteFile(argv[2], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return JxToolCli::EXIT_OK;
}
