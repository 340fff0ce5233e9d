// Process-wide settings of the SWF kit and the interfaces its user supplies:
// the file opener, the renderer, glyphs and text hooks, the log.
#pragma once

#include "host/base/host_types.h"
#include "host/swf/swf_ref.h"
#include "host/swf/swf_types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

class Character;
class EditText;
class MovieDef;
class TagReader;
struct TagHeader;
struct TextRecord;

// A read-only file: the kit reads a movie whole through these three.
class InputFile
{
public:
    virtual ~InputFile() = default;
    virtual std::size_t ReadBytes(void* buffer, std::size_t n) = 0;
    virtual s64 Size() = 0;
    virtual bool HasError() = 0;
};

class Bitmap : public RefCounted
{
public:
    virtual int Width() const { return 0; }
    virtual int Height() const { return 0; }
};

// Drawing of movies; every operation does nothing unless overridden.
class Renderer
{
public:
    virtual ~Renderer() = default;
    virtual Bitmap* CreateBitmapRgb(int w, int h, const u8* pixels);
    virtual Bitmap* CreateBitmapRgba(int w, int h, const u8* pixels);
    virtual Bitmap* CreateBitmapAlpha(int w, int h, const u8* pixels);
    virtual Bitmap* CreateBitmapEmpty();
    virtual void BeginDisplay(Rgba background, int x0, int y0, int w, int h, const Rect& boundsTwips);
    virtual void EndDisplay() {}
    virtual void SetMatrix(const Matrix& m) { (void)m; }
    virtual void SetColorTransform(const ColorTransform& cx) { (void)cx; }
    // side 0; blend 0 normal, 2 multiply, 7 add (others draw as normal).
    virtual void SetFillColor(int side, Rgba color, int blend) { (void)side, (void)color, (void)blend; }
    // matrix: vertex space to bitmap pixels; wrap 0 repeat, 1 clamp.
    virtual void SetFillBitmap(int side, Bitmap* bitmap, const Matrix& m, int wrap, int blend)
    {
        (void)side, (void)bitmap, (void)m, (void)wrap, (void)blend;
    }
    virtual void DisableFill() {}
    virtual void SetLineColor(Rgba color) { (void)color; }
    virtual void SetLineWidth(float width) { (void)width; } // vertex units; 1.0 = hairline
    virtual void SetStartCap(int cap) { (void)cap; }        // 0 round, 1 none, 2 square
    virtual void SetJoin(int join) { (void)join; }          // 0 round, 1 bevel, 2 miter
    virtual void SetEndCap(int cap) { (void)cap; }
    virtual void SetNoClose(bool noClose) { (void)noClose; }
    virtual void DisableLine() {}
    // xy: count vertices of s16 pairs.
    virtual void DrawTriangleList(const s16* xy, int count) { (void)xy, (void)count; }
    virtual void DrawTriangleStrip(const s16* xy, int count) { (void)xy, (void)count; }
    virtual void DrawLineStrip(const s16* xy, int count) { (void)xy, (void)count; }
    virtual void BeginMask() {}
    virtual void EndMask() {}
    virtual void DisableMask() {}
};

// The engine's glyphs for the kit's text layout.
class GlyphSource
{
public:
    virtual ~GlyphSource() = default;
    // The image of one character of a face at a pixel size, or null (nothing
    // drawn). bounds: the quad around the pen position; advance1024: the pen
    // advance for a text height of 1024.
    virtual Bitmap* GetGlyph(u16 code, const std::string& face, bool bold, bool italic, int pixelSize, Rect* bounds,
                             float* advance1024) = 0;
};

// What the engine does around texts. key identifies one text: the static
// text definition, or the edit text instance.
class TextHooks
{
public:
    virtual ~TextHooks() = default;
    // Around every layout (with its glyph requests) and every drawing.
    virtual void BeginText(const void* key, Character& character) { (void)key, (void)character; }
    virtual void EndText() {}
    // The definition or the field went away; called once per key begun.
    virtual void ReleaseText(const void* key) { (void)key; }
    // Draws the laid out records; local: text space to the character's space.
    virtual void DrawRecords(const Matrix& local, Character& character, const std::vector<TextRecord>& records,
                             MovieDef& def)
    {
        (void)local, (void)character, (void)records, (void)def;
    }
    // Every text an edit field shows, after the player's translator.
    virtual std::string WrapHtml(const std::string& text, EditText& field)
    {
        (void)field;
        return text;
    }
    // The face to use for an HTML face the movie has no font of; empty keeps
    // the field's font.
    virtual std::string MapFontName(const std::string& face)
    {
        (void)face;
        return std::string();
    }
};

typedef InputFile* (*FileOpener)(const char* path);
typedef void (*LogFunction)(const char* message);
typedef void (*FsCommandFunction)(const char* command, const char* args);
typedef void (*TagLoader)(TagReader& reader, const TagHeader& tag, MovieDef& def);

// Set once, before movies are loaded.
class Host
{
public:
    static void SetFileOpener(FileOpener fn);
    static void SetRenderer(Renderer* renderer);
    static void SetGlyphSource(GlyphSource* source);
    static void SetTextHooks(TextHooks* hooks);
    // Installs the kit's loaders for the tags that have none yet; once.
    static void RegisterStandardTagLoaders();
    static void SetTagLoader(int code, TagLoader fn);
    static void SetLog(LogFunction fn);
    static void SetFsCommand(FsCommandFunction fn);
    static void SetCurveTolerance(float px);

    static FileOpener GetFileOpener();
    static Renderer* GetRenderer();
    static GlyphSource* GetGlyphSource();
    static TextHooks* GetTextHooks();
    static TagLoader GetTagLoader(int code);
    static FsCommandFunction GetFsCommand();
    static float CurveTolerance();
};

// printf-style message to the installed log (nothing when none is).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a whole file through the installed opener; false when there is
// no opener, the file does not open, reports an error or exceeds maxBytes.
bool ReadWholeFile(const char* path, std::size_t maxBytes, std::string* out);

} // namespace Swf
} // namespace JxHost
