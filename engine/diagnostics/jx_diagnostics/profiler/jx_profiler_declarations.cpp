/*
 * Defines the renderer's tick declarations as static objects whose constructors register them with
 * the profiler before main code uses them. Each one ties an id, which a measured place passes to
 * KPROFILER_TICK, to a group and a display name. Within this unit they are built from top to
 * bottom, and since each goes to the front of its lists, the lists run from bottom to top. Names
 * are cut at 31 characters; the longest here has 30.
 */
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"

#include "jx_diagnostics/profiler/jx_profiler.h"

namespace KDebug
{
namespace
{
using CDeclaration = CProfiler::CTickDeclaration;

// Registered in this order at start-up.
CDeclaration sKavuDx9WaitOcclusionQueries(PROFILE_KAVUDX9_WAIT_OCCLUSION_QUERIES, "Kavu DX9",
                                          "KavuDx9 Wait Occlusion Queries");

// Of these entries a group window shows "Kavu Outside Render" first and "Kavu UpdateScene" last.
// Ids must differ, since a node takes its name from the first declaration found with its id.
CDeclaration sKavuUpdateScene(PROFILE_KAVU_UPDATE_SCENE, "Kavu", "Kavu UpdateScene");
CDeclaration sKavuUpdateTransformation(PROFILE_KAVU_UPDATE_TRANSFORMATION, "Kavu", "Kavu UpdateTransformation");
CDeclaration sKavuUpdateAnimation(PROFILE_KAVU_UPDATE_ANIMATION, "Kavu", "Kavu UpdateAnimation");
CDeclaration sKavuUpdateGeometry(PROFILE_KAVU_UPDATE_GEOMETRY, "Kavu", "Kavu UpdateGeometry");
CDeclaration sKavuParticles(PROFILE_KAVU_PARTICLES, "Kavu", "Kavu Particles");
CDeclaration sKavuDynamicNodes(PROFILE_KAVU_DYNAMIC_NODES, "Kavu", "Kavu Dynamic Nodes");
CDeclaration sKavuUploadDirtyEntities(PROFILE_KAVU_UPLOAD_DIRTY_ENTITIES, "Kavu", "Kavu Upload Dirty Entities");
CDeclaration sKavuRenderDefault(PROFILE_KAVU_RENDER_DEFAULT, "Kavu", "Kavu RenderDefault");
CDeclaration sKavuRenderReflections(PROFILE_KAVU_RENDER_REFLECTIONS, "Kavu", "Kavu RenderReflections");
CDeclaration sKavuRenderShadows(PROFILE_KAVU_RENDER_SHADOWS, "Kavu", "Kavu RenderShadows");
CDeclaration sKavuZPrepass(PROFILE_KAVU_Z_PREPASS, "Kavu", "Kavu Z Prepass");
CDeclaration sKavuOcclusionQueries(PROFILE_KAVU_OCCLUSION_QUERIES, "Kavu", "Kavu Occlusion Queries");
CDeclaration sKavuOctreeTraversal(PROFILE_KAVU_OCTREE_TRAVERSAL, "Kavu", "Kavu Octree Traversal");
CDeclaration sKavuSceneCollision(PROFILE_KAVU_SCENE_COLLISION, "Kavu", "Kavu Scene Collision");
CDeclaration sKavuSkinning(PROFILE_KAVU_SKINNING, "Kavu", "Kavu Skinning");
CDeclaration sKavuFaceTreeCollision(PROFILE_KAVU_FACE_TREE_COLLISION, "Kavu", "Kavu Face Tree Collision");
CDeclaration sKavuIdle(PROFILE_KAVU_IDLE, "Kavu", "Kavu Idle");
CDeclaration sKavuRtIdle(PROFILE_KAVU_RT_IDLE, "Kavu", "Kavu RT Idle");
CDeclaration sKavuIdleWaitQueries(PROFILE_KAVU_IDLE_WAIT_QUERIES, "Kavu", "Kavu Idle Wait Queries");
CDeclaration sKavuRtIdleTasks(PROFILE_KAVU_RT_IDLE_TASKS, "Kavu", "Kavu RT Idle Tasks");
CDeclaration sKavuInsideRender(PROFILE_KAVU_INSIDE_RENDER, "Kavu", "Kavu Inside Render");
CDeclaration sKavuOutsideRender(PROFILE_KAVU_OUTSIDE_RENDER, "Kavu", "Kavu Outside Render");

// A group of its own beside "Kavu", since the whole text is the key.
CDeclaration sKavuHdPsFind(PROFILE_KAVUHD_PS_FIND, "Kavu HD", "KavuHD PS Find");
CDeclaration sKavuHdMaterialBegin(PROFILE_KAVUHD_MATERIAL_BEGIN, "Kavu HD", "KavuHD MaterialBegin");
CDeclaration sKavuHdEffectApplyParameters(PROFILE_KAVUHD_EFFECT_APPLY_PARAMETERS, "Kavu HD",
                                          "KavuHD EffectApplyParameters");
CDeclaration sKavuHdPsParameters(PROFILE_KAVUHD_PS_PARAMETERS, "Kavu HD", "KavuHD PS Parameters");
} // namespace
} // namespace KDebug

// Does nothing when run. A call to it gives the linker a reason to take this unit out of a static
// library; otherwise nothing may refer to it and the registrations above would be left out.
extern "C" void KDebugLinkProfilerDeclarations() {}
