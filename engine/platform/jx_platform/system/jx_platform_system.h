// The platform system: the one place for what differs between platforms.
// It owns the language table, the game's hooks (system callbacks, the
// synchronous process that keeps the game alive during blocking waits, the
// platform UI), the message and keyboard dialogs and the platform texts, and
// drives the other platform managers once per frame.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/system/jx_singleton.h"

#include <functional>
#include <map>
#include <vector>

namespace KPlatformUtility
{

class CPlatformUI;

enum ETaskKind : s32
{
    eTaskSave = 1,
    eTaskProfileChooser = 2,
    eTaskDialog = 4,
};

enum ETaskResult : s32
{
    eResultSuccess = 0,
    eResultPending = 1,
    eResultCancelled = 2,
    eResultNotSupported = 3,
};

// A view of a manager's task, for the blocking wait.
struct STaskView
{
    const u8* m_Running;
    s32 m_Kind;
    s32 m_Param;
};

// The one asynchronous task a manager runs at a time.
template <class T> class CTaskManager : public CKSingleton<T>
{
public:
    STaskView GetTaskView() const { return STaskView{&m_TaskRunning, m_TaskKind, m_TaskParam}; }
    bool IsTaskRunning() const { return m_TaskRunning != 0; }
    s32 GetTaskResult() const { return m_TaskResult; }
    s32 GetTaskKind() const { return m_TaskKind; }
    s32 GetTaskParam() const { return m_TaskParam; }

    void StartTask(s32 kind)
    {
        m_TaskRunning = 1;
        m_TaskResult = eResultPending;
        m_TaskKind = kind;
        m_TaskParam = 0;
    }
    void EndTask(s32 result)
    {
        m_TaskRunning = 0;
        m_TaskResult = result;
    }
    void ClearTask()
    {
        m_TaskRunning = 0;
        m_TaskResult = 0;
        m_TaskKind = 0;
        m_TaskParam = 0;
    }

protected:
    u8 m_TaskRunning = 0;
    s32 m_TaskResult = 0;
    s32 m_TaskKind = 0;
    s32 m_TaskParam = 0;
};

class CSaveObject;

// The game's hooks from the platform layer.
class CSystemCallbacks
{
public:
    // How often in a row the base answers "try again" for one file and
    // operation before it gives up.
    static constexpr u32 kDefaultFileRetries = 3;

    virtual ~CSystemCallbacks() = default;
    virtual s32 GetLanguage();
    virtual s32 GetRegion();
    virtual void OnNotify3(s32) {}
    virtual void OnNotify4(s32) {}
    virtual void OnNotify5(s32) {}
    // operation: 0 open, 1 close, 2 read, 3 write, 4 seek. True: try again.
    virtual bool OnFileError(const char* fileName, u32 operation, u32 systemError);
    virtual void OnApplicationDeactivated() {}
    virtual void OnNotify8(s32) {}
    virtual void OnControllerLost(s32 /*profile*/) {}
    virtual void OnControllerRestored(s32 /*profile*/) {}
    virtual void OnNotify11() {}
    virtual void OnNotify12(s32) {}
    virtual bool AcceptSaveHeader(CSaveObject* /*save*/, const u32 /*header*/[4]) { return true; }
    virtual bool GetTitle(CKStrUTF8& /*out*/) { return false; }
};

// The game's hooks that keep it alive while a platform operation blocks.
class CSyncPlatformProcess
{
public:
    virtual ~CSyncPlatformProcess() = default;
    virtual void BeginWait(s32 /*kind*/, s32 /*param*/) {}
    virtual void EndWait(s32 /*kind*/, s32 /*param*/) {}
    virtual void UpdateWait(u32 /*elapsed*/, s32 /*kind*/, s32 /*param*/) {}
    virtual void RenderWait(s32 /*kind*/, s32 /*param*/) {}
};

enum EDialogState : s32
{
    eDialogNone = 0,
    eDialogMessage = 1,
    eDialogKeyboard = 2,
    eDialogMessageClosing = 3,
    eDialogKeyboardClosing = 4,
};

enum EAction : u32
{
    eActionUp = 0,
    eActionDown = 1,
    eActionLeft = 2,
    eActionRight = 3,
    eActionConfirm = 4,
    eActionCancel = 5,
};

class CPlatformSystem : public CTaskManager<CPlatformSystem>
{
public:
    static constexpr u32 kMaxMessages = 8;
    static constexpr u32 kMaxAnswers = 8;
    static constexpr u32 kTextBufferSize = 512;
    static constexpr u32 kKeyboardBufferSize = 64;
    static constexpr u32 kLanguageSlots = 19;

    CPlatformSystem();
    ~CPlatformSystem() override;

