/*
 * Fills an asset from XML and puts it in place. LoadInstance looks up the description of the
 * element's type, has LoadComponents load the components from it, then lays the element's own
 * values over them, and only after that runs the PostLoad calls. LoadComponents runs that last
 * step itself when runPostLoad is true. PlaceAndInit sets a transform, passes it on to the physics
 * bodies and ends in FinishInit, which leaves an asset that is already initialised alone.
 */
#include "jx_assets/asset/game_asset.h"

#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/settings/game_asset_factory.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"

namespace game
{

namespace
{

// The CRC-32 of an element's "type" (at most maxLength characters); 0 when
// it is missing or longer.
u32 ReadTypeHash(const CKXmlNode& element, u32 maxLength)
{
    char type[256];
    // One more than maxLength leaves room for the terminating zero, capped at the buffer: a
    // maxLength of 300 still gives a size of 256, so 255 characters.
    const u32 size = maxLength + 1 < sizeof type ? maxLength + 1 : u32(sizeof type);
    return element.GetAttributeText("type", type, size) ? KCRC32String(type) : 0;
}

// Each coordinate falls back by itself: with only the y attribute set to 2 and missing at 0, the
// result is (0, 2, 0).
CKVector3 ReadVector(const CKXmlNode& element, const char* x, const char* y, const char* z, f32 missing)
{
    return CKVector3(element.GetAttributeFloat(x, missing), element.GetAttributeFloat(y, missing),
                     element.GetAttributeFloat(z, missing));
}

u32 ReadColourByte(const CKXmlNode& element, const char* name)
{
    // A missing channel counts as 255. The mask keeps the low eight bits, so 256 becomes 0 and
    // cannot spill into the next channel.
    return u32(element.GetAttributeInt(name, 255)) & 0xFF;
}

} // namespace

void CAsset::LoadComponents(const CKXmlNode* description, bool runPostLoad)
{
    CKArray<bool> matched(m_Components.GetCount() + 1, 0);
    for (u32 i = 0; i < m_Components.GetCount(); ++i)
    {
        matched.PushBack(false);
    }
    for (const CKXmlNode* c = description != nullptr ? description->GetChild("component") : nullptr; c != nullptr;
         c = c->GetNextSibling("component"))
    {
        const u32 key = ReadTypeHash(*c, MAX_TYPE_LENGTH);
        // The first component of the class takes the element, so two elements of one type load the
        // same component in turn. A key of 0 matches nothing.
        for (u32 i = 0; i < m_Components.GetCount(); ++i)
        {
            CComponent* component = m_Components[i];
            if (key == 0 || component->GetClassId() != key)
            {
                continue;
            }
            matched[i] = true;
            component->Load(c);
            if (component->IsBehaviour())
            {
                CComponentBehavior* behaviour = static_cast<CComponentBehavior*>(component);
                behaviour->m_Enabled = c->GetAttributeBool("enabled", true);
                // Both flags start equal, so comparing them right after loading shows no change of
                // state.
                behaviour->m_EnabledLastFrame = behaviour->m_Enabled;
            }
            break;
        }
    }
    // Components that the description does not name still get their Load call, with null; without
    // a description that is all of them.
    for (u32 i = 0; i < m_Components.GetCount(); ++i)
    {
        if (!matched[i])
        {
            m_Components[i]->Load(nullptr);
        }
    }
    for (CComponent* component : m_Components)
    {
        component->Attach(&m_Node);
    }
    m_Behaviours.Clear();
    for (CComponent* component : m_Components)
    {
        if (component->IsBehaviour())
        {
            m_Behaviours.PushBack(static_cast<CComponentBehavior*>(component));
        }
    }
    // Comes after the Load and Attach calls and before PostLoad, so a behaviour's PostLoad can
    // already use its owner's references.
    for (CComponentBehavior* behaviour : m_Behaviours)
    {
        behaviour->TakeOwnerReferences(m_Actor, m_Physic, m_Network, m_Trigger);
    }
    RegisterNetworkKeys(this, m_NetworkIdLow, m_NetworkIdHigh);
    // LoadInstance passes false, because the values of the instance must be in place before
    // PostLoad runs.
    if (!runPostLoad)
    {
        return;
    }
    PostLoad();
    for (CComponent* component : m_Components)
    {
        component->PostLoad();
    }
}

// Lays each 2D vertex (x, y) on the plane y = 0 as (x, 0, y): the vertices (1, 2) and (3, 4) make
// a segment from (1, 0, 2) to (3, 0, 4). Vertices after the second are not read.
void CAsset::ReadPath(const CKXmlNode& path)
{
    for (const CKXmlNode* mesh = path.GetChild("mesh2D"); mesh != nullptr; mesh = mesh->GetNextSibling("mesh2D"))
    {
        for (const CKXmlNode* shape = mesh->GetChild("shape"); shape != nullptr; shape = shape->GetNextSibling("shape"))
        {
            const CKXmlNode* first = shape->GetChild("vertex");
            const CKXmlNode* second = first != nullptr ? first->GetNextSibling("vertex") : nullptr;
            // A shape without two vertices makes no segment; a full path
            // takes no more.
            if (second == nullptr || m_PathSegments.IsFull())
            {
                continue;
            }
            SPathSegment segment;
            segment.m_Start = CKVector3(first->GetAttributeFloat("x", 0.0f), 0.0f, first->GetAttributeFloat("y", 0.0f));
            segment.m_End = CKVector3(second->GetAttributeFloat("x", 0.0f), 0.0f, second->GetAttributeFloat("y", 0.0f));
            m_PathSegments.PushBack(segment);
            m_PathPoints.PushBack(segment.m_End);
        }
    }
}

void CAsset::LoadInstance(const CKXmlNode& element)
{
    const u32 type = ReadTypeHash(element, MAX_TYPE_LENGTH);
    // A type of 0 never reaches the factory; the components are then loaded with null.
    LoadComponents(type != 0 ? CAssetFactory::GetInstance()->FindDescription(type) : nullptr, false);
    const CKVector3 position = ReadVector(element, "pos_x", "pos_y", "pos_z", 0.0f);
    const CKQuaternion rotation(element.GetAttributeFloat("rot_x", 0.0f), element.GetAttributeFloat("rot_y", 0.0f),
                                element.GetAttributeFloat("rot_z", 0.0f), element.GetAttributeFloat("rot_w", 0.0f));
    m_Scale = ReadVector(element, "scale_x", "scale_y", "scale_z", 1.0f);
    SetPosition(position);
    SetRotation(rotation);
    if (const CKXmlNode* circle = element.GetChild("circle"))
    {
        m_Radius = circle->GetAttributeFloat("radius", 0.5f);
        // Packed with blue in the low byte and alpha in the high one: r 255, g 128, b 0, a 255
        // gives 0xFFFF8000.
        m_Colour = ReadColourByte(*circle, "color_b") | (ReadColourByte(*circle, "color_g") << 8) |
                   (ReadColourByte(*circle, "color_r") << 16) | (ReadColourByte(*circle, "color_a") << 24);
    }
    if (const CKXmlNode* box = element.GetChild("box"))
    {
        m_BoxHalfExtents = ReadVector(*box, "x", "y", "z", 0.5f);
    }
    if (const CKXmlNode* path = element.GetChild("path"))
    {
        ReadPath(*path);
    }
    for (const CKXmlNode* c = element.GetChild("component"); c != nullptr; c = c->GetNextSibling("component"))
    {
        const u32 key = ReadTypeHash(*c, MAX_TYPE_LENGTH);
        for (CComponent* component : m_Components)
        {
            if (key != 0 && component->GetClassId() == key)
            {
                component->LoadInstance(c);
                break;
            }
        }
    }
    PostLoad();
    for (CComponent* component : m_Components)
    {
        component->PostLoad();
    }
    // Applied again because a PostLoad may have moved the asset; this call also centres the bounds
    // on the position.
    SetTransform(position, rotation);
}

void CAsset::SetTransform(const CKVector3& position, const CKQuaternion& rotation)
{
    SetPosition(position);
    SetRotation(rotation);
    m_Bounds.m_Centre = position;
    RegisterNetworkKeys(this, m_NetworkIdLow, m_NetworkIdHigh);
}

void CAsset::PlaceAndInit(const CKVector3& position, const CKQuaternion& rotation)
{
    SetTransform(position, rotation);
    if (m_Physic != nullptr && m_Physic->GetBodyCount() > 0)
    {
        if (m_PhysicsPositionDirty)
        {
            m_Physic->SetPosition(GetWorldPosition());
        }
        if (m_PhysicsRotationDirty)
        {
            // The body takes the world rotation, so the matrix is brought up to date before it is
            // read; otherwise it could predate SetTransform.
            m_Node.UpdateWorldMatrix();
            CKQuaternion world;
            world.FromMatrix4x3(m_Node.GetWorldMatrix());
            m_Physic->SetRotation(world);
        }
    }
    FinishInit();
}

void CAsset::FinishInit()
{
    if (m_Initialised)
    {
        return;
    }
    Init();
    // Behaviours come after the asset's own Init, so they can rely on what it set up.
    for (u32 i = 0; i < m_Behaviours.GetCount(); ++i)
    {
        m_Behaviours[i]->Init();
    }
    m_Initialised = true;
}

} // namespace game
