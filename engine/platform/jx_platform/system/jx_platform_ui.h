// How the platform layer presents and reads its dialogs (the platform UI),
// the identifiers of its texts in the game's localisation, and the list of
// downloadable contents (empty on this platform).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/system/jx_platform_system.h"

#include <vector>

namespace KPlatformUtility
{

enum EDialogKind : s32
{
    eDialogKindMessageBox = 0,
    eDialogKindKeyboard = 1,
    eDialogKindProfileChooser = 2,
    eDialogKindNotice = 3,
    eDialogKindStorageIndicator = 4,
    eDialogKindTimedNotice = 5,
};

// A plain, complete presentation: pads through the platform system's action
// query, dark full-screen panels with centred text through the display.
class CPlatformUI
{
public:
    virtual ~CPlatformUI() = default;
    virtual void Show(s32 /*kind*/) {}
    virtual void Hide(s32 /*kind*/) {}
    virtual bool IsClosed() { return true; }
    virtual bool CanShow(s32 /*kind*/) { return true; }
    virtual void Update(u32 /*elapsed*/) {}
    virtual void UpdateMessageBox(s32 profile, s32 buttons, s32& selection, bool& confirmed, bool& cancelled);
    virtual void DrawMessageBox(const char* caption, const char* text, s32 buttons, s32 selection);
    virtual void UpdateKeyboard(s32 profile, u32 maxLength, char* text, u32& cursor, bool& confirmed, bool& cancelled);
    virtual void DrawKeyboard(const char* caption, const char* text, bool ignored);
    virtual void UpdateProfileChooser(bool& confirm, bool& cancel, bool& up, bool& down);
    virtual void DrawProfileChooser(const std::vector<CKStrUTF8>& names, s32 selected, bool ignored);
    virtual void DrawNotice(const char* text);
    virtual void DrawStorageIndicator(s32 state);
    virtual void DrawTimedNotice(f32 opacity);

    // The letter the default keyboard offers, 0 ('A') to 25 ('Z').
    static s32 GetKeyboardLetter() { return s_KeyboardLetter; }
    static void SetKeyboardLetter(s32 letter) { s_KeyboardLetter = letter; }

private:
    static inline s32 s_KeyboardLetter = 0;
};

// The text identifiers of the platform messages.
class CPlatformTexts : public CKSingleton<CPlatformTexts>
{
public:
    static constexpr u32 kCount = 35;

    CPlatformTexts();
    u32 GetId(u32 index) const { return index < kCount ? m_Ids[index] : 0; }
    // The localised text of index; "__NoText" beyond the table, empty for an
    // identifier without a translation.
    void GetText(u32 index, CKStrUTF8& out) const;

private:
    u32 m_Ids[kCount];
};

class CContent
{
public:
    CContent(const char* name, const u32 id[4], const char* text);
    virtual ~CContent() = default;
    virtual bool IsAvailable() const { return true; }
    void GetId(u32 out[4]) const;
    const CKStrUTF8& GetText() const { return m_ContentText; }
    const CKStrUTF8& GetName() const { return m_ContentName; }

private:
    CKStrUTF8 m_ContentName;
    u32 m_ContentId[4];
    CKStrUTF8 m_ContentText;
};

class CContentManager : public CTaskManager<CContentManager>
{
public:
    static constexpr u32 kMaxContents = 10000;

    CContentManager();
    ~CContentManager() override;

    // Content requests complete at once with result 0.
    virtual s32 Request1(s32);
    virtual s32 Request2(s32);
    virtual s32 Request3(s32, s32);
    virtual s32 Request4(s32, s32);
    // Orders the contents by identifier, word by word.
    virtual void SortContents();

    bool AddContent(CContent* content);
    u32 GetCount() const { return u32(m_Contents.size()); }
    CContent* GetContent(u32 index) const { return index < m_Contents.size() ? m_Contents[index] : nullptr; }

private:
    s32 CompleteAtOnce();
    std::vector<CContent*> m_Contents;
};

} // namespace KPlatformUtility
