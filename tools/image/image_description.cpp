/*
 * Turns a text description into an RGBA pixel buffer, one line at a time. Each line is split into
 * words, the words after the command are sorted into numbers and colours, and the command is then
 * chosen by its name together with how many of each it got. Painting goes through SCanvas, which
 * borrows the output image and clips to its bounds. The size command must come first because it
 * allocates the buffer the others paint into. The first bad line ends the run, leaving in the
 * output whatever was painted before it.
 */
#include "image/image_description.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>

namespace
{

// Bounds the pixel buffer as well: 4096 x 4096 pixels of 4 bytes are 64 MiB.
constexpr s64 kMaxSize = 4096;

// Accepts exactly '#' and 6 or 8 hex digits. On failure some bytes of out may already be changed,
// so callers must look at the result first.
bool ParseColour(const std::string& text, u8 out[4])
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
    {
        return false;
    }
    // Opaque unless the text has a fourth pair, which overwrites this byte in the last turn of the
    // loop.
    out[3] = 255;
    // Here i steps over pairs, with the digits at i + 1 because of the '#': "#102030" gives i = 0,
    // 2, 4 and fills out[0] to out[2].
    for (size_t i = 0; i + 1 < text.size(); i += 2)
    {
        const std::string pair = text.substr(i + 1, 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        // The digit check is needed beside strtol, which would also take a sign or a leading
        // space, as in "+1".
        if (end == nullptr || *end != 0 || pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        {
            return false;
        }
        out[i / 2] = u8(v);
    }
    return true;
}

bool ParseInt(const std::string& text, s64* out)
{
    // Lets a '-' through at any place; strtoll then stops at a misplaced one, so "1-2" and a lone
    // "-" fail on *end below.
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos)
    {
        return false;
    }
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The range keeps sums such as x + w far from overflow. A number too long for strtoll comes
    // back as its largest or smallest value and is refused here too.
    if (*end != 0 || v < -1000000 || v > 1000000)
    {
        return false;
    }
    *out = v;
    return true;
}

struct SCanvas
{
    SDescribedImage* m_Image;

    void Put(s64 x, s64 y, const u8 colour[4])
    {
        if (x < 0 || y < 0 || x >= s64(m_Image->m_Width) || y >= s64(m_Image->m_Height))
        {
            return;
        }
        u8* p = m_Image->m_Rgba.data() + (size_t(y) * m_Image->m_Width + size_t(x)) * 4;
        std::copy(colour, colour + 4, p);
    }
    // Clips before looping, so a huge rectangle costs no more than the image. A zero or negative
    // width or height gives an empty range and paints nothing.
    void Rect(s64 x, s64 y, s64 w, s64 h, const u8 colour[4])
    {
        const s64 x0 = std::max<s64>(x, 0), y0 = std::max<s64>(y, 0);
        const s64 x1 = std::min<s64>(x + w, m_Image->m_Width), y1 = std::min<s64>(y + h, m_Image->m_Height);
        for (s64 j = y0; j < y1; ++j)
        {
            for (s64 i = x0; i < x1; ++i)
            {
                Put(i, j, colour);
            }
        }
    }
    // Shades by the position inside the rectangle, not inside the image, so a part cut off at an
    // edge does not shift the colours of the rest.
    void Gradient(s64 x, s64 y, s64 w, s64 h, const u8 from[4], const u8 to[4], bool vertical)
    {
        // One less than the length, so that the last pixel gets exactly the end colour. A length
        // of 1 would divide by zero; with steps raised to 1 it shows the start colour.
        const s64 steps = std::max<s64>((vertical ? h : w) - 1, 1);
        for (s64 j = 0; j < h; ++j)
        {
            for (s64 i = 0; i < w; ++i)
            {
                const s64 t = vertical ? j : i;
                u8 c[4];
                for (int k = 0; k < 4; ++k)
                {
                    // Adding steps / 2 rounds to the nearest value. From 0 to 255 over 5 pixels,
                    // the middle one is (0 * 2 + 255 * 2 + 2) / 4 = 128.
                    c[k] = u8((s64(from[k]) * (steps - t) + s64(to[k]) * t + steps / 2) / steps);
                }
                Put(x + i, y + j, c);
            }
        }
    }
};

} // namespace

