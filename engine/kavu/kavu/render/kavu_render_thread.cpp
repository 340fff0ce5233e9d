/*
 * Ties the thread body to the render interface's loop, and destruction calls Stop(true) while both
 * stored pointers still exist.
 */
#include "kavu/render/kavu_render_thread.h"

#include "kavu/render/kavu_render_interface.h"

namespace Kavu
{

CRenderThread::CRenderThread(CRenderInterface* renderInterface, CKRingBuffer* ring)
    : m_Interface(renderInterface), m_Ring(ring)
{
}

CRenderThread::~CRenderThread()
{
    Stop(true);
}

void CRenderThread::Run(u32 argument)
{
    (void)argument;
    m_Interface->RunRenderLoop(*this);
}

} // namespace Kavu
