// The few OpenGL 3.3 core enums, types and entry points the device layer
// uses, loaded at run time through SDL_GL_GetProcAddress. Internal to
// host/gfx: callers above the layer never see GL.
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

namespace JxHost::Gfx
{
namespace Gl
{

// The widths of these types must match the GL ABI. The pointers in Api are cast to signatures
// built from them, so the compiler cannot notice a wrong size.
typedef unsigned int GLenum;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef int GLint;
typedef int GLsizei;
typedef unsigned int GLuint;
typedef float GLfloat;
// DepthRange and ClearDepth take this type. The desktop GL entry points expect doubles, so float
// signatures would pass the wrong bits.
typedef double GLdouble;
typedef char GLchar;
typedef unsigned char GLubyte;
// Pointer-sized, so buffer offsets and sizes are 64 bits wide in a 64-bit build. Narrowing it to
// int would break the signatures of BufferData and BufferSubData.
typedef std::ptrdiff_t GLintptr;
typedef std::ptrdiff_t GLsizeiptr;
// Carries ClientWaitSync timeouts and timer results, both in nanoseconds. 32 bits would run out
// after about 4.3 seconds.
typedef u64 GLuint64;
// An opaque pointer, unlike the integer names of other GL objects. The struct is only declared, so
// a fence can be passed around and given to DeleteSync but not looked into.
typedef struct __GLsync* GLsync;

// The underlying type is GLenum, so the names pass to GLenum parameters without a cast. Values
// repeat between groups (NONE, ZERO and POINTS are all 0), so a number can't be turned back into a
// name without knowing which call it was for.
enum : GLenum
{
    // The trailing underscore keeps the name clear of the NO_ERROR macro in the Windows headers.
    NO_ERROR_ = 0,
    NONE = 0,
    ZERO = 0,
    ONE = 1,
    // Mask bits for Clear and BlitFramebuffer, joined with |. All three together make 0x4500.
    DEPTH_BUFFER_BIT = 0x00000100,
    STENCIL_BUFFER_BIT = 0x00000400,
    COLOR_BUFFER_BIT = 0x00004000,
    POINTS = 0x0000,
    LINES = 0x0001,
    LINE_STRIP = 0x0003,
    TRIANGLES = 0x0004,
    TRIANGLE_STRIP = 0x0005,
    TRIANGLE_FAN = 0x0006,
    // The low three bits say which outcomes pass: 1 for less, 2 for equal, 4 for greater. LEQUAL
    // is 1 + 2 = 3 and NOTEQUAL is 1 + 4 = 5, so NEVER is 0 and ALWAYS is 7.
    NEVER = 0x0200,
    LESS = 0x0201,
    EQUAL = 0x0202,
    LEQUAL = 0x0203,
    GREATER = 0x0204,
    NOTEQUAL = 0x0205,
    GEQUAL = 0x0206,
    ALWAYS = 0x0207,
    // Each ONE_MINUS factor is its plain factor plus one. ZERO and ONE are blend factors too but
    // lie outside this range, so a range check on 0x0300 to 0x0308 would miss them.
    SRC_COLOR = 0x0300,
    ONE_MINUS_SRC_COLOR = 0x0301,
    SRC_ALPHA = 0x0302,
    ONE_MINUS_SRC_ALPHA = 0x0303,
    DST_ALPHA = 0x0304,
    ONE_MINUS_DST_ALPHA = 0x0305,
    DST_COLOR = 0x0306,
    ONE_MINUS_DST_COLOR = 0x0307,
    // Scales colour by the smaller of source alpha and one minus destination alpha. With alphas
    // 0.8 and 0.5 the factor is 0.5.
    SRC_ALPHA_SATURATE = 0x0308,
    FUNC_ADD = 0x8006,
    FRONT = 0x0404,
    BACK = 0x0405,
    // The core profile accepts only this face for PolygonMode; FRONT or BACK alone raises an error
    // there.
    FRONT_AND_BACK = 0x0408,
    // Winding is judged after projection, so a projection that mirrors y turns CW triangles into
    // CCW ones and the FrontFace setting has to follow.
    CW = 0x0900,
    CCW = 0x0901,
    CULL_FACE = 0x0B44,
    DEPTH_TEST = 0x0B71,
    STENCIL_TEST = 0x0B90,
    BLEND = 0x0BE2,
    // The scissor also cuts Clear and BlitFramebuffer, so it must be off, or cover the whole
    // target, when those are to reach every pixel.
    SCISSOR_TEST = 0x0C11,
    // Each of the three enables covers one PolygonMode: POINT, LINE or FILL. A depth bias meant to
    // survive a change of fill mode needs the matching one enabled as well.
    POLYGON_OFFSET_POINT = 0x2A01,
    POLYGON_OFFSET_LINE = 0x2A02,
    POLYGON_OFFSET_FILL = 0x8037,
    POINT = 0x1B00,
    LINE = 0x1B01,
    FILL = 0x1B02,
    KEEP = 0x1E00,
    REPLACE = 0x1E01,
    // INCR and DECR stop at the ends of the range, while the WRAP forms below roll over. With 8
    // stencil bits, INCR leaves 255 at 255 and INCR_WRAP makes it 0.
    INCR = 0x1E02,
    DECR = 0x1E03,
    INVERT = 0x150A,
    INCR_WRAP = 0x8507,
    DECR_WRAP = 0x8508,
    VENDOR = 0x1F00,
    RENDERER = 0x1F01,
    VERSION = 0x1F02,
    // A core context no longer returns one long extension string, so Load asks for this count and
    // fetches the names by index.
    NUM_EXTENSIONS = 0x821D,
    // Counted in pixels, not bytes: a pitch of 1024 bytes with 4-byte pixels is 256. Zero means
    // rows as long as the upload is wide. The uploads in resources.cpp don't set it, so a nonzero
    // value left behind would skew the rows they read.
    UNPACK_ROW_LENGTH = 0x0CF2,
    // Each source row starts at a multiple of this many bytes, 4 by default. A row of three R8
    // pixels then takes 4 bytes, and the CPU side pitch has to agree.
    UNPACK_ALIGNMENT = 0x0CF5,
    // The PACK pair does the same for data coming back, so it affects ReadPixels and GetTexImage
    // but no upload.
    PACK_ROW_LENGTH = 0x0D02,
    PACK_ALIGNMENT = 0x0D05,
    MAX_TEXTURE_SIZE = 0x0D33,
    TEXTURE_2D = 0x0DE1,
    TEXTURE_3D = 0x806F,
    TEXTURE_CUBE_MAP = 0x8513,
    // Face f has the target 0x8515 + f with f from 0 to 5, so the last one is 0x851A.
    // resources.cpp relies on this when it adds the face index.
    TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515,
    TEXTURE_CUBE_MAP_SEAMLESS = 0x884F,
    // ActiveTexture takes TEXTURE0 + n, but BindSampler and a sampler uniform take the plain n.
    // Unit 3 is 0x84C3 for the first and 3 for the others.
    TEXTURE0 = 0x84C0,
    TEXTURE_MAG_FILTER = 0x2800,
    TEXTURE_MIN_FILTER = 0x2801,
    TEXTURE_WRAP_S = 0x2802,
    TEXTURE_WRAP_T = 0x2803,
    TEXTURE_WRAP_R = 0x8072,
    // Used as a minifying filter, NEAREST and LINEAR ignore the mip levels and read the base level
    // only.
    NEAREST = 0x2600,
    LINEAR = 0x2601,
    // Bit 0 selects linear filtering inside a level and bit 1 linear blending between levels.
    // LINEAR_MIPMAP_NEAREST, 0x2701, is therefore smooth within one level but steps from level to
    // level.
    NEAREST_MIPMAP_NEAREST = 0x2700,
    LINEAR_MIPMAP_NEAREST = 0x2701,
    NEAREST_MIPMAP_LINEAR = 0x2702,
    LINEAR_MIPMAP_LINEAR = 0x2703,
    REPEAT = 0x2901,
    CLAMP_TO_EDGE = 0x812F,
    MIRRORED_REPEAT = 0x8370,
    TEXTURE_BASE_LEVEL = 0x813C,
    // GL's default is 1000, so a texture with fewer levels than its full chain would be incomplete
    // under a mipmapped filter. CreateTextureCommon sets it to levels - 1 for this reason.
    TEXTURE_MAX_LEVEL = 0x813D,
    // Takes four GLints through TexParameteriv, one source for each output channel. RED, RED, RED,
    // ONE would spread a one-channel texture into opaque grey.
    TEXTURE_SWIZZLE_RGBA = 0x8E46,
    // With NONE a depth texture returns the stored depth when sampled, rather than the result of a
    // comparison.
    TEXTURE_COMPARE_MODE = 0x884C,
    // Valid only when Api::m_Anisotropy is set; on other contexts the call raises an error.
    TEXTURE_MAX_ANISOTROPY = 0x84FE,
    MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF,
    RED = 0x1903,
    RGBA = 0x1908,
    // Describes client memory and is no internal format. With UNSIGNED_BYTE it fits a
    // little-endian 0xAARRGGBB pixel, whose bytes lie in memory as b, g, r, a.
    BGRA = 0x80E1,
    DEPTH_COMPONENT = 0x1902,
    DEPTH_STENCIL = 0x84F9,
    BYTE = 0x1400,
    UNSIGNED_BYTE = 0x1401,
    SHORT = 0x1402,
    UNSIGNED_SHORT = 0x1403,
    INT = 0x1404,
    UNSIGNED_INT = 0x1405,
    FLOAT = 0x1406,
    HALF_FLOAT = 0x140B,
    // Packs depth in the top 24 bits and stencil in the low 8: 0xFFFFFF01 is depth 1.0 with
    // stencil 1.
    UNSIGNED_INT_24_8 = 0x84FA,
    RGBA8 = 0x8058,
    R8 = 0x8229,
    R16F = 0x822D,
    R32F = 0x822E,
    RGBA16F = 0x881A,
    DEPTH24_STENCIL8 = 0x88F0,
    // Not core, so these need Api::m_S3tc. Data comes in 4x4 blocks, 8 bytes each for DXT1 and 16
    // for the other two.
    COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1,
    COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83F2,
    COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83F3,
    // Binding to FRAMEBUFFER replaces both the read and the draw binding. The two targets below
    // change one and leave the other.
    FRAMEBUFFER = 0x8D40,
    READ_FRAMEBUFFER = 0x8CA8,
    DRAW_FRAMEBUFFER = 0x8CA9,
    RENDERBUFFER = 0x8D41,
    COLOR_ATTACHMENT0 = 0x8CE0,
    DEPTH_STENCIL_ATTACHMENT = 0x821A,
    FRAMEBUFFER_COMPLETE = 0x8CD5,
    MAX_SAMPLES = 0x8D57,
    ARRAY_BUFFER = 0x8892,
    // This binding is stored in the bound vertex array object, while ARRAY_BUFFER is not. Binding
    // here just to fill a buffer would change the index buffer of whatever vertex array is bound.
    ELEMENT_ARRAY_BUFFER = 0x8893,
    UNIFORM_BUFFER = 0x8A11,
    STATIC_DRAW = 0x88E4,
    DYNAMIC_DRAW = 0x88E8,
    STREAM_DRAW = 0x88E0,
    VERTEX_SHADER = 0x8B31,
    FRAGMENT_SHADER = 0x8B30,
    COMPILE_STATUS = 0x8B81,
    LINK_STATUS = 0x8B82,
    INFO_LOG_LENGTH = 0x8B84,
    // GetUniformBlockIndex returns this for a block the program doesn't have or the linker
    // dropped, so test for it before UniformBlockBinding. GetUniformLocation reports the same case
    // as -1 instead.
    INVALID_INDEX = 0xFFFFFFFFu,
    SYNC_GPU_COMMANDS_COMPLETE = 0x9117,
    // Makes ClientWaitSync flush first. Without a flush the fence may still sit in the unsent
    // command queue, and the wait could not end by itself.
    SYNC_FLUSH_COMMANDS_BIT = 0x00000001,
    // ALREADY_SIGNALED and CONDITION_SATISFIED both mean the fence has passed. Any other result is
    // a timeout or a failure.
    ALREADY_SIGNALED = 0x911A,
    CONDITION_SATISFIED = 0x911C,
    // LOWER_LEFT and ZERO_TO_ONE are arguments for ClipControl, so they need Api::m_ClipControl.
    // ZERO_TO_ONE maps clip depth from 0 to 1 instead of -1 to 1.
    LOWER_LEFT = 0x8CA1,
    ZERO_TO_ONE = 0x935F,
    // Both memory queries answer in KiB, but this one writes a single integer and the ATI one
    // writes four, so its buffer must have room for four.
    GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX = 0x9049,
    TEXTURE_FREE_MEMORY_ATI = 0x87FC,
    PROGRAM_POINT_SIZE = 0x8642,
    TIMESTAMP = 0x8E28,
    QUERY_RESULT = 0x8866,
    // Poll this before asking for QUERY_RESULT, which otherwise stalls the CPU until the GPU has
    // reached the query.
    QUERY_RESULT_AVAILABLE = 0x8867,
};

// X-macro list: return type, name, parameter list. Required unless marked.
#define GFX_GL_FUNCS(F)                                                                                                \
    F(const GLubyte*, GetString, (GLenum))                                                                             \
    F(const GLubyte*, GetStringi, (GLenum, GLuint))                                                                    \
    F(void, GetIntegerv, (GLenum, GLint*))                                                                             \
    F(void, GetFloatv, (GLenum, GLfloat*))                                                                             \
    F(GLenum, GetError, (void))                                                                                        \
    F(void, Enable, (GLenum))                                                                                          \
    F(void, Disable, (GLenum))                                                                                         \
    F(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                                                                \
    F(void, DepthRange, (GLdouble, GLdouble))                                                                          \
    F(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                                                 \
    F(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                                          \
    F(void, ClearDepth, (GLdouble))                                                                                    \
    F(void, ClearStencil, (GLint))                                                                                     \
    F(void, Clear, (GLbitfield))                                                                                       \
    F(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                                                   \
    F(void, DepthMask, (GLboolean))                                                                                    \
    F(void, StencilMask, (GLuint))                                                                                     \
    F(void, DepthFunc, (GLenum))                                                                                       \
    F(void, BlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum))                                                       \
    F(void, BlendEquation, (GLenum))                                                                                   \
    F(void, CullFace, (GLenum))                                                                                        \
    F(void, FrontFace, (GLenum))                                                                                       \
    F(void, PolygonMode, (GLenum, GLenum))                                                                             \
    F(void, PolygonOffset, (GLfloat, GLfloat))                                                                         \
    F(void, StencilFunc, (GLenum, GLint, GLuint))                                                                      \
    F(void, StencilOp, (GLenum, GLenum, GLenum))                                                                       \
    F(void, PixelStorei, (GLenum, GLint))                                                                              \
    F(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                                       \
    F(void, Finish, (void))                                                                                            \
    F(void, Flush, (void))                                                                                             \
    F(void, GenTextures, (GLsizei, GLuint*))                                                                           \
    F(void, DeleteTextures, (GLsizei, const GLuint*))                                                                  \
    F(void, BindTexture, (GLenum, GLuint))                                                                             \
    F(void, ActiveTexture, (GLenum))                                                                                   \
    F(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))                  \
    F(void, GenerateMipmap, (GLenum))                                                                                  \
    F(void, TexImage3D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))         \
    F(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))               \
    F(void, TexSubImage3D,                                                                                             \
      (GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*))                    \
    F(void, CompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))              \
    F(void, TexParameteri, (GLenum, GLenum, GLint))                                                                    \
    F(void, TexParameteriv, (GLenum, GLenum, const GLint*))                                                            \
    F(void, GetTexImage, (GLenum, GLint, GLenum, GLenum, void*))                                                       \
    F(void, GetCompressedTexImage, (GLenum, GLint, void*))                                                             \
    F(void, GenSamplers, (GLsizei, GLuint*))                                                                           \
    F(void, DeleteSamplers, (GLsizei, const GLuint*))                                                                  \
    F(void, BindSampler, (GLuint, GLuint))                                                                             \
    F(void, SamplerParameteri, (GLuint, GLenum, GLint))                                                                \
    F(void, SamplerParameterf, (GLuint, GLenum, GLfloat))                                                              \
    F(void, GenFramebuffers, (GLsizei, GLuint*))                                                                       \
    F(void, DeleteFramebuffers, (GLsizei, const GLuint*))                                                              \
    F(void, BindFramebuffer, (GLenum, GLuint))                                                                         \
    F(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                                             \
    F(void, FramebufferTextureLayer, (GLenum, GLenum, GLuint, GLint, GLint))                                           \
    F(void, FramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                                                 \
    F(GLenum, CheckFramebufferStatus, (GLenum))                                                                        \
    F(void, BlitFramebuffer, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))             \
    F(void, DrawBuffer, (GLenum))                                                                                      \
    F(void, ReadBuffer, (GLenum))                                                                                      \
    F(void, GenRenderbuffers, (GLsizei, GLuint*))                                                                      \
    F(void, DeleteRenderbuffers, (GLsizei, const GLuint*))                                                             \
    F(void, BindRenderbuffer, (GLenum, GLuint))                                                                        \
    F(void, RenderbufferStorageMultisample, (GLenum, GLsizei, GLenum, GLsizei, GLsizei))                               \
    F(void, GenBuffers, (GLsizei, GLuint*))                                                                            \
    F(void, DeleteBuffers, (GLsizei, const GLuint*))                                                                   \
    F(void, BindBuffer, (GLenum, GLuint))                                                                              \
    F(void, BufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                                     \
    F(void, BufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*))                                                \
    F(void, BindBufferBase, (GLenum, GLuint, GLuint))                                                                  \
    F(void, GenVertexArrays, (GLsizei, GLuint*))                                                                       \
    F(void, DeleteVertexArrays, (GLsizei, const GLuint*))                                                              \
    F(void, BindVertexArray, (GLuint))                                                                                 \
    F(void, EnableVertexAttribArray, (GLuint))                                                                         \
    F(void, DisableVertexAttribArray, (GLuint))                                                                        \
    F(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                             \
    F(void, VertexAttrib4f, (GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                                              \
    F(void, DrawArrays, (GLenum, GLint, GLsizei))                                                                      \
    F(void, DrawElements, (GLenum, GLsizei, GLenum, const void*))                                                      \
    F(void, DrawRangeElementsBaseVertex, (GLenum, GLuint, GLuint, GLsizei, GLenum, const void*, GLint))                \
    F(GLuint, CreateShader, (GLenum))                                                                                  \
    F(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))                                       \
    F(void, CompileShader, (GLuint))                                                                                   \
    F(void, GetShaderiv, (GLuint, GLenum, GLint*))                                                                     \
    F(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                                    \
    F(void, DeleteShader, (GLuint))                                                                                    \
    F(GLuint, CreateProgram, (void))                                                                                   \
    F(void, AttachShader, (GLuint, GLuint))                                                                            \
    F(void, DetachShader, (GLuint, GLuint))                                                                            \
    F(void, LinkProgram, (GLuint))                                                                                     \
    F(void, GetProgramiv, (GLuint, GLenum, GLint*))                                                                    \
    F(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                                                   \
    F(void, DeleteProgram, (GLuint))                                                                                   \
    F(void, UseProgram, (GLuint))                                                                                      \
    F(GLuint, GetUniformBlockIndex, (GLuint, const GLchar*))                                                           \
    F(void, UniformBlockBinding, (GLuint, GLuint, GLuint))                                                             \
    F(GLint, GetUniformLocation, (GLuint, const GLchar*))                                                              \
    F(void, Uniform1i, (GLint, GLint))                                                                                 \
    F(GLsync, FenceSync, (GLenum, GLbitfield))                                                                         \
    F(GLenum, ClientWaitSync, (GLsync, GLbitfield, GLuint64))                                                          \
    F(void, DeleteSync, (GLsync))

// Entry points that may be missing (extensions or newer versions).
#define GFX_GL_OPTIONAL_FUNCS(F)                                                                                       \
    F(void, ClipControl, (GLenum, GLenum))                                                                             \
    F(void, GenQueries, (GLsizei, GLuint*))                                                                            \
    F(void, DeleteQueries, (GLsizei, const GLuint*))                                                                   \
    F(void, QueryCounter, (GLuint, GLenum))                                                                            \
    F(void, GetQueryObjectiv, (GLuint, GLenum, GLint*))                                                                \
    F(void, GetQueryObjectui64v, (GLuint, GLenum, GLuint64*))

// Table of entry points with the features found beside them. Every pointer starts null, so
// assigning a fresh Api() is how Load resets it. After a successful Load the required pointers are
// set, while an optional one must be tested, directly or through its flag, before it is called.
struct Api
{
// Turns one list entry into one member: F(void, Enable, (GLenum)) becomes void(*Enable)(GLenum) =
// nullptr.
#define GFX_GL_DECLARE(ret, name, args) ret(*name) args = nullptr;
    // Load expands the same lists, so an entry added there is both declared and looked up with no
    // further edit.
    GFX_GL_FUNCS(GFX_GL_DECLARE)
    GFX_GL_OPTIONAL_FUNCS(GFX_GL_DECLARE)
#undef GFX_GL_DECLARE
    bool m_S3tc = false;
    // Set by either the EXT or the ARB extension name, as both use the same enum values.
    bool m_Anisotropy = false;
    // True only if the version or extension offers clip control and its pointer was found too.
    bool m_ClipControl = false;
    // The two memory flags say which query may be sent to GetIntegerv. With neither set, this
    // table offers no way to ask for free video memory.
    bool m_NvxMemInfo = false;
    bool m_AtiMemInfo = false;
    // Every entry point of the timer queries was found.
    bool m_TimerQueries = false;
    // Stays at 1, meaning no anisotropic filtering, when the extension is absent.
    float m_MaxAnisotropy = 1.0f;
    // CreateRenderBuffer refuses sample counts above this. It is 0 until Load has asked the
    // context.
    int m_MaxSamples = 0;
};

// Fills `api` from the current context. False when a required entry point is
// missing (the name is written to `missing`).
bool Load(Api* api, const char** missing);

} // namespace Gl
} // namespace JxHost::Gfx
