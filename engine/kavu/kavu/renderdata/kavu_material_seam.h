// What the scene asks of materials, through one seam the material layer
// installs (as it installs the display services). Without it there are no
// materials: every look-up answers null and nothing is created.
//
// A material key is the CRC-32 of the material's canonical resource path
// (MaterialKeyOf), the key its manager files it under and the key mesh
// sequences hold.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class CMaterialSettings;
class CMaterialRenderData;
class CResourceBank;

class IMaterial
{
public:
    virtual ~IMaterial() = default;
    virtual const char* GetName() const = 0;
    virtual u32 GetKey() const = 0;
    virtual CMaterialSettings& GetSettings() = 0;
    virtual const char* GetEffectName() const = 0;
    virtual void SetEffectName(const char* name) = 0;
    virtual bool IsAlpha() const = 0;
    // Opaque with an alpha test ("UseAlpha").
    virtual bool IsPunchThrough() const = 0;
    // The effect's option byte: the effect can take the fast depth pre-pass.
    virtual bool GetEffectOption() const = 0;
    virtual u32 GetPassCount() const = 0;
    // Resolves the effect, adds its parameters to the settings and makes
    // the render data (once). False when the effect is unknown.
    virtual bool Prepare() = 0;
    // Null before Prepare or without an effect.
    virtual CMaterialRenderData* GetRenderData() const = 0;
    // The settings changed: the values go to the render data at the next
    // upload.
    virtual void MarkChanged() = 0;
    // The key of a clone of this material for one owner (its resource bank,
    // which takes the clone; null: none). 0 when no clone can be made.
    virtual u32 CloneFor(CResourceBank* context) = 0;
};

class IMaterialSource
{
public:
    virtual ~IMaterialSource() = default;
    // Null for key 0 and unknown keys.
    virtual IMaterial* Find(u32 key) = 0;
    virtual IMaterial* FindByName(const char* name) = 0;
    // The key of the material of that name, created with the class tag
    // ('KMAT') when absent; 0 when it cannot be made.
    virtual u32 Create(const char* name, u32 classTag) = 0;
};

// The installed source (the empty one when none is). Null restores it;
// answers the previous one.
IMaterialSource* SetMaterialSource(IMaterialSource* source);
IMaterialSource* GetMaterialSource();
IMaterial* FindMaterial(u32 key);
// CRC-32 of the canonical resource path of name (0 for an empty path).
u32 MaterialKeyOf(const char* name);
// The material's render data for a key (null when none).
CMaterialRenderData* GetMaterialRenderData(u32 key);

} // namespace Kavu
