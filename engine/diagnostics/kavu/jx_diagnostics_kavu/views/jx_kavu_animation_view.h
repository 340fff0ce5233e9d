// The animations of one actor of the running scene, one row each: state
// colour, a timeline with its time cursor, time over duration, weights,
// speed, flag letters (Additive, Non interpolated, holds at its end) and the
// channel count. The actor is looked up by name at every draw, so the view
// follows playback live; the window's height follows its rows. Main thread
// only.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

namespace Kavu
{

class CActor;

class CDebugViewAnimationsWindow : public CKDebugUIWindow
{
public:
    CDebugViewAnimationsWindow();
    ~CDebugViewAnimationsWindow() override = default;

    void SetTarget(const char* actorName);
    void Draw(CKDebugUIPainter* painter) override;

    const char* GetActorName() const { return m_ActorName.GetText(); }
    CKDebugUICheckBox* GetDisplayAllCheckBox() const { return m_DisplayAll; }
    CActor* GetActorSeenLast() const { return m_ActorSeenLast; }

protected:
    CKStr m_ActorName;
    CActor* m_ActorSeenLast = nullptr;
    CKDebugUICheckBox* m_DisplayAll;
};

} // namespace Kavu
