/*
 * Turns each device call into a line of text and appends it to a list that tests read back. Most
 * overrides do nothing else; a few also pass the call on to the base class, after recording it, so
 * the render core's own state keeps up. Format builds the text and Record appends it under the
 * lock, which the readers take as well, so calls may come from one thread while a test reads from
 * another. The texts are what tests compare, so changing a format string changes expected results.
 */
#include "tests/support/kavu_render_recording.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{
// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Text beyond 255 characters is cut off, which a long screenshot path could reach.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}
} // namespace

std::vector<std::string> CRecordingRenderInterface::GetRecords() const
{
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // recording.
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Records;
}

std::vector<std::string> CRecordingRenderInterface::GetRecords(const char* prefix) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::string> out;
    const size_t length = std::strlen(prefix);
    for (const std::string& record : m_Records)
    {
        // A record shorter than the prefix does not match, and an empty prefix matches every
        // record. "ClearZBuffer" also finds "ClearZBufferRect(...)"; ending a prefix with the
        // bracket avoids such overlaps.
        if (record.compare(0, length, prefix) == 0)
        {
            out.push_back(record);
        }
    }
    return out;
}

u32 CRecordingRenderInterface::CountRecords(const char* prefix) const
{
    // Takes no lock here, because GetRecords does and the mutex is not recursive.
    return u32(GetRecords(prefix).size());
}

void CRecordingRenderInterface::ClearRecords()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // Only the texts go; m_LastSprites keeps the vertices of the last draw.
    m_Records.clear();
}

void CRecordingRenderInterface::Record(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Records.push_back(text);
}

void CRecordingRenderInterface::SetZTarget(u32 index)
{
    Record(Format("SetZTarget(%u)", index));
}

void CRecordingRenderInterface::Grab(CTextureHandle* destination, bool draw, bool clearDepth)
{
    (void)destination;
    // Flags print as 1 or 0, so drawing without a depth clear gives "Grab(1,0)". The destination
    // is left out of the text.
    Record(Format("Grab(%d,%d)", draw, clearDepth));
}

void CRecordingRenderInterface::BeginRenderToTexture(CTextureHandle* texture, bool clear)
{
    // Recorded before the base call, so anything that call records in turn comes after this line.
    Record(Format("BeginRenderToTexture(%d)", clear));
    CRenderInterface::BeginRenderToTexture(texture, clear);
}

void CRecordingRenderInterface::EndRenderToTexture(bool clearDepth)
{
    Record(Format("EndRenderToTexture(%d)", clearDepth));
    CRenderInterface::EndRenderToTexture(clearDepth);
}

void CRecordingRenderInterface::ClearZBuffer()
{
    Record("ClearZBuffer");
}

void CRecordingRenderInterface::ClearZBufferRect(const CKVector2& position, const CKVector2& size)
{
    // %g drops trailing zeros and keeps six significant digits: 640 prints as "640" and 0.5 as
    // "0.5".
    Record(Format("ClearZBufferRect(%g,%g,%g,%g)", position.x, position.y, size.x, size.y));
}

void CRecordingRenderInterface::ClearBackBuffer(u32 colour, bool clearDepth)
{
    // The colour is padded to eight hex digits, as in "ClearBackBuffer(0xFF000000,1)".
    Record(Format("ClearBackBuffer(0x%08X,%d)", colour, clearDepth));
}

u32 CRecordingRenderInterface::GetAvailableTextureMemory()
{
    // A query leaves no record; the test sets the answer beforehand.
    return m_AvailableTextureMemory;
}

void CRecordingRenderInterface::DrawPrimitive2D(u32 kind, const SSpriteVertex* vertices, u32 count)
{
    (void)vertices;
    // Only the kind and the count are kept, unlike DrawSprites, which also stores the vertices.
    Record(Format("DrawPrimitive2D(%u,%u)", kind, count));
}

void CRecordingRenderInterface::SwitchToBackBufferSize()
{
    Record("SwitchToBackBufferSize");
}
void CRecordingRenderInterface::UploadFog()
{
    Record("UploadFog");
}

