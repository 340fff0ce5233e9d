/*
 * Compiles the XML description of an effect into a byte stream whose layout depends on the version
 * named on the root element. CompileFile reads the source and passes its folder to Compile, which
 * parses the text and runs a CCompiler over the tree. CCompiler follows the order of the output
 * format, not that of the document, and appends through CBytes; emitters and layers can hold each
 * other, so their writers recurse. Absent elements and attributes give defaults, while malformed
 * ones throw SFailure, which Compile turns into an error text and an empty output.
 */
#include "pyro/pyro_writer.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace JxPyro
{

namespace
{

// The position is the curve's number: entry 15 answers to both E15 and ShapeWidth. The lists in
// Emitter use these numbers, so inserting or moving a name would change which curve is written
// where.
const char* const kEmitterCurveNames[21] = {"LifeFactor",     "EmissionFactor",  "VisibilityFactor",
                                            "SpinFactor",     "MeshSpinFactor",  "VelocityFactor",
                                            "WeightFactor",   "BounceFactor",    "Zoom",
                                            "TintBlend",      "SizeFactor",      "MotionRandFactor",
                                            "DirectionAngle", "DirectionSpread", "ShapeAngle",
                                            "ShapeWidth",     "ShapeHeight",     "ShapeDepth",
                                            "WindFactor",     "OrbitFactor",     "AttractionFactor"};

// As above for layers, with the prefix L: entry 7 answers to L7 and SizeX. Layer's lists and its
// check loop rely on these 45 positions.
const char* const kLayerCurveNames[45] = {"Life",
                                          "Number",
                                          "Visibility",
                                          "Bounce",
                                          "Spin",
                                          "MeshSpin",
                                          "Velocity",
                                          "SizeX",
                                          "SizeY",
                                          "Weight",
                                          "MotionRand",
                                          "Wind",
                                          "ConeAngleA",
                                          "ConeAngleB",
                                          "Orbit",
                                          "Attraction",
                                          "LifeVar",
                                          "SizeXVar",
                                          "SizeYVar",
                                          "NumberVar",
                                          "VelocityVar",
                                          "Spare",
                                          "BounceVar",
                                          "WindVar",
                                          "MotionRandVar",
                                          "OrbitVar",
                                          "AttractionVar",
                                          "WeightVar",
                                          "SpinVar",
                                          "MeshSpinVar",
                                          "SizeXOverLife",
                                          "SizeYOverLife",
                                          "VelocityOverLife",
                                          "SpinOverLife",
                                          "MeshSpinOverLife",
                                          "MotionRandOverLife",
                                          "WindOverLife",
                                          "WeightOverLife",
                                          "BounceOverLife",
                                          "VisibilityOverLife",
                                          "OrbitOverLife",
                                          "AttractionOverLife",
                                          "OrbitShift",
                                          "OrbitShiftVar",
                                          "OrbitShiftOverLife"};

// Thrown by Fail and caught in Compile; it does not leave this file.
struct SFailure
{
    std::string m_Message;
};

// Does not return, so callers can use the checked value straight after it. The message names the
// element and its offset in the source text.
[[noreturn]] void Fail(const pugi::xml_node& node, const std::string& what)
{
    std::ostringstream s;
    s << "<" << node.name() << "> (offset " << node.offset_debug() << "): " << what;
    throw SFailure{s.str()};
}

// --- bytes -------------------------------------------------------------------

class CBytes
{
public:
    explicit CBytes(std::vector<u8>* out) : m_Out(out) {}
    // Keeps the low eight bits, which is what lets U16 and U32 pass shifted values without
    // masking. U32(0x12345678) appends 78 56 34 12.
    void U8(u32 v) { m_Out->push_back(u8(v)); }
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
        u32 bits;
        // Copies the bit pattern rather than converting the number: 1.0 becomes 0x3F800000 and is
        // stored as 00 00 80 3F.
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Raw(const void* data, size_t size)
    {
        const u8* p = static_cast<const u8*>(data);
        m_Out->insert(m_Out->end(), p, p + size);
    }
    // The length prefix: one byte below 255, else 255 and a u16 below 0xFFFE,
    // else 255, 0xFFFF and a u32.
    void Length(u32 length)
    {
        if (length < 255)
        {
            U8(length);
        }
        else if (length < 0xFFFE)
        {
            U8(255);
            U16(length);
        }
        else
        {
            U8(255);
            U16(0xFFFF);
            U32(length);
        }
    }
    // Writes the length in bytes and then the bytes, with no terminator; an empty text is a single
    // zero byte.
    void String(const std::string& s)
    {
        Length(u32(s.size()));
        Raw(s.data(), s.size());
    }

private:
    std::vector<u8>* m_Out;
};

// --- attribute values ---------------------------------------------------------

bool ParseInt(const char* text, s64* out)
{
    // strtoll reports overflow through errno but does not reset it, so an older error would look
    // like a bad number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != 0 || errno != 0)
    {
        return false;
    }
    *out = v;
    return true;
}

// Returns the 32-bit pattern, so signed and unsigned spellings both work: -1 and 0xFFFFFFFF give
// the same word. A missing attribute gives the fallback. pugixml lets a null node be asked for
// attributes too, so callers can pass an element that does not exist.
u32 Int(const pugi::xml_node& node, const char* name, s64 fallback)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
    {
        return u32(fallback);
    }
    s64 v = 0;
    if (!ParseInt(a.value(), &v) || v < INT32_MIN || v > s64(UINT32_MAX))
    {
        Fail(node, std::string("attribute ") + name + " is not a 32-bit integer: \"" + a.value() + "\"");
    }
    return u32(v);
}

// Reads numbers parted by blanks or commas. Runs of separators count as one, so "1,,2" gives two
// numbers, and an empty text gives none.
std::vector<f64> Numbers(const pugi::xml_node& node, const char* what, const char* text)
{
    std::vector<f64> values;
    const char* p = text;
    for (;;)
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',')
        {
            ++p;
        }
        if (*p == 0)
        {
            return values;
        }
        char* end = nullptr;
        f64 v = std::strtod(p, &end);
        if (end == p)
        {
            Fail(node, std::string(what) + " holds something that is not a number: \"" + text + "\"");
        }
        values.push_back(v);
        // Going on from where strtod stopped guarantees progress, since the test above has ruled
        // out an empty match.
        p = end;
    }
}

