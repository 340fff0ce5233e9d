// The renderer's debug plug-in (group "Kavu"): its branch of the debug main
// menu, the lists it fills when they open (textures, actors, actors by
// file, post-processes), the "KAVU ..." command lines and the views they
// open, the display's debug state they switch and the texture report.
//
// It keeps only the menu items it refills; what it switches lives in the
// display, the light manager, the renderer and the post-processes. Menu
// items carry the actor, entity or post-process they stand for; the
// highlight takes an actor or entity only while the scene still holds it.
// Main thread only.
#pragma once

#include "jx_diagnostics/plugin/jx_debug_plugin.h"

namespace Kavu
{

class CActor;
class CNode;

// The four-character identifiers of the plug-in's menu items.
constexpr u32 KavuDebugId(const char (&text)[5])
{
    return (u32(u8(text[0])) << 24) | (u32(u8(text[1])) << 16) | (u32(u8(text[2])) << 8) | u32(u8(text[3]));
}

class CDebugPlugin : public CKDebugPlugin
{
public:
    static constexpr const char* TEXTURE_REPORT_NAME = "dump_textures.csv";

    class CKDebugPluginHelper_CDebugPlugin : public CKDebugPlugin::CKDebugPluginHelper
    {
    public:
        CKDebugPluginHelper_CDebugPlugin() : CKDebugPluginHelper("CDebugPlugin", "Kavu") {}
        CKDebugPlugin* CreatePlugin() override { return new CDebugPlugin(); }
    };

    bool OnSubMenuOpened(CKDebugUIControl* control) override;
    bool OnItemHighlighted(CKDebugUIControl* control) override;
    void BuildMenu(CKDebugUIMenuItem* root) override;
    bool ExecuteCommand(const char* line) override;
    const char* GetGroupName() const override { return "Kavu"; }
    const char* GetName() const override { return "CDebugPlugin"; }
    const char* GetClassName() const { return "CDebugPlugin"; }

    void FillTextureList();
    void FillActorList();
    void FillActorListByInstance();
    void FillPostProcessList();
    // The texture manager's report into the file, relative to the data root;
    // false (nothing written) when there is no manager or no file.
    static bool DumpTextures(const char* path);

    CKDebugUIMenuItem* GetRoot() const { return m_Root; }
    CKDebugUIMenuItem* GetTextureList() const { return m_TextureList; }
    CKDebugUIMenuItem* GetActorList() const { return m_ActorList; }
    CKDebugUIMenuItem* GetActorListByInstance() const { return m_ActorListByInstance; }
    CKDebugUIMenuItem* GetPostProcessList() const { return m_PostProcessList; }

    static CKDebugPluginHelper_CDebugPlugin s_Helper;

private:
    bool ExecuteShow(const char* cursor);
    bool ExecuteStat(const char* cursor);
    bool ExecuteDebugMode(const char* cursor);
    void AddActorItems(CKDebugUIMenuItem* parent, CActor* actor);
    CKDebugUIDesktop* GetDesktop() const;
    template <class T> void OpenSingle();
    // Hands a per-target view to the desktop and activates it (deleted
    // without a desktop).
    void OpenNew(CKDebugUIWindow* view);

    CKDebugUIMenuItem* m_Root = nullptr;
    CKDebugUIMenuItem* m_TextureList = nullptr;
    CKDebugUIMenuItem* m_ActorList = nullptr;
    CKDebugUIMenuItem* m_ActorListByInstance = nullptr;
    CKDebugUIMenuItem* m_PostProcessList = nullptr;
};

// Whether the scene holds the actor, or an actor of it holds the node.
bool DebugSceneHoldsActor(const CActor* actor);
bool DebugSceneHoldsNode(const CNode* node);

} // namespace Kavu

// Referenced by the host, so that the unit of the plug-in's helper is linked.
extern "C" void KDebugLinkKavuPlugin();
