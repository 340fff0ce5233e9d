/*
 * Chooses which lights and how much ambient light reach an object. CollectVisible narrows the
 * manager's octree, or the context's own light list, to what a camera sees; SelectLights then
 * ranks the candidates for one object's bound, and ComputeAmbientSH blends the ambient boxes
 * around a point. The steps share m_Collected and the collected lists: once a collection has run,
 * the later steps read its results rather than the full lists. The lists hold borrowed pointers,
 * so a light or box record that goes away must be taken out through Remove or ForgetBox.
 */
#include "kavu/light/kavu_lighting_context.h"

#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/scene/kavu_camera.h"

#include <cmath>
#include <cstring>

namespace Kavu
{

// ---- tests ------------------------------------------------------------------------------

bool LightBoxesOverlap(const CAabb& a, const CAabb& b)
{
    // The boxes must overlap on all three axes, and strictly so: with half sizes 1 and 2 and
    // centres 3 apart, 3 < 3 fails and boxes that merely touch do not count.
    return std::fabs(b.m_Centre.x - a.m_Centre.x) < a.m_HalfSize.x + b.m_HalfSize.x &&
           std::fabs(b.m_Centre.y - a.m_Centre.y) < a.m_HalfSize.y + b.m_HalfSize.y &&
           std::fabs(b.m_Centre.z - a.m_Centre.z) < a.m_HalfSize.z + b.m_HalfSize.z;
}

bool LightBoxNearPoint(const CAabb& a, const CKVector3& p, f32 margin)
{
    // Grows the box by the margin on each axis and tests the point against that. Corners are not
    // rounded, so near a corner a point farther away than the margin can still pass.
    return std::fabs(a.m_Centre.x - p.x) < a.m_HalfSize.x + margin &&
           std::fabs(a.m_Centre.y - p.y) < a.m_HalfSize.y + margin &&
           std::fabs(a.m_Centre.z - p.z) < a.m_HalfSize.z + margin;
}

// Expects a unit axis pointing from the apex into the cone, and the angle in radians between axis
// and side. Moving the apex back by radius / sine pushes the sides out by one radius, which
// reduces the question to whether the sphere's centre lies in the larger cone. At 30 degrees and
// radius 1 the apex moves back by 2.
bool SphereTouchesCone(const CKVector3& centre, f32 radius, const CKVector3& apex, const CKVector3& axis, f32 angle)
{
    const f32 sine = std::sin(angle);
    // Rules out the division by a sine near zero below; written as negated comparisons, it also
    // turns away NaN.
    if (!(angle > 0.0f) || !(sine > LIGHT_EPSILON))
    {
        return false;
    }
    const f32 cosine = std::cos(angle);
    const CKVector3 u = apex - axis * (radius / sine);
    const CKVector3 d = centre - u;
    const f32 ad = axis.Dot(d);
    if (ad <= 0.0f || cosine * cosine * d.LengthSquared() > ad * ad)
    {
        return false;
    }
    const CKVector3 dp = centre - apex;
    const f32 e = -axis.Dot(dp);
    // Behind the real apex the enlarged cone reaches too far, so there the plain distance to the
    // apex decides. With 30 degrees and radius 1, a centre 1.5 behind the apex passes the first
    // test, but 2.25 <= 1 fails and the sphere is rejected.
    if (e > 0.0f && e * e >= dp.LengthSquared() * sine * sine)
    {
        return dp.LengthSquared() <= radius * radius;
    }
    return true;
}

// ---- context ----------------------------------------------------------------------------

CLightingContext::CLightingContext(CLightManager* manager, u32 numSimultaneousLights)
    : CManager<CLightRenderData>(LIGHT_LIST_MAXIMUM), m_Manager(manager),
      m_Selected(MAX_SELECTED_LIGHTS, MAX_SELECTED_LIGHTS),
      m_CollectedLights(CLightManager::MAX_LIGHTS, CLightManager::MAX_LIGHTS),
      m_CollectedBoxes(CLightManager::MAX_AMBIENT_BOXES, CLightManager::MAX_AMBIENT_BOXES),
      m_NumSimultaneousLights(numSimultaneousLights > MAX_SELECTED_LIGHTS ? MAX_SELECTED_LIGHTS : numSimultaneousLights)
{
    // The base list is given its own starting capacity and limit here. The collected lists above
    // are sized to the manager's maximum counts, so a full scene fits.
    m_Items.Reset(LIGHT_LIST_CAPACITY, LIGHT_LIST_MAXIMUM);
    // A refused context still works but is not in the manager's list; the flag keeps the
    // destructor from unregistering it.
    m_Registered = m_Manager != nullptr && m_Manager->RegisterContext(this);
}

CLightingContext::~CLightingContext()
{
    // The manager may be destroyed first, so its address is compared with the live singleton
    // before it is used.
    if (m_Registered && CLightManager::GetInstance() == m_Manager)
    {
        m_Manager->UnregisterContext(this);
    }
}

// The light has to leave all three lists, because SelectLights and its callers follow these
// pointers without checking them.
void CLightingContext::Remove(CLightRenderData* light)
{
    m_Selected.RemoveSwap(light);
    m_CollectedLights.RemoveSwap(light);
    m_Items.RemoveSwap(light);
}

void CLightingContext::ForgetBox(SAmbientBoxRecord* box)
{
    m_CollectedBoxes.RemoveSwap(box);
}

void CLightingContext::ApplyAmbientColor()
{
    if (m_Manager == nullptr)
    {
        return;
    }
    // The colour is stored first because the manager's ApplyAmbientColor works from its stored
    // value.
    m_Manager->SetAmbientColor(m_AmbientColour);
    m_Manager->ApplyAmbientColor();
}

void CLightingContext::SetAmbientSH(const f32* coefficients)
{
    // Copies the whole array, so the caller must supply as many coefficients as m_AmbientSH holds.
    std::memcpy(m_AmbientSH, coefficients, sizeof(m_AmbientSH));
}

u32* CLightingContext::GetDefaultColor(u32* out) const
{
    *out = 0;
    return out;
}

void CLightingContext::ClearSelection()
{
    m_Selected.Clear();
    if (m_Manager != nullptr)
    {
        m_Manager->ApplyAmbientColor();
    }
}

// ---- light selection --------------------------------------------------------------------

bool CLightingContext::PassesSpotTests(const CLightRenderData& light, const CAabb& bound, f32 radius,
                                       bool useLightBoxes, f32* key) const
{
    // Runs the box tests before the costlier frustum and cone tests. The key is written once both
    // box tests pass, and it is meaningful only when the result is true.
    const SLightProperties& p = light.m_Properties;
    if (!LightBoxesOverlap(bound, light.m_Bound))
    {
        return false;
    }
    if (useLightBoxes && light.m_HasLightBox != 0 && !LightBoxesOverlap(bound, light.m_LightBoxBound))
    {
        return false;
    }
    const CKVector3 position = light.GetPosition();
    const f32 d2 = (bound.m_Centre - position).LengthSquared();
    *key = d2;
    // The sphere around the bound is tested against the range: range 10 and radius 2 reject beyond
    // a squared distance of 144. A range of 0 means no distance limit.
    if (p.m_Range > 0.0f && d2 > (p.m_Range + radius) * (p.m_Range + radius))
    {
        return false;
    }
    if (!LightBoxNearPoint(light.m_Bound, bound.m_Centre, radius))
    {
        return false;
    }
    if (p.m_CastShadows != 0 && light.m_ShadowContext != nullptr)
    {
        // A shadow-casting light also needs the object inside its shadow camera's frustum; without
        // a camera the cone alone decides.
        const CCamera* camera = light.m_ShadowContext->GetCamera();
        if (camera != nullptr && !camera->GetFrustum().IsAabbVisible(bound))
        {
            return false;
        }
    }
    // The cone opens against m_Direction, hence the negated axis.
    return SphereTouchesCone(bound.m_Centre, radius, position, light.m_Direction * -1.0f, p.m_OuterAngle);
}

void CLightingContext::SelectLights(const CAabb& bound, u32 includeMask, u32 unused, bool useLightBoxes, u32 unused2)
{
    (void)unused;
    (void)unused2;
    m_Selected.Clear();
    if (m_Manager != nullptr && m_Manager->IsLightingDisabled())
    {
        return; // the debug switch: no light reaches any object
    }
    const u32 n = m_NumSimultaneousLights;
    // Two more places than can be selected are ranked, so that preferred lights just below the cut
    // still have a chance in the passes at the end. The constructor's clamp on the light count
    // keeps this within the array.
    const u32 slotCount = n + 2;
    struct SSlot
    {
        CLightRenderData* m_Light;
        f32 m_Key;
    };
    SSlot slots[MAX_SELECTED_LIGHTS + 2] = {};
    const f32 radius = bound.m_HalfSize.Length();
    // After a collection, an empty collected list means no lights; it does not fall back to
    // m_Items.
    const CKArray<CLightRenderData*>& candidates = m_Collected != 0 ? m_CollectedLights : m_Items;

    for (CLightRenderData* light : candidates)
    {
        const SLightProperties& p = light->m_Properties;
        // The dominant light must be dropped here too, since the octree walk collects it like any
        // other.
        if (p.m_Visible == 0 || light->m_Dominant != 0 || p.m_Kind == LIGHT_KIND_NONE ||
            (p.m_LightingChannels & includeMask) == 0)
        {
            continue;
        }
        f32 key = 0.0f;
        if (p.m_Kind == LIGHT_KIND_POINT)
        {
            // The bound grown by the range is a box, not a sphere, so an object near a corner may
            // keep a light slightly out of reach. A range of 0 reaches everywhere.
            if (p.m_Range > 0.0f && !LightBoxNearPoint(bound, light->GetPosition(), p.m_Range))
            {
                continue;
            }
            if (useLightBoxes && light->m_HasLightBox != 0 && !LightBoxesOverlap(bound, light->m_LightBoxBound))
            {
                continue;
            }
        }
        else if (p.m_Kind == LIGHT_KIND_SPOT && !PassesSpotTests(*light, bound, radius, useLightBoxes, &key))
        {
            continue;
        }
        for (u32 i = 0; i < slotCount; ++i)
        {
            const CLightRenderData* held = slots[i].m_Light;
            // Higher priority goes first, then the smaller key; on a full tie the earlier light
            // stays ahead. Among spots of equal priority with keys 9 and 25, a new key of 16 lands
            // between them. Lights other than spots keep key 0 and so precede spots at a distance.
            if (held == nullptr || held->m_Properties.m_Priority < p.m_Priority ||
                (held->m_Properties.m_Priority == p.m_Priority && slots[i].m_Key > key))
            {
                // Shifts from the end to open place i; a light in the last slot falls out.
                for (u32 j = slotCount - 1; j > i; --j)
                {
                    slots[j] = slots[j - 1];
                }
                slots[i] = SSlot{light, key};
                break;
            }
        }
    }

    // The first pass takes shadow casters and lights with channel bit 4, the second fills up with
    // the rest, each in ranked order. With two lights allowed and A, B, C, D ranked, where only D
    // casts shadows, the result is D and A.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (u32 i = 0; i < slotCount && m_Selected.GetCount() < n; ++i)
        {
            CLightRenderData* light = slots[i].m_Light;
            if (light == nullptr)
            {
                continue;
            }
            const bool first =
                light->m_Properties.m_CastShadows != 0 || (light->m_Properties.m_LightingChannels & 4) != 0;
            if (first == (pass == 0))
            {
                m_Selected.PushBack(light);
            }
        }
    }
}

