/*
 * Draws a window listing the animations of one actor, each with a small timeline, its weights,
 * speed, flags and name. SetTarget stores only the actor's name, and Draw looks the actor up in
 * the scene again on each call, so the window can stay open while the actor comes and goes. Draw
 * works down the window with a running y that PrintLine advances, then fits the window's height to
 * what was drawn.
 */
#include "jx_diagnostics_kavu/views/jx_kavu_animation_view.h"

#include "jx_diagnostics/assert/jx_assert.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/world/kavu_scene.h"

#include <cstdio>

namespace Kavu
{

namespace
{

const CKDebugUIColor KAVU_ANIM_RED{255, 0, 0, 255};
const CKDebugUIColor KAVU_ANIM_BAND{128, 128, 128, 192};
const CKDebugUIColor KAVU_ANIM_CURSOR{0, 255, 255, 255};
const CKDebugUIColor KAVU_ANIM_PAUSED{255, 192, 0, 255};
const CKDebugUIColor KAVU_ANIM_PLAYING{0, 255, 0, 255};
const CKDebugUIColor KAVU_ANIM_STOPPED{255, 128, 128, 255};
const CKDebugUIColor KAVU_ANIM_LEGEND{255, 255, 255, 255};

// The timeline covers x from 200 to 340; the name stands to its left and the figures start at 350.
constexpr f32 KAVU_ANIM_TIMELINE_LEFT = 200.0f;
constexpr f32 KAVU_ANIM_TIMELINE_WIDTH = 140.0f;
constexpr f32 KAVU_ANIM_ROW_HEIGHT = 10.0f;

// Colours text by state, matching the legend Draw prints; other states stay white. The alpha is
// the caller's, so the time over the timeline can be fainter than the name.
CKDebugUIColor KavuAnimStateColour(CAnimation::EState state, u8 alpha)
{
    CKDebugUIColor colour = KAVU_ANIM_LEGEND;
    switch (state)
    {
    case CAnimation::STATE_PLAYING:
        colour = KAVU_ANIM_PLAYING;
        break;
    case CAnimation::STATE_PAUSED:
        colour = KAVU_ANIM_PAUSED;
        break;
    case CAnimation::STATE_STOPPED:
        colour = KAVU_ANIM_STOPPED;
        break;
    default:
        break;
    }
    colour.m_Alpha = alpha;
    return colour;
}

CActor* KavuAnimFindActor(const char* name)
{
    CScene* scene = CScene::GetInstance();
    if (scene == nullptr)
    {
        // A missing scene is reported as an assertion, and the debugger break depends on its
        // result; execution then goes on with null, which Draw shows as an actor not found.
        if (KAssertFailed(__FILE__, __LINE__, "m_Instance", nullptr))
        {
            KDebugBreak();
        }
        return nullptr;
    }
    return scene->FindActorByName(name);
}

} // namespace

CDebugViewAnimationsWindow::CDebugViewAnimationsWindow()
    : m_DisplayAll(new CKDebugUICheckBox("Display all animations", true, true))
{
    m_DisplayAll->SetPosition(5.0f, 5.0f);
    AddChild(m_DisplayAll);
    // The height is only a start value, as Draw replaces it once it has listed an actor.
    SetSize(700.0f, 100.0f);
}

void CDebugViewAnimationsWindow::SetTarget(const char* actorName)
{
    m_ActorName.Assign(actorName != nullptr ? actorName : "");
    char title[320];
    // A long name is cut to fit the title buffer; the look-up uses m_ActorName, not this text.
    std::snprintf(title, sizeof title, "Animations: %s", m_ActorName.GetText());
    SetTitle(title);
}

void CDebugViewAnimationsWindow::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    CActor* actor = KavuAnimFindActor(m_ActorName.GetText());
    f32 y = 20.0f;
    // Every way out below must pop this clip again, including the early return.
    PushClientClip(painter);
    if (actor == nullptr)
    {
        PrintLine(painter, 5.0f, &y, -1, KAVU_ANIM_RED, "Actor is not found in the scene");
        PopClip(painter);
        return;
    }
    m_ActorSeenLast = actor;
    // An actor made without the animation seam has no animations to list.
    auto* animations = dynamic_cast<CActorAnimations*>(actor->GetAnimations());
    const u32 count = animations != nullptr ? animations->GetAnimationManager().GetCount() : 0;
    u32 row = 0;
    for (u32 i = 0; i < count; ++i)
    {
        const CAnimation* animation = animations->GetAnimationManager().Get(i);
        if (animation == nullptr || (!animation->IsActive() && !m_DisplayAll->IsChecked()))
        {
            continue;
        }
        // Counts drawn rows rather than the index, so the bands still alternate when inactive
        // animations are skipped.
        if (row % 2 == 0)
        {
            painter->FillRect(5.0f, y, GetSize().x, y + KAVU_ANIM_ROW_HEIGHT, -1, KAVU_ANIM_BAND);
        }
        painter->DrawFrame(KAVU_ANIM_TIMELINE_LEFT, y, KAVU_ANIM_TIMELINE_LEFT + KAVU_ANIM_TIMELINE_WIDTH,
                           y + KAVU_ANIM_ROW_HEIGHT, 0, CKDebugUIColor{});
        const u32 duration = u32(animation->GetDuration());
        // Guards against dividing by a zero duration. Time 30 of 120 gives 0.25, which puts the
        // cursor at 200 + 140 * 0.25 = 235.
        const f32 progress = duration != 0 ? f32(animation->GetLocalTime()) / f32(duration) : 0.0f;
        // Unset flags become blanks, so each letter keeps its place; the last 0 ends the string.
        const char flags[4] = {animation->IsAdditive() ? 'A' : ' ', animation->IsNonInterpolated() ? 'N' : ' ',
                               animation->IsHoldAtEnd() ? 'P' : ' ', 0};
        const CAnimation::EState state = animation->GetState();
        Printf(painter, 210.0f, y + 1.0f, -1, KavuAnimStateColour(state, 128), "%d/%d", int(animation->GetLocalTime()),
               int(duration));
        Printf(painter, 350.0f, y, -1, KavuAnimStateColour(state, 255), "W: %0.2f  EW: %0.2f S: %0.2f %s CC: %d",
               double(animation->GetWeight()), double(animation->GetEffectiveWeight()), double(animation->GetSpeed()),
               flags, int(animation->GetChannelCount()));
        const f32 cursor = KAVU_ANIM_TIMELINE_LEFT + KAVU_ANIM_TIMELINE_WIDTH * progress;
        painter->FillRect(cursor - 1.0f, y, cursor + 1.0f, y + KAVU_ANIM_ROW_HEIGHT, -1, KAVU_ANIM_CURSOR);
        // Printed last in the row because it moves y on to the next one; the drawing above needs
        // this row's y.
        PrintLine(painter, 5.0f, &y, -1, KavuAnimStateColour(state, 255), "%s", animation->GetName());
        ++row;
    }
    y += 10.0f;
    // Restored after each of the first two words, so that all three states share one line.
    const f32 legendY = y;
    PrintLine(painter, 5.0f, &y, -1, KAVU_ANIM_PAUSED, "( PAUSED");
    y = legendY;
    PrintLine(painter, 100.0f, &y, -1, KAVU_ANIM_PLAYING, "PLAYING");
    y = legendY;
    PrintLine(painter, 210.0f, &y, -1, KAVU_ANIM_STOPPED, "STOPPED )");
    PrintLine(painter, 5.0f, &y, -1, KAVU_ANIM_LEGEND,
              "W: Weight  EW: Effective Weight  S: Speed  A: Additive N: Non interpolated CC: Channel Count");
    PopClip(painter);
    // Set after drawing, when the final y is known; the width is left as it is.
    SetSize(GetSize().x, y + 10.0f);
}

} // namespace Kavu
