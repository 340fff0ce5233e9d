// The render thread: drains ring A, and while it is empty spends its time on
// idle work (texture streaming, deferred deletions, loading-ring commands).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_thread.h"

class CKRingBuffer;

namespace Kavu
{

class CRenderInterface;

class CRenderThread : public KSystem::CThread
{
public:
    static constexpr u32 PROCESSOR = 3; // affinity mask 8
    static constexpr const char* NAME = "RenderThread";

    CRenderThread(CRenderInterface* renderInterface, CKRingBuffer* ring);
    ~CRenderThread() override;

    void Run(u32 argument) override;
    CKRingBuffer* GetRing() const { return m_Ring; }

private:
    CRenderInterface* m_Interface;
    CKRingBuffer* m_Ring;
};

} // namespace Kavu
