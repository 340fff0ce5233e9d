/*
 * Keeps the process-wide settings in one Settings object, which the Host setters fill and the rest
 * of the kit reads back through the getters. It also holds the renderer's default bitmap creation,
 * the log call and the whole-file reader, the last two working through the installed functions.
 * The setters take no lock, so install everything before loading starts.
 */
#include "host/swf/swf_host.h"

#include "host/swf/swf_movie.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace JxHost
{
namespace Swf
{

namespace
{

struct Settings
{
    FileOpener m_Opener = nullptr;
    Renderer* m_Renderer = nullptr;
    GlyphSource* m_Glyphs = nullptr;
    TextHooks* m_TextHooks = nullptr;
    LogFunction m_Log = nullptr;
    FsCommandFunction m_FsCommand = nullptr;
    float m_CurveTolerance = 0.8f;
    TagLoader m_Loaders[1024] = {};
};

// Built on the first call, so setters also work from the constructors of other static objects.
Settings& Get()
{
    static Settings settings;
    return settings;
}

} // namespace

// The three pixel variants end in the virtual CreateBitmapEmpty, so a renderer that overrides just
// that one changes them all. The default bitmap is 0 by 0.
Bitmap* Renderer::CreateBitmapRgb(int, int, const u8*)
{
    return CreateBitmapEmpty();
}

Bitmap* Renderer::CreateBitmapRgba(int, int, const u8*)
{
    return CreateBitmapEmpty();
}

Bitmap* Renderer::CreateBitmapAlpha(int, int, const u8*)
{
    return CreateBitmapEmpty();
}

Bitmap* Renderer::CreateBitmapEmpty()
{
    return new Bitmap();
}

void Renderer::BeginDisplay(Rgba, int, int, int, int, const Rect&) {}

void Host::SetFileOpener(FileOpener fn)
{
    Get().m_Opener = fn;
}

void Host::SetRenderer(Renderer* renderer)
{
    Get().m_Renderer = renderer;
}

void Host::SetGlyphSource(GlyphSource* source)
{
    Get().m_Glyphs = source;
}

void Host::SetTextHooks(TextHooks* hooks)
{
    Get().m_TextHooks = hooks;
}

// A loader installed earlier for 48 or 75 is kept. Since the body runs once per process, a loader
// cleared afterwards is not put back.
void Host::RegisterStandardTagLoaders()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       for (int code : {48, 75})
                           if (!Get().m_Loaders[code])
                               Get().m_Loaders[code] = &LoadFontTag;
                   });
}

void Host::SetTagLoader(int code, TagLoader fn)
{
    if (code >= 0 && code < 1024)
        Get().m_Loaders[code] = fn;
}

void Host::SetLog(LogFunction fn)
{
    Get().m_Log = fn;
}

void Host::SetFsCommand(FsCommandFunction fn)
{
    Get().m_FsCommand = fn;
}

void Host::SetCurveTolerance(float px)
{
    // Zero, negative and NaN values leave the previous tolerance in place.
    if (px > 0)
        Get().m_CurveTolerance = px;
}

FileOpener Host::GetFileOpener()
{
    return Get().m_Opener;
}

Renderer* Host::GetRenderer()
{
    return Get().m_Renderer;
}

GlyphSource* Host::GetGlyphSource()
{
    return Get().m_Glyphs;
}

TextHooks* Host::GetTextHooks()
{
    return Get().m_TextHooks;
}

TagLoader Host::GetTagLoader(int code)
{
    return code >= 0 && code < 1024 ? Get().m_Loaders[code] : nullptr;
}

FsCommandFunction Host::GetFsCommand()
{
    return Get().m_FsCommand;
}

float Host::CurveTolerance()
{
    return Get().m_CurveTolerance;
}

void Log(const char* format, ...)
{
    LogFunction log = Get().m_Log;
    if (!log)
        return;
    // Longer messages are cut to 511 characters plus the terminator.
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    log(buf);
}

// Takes ownership of the opened file. A short read still succeeds, with out shrunk to the bytes
// received; failures before the read leave out untouched.
bool ReadWholeFile(const char* path, std::size_t maxBytes, std::string* out)
{
    FileOpener opener = Get().m_Opener;
    if (!opener || !path)
        return false;
    std::unique_ptr<InputFile> file(opener(path));
    if (!file || file->HasError())
        return false;
    s64 size = file->Size();
    if (size < 0 || u64(size) > maxBytes)
        return false;
    out->assign(std::size_t(size), '\0');
    std::size_t got = size ? file->ReadBytes(&(*out)[0], out->size()) : 0;
    out->resize(got);
    return !file->HasError();
}

} // namespace Swf
} // namespace JxHost
