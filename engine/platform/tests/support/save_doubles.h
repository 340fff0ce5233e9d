// Doubles for the save tests: a game-like save object with an options and a
// progression block, a platform UI whose answers the test scripts, and a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include "jx_core/file/jx_file.h"
#include "jx_platform/save/jx_save_object.h"
#include "jx_platform/system/jx_platform_ui.h"
#include "xmlc/xmlc.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SaveTest
{

// Parts as the game numbers them: 0 everything, 1 options, 2 progression.
class GameSave : public KPlatformUtility::CSaveObject
{
public:
    explicit GameSave(u32 size = 256, u32 id3 = 5) : CSaveObject(size, 1, 0, 0, id3) {}
    using CSaveObject::CSaveObject;

    bool Serialize(s32 part) override
    {
        if (part != 2)
            WriteBlock("option", m_Option);
        if (part != 1)
            WriteBlock("progression", m_Progression);
        return true;
    }
    bool Deserialize(s32 part) override
    {
        ++m_Deserialized;
        if (part != 2)
            ReadBlock("option", m_Option);
        if (part != 1)
            ReadBlock("progression", m_Progression);
        return m_Accept;
    }
    void WriteBlock(const char* name, const std::string& value)
    {
        if (CKFile* file = BeginBlock(name))
            file->Write(value.data(), u32(value.size()));
        EndBlock();
    }
    bool ReadBlock(const char* name, std::string& value)
    {
        CKFile* file = BeginBlock(name);
        if (!file)
            return false;
        std::string text(file->GetFileSize(), '\0');
        const bool ok = text.empty() || file->Read(&text[0], u32(text.size()));
        EndBlock();
        if (ok)
            value = text;
        return ok;
    }

    std::string m_Option = "volume=7";
    std::string m_Progression = "level=3";
    int m_Deserialized = 0;
    bool m_Accept = true;
};

// Answers messages with the next scripted selection (0 first button, 1
// second), types the next scripted keyboard text, and plays scripted chooser
// actions; records what it shows and draws.
struct ScriptedUI : KPlatformUtility::CPlatformUI
{
    enum EChooserAction
    {
        eNone,
        eUp,
        eDown,
        eConfirm,
        eCancel
    };
    std::vector<std::string> m_Log;
    std::deque<s32> m_Answers;
    std::deque<std::string> m_Names;
    std::deque<EChooserAction> m_Chooser;
    std::vector<s32> m_Indicators;
    std::vector<f32> m_Opacities;
    std::vector<std::string> m_Messages;

    bool m_NewMessage = false;

    void Show(s32 kind) override
    {
        m_Log.push_back("show " + std::to_string(kind));
        m_NewMessage = m_NewMessage || kind == KPlatformUtility::eDialogKindMessageBox;
    }
    void Hide(s32 kind) override { m_Log.push_back("hide " + std::to_string(kind)); }
    void UpdateMessageBox(s32, s32, s32& selection, bool& confirmed, bool&) override
    {
        if (m_Answers.empty())
            return;
        selection = m_Answers.front();
        m_Answers.pop_front();
        confirmed = true;
    }
    void DrawMessageBox(const char*, const char* text, s32 buttons, s32) override
    {
        if (m_NewMessage)
            m_Messages.push_back(std::string(text) + "/" + std::to_string(buttons));
        m_NewMessage = false;
    }
    void UpdateKeyboard(s32, u32 maxLength, char* text, u32& cursor, bool& confirmed, bool& cancelled) override
    {
        if (m_Names.empty())
            return;
        const std::string name = m_Names.front();
        m_Names.pop_front();
        if (name == "<cancel>")
        {
            cancelled = true;
            return;
        }
        std::snprintf(text, maxLength + 1, "%s", name.c_str());
        cursor = u32(std::strlen(text));
        confirmed = true;
    }
    void UpdateProfileChooser(bool& confirm, bool& cancel, bool& up, bool& down) override
    {
        if (m_Chooser.empty())
            return;
        const EChooserAction action = m_Chooser.front();
        m_Chooser.pop_front();
        confirm = action == eConfirm;
        cancel = action == eCancel;
        up = action == eUp;
        down = action == eDown;
    }
    void DrawProfileChooser(const std::vector<CKStrUTF8>& names, s32 selected, bool canCreate) override
    {
        m_Log.push_back("chooser " + std::to_string(names.size()) + " " + std::to_string(selected) +
                        (canCreate ? " +" : ""));
    }
    void DrawStorageIndicator(s32 state) override { m_Indicators.push_back(state); }
    void DrawTimedNotice(f32 opacity) override { m_Opacities.push_back(opacity); }
};

// A fresh temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        char path[KFILE_MAX_PATH];
        EXPECT_TRUE(KCreateTempFolder(path, sizeof(path)));
        m_Engine = path;
        for (char& c : m_Engine)
            if (c == '\\')
                c = '/';
        m_Os = m_Engine.compare(0, 2, "Z:") == 0 ? m_Engine.substr(2) : m_Engine;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Os, ec);
    }
    // Engine form ("Z:/tmp/jx_x/"), and the OS form of the same folder.
    const std::string& Engine() const { return m_Engine; }
    const std::string& Os() const { return m_Os; }

private:
    std::string m_Engine;
    std::string m_Os;
};

inline std::vector<u8> ReadBytes(const std::string& osPath)
{
    std::ifstream in(osPath, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& osPath, const std::vector<u8>& bytes)
{
    std::ofstream out(osPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A temporary folder that XDG_DOCUMENTS_DIR names while it lives (the one
// before it, or none, comes back after).
class DocumentsFolder : public TempFolder
{
public:
    DocumentsFolder()
    {
        const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
        m_HadDocs = docs != nullptr;
        m_OldDocs = docs ? docs : "";
        setenv("XDG_DOCUMENTS_DIR", Os().c_str(), 1);
    }
    ~DocumentsFolder()
    {
        m_HadDocs ? setenv("XDG_DOCUMENTS_DIR", m_OldDocs.c_str(), 1) : unsetenv("XDG_DOCUMENTS_DIR");
    }
    DocumentsFolder(const DocumentsFolder&) = delete;
    DocumentsFolder& operator=(const DocumentsFolder&) = delete;

private:
    std::string m_OldDocs;
    bool m_HadDocs = false;
};

// The save tests' platform configuration, compiled into the folder's
// "config.xmc": saves under "Game Saves", the default profile connected, one
// save type "Saves" of 256 bytes.
inline void WriteSaveConfig(const TempFolder& folder)
{
    const char* xml = R"(<config><platform id="PC"><settings profile_save_directory="Game Saves"
        default_profile_autoconnected="true"/><save><save_item type="Saves" size="256"/></save></platform></config>)";
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(XmlcCompile(xml, std::strlen(xml), bytes, error)) << error;
    WriteBytes(folder.Os() + "config.xmc", bytes);
}

} // namespace SaveTest
