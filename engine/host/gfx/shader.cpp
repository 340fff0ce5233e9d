/*
 * Wraps shader bodies in GLSL boilerplate, compiles them, links them in pairs and feeds them their
 * constants. CreateShader checks a small binary header and hands the text to CompileStage;
 * ProgramFor later links a vertex and a pixel shader on first use and caches the result under
 * their two ids. ForgetShader drops those cache entries before a shader's GL object goes away. The
 * constant setters write to register arrays in CPU memory and mark byte ranges, which
 * UploadConstants copies to the uniform buffers, so a new value reaches GL at the next upload and
 * not at the call.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "host/gfx/device.h"
#include "host/gfx/impl.h"

namespace JxHost::Gfx
{

using namespace Gl;

namespace
{

// Starts both stages, because #version has to precede all other source. The std140 block takes 112
// bytes (three vec4 and a mat4), and m_Priv has to match it. dx_Px is multiplied by w in the
// vertex epilogue, so it is a constant shift after the perspective divide. dx_Alpha holds the
// test's switch, compare function and reference on a 0 to 255 scale: alpha 0.5 becomes 128, which
// passes function 7 against 128. Function 1 matches no case and discards every pixel.
const char kCommon[] =
    "#version 330 core\n"
    "layout(std140) uniform dx_Private { vec4 dx_Px; vec4 dx_Alpha; vec4 dx_FF; mat4 dx_FFMatrix; };\n";

// The body defines vs_main and writes the dx_Out and dx_V variables; main itself is in the
// epilogue. In dx_VSInt the booleans follow the 16 integer registers, so boolean r is row 16 + r
// of the block, the same split SetInts uses. M4 takes four consecutive registers as matrix
// columns, so a vector multiplied from the left gets one dot product per register. The attribute
// locations are fixed here, and the vertex array setup has to use the same numbers.
const char kVertexPrelude[] = "layout(std140) uniform dx_VSFloat { vec4 vc[256]; };\n"
                              "layout(std140) uniform dx_VSInt { ivec4 vi[16]; ivec4 vb[16]; };\n"
                              "#define C(r) vc[r]\n"
                              "#define I(r) vi[r]\n"
                              "#define B(r) (vb[r].x != 0)\n"
                              "#define M4(r) mat4(vc[r], vc[(r) + 1], vc[(r) + 2], vc[(r) + 3])\n"
                              "layout(location = 0) in vec4 dx_Position;\n"
                              "layout(location = 1) in vec4 dx_Normal;\n"
                              "layout(location = 2) in vec4 dx_Color0;\n"
                              "layout(location = 3) in vec4 dx_Color1;\n"
                              "layout(location = 4) in vec4 dx_TexCoord0;\n"
                              "layout(location = 5) in vec4 dx_TexCoord1;\n"
                              "layout(location = 6) in vec4 dx_TexCoord2;\n"
                              "layout(location = 7) in vec4 dx_TexCoord3;\n"
                              "layout(location = 8) in vec4 dx_TexCoord4;\n"
                              "layout(location = 9) in vec4 dx_TexCoord5;\n"
                              "layout(location = 10) in vec4 dx_TexCoord6;\n"
                              "layout(location = 11) in vec4 dx_TexCoord7;\n"
                              "layout(location = 12) in vec4 dx_Tangent;\n"
                              "layout(location = 13) in vec4 dx_Binormal;\n"
                              "layout(location = 14) in vec4 dx_BlendWeight;\n"
                              "layout(location = 15) in vec4 dx_BlendIndices;\n"
                              "out vec4 dx_VColor0;\n"
                              "out vec4 dx_VColor1;\n"
                              "out vec4 dx_VTex[8];\n"
                              "vec4 dx_OutPosition = vec4(0.0, 0.0, 0.0, 1.0);\n"
                              "float dx_OutPointSize = 1.0;\n";

// Pixel centres on integers, rows from the top, optional depth remap.
const char kVertexEpilogue[] = "\nvoid main() {\n"
                               "  vs_main();\n"
                               "  vec4 p = dx_OutPosition;\n"
                               "  p.x += p.w * dx_Px.x;\n"
                               "  p.y = -p.y + p.w * dx_Px.y;\n"
                               "#ifdef DX_NO_CLIP_CONTROL\n"
                               "  p.z = 2.0 * p.z - p.w;\n"
                               "#endif\n"
                               "  gl_Position = p;\n"
                               "  gl_PointSize = dx_OutPointSize;\n"
                               "}\n";

// Mirrors the vertex prelude for ps_main. The dx_V inputs have to keep the names and types of the
// vertex outputs, or the two stages do not link. The body writes dx_FragColor instead of dx_Out,
// so that the epilogue can run the alpha test before anything is output.
const char kPixelPrelude[] = "layout(std140) uniform dx_PSFloat { vec4 pc[224]; };\n"
                             "layout(std140) uniform dx_PSInt { ivec4 pi[16]; ivec4 pb[16]; };\n"
                             "#define C(r) pc[r]\n"
                             "#define I(r) pi[r]\n"
                             "#define B(r) (pb[r].x != 0)\n"
                             "#define M4(r) mat4(pc[r], pc[(r) + 1], pc[(r) + 2], pc[(r) + 3])\n"
                             "in vec4 dx_VColor0;\n"
                             "in vec4 dx_VColor1;\n"
                             "in vec4 dx_VTex[8];\n"
                             "layout(location = 0) out vec4 dx_Out;\n"
                             "vec4 dx_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n";

// Alpha test on the 8-bit alpha, as the render state defines it.
const char kPixelEpilogue[] =
    "\nvoid main() {\n"
    "  ps_main();\n"
    "  vec4 c = dx_FragColor;\n"
    "  if (dx_Alpha.x != 0.0) {\n"
    "    float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
    "    float r = dx_Alpha.z;\n"
    "    int f = int(dx_Alpha.y);\n"
    "    bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||\n"
    "                (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
    "    if (!pass) discard;\n"
    "  }\n"
    "  dx_Out = c;\n"
    "}\n";

// A body in the form CompileStage expects. Of the eight texture coordinate outputs it writes the
// first, the one kFixedPixel reads.
const char kFixedVertex[] = "void vs_main() {\n"
                            "  dx_OutPosition = dx_FFMatrix * dx_Position;\n"
                            "  dx_VColor0 = dx_Color0;\n"
                            "  dx_VColor1 = dx_Color1;\n"
                            "  dx_VTex[0] = dx_TexCoord0;\n"
                            "}\n";

// The name s0 matters: ProgramFor ties it to texture unit 0. With dx_FF.x at zero the vertex
// colour passes through unchanged.
const char kFixedPixel[] = "uniform sampler2D s0;\n"
                           "void ps_main() {\n"
                           "  vec4 c = dx_VColor0;\n"
                           "  if (dx_FF.x != 0.0) c *= texture(s0, dx_VTex[0].xy);\n"
                           "  dx_FragColor = c;\n"
                           "}\n";

} // namespace

// Returns the GL shader through name on success, and from then on the caller has to delete it. On
// failure name is left alone, the GL object is already deleted and the compiler's text goes to log
// if one was given.
bool DeviceImpl::CompileStage(Shader::Stage stage, const char* body, size_t len, u32* name, std::string* log)
{
    std::string src = kCommon;
    // Without clip control, GL expects clip depth from -w to w while the bodies produce 0 to w.
    // The define turns on the remap in the vertex epilogue: with w = 1, z = 0.25 becomes -0.5. It
    // has to come after kCommon because of the #version line.
    if (!m_Gl.m_ClipControl)
        src += "#define DX_NO_CLIP_CONTROL 1\n";
    src += stage == Shader::Stage::Vertex ? kVertexPrelude : kPixelPrelude;
    // Restarts the line count, so compiler messages refer to lines of the body and not of the
    // assembled source.
    src += "#line 1\n";
    src.append(body, len);
    // Both epilogues begin with a newline, so a body that ends in a line comment cannot swallow
    // their first line.
    src += stage == Shader::Stage::Vertex ? kVertexEpilogue : kPixelEpilogue;
    GLuint sh = m_Gl.CreateShader(stage == Shader::Stage::Vertex ? VERTEX_SHADER : FRAGMENT_SHADER);
    const GLchar* p = src.c_str();
    GLint n = GLint(src.size());
    m_Gl.ShaderSource(sh, 1, &p, &n);
    m_Gl.CompileShader(sh);
    GLint ok = 0;
    m_Gl.GetShaderiv(sh, COMPILE_STATUS, &ok);
    if (!ok)
    {
        GLint ll = 0;
        m_Gl.GetShaderiv(sh, INFO_LOG_LENGTH, &ll);
        // At least one zero byte is reserved, so a missing log reads as an empty string. Going
        // through c_str() also drops the terminator that the GL length includes.
        std::string text(size_t(ll > 0 ? ll : 1), '\0');
        m_Gl.GetShaderInfoLog(sh, GLsizei(text.size()), nullptr, &text[0]);
        if (log)
            *log = text.c_str();
        m_Gl.DeleteShader(sh);
        return false;
    }
    *name = sh;
    return true;
}

bool DeviceImpl::BuildFixedFunction()
{
    std::string log;
    // The sizes leave out the literal's terminator, which would otherwise put a zero byte in the
    // middle of the source.
    if (!CompileStage(Shader::Stage::Vertex, kFixedVertex, sizeof kFixedVertex - 1, &m_FfVs, &log) ||
        !CompileStage(Shader::Stage::Pixel, kFixedPixel, sizeof kFixedPixel - 1, &m_FfPs, &log))
    {
        Log("fixed-function program: %s", log.c_str());
        return false;
    }
    return true;
}

// Returns the linked program for a pair, or 0 if the pair does not link. The key is made of shader
// ids because GL may hand out a deleted shader's name again. A cache hit does not bind the
// program, so the caller still has to compare it with the current one.
u32 DeviceImpl::ProgramFor(u64 vsId, u32 vsName, u64 psId, u32 psName)
{
    auto key = std::make_pair(vsId, psId);
    auto it = m_Programs.find(key);
    if (it != m_Programs.end())
        return it->second;
    GLuint p = m_Gl.CreateProgram();
    m_Gl.AttachShader(p, vsName);
    m_Gl.AttachShader(p, psName);
    m_Gl.LinkProgram(p);
    // A linked program keeps its own executable. Detaching lets a later DeleteShader free the
    // shader at once instead of waiting for the program.
    m_Gl.DetachShader(p, vsName);
    m_Gl.DetachShader(p, psName);
    GLint ok = 0;
    m_Gl.GetProgramiv(p, LINK_STATUS, &ok);
    if (!ok)
    {
        GLint ll = 0;
        m_Gl.GetProgramiv(p, INFO_LOG_LENGTH, &ll);
        std::string text(size_t(ll > 0 ? ll : 1), '\0');
        m_Gl.GetProgramInfoLog(p, GLsizei(text.size()), nullptr, &text[0]);
        Log("program link failed; its draws are skipped: %s", text.c_str());
        m_Gl.DeleteProgram(p);
        // Remembering the failure as 0 keeps the same pair from being linked and logged again on
        // each draw.
        m_Programs[key] = 0;
        return 0;
    }
    // The array index doubles as the binding point, so the order has to agree with the UboIndex
    // values and with src in UploadConstants.
    static const char* const kBlocks[UboCount] = {"dx_VSFloat", "dx_PSFloat", "dx_VSInt", "dx_PSInt", "dx_Private"};
    for (int i = 0; i < UboCount; ++i)
    {
        GLuint b = m_Gl.GetUniformBlockIndex(p, kBlocks[i]);
        if (b != INVALID_INDEX)
            m_Gl.UniformBlockBinding(p, b, GLuint(i));
    }
    // Uniform1i acts on the program in use, so the new one is bound before its samplers are set.
    // That is why m_CurrentProgram changes below.
    m_Gl.UseProgram(p);
    char nm[8];
    for (int i = 0; i < 16; ++i)
    {
        // Samplers are found by name: s0 to s15 get texture units 0 to 15. A sampler the program
        // does not use has location -1 and is skipped.
        std::snprintf(nm, sizeof nm, "s%d", i);
        GLint loc = m_Gl.GetUniformLocation(p, nm);
        if (loc >= 0)
            m_Gl.Uniform1i(loc, i);
    }
    for (int i = 0; i < 4; ++i)
    {
        // The vertex stage's samplers vs0 to vs3 follow from kVertexStage0 upwards, so vs2 reads
        // unit kVertexStage0 + 2.
        std::snprintf(nm, sizeof nm, "vs%d", i);
        GLint loc = m_Gl.GetUniformLocation(p, nm);
        if (loc >= 0)
            m_Gl.Uniform1i(loc, GLint(kVertexStage0) + i);
    }
    m_CurrentProgram = p;
    m_Programs[key] = p;
    return p;
}

// Removes each cached program that has the id in either half of its key. It has to run before the
// shader is gone, or its programs would stay in the map with no one to delete them.
void DeviceImpl::ForgetShader(u64 id)
{
    for (auto it = m_Programs.begin(); it != m_Programs.end();)
    {
        if (it->first.first == id || it->first.second == id)
        {
            // Pairs that failed to link are stored as 0 and have no GL program to delete.
            if (it->second)
            {
                // GL may reuse the deleted number. Setting ~0u keeps a later program with that
                // number from looking as if it were already bound.
                if (m_CurrentProgram == it->second)
                    m_CurrentProgram = ~0u;
                m_Gl.DeleteProgram(it->second);
            }
            it = m_Programs.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

void DeviceImpl::UploadConstants()
{
    const void* src[UboCount] = {m_VsF, m_PsF, m_VsInt, m_PsInt, &m_Priv};
    for (int i = 0; i < UboCount; ++i)
    {
        // An upper bound of 0 means clean. The register setters return early on a zero count, so
        // any range they mark ends at byte 16 or later.
        if (!m_DirtyHi[i])
            continue;
        m_Gl.BindBuffer(UNIFORM_BUFFER, m_Ubo[i]);
        // The same offset applies to the CPU array and the buffer, so each array has to match its
        // std140 block byte for byte.
        m_Gl.BufferSubData(UNIFORM_BUFFER, m_DirtyLo[i], m_DirtyHi[i] - m_DirtyLo[i],
                           static_cast<const u8*>(src[i]) + m_DirtyLo[i]);
        m_DirtyLo[i] = m_DirtyHi[i] = 0;
    }
}

// The code is a 12-byte header followed by GLSL text: a four-byte tag, the stage as a 32-bit
// number, and four bytes that are not read here. On any failure *out keeps its old value.
Result Device::CreateShader(Shader::Stage stage, const void* code, size_t size, Ref<Shader>* out)
{
    AssertThread();
    if (!out || (!code && size))
        return InvalidCall;
    const u8* b = static_cast<const u8*>(code);
    // The size test comes first, so memcmp does not touch short input, nor a null pointer passed
    // with size 0.
    if (size < 12 || std::memcmp(b, "KGLS", 4) != 0)
        return NotAvailable;
    u32 st;
    // Copied rather than cast, since the caller's bytes need not be aligned for a u32.
    std::memcpy(&st, b + 4, 4);
    if (st != u32(stage))
        return InvalidCall;
    size_t len = size - 12;
    // the body may carry a terminating zero
    while (len && b[12 + len - 1] == 0)
        --len;
    u32 name = 0;
    std::string log;
    if (!m_Impl->CompileStage(stage, reinterpret_cast<const char*>(b + 12), len, &name, &log))
    {
        Log("%s shader compile failed: %s", stage == Shader::Stage::Vertex ? "vertex" : "pixel", log.c_str());
        return InvalidCall;
    }
    Ref<Shader> s = Ref<Shader>::Adopt(new Shader(this));
    s->m_Stage = stage;
    s->m_Name = name;
    // The id comes from a counter and not from GL, which is what makes it usable as a program
    // cache key.
    s->m_Id = m_Impl->m_NextShaderId++;
    *out = std::move(s);
    return Ok;
}

Result Device::CreateVertexShader(const void* code, size_t size, Ref<Shader>* out)
{
    return CreateShader(Shader::Stage::Vertex, code, size, out);
}

Result Device::CreatePixelShader(const void* code, size_t size, Ref<Shader>* out)
{
    return CreateShader(Shader::Stage::Pixel, code, size, out);
}

// Clears m_Name at the end, so a second call, such as the one from the destructor, does nothing.
// Once m_Dev is null the GL name is simply dropped without a GL call.
void Shader::FreeGL()
{
    if (m_Name && m_Dev)
    {
        m_Dev->m_Impl->ForgetShader(m_Id);
        m_Dev->m_Impl->m_Gl.DeleteShader(m_Name);
    }
    m_Name = 0;
}

Shader::~Shader()
{
    if (m_Dev)
        FreeGL();
}

// Null is accepted and clears the binding. A shader of another device or of the pixel stage is
// refused, and the current one stays bound.
Result Device::SetVertexShader(Shader* s)
{
    AssertThread();
    if (s && (s->m_Dev != this || s->m_Stage != Shader::Stage::Vertex))
        return InvalidCall;
    m_Impl->m_Vs = Ref<Shader>(s);
    m_Impl->m_AttribsDirty = true; // the default of a missing colour depends on the stage
    return Ok;
}

Result Device::SetPixelShader(Shader* s)
{
    AssertThread();
    if (s && (s->m_Dev != this || s->m_Stage != Shader::Stage::Pixel))
        return InvalidCall;
    m_Impl->m_Ps = Ref<Shader>(s);
    return Ok;
}

// ---------------------------------------------------------------- registers

namespace
{

// The range test subtracts instead of adding, because first + count could wrap around. With size
// 224 and first 220, a count of 5 is refused since 4 registers remain. A refused call changes
// nothing.
Result SetFloats(DeviceImpl& m, UboIndex u, float (*file)[4], u32 size, u32 first, const float* data, u32 count)
{
    if ((count && !data) || first > size || count > size - first)
        return InvalidCall;
    if (!count)
        return Ok;
    std::memcpy(file[first], data, size_t(count) * 16);
    // Registers are 16 bytes each, so first 4 and count 2 mark bytes 64 to 96, end excluded.
    m.MarkDirty(u, first * 16, (first + count) * 16);
    return Ok;
}

// Reads the CPU copy, so it sees values that are not uploaded yet and needs no GL call.
Result GetFloats(const float (*file)[4], u32 size, u32 first, float* data, u32 count)
{
    if ((count && !data) || first > size || count > size - first)
        return InvalidCall;
    if (count)
        std::memcpy(data, file[first], size_t(count) * 16);
    return Ok;
}

// Integers and booleans share one array of 32 rows: 0 to 15 hold integers, 16 to 31 booleans. An
// integer register takes four values from data, a boolean register one.
Result SetInts(DeviceImpl& m, UboIndex u, s32 (*file)[4], u32 first, const s32* data, u32 count, bool bools)
{
    if ((count && !data) || first > 16 || count > 16 - first)
        return InvalidCall;
    if (!count)
        return Ok;
    const u32 base = bools ? 16 : 0;
    for (u32 i = 0; i < count; ++i)
    {
        s32* r = file[base + first + i];
        if (bools)
        {
            // The shader's B macro tests x alone, so any nonzero input is stored as 1 and the rest
            // of the row is cleared.
            r[0] = data[i] ? 1 : 0;
            r[1] = r[2] = r[3] = 0;
        }
        else
        {
            std::memcpy(r, data + 4 * i, 16);
        }
    }
    // Boolean register 3 is row 19, so setting it alone marks bytes 304 to 320.
    m.MarkDirty(u, (base + first) * 16, (base + first + count) * 16);
    return Ok;
}

} // namespace

Result Device::SetVertexShaderConstantF(u32 first, const float* data, u32 count)
{
    return SetFloats(*m_Impl, UboVSFloat, m_Impl->m_VsF, kVertexFloatRegisters, first, data, count);
}
Result Device::SetPixelShaderConstantF(u32 first, const float* data, u32 count)
{
    return SetFloats(*m_Impl, UboPSFloat, m_Impl->m_PsF, kPixelFloatRegisters, first, data, count);
}
Result Device::SetVertexShaderConstantI(u32 first, const s32* data, u32 count)
{
    return SetInts(*m_Impl, UboVSInt, m_Impl->m_VsInt, first, data, count, false);
}
Result Device::SetPixelShaderConstantI(u32 first, const s32* data, u32 count)
{
    return SetInts(*m_Impl, UboPSInt, m_Impl->m_PsInt, first, data, count, false);
}
Result Device::SetVertexShaderConstantB(u32 first, const s32* data, u32 count)
{
    return SetInts(*m_Impl, UboVSInt, m_Impl->m_VsInt, first, data, count, true);
}
Result Device::SetPixelShaderConstantB(u32 first, const s32* data, u32 count)
{
    return SetInts(*m_Impl, UboPSInt, m_Impl->m_PsInt, first, data, count, true);
}

Result Device::GetVertexShaderConstantF(u32 first, float* data, u32 count) const
{
    return GetFloats(m_Impl->m_VsF, kVertexFloatRegisters, first, data, count);
}

Result Device::GetPixelShaderConstantF(u32 first, float* data, u32 count) const
{
    return GetFloats(m_Impl->m_PsF, kPixelFloatRegisters, first, data, count);
}

} // namespace JxHost::Gfx
