/*
 * Fills a table of GL function pointers through SDL, then records what the current context can do.
 * Required entry points are looked up first, and one missing name clears the table and ends the
 * load, while optional ones may stay null. The version and extension queries run through the
 * pointers just loaded, so they must come after them, and a context must be current. The feature
 * flags are settled last, once the optional pointers are known.
 */
#include "host/gfx/gl.h"

#include <SDL.h>

#include <cstring>

namespace JxHost::Gfx
{
namespace Gl
{

bool Load(Api* api, const char** missing)
{
    *api = Api();
    if (missing)
        *missing = nullptr;
#define GFX_GL_LOAD(ret, name, args)                                                                                   \
    api->name = reinterpret_cast<ret(*) args>(SDL_GL_GetProcAddress("gl" #name));                                      \
    if (!api->name)                                                                                                    \
    {                                                                                                                  \
        if (missing)                                                                                                   \
            *missing = "gl" #name;                                                                                     \
        *api = Api();                                                                                                  \
        return false;                                                                                                  \
    }
    GFX_GL_FUNCS(GFX_GL_LOAD)
#undef GFX_GL_LOAD
#define GFX_GL_LOAD_OPT(ret, name, args) api->name = reinterpret_cast<ret(*) args>(SDL_GL_GetProcAddress("gl" #name));
    GFX_GL_OPTIONAL_FUNCS(GFX_GL_LOAD_OPT)
#undef GFX_GL_LOAD_OPT

    GLint count = 0;
    api->GetIntegerv(NUM_EXTENSIONS, &count);
    GLint major = 0;
    const char* version = reinterpret_cast<const char*>(api->GetString(VERSION));
    if (version)
        major = version[0] - '0';
    for (GLint i = 0; i < count; ++i)
    {
        const char* e = reinterpret_cast<const char*>(api->GetStringi(0x1F03 /*EXTENSIONS*/, i));
        if (!e)
            continue;
        if (!std::strcmp(e, "GL_EXT_texture_compression_s3tc"))
            api->m_S3tc = true;
        if (!std::strcmp(e, "GL_EXT_texture_filter_anisotropic") ||
            !std::strcmp(e, "GL_ARB_texture_filter_anisotropic"))
            api->m_Anisotropy = true;
        if (!std::strcmp(e, "GL_ARB_clip_control"))
            api->m_ClipControl = true;
        if (!std::strcmp(e, "GL_NVX_gpu_memory_info"))
            api->m_NvxMemInfo = true;
        if (!std::strcmp(e, "GL_ATI_meminfo"))
            api->m_AtiMemInfo = true;
    }
    // Clip control is core from 4.5, so "4.6.0" passes on its version alone, while "4.1.0" depends
    // on the extension having been listed.
    if (major >= 5 || (version && major == 4 && version[2] >= '5'))
        api->m_ClipControl = true;
    // The flag promises a callable pointer, so it is withdrawn when the lookup gave null.
    if (!api->ClipControl)
        api->m_ClipControl = false;
    api->m_TimerQueries =
        api->GenQueries && api->DeleteQueries && api->QueryCounter && api->GetQueryObjectiv && api->GetQueryObjectui64v;
    if (api->m_Anisotropy)
        api->GetFloatv(MAX_TEXTURE_MAX_ANISOTROPY, &api->m_MaxAnisotropy);
    api->GetIntegerv(MAX_SAMPLES, &api->m_MaxSamples);
    // Drops an error the queries may have raised, so that a later check does not take it for its
    // own.
    api->GetError();
    return true;
}

} // namespace Gl
} // namespace JxHost::Gfx
