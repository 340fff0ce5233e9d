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
    FileOpener opener = nullptr;
    Renderer* renderer = nullptr;
    GlyphSource* glyphs = nullptr;
    TextHooks* textHooks = nullptr;
    LogFunction log = nullptr;
    FsCommandFunction fsCommand = nullptr;
    float curveTolerance = 0.8f;
    TagLoader loaders[1024] = {};
};

Settings& Get()
{
    static Settings settings;
    return settings;
}

} // namespace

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
    Get().opener = fn;
}

void Host::SetRenderer(Renderer* renderer)
{
    Get().renderer = renderer;
}

void Host::SetGlyphSource(GlyphSource* source)
{
    Get().glyphs = source;
}

void Host::SetTextHooks(TextHooks* hooks)
{
    Get().textHooks = hooks;
}

void Host::RegisterStandardTagLoaders()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       for (int code : {48, 75})
                           if (!Get().loaders[code])
                               Get().loaders[code] = &LoadFontTag;
                   });
}

void Host::SetTagLoader(int code, TagLoader fn)
{
    if (code >= 0 && code < 1024)
        Get().loaders[code] = fn;
}

void Host::SetLog(LogFunction fn)
{
    Get().log = fn;
}

void Host::SetFsCommand(FsCommandFunction fn)
{
    Get().fsCommand = fn;
}

void Host::SetCurveTolerance(float px)
{
    if (px > 0)
        Get().curveTolerance = px;
}

FileOpener Host::GetFileOpener()
{
    return Get().opener;
}

Renderer* Host::GetRenderer()
{
    return Get().renderer;
}

GlyphSource* Host::GetGlyphSource()
{
    return Get().glyphs;
}

TextHooks* Host::GetTextHooks()
{
    return Get().textHooks;
}

TagLoader Host::GetTagLoader(int code)
{
    return code >= 0 && code < 1024 ? Get().loaders[code] : nullptr;
}

FsCommandFunction Host::GetFsCommand()
{
    return Get().fsCommand;
}

float Host::CurveTolerance()
{
    return Get().curveTolerance;
}

void Log(const char* format, ...)
{
    LogFunction log = Get().log;
    if (!log)
        return;
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    log(buf);
}

bool ReadWholeFile(const char* path, std::size_t maxBytes, std::string* out)
{
    FileOpener opener = Get().opener;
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
