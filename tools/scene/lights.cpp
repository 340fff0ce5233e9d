// jxscene's light records ('KLIG', 'KLIT') and ambient-box records
// ('CABO') of ".kwo" actors, written from the record tables after the node
// record, their probe grids from a text rule, and their dump.
#include "scene/scene.h"
#include "scene/scene_bytes.h"

#include "jx_core/names/jx_crc32.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace JxScene
{

namespace
{
// Extraction stops at the first token that is not a number, so "1 2 x" gives two values and "1, 2,
// 3" gives just the 1. Callers therefore compare the number of values with what they expect. Null
// text counts as empty and gives an empty list.
std::vector<f32> LightNumbers(const char* text)
{
    std::vector<f32> values;
    std::istringstream in(text != nullptr ? text : "");
    f32 v;
    while (in >> v)
        values.push_back(v);
    return values;
}

// Fills a fixed-size array from one attribute. On a wrong count nothing is written to the array,
// so the caller's values survive a failure.
bool LightFloats(const pugi::xml_attribute& a, f32* to, size_t count, std::string* error)
{
    // An absent attribute is not an error: the array keeps the values it came in with, which act
    // as the defaults.
    if (!a)
        return true;
    const std::vector<f32> v = LightNumbers(a.as_string());
    if (v.size() != count)
    {
        *error = std::string(a.name()) + " takes " + std::to_string(count) + " numbers";
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        to[i] = v[i];
    return true;
}

// Names map to their table position plus one, so "spot" gives 2. Other text must be a whole
// decimal number from 1 to 4, which makes 4 reachable by number alone. The kind is assigned even
// when the result is false, so use it after success only.
bool LightKind(const std::string& text, u32* kind)
{
    const char* names[] = {"point", "spot", "directional"};
    for (u32 i = 0; i < 3; ++i)
    {
        if (text == names[i])
        {
            *kind = i + 1;
            return true;
        }
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    *kind = u32(n);
    // The end pointer must sit on the terminator, so "3x" is refused although strtoul reads a 3
    // from it.
    return !text.empty() && *end == 0 && n >= 1 && n <= 4;
}

// The constant coefficient that makes the shaders' constant irradiance
// term (coefficient / (2 sqrt(pi))) the colour.
constexpr f32 kConstantScale = 3.5449077f;

// Reads what LightRecord writes for the projector. The name "ab" takes five bytes: presence 1,
// length 2, the two letters and a zero.
bool ReadTextureRecord(CByteReader& r, std::string* name)
{
    u8 has, length;
    if (!r.U8(&has))
        return false;
    // A zero presence byte is the whole record; no length follows and the name stays as it was.
    if (has == 0)
        return true;
    // The extra byte is the terminator. Checking the length before touching the data keeps the
    // assign below inside the buffer.
    if (!r.U8(&length) || r.Left() < size_t(length) + 1)
        return false;
    name->assign(reinterpret_cast<const char*>(r.Here()), length);
    return r.Skip(size_t(length) + 1);
}
} // namespace

// Numeric fields read with their own current value as the fallback keep it when the attribute is
// missing. The shadow map size, the two flags and the two names are instead reset to zero, false
// or empty.
bool ParseLight(const pugi::xml_node& node, SLightDesc* out, std::string* error)
{
    if (node.attribute("kind") && !LightKind(node.attribute("kind").as_string(), &out->m_Kind))
    {
        *error = "a light's kind is point, spot, directional or 1 to 4";
        return false;
    }
    out->m_Range = node.attribute("range").as_float(out->m_Range);
    out->m_Falloff = node.attribute("falloff").as_float(out->m_Falloff);
    out->m_Intensity = node.attribute("intensity").as_float(out->m_Intensity);
    out->m_Priority = node.attribute("priority").as_uint(out->m_Priority);
    out->m_Inner = node.attribute("inner").as_float(out->m_Inner);
    out->m_Outer = node.attribute("outer").as_float(out->m_Outer);
    out->m_Projector = node.attribute("projector").as_string();
    out->m_ShadowMapSize = node.attribute("shadowmap").as_uint(0);
    out->m_ShadowNear = node.attribute("shadownear").as_float(out->m_ShadowNear);
    out->m_ShadowBias = node.attribute("shadowbias").as_float(out->m_ShadowBias);
    out->m_Visible = u8(node.attribute("visible").as_bool(false));
    out->m_CastShadows = u8(node.attribute("castshadows").as_bool(false));
    out->m_LightBox = node.attribute("lightbox").as_string();
    // LightRecord stores the name's length in a single byte, so 255 is the longest name that
    // survives the cast there.
    if (out->m_Projector.size() > 255)
    {
        *error = "projector texture names are at most 255 bytes";
        return false;
    }
    // The chain stops at the first bad array, so the error names that attribute and later ones
    // stay unread.
    return LightFloats(node.attribute("colour"), out->m_Colour, 4, error) &&
           LightFloats(node.attribute("secondary"), out->m_Secondary, 4, error) &&
           LightFloats(node.attribute("attenuation"), out->m_Attenuation, 3, error);
}

// The box holds a centre in its first three values and half extents in the last three. Probes are
// appended to the output, so it has to start with none for their number to match the grid.
bool ParseAmbient(const pugi::xml_node& node, const f32 box[6], SAmbientDesc* out, std::string* error)
{
    out->m_Scale = node.attribute("ambientscale").as_float(1.0f);
    // Without a grid attribute the counts are zero, the loops below do not run and the volume has
    // no probes.
    const std::vector<f32> grid = LightNumbers(node.attribute("grid").as_string("0 0 0"));
    // The product is limited before any probe is built: "64 32 32" gives exactly 65536 and passes.
    if (grid.size() != 3 || grid[0] < 0 || grid[1] < 0 || grid[2] < 0 || grid[0] * grid[1] * grid[2] > 65536)
    {
        *error = "grid takes three counts (at most 65536 probes)";
        return false;
    }
    for (u32 a = 0; a < 3; ++a)
        out->m_Grid[a] = u32(grid[a]);
    pugi::xml_node rule = node.child("probes");
    f32 from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
    // Axis 3 means no gradient; 0 to 2 index x, y and z.
    u32 axis = 3;
    if (rule)
    {
        const std::string axisName = rule.attribute("axis").as_string();
        axis = axisName == "x" ? 0 : axisName == "y" ? 1 : axisName == "z" ? 2 : 3;
        // Without an axis both ends read the same "colour" attribute, so the interpolation below
        // yields one flat colour. A missing attribute leaves that end black.
        if (!LightFloats(rule.attribute(axis == 3 ? "colour" : "from"), from, 3, error) ||
            !LightFloats(rule.attribute(axis == 3 ? "colour" : "to"), to, 3, error))
            return false;
        // An empty axis is the flat case; text that matched no axis is an error. Both arrive here
        // as 3, so the name itself has to tell them apart.
        if (!axisName.empty() && axis == 3)
        {
            *error = "a probe gradient runs along x, y or z";
            return false;
        }
    }
    const u32* n = out->m_Grid;
    // x runs fastest, then y, then z, which fixes the order of the probes in the record.
    for (u32 k = 0; k < n[2]; ++k)
        for (u32 j = 0; j < n[1]; ++j)
            for (u32 i = 0; i < n[0]; ++i)
            {
                const u32 index[3] = {i, j, k};
                f32 probe[kProbeFloats] = {};
                for (u32 a = 0; a < 3; ++a)
                {
                    // The first and last probes lie on the box faces, and a lone probe sits in the
                    // middle. With centre 10, half extent 4 and three probes, the positions are 6,
                    // 10 and 14.
                    const f32 t = n[a] > 1 ? f32(index[a]) / f32(n[a] - 1) : 0.5f;
                    probe[a] = box[a] - box[3 + a] + 2.0f * box[3 + a] * t;
                }
                // Unlike the position, a lone probe along the gradient axis takes the "from"
                // colour, not the midpoint.
                const f32 t = axis == 3 || n[axis] < 2 ? 0.0f : f32(index[axis]) / f32(n[axis] - 1);
                // Each channel owns nine coefficients after the position, so the constants land in
                // slots 3, 12 and 21. The rest stay zero from the initialiser. A colour of 0.5 is
                // stored as about 1.772.
                for (u32 c = 0; c < 3; ++c)
                    probe[3 + 9 * c] = (from[c] + (to[c] - from[c]) * t) * kConstantScale;
                out->m_Probes.insert(out->m_Probes.end(), probe, probe + kProbeFloats);
            }
    return true;
}

// The field order is the format: DumpLightOrAmbient reads the same sequence, so a change here
// needs the same change there. The channels come from the node, not from the light.
std::vector<u8> LightRecord(const SNodeDesc& node, bool bigEndian)
{
    const SLightDesc& light = node.m_Light;
    CBytes w(bigEndian);
    w.U32(light.m_Priority);
    w.U8(light.m_Visible);
    w.F32(light.m_Range);
    w.F32(light.m_Falloff);
    w.U32(light.m_Kind);
    w.F32(light.m_Inner);
    w.F32(light.m_Outer);
    // The texture-handle record: a presence byte, the name's length, the
    // name and its terminator.
    w.U8(light.m_Projector.empty() ? 0 : 1);
    if (!light.m_Projector.empty())
    {
        w.U8(u8(light.m_Projector.size()));
        w.Raw(light.m_Projector.c_str(), light.m_Projector.size() + 1);
    }
    for (f32 v : light.m_Colour)
        w.F32(v);
    for (f32 v : light.m_Attenuation)
        w.F32(v);
    w.F32(light.m_Intensity);
    w.U8(light.m_CastShadows);
    for (f32 v : light.m_Secondary)
        w.F32(v);
    w.U32(node.m_LightChannels);
    w.U32(light.m_ShadowMapSize);
    w.F32(light.m_ShadowBias);
    w.F32(light.m_ShadowNear);
    // The name survives only as a case-insensitive CRC, with 0 for no light box, which is why the
    // dump can print just a hex value.
    w.U32(light.m_LightBox.empty() ? 0 : KCRC32StringNoCase(light.m_LightBox.c_str()));
    return w.Bytes();
}

std::vector<u8> AmbientRecord(const SNodeDesc& node, bool bigEndian)
{
    CBytes w(bigEndian);
    for (f32 v : node.m_Box)
        w.F32(v);
    w.F32(node.m_Ambient.m_Scale);
    for (u32 n : node.m_Ambient.m_Grid)
        w.U32(n);
    // The count is derived from the stored floats, not from the grid, so it agrees with the data
    // that follows.
    w.U32(u32(node.m_Ambient.m_Probes.size() / kProbeFloats));
    for (f32 v : node.m_Ambient.m_Probes)
        w.F32(v);
    return w.Bytes();
}

// Any tag other than 'CABO' is read as a light. On failure neither the text nor the used size is
// changed; on success the used size is the number of bytes consumed.
bool DumpLightOrAmbient(u32 tag, const u8* data, size_t size, bool bigEndian, const std::string& indent,
                        std::string* out, size_t* used)
{
    CByteReader r(data, size, bigEndian);
    char line[700];
    if (tag == 'CABO')
    {
        f32 box[6], scale;
        u32 grid[3], count;
        // The 64-bit product cannot wrap for a huge count, so a count larger than the remaining
        // data is refused before the loop.
        if (!r.Floats(box, 6) || !r.F32(&scale) || !r.U32(&grid[0]) || !r.U32(&grid[1]) || !r.U32(&grid[2]) ||
            !r.U32(&count) || u64(count) * kProbeFloats * 4 > r.Left())
            return false;
        std::snprintf(line, sizeof line, "%s  volume (%g %g %g) half (%g %g %g) scale %g grid %u %u %u, %u probe(s)\n",
                      indent.c_str(), box[0], box[1], box[2], box[3], box[4], box[5], scale, grid[0], grid[1], grid[2],
                      count);
        *out += line;
        for (u32 i = 0; i < count; ++i)
        {
            f32 p[kProbeFloats];
            // The result needs no test because the size check above already covered every probe.
            r.Floats(p, kProbeFloats);
            std::snprintf(line, sizeof line, "%s    at (%g %g %g) constant %g %g %g\n", indent.c_str(), p[0], p[1],
                          p[2], p[3], p[12], p[21]);
            *out += line;
        }
        *used = size - r.Left();
        return true;
    }
    u32 priority, kind, channels, mapSize, box;
    u8 visible, shadows;
    f32 range, falloff, inner, outer, colour[4], attenuation[3], intensity, secondary[4], bias, nearDistance;
    std::string projector;
    if (!r.U32(&priority) || !r.U8(&visible) || !r.F32(&range) || !r.F32(&falloff) || !r.U32(&kind) || !r.F32(&inner) ||
        !r.F32(&outer) || !ReadTextureRecord(r, &projector) || !r.Floats(colour, 4) || !r.Floats(attenuation, 3) ||
        !r.F32(&intensity) || !r.U8(&shadows) || !r.Floats(secondary, 4) || !r.U32(&channels) || !r.U32(&mapSize) ||
        !r.F32(&bias) || !r.F32(&nearDistance) || !r.U32(&box))
        return false;
    // Indexed directly by kind; larger values print as "kind ?".
    const char* kinds[] = {"kind 0", "point", "spot", "directional", "kind 4"};
    // snprintf cuts the text at the buffer size, so a long indent or projector name shortens the
    // line instead of overrunning it.
    std::snprintf(line, sizeof line,
                  "%s  %s%s colour (%g %g %g %g) intensity %g range %g falloff %g attenuation (%g %g %g) priority %u "
                  "cone %g..%g channels 0x%X%s%s%s shadow map %u bias %g near %g light box 0x%08X\n",
                  indent.c_str(), kind <= 4 ? kinds[kind] : "kind ?", visible != 0 ? "" : " (hidden)", colour[0],
                  colour[1], colour[2], colour[3], intensity, range, falloff, attenuation[0], attenuation[1],
                  attenuation[2], priority, inner, outer, channels, shadows != 0 ? " casts shadows" : "",
                  projector.empty() ? "" : " projector ", projector.c_str(), mapSize, bias, nearDistance, box);
    *out += line;
    *used = size - r.Left();
    return true;
}

} // namespace JxScene