// The fallback does two jobs: it is the result when the attribute is missing, and its size is the
// exact count that a given attribute must have. With {0, 0} as fallback, one number or three are
// refused.
std::vector<f64> Floats(const pugi::xml_node& node, const char* name, std::vector<f64> fallback)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
    {
        return fallback;
    }
    std::vector<f64> v = Numbers(node, (std::string("attribute ") + name).c_str(), a.value());
    if (v.size() != fallback.size())
    {
        Fail(node, std::string("attribute ") + name + " needs " + std::to_string(fallback.size()) + " numbers");
    }
    return v;
}

f32 Float(const pugi::xml_node& node, const char* name, f64 fallback)
{
    return f32(Floats(node, name, {fallback})[0]);
}

void WriteFloats(CBytes& out, const std::vector<f64>& values)
{
    for (f64 v : values)
    {
        out.F32(f32(v));
    }
}

// Reads the text of the first child with this name. A missing child counts as an empty list, which
// callers write as a count of zero. With group 3, six numbers pass and seven fail.
std::vector<f64> ChildNumbers(const pugi::xml_node& node, const char* child, size_t group)
{
    pugi::xml_node c = node.child(child);
    std::vector<f64> v = Numbers(node, child, c ? c.child_value() : "");
    if (v.size() % group != 0)
    {
        Fail(node, std::string("<") + child + "> needs a multiple of " + std::to_string(group) + " numbers");
    }
    return v;
}

// --- the compiler ---------------------------------------------------------------

class CCompiler
{
public:
    CCompiler(std::string baseDir, std::vector<u8>* out) : m_BaseDir(std::move(baseDir)), m_Out(out) {}

