// The ".fir" point lists of the point-list particle emitter.
#include "scene/scene.h"
#include "scene/scene_bytes.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace JxScene
{

namespace
{
constexpr u32 POINT_LIST_ID = 0x50464952;
// The size includes the terminator, so names have at most 31 bytes.
constexpr size_t POINT_LIST_NAME_BYTES = 32;
} // namespace

bool ParsePointList(const std::string& xml, SPointList* out, std::string* error)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
    {
        *error = "not XML";
        return false;
    }
    const pugi::xml_node root = doc.child("points");
    if (!root)
    {
        *error = "no <points> root";
        return false;
    }
    out->m_Name = root.attribute("name").as_string();
    if (out->m_Name.size() >= POINT_LIST_NAME_BYTES)
    {
        *error = "name longer than 31 characters";
        return false;
    }
    // Drops the points of an earlier parse, so the list can be reused.
    out->m_Points.clear();
    // A missing coordinate reads as 0. No points at all is valid and gives a count of zero.
    for (const pugi::xml_node p : root.children("point"))
    {
        out->m_Points.push_back(
            {p.attribute("x").as_float(), p.attribute("y").as_float(), p.attribute("z").as_float()});
    }
    return true;
}

// The header takes 40 bytes (id, name field, count) and each point 12, so two points make 64
// bytes.
std::vector<u8> WritePointList(const SPointList& list, bool bigEndian)
{
    CBytes out(bigEndian);
    out.U32(POINT_LIST_ID);
    // Zero filling pads short names. The copy stops at 31 bytes, so the field stays terminated
    // even for a list that did not come from ParsePointList.
    char name[POINT_LIST_NAME_BYTES] = {};
    std::memcpy(name, list.m_Name.data(), std::min(list.m_Name.size(), POINT_LIST_NAME_BYTES - 1));
    out.Raw(name, sizeof name);
    out.U32(u32(list.m_Points.size()));
    for (const auto& p : list.m_Points)
    {
        out.F32(p[0]);
        out.F32(p[1]);
        out.F32(p[2]);
    }
    return out.Bytes();
}

} // namespace JxScene
