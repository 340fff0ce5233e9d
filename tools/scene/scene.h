// jxscene: "geo" resource banks (geometry meshes with their hardware
// buffers, an empty material section, face trees) written from a text
// description, in either byte order, and a dump of any such file. The
// writer follows the record tables of the banks, buffers, meshes and face
// trees directly; it shares no code with the engine's readers.
//
// Description (XML):
//   <scene byteorder="little|big">
//     <material name="..." effect="standard.fx">      a material record
//       <param name="DiffuseColor" type="float|float2|float3|float4|
//              matrix43|matrix4|bool|int|texture" count="1" value="..."/>
//     </material>                          (texture values are texture names)
//     <keys name="..." kind="KFL1|KFL4|KFTR|KTIN|KTCO|KTCN|KTCT"
//           minimum="x y z" extent="x y z">  an ".ani" key buffer; the box of
//                                          KTCT/KTCN defaults to the keys'
//       <key t="ms" v="1 float or 4" p="x y z" r="x y z w" s="x y z"/>...
//     </keys>
//     <animation name="..." framerate="30" root="keys name" additive="0"
//                start="ms" end="ms" reserved="0 0 0">   ".ani" animation data
//       <node target="node" keys="..." id="0" additive="0" step="0"/>
//       <material material="wall" param="DiffuseColor" keys="..."/>
//       <param target="node" param="intensity" keys="..."/>
//       <event name="Step" keys="..."/>      (step="1": not interpolated)
//     </animation>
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
//       <skin bind="12 floats">            class GSKI: the skin record
//         <bone name="..."/>...            palette order; key = CRC-32 of
//                                          the lower-case name
//         <influence first="0" count="2" channels="0 1" values="..."/>
//       </skin>
//     </mesh>
//     <entities mesh="..." grid="nx nz" spacing="dx dz" y="0"/>
//     <actor name="..." counts="0 0 0 0 0">    the ".kwo" actor (without
//                                          one: an entity per placement)
//       <node class="KNOD|KENT|KSKI|KBON|ELSH|ESUV|EANT|KRNO|KLBO|KLFC"
//             name="..." file="..." id="0" target="0" axis="0"
//             facecamera="0" inherit="0" position="x y z"
//             rotation="x y z w" scale="x y z" offset="12 floats"
//             properties="NoShadows ..." mesh="..." flags="1"
//             lightchannels="0xFFFFFFFF" boneoffset="12 floats"
//             box="cx cy cz hx hy hz" value="1">
//         lights (KLIG, KLIT): kind="point|spot|directional|1..4"
//             colour="r g b a" secondary="r g b a" attenuation="1 0 0"
//             range="0" falloff="0" intensity="1" priority="1"
//             inner="0.7853982" outer="0.7853982" projector="texture"
//             lightchannels="0xFFFFFFFF" shadowmap="0" shadownear="0"
//             shadowbias="0.005" visible="0" castshadows="0" lightbox="name"
//         ambient boxes (CABO): box="..." ambientscale="1" grid="nx ny nz" with
//             <probes colour="r g b"/> (constant) or <probes axis="x|y|z"
//             from="r g b" to="r g b"/> (a gradient over the grid's index
//             on that axis); each probe's constant coefficient is
//             colour x 2 sqrt(pi) (so that the constant irradiance term the
//             shaders evaluate is the colour), the other eight 0
//         lens-flare containers (KLFC): <flare node="name" type="flare type"/>...
//             entries only (the record keeps no name or transform)
//         <setting name="Length" type="float|int|bool" value="..."/>...
//         <node .../>...                   children
//       </node>
//     </actor>
//   </scene>
// Matrices are given row by row (three rotation rows, then the
// translation), as the engine holds them.
#pragma once

#include "jx_core/base/jx_types.h"

#include <array>
#include <string>
#include <vector>

namespace pugi
{
class xml_node;
}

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

struct SInfluence
{
    u32 m_First = 0;
    u32 m_Count = 0;
    u8 m_Channels[2] = {0xFF, 0xFF};
    std::vector<f32> m_Values;
};

