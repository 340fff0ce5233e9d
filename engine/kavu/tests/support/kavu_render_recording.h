// A render back end that records the device operations it is asked for, in
// order, as short texts ("SetCullingMode(2)"). Tests drive the render core
// through it and compare what reached the device.
#pragma once

#include "kavu/render/kavu_render_interface.h"

#include <mutex>
#include <string>
#include <vector>

namespace Kavu
{

class CRecordingRenderInterface : public CRenderInterface
{
public:
    CRecordingRenderInterface() = default;
    ~CRecordingRenderInterface() override = default;

    // A copy of the records so far (any thread).
    std::vector<std::string> GetRecords() const;
    // The records that start with prefix.
    std::vector<std::string> GetRecords(const char* prefix) const;
    u32 CountRecords(const char* prefix) const;
    void ClearRecords();
    // Appends a record of the caller's own (commands of tests use it).
    void Record(const std::string& text);

    // Results the device answers.
    u32 m_AvailableTextureMemory = 0;
    u32 m_BackBufferWidth = 1;
    u32 m_BackBufferHeight = 1;

    void SetZTarget(u32 index) override;
    void Grab(CTextureHandle* destination, bool draw, bool clearDepth) override;
    void BeginRenderToTexture(CTextureHandle* texture, bool clear) override;
    void EndRenderToTexture(bool clearDepth) override;
    void ClearZBuffer() override;
    void ClearZBufferRect(const CKVector2& position, const CKVector2& size) override;
    void ClearBackBuffer(u32 colour, bool clearDepth) override;
    u32 GetAvailableTextureMemory() override;
    u32 GetBackBufferWidth() override { return m_BackBufferWidth; }
    u32 GetBackBufferHeight() override { return m_BackBufferHeight; }
    void DrawPrimitive2D(u32 kind, const SSpriteVertex* vertices, u32 count) override;
    void SwitchToBackBufferSize() override;
    void UploadFog() override;
    void ApplyViewport() override;
    void ApplyCamera() override;
    void SetDepthBias(f32 bias) override;
    void ResetRenderStates() override;
    void SetCullingMode(s32 mode) override;
    void SetBlendingMode(s32 mode) override;
    void SetFilteringMode(s32 mode, u32 stage) override;
    void SetClampingMode(s32 mode, u32 stage) override;
    void SetFillMode(s32 mode) override;
    void SetDepthWrite(bool on) override;
    void SetDepthTest(bool on) override;
    void SetStencilEnable(bool on) override;
    void BeginScene() override;
    void EndScene() override;
    void Present() override;
    void FlushDevice() override;
    void BeginHDR() override;
    void EndHDR() override;
    void ReleaseDeviceObjects() override;
    bool Screenshot(const char* path) override;
    void DrawSprites(const SSpriteVertex* vertices, u32 spriteCount, CTextureHandle* texture, bool hasAlpha,
                     s32 blendingMode) override;
    void Begin2D() override;
    void End2D() override;

    // The vertices of the last DrawSprites call.
    std::vector<SSpriteVertex> m_LastSprites;

private:
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Records;
};

} // namespace Kavu
