// The level's static body from a COLLADA triangle mesh (a compiled
// document). Positions and indices are read whole, however long; values
// are separated by single spaces only, as in the stored meshes. A triangle
// is kept only when it is counter-clockwise in (x, z), its indices name
// vertices of the mesh and Box2D's polygon builder keeps all three corners.
#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cmath>
#include <string>
#include <vector>

namespace game
{
namespace
{

// Calls take(value) for every space-separated value of the text; every
// space ends a value and an empty one reads as 0.
template <class F> void ForEachMeshValue(const CKXmlNode* element, F take)
{
    if (element == nullptr)
    {
        return;
    }
    CKStrUTF8 value;
    element->GetValue(value);
    std::string text(value.GetText());
    if (text.empty())
    {
        return;
    }
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(' ', start);
        if (end == std::string::npos)
        {
            take(text.c_str() + start);
            return;
        }
        text[end] = 0;
        take(text.c_str() + start);
        start = end + 1;
        if (start == text.size())
        {
            return;
        }
    }
}

f32 MeshCoordinate(const char* text)
{
    const f32 value = KStrToF32(text);
    return std::isfinite(value) ? value : 0.0f;
}

f32 MeshCross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b)
{
    return b2Cross(a - o, b - o);
}

// What the 2.2 reader kept (every edge turns left) and what the 2.4 polygon
// builder keeps (three corners apart, an area it accepts).
bool IsMeshTriangleKept(const b2Vec2 (&corners)[3])
{
    for (u32 i = 0; i < 3; ++i)
    {
        const b2Vec2& a = corners[i];
        const b2Vec2& b = corners[(i + 1) % 3];
        const b2Vec2& rest = corners[(i + 2) % 3];
        if (!(MeshCross(a, b, rest) > 0.0f))
        {
            return false;
        }
        if (b2DistanceSquared(a, b) < BOX2D_WELD_DISTANCE * BOX2D_WELD_DISTANCE)
        {
            return false;
        }
    }
    // The builder sums its area from another corner: keep a margin.
    return 0.5f * MeshCross(corners[0], corners[1], corners[2]) > 4.0f * BOX2D_MIN_POLYGON_AREA;
}

} // namespace

b2Body* CPhysicManager::LoadCollisionMesh(const char* path, bool asLevelBody)
{
    if (m_World == nullptr || m_World->IsLocked())
    {
        return nullptr;
    }
    CKXmlNodeLite document;
    bool loaded = false;
    if (CKFile* file = path != nullptr ? KFileOpen(path, eRead, KFILE_FLAG_QUIET) : nullptr)
    {
        loaded = document.Load(file);
        file->Close();
        delete file;
    }
    return LoadCollisionMesh(loaded ? &document : nullptr, asLevelBody);
}

b2Body* CPhysicManager::LoadCollisionMesh(const CKXmlNode* document, bool asLevelBody)
{
    // Box2D refuses new bodies inside its step (an assertion).
    if (m_World == nullptr || m_World->IsLocked())
    {
        return nullptr;
    }
    b2BodyDef definition;
    b2Body* body = m_World->CreateBody(&definition);
    if (asLevelBody)
    {
        m_LevelBody = body;
    }
    const CKXmlNode* library = document != nullptr ? document->GetChild("library_geometries") : nullptr;
    if (library == nullptr)
    {
        return body;
    }
    for (const CKXmlNode* geometry = library->GetChild("geometry"); geometry != nullptr;
         geometry = geometry->GetNextSiblingSameName())
    {
        const CKXmlNode* mesh = geometry->GetChild("mesh");
        if (mesh != nullptr && mesh->GetChild("triangles") != nullptr)
        {
            AddMeshGeometry(body, *mesh);
        }
    }
    return body;
}

void CPhysicManager::AddMeshGeometry(b2Body* body, const CKXmlNode& mesh)
{
    const CKXmlNode* source = mesh.GetChild("source");
    std::vector<f32> values;
    ForEachMeshValue(source != nullptr ? source->GetChild("float_array") : nullptr,
                     [&values](const char* text) { values.push_back(MeshCoordinate(text) * INCH); });
    const size_t vertexCount = values.size() / 3;
    std::vector<s64> indices;
    for (const CKXmlNode* triangles = mesh.GetChild("triangles"); triangles != nullptr;
         triangles = triangles->GetNextSiblingSameName())
    {
        ForEachMeshValue(triangles->GetChild("p"),
                         [&indices](const char* text) { indices.push_back(s64(KStrToS32(text))); });
    }
    for (size_t t = 0; t + 3 <= indices.size(); t += 3)
    {
        b2Vec2 corners[3];
        bool inside = true;
        for (u32 k = 0; k < 3 && inside; ++k)
        {
            const s64 index = indices[t + k];
            inside = index >= 0 && size_t(index) < vertexCount;
            if (inside)
            {
                corners[k].Set(values[size_t(index) * 3], values[size_t(index) * 3 + 2]);
            }
        }
        if (!inside || !IsMeshTriangleKept(corners))
        {
            continue;
        }
        b2PolygonShape shape;
        shape.Set(corners, 3);
        shape.m_radius = MESH_POLYGON_RADIUS;
        b2Fixture* fixture = body->CreateFixture(&shape, 0.0f);
        fixture->SetFriction(1.0f);
    }
}

} // namespace game
