#include "fxpack/fxpack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "jx_core/names/jx_crc32.h"

namespace FxPack
{

namespace
{

constexpr u32 kVersion = 17;
constexpr u32 kTagResource = 'KRES';
constexpr u32 kTagNamed = 'KNAM';
constexpr u32 kMaxName = 127;
constexpr u32 kMaxGroupName = 255;
constexpr u32 kMaxParameters = 64;
constexpr u32 kMaxBlock = 0xFFFF;
constexpr u32 kMaxVertexShaders = 64;
constexpr u32 kMaxPixelShaders = 1024;
constexpr u32 kMaxSamplers = 16;
constexpr u32 kMaxTreeNodes = 65536;
constexpr u32 kMaxIntBoolRegisters = 16;
constexpr u32 kSamplerUnits = 16;
constexpr u32 kVertexLastFree = 184;
constexpr u32 kPixelReserved = 185;
constexpr u32 kPixelLast = 223;
constexpr u32 kKindLeaf = 0;
constexpr s16 kNoRegister = -1;

enum EType : u16
{
    TYPE_FLOAT = 1,
    TYPE_VEC2 = 2,
    TYPE_VEC3 = 3,
    TYPE_VEC4 = 4,
    TYPE_MAT4X3 = 5,
    TYPE_MAT4 = 6,
    TYPE_BOOL = 7,
    TYPE_INT = 8,
    TYPE_TEXTURE = 9,
};

struct STypeName
{
    const char* m_Name;
    u16 m_Type;
};

const STypeName kTypes[] = {{"float", TYPE_FLOAT}, {"vec2", TYPE_VEC2},     {"vec3", TYPE_VEC3},
                            {"vec4", TYPE_VEC4},   {"mat4x3", TYPE_MAT4X3}, {"mat4", TYPE_MAT4},
                            {"bool", TYPE_BOOL},   {"int", TYPE_INT},       {"texture", TYPE_TEXTURE}};

const char* const kFilters[] = {"none", "point", "bilinear", "trilinear", "anisotropic"};
const char* const kAddresses[] = {"wrap", "mirror", "clamp"};

// Vertex registers the engine fills itself; the binder skips them.
struct SEngineRegister
{
    const char* m_Name;
    u32 m_Register;
    u32 m_Registers;
};
const SEngineRegister kEngineRegisters[] = {{"World", 210, 4},
                                            {"ScreenSize", 214, 1},
                                            {"CameraWorldPosition", 215, 1},
                                            {"Projection", 216, 4},
                                            {"View", 220, 4}};

// Material matrices a pixel shader would only see as their defaults.
const char* const kVertexOnly[] = {"Projection", "View", "World"};

// Record order of a 4x4 matrix (column by column).
const int kMatrixOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

struct SParameter
{
    std::string m_Name;
    u16 m_Type = 0;
    u16 m_Count = 1;
    bool m_Switch = false;
    // Read by shaders but supplied at draw time (the lighting context, the
    // material's own textures): registers only, stored in neither block.
    bool m_External = false;
    // The first element's stored value, as the record holds it.
    std::vector<u8> m_Value;
    // Switches: the values variants are selected by, and the default.
    std::vector<u32> m_Domain;
    u32 m_Default = 0;
};

struct SCondition
{
    u32 m_Parameter;
    u32 m_Value;
};

struct SVariant
{
    std::string m_File;
    std::string m_Defines;
    std::vector<SCondition> m_When;
    std::string m_Source;
    std::set<std::string> m_Identifiers;
};

struct SRegisters
{
    s16 m_Set[3] = {kNoRegister, kNoRegister, kNoRegister};
    u8 m_Count = 0;
};

struct SStage
{
    bool m_Pixel = false;
    std::string m_Group;
    std::vector<SVariant> m_Variants;
    // Per parameter index, for those the stage reads.
    std::map<u32, SRegisters> m_Registers;
    std::vector<u32> m_Switches;
    // The first m_Tested switches are tested on every path of the tree,
    // even where the variant no longer depends on them.
    u32 m_Tested = 0;
    std::vector<u32> m_Nodes;
};

class CWriter
{
public:
    void U8(u32 v) { m_Bytes.push_back(u8(v)); }
    void U16(u32 v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(u32 v)
    {
        U16(v);
        U16(v >> 16);
    }
    void F32(f32 f)
    {
        u32 v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const std::vector<u8>& b) { m_Bytes.insert(m_Bytes.end(), b.begin(), b.end()); }
    void Str(const std::string& s)
    {
        U32(u32(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
    }
    void Named(u32 tag, const std::string& name)
    {
        U32(tag);
        Str(name);
        Str("");
    }
    std::vector<u8>& Get() { return m_Bytes; }

private:
    std::vector<u8> m_Bytes;
};

class CPacker
{
public:
    CPacker(const SourceReader& read, std::string* error) : m_Read(read), m_Error(error) {}
    bool Pack(const std::string& xml, SPackedEffect* out);

private:
    bool Fail(const std::string& text)
    {
        if (m_Error->empty())
        {
            *m_Error = text;
        }
        return false;
    }
    bool ReadParameters(pugi::xml_node block, bool switches, bool external = false);
    bool ReadValue(pugi::xml_node node, SParameter* p);
    bool ReadSwitchDomain(pugi::xml_node node, SParameter* p);
    bool ReadSamplers(pugi::xml_node root);
    bool ReadStage(pugi::xml_node node, SStage* stage);
    bool ReadVariant(pugi::xml_node node, const SStage& stage, SVariant* v);
    bool ReadPass(pugi::xml_node node);
    bool AssignRegisters(SStage* stage);
    bool BuildTree(SStage* stage);
    bool EmitSubtree(SStage* stage, u32 depth, std::vector<u32>& values, u32* firstNode);
    void Reach(const SStage& stage, u32 depth, std::vector<u32>& values, std::set<s32>* results) const;
    s32 Resolve(const SStage& stage, const std::vector<u32>& values) const;
    std::string Combination(const SStage& stage, const std::vector<u32>& values) const;
    s32 FindParameter(const std::string& name) const;
    void WriteSettings(CWriter& w, bool switches) const;
    void WriteShader(CWriter& w, const SStage& stage, const SVariant& v) const;
    void WriteRecord(CWriter& w) const;

    const SourceReader& m_Read;
    std::string* m_Error;
    std::string m_Name;
    std::vector<SParameter> m_Parameters;
    struct SSampler
    {
        std::string m_Parameter;
        u32 m_Filter;
        u32 m_Address;
    };
    std::vector<SSampler> m_Samplers;
    SStage m_Stages[2];
    struct SPass
    {
        std::string m_Name = "passNormal";
        u32 m_Blend = 0xFFFFFFFF;
        u32 m_Cull = 0xFFFFFFFF;
        s32 m_DepthWrite = -1;
        s32 m_DepthTest = -1;
        u32 m_Lit = 0;
        u32 m_Lights = 0;
        // CRC-32 of the bool parameter that must be true for the pass to
        // draw (0: always drawn).
        u32 m_Enable = 0;
    } m_Pass;
};

std::vector<std::string> Words(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* c = text; *c != 0; ++c)
    {
        if (std::isspace(u8(*c)) != 0 || *c == ',')
        {
            if (!word.empty())
            {
                words.push_back(word);
            }
            word.clear();
            continue;
        }
        word += *c;
    }
    if (!word.empty())
    {
        words.push_back(word);
    }
    return words;
}

bool ParseFloat(const std::string& s, f32* out)
{
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return !s.empty() && end != nullptr && *end == 0;
}

bool ParseInt(const std::string& s, s64 minimum, s64 maximum, s64* out)
{
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    *out = v;
    return !s.empty() && end != nullptr && *end == 0 && v >= minimum && v <= maximum;
}

bool IsIdentifier(const std::string& s)
{
    if (s.empty() || (std::isalpha(u8(s[0])) == 0 && s[0] != '_'))
    {
        return false;
    }
    for (char c : s)
    {
        if (std::isalnum(u8(c)) == 0 && c != '_')
        {
            return false;
        }
    }
    return true;
}

std::set<std::string> Identifiers(const std::string& text)
{
    std::set<std::string> out;
    size_t i = 0;
    while (i < text.size())
    {
        if (std::isalpha(u8(text[i])) != 0 || text[i] == '_')
        {
            size_t start = i;
            while (i < text.size() && (std::isalnum(u8(text[i])) != 0 || text[i] == '_'))
            {
                ++i;
            }
            out.insert(text.substr(start, i - start));
            continue;
        }
        ++i;
    }
    return out;
}

s32 IndexOf(const char* const* names, u32 count, const char* name)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (std::strcmp(names[i], name) == 0)
        {
            return s32(i);
        }
    }
    return -1;
}

u32 ElementFloats(u16 type)
{
    switch (type)
    {
    case TYPE_FLOAT:
        return 1;
    case TYPE_VEC2:
        return 2;
    case TYPE_VEC3:
        return 3;
    case TYPE_VEC4:
        return 4;
    case TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

u32 ElementBytes(u16 type)
{
    static const u32 sizes[] = {0, 4, 8, 12, 16, 48, 64, 1, 4, 4};
    return sizes[type];
}

u32 RoundUp16(u32 v)
{
    return (v + 15) & ~15u;
}

s32 CPacker::FindParameter(const std::string& name) const
{
    for (u32 i = 0; i < m_Parameters.size(); ++i)
    {
        if (m_Parameters[i].m_Name == name)
        {
            return s32(i);
        }
    }
    return -1;
}

bool CPacker::ReadValue(pugi::xml_node node, SParameter* p)
{
    pugi::xml_attribute def = node.attribute("default");
    std::vector<std::string> words = Words(def.as_string());
    CWriter w;
    const std::string what = "parameter \"" + p->m_Name + "\": default \"" + def.as_string() + "\" ";
    if (p->m_Type == TYPE_BOOL)
    {
        std::string v = words.empty() ? "false" : words[0];
        if (words.size() > 1 || (v != "true" && v != "false"))
        {
            return Fail(what + "is not true or false");
        }
        p->m_Default = v == "true" ? 1 : 0;
        w.U8(p->m_Default);
    }
    else if (p->m_Type == TYPE_INT)
    {
        s64 v = 0;
        if (words.size() > 1 || (!words.empty() && !ParseInt(words[0], INT32_MIN, INT32_MAX, &v)))
        {
            return Fail(what + "is not one integer");
        }
        p->m_Default = u32(s32(v));
        w.U32(p->m_Default);
    }
    else if (p->m_Type == TYPE_TEXTURE || p->m_Type == TYPE_MAT4X3)
    {
        if (!words.empty())
        {
            return Fail(what + "is not allowed for this type");
        }
        if (p->m_Type == TYPE_TEXTURE)
        {
            w.U32(0);
        }
    }
    else
    {
        u32 n = ElementFloats(p->m_Type);
        std::vector<f32> values(n, 0.0f);
        if (p->m_Type == TYPE_MAT4)
        {
            for (u32 i = 0; i < 4; ++i)
            {
                values[i * 5] = 1.0f;
            }
        }
        if (!words.empty() && words.size() != n)
        {
            return Fail(what + "needs " + std::to_string(n) + " numbers");
        }
        for (u32 i = 0; i < words.size(); ++i)
        {
            if (!ParseFloat(words[i], &values[i]))
            {
                return Fail(what + "holds \"" + words[i] + "\", which is not a number");
            }
        }
        for (u32 i = 0; i < n; ++i)
        {
            w.F32(values[p->m_Type == TYPE_MAT4 ? kMatrixOrder[i] : i]);
        }
    }
    p->m_Value = w.Get();
    return true;
}

bool CPacker::ReadSwitchDomain(pugi::xml_node node, SParameter* p)
{
    if (p->m_Type == TYPE_BOOL)
    {
        if (node.attribute("values"))
        {
            return Fail("switch \"" + p->m_Name + "\": a bool switch takes no values list");
        }
        p->m_Domain = {0, 1};
        return true;
    }
    if (p->m_Type != TYPE_INT || p->m_Count != 1)
    {
        return Fail("switch \"" + p->m_Name + "\": switches are single bool or int values");
    }
    std::vector<std::string> words = Words(node.attribute("values").as_string());
    if (words.empty())
    {
        return Fail("switch \"" + p->m_Name + "\": an int switch needs values=\"...\"");
    }
    for (const std::string& word : words)
    {
        s64 v;
        if (!ParseInt(word, INT32_MIN, INT32_MAX, &v))
        {
            return Fail("switch \"" + p->m_Name + "\": value \"" + word + "\" is not an integer");
        }
        if (std::find(p->m_Domain.begin(), p->m_Domain.end(), u32(s32(v))) != p->m_Domain.end())
        {
            return Fail("switch \"" + p->m_Name + "\": value " + word + " is listed twice");
        }
        p->m_Domain.push_back(u32(s32(v)));
    }
    if (std::find(p->m_Domain.begin(), p->m_Domain.end(), p->m_Default) == p->m_Domain.end())
    {
        return Fail("switch \"" + p->m_Name + "\": the default is not among its values");
    }
    return true;
}

bool CPacker::ReadParameters(pugi::xml_node block, bool switches, bool external)
{
    const char* element = switches ? "switch" : external ? "constant" : "parameter";
    u32 count = 0;
    u32 used = 0;
    for (pugi::xml_node node : block.children())
    {
        if (node.type() != pugi::node_element)
        {
            continue;
        }
        if (std::strcmp(node.name(), element) != 0)
        {
            return Fail(std::string("<") + block.name() + "> holds <" + node.name() + ">, expected <" + element + ">");
        }
        SParameter p;
        p.m_Name = node.attribute("name").as_string();
        p.m_Switch = switches;
        p.m_External = external;
        if (!IsIdentifier(p.m_Name) || p.m_Name.size() > kMaxName)
        {
            return Fail(std::string(element) + " name \"" + p.m_Name + "\" is not an identifier of at most 127 bytes");
        }
        if (FindParameter(p.m_Name) >= 0)
        {
            return Fail("\"" + p.m_Name + "\" is declared twice");
        }
        const char* type = node.attribute("type").as_string();
        for (const STypeName& t : kTypes)
        {
            p.m_Type = std::strcmp(t.m_Name, type) == 0 ? t.m_Type : p.m_Type;
        }
        if (p.m_Type == 0)
        {
            return Fail("\"" + p.m_Name + "\": unknown type \"" + type + "\"");
        }
        s64 n = 1;
        if (node.attribute("count") && !ParseInt(node.attribute("count").as_string(), 1, 255, &n))
        {
            return Fail("\"" + p.m_Name + "\": count must be 1 to 255");
        }
        p.m_Count = u16(n);
        if (p.m_Count > 1 && p.m_Type != TYPE_FLOAT)
        {
            return Fail("\"" + p.m_Name + "\": only float parameters take a count");
        }
        if (!ReadValue(node, &p) || (switches && !ReadSwitchDomain(node, &p)))
        {
            return false;
        }
        used = RoundUp16(used) + ElementBytes(p.m_Type) * p.m_Count;
        if (++count > kMaxParameters || used > kMaxBlock)
        {
            return Fail(std::string("<") + block.name() + "> is over 64 entries or 64 KB of values");
        }
        m_Parameters.push_back(std::move(p));
    }
    return true;
}

bool CPacker::ReadSamplers(pugi::xml_node root)
{
    for (pugi::xml_node node : root.child("samplers").children("sampler"))
    {
        SSampler s;
        s.m_Parameter = node.attribute("parameter").as_string();
        s32 p = FindParameter(s.m_Parameter);
        if (p < 0 || m_Parameters[p].m_Type != TYPE_TEXTURE)
        {
            return Fail("sampler \"" + s.m_Parameter + "\" does not name a texture parameter");
        }
        s32 filter = IndexOf(kFilters, 5, node.attribute("filter").as_string("trilinear"));
        s32 address = IndexOf(kAddresses, 3, node.attribute("address").as_string("wrap"));
        if (filter < 0 || address < 0)
        {
            return Fail("sampler \"" + s.m_Parameter +
                        "\": filter is none, point, bilinear, trilinear or anisotropic; address is wrap, mirror or "
                        "clamp");
        }
        s.m_Filter = u32(filter);
        s.m_Address = u32(address);
        for (const SSampler& other : m_Samplers)
        {
            if (other.m_Parameter == s.m_Parameter)
            {
                return Fail("sampler \"" + s.m_Parameter + "\" is declared twice");
            }
        }
        m_Samplers.push_back(s);
        if (m_Samplers.size() > kMaxSamplers)
        {
            return Fail("more than 16 samplers");
        }
    }
    return true;
}

bool CPacker::ReadVariant(pugi::xml_node node, const SStage& stage, SVariant* v)
{
    const std::string where =
        std::string(stage.m_Pixel ? "pixel" : "vertex") + " variant " + std::to_string(stage.m_Variants.size());
    v->m_File = node.attribute("file").as_string();
    if (v->m_File.empty() || v->m_File.find("..") != std::string::npos || v->m_File[0] == '/')
    {
        return Fail(where + ": file=\"" + v->m_File + "\" must name a file of the effect's folder");
    }
    if (!m_Read(v->m_File, &v->m_Source))
    {
        return Fail(where + ": cannot read \"" + v->m_File + "\"");
    }
    for (const std::string& d : Words(node.attribute("defines").as_string()))
    {
        size_t eq = d.find('=');
        std::string name = d.substr(0, eq);
        std::string value = eq == std::string::npos ? "1" : d.substr(eq + 1);
        if (!IsIdentifier(name) || value.empty() || value.find_first_of("\\\n") != std::string::npos)
        {
            return Fail(where + ": define \"" + d + "\" is not NAME or NAME=VALUE");
        }
        v->m_Defines += "#define " + name + " " + value + "\n";
    }
    for (const std::string& c : Words(node.attribute("when").as_string()))
    {
        size_t eq = c.find('=');
        s32 p = FindParameter(c.substr(0, eq));
        if (eq == std::string::npos || p < 0 || !m_Parameters[p].m_Switch)
        {
            return Fail(where + ": condition \"" + c + "\" is not SWITCH=VALUE of a declared switch");
        }
        const SParameter& sw = m_Parameters[p];
        std::string text = c.substr(eq + 1);
        s64 value = text == "true" ? 1 : 0;
        bool parsed =
            sw.m_Type == TYPE_BOOL ? text == "true" || text == "false" : ParseInt(text, INT32_MIN, INT32_MAX, &value);
        if (!parsed || std::find(sw.m_Domain.begin(), sw.m_Domain.end(), u32(s32(value))) == sw.m_Domain.end())
        {
            return Fail(where + ": condition \"" + c + "\" is not among the switch's values");
        }
        for (const SCondition& other : v->m_When)
        {
            if (other.m_Parameter == u32(p))
            {
                return Fail(where + ": switch \"" + sw.m_Name + "\" is tested twice");
            }
        }
        v->m_When.push_back({u32(p), u32(s32(value))});
    }
    v->m_Identifiers = Identifiers(v->m_Defines + v->m_Source);
    return true;
}

bool CPacker::ReadStage(pugi::xml_node node, SStage* stage)
{
    const char* kind = stage->m_Pixel ? "pixel" : "vertex";
    if (!node)
    {
        return Fail(std::string("no <") + kind + "> shaders");
    }
    stage->m_Group = node.attribute("group").as_string(stage->m_Pixel ? "PS" : "VS");
    if (stage->m_Group.empty() || stage->m_Group.size() > kMaxGroupName)
    {
        return Fail(std::string(kind) + " group name must be 1 to 255 bytes");
    }
    u64 leaves = 1;
    for (const std::string& name : Words(node.attribute("tests").as_string()))
    {
        s32 p = FindParameter(name);
        if (p < 0 || !m_Parameters[p].m_Switch)
        {
            return Fail(std::string(kind) + " tests \"" + name + "\", which is not a declared switch");
        }
        if (std::find(stage->m_Switches.begin(), stage->m_Switches.end(), u32(p)) != stage->m_Switches.end())
        {
            return Fail(std::string(kind) + " tests \"" + name + "\" twice");
        }
        stage->m_Switches.push_back(u32(p));
        // Every combination of tested switches ends in a leaf of its own.
        leaves *= m_Parameters[p].m_Domain.size();
        if (leaves > kMaxTreeNodes)
        {
            return Fail(std::string(kind) + " tree is over 65536 nodes");
        }
    }
    stage->m_Tested = u32(stage->m_Switches.size());
    for (pugi::xml_node v : node.children("variant"))
    {
        stage->m_Variants.emplace_back();
        if (!ReadVariant(v, *stage, &stage->m_Variants.back()))
        {
            return false;
        }
    }
    u32 maximum = stage->m_Pixel ? kMaxPixelShaders : kMaxVertexShaders;
    if (stage->m_Variants.empty() || stage->m_Variants.size() > maximum)
    {
        return Fail(std::string(kind) + " shaders need 1 to " + std::to_string(maximum) + " <variant> entries");
    }
    return AssignRegisters(stage) && BuildTree(stage);
}

bool CPacker::AssignRegisters(SStage* stage)
{
    const char* kind = stage->m_Pixel ? "pixel" : "vertex";
    u32 nextFloat = 0;
    u32 nextInt = 0;
    u32 nextBool = 0;
    u32 nextUnit = 0;
    for (const SVariant& v : stage->m_Variants)
    {
        for (const std::string& id : v.m_Identifiers)
        {
            if ((id.compare(0, 2, "R_") == 0 || id.compare(0, 2, "S_") == 0) && FindParameter(id.substr(2)) < 0)
            {
                return Fail(std::string(kind) + " variant " + v.m_File + " reads " + id +
                            ", but no parameter or switch of that name is declared");
            }
        }
    }
    for (u32 i = 0; i < m_Parameters.size(); ++i)
    {
        const SParameter& p = m_Parameters[i];
        bool read = false;
        for (const SVariant& v : stage->m_Variants)
        {
            read = read || v.m_Identifiers.count("R_" + p.m_Name) != 0 || v.m_Identifiers.count("S_" + p.m_Name) != 0;
        }
        if (!read)
        {
            continue;
        }
        const std::string what = std::string(kind) + " shaders read \"" + p.m_Name + "\"";
        SRegisters r;
        r.m_Count = 1;
        if (p.m_Type == TYPE_MAT4X3)
        {
            return Fail(what + ", a mat4x3, which is never bound");
        }
        if (p.m_Type == TYPE_TEXTURE)
        {
            if (!stage->m_Pixel)
            {
                return Fail(what + ": textures are sampled by pixel shaders only");
            }
            if (nextUnit >= kSamplerUnits)
            {
                return Fail(what + ": more than 16 textures");
            }
            r.m_Set[0] = s16(nextUnit++);
        }
        else if (p.m_Type == TYPE_BOOL || p.m_Type == TYPE_INT)
        {
            u32& next = p.m_Type == TYPE_BOOL ? nextBool : nextInt;
            if (next >= kMaxIntBoolRegisters)
            {
                return Fail(what + ": more than 16 bool or int registers");
            }
            r.m_Set[p.m_Type == TYPE_BOOL ? 1 : 2] = s16(next++);
        }
        else
        {
            u32 count = p.m_Type == TYPE_MAT4 ? 4 : (p.m_Count + 3) / 4;
            r.m_Count = u8(count);
            if (stage->m_Pixel && IndexOf(kVertexOnly, 3, p.m_Name.c_str()) >= 0)
            {
                return Fail(what + ", which only vertex shaders receive");
            }
            s32 fixed = -1;
            for (const SEngineRegister& e : kEngineRegisters)
            {
                if (!stage->m_Pixel && p.m_Name == e.m_Name)
                {
                    if (count != e.m_Registers)
                    {
                        return Fail(what + ": the engine's register " + std::to_string(e.m_Register) + " holds " +
                                    std::to_string(e.m_Registers) + " register(s)");
                    }
                    fixed = s32(e.m_Register);
                }
            }
            if (fixed >= 0)
            {
                r.m_Set[0] = s16(fixed);
            }
            else
            {
                if (stage->m_Pixel && nextFloat <= kPixelReserved && nextFloat + count > kPixelReserved)
                {
                    nextFloat = kPixelReserved + 1;
                }
                u32 last = stage->m_Pixel ? kPixelLast : kVertexLastFree;
                if (nextFloat + count - 1 > last)
                {
                    return Fail(what + ": float registers run past c" + std::to_string(last));
                }
                r.m_Set[0] = s16(nextFloat);
                nextFloat += count;
            }
        }
        stage->m_Registers[i] = r;
    }
    return true;
}

s32 CPacker::Resolve(const SStage& stage, const std::vector<u32>& values) const
{
    for (u32 v = 0; v < stage.m_Variants.size(); ++v)
    {
        bool match = true;
        for (const SCondition& c : stage.m_Variants[v].m_When)
        {
            auto at = std::find(stage.m_Switches.begin(), stage.m_Switches.end(), c.m_Parameter);
            match = match && values[at - stage.m_Switches.begin()] == c.m_Value;
        }
        if (match)
        {
            return s32(v);
        }
    }
    return -1;
}

std::string CPacker::Combination(const SStage& stage, const std::vector<u32>& values) const
{
    std::string text;
    for (u32 i = 0; i < stage.m_Switches.size(); ++i)
    {
        const SParameter& p = m_Parameters[stage.m_Switches[i]];
        text += (i != 0 ? " " : "") + p.m_Name + "=";
        text += p.m_Type == TYPE_BOOL ? (values[i] != 0 ? "true" : "false") : std::to_string(s32(values[i]));
    }
    return text;
}

void CPacker::Reach(const SStage& stage, u32 depth, std::vector<u32>& values, std::set<s32>* results) const
{
    if (depth == stage.m_Switches.size())
    {
        results->insert(Resolve(stage, values));
        return;
    }
    for (u32 v : m_Parameters[stage.m_Switches[depth]].m_Domain)
    {
        values[depth] = v;
        Reach(stage, depth + 1, values, results);
    }
}

bool CPacker::EmitSubtree(SStage* stage, u32 depth, std::vector<u32>& values, u32* firstNode)
{
    std::vector<u32>& nodes = stage->m_Nodes;
    *firstNode = u32(nodes.size() / 3);
    std::set<s32> results;
    Reach(*stage, depth, values, &results);
    if (results.size() == 1 && depth >= stage->m_Tested)
    {
        nodes.insert(nodes.end(), {kKindLeaf, 0, u32(*results.begin())});
        return true;
    }
    const SParameter& sw = m_Parameters[stage->m_Switches[depth]];
    u32 branches = u32(sw.m_Domain.size());
    nodes.insert(nodes.end(), {sw.m_Type, KCRC32String(sw.m_Name.c_str()), branches});
    u32 firstBranch = u32(nodes.size() / 3);
    for (u32 v : sw.m_Domain)
    {
        nodes.insert(nodes.end(), {sw.m_Type, v, 0});
    }
    for (u32 b = 0; b < branches; ++b)
    {
        values[depth] = sw.m_Domain[b];
        u32 next;
        if (!EmitSubtree(stage, depth + 1, values, &next))
        {
            return false;
        }
        nodes[(firstBranch + b) * 3 + 2] = next;
        if (nodes.size() / 3 > kMaxTreeNodes)
        {
            return Fail(std::string(stage->m_Pixel ? "pixel" : "vertex") + " tree is over 65536 nodes");
        }
    }
    return true;
}

bool CPacker::BuildTree(SStage* stage)
{
    const char* kind = stage->m_Pixel ? "pixel" : "vertex";
    for (u32 i = 0; i < m_Parameters.size(); ++i)
    {
        for (const SVariant& v : stage->m_Variants)
        {
            for (const SCondition& c : v.m_When)
            {
                if (c.m_Parameter == i &&
                    std::find(stage->m_Switches.begin(), stage->m_Switches.end(), i) == stage->m_Switches.end())
                {
                    stage->m_Switches.push_back(i);
                }
            }
        }
    }
    std::vector<u32> values(stage->m_Switches.size(), 0);
    std::set<s32> reached;
    // Every combination of the tested switches must reach a variant, and
    // every variant must be reachable.
    std::function<bool(u32)> visit = [&](u32 depth)
    {
        if (depth == stage->m_Switches.size())
        {
            s32 v = Resolve(*stage, values);
            if (v < 0)
            {
                return Fail(std::string(kind) + " shaders: no variant for " + Combination(*stage, values));
            }
            reached.insert(v);
            return true;
        }
        for (u32 value : m_Parameters[stage->m_Switches[depth]].m_Domain)
        {
            values[depth] = value;
            if (!visit(depth + 1))
            {
                return false;
            }
        }
        return true;
    };
    if (!visit(0))
    {
        return false;
    }
    if (reached.size() != stage->m_Variants.size())
    {
        for (u32 v = 0; v < stage->m_Variants.size(); ++v)
        {
            if (reached.count(s32(v)) == 0)
            {
                return Fail(std::string(kind) + " variant " + std::to_string(v) + " (" + stage->m_Variants[v].m_File +
                            ") is never selected");
            }
        }
    }
    u32 root;
    return EmitSubtree(stage, 0, values, &root);
}

bool CPacker::ReadPass(pugi::xml_node node)
{
    if (!node || node.next_sibling("pass"))
    {
        return Fail("an effect has exactly one <pass>");
    }
    m_Pass.m_Name = node.attribute("name").as_string("passNormal");
    struct SField
    {
        const char* m_Name;
        s64 m_Min;
        s64 m_Max;
        s64 m_Default;
    };
    const SField fields[] = {{"blend", 0, 0xFFFFFFFF, 0xFFFFFFFF},
                             {"cull", 0, 0xFFFFFFFF, 0xFFFFFFFF},
                             {"depthwrite", -1, 1, -1},
                             {"depthtest", -1, 1, -1},
                             {"lit", 0, 1, 0},
                             {"lights", 0, 64, 0}};
    s64 values[6];
    for (u32 i = 0; i < 6; ++i)
    {
        pugi::xml_attribute a = node.attribute(fields[i].m_Name);
        values[i] = fields[i].m_Default;
        if (a && !ParseInt(a.as_string(), fields[i].m_Min, fields[i].m_Max, &values[i]))
        {
            return Fail(std::string("pass ") + fields[i].m_Name + "=\"" + a.as_string() + "\" is out of range");
        }
    }
    if (m_Pass.m_Name.empty() || m_Pass.m_Name.size() > kMaxName)
    {
        return Fail("pass name must be 1 to 127 bytes");
    }
    m_Pass.m_Blend = u32(values[0]);
    m_Pass.m_Cull = u32(values[1]);
    m_Pass.m_DepthWrite = s32(values[2]);
    m_Pass.m_DepthTest = s32(values[3]);
    m_Pass.m_Lit = u32(values[4]);
    m_Pass.m_Lights = u32(values[5]);
    const char* enable = node.attribute("enable").as_string("");
    if (std::strlen(enable) > kMaxName)
    {
        return Fail("pass enable must name a parameter of at most 127 bytes");
    }
    m_Pass.m_Enable = enable[0] != 0 ? KCRC32String(enable) : 0;
    return true;
}

void CPacker::WriteSettings(CWriter& w, bool switches) const
{
    std::vector<const SParameter*> block;
    for (const SParameter& p : m_Parameters)
    {
        if (p.m_Switch == switches && !p.m_External)
        {
            block.push_back(&p);
        }
    }
    // The capacity the engine's reader reaches for these entries, so that a
    // record saves back byte for byte.
    u32 used = 0;
    u32 capacity = 0;
    for (const SParameter* p : block)
    {
        u32 bytes = ElementBytes(p->m_Type) * p->m_Count;
        if (capacity == 0)
        {
            capacity = bytes + 16 + 4;
        }
        else if (capacity - used < bytes + 16)
        {
            capacity += bytes + 16 + 4;
        }
        used = RoundUp16(used) + bytes;
    }
    w.U32(u32(block.size()));
    w.U32(capacity);
    for (const SParameter* p : block)
    {
        w.Str(p->m_Name);
        w.U16(p->m_Type);
        w.U16(p->m_Count);
        w.Bytes(p->m_Value);
    }
}

void CPacker::WriteShader(CWriter& w, const SStage& stage, const SVariant& v) const
{
    w.Str(stage.m_Group);
    std::string defines;
    std::vector<std::pair<u32, SRegisters>> table;
    for (const auto& [index, r] : stage.m_Registers)
    {
        const std::string& name = m_Parameters[index].m_Name;
        if (v.m_Identifiers.count("R_" + name) == 0 && v.m_Identifiers.count("S_" + name) == 0)
        {
            continue;
        }
        table.push_back({index, r});
        s16 reg = std::max(r.m_Set[0], std::max(r.m_Set[1], r.m_Set[2]));
        defines += "#define R_" + name + " " + std::to_string(reg) + "\n";
        if (m_Parameters[index].m_Type == TYPE_TEXTURE)
        {
            defines += "#define S_" + name + " s" + std::to_string(reg) + "\n";
        }
    }
    w.U32(u32(table.size()));
    for (const auto& [index, r] : table)
    {
        const SParameter& p = m_Parameters[index];
        w.Str(p.m_Name);
        w.U8(p.m_Type);
        w.U8(r.m_Count);
        w.U8(p.m_Count);
        for (s16 reg : r.m_Set)
        {
            w.U16(u16(reg));
        }
    }
    std::string body = defines + v.m_Defines + "#line 1\n" + v.m_Source;
    w.U32(u32(12 + body.size()));
    for (char c : std::string("KGLS"))
    {
        w.U8(u8(c));
    }
    w.U32(stage.m_Pixel ? 1 : 0);
    w.U32(0);
    for (char c : body)
    {
        w.U8(u8(c));
    }
}

void CPacker::WriteRecord(CWriter& w) const
{
    w.U32(kVersion);
    w.Named(kTagResource, m_Name);
    WriteSettings(w, false);
    WriteSettings(w, true);
    w.U8(1);
    for (const SStage& stage : m_Stages)
    {
        w.U32(u32(stage.m_Variants.size()));
        for (const SVariant& v : stage.m_Variants)
        {
            WriteShader(w, stage, v);
        }
    }
    w.U32(u32(m_Samplers.size()));
    for (const SSampler& s : m_Samplers)
    {
        w.Named(kTagNamed, s.m_Parameter);
        w.U32(s.m_Filter);
        w.U32(s.m_Address);
    }
    w.U32(2);
    for (const SStage& stage : m_Stages)
    {
        w.U32(KCRC32String(stage.m_Group.c_str()));
        w.U8(stage.m_Pixel ? 1 : 0);
        w.U32(u32(stage.m_Nodes.size() / 3));
        for (u32 n : stage.m_Nodes)
        {
            w.U32(n);
        }
    }
    w.U32(1);
    w.Named(kTagNamed, m_Pass.m_Name);
    w.Str(m_Stages[0].m_Group);
    w.Str(m_Stages[1].m_Group);
    w.U32(m_Pass.m_Blend);
    w.U32(m_Pass.m_Cull);
    w.U32(u32(m_Pass.m_DepthWrite));
    w.U32(u32(m_Pass.m_DepthTest));
    w.U32(m_Pass.m_Enable);
    w.U8(m_Pass.m_Lit);
    w.U32(m_Pass.m_Lights);
    // Trees: the vertex one, then the pixel one for first and further lights.
    w.U32(0);
    w.U32(1);
    w.U32(1);
}

bool CPacker::Pack(const std::string& xml, SPackedEffect* out)
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed)
    {
        return Fail(std::string("effect.xml: ") + parsed.description() + " at byte " + std::to_string(parsed.offset));
    }
    pugi::xml_node root = doc.child("effect");
    if (!root)
    {
        return Fail("effect.xml: no <effect> element");
    }
    m_Name = root.attribute("name").as_string();
    if (m_Name.empty() || m_Name.size() > kMaxName || m_Name.find_first_of("/\\") != std::string::npos)
    {
        return Fail("effect name must be 1 to 127 bytes without slashes");
    }
    m_Stages[1].m_Pixel = true;
    if (!ReadParameters(root.child("parameters"), false) || !ReadParameters(root.child("switches"), true) ||
        !ReadParameters(root.child("constants"), false, true) || !ReadSamplers(root) ||
        !ReadStage(root.child("vertex"), &m_Stages[0]) || !ReadStage(root.child("pixel"), &m_Stages[1]) ||
        !ReadPass(root.child("pass")))
    {
        return false;
    }
    CWriter w;
    WriteRecord(w);
    out->m_Name = m_Name;
    out->m_Record = std::move(w.Get());
    return true;
}

} // namespace

bool PackEffect(const std::string& xml, const SourceReader& read, SPackedEffect* out, std::string* error)
{
    error->clear();
    CPacker packer(read, error);
    return packer.Pack(xml, out);
}

std::string WriteEffectTable(const std::vector<SPackedEffect>& effects, const std::string& function)
{
    std::string text = "// Generated by jxfxpack from engine/kavu/effects: do not edit.\n"
                       "#include \"kavu/effect/kavu_effect_manager.h\"\n\nnamespace Kavu\n{\n\nnamespace\n{\n\n";
    char hex[16];
    for (u32 e = 0; e < effects.size(); ++e)
    {
        text += "// " + effects[e].m_Name + "\nconst u8 kRecord" + std::to_string(e) + "[] = {";
        const std::vector<u8>& bytes = effects[e].m_Record;
        for (u32 i = 0; i < bytes.size(); ++i)
        {
            std::snprintf(hex, sizeof hex, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
            text += hex;
        }
        text += "\n};\n\n";
    }
    text += "const u8* const kRecords[] = {";
    for (u32 e = 0; e < effects.size(); ++e)
    {
        text += "kRecord" + std::to_string(e) + ", ";
    }
    text += effects.empty() ? "nullptr};\n" : "};\n";
    text += "const u32 kSizes[] = {";
    for (const SPackedEffect& effect : effects)
    {
        text += std::to_string(effect.m_Record.size()) + ", ";
    }
    text += effects.empty() ? "0};\n" : "};\n";
    text += "\n} // namespace\n\nSBuiltInEffects " + function + "()\n{\n    return {kRecords, kSizes, " +
            std::to_string(effects.size()) + "};\n}\n\n} // namespace Kavu\n";
    return text;
}

} // namespace FxPack
