/*
 * Keeps the live display list of a movie: characters hold placement state, and clips hold children
 * keyed by depth and run the control tags of their timeline. Stepping or jumping ends in
 * GotoFrame, which runs tags forward or rebuilds the list when going back; sprites placed on the
 * way are gathered in a born list and started only once that pass is over. Actions are queued on
 * the root rather than run here. Scripts reach the same state through GetMember and SetMember, and
 * Display walks the children in depth order. Removal only marks an instance, so script references
 * to it stay valid objects.
 */
#include "host/swf/swf_clip.h"

#include "host/swf/swf_host.h"
#include "host/swf/swf_player.h"
#include "host/swf/swf_shape.h"

#include <algorithm>
#include <cmath>

namespace JxHost
{
namespace Swf
{

namespace
{

constexpr double kDegrees = 180.0 / 3.14159265358979323846;
// A sprite may place itself: nesting and the instances of one movie (the
// player's instance limit) are bounded so such a movie stops growing instead
// of exhausting the stack.
constexpr int kMaxNesting = 32;

// Without a root or player the default limit applies, so a detached clip is still bounded.
std::size_t InstanceLimit(const Root* root)
{
    const Player* player = root ? root->GetPlayer() : nullptr;
    return player ? player->InstanceLimit() : Player::kDefaultInstanceLimit;
}

// Length of one matrix column, which is the scale along that axis whatever the rotation: a column
// of 0.6 and 0.8 gives 1.0.
double ScaleOf(float a, float b)
{
    return std::sqrt(double(a) * a + double(b) * b);
}

} // namespace

Character::Character(Root* root, Clip* parent, int id) : m_Parent(parent), m_Root(root), m_Id(id)
{
    SetOwner(root);
}

// Each ancestor's matrix goes on the left, so the innermost transform applies first; swapping the
// operands would move the parents inside the child's space.
Matrix Character::WorldMatrix() const
{
    Matrix m = m_Matrix;
    for (const Character* p = m_Parent; p; p = p->m_Parent)
        m = p->m_Matrix * m;
    return m;
}

ColorTransform Character::WorldColorTransform() const
{
    ColorTransform cx = m_ColorTransform;
    for (const Character* p = m_Parent; p; p = p->m_Parent)
        cx = p->m_ColorTransform * cx;
    return cx;
}

void Character::ApplyPlace(const PlaceRecord& place, bool reset)
{
    if (place.m_HasMatrix || reset)
        m_Matrix = place.m_HasMatrix ? place.m_Matrix : Matrix();
    if (place.m_HasColorTransform || reset)
        m_ColorTransform = place.m_HasColorTransform ? place.m_ColorTransform : ColorTransform();
    if (place.m_HasRatio || reset)
        m_Ratio = place.m_Ratio;
    // Unlike the other fields, the name survives a reset: an instance kept through a rebuild
    // changes its name only when the record carries one.
    if (place.m_HasName)
        m_Name = place.m_Name;
    if (place.m_HasClipDepth || reset)
        m_ClipDepth = place.m_HasClipDepth ? place.m_ClipDepth : 0;
    if (place.m_HasBlend || reset)
        m_BlendMode = place.m_HasBlend ? place.m_Blend : 0;
}

// Derives script values from the stored matrix and color transform, with no separate copy to keep
// in step. Positions are held in twips, so a stored 200 reads as 10 pixels. Returns false for
// names it does not know, and for _parent when there is none, which lets the caller look further.
bool Character::GetProperty(const std::string& name, Value& out) const
{
    const float(&m)[2][3] = m_Matrix.m_M;
    if (name == "_x")
        out = m[0][2] / 20.0;
    else if (name == "_y")
        out = m[1][2] / 20.0;
    else if (name == "_xscale")
        out = ScaleOf(m[0][0], m[1][0]) * 100.0;
    else if (name == "_yscale")
        out = ScaleOf(m[0][1], m[1][1]) * 100.0;
    else if (name == "_rotation")
        out = std::atan2(double(m[1][0]), double(m[0][0])) * kDegrees;
    else if (name == "_width" || name == "_height")
    {
        // The local bounds go through this character's own matrix, so the size is the axis-aligned
        // box in the parent's space and changes with scale and rotation.
        Rect r = m_Matrix.TransformRect(LocalBounds());
        out = (name == "_width" ? r.m_XMax - r.m_XMin : r.m_YMax - r.m_YMin) / 20.0;
    }
    else if (name == "_visible")
        out = m_Visible;
    else if (name == "_alpha")
        out = m_ColorTransform.m_Mult[3] * 100.0;
    else if (name == "_name")
        out = m_Name;
    else if (name == "_parent" && m_Parent)
        out = Value(static_cast<Object*>(m_Parent));
    else
        return false;
    return true;
}

// True means the name was handled, even if the value was ignored as not finite or the property is
// read-only. SetMember then stops, so no ordinary member of that name is created beside the
// built-in one.
bool Character::SetProperty(const std::string& name, const Value& value)
{
    float(&m)[2][3] = m_Matrix.m_M;
    double n = value.ToNumber();
    bool finite = std::isfinite(n);
    if (name == "_x" || name == "_y")
    {
        if (finite)
            m[name == "_x" ? 0 : 1][2] = float(n * 20.0);
    }
    else if (name == "_xscale" || name == "_yscale" || name == "_rotation")
    {
        if (!finite)
            return true;
        // Scale and rotation are not stored, so all three are read back from the matrix, one is
        // replaced, and the four cells are rebuilt. With scales 2 and 1, setting _rotation to 90
        // gives a first column of about 0, 2 and a second of about -1, 0. Translation is
        // untouched.
        double sx = ScaleOf(m[0][0], m[1][0]), sy = ScaleOf(m[0][1], m[1][1]);
        double angle = std::atan2(double(m[1][0]), double(m[0][0]));
        if (name == "_xscale")
            sx = n / 100.0;
        else if (name == "_yscale")
            sy = n / 100.0;
        else
            angle = n / kDegrees;
        m[0][0] = float(sx * std::cos(angle));
        m[1][0] = float(sx * std::sin(angle));
        m[0][1] = float(-sy * std::sin(angle));
        m[1][1] = float(sy * std::cos(angle));
    }
    else if (name == "_visible")
        m_Visible = value.ToBoolean();
    else if (name == "_alpha")
    {
        if (finite)
            m_ColorTransform.m_Mult[3] = float(n / 100.0);
    }
    else if (name == "_name")
        m_Name = value.ToString();
    else if (name == "_width" || name == "_height" || name == "_parent" || name == "_currentframe" ||
             name == "_totalframes")
        ; // read-only here
    else
        return false;
    return true;
}

bool Character::GetMember(const std::string& name, Value& out)
{
    if (!name.empty() && name[0] == '_')
    {
        bool known = GetProperty(name, out);
        // A removed character answers a known property with undefined and false at once, without
        // falling through to the ordinary members.
        if (known && m_Removed)
        {
            out = Value();
            return false;
        }
        if (known)
            return true;
    }
    return Object::GetMember(name, out);
}

bool Character::SetMember(const std::string& name, const Value& value)
{
    if (!name.empty() && name[0] == '_' && SetProperty(name, value))
        return true;
    return Object::SetMember(name, value);
}

// Parent and root are plain pointers that hold no reference, so they are dropped here; code that
// runs later must expect both to be null.
void Character::ClearMembers()
{
    Object::ClearMembers();
    m_Removed = true;
    m_Root = nullptr;
    m_Parent = nullptr;
}

Clip::Clip(Root* root, Clip* parent, int id, const Timeline* timeline, RefCounted* definition)
    : Character(root, parent, id), m_Timeline(timeline), m_Definition(definition)
{
    // The level counts ancestors and is what Place tests against the nesting limit.
    m_Level = parent ? parent->m_Level + 1 : 0;
    if (root)
        m_BornStep = root->StepNumber();
}

int Clip::FindLabel(const std::string& label) const
{
    return m_Timeline ? m_Timeline->FindLabel(label) : -1;
}

bool Clip::GotoLabel(const std::string& label)
{
    int frame = FindLabel(label);
    if (frame < 0)
        return false;
    GotoFrame(frame);
    return true;
}

Character* Clip::ChildAtDepth(int depth) const
{
    auto it = m_Children.find(depth);
    return it == m_Children.end() ? nullptr : it->second.Get();
}

// Searches in ascending depth, so when names repeat the lowest depth wins.
Character* Clip::ChildByName(const std::string& name) const
{
    for (const auto& c : m_Children)
        if (c.second->Name() == name)
            return c.second.Get();
    return nullptr;
}

void Clip::SetDisplayCallback(DisplayCallback fn, void* user)
{
    m_DisplayCallback = fn;
    m_DisplayUser = user;
}

Bitmap* Clip::FirstShapeBitmap() const
{
    if (m_Children.empty())
        return nullptr;
    return m_Children.begin()->second->FirstBitmapFill();
}

// Union of the children's boxes in this clip's space. Empty boxes are skipped so they cannot
// stretch the result towards the origin, and the first real box seeds it.
Rect Clip::LocalBounds() const
{
    Rect out;
    bool any = false;
    for (const auto& c : m_Children)
    {
        Rect r = c.second->GetMatrix().TransformRect(c.second->LocalBounds());
        if (r.IsEmpty())
            continue;
        if (!any)
            out = r;
        out.m_XMin = std::min(out.m_XMin, r.m_XMin);
        out.m_XMax = std::max(out.m_XMax, r.m_XMax);
        out.m_YMin = std::min(out.m_YMin, r.m_YMin);
        out.m_YMax = std::max(out.m_YMax, r.m_YMax);
        any = true;
    }
    return out;
}

bool Clip::GetMember(const std::string& name, Value& out)
{
    if (name == "_currentframe" || name == "_totalframes")
    {
        if (m_Removed)
        {
            out = Value();
            return false;
        }
        // Scripts count frames from 1 while the clip counts from 0, so the first frame reads as 1.
        out = name == "_currentframe" ? CurrentFrame() + 1 : FrameCount();
        return true;
    }
    // Built-in properties and script members come before children, so a member set by script hides
    // a child with the same name.
    if (Character::GetMember(name, out))
        return true;
    if (Character* child = m_Removed ? nullptr : ChildByName(name))
    {
        out = Value(static_cast<Object*>(child));
        return true;
    }
    return false;
}

void Clip::ClearMembers()
{
    // The children move to a local map first, so this clip's list is already empty when they are
    // released at the end of the function. The timeline pointer is cleared before the definition
    // that keeps it alive is let go.
    std::map<int, Ref<Character>> children;
    children.swap(m_Children);
    m_DisplayCallback = nullptr;
    m_Timeline = nullptr;
    Character::ClearMembers();
    m_Definition.Reset();
}

// Removal spreads through the whole subtree, so a script still holding a nested child also sees it
// as removed. The children stay in the map.
void Clip::MarkRemoved()
{
    Character::MarkRemoved();
    m_Playing = false;
    for (auto& c : m_Children)
        c.second->MarkRemoved();
}

void Clip::Display(Renderer* renderer)
{
    if (!m_Visible)
        return;
    // The walk uses a referenced copy, so a display callback that changes the list can neither
    // invalidate the iteration nor free a character still to be drawn.
    std::vector<Ref<Character>> children;
    for (auto& c : m_Children)
        children.push_back(c.second);
    // A mask covers the depths up to its clip depth; masks inside that range
    // nest (the renderer intersects them).
    std::vector<int> maskEnds;
    for (auto& c : children)
    {
        // A mask at depth 3 with clip depth 7 covers depths 4 to 7 and is switched off on reaching
        // depth 8. Inner masks are popped first.
        while (!maskEnds.empty() && c->Depth() > maskEnds.back())
        {
            maskEnds.pop_back();
            if (renderer)
                renderer->DisableMask();
        }
        if (c->ClipDepth() > 0 && renderer)
        {
            renderer->BeginMask();
            c->Display(renderer);
            renderer->EndMask();
            maskEnds.push_back(c->ClipDepth());
            continue;
        }
        c->Display(renderer);
    }
    // Closes masks whose range runs past the last child. Entries are pushed only when there is a
    // renderer, so the pointer is not null inside this loop.
    for (std::size_t i = 0; i < maskEnds.size(); ++i)
        renderer->DisableMask();
    if (m_DisplayCallback)
        m_DisplayCallback(*this, m_DisplayUser);
}

// Creates the character for a record and puts it at its depth, replacing any occupant. Each early
// return happens before the old character is touched, so a failed placement leaves the depth as it
// was. New sprites are added to born, which must not be null, and the caller has to pass that list
// to StartBorn.
Character* Clip::Place(const PlaceRecord& place, std::vector<Ref<Clip>>* born)
{
    MovieDef* def = m_Root ? m_Root->Def() : nullptr;
    CharacterDef* cd = def ? def->GetCharacter(place.m_Id) : nullptr;
    Ref<Character> old(ChildAtDepth(place.m_Depth));
    if (!cd)
        return nullptr; // a character this kit does not draw (yet) or no character at all
    // The root is known to be non-null here, because a character definition can only have come
    // through it. A clip at level 31 may still place children, one at level 32 may not.
    if (m_Level >= kMaxNesting || m_Root->ObjectCount() >= InstanceLimit(m_Root))
    {
        Log("swf: %s: clips nested or placed beyond the limit", def->Name().c_str());
        return nullptr;
    }
    Ref<Character> ch;
    if (cd->GetKind() == CharacterDef::eSprite)
    {
        auto* sprite = static_cast<SpriteDef*>(cd);
        Ref<Clip> clip(new Clip(m_Root, this, place.m_Id, &sprite->m_Timeline, sprite));
        born->push_back(clip);
        ch = clip;
    }
    else
        ch = CreateDrawnCharacter(m_Root, this, place.m_Id, cd);
    if (!ch)
        return nullptr;
    ch->m_Depth = place.m_Depth;
    if (old && place.m_Move)
    {
        // Replacing the character keeps the old instance's placement.
        ch->m_Matrix = old->m_Matrix;
        ch->m_ColorTransform = old->m_ColorTransform;
        ch->m_Name = old->m_Name;
        ch->m_ClipDepth = old->m_ClipDepth;
        ch->m_BlendMode = old->m_BlendMode;
        ch->m_Ratio = old->m_Ratio;
    }
    // Applied after the inherited fields, so whatever the record does carry overrides the old
    // placement.
    ch->ApplyPlace(place, false);
    if (old)
        RemoveAt(place.m_Depth);
    m_Children[place.m_Depth] = ch;
    return ch.Get();
}

void Clip::RemoveAt(int depth)
{
    auto it = m_Children.find(depth);
    if (it == m_Children.end())
        return;
    // This reference keeps the character alive between leaving the map and being marked.
    Ref<Character> ch = it->second;
    m_Children.erase(it);
    ch->MarkRemoved();
}

// Applies one frame's control tags in order. The frame must be in range and the timeline present,
// which callers check. With actions false the display list still changes but no scripts are
// queued, as needed for frames that are jumped over.
void Clip::RunFrame(int frame, bool actions, std::vector<Ref<Clip>>* born)
{
    m_CurrentFrame = frame;
    for (const ControlTag& tag : m_Timeline->m_Frames[frame])
    {
        switch (tag.m_Kind)
        {
        case ControlTag::ePlace:
            // A move that names a character replaces the occupant and needs one to be there; on an
            // empty depth it does nothing. A move without a character only updates the placement.
            if (tag.m_Place.m_HasCharacter && (!tag.m_Place.m_Move || ChildAtDepth(tag.m_Place.m_Depth)))
                Place(tag.m_Place, born);
            else if (tag.m_Place.m_Move)
            {
                if (Character* ch = ChildAtDepth(tag.m_Place.m_Depth))
                    ch->ApplyPlace(tag.m_Place, false);
            }
            break;
        case ControlTag::eRemove:
            RemoveAt(tag.m_Place.m_Depth);
            break;
        case ControlTag::eActions:
            if (actions && m_Root)
                m_Root->QueueActions(this, tag.m_Actions);
            break;
        }
    }
}

// Runs frame 0 of each newly placed clip, then of the clips that frame places, so a parent's
// actions are queued before its children's. Surviving clips share one parent and so have distinct
// depths, which makes the sorted order definite.
void Clip::StartBorn(std::vector<Ref<Clip>>& born)
{
    // A clip placed and then taken off again in the same pass never starts;
    // the references held here keep it valid until it is looked at.
    std::vector<Ref<Clip>> started;
    for (const Ref<Clip>& c : born)
        if (!c->IsRemoved())
            started.push_back(c);
    std::sort(started.begin(), started.end(),
              [](const Ref<Clip>& a, const Ref<Clip>& b) { return a->Depth() < b->Depth(); });
    for (auto& c : started)
    {
        if (c->FrameCount() == 0 || c->IsRemoved())
            continue;
        std::vector<Ref<Clip>> inner;
        c->RunFrame(0, true, &inner);
        c->StartBorn(inner);
    }
}

void Clip::GotoFrame(int frame)
{
    if (m_Removed || FrameCount() == 0)
        return;
    frame = std::max(0, std::min(frame, FrameCount() - 1));
    // Going to the current frame does nothing, so its actions are not queued again.
    if (frame == m_CurrentFrame)
        return;
    if (frame < m_CurrentFrame)
    {
        Rebuild(frame);
        return;
    }
    std::vector<Ref<Clip>> born;
    // From frame 2 to 5, frames 3 and 4 run without actions and frame 5 with them. One born list
    // spans them all, so a sprite placed on 3 and removed on 4 never starts.
    for (int f = m_CurrentFrame + 1; f < frame; ++f)
        RunFrame(f, false, &born);
    RunFrame(frame, true, &born);
    StartBorn(born);
}

// Works out the wanted display list from records first and only then touches the live one. A child
// whose depth and id both match is kept, so a nested clip that is on both frames continues from
// its own current frame instead of restarting.
void Clip::Rebuild(int frame)
{
    // What the timeline alone has at each depth by the target frame.
    std::map<int, PlaceRecord> want;
    for (int f = 0; f <= frame; ++f)
    {
        for (const ControlTag& tag : m_Timeline->m_Frames[f])
        {
            // If frame 0 places id 5 at depth 2, frame 3 moves it and frame 6 removes it, going
            // back to frame 4 wants id 5 with the move merged in.
            if (tag.m_Kind == ControlTag::eRemove)
                want.erase(tag.m_Place.m_Depth);
            else if (tag.m_Kind == ControlTag::ePlace && !tag.m_Place.m_Move && tag.m_Place.m_HasCharacter)
                want[tag.m_Place.m_Depth] = tag.m_Place;
            else if (tag.m_Kind == ControlTag::ePlace && tag.m_Place.m_Move && want.count(tag.m_Place.m_Depth))
                want[tag.m_Place.m_Depth].Merge(tag.m_Place);
        }
    }
    // Depths are collected first because RemoveAt erases from the map being walked.
    std::vector<int> gone;
    for (const auto& c : m_Children)
    {
        auto w = want.find(c.first);
        if (w == want.end() || w->second.m_Id != c.second->Id())
            gone.push_back(c.first);
    }
    for (int depth : gone)
        RemoveAt(depth);
    std::vector<Ref<Clip>> born;
    for (auto& w : want)
    {
        PlaceRecord place = w.second;
        place.m_Move = false;
        // A kept child is reset to the merged record, which discards placement changes made by
        // later frames or by scripts.
        if (Character* kept = ChildAtDepth(w.first))
            kept->ApplyPlace(place, true);
        else
            Place(place, &born);
    }
    m_CurrentFrame = frame;
    for (const ControlTag& tag : m_Timeline->m_Frames[frame])
        if (tag.m_Kind == ControlTag::eActions && m_Root)
            m_Root->QueueActions(this, tag.m_Actions);
    StartBorn(born);
}

void Clip::Step(unsigned step)
{
    // A clip created during this step has already had its first frame run by StartBorn, so it
    // waits until the next step to advance.
    if (m_Removed || m_BornStep == step)
        return;
    // Single-frame clips never loop, so their actions are not queued again, but their children are
    // still stepped below.
    if (m_Playing && FrameCount() > 1)
    {
        if (m_CurrentFrame + 1 >= FrameCount())
            GotoFrame(0);
        else
            GotoFrame(m_CurrentFrame + 1);
    }
    // Copied after this clip has advanced, so children removed by the new frame are not stepped.
    // The references keep the rest valid while nested clips change their own lists.
    std::vector<Ref<Character>> children;
    for (auto& c : m_Children)
        children.push_back(c.second);
    for (auto& c : children)
        if (Clip* clip = c->AsClip())
            clip->Step(step);
}

} // namespace Swf
} // namespace JxHost