struct SSkin
{
    bool m_Present = false;
    std::vector<std::string> m_Bones;
    f32 m_Bind[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<SInfluence> m_Influences;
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
    SSkin m_Skin;
};

struct SSetting
{
    std::string m_Name;
    u32 m_Type = 1; // 1 float, 2 int, 3 bool
    std::vector<u32> m_Words;
};

struct SLightDesc
{
    f32 m_Colour[4] = {0, 0, 0, 1};
    f32 m_Secondary[4] = {0, 0, 0, 1};
    f32 m_Attenuation[3] = {1, 0, 0};
    u32 m_Kind = 3;
    f32 m_Range = 0, m_Falloff = 0, m_Intensity = 1;
    u32 m_Priority = 1;
    f32 m_Inner = 0.7853982f, m_Outer = 0.7853982f;
    std::string m_Projector;
    u32 m_ShadowMapSize = 0;
    f32 m_ShadowNear = 0, m_ShadowBias = 0.005f;
    u8 m_Visible = 0, m_CastShadows = 0;
    std::string m_LightBox;
};

// Probe record: position, then 27 coefficients (9 red, 9 green, 9 blue).
constexpr u32 kProbeFloats = 30;

struct SAmbientDesc
{
    f32 m_Scale = 1;
    u32 m_Grid[3] = {0, 0, 0};
    std::vector<f32> m_Probes; // kProbeFloats per probe
};

struct SNodeDesc
{
    u32 m_Class = 'KNOD';
    std::string m_Name;
    std::string m_File;
    u32 m_Id = 0, m_Target = 0, m_Axis = 0, m_Inherit = 0;
    u8 m_FaceCamera = 0;
    f32 m_Position[3] = {0, 0, 0};
    f32 m_Rotation[4] = {0, 0, 0, 1};
    f32 m_Scale[3] = {1, 1, 1};
    f32 m_Offset[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::string m_Properties;
    std::string m_Mesh;
    u32 m_Flags = 1;
    u32 m_LightChannels = 0xFFFFFFFFu;
    std::vector<SSetting> m_Settings;
    f32 m_BoneOffset[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    f32 m_Box[6] = {0, 0, 0, 1, 1, 1};
    f32 m_Value = 1.0f;
    SLightDesc m_Light;
    SAmbientDesc m_Ambient;
    // Lens-flare container (KLFC) entries: node name, flare type.
    std::vector<std::pair<std::string, std::string>> m_Flares;
    std::vector<SNodeDesc> m_Children;
};

struct SActor
{
    bool m_Given = false;
    std::string m_Name;
    u32 m_Counts[5] = {0, 0, 0, 0, 0};
    std::vector<SNodeDesc> m_Nodes;
};

struct SEntityGrid
{
    std::string m_Mesh;
    u32 m_CountX = 1, m_CountZ = 1;
    f32 m_SpacingX = 1, m_SpacingZ = 1;
    f32 m_Y = 0;
};

struct SMaterialParam
{
    std::string m_Name;
    u16 m_Type = 1; // 1..9 as the effect parameter types
    u16 m_Count = 1;
    std::vector<u32> m_Words; // the first element's value (texture: its key)
    std::string m_Texture;
};

struct SMaterial
{
    std::string m_Name;
    std::string m_Effect;
    std::vector<SMaterialParam> m_Params;
};

struct SKey
{
    u32 m_Time = 0;
    f32 m_Value[4] = {0, 0, 0, 0};
    f32 m_Position[3] = {0, 0, 0};
    f32 m_Rotation[4] = {0, 0, 0, 1};
    f32 m_Scale[3] = {1, 1, 1};
};

struct SKeyBuffer
{
    std::string m_Name;
    u32 m_Kind = 'KFTR';
    bool m_BoxGiven = false;
    f32 m_Minimum[3] = {0, 0, 0};
    f32 m_Extent[3] = {1, 1, 1};
    std::vector<SKey> m_Keys;
};

struct SChannel
{
    u32 m_Kind = 'NOAN';  // 'NOAN', 'MAAN', 'ANPA', 'ANEV'
    std::string m_Target; // node, material or event name
    std::string m_Parameter;
    std::string m_Keys;
    u32 m_NodeId = 0;
    u8 m_NonInterpolated = 0, m_Additive = 0;
};

struct SAnimation
{
    std::string m_Name;
    u32 m_FrameRate = 30;
    u32 m_Reserved[3] = {0, 0, 0};
    std::string m_Root;
    bool m_StartGiven = false, m_EndGiven = false;
    s32 m_Start = 0, m_End = 0;
    u8 m_Additive = 0;
    std::vector<SChannel> m_Channels;
};

struct SScene
{
    bool m_BigEndian = false;
    std::vector<SMesh> m_Meshes;
    std::vector<std::pair<std::string, std::string>> m_Materials; // name, effect
    std::vector<SMaterial> m_MaterialRecords;                     // the same, with their values
    std::vector<SKeyBuffer> m_KeyBuffers;
    std::vector<SAnimation> m_Animations;
    std::vector<SEntityGrid> m_Entities;
    SActor m_Actor;
};

// False with a message for a description it cannot use.
bool ParseScene(const std::string& xml, SScene* out, std::string* error);
// The "geo" bank of the scene.
std::vector<u8> WriteGeo(const SScene& scene);
// Entity placements, one line each: mesh name, then x y z.
std::string WriteEntities(const SScene& scene);
// Sections and records of a "geo" bank as text; false when it is not one.
bool DumpGeo(const u8* data, size_t size, bool bigEndian, std::string* out);

// The ".ani" file (animation data, then key buffers); empty when the
// description has neither.
std::vector<u8> WriteAni(const SScene& scene);
// Its records as text; false when it is not one.
bool DumpAni(const u8* data, size_t size, bool bigEndian, std::string* out);

// The material record (effect, named record, settings, key) and the
// material section of a "geo" bank.
std::vector<u8> MaterialRecord(const SMaterial& material, bool bigEndian);
std::vector<u8> MaterialSection(const SScene& scene);
// Key of a material or a texture name: CRC-32 of the lower-case name
// without folder and extension.
u32 BaseNameKey(const std::string& name);
// Printed records of a material payload; false when it does not read whole.
bool DumpMaterialRecord(const u8* data, size_t size, bool bigEndian, std::string* out);

// The parts of a description for materials and animations, lights and
// ambient boxes (ParseScene and ParseActor call them).
bool ParseMaterial(const pugi::xml_node& node, SMaterial* out, std::string* error);
bool ParseKeyBuffer(const pugi::xml_node& node, SKeyBuffer* out, std::string* error);
bool ParseAnimation(const pugi::xml_node& node, SAnimation* out, std::string* error);
bool ParseLight(const pugi::xml_node& node, SLightDesc* out, std::string* error);
bool ParseAmbient(const pugi::xml_node& node, const f32 box[6], SAmbientDesc* out, std::string* error);
// The class records after the node record ('KLIG'/'KLIT' light record,
// 'CABO' ambient-box record).
std::vector<u8> LightRecord(const SNodeDesc& node, bool bigEndian);
std::vector<u8> AmbientRecord(const SNodeDesc& node, bool bigEndian);
// Prints the class record of a light or an ambient box at data; false when
// it does not read; used: its bytes.
bool DumpLightOrAmbient(u32 tag, const u8* data, size_t size, bool bigEndian, const std::string& indent,
                        std::string* out, size_t* used);

// The parts of a description for actors and skins (ParseScene calls them).
bool ParseActor(const pugi::xml_node& node, SActor* out, std::string* error);
bool ParseSkin(const pugi::xml_node& node, SSkin* out, std::string* error);
// The skin record that follows a GSKI mesh record.
std::vector<u8> SkinRecord(const SSkin& skin, bool bigEndian);
// The ".kwo" actor file: the described actor, else a root with one entity
// per placement of the entity grids (named "<mesh>_<n>").
std::vector<u8> WriteKwo(const SScene& scene);
// Its node tree and actor record as text; false when it is not one.
bool DumpKwo(const u8* data, size_t size, bool bigEndian, std::string* out);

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

// Point lists of the point-list particle emitter (".fir"): u32 identifier
// 0x50464952, 32 bytes of name (zero-padded), u32 count, then x, y, z
// floats per point, every word in the chosen byte order. Described as
// <points name="..."><point x="" y="" z=""/>...</points>.
struct SPointList
{
    std::string m_Name;
    std::vector<std::array<f32, 3>> m_Points;
};
bool ParsePointList(const std::string& xml, SPointList* out, std::string* error);
std::vector<u8> WritePointList(const SPointList& list, bool bigEndian);

} // namespace JxScene