void CRecordingRenderInterface::ApplyViewport()
{
    // Reads the viewport current at the time of the call, so the record shows what was in force
    // then and not a later change.
    const SViewport& v = m_CurrentViewport;
    Record(Format("ApplyViewport(%u,%u,%u,%u)", v.m_X, v.m_Y, v.m_Width, v.m_Height));
}

void CRecordingRenderInterface::ApplyCamera()
{
    Record("ApplyCamera");
}
void CRecordingRenderInterface::SetDepthBias(f32 bias)
{
    Record(Format("SetDepthBias(%g)", double(bias)));
}

void CRecordingRenderInterface::ResetRenderStates()
{
    // The base version runs after the record, so any state setters it calls show up behind this
    // line.
    Record("ResetRenderStates");
    CRenderInterface::ResetRenderStates();
}

void CRecordingRenderInterface::SetCullingMode(s32 mode)
{
    Record(Format("SetCullingMode(%d)", mode));
}
void CRecordingRenderInterface::SetBlendingMode(s32 mode)
{
    Record(Format("SetBlendingMode(%d)", mode));
}

void CRecordingRenderInterface::SetFilteringMode(s32 mode, u32 stage)
{
    // The mode comes first and the texture stage second, as in SetClampingMode.
    Record(Format("SetFilteringMode(%d,%u)", mode, stage));
}

void CRecordingRenderInterface::SetClampingMode(s32 mode, u32 stage)
{
    Record(Format("SetClampingMode(%d,%u)", mode, stage));
}

void CRecordingRenderInterface::SetFillMode(s32 mode)
{
    Record(Format("SetFillMode(%d)", mode));
}
void CRecordingRenderInterface::SetDepthWrite(bool on)
{
    Record(Format("SetDepthWrite(%d)", on));
}
void CRecordingRenderInterface::SetDepthTest(bool on)
{
    Record(Format("SetDepthTest(%d)", on));
}
void CRecordingRenderInterface::SetStencilEnable(bool on)
{
    Record(Format("SetStencilEnable(%d)", on));
}
void CRecordingRenderInterface::BeginScene()
{
    Record("BeginScene");
}
void CRecordingRenderInterface::EndScene()
{
    Record("EndScene");
}
void CRecordingRenderInterface::Present()
{
    Record("Present");
}
void CRecordingRenderInterface::FlushDevice()
{
    Record("FlushDevice");
}
void CRecordingRenderInterface::BeginHDR()
{
    Record("BeginHDR");
}
void CRecordingRenderInterface::EndHDR()
{
    Record("EndHDR");
}
void CRecordingRenderInterface::ReleaseDeviceObjects()
{
    Record("ReleaseDeviceObjects");
}

bool CRecordingRenderInterface::Screenshot(const char* path)
{
    // No image is written; the call reports success whatever the path.
    Record(Format("Screenshot(%s)", path));
    return true;
}

void CRecordingRenderInterface::DrawSprites(const SSpriteVertex* vertices, u32 spriteCount, CTextureHandle* texture,
                                            bool hasAlpha, s32 blendingMode)
{
    // A handle whose texture is not there counts as untextured, just like a null handle.
    const bool textured = texture != nullptr && texture->GetTexture() != nullptr;
    Record(
        Format("DrawSprites(%u,%s,%d,%d)", spriteCount, textured ? "textured" : "untextured", hasAlpha, blendingMode));
    // Taken only after Record has released the same mutex; holding it across that call would
    // deadlock.
    std::lock_guard<std::mutex> guard(m_Lock);
    // Four vertices per sprite, so 3 sprites copy 12. The caller must supply that many, and the
    // previous draw's vertices are replaced.
    m_LastSprites.assign(vertices, vertices + spriteCount * 4);
}

void CRecordingRenderInterface::Begin2D()
{
    Record("Begin2D");
}
void CRecordingRenderInterface::End2D()
{
    Record("End2D");
}

} // namespace Kavu
