// Fuzz target: the bosses' script files. The first byte picks the case:
//   0  the electro boss's two bombing documents: a little-endian u16 length
//      of the rows document, its bytes, then the background document. Both
//      are loaded into the bombing phase of an electro boss in a small level
//      (an asset manager with its beat clock, the eggs' pool with their
//      landing zones), then 300 frames run with a beat every tenth.
//   1  a "qte_values" text, loaded into the prompt system of a small level,
//      then beats and frames with presses.
// Other values fold onto the cases there are. The limits hold: at most 1024
// rows and launch bytes, each row's bytes 0 or 1, never more eggs in use
// than the pool holds, the phase and boss states in their ranges.
#include "boss_scripts_qte.h"
#include "jx_bosses/electro/game_boss_electro.h"
#include "jx_bosses/electro/game_electro_bombing.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr const char* kFuzzBossDescriptions =
    "<descriptions><asset type=\"CAssetBossElectro\">"
    "<component type=\"CElectroBossIntro\" enabled=\"false\"/><component type=\"CElectroBossPhase1\" "
    "enabled=\"false\"/></asset>"
    "<asset type=\"CElectroBossPhaseExplodingEgg\"><component type=\"CComponentTrigger\"><mode name=\"egg\">"
    "<shape name=\"plane01\" type=\"box\" size_x=\"3\" size_y=\"1\" size_z=\"1.5\"/>"
    "<shape name=\"hit_box\" type=\"box\" size_x=\"1\" size_y=\"1\" size_z=\"1.4\"/>"
    "</mode></component></asset></descriptions>";

// The descriptions once for the process (the factory keeps the document).
void FuzzBossWorld()
{
    static bool s_Ready = false;
    if (s_Ready)
        return;
    s_Ready = true;
    game::LinkElectroBossClasses();
    if (game::CGlobalSettings::GetInstance() == nullptr)
        new game::CGlobalSettings();
    auto* physics = new game::CPhysicManager();
    physics->Init();
    static std::vector<u8> s_Bytes;
    std::string error;
    const std::string text = kFuzzBossDescriptions;
    if (!XmlcCompile(text.data(), text.size(), s_Bytes, error))
        std::abort();
    static CKMemoryFile s_File;
    static CKXmlNodeLite s_Root;
    if (!s_File.OpenMemory(s_Bytes.data(), u32(s_Bytes.size()), u32(s_Bytes.size()), eRead, 0, "bosses.xmc") ||
        !s_Root.Load(&s_File))
        std::abort();
    game::CAssetFactory::GetInstance()->RegisterDocument(s_Root);
}

void CheckBombing(const game::CAssetBossElectro& boss, const game::CElectroBossPhase1& phase)
{
    if (phase.GetRows().GetCount() > game::CElectroBossPhase1::MAX_ROWS ||
        phase.GetLaunches().GetCount() > game::CElectroBossPhase1::MAX_ROWS)
        std::abort();
    for (const game::CElectroBossPhase1::SRow& row : phase.GetRows())
        for (u8 c : row.m_Columns)
            if (c > 1)
                std::abort();
    for (u8 launch : phase.GetLaunches())
        if (launch > 1)
            std::abort();
    if (phase.GetEggs().CountActive() > game::CElectroBossPhase1::POOL_SIZE || phase.GetState() < 0 ||
        phase.GetState() > game::CElectroBossPhase1::eBombing || boss.GetPhase() < 0 ||
        boss.GetPhase() > game::CAssetBossElectro::ePhaseExitOpened)
        std::abort();
}

void FuzzBombing(const u8* data, size_t size)
{
    const size_t first = size >= 2 ? size_t(data[0]) | (size_t(data[1]) << 8) : 0;
    data += size >= 2 ? 2 : size;
    size -= size >= 2 ? 2 : size;
    const size_t rowsSize = first < size ? first : size;
    CKMemoryFile rows;
    CKMemoryFile launches;
    const bool haveRows = rows.OpenMemory(const_cast<u8*>(data), u32(rowsSize), u32(rowsSize), eRead, 0, "rows.xmc");
    const bool haveLaunches = launches.OpenMemory(const_cast<u8*>(data + rowsSize), u32(size - rowsSize),
                                                  u32(size - rowsSize), eRead, 0, "launches.xmc");
    game::CAssetManager manager;
    {
        game::CLevelRuntime level(&manager, nullptr);
        auto* boss = static_cast<game::CAssetBossElectro*>(
            manager.CreateAsset("CAssetBossElectro", CKVector3(0, 60, 0), CKQuaternion(0, 0, 0, 1), false));
        if (boss == nullptr)
            std::abort();
        game::CElectroBossPhase1& phase = *boss->GetPhase1();
        phase.LoadScripts(haveRows ? &rows : nullptr, haveLaunches ? &launches : nullptr);
        CheckBombing(*boss, phase);
        manager.Update(16);
        boss->Start();
        for (u32 frame = 0; frame < 300; ++frame)
        {
            if (frame % 10 == 0)
                boss->OnBeat(frame / 10 % 16);
            manager.Update(frame % 7 == 0 ? 250 : 50);
            CheckBombing(*boss, phase);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    FuzzBossWorld();
    constexpr u32 kCases = 2;
    switch (data[0] % kCases)
    {
    case 1:
        game::FuzzQteValues(data + 1, size - 1);
        break;
    default:
        FuzzBombing(data + 1, size - 1);
        break;
    }
    return 0;
}
