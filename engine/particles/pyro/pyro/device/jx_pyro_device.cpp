/*
 * Supplies fallbacks that let a host device offering only lockable vertex buffers serve callers of
 * the newer buffer interface. CreateVertexBuffer2 wraps the legacy buffer in an adaptor, and
 * DrawQuads later unwraps it for DrawQuadsLegacy. A host therefore overrides either the legacy
 * create and draw pair or the newer one; the remaining defaults return -1.
 */
#include "pyro/device/jx_pyro_device.h"

#include <cstring>
#include <new>

namespace PyroParticles
{
namespace PyroGraphics
{

s32 CVertexBuffer2Adaptor::CopyData(const void* data, s32 offset, s32 count, u32)
{
    s32 status = m_Buffer->Lock();
    if (status != 0)
    {
        return status;
    }
    u8* target = static_cast<u8*>(m_Buffer->GetData());
    if (target == nullptr || offset < 0 || count < 0)
    {
        // The lock is already held here, so this early exit has to release it too.
        m_Buffer->Unlock();
        return -1;
    }
    std::memcpy(target + offset, data, size_t(count));
    return m_Buffer->Unlock();
}

s32 IDevice::CreateVertexBuffer(IVertexBuffer**, s32, s32, u32, u32)
{
    return -1;
}

s32 IDevice::CreateVertexBuffer2(IVertexBuffer2** out, s32 count, s32 stride, u32 format, u32 flags)
{
    IVertexBuffer* buffer = nullptr;
    s32 status = CreateVertexBuffer(&buffer, count, stride, format, flags);
    if (status != 0)
    {
        return status;
    }
    *out = new (std::nothrow) CVertexBuffer2Adaptor(buffer);
    if (*out == nullptr)
    {
        // No adaptor exists to take the buffer over, so it is freed here.
        delete buffer;
    }
    return 0;
}

s32 IDevice::DrawQuadsLegacy(IVertexBuffer*, s32, s32, s32)
{
    return -1;
}

s32 IDevice::DrawQuads(IVertexBuffer2* buffer, s32 firstQuad, s32 quadCount, s32 flags)
{
    // Only a wrapped legacy buffer can be drawn the legacy way.
    CVertexBuffer2Adaptor* adaptor = dynamic_cast<CVertexBuffer2Adaptor*>(buffer);
    if (adaptor == nullptr)
    {
        return -1;
    }
    return DrawQuadsLegacy(adaptor->GetBuffer(), firstQuad, quadCount, flags);
}

s32 IDevice::SetBillboardParameters(const f32*, f32, const f32*, s32, s32, const f32*, const f32*)
{
    return -1;
}

} // namespace PyroGraphics
} // namespace PyroParticles
