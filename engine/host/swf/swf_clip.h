// Instances on the display list: characters and movie clips.
#pragma once

#include "host/swf/swf_movie.h"
#include "host/swf/swf_value.h"

#include <map>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

class Bitmap;
class Clip;
class Root;
class Renderer;

class Character : public Object
{
public:
    Character(Root* root, Clip* parent, int id);

    Clip* Parent() const { return m_Parent; }
    Root* GetRoot() const { return m_Root; }
    Matrix WorldMatrix() const;
    ColorTransform WorldColorTransform() const;
    virtual bool IsEditText() const { return false; }
    virtual Clip* AsClip() { return nullptr; }

    int Id() const { return m_Id; }
    int Depth() const { return m_Depth; }
    const std::string& Name() const { return m_Name; }
    const Matrix& GetMatrix() const { return m_Matrix; }
    void SetMatrix(const Matrix& m) { m_Matrix = m; }
    const ColorTransform& GetColorTransform() const { return m_ColorTransform; }
    void SetColorTransform(const ColorTransform& cx) { m_ColorTransform = cx; }
    int Ratio() const { return m_Ratio; }
    int ClipDepth() const { return m_ClipDepth; }
    int BlendMode() const { return m_BlendMode; }
    bool Visible() const { return m_Visible; }
    void SetVisible(bool visible) { m_Visible = visible; }
    // Taken off the display list (or its movie went away): properties read undefined.
    bool IsRemoved() const { return m_Removed; }

    // Own space, twips.
    virtual Rect LocalBounds() const { return Rect(); }
    // The bitmap of a shape's first bitmap fill (made through the installed
    // renderer); null for other characters and shapes without one.
    virtual Bitmap* FirstBitmapFill() { return nullptr; }

    bool GetMember(const std::string& name, Value& out) override;
    bool SetMember(const std::string& name, const Value& value) override;
    void ClearMembers() override;
    // The target path: "_level0.menu.button".
    std::string DisplayString() const override;

protected:
    friend class Clip;
    virtual void Display(Renderer* renderer) { (void)renderer; }
    virtual void MarkRemoved() { m_Removed = true; }
    // Fields the record lacks keep their value, or with reset take the
    // defaults of a fresh placement.
    void ApplyPlace(const PlaceRecord& place, bool reset);
    bool GetProperty(const std::string& name, Value& out) const;
    bool SetProperty(const std::string& name, const Value& value);

    Clip* m_Parent;
    Root* m_Root;
    int m_Id;
    int m_Depth = 0;
    std::string m_Name;
    Matrix m_Matrix;
    ColorTransform m_ColorTransform;
    int m_Ratio = 0;
    int m_ClipDepth = 0;
    int m_BlendMode = 0;
    bool m_Visible = true;
    bool m_Removed = false;
};

typedef void (*DisplayCallback)(Clip& clip, void* user);

class Clip : public Character
{
public:
    Clip(Root* root, Clip* parent, int id, const Timeline* timeline, RefCounted* definition);

    Clip* AsClip() override { return this; }

    int CurrentFrame() const { return m_CurrentFrame < 0 ? 0 : m_CurrentFrame; } // 0-based
    int FrameCount() const { return m_Timeline ? m_Timeline->FrameCount() : 0; }
    bool IsPlaying() const { return m_Playing; }
    void Play() { m_Playing = true; }
    void Stop() { m_Playing = false; }
    // 0-based, clamped. Forward: the skipped frames' control tags, then the
    // target frame. Backward: the display list is rebuilt from frame 0
    // without the skipped frames' actions. The target frame's actions are queued.
    void GotoFrame(int frame);
    bool GotoLabel(const std::string& label);
    int FindLabel(const std::string& label) const;

    Character* ChildAtDepth(int depth) const;
    Character* ChildByName(const std::string& name) const;
    const std::map<int, Ref<Character>>& DisplayList() const { return m_Children; }

    // Called during Display at the clip's place, after its children, while
    // the clip and its ancestors are visible.
    void SetDisplayCallback(DisplayCallback fn, void* user);
    // The first bitmap fill of the lowest-depth character when it is a
    // shape, else null.
    Bitmap* FirstShapeBitmap() const;

    Rect LocalBounds() const override;
    bool GetMember(const std::string& name, Value& out) override;
    void ClearMembers() override;

protected:
    friend class Root;
    void Display(Renderer* renderer) override;
    void MarkRemoved() override;
    // One stepped frame: this clip (when playing), then its children by depth.
    void Step(unsigned step);
    void RunFrame(int frame, bool actions, std::vector<Ref<Clip>>* born);
    void StartBorn(std::vector<Ref<Clip>>& born);
    void Rebuild(int frame);
    Character* Place(const PlaceRecord& place, std::vector<Ref<Clip>>* born);
    void RemoveAt(int depth);

private:
    const Timeline* m_Timeline;
    Ref<RefCounted> m_Definition; // keeps the timeline alive
    std::map<int, Ref<Character>> m_Children;
    int m_CurrentFrame = -1;
    bool m_Playing = true;
    unsigned m_BornStep = 0;
    int m_Level = 0; // ancestors
    DisplayCallback m_DisplayCallback = nullptr;
    void* m_DisplayUser = nullptr;
};

} // namespace Swf
} // namespace JxHost
