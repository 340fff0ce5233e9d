/*
 * Supplies the render host's fallback behaviour, in which texture loads report failure, and the
 * fatal exit, which calls a replaceable hook before it writes the report and ends the process.
 */
#include "kavu/render/kavu_render_host.h"

#include "jx_core/file/jx_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace Kavu
{

bool CRenderHost::LoadTextureFromFile(const char* path, CTexture* texture, u32 flag, u32 argument)
{
    (void)path;
    (void)texture;
    (void)flag;
    (void)argument;
    return false;
}

bool CRenderHost::LoadTextureFromStream(CTexture* texture, CKFile* file, const char* extension, u32 flag, u32 argument)
{
    (void)texture;
    (void)file;
    (void)extension;
    (void)flag;
    (void)argument;
    return false;
}

CKFile* CRenderHost::OpenTextureFile(const char* path, u32 flags)
{
    return KFileOpen(path, eRead, flags);
}

CRenderHost* GetDefaultRenderHost()
{
    static CRenderHost host;
    return &host;
}

u32 GetTextureFileOpenFlag(const char* extension)
{
    // The match ignores case but expects no dot: "png" gets the swapped flag, while ".png" or null
    // gets the native one.
    if (extension != nullptr && strcasecmp(extension, "PNG") == 0)
    {
        return KFILE_FLAG_SWAPPED;
    }
    return KFILE_FLAG_NATIVE;
}

namespace
{
std::atomic<FatalErrorHook> s_FatalHook{nullptr};
}

FatalErrorHook SetFatalErrorHook(FatalErrorHook hook)
{
    // Answers the hook that was installed before, so a caller can put it back later.
    return s_FatalHook.exchange(hook);
}

FatalErrorHook GetFatalErrorHook()
{
    return s_FatalHook.load();
}

void FatalError(s32 category, const char* report)
{
    const char* text = report != nullptr ? report : "";
    FatalErrorHook hook = s_FatalHook.load();
    if (hook != nullptr)
    {
        hook(category, text);
    }
    std::fprintf(stderr, "Fatal error: %s\n", text);
    std::fflush(stderr);
    // Reached even when the hook returns; _Exit runs no destructors or atexit handlers.
    std::_Exit(-1);
}

} // namespace Kavu
