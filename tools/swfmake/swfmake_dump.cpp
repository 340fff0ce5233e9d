/*
 * Turns the bytes of a finished SWF movie into a readable listing, one line per tag with offset,
 * name, code and length, followed by decoded fields for the tags it expands. DumpMovie decodes the
 * header, then hands the decoded body to Tags, which walks the records in order and gives each one
 * a reader limited to its own bytes. Place, Text and EditText decode from that reader, and a
 * top-level sprite makes Tags call itself with a deeper indent. Text is appended as the walk goes,
 * so a failure inside the tags keeps the lines already written, and false travels back to the
 * caller.
 */
#include "swfmake.h"
#include "swfmake_internal.h"

#include "host/swf/swf_movie.h"
#include "host/swf/swf_stream.h"
#include "host/swf/swf_text.h"

#include <cstdio>

namespace JxSwfMake
{

namespace
{

using JxHost::Swf::ColorTransform;
using JxHost::Swf::Matrix;
using JxHost::Swf::TagHeader;
using JxHost::Swf::TagReader;

// Every tag the player kit reads, and the file attributes it skips.
const char* TagName(int code)
{
    // A code without a case loses only its label: Tags still prints its offset, number and length.
    switch (code)
    {
    case 0:
        return "End";
    case 1:
        return "ShowFrame";
    case 2:
        return "DefineShape";
    case 5:
        return "RemoveObject";
    case 6:
        return "DefineBits";
    case 8:
        return "JPEGTables";
    case 9:
        return "SetBackgroundColor";
    case 11:
        return "DefineText";
    case 12:
        return "DoAction";
    case 20:
        return "DefineBitsLossless";
    case 21:
        return "DefineBitsJPEG2";
    case 22:
        return "DefineShape2";
    case 26:
        return "PlaceObject2";
    case 28:
        return "RemoveObject2";
    case 32:
        return "DefineShape3";
    case 33:
        return "DefineText2";
    case 35:
        return "DefineBitsJPEG3";
    case 36:
        return "DefineBitsLossless2";
    case 37:
        return "DefineEditText";
    case 39:
        return "DefineSprite";
    case 43:
        return "FrameLabel";
    case 48:
        return "DefineFont2";
    case 69:
        return "FileAttributes";
    case 70:
        return "PlaceObject3";
    case 75:
        return "DefineFont3";
    case 83:
        return "DefineShape4";
    default:
        return "Unknown";
    }
}

// %g keeps six significant digits and drops trailing zeros, so 550.0 prints as 550 and 1234567 as
// 1.23457e+06. Either form fits well inside the buffer.
std::string Num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// The optional fields have no markers of their own; the flag bits alone say which are present, so
// the tests must stay in the order the fields are stored.
std::string Place(TagReader& r, int code)
{
    int flags = r.ReadU8();
    // Code 70 carries a second flag byte ahead of the depth. For code 26 it counts as zero, which
    // switches the blend field off.
    int flags2 = code == 70 ? r.ReadU8() : 0;
    std::string s = "depth " + std::to_string(r.ReadU16());
    if (flags & 0x01)
        s += " move";
    if (flags & 0x02)
        s += " id " + std::to_string(r.ReadU16());
    if (flags & 0x04)
    {
        Matrix m = r.ReadMatrix();
        s += " matrix [" + Num(m.m_M[0][0]) + " " + Num(m.m_M[0][1]) + " " + Num(m.m_M[0][2]) + "; " +
             Num(m.m_M[1][0]) + " " + Num(m.m_M[1][1]) + " " + Num(m.m_M[1][2]) + "]";
    }
    if (flags & 0x08)
    {
        ColorTransform c = r.ReadColorTransform(true);
        s += " cxform [";
        for (int i = 0; i < 4; ++i)
            s += Num(c.m_Mult[i]) + " ";
        for (int i = 0; i < 4; ++i)
            s += Num(c.m_Add[i]) + (i < 3 ? " " : "]");
    }
    if (flags & 0x10)
        s += " ratio " + std::to_string(r.ReadU16());
    if (flags & 0x20)
        s += " name " + Quote(r.ReadString());
    if (flags & 0x40)
        s += " clipdepth " + std::to_string(r.ReadU16());
    if (flags2 & 0x02)
        s += " blend " + std::to_string(r.ReadU8());
    return s;
}

// A failed read is passed on through r.Fail(), so the check at the end of Tags reports it and the
// string built here is dropped.
std::string Text(TagReader& r, int code)
{
    int id = r.ReadU16();
    JxHost::Swf::Ref<JxHost::Swf::TextDef> text(new JxHost::Swf::TextDef());
    if (!text->Read(r, code))
        r.Fail();
    std::string s = "id " + std::to_string(id);
    for (const JxHost::Swf::TextRecord& rec : text->Records())
    {
        s += " [font " + std::to_string(rec.m_FontId) + " height " + Num(rec.m_Height);
        // One offset being set is enough to print both, so the pair after "at" keeps its X Y
        // order.
        if (rec.m_HasX || rec.m_HasY)
            s += " at " + Num(rec.m_XOffset) + " " + Num(rec.m_YOffset);
        // Glyphs print as index+advance: entry 5 with advance 12 becomes "5+12".
        for (const JxHost::Swf::TextEntry& e : rec.m_Entries)
            s += " " + std::to_string(e.m_Index) + "+" + Num(e.m_Advance);
        s += "]";
    }
    return s;
}

// Bounds are stored as edges in twips but printed as X Y W H in pixels: edges 40 and 2040 give X 2
// and width 100.
std::string EditText(TagReader& r)
{
    int id = r.ReadU16();
    JxHost::Swf::EditTextDef def;
    if (!def.Read(r))
        r.Fail();
    std::string s = "id " + std::to_string(id) + " rect " + Num(def.m_Bounds.m_XMin / 20) + " " +
                    Num(def.m_Bounds.m_YMin / 20) + " " + Num((def.m_Bounds.m_XMax - def.m_Bounds.m_XMin) / 20) + " " +
                    Num((def.m_Bounds.m_YMax - def.m_Bounds.m_YMin) / 20);
    if (def.m_HasFont)
        s += " font " + std::to_string(def.m_FontId) + " size " + Num(def.m_Height / 20);
    // The first operand has to be a std::string, since two plain literals cannot be added.
    s += std::string(def.m_Html ? " html" : "") + (def.m_Multiline ? " multiline" : "") +
         (def.m_WordWrap ? " wordwrap" : "");
    if (!def.m_Variable.empty())
        s += " var " + Quote(def.m_Variable);
    // Tests the flag and not the text, so a field that has an empty initial text still differs
    // from one that has none.
    if (def.m_HasText)
        s += " " + Quote(def.m_InitialText);
    return s;
}

// Returns false at the first broken record. The walk ends at an End tag or when the bytes run out,
// and both count as success.
bool Tags(TagReader& r, const std::string& pad, std::string* out, bool sprite)
{
    while (r.Remaining() > 0)
    {
        // Taken before the header is read, so the offset marks the start of the record and not of
        // its body.
        std::size_t at = r.Tell();
        TagHeader tag;
        // Decoders read from this sub-reader and not from r, so one that leaves bytes unread does
        // not shift the start of the next tag.
        TagReader body(nullptr, 0);
        if (!JxHost::Swf::ReadTagHeader(r, &tag) || !r.Sub(tag.m_Length, &body))
        {
            *out += pad + "error: tag at " + std::to_string(at) + " runs past the end\n";
            return false;
        }
        std::string line = pad + "@" + std::to_string(at) + " " + TagName(tag.m_Code) + " (" +
                           std::to_string(tag.m_Code) + ") len " + std::to_string(tag.m_Length);
        std::string detail;
        switch (tag.m_Code)
        {
        case 9:
        {
            char buf[16];
            JxHost::Swf::Rgba c = body.ReadRgb();
            std::snprintf(buf, sizeof(buf), "#%02x%02x%02x", c.r, c.g, c.b);
            detail = buf;
            break;
        }
        case 26:
        case 70:
            detail = Place(body, tag.m_Code);
            break;
        case 5:
            // Two statements, because the operands of + may be evaluated in either order and the
            // id must be read before the depth.
            detail = "id " + std::to_string(body.ReadU16());
            detail += " depth " + std::to_string(body.ReadU16());
            break;
        case 28:
            detail = "depth " + std::to_string(body.ReadU16());
            break;
        case 48:
        case 75:
        {
            // The id precedes the part that ReadDefinition parses, so it is consumed here first.
            int id = body.ReadU16();
            JxHost::Swf::Ref<JxHost::Swf::Font> font = JxHost::Swf::Font::CreateEmpty("");
            if (!font->ReadDefinition(body, tag))
                body.Fail();
            detail = "id " + std::to_string(id) + " " + Quote(font->Name()) + (font->Bold() ? " bold" : "") +
                     (font->Italic() ? " italic" : "") + " codes";
            for (std::uint16_t c : font->Codes())
                detail += " " + std::to_string(c);
            // Only the first advance is shown, as a sample of the table.
            if (!font->Advances().empty())
                detail += " advance " + std::to_string(font->Advances()[0]);
            break;
        }
        case 11:
        case 33:
            detail = Text(body, tag.m_Code);
            break;
        case 37:
            detail = EditText(body);
            break;
        case 43:
            detail = Quote(body.ReadString());
            break;
        case 39:
            // Only a top-level sprite is expanded. One met inside another sprite gets a plain
            // line, so the recursion goes one level deep.
            if (!sprite)
            {
                int id = body.ReadU16();
                int frames = body.ReadU16();
                // Checked here because this branch writes its line before descending and then
                // skips the shared check below.
                if (body.Failed())
                {
                    *out += line + "\n" + pad + "error: malformed DefineSprite\n";
                    return false;
                }
                *out += line + ": id " + std::to_string(id) + " frames " + std::to_string(frames) + "\n";
                if (!Tags(body, pad + "  ", out, true))
                    return false;
                continue;
            }
            break;
        case 12:
        {
            *out += line + "\n";
            // The tag line is already out, since the disassembler appends its own indented lines
            // under it. The block is whatever remains of the body.
            std::string block(reinterpret_cast<const char*>(body.Data() + body.Tell()), body.Remaining());
            if (!DisassembleActions(block, pad + "  ", out))
                return false;
            continue;
        }
        default:
            break;
        }
        // One check covers the cases that only fill in detail; on failure the partial detail is
        // left out of the listing.
        if (body.Failed())
        {
            *out += line + "\n" + pad + "error: malformed " + TagName(tag.m_Code) + "\n";
            return false;
        }
        *out += line + (detail.empty() ? "" : ": " + detail) + "\n";
        // Anything after End in the same reader is not listed.
        if (tag.m_Code == 0)
            return true;
    }
    return true;
}

} // namespace

// Clears the output first. If the header cannot be decoded, the error line is the whole result.
bool DumpMovie(const std::string& bytes, std::string* out)
{
    JxHost::Swf::MovieHeader header;
    std::vector<std::uint8_t> body;
    std::size_t tagsOffset = 0;
    std::string error;
    out->clear();
    if (!JxHost::Swf::DecodeMovie(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &header, &body,
                                  &tagsOffset, &error))
    {
        *out = "error: " + error + "\n";
        return false;
    }
    // The frame edges are twips: 0 to 11000 prints as 550.
    const auto& r = header.m_FrameRect;
    *out += std::string("movie ") + (header.m_Compressed ? "CWS" : "FWS") + " version " +
            std::to_string(header.m_Version) + " length " + std::to_string(header.m_DeclaredLength) + " size " +
            Num((r.m_XMax - r.m_XMin) / 20) + "x" + Num((r.m_YMax - r.m_YMin) / 20) + " fps " +
            Num(header.m_FrameRate) + " frames " + std::to_string(header.m_DeclaredFrames) + "\n";
    TagReader reader(body.data(), body.size());
    // The reader spans the whole decoded body and skips ahead, so printed offsets count from the
    // start of that body and not from the first tag.
    reader.Skip(tagsOffset);
    return Tags(reader, "", out, false);
}

} // namespace JxSwfMake