// ---- ambient light ----------------------------------------------------------------------

void CLightingContext::ComputeAmbientSH(const CKVector3& point)
{
    // Cleared up front, so without a manager or any box the result is zero.
    std::memset(m_AmbientSH, 0, sizeof(m_AmbientSH));
    if (m_Manager == nullptr)
    {
        return;
    }
    const CKArray<SAmbientBoxRecord*>& boxes = m_Collected != 0 ? m_CollectedBoxes : m_Manager->GetAmbientBoxes();
    struct SKept
    {
        const SAmbientBoxRecord* m_Record;
        CKVector3 m_Local;
        f32 m_Distance;
    };
    SKept kept[MAX_BLENDED_BOXES + 1];
    u32 keptCount = 0;
    for (const SAmbientBoxRecord* record : boxes)
    {
        const CKVector3 local = point.TransformByMatrix(record->m_Inverse);
        const CAabb& volume = record->m_Box->m_Volume;
        if (volume.ContainsPoint(local))
        {
            // A box containing the point supplies the result alone, and the first in list order
            // wins. Blending happens after the loop, so nothing from the boxes kept so far has
            // been added yet.
            SampleAmbientProbes(*record->m_Box, local, m_AmbientSH);
            return;
        }
        const CKVector3 d = volume.m_Centre - local;
        // Adds up how far the point lies outside on each axis, in the box's own space: half sizes
        // of 2 and an offset of (5, 3, 0) give 3 + 1 + 0 = 4.
        const f32 distance = KMath::Max(std::fabs(d.x) - volume.m_HalfSize.x, 0.0f) +
                             KMath::Max(std::fabs(d.y) - volume.m_HalfSize.y, 0.0f) +
                             KMath::Max(std::fabs(d.z) - volume.m_HalfSize.z, 0.0f);
        // A zero distance would make the inverse below infinite.
        if (!(distance > 0.0f))
        {
            continue;
        }
        u32 at = 0;
        // Finds the place that keeps the list sorted nearest first; equal distances stay in list
        // order.
        while (at < keptCount && !(kept[at].m_Distance > distance))
        {
            ++at;
        }
        if (at >= MAX_BLENDED_BOXES)
        {
            continue;
        }
        // When the list is full, the shift starts at its last entry, so the farthest box is
        // overwritten.
        for (u32 j = keptCount < MAX_BLENDED_BOXES ? keptCount : MAX_BLENDED_BOXES - 1; j > at; --j)
        {
            kept[j] = kept[j - 1];
        }
        kept[at] = SKept{record, local, distance};
        if (keptCount < MAX_BLENDED_BOXES)
        {
            ++keptCount;
        }
    }
    f32 sum = 0.0f;
    for (u32 k = 0; k < keptCount; ++k)
    {
        sum += 1.0f / kept[k].m_Distance;
    }
    for (u32 k = 0; k < keptCount; ++k)
    {
        f32 sample[SH_COEFFICIENT_COUNT];
        SampleAmbientProbes(*kept[k].m_Record->m_Box, kept[k].m_Local, sample);
        // Dividing by the sum makes the weights add up to 1: distances 1 and 3 give 0.75 and 0.25.
        const f32 weight = (1.0f / kept[k].m_Distance) / sum;
        for (u32 c = 0; c < SH_COEFFICIENT_COUNT; ++c)
        {
            m_AmbientSH[c] += weight * sample[c];
        }
    }
}

