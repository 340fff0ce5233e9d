// Recording doubles of what the platform layer calls above it: the game's
// hooks, the platform UI, the text lookup, the pads and the display.
#pragma once

#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/system/jx_platform_seams.h"
#include "jx_platform/system/jx_platform_system.h"
#include "jx_platform/system/jx_platform_ui.h"

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace PlatformTest
{

struct Texts : KPlatformUtility::ITextLookup
{
    std::map<u32, std::string> m_Texts;
    mutable std::vector<u32> m_Asked;
    bool GetText(u32 id, CKStrUTF8& out) const override
    {
        m_Asked.push_back(id);
        auto it = m_Texts.find(id);
        out.AssignUTF8(it != m_Texts.end() ? it->second.c_str() : "");
        return it != m_Texts.end();
    }
};

// Pads whose keys are held for the next N reads of each pad's key.
struct Pads : KPlatformUtility::IPlatformInput
{
    u32 m_Count = 2;
    std::set<u32> m_Disconnected;
    std::set<std::pair<u32, u32>> m_Held; // (pad, key)
    std::map<s32, s32> m_Profiles;
    u32 GetPadCount() const override { return m_Count; }
    bool IsPadConnected(u32 pad) const override { return m_Disconnected.count(pad) == 0; }
    bool IsKeyPressed(u32 pad, u32 key) const override { return m_Held.count({pad, key}) != 0; }
    s32 GetProfileController(s32 profile) const override
    {
        auto it = m_Profiles.find(profile);
        return it != m_Profiles.end() ? it->second : -1;
    }
    void Press(u32 pad, u32 key) { m_Held.insert({pad, key}); }
    void ReleaseAll() { m_Held.clear(); }
};

struct Draw : KPlatformUtility::IPlatformDraw
{
    std::vector<std::string> m_Calls;
    f32 GetWidth() const override { return 1000; }
    f32 GetHeight() const override { return 500; }
    void Begin2D() override { m_Calls.push_back("begin"); }
    void End2D() override { m_Calls.push_back("end"); }
    void DrawText(f32 x, f32 y, const char* text, u32 argb) override
    {
        m_Calls.push_back("text " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + text + " " +
                          Hex(argb));
    }
    void DrawQuad(f32 x, f32 y, f32 w, f32 h, u32 argb) override
    {
        m_Calls.push_back("quad " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                          std::to_string(int(w)) + "x" + std::to_string(int(h)) + " " + Hex(argb));
    }
    static std::string Hex(u32 v)
    {
        char b[16];
        std::snprintf(b, sizeof(b), "%08X", v);
        return b;
    }
};

// A UI that records the show and hide calls and stays open while asked.
struct RecordingUI : KPlatformUtility::CPlatformUI
{
    std::vector<std::string>* m_Log;
    bool m_Closed = true;
    bool m_CanShowNotice = true;
    explicit RecordingUI(std::vector<std::string>* log) : m_Log(log) {}
    ~RecordingUI() override { m_Log->push_back("ui deleted"); }
    void Show(s32 kind) override { m_Log->push_back("show " + std::to_string(kind)); }
    void Hide(s32 kind) override { m_Log->push_back("hide " + std::to_string(kind)); }
    bool IsClosed() override { return m_Closed; }
    bool CanShow(s32 kind) override { return kind != 3 || m_CanShowNotice; }
    void Update(u32 elapsed) override { m_Log->push_back("ui update " + std::to_string(elapsed)); }
    void DrawNotice(const char* text) override { m_Log->push_back(std::string("notice ") + text); }
    // Each message text drawn, once per run of frames that show it.
    std::vector<std::string> m_MessagesDrawn;
    void DrawMessageBox(const char*, const char* text, s32, s32) override
    {
        if (m_MessagesDrawn.empty() || m_MessagesDrawn.back() != text)
            m_MessagesDrawn.push_back(text);
    }
};

struct Callbacks : KPlatformUtility::CSystemCallbacks
{
    std::vector<std::string>* m_Log;
    s32 m_Language = 3;
    bool m_Retry = false;
    explicit Callbacks(std::vector<std::string>* log) : m_Log(log) {}
    s32 GetLanguage() override { return m_Language; }
    s32 GetRegion() override { return 7; }
    bool OnFileError(const char* name, u32 operation, u32 error) override
    {
        m_Log->push_back(std::string("file error ") + name + " " + std::to_string(operation) + " " +
                         std::to_string(error));
        return m_Retry;
    }
    bool GetTitle(CKStrUTF8& out) override
    {
        out.AssignUTF8("Game title");
        return true;
    }
};

// The game's wait hooks: each update pass runs the step given by the test.
struct SyncProcess : KPlatformUtility::CSyncPlatformProcess
{
    std::vector<std::string>* m_Log;
    std::vector<u32> m_Elapsed;
    u32 m_Renders = 0;
    std::function<void(u32 pass)> m_OnUpdate;
    size_t m_MaxPasses = 1000;
    explicit SyncProcess(std::vector<std::string>* log) : m_Log(log) {}
    void BeginWait(s32 kind, s32 param) override
    {
        m_Log->push_back("begin wait " + std::to_string(kind) + " " + std::to_string(param));
    }
    void EndWait(s32 kind, s32 param) override
    {
        m_Log->push_back("end wait " + std::to_string(kind) + " " + std::to_string(param));
    }
    void UpdateWait(u32 elapsed, s32, s32) override
    {
        // A wait that never ends fails its test instead of hanging it.
        if (m_Elapsed.size() >= m_MaxPasses)
            throw std::runtime_error("the blocking wait did not end");
        m_Elapsed.push_back(elapsed);
        if (m_OnUpdate)
            m_OnUpdate(u32(m_Elapsed.size()));
    }
    void RenderWait(s32, s32) override
    {
        ++m_Renders;
        // The display's end of frame draws the dialogs.
        if (KPlatformUtility::EndFrameCallback callback = KPlatformUtility::GetEndFrameCallback())
            callback();
    }
};

} // namespace PlatformTest
