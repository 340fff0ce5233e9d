/*
 * Turns a text image description into a texture or PNG file on disk. RunJxtImageMode reads the
 * text, has it drawn into RGBA pixels, encodes them and writes the result, stopping at the first
 * step that fails. JxtOfImage does the texture encoding by reordering the channels and handing a
 * single level to WriteJxt.
 */
#include "jxt/jxt_image.h"

#include "cli/tool_cli.h"
#include "image/image_description.h"
#include "image/png_writer.h"
#include "jxt/jxt_writer.h"

#include <strings.h>

std::vector<u8> JxtOfImage(const SDescribedImage& image)
{
    SJxtSpec spec;
    spec.m_FourCC = 'ARGB';
    spec.m_Width = image.m_Width;
    spec.m_Height = image.m_Height;
    SJxtData level;
    level.m_Bytes.resize(image.m_Rgba.size());
    for (size_t i = 0; i + 3 < image.m_Rgba.size(); i += 4)
    {
        // Red and blue trade places: a pixel of 10, 20, 30, 40 is stored as 30, 20, 10, 40.
        level.m_Bytes[i + 0] = image.m_Rgba[i + 2];
        level.m_Bytes[i + 1] = image.m_Rgba[i + 1];
        level.m_Bytes[i + 2] = image.m_Rgba[i + 0];
        level.m_Bytes[i + 3] = image.m_Rgba[i + 3];
    }
    return WriteJxt(spec, {level});
}

int RunJxtImageMode(int argc, char** argv)
{
    const JxToolCli::CTool tool("jxjxt", "usage: jxjxt --image <description.txt> <out.jxt|out.png>\n"
                                         "Draws a text image description into a one-level ARGB .jxt or a PNG.\n");
    if (JxToolCli::WantsHelp(argc, argv))
    {
        return tool.Help();
    }
    // The mode word counts as argv[0], so three arguments mean the mode, the description and the
    // output.
    if (argc != 3)
    {
        return tool.BadArgument(argc > 3 ? argv[3] : "",
                                argc > 3 ? "unexpected" : "a description and an output file are needed");
    }
    std::string text, error;
    if (!JxToolCli::ReadFile(argv[1], text, &error))
    {
        return tool.Fail(error);
    }
    SDescribedImage image;
    if (!DrawImageDescription(text, &image, &error))
    {
        return tool.BadArgument(argv[1], error);
    }
    const std::string out = argv[2];
    // Case is ignored, so "a.PNG" is a PNG, but a bare ".png" is too short to count. Every other
    // name gets the texture format.
    const bool png = out.size() > 4 && strcasecmp(out.c_str() + out.size() - 4, ".png") == 0;
    const std::vector<u8> bytes = png ? WritePng(image.m_Width, image.m_Height, image.m_Rgba, true) : JxtOfImage(image);
    // This catches a failed PNG encoding; WriteJxt always returns at least its 8 header bytes.
    if (bytes.empty())
    {
        return tool.Fail("cannot encode " + out);
    }
    if (!JxToolCli::WriteFile(out, bytes.data(), bytes.size(), &error))
    {
        return tool.Fail(error);
    }
    return JxToolCli::EXIT_OK;
}