bool DrawImageDescription(const std::string& text, SDescribedImage* out, std::string* error)
{
    *out = SDescribedImage();
    SCanvas canvas{out};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Captures number by reference, so the message carries the line being read at the moment of
    // the failure.
    auto fail = [&](const std::string& why)
    {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line))
    {
        ++number;
        // A word beginning with '#' is a colour, unless it stands first or is
        // not one: then the rest of the line is a comment.
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
        {
            u8 probe[4];
            // In "fill #102030 # note" the second word is a valid colour and is kept, while the
            // lone '#' ends the line. As the first word, even "#102030" starts a comment.
            if (word[0] == '#' && (w.empty() || !ParseColour(word, probe)))
            {
                break;
            }
            w.push_back(word);
        }
        if (w.empty())
        {
            continue;
        }
        const std::string& command = w[0];
        std::vector<s64> n;
        std::vector<std::array<u8, 4>> colours;
        for (size_t i = 1; i < w.size(); ++i)
        {
            s64 v = 0;
            std::array<u8, 4> c{};
            if (ParseInt(w[i], &v))
            {
                n.push_back(v);
            }
            else if (ParseColour(w[i], c.data()))
            {
                // The last word of a gradient may be neither number nor colour; its spelling is
                // checked where the command is chosen.
                colours.push_back(c);
            }
            else if (command != "gradient" || i != w.size() - 1)
            {
                return fail("bad value '" + w[i] + "'");
            }
        }
        if (command == "size")
        {
            if (n.size() != 2 || !colours.empty() || n[0] < 1 || n[1] < 1 || n[0] > kMaxSize || n[1] > kMaxSize)
            {
                return fail("size needs a width and a height of 1 to 4096");
            }
            // A width of 0 stands for "no size yet", which works because size refuses anything
            // below 1.
            if (out->m_Width != 0)
            {
                return fail("the size is given twice");
            }
            out->m_Width = u32(n[0]);
            out->m_Height = u32(n[1]);
            // Pixels that no command paints stay transparent black.
            out->m_Rgba.assign(size_t(out->m_Width) * out->m_Height * 4, 0);
            continue;
        }
        if (out->m_Width == 0)
        {
            return fail("the first command must be size");
        }
        // The argument counts are part of each match, so a known command with too few or too many
        // values ends in the last branch with the unknown ones.
        if (command == "fill" && n.empty() && colours.size() == 1)
        {
            canvas.Rect(0, 0, out->m_Width, out->m_Height, colours[0].data());
        }
        else if (command == "rect" && n.size() == 4 && colours.size() == 1)
        {
            canvas.Rect(n[0], n[1], n[2], n[3], colours[0].data());
        }
        else if (command == "frame" && n.size() == 5 && colours.size() == 1)
        {
            // Four strips, measured inwards from the edges: "frame 0 0 4 4 1" paints rows 0 and 3
            // and columns 0 and 3. The corners are painted twice, which does no harm because
            // colours replace and do not blend.
            const s64 t = n[4];
            canvas.Rect(n[0], n[1], n[2], t, colours[0].data());
            canvas.Rect(n[0], n[1] + n[3] - t, n[2], t, colours[0].data());
            canvas.Rect(n[0], n[1], t, n[3], colours[0].data());
            canvas.Rect(n[0] + n[2] - t, n[1], t, n[3], colours[0].data());
        }
        else if (command == "gradient" && n.size() == 4 && colours.size() == 2 &&
                 (w.back() == "vertical" || w.back() == "horizontal"))
        {
            canvas.Gradient(n[0], n[1], n[2], n[3], colours[0].data(), colours[1].data(), w.back() == "vertical");
        }
        else
        {
            return fail("unknown command or wrong arguments: '" + line + "'");
        }
    }
    // Reached when the text holds nothing but comments and blank lines.
    if (out->m_Width == 0)
    {
        *error = "no size given";
        return false;
    }
    return true;
}