    void File(const pugi::xml_node& root);
    void Record(const pugi::xml_node& root);

private:
    // Tells whether a field introduced with the given version is to be written. It depends on
    // Version having run first, because m_Version starts at 0 and would leave out the versioned
    // fields.
    bool At(s32 version) const { return m_Version >= version; }
    std::vector<u8> ReadNamedFile(const pugi::xml_node& node, const char* path);
    void Version(const pugi::xml_node& root);
    void Scene(const pugi::xml_node& scene);
    void Bitmap(const pugi::xml_node& bitmap);
    void Emitter(const pugi::xml_node& emitter, s32 depth);
    void Layer(const pugi::xml_node& layer, s32 depth);
    void Gradient(const pugi::xml_node& layer);
    void Meshes(const pugi::xml_node& layer);
    void Curve(const pugi::xml_node& owner, bool layer, s32 index);
    void Curves(const pugi::xml_node& owner, bool layer, std::initializer_list<s32> indices);
    // Takes a full 32-bit word and reduces other values to 1, so "7" is written as 1. A missing
    // attribute gives 0.
    void Bool(const pugi::xml_node& node, const char* name) { m_Bytes.U32(Int(node, name, 0) != 0 ? 1 : 0); }
    void StringAttr(const pugi::xml_node& node, const char* name, const char* lengthName);
    void Trailer(const pugi::xml_node& root);

    std::string m_BaseDir;
    // Has to stay declared before m_Bytes, which is initialised from it; members are initialised
    // in the order of declaration.
    std::vector<u8>* m_Out;
    CBytes m_Bytes{m_Out};
    s32 m_Version = 0;
};

