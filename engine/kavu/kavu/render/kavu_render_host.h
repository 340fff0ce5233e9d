// What the render core asks of the display, the texture manager and the
// texture decoders, gathered in one seam. The display and the texture code
// install an implementation into the render interface; the defaults describe
// a display that is ready, without HDR, and no texture streaming.
#pragma once

#include "jx_core/base/jx_types.h"

class CKFile;

namespace Kavu
{

class CTexture;
class CTextureDescriptor;

class CRenderHost
{
public:
    virtual ~CRenderHost() = default;

    // The display.
    virtual bool IsDisplayReady() { return true; }
    // The display's HDR mode.
    virtual bool IsHDRModeOn() { return false; }
    // The display's free texture memory figure, written at every frame end.
    virtual void SetFreeTextureMemory(u32 bytes) { (void)bytes; }

    // The texture manager's streaming switch and pause.
    virtual bool IsTextureStreamingOn() { return false; }
    virtual bool IsTextureStreamingPaused() { return false; }
    // The owner descriptor of a texture, and its in-async-load-list flag.
    virtual CTextureDescriptor* GetTextureDescriptor(CTexture* texture)
    {
        (void)texture;
        return nullptr;
    }
    virtual bool IsInAsyncLoadList(CTextureDescriptor* descriptor)
    {
        (void)descriptor;
        return false;
    }
    virtual void SetInAsyncLoadList(CTextureDescriptor* descriptor, bool on)
    {
        (void)descriptor;
        (void)on;
    }
    // When a deferred object is a texture descriptor ('KTED'), that descriptor.
    virtual CTextureDescriptor* AsTextureDescriptor(void* object)
    {
        (void)object;
        return nullptr;
    }

    // The texture decoders (render thread).
    virtual bool LoadTextureFromFile(const char* path, CTexture* texture, u32 flag, u32 argument);
    virtual bool LoadTextureFromStream(CTexture* texture, CKFile* file, const char* extension, u32 flag, u32 argument);
    // Opens a texture file for streaming; the default is KFileOpen in read mode.
    virtual CKFile* OpenTextureFile(const char* path, u32 flags);
};

// The host every render interface starts with.
CRenderHost* GetDefaultRenderHost();

// Open flag of a texture file: 16 (byte-swapped) for "PNG", else 8 (native).
u32 GetTextureFileOpenFlag(const char* extension);

// The display's fatal path: the installed hook receives (category, report);
// then the report goes to standard error and the process exits with -1.
typedef void (*FatalErrorHook)(s32 category, const char* report);
FatalErrorHook SetFatalErrorHook(FatalErrorHook hook);
FatalErrorHook GetFatalErrorHook();
[[noreturn]] void FatalError(s32 category, const char* report);

// Render interface error categories.
enum : s32
{
    RENDER_ERROR_OUT_OF_MEMORY = 1,
    RENDER_ERROR_INVALID_CALL = 2,
    RENDER_ERROR_NOT_AVAILABLE = 3,
    RENDER_ERROR_OTHER = -1,
};

} // namespace Kavu