// ---- camera collection ------------------------------------------------------------------

namespace
{

// Holds references to the frustum and the output lists, so it must not outlive the CollectVisible
// call that builds it.
struct SCollectWalk
{
    const CFrustum& m_Frustum;
    u32 m_Include;
    u32 m_Exclude;
    CKArray<CLightRenderData*>& m_Lights;
    CKArray<SAmbientBoxRecord*>& m_Boxes;

    void Visit(COctreeNode* node, u8 cls)
    {
        // A node inside the frustum passes its class down and spares its children the test. An
        // outside node ends the descent, so the nodes below it keep the visibility class of an
        // earlier walk.
        if (cls != AABB_INSIDE)
        {
            cls = u8(m_Frustum.ClassifyAabb(node->GetBox()));
        }
        node->m_VisibilityClass = cls;
        if (cls == AABB_OUTSIDE)
        {
            return;
        }
        for (CLightOctreeElement* element : node->GetElements())
        {
            if (element->m_Light != nullptr)
            {
                VisitLight(*element->m_Light, cls == AABB_INSIDE);
            }
            else if (element->m_AmbientBox != nullptr && m_Frustum.IsAabbVisible(element->m_Bound))
            {
                m_Boxes.PushBack(element->m_AmbientBox);
            }
        }
        for (u32 i = 0; i < 8; ++i)
        {
            if (COctreeNode* child = node->GetChild(i))
            {
                Visit(child, cls);
            }
        }
    }