std::vector<u8> CCompiler::ReadNamedFile(const pugi::xml_node& node, const char* path)
{
    // An absolute path is used as it is, and others are joined to the folder of the source: with
    // the base fx, the name a.tga becomes fx/a.tga.
    std::string full = path[0] == '/' || m_BaseDir.empty() ? std::string(path) : m_BaseDir + "/" + path;
    std::ifstream in(full, std::ios::binary);
    if (!in)
    {
        Fail(node, "cannot read the file \"" + full + "\"");
    }
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks the root element and sets m_Version, so File and Record call it before they write
// anything.
void CCompiler::Version(const pugi::xml_node& root)
{
    if (std::strcmp(root.name(), "pyro") != 0)
    {
        Fail(root, "the document element must be <pyro>");
    }
    // Without this test a missing version would count as 0 and be reported as out of range.
    if (!root.attribute("version"))
    {
        Fail(root, "attribute version is missing");
    }
    m_Version = s32(Int(root, "version", 0));
    if (m_Version < MIN_VERSION || m_Version > MAX_VERSION)
    {
        Fail(root, "version " + std::string(root.attribute("version").value()) + " is outside 0x15000..0x28000");
    }
}

// Writes an attribute as a length and its bytes, or as an empty text when it is missing. With
// lengthName given and present on the node, that number replaces the length: the text abc with a
// length of 10 is written as 0A and then three bytes.
void CCompiler::StringAttr(const pugi::xml_node& node, const char* name, const char* lengthName)
{
    std::string text = node.attribute(name).value();
    if (lengthName != nullptr && node.attribute(lengthName))
    {
        // A length prefix that need not match the bytes (broken files).
        m_Bytes.Length(Int(node, lengthName, 0));
        m_Bytes.Raw(text.data(), text.size());
        return;
    }
    m_Bytes.String(text);
}

void CCompiler::File(const pugi::xml_node& root)
{
    Version(root);
    m_Bytes.U32(0x4F525950);
    m_Bytes.U32(u32(m_Version));
    // A missing scene is a null node without children, so Scene then writes its four counts as
    // zero.
    Scene(root.child("scene"));
    pugi::xml_object_range<pugi::xml_named_node_iterator> bitmaps = root.children("bitmap");
    // The attribute replaces the number written, not the number of records that follow. Without it
    // the two agree, as the default is the count of children. The other count attributes in this
    // compiler work the same way.
    m_Bytes.U32(Int(root, "bitmaps", std::distance(bitmaps.begin(), bitmaps.end())));
    for (const pugi::xml_node& b : bitmaps)
    {
        Bitmap(b);
    }
    pugi::xml_object_range<pugi::xml_named_node_iterator> emitters = root.children("emitter");
    m_Bytes.U32(Int(root, "emitters", std::distance(emitters.begin(), emitters.end())));
    for (const pugi::xml_node& e : emitters)
    {
        Emitter(e, 0);
    }
    Trailer(root);
}

// Writes the version word and the first emitter, with none of the other sections of File and
// without its leading word. Emitters after the first are passed over.
void CCompiler::Record(const pugi::xml_node& root)
{
    Version(root);
    pugi::xml_node emitter = root.child("emitter");
    if (!emitter)
    {
        Fail(root, "a record needs an <emitter>");
    }
    m_Bytes.U32(u32(m_Version));
    Emitter(emitter, 0);
}

// A missing trailer element still produces its words, all zero. Versions below 0x16000 have no
// trailer at all, and those below 0x23000 have only the first word.
void CCompiler::Trailer(const pugi::xml_node& root)
{
    pugi::xml_node trailer = root.child("trailer");
    if (At(0x16000))
    {
        m_Bytes.U32(Int(trailer, "value", 0));
    }
    if (At(0x23000))
    {
        std::vector<f64> zeros(12, 0.0);
        std::vector<f64> values = trailer ? Floats(trailer, "values", zeros) : zeros;
        for (f64 v : values)
        {
            // The step through s64 makes negative numbers wrap to their 32-bit pattern, so -1
            // becomes 0xFFFFFFFF; converting a negative float straight to unsigned is undefined in
            // C++. Fractions are cut off.
            m_Bytes.U32(u32(s64(v)));
        }
    }
}

// Writes four lists, each led by its count: images, materials, objects, instances. These counts
// come from the children alone and cannot be overridden by an attribute.
void CCompiler::Scene(const pugi::xml_node& scene)
{
    auto count = [&](const char* name)
    { return u32(std::distance(scene.children(name).begin(), scene.children(name).end())); };
    m_Bytes.U32(count("image"));
    for (const pugi::xml_node& image : scene.children("image"))
    {
        m_Bytes.U32(Int(image, "id", 0));
        m_Bytes.String(image.attribute("name").value());
        std::vector<u8> data;
        // An image without a file keeps its record, with a data size of zero and no bytes after
        // it.
        if (image.attribute("file"))
        {
            data = ReadNamedFile(image, image.attribute("file").value());
        }
        m_Bytes.U32(u32(data.size()));
        m_Bytes.Raw(data.data(), data.size());
    }
    m_Bytes.U32(count("material"));
    for (const pugi::xml_node& material : scene.children("material"))
    {
        m_Bytes.U32(Int(material, "id", 0));
        for (f64 v : Floats(material, "values", std::vector<f64>(13, 0.0)))
        {
            m_Bytes.U32(u32(s64(v)));
        }
        for (const char* mapName : {"map1", "map2"})
        {
            pugi::xml_node map = material.child(mapName);
            // A word says whether the map follows. Both slots are written for each material, so
            // one without maps still has two zero words here.
            m_Bytes.U32(map ? 1 : 0);
            if (map)
            {
                for (f64 v : Floats(map, "values", std::vector<f64>(5, 0.0)))
                {
                    m_Bytes.U32(u32(s64(v)));
                }
                m_Bytes.U32(Int(map, "image", 0));
            }
        }
    }
    m_Bytes.U32(count("object"));
    for (const pugi::xml_node& object : scene.children("object"))
    {
        u32 type = Int(object, "type", 1);
        m_Bytes.U32(type);
        // Objects of other types consist of the type word alone, yet they are part of the count
        // written above, so the word must be there.
        if (type != 1)
        {
            continue;
        }
        m_Bytes.U32(Int(object, "id", 0));
        m_Bytes.String(object.attribute("name").value());
        // The default is an identity in three groups of four, the last number of each group being
        // zero.
        WriteFloats(m_Bytes, Floats(object, "matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
        std::vector<f64> vertices = ChildNumbers(object, "vertices", 3);
        // The count is in points, not numbers: six numbers are written as 2 and then six floats.
        m_Bytes.U32(u32(vertices.size() / 3));
        WriteFloats(m_Bytes, vertices);
        std::vector<f64> faces = ChildNumbers(object, "faces", 3);
        m_Bytes.U32(u32(faces.size() / 3));
        for (f64 f : faces)
        {
            m_Bytes.U32(u32(s64(f)));
        }
        // Channels are optional. Each brings its own vertices, in pairs, and its own faces, so
        // their counts are independent of those of the object.
        m_Bytes.U32(u32(std::distance(object.children("channel").begin(), object.children("channel").end())));
        for (const pugi::xml_node& channel : object.children("channel"))
        {
            std::vector<f64> tv = ChildNumbers(channel, "tvertices", 2);
            m_Bytes.U32(u32(tv.size() / 2));
            WriteFloats(m_Bytes, tv);
            std::vector<f64> tf = ChildNumbers(channel, "tfaces", 3);
            m_Bytes.U32(u32(tf.size() / 3));
            for (f64 f : tf)
            {
                m_Bytes.U32(u32(s64(f)));
            }
        }
        m_Bytes.U32(Int(object, "material", 0));
    }
    m_Bytes.U32(count("instance"));
    for (const pugi::xml_node& instance : scene.children("instance"))
    {
        m_Bytes.U32(Int(instance, "id", 0));
        m_Bytes.U32(Int(instance, "object", 0));
        WriteFloats(m_Bytes, Floats(instance, "scale", {1, 1, 1}));
    }
}

// Writes the frame count, the name and the id, then the frames, and the playback settings after
// them.
void CCompiler::Bitmap(const pugi::xml_node& bitmap)
{
    auto frames = bitmap.children("frame");
    m_Bytes.U32(u32(std::distance(frames.begin(), frames.end())));
    m_Bytes.String(bitmap.attribute("name").value());
    m_Bytes.U32(Int(bitmap, "id", 0));
    for (const pugi::xml_node& frame : frames)
    {
        bool external = Int(frame, "external", 0) != 0;
        // The older layout has no word to mark an external frame, so this stops with an error
        // where the output could not express it.
        if (external && !At(0x27001))
        {
            Fail(frame, "external frames need version 0x27001 or later");
        }
        // The marker decides how a reader goes on: 1 is followed by a texture name, 0 by a data
        // size and the bytes. Before this version the size comes at once.
        if (At(0x27001))
        {
            m_Bytes.U32(external ? 1 : 0);
        }
        if (external)
        {
            m_Bytes.String(frame.attribute("texture").value());
        }
        else
        {
            std::vector<u8> data;
            if (frame.attribute("file"))
            {
                data = ReadNamedFile(frame, frame.attribute("file").value());
            }
            m_Bytes.U32(u32(data.size()));
            m_Bytes.Raw(data.data(), data.size());
        }
        m_Bytes.F32(Float(frame, "width", 64));
        m_Bytes.F32(Float(frame, "height", 64));
    }
    m_Bytes.U32(Int(bitmap, "loops", 0));
    m_Bytes.F32(Float(bitmap, "rate", 0));
    // These switches take a single byte each, unlike the ones written through Bool, which take
    // four.
    m_Bytes.U8(Int(bitmap, "reverse", 0) != 0);
    m_Bytes.U8(Int(bitmap, "ping-pong", 0) != 0);
    if (At(0x25000))
    {
        m_Bytes.U8(Int(bitmap, "random-start", 0) != 0);
    }
    if (At(0x27002))
    {
        m_Bytes.U8(Int(bitmap, "over-life", 0) != 0);
        m_Bytes.U8(Int(bitmap, "grid", 0) != 0);
        m_Bytes.U32(Int(bitmap, "columns", 0));
        m_Bytes.U32(Int(bitmap, "rows", 0));
    }
}

// A curve child: <curve of="E15"> or of="ShapeWidth", keys as <key t= v= aux=/>
// or the shorthand value="5" (one key at time 0).
void CCompiler::Curve(const pugi::xml_node& owner, bool layer, s32 index)
{
    const char* name = layer ? kLayerCurveNames[index] : kEmitterCurveNames[index];
    std::string code = std::string(layer ? "L" : "E") + std::to_string(index);
    pugi::xml_node curve;
    // The first child that matches by code or by name is used, and later ones for the same curve
    // are passed over. With no match the node stays null, and the curve is written as a count of 0
    // and a smooth word of 0.
    for (const pugi::xml_node& c : owner.children("curve"))
    {
        const char* of = c.attribute("of").value();
        if (code == of || std::strcmp(name, of) == 0)
        {
            curve = c;
            break;
        }
    }
    // Holds seven numbers: the time, the value and the five from aux, in the order of the source.
    struct SKey
    {
        std::vector<f64> m_Values;
    };
    std::vector<SKey> keys;
    // The shorthand does not exclude key children; if both are present, its key at time 0 comes
    // first.
    if (curve.attribute("value"))
    {
        keys.push_back({{0.0, f64(Float(curve, "value", 0)), 0, 0, 0, 0, 0}});
    }
    for (const pugi::xml_node& k : curve.children("key"))
    {
        std::vector<f64> aux = Floats(k, "aux", {0, 0, 0, 0, 0});
        keys.push_back({{f64(Float(k, "t", 0)), f64(Float(k, "v", 0)), aux[0], aux[1], aux[2], aux[3], aux[4]}});
    }
    m_Bytes.U32(Int(curve, "count", s64(keys.size())));
    for (const SKey& k : keys)
    {
        m_Bytes.F32(f32(k.m_Values[0]));
        m_Bytes.F32(f32(k.m_Values[1]));
        // A key takes 28 bytes from this version on and 8 before it, where the aux numbers are
        // dropped.
        if (At(0x16000))
        {
            // On file the fourth and fifth extra values change places.
            m_Bytes.F32(f32(k.m_Values[2]));
            m_Bytes.F32(f32(k.m_Values[3]));
            // As a result aux="1 2 3 4 5" is written as 1, 2, 4, 3, 5.
            m_Bytes.F32(f32(k.m_Values[5]));
            m_Bytes.F32(f32(k.m_Values[4]));
            m_Bytes.F32(f32(k.m_Values[6]));
        }
    }
    m_Bytes.U32(Int(curve, "smooth", 0) != 0 ? 1 : 0);
}

// Writes the curves in the order of the list, which is that of the format and not that of the
// numbers. Curves absent from the source still take up their place.
void CCompiler::Curves(const pugi::xml_node& owner, bool layer, std::initializer_list<s32> indices)
{
    for (s32 i : indices)
    {
        Curve(owner, layer, i);
    }
}

// Checks the curve names first and then writes the fields in format order. Fields that came with
// later versions are guarded by At, some in the middle of the record and the rest at its end.
void CCompiler::Emitter(const pugi::xml_node& e, s32 depth)
{
    // Curve looks up only the names it wants and would pass over a misspelt one without a word, so
    // unknown names are refused here.
    for (const pugi::xml_node& c : e.children("curve"))
    {
        const char* of = c.attribute("of").value();
        bool known = false;
        for (s32 i = 0; i < 21 && !known; ++i)
        {
            known = ("E" + std::to_string(i)) == of || std::strcmp(kEmitterCurveNames[i], of) == 0;
        }
        if (!known)
        {
            Fail(c, std::string("unknown emitter curve \"") + of + "\"");
        }
    }
    Curves(e, false, {0, 10, 1, 3, 5, 2, 11, 12, 13, 6, 8, 14, 15});
    if (At(0x25000))
    {
        // ShapeHeight is written right after ShapeAngle and ShapeWidth, but only where the version
        // has it. A source that sets it for an older version compiles without an error.
        Curves(e, false, {16});
    }
    Curves(e, false, {9, 18});
    WriteFloats(m_Bytes, Floats(e, "wind", {0, 0}));
    Curves(e, false, {7});
    auto layers = e.children("layer");
    m_Bytes.U32(Int(e, "layers", std::distance(layers.begin(), layers.end())));
    for (const pugi::xml_node& l : layers)
    {
        // Each layer is written in full at this point, with any emitters nested in it, before the
        // name and the rest of this emitter follow.
        Layer(l, depth);
    }
    StringAttr(e, "name", "name-length");
    WriteFloats(m_Bytes, Floats(e, "tint", {1, 1, 1, 1}));
    Bool(e, "grid-placement");
    m_Bytes.U32(Int(e, "grid-x", 0));
    if (At(0x25000))
    {
        m_Bytes.U32(Int(e, "grid-y", 0));
    }
    Bool(e, "reverse");
    Bool(e, "both-ways");
    m_Bytes.U32(Int(e, "shape", 0));
    m_Bytes.U32(Int(e, "emitter3d", 0));
    Curves(e, false, {19, 20, 4});
    if (At(0x16000))
    {
        m_Bytes.U32(Int(e, "sub-emitter-mode", 0));
    }
    if (At(0x24000))
    {
        m_Bytes.F32(Float(e, "reference", 100));
    }
    if (At(0x27003))
    {
        StringAttr(e, "properties", nullptr);
    }
    if (At(0x27004))
    {
        StringAttr(e, "material", nullptr);
    }
    if (At(0x27007))
    {
        // ShapeDepth stands apart from the other shape curves because later fields were added
        // behind the existing ones.
        Curves(e, false, {17});
        Bool(e, "direction-from-center");
    }
    if (At(0x27008))
    {
        Bool(e, "render-flag-a");
        Bool(e, "render-flag-b");
    }
    if (At(0x27009))
    {
        WriteFloats(m_Bytes, Floats(e, "placement-angles", {0, 0, 0}));
        WriteFloats(m_Bytes, Floats(e, "placement-position", {0, 0, 0}));
    }
    if (At(0x2700A))
    {
        m_Bytes.F32(Float(e, "plane-offset", 0));
        WriteFloats(m_Bytes, Floats(e, "plane-normal", {0, 0, 1}));
        m_Bytes.U32(Int(e, "plane-mode", 0));
    }
}

// A layer without a gradient still gets three words: a count of 0, a repeat of 0 and a pick flag
// of 0. A key takes 20 bytes, its time and four numbers that default to 1.
void CCompiler::Gradient(const pugi::xml_node& layer)
{
    pugi::xml_node g = layer.child("gradient");
    auto keys = g.children("key");
    m_Bytes.U32(Int(g, "count", std::distance(keys.begin(), keys.end())));
    for (const pugi::xml_node& k : keys)
    {
        m_Bytes.F32(Float(k, "t", 0));
        WriteFloats(m_Bytes, Floats(k, "c", {1, 1, 1, 1}));
    }
    m_Bytes.U32(Int(g, "repeat", 0));
    Bool(g, "random-pick");
}

// Without a meshes element only a count of 0 is written. An entry takes 16 bytes: instance,
// weight, scale and a flag.
void CCompiler::Meshes(const pugi::xml_node& layer)
{
    pugi::xml_node list = layer.child("meshes");
    auto meshes = list.children("mesh");
    m_Bytes.U32(Int(list, "count", std::distance(meshes.begin(), meshes.end())));
    for (const pugi::xml_node& m : meshes)
    {
        m_Bytes.U32(Int(m, "instance", 0));
        m_Bytes.U32(Int(m, "weight", 1));
        m_Bytes.F32(Float(m, "scale", 1));
        Bool(m, "random-axis");
    }
}

// The counterpart of Emitter for layers: checks the curve names, then writes the fields in format
// order with newer ones guarded by At.
void CCompiler::Layer(const pugi::xml_node& l, s32 depth)
{
    for (const pugi::xml_node& c : l.children("curve"))
    {
        const char* of = c.attribute("of").value();
        bool known = false;
        for (s32 i = 0; i < 45 && !known; ++i)
        {
            known = ("L" + std::to_string(i)) == of || std::strcmp(kLayerCurveNames[i], of) == 0;
        }
        if (!known)
        {
            Fail(c, std::string("unknown layer curve \"") + of + "\"");
        }
    }
    // The presence of the attribute decides, not its value: bitmap="0" writes 1 and then 0, while
    // no attribute writes a single 0.
    if (l.attribute("bitmap"))
    {
        m_Bytes.U32(1);
        m_Bytes.U32(Int(l, "bitmap", 0));
    }
    else
    {
        m_Bytes.U32(0);
    }
    StringAttr(l, "name", nullptr);
    Bool(l, "render-flag-c");
    m_Bytes.U32(Int(l, "rotation-mode", 0));
    m_Bytes.U32(Int(l, "rotation-angle", 0));
    Bool(l, "flip-u");
    Bool(l, "flip-v");
    m_Bytes.U32(Int(l, "flags", 0));
    Gradient(l);
    Curves(l, true, {0, 7, 4, 6, 1, 2, 10, 16, 17, 19, 24, 20, 30, 35, 32, 33});
    if (At(0x26000))
    {
        // The three SizeY curves, for which older versions have no place. In those versions such
        // curves in the source are accepted but not written.
        Curves(l, true, {8, 18, 31});
    }
    Curves(l, true, {9, 37, 27, 11, 23, 36, 39});
    if (At(0x27000))
    {
        Curves(l, true, {21});
    }
    m_Bytes.F32(Float(l, "emitter-link", 0));
    Bool(l, "render-flag-d");
    Curves(l, true, {3, 22, 38});
    auto subs = l.children("emitter");
    m_Bytes.U32(Int(l, "sub-emitters", std::distance(subs.begin(), subs.end())));
    for (const pugi::xml_node& s : subs)
    {
        // Sub-emitters use the same record as top-level ones, written in place, so the recursion
        // goes as deep as the elements are nested.
        Emitter(s, depth + 1);
    }
    m_Bytes.U32(Int(l, "orientation-mode", 0));
    WriteFloats(m_Bytes, Floats(l, "orientation-angles", {0, 0, 0}));
    Curves(l, true, {12, 13, 14, 15, 25, 26, 40, 41, 28});
    Meshes(l);
    Bool(l, "render-flag-e");
    m_Bytes.U32(Int(l, "burst-count", 0));
    Curves(l, true, {5, 29, 34});
    WriteFloats(m_Bytes, Floats(l, "pivot", {0, 0}));
    if (At(0x27002))
    {
        m_Bytes.U32(Int(l, "rotation-min", 0));
        m_Bytes.U32(Int(l, "rotation-max", 0));
    }
    if (At(0x27005))
    {
        Bool(l, "random-mirror-u");
        Bool(l, "random-mirror-v");
    }
    if (At(0x27006))
    {
        m_Bytes.U32(Int(l, "max-particles", 0));
    }
    if (At(0x27007))
    {
        Bool(l, "orbit3d");
        // Here the over-life curve comes before the variation, so the list is not in rising order.
        Curves(l, true, {42, 44, 43});
    }
}

} // namespace

// bytes and error must both be valid. The output is emptied at the start and again on failure, so
// a half-written effect does not reach the caller.
bool Compile(const std::string& text, const std::string& baseDir, EOutput output, std::vector<u8>* bytes,
             std::string* error)
{
    bytes->clear();
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed)
    {
        *error = std::string("XML error at offset ") + std::to_string(parsed.offset) + ": " + parsed.description();
        return false;
    }
    try
    {
        // The compiler appends directly to the caller's vector, which is why the handler below has
        // to clear it.
        CCompiler compiler(baseDir, bytes);
        if (output == EOutput::Record)
        {
            compiler.Record(doc.document_element());
        }
        else
        {
            compiler.File(doc.document_element());
        }
    }
    catch (const SFailure& failure)
    {
        bytes->clear();
        *error = failure.m_Message;
        return false;
    }
    return true;
}

// Reads the whole source and compiles it, putting the path in front of any message from Compile.
bool CompileFile(const std::string& path, EOutput output, std::vector<u8>* bytes, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *error = "cannot read " + path;
        return false;
    }
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (!Compile(text, dir, output, bytes, error))
    {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace JxPyro