    virtual s32 Init(const char* configPath, CSystemCallbacks* callbacks, CSyncPlatformProcess* syncProcess,
                     CPlatformUI* platformUI, void* ignored);
    virtual void Update(u32 elapsed);
    virtual s32 GetLanguage() { return 0; }
    virtual s32 GetRegion() { return 0; }
    virtual bool Query5() { return false; }
    virtual void Notify6(s32) {}
    virtual bool Query7() { return false; }
    virtual bool Query8() { return false; }
    virtual s32 ResetTask(s32, s32);
    virtual s32 ShowMessage(const char* text, s32 buttons, const char* caption, s32 profile, bool async);
    virtual s32 GetMessageResult(s32 requestId) const;
    virtual s32 ShowKeyboard(const char* caption, const char* defaultText, u32 maxLength, s32 profile, bool async);
    virtual CKStrUTF8 GetKeyboardText() const;
    virtual void Notify14(s32, s32, s32, s32) {}
    virtual bool Query15(s32) { return false; }
    virtual void UpdateDialogs();

    // Languages and regions.
    const char* GetLanguageCode(s32 index);
    s32 FindLanguageIndex(const char* code);
    s32 GetEffectiveLanguage();
    s32 GetEffectiveRegion();
    static const char* GetRegionName(s32 region);
    void GetTitle(CKStrUTF8& out);

    // Hooks in use.
    CPlatformUI* GetPlatformUI() const { return m_PlatformUI; }
    CSystemCallbacks* GetCallbacks() const { return m_Callbacks ? m_Callbacks : m_DefaultCallbacks; }
    CSyncPlatformProcess* GetSyncProcess() const
    {
        return m_SyncProcess ? m_SyncProcess : const_cast<CSyncPlatformProcess*>(&m_NoSyncProcess);
    }
    s32 GetAgeRating() const { return m_AgeRating; }
    void SetAgeRating(s32 rating) { m_AgeRating = rating; }

    // Dialogs.
    s32 QueueMessage(const char* text, s32 buttons, s32 profile, bool async);
    s32 GetLastMessageResult() const;
    bool HasMessageResult(s32 requestId) const;
    bool IsMessagePending(s32 requestId) const;
    void CancelMessage(s32 requestId);
    void ClearMessages();
    void WaitForTask(const STaskView& task);
    void WaitForMessage();
    bool IsActionPressed(s32 profile, u32 action) const;
    s32 ShowCorruptSaveMessage();

    s32 GetDialogState() const { return m_DialogState; }
    s32 GetSelection() const { return m_Selection; }
    u32 GetPendingMessageCount() const { return u32(m_PendingMessages.size()); }
    u32 GetAnswerCount() const { return u32(m_Answers.size()); }
    bool IsKeyboardCancelled() const { return m_KeyboardCancelled != 0; }
    u32 GetKeyboardMaxLength() const { return m_KeyboardMaxLength; }

protected:
    struct SMessageRequest
    {
        s32 m_Id;
        s32 m_Buttons;
        CKStrUTF8 m_Caption;
        CKStrUTF8 m_Text;
        s32 m_Profile;
        u8 m_Async;
    };
    struct SAnswer
    {
        s32 m_Id;
        s32 m_Reserved;
        s32 m_Answer;
    };

    void RunWait(s32 kind, s32 param, const std::function<bool()>& condition);
    void RecordAnswer(s32 answer);
    void AddAnswer(s32 id, s32 answer);
    const SAnswer* FindAnswer(s32 id) const;
    static bool FileErrorHook(const char* fileName, u32 operation, u32 systemError);
    static void EndFrameHook();

    // Dialogs.
    std::vector<SMessageRequest*> m_PendingMessages; // newest first
    std::vector<SAnswer> m_Answers;
    SMessageRequest* m_CurrentMessage = nullptr;
    s32 m_DialogState = eDialogNone;
    s32 m_DialogProfile = -1;
    char m_Caption[kTextBufferSize] = {};
    char m_MessageText[kTextBufferSize] = {};
    s32 m_MessageButtons = 0;
    s32 m_Selection = 0;
    char m_KeyboardText[kKeyboardBufferSize] = {};
    u32 m_KeyboardCursor = 0;
    u8 m_KeyboardCancelled = 0;
    u32 m_KeyboardMaxLength = kKeyboardBufferSize - 1;

    // Hooks.
    CSyncPlatformProcess* m_SyncProcess = nullptr;
    CSystemCallbacks* m_Callbacks = nullptr;
    CSyncPlatformProcess m_NoSyncProcess;
    CSystemCallbacks* m_DefaultCallbacks = nullptr;
    CPlatformUI* m_PlatformUI = nullptr;
    s32 m_AgeRating = 0;
    std::map<s32, CKStrUTF8> m_LanguageCodes;
    CKStrUTF8 m_Title;
    bool m_CorruptSaveShown = false;
};

// Deletes the achievement, save, content, texts and profile managers and
// then the platform system, each singleton cleared after its object.
void DestroyPlatformManagers();

// The process-wide message request counter (tests).
s32 GetLastRequestId();

} // namespace KPlatformUtility