    void VisitLight(CLightRenderData& light, bool inside)
    {
        const SLightProperties& p = light.m_Properties;
        if (p.m_Visible == 0)
        {
            return;
        }
        // The sphere test is skipped for directional lights, for ranges near zero, and in nodes
        // wholly inside the frustum.
        if (p.m_Kind != LIGHT_KIND_DIRECTIONAL && p.m_Range >= LIGHT_EPSILON && !inside &&
            !m_Frustum.IsSphereVisible(light.GetPosition(), p.m_Range))
        {
            return;
        }
        // One shared bit is enough to include and one is enough to exclude: channels 5 with
        // include 1 and exclude 4 are dropped.
        if ((p.m_LightingChannels & m_Include) == 0 || (p.m_LightingChannels & m_Exclude) != 0)
        {
            return;
        }
        // The magnitude is compared, so a light with negative intensity is kept.
        if (!(std::fabs(p.m_Intensity) > LIGHT_EPSILON) || m_Frustum.ClassifyAabb(light.m_Bound) == AABB_OUTSIDE)
        {
            return;
        }
        m_Lights.PushBack(&light);
    }
};

} // namespace

void CLightingContext::CollectVisible(const CCamera* camera, u32 includeMask, u32 excludeMask)
{
    // Set even for a null camera, after which both lists are empty and SelectLights finds no
    // light.
    m_Collected = 1;
    m_CollectedLights.Clear();
    m_CollectedBoxes.Clear();
    if (camera == nullptr)
    {
        return;
    }
    const CFrustum& frustum = camera->GetFrustum();
    COctree* octree = m_Manager != nullptr ? m_Manager->GetOctree() : nullptr;
    if (octree != nullptr && octree->GetRoot() != nullptr)
    {
        // The root is classified afresh: a class kept from the last walk
        // would stop every later walk from culling.
        SCollectWalk walk{frustum, includeMask, excludeMask, m_CollectedLights, m_CollectedBoxes};
        walk.Visit(octree->GetRoot(), AABB_INTERSECTING);
        return;
    }
    // Without an octree the context's own lights are tested one by one. Only point and spot lights
    // face the sphere and channel tests here; SelectLights checks channels again with its own
    // mask.
    for (CLightRenderData* light : m_Items)
    {
        const SLightProperties& p = light->m_Properties;
        if (p.m_Visible == 0 || light->m_Dominant != 0 || p.m_Kind == LIGHT_KIND_NONE)
        {
            continue;
        }
        if (!(std::fabs(p.m_Intensity) > LIGHT_EPSILON))
        {
            continue;
        }
        if (p.m_Kind == LIGHT_KIND_POINT || p.m_Kind == LIGHT_KIND_SPOT)
        {
            if (!frustum.IsSphereVisible(light->GetPosition(), p.m_Range) ||
                (p.m_LightingChannels & includeMask) == 0 || (p.m_LightingChannels & excludeMask) != 0)
            {
                continue;
            }
        }
        m_CollectedLights.PushBack(light);
    }
}

} // namespace Kavu
