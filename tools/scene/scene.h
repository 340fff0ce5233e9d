// jxscene: "geo" resource banks (geometry meshes with their hardware
// buffers, an empty material section, face trees) written from a text
// description, in either byte order, and a dump of any such file. The
// writer follows the record tables of the banks, buffers, meshes and face
// trees directly; it shares no code with the engine's readers.
//
// Description (XML):
//   <scene byteorder="little|big">
//     <material name="..." effect="standard.fx"/>            listed, not written
//     <mesh name="..." class="GMES|GNOS" format="0x37" instance="0"
//           classword="0" userword="0" alpha="0" scale="1" margin="0"
//           vertexsource="mesh" facesource="mesh" share="1" blob="hex bytes">
//       <quad size="w h" plane="xy|xz"/> | <box size="x y z"/> |
//       <grid cells="nx nz" size="w d"/> | <sphere slices="8" stacks="6"/> |
//       <vertex p="x y z" n="..." t="..." b="..." c="0xAARRGGBB" uv0="u v"
//               uv1="u v" w="a b c" bones="i j k l"/>...
//       <faces>0 1 2  0 2 3</faces>
//       <sequence material="name" first="0" count="2" stripfirst="0"
//                 stripcount="0"/>...     (none: one sequence over all faces)
//       <secondary/>                       the same buffers again as the
//                                          secondary set
//       <facetree pad="0 0 0"/>            a face tree "<name>_facetree"
//     </mesh>
//     <entities mesh="..." grid="nx nz" spacing="dx dz" y="0"/>
//   </scene>
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxScene
{

struct SVertex
{
    f32 m_Position[3] = {0, 0, 0};
    f32 m_Normal[3] = {0, 0, 1};
    f32 m_Tangent[3] = {1, 0, 0};
    f32 m_Binormal[3] = {0, 1, 0};
    u32 m_Colour = 0xFFFFFFFFu;
    f32 m_Uv[4][2] = {};
    f32 m_Weights[3] = {1, 0, 0};
    u8 m_Bones[4] = {0, 0, 0, 0};
};

struct SSequence
{
    std::string m_Material;
    u32 m_StripFirst = 0;
    u32 m_ListFirst = 0;
    u32 m_StripCount = 0;
    u32 m_ListCount = 0;
};

struct SMesh
{
    std::string m_Name;
    u32 m_ClassTag = 'GMES';
    u32 m_Format = 0x37;
    u32 m_InstanceFormat = 0;
    u32 m_ClassWord = 0;
    u32 m_UserWord = 0;
    u8 m_Alpha = 0;
    f32 m_Scale = 1.0f;
    f32 m_Margin = 0.0f;
    std::string m_VertexSource;
    std::string m_FaceSource;
    bool m_Share = true;
    bool m_Secondary = false;
    bool m_FaceTree = false;
    u8 m_TreePad[3] = {0, 0, 0};
    std::vector<u8> m_Blob;
    std::vector<SVertex> m_Vertices;
    std::vector<u16> m_Indices;
    std::vector<SSequence> m_Sequences;
};

struct SEntityGrid
{
    std::string m_Mesh;
    u32 m_CountX = 1, m_CountZ = 1;
    f32 m_SpacingX = 1, m_SpacingZ = 1;
    f32 m_Y = 0;
};

struct SScene
{
    bool m_BigEndian = false;
    std::vector<SMesh> m_Meshes;
    std::vector<std::pair<std::string, std::string>> m_Materials; // name, effect
    std::vector<SEntityGrid> m_Entities;
};

// False with a message for a description it cannot use.
bool ParseScene(const std::string& xml, SScene* out, std::string* error);
// The "geo" bank of the scene.
std::vector<u8> WriteGeo(const SScene& scene);
// Entity placements, one line each: mesh name, then x y z.
std::string WriteEntities(const SScene& scene);
// Sections and records of a "geo" bank as text; false when it is not one.
bool DumpGeo(const u8* data, size_t size, bool bigEndian, std::string* out);

// The key a resource manager files a name under: CRC-32 of the name in
// lower case, '/' separators, without its extension.
u32 ResourceKey(const std::string& name);
// Bytes of one vertex of a format mask, and an element's offset (-1 absent).
u32 VertexStride(u32 format);
s32 ElementOffset(u32 format, u32 element);
// The vertices in the format's layout (little-endian, as in memory).
std::vector<u8> PackVertices(const std::vector<SVertex>& vertices, u32 format);

// A face tree over positions and faces (three indices each), its record in
// the byte order, nodes built by splitting at the mean centroid.
std::vector<u8> BuildFaceTreeRecord(const std::vector<SVertex>& vertices, const std::vector<u16>& indices,
                                    const u8 pad[3], bool bigEndian);

} // namespace JxScene
