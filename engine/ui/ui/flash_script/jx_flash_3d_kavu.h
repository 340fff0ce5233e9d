// CKFlash3DKavuScene: the Flash 3-D objects' models, scene and lights over
// Kavu. A ".dae" model is an actor loaded with its geometry and animations
// (owned by the 3-D object, deleted with it); any other name is an actor the
// scene has loaded already (only borrowed). Lighting is a lighting context
// of one simultaneous light, made, installed and deleted on the render
// thread, since the light manager is the render thread's.
#pragma once

#include "ui/flash_script/jx_flash_3d.h"

class CKFlash3DKavuScene : public CKFlash3DScene
{
public:
    IKFlash3DActor* LoadModel(const char* path) override;
    IKFlash3DActor* FindActor(const char* name) override;
    // Null without a light manager.
    IKFlash3DLighting* CreateLighting(const CKVector3& colour, f32 range, const CKVector3& position) override;

    // Installs the process-wide instance when no other scene is installed;
    // answers whether it did.
    static bool InstallIfNone();
    static void Uninstall();
};
