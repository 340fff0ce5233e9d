/*
 * Runs the message boxes, the on-screen keyboard and the blocking waits common to the platforms,
 * and answers language, region and file error questions when the game supplies no hooks. Requests
 * enter a queue, Update puts the oldest on screen, and UpdateDialogs, called from the end-frame
 * hook, reads the player's choice, stores the answer under the request id and ends the task. A
 * blocking call loops in RunWait, which calls Update itself, so these methods can be entered again
 * while a caller still waits. Init has to come before any dialog, since it installs the hooks and
 * the UI.
 */
#include "jx_platform/system/jx_platform_system.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/system/jx_timer.h"
#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/system/jx_achievements.h"
#include "jx_platform/system/jx_platform_seams.h"
#include "jx_platform/system/jx_platform_ui.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace KPlatformUtility
{
namespace
{

// Pre-incremented for each request, so the first id is 1. The counter belongs to the process and
// Init does not reset it.
s32 s_RequestCounter = 0;

struct SLanguageCode
{
    s32 m_Index;
    const char* m_Code;
};

// Indices 8 and 18 have no code although there are 19 slots, so each entry carries its index
// instead of relying on its position: "ru" is at position 8 but has index 9.
const SLanguageCode kLanguageCodes[] = {
    {0, "en"},  {1, "fr"},  {2, "ge"},  {3, "it"},  {4, "sp"},  {5, "du"},  {6, "jp"},  {7, "pt"},  {9, "ru"},
    {10, "ko"}, {11, "tc"}, {12, "sc"}, {13, "pl"}, {14, "fi"}, {15, "sw"}, {16, "da"}, {17, "no"},
};

const char* const kRegionNames[] = {"eu", "us", "jp", "asia", "kr", "cn", "asia_rest", "au", "eu_rest", "other"};

// Engine key ids of the controllers for the dialog actions.
const u32 kActionKeys[] = {3, 4, 1, 2, 13, 14};

// Copies text into a dialog buffer when it fits with its terminator, else
// leaves the buffer empty.
void CopyIfFits(char* buffer, u32 size, const char* text)
{
    buffer[0] = 0;
    // The strict comparison leaves room for the terminator: with size 512, a text of 511 bytes is
    // copied and one of 512 is dropped whole, never cut in the middle of a character.
    if (text != nullptr && std::strlen(text) < size)
        std::strcpy(buffer, text);
}

} // namespace

s32 GetLastRequestId()
{
    return s_RequestCounter;
}

s32 CSystemCallbacks::GetLanguage()
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    return system ? system->GetLanguage() : 0;
}

s32 CSystemCallbacks::GetRegion()
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    return system ? system->GetRegion() : 0;
}

bool CSystemCallbacks::OnFileError(const char* fileName, u32 operation, u32)
{
    // Try again, but only a few times in a row for one file and operation:
    // without a game to ask the user, a file that stays missing would
    // otherwise be retried for ever. The file layer retries on the thread
    // that failed, so the count is the thread's own.
    thread_local std::string s_Name;
    thread_local u32 s_Operation = 0;
    thread_local u32 s_Retries = 0;
    const char* name = fileName ? fileName : "";
    if (s_Name != name || s_Operation != operation)
    {
        s_Name = name;
        s_Operation = operation;
        s_Retries = 0;
    }
    // With the limit at 3, the first three failures of a run return true and the fourth returns
    // false. The reset lets a later failure of the same file start a new run instead of being
    // refused at once.
    if (s_Retries >= kDefaultFileRetries)
    {
        s_Retries = 0;
        return false;
    }
    ++s_Retries;
    return true;
}

CPlatformSystem::CPlatformSystem()
{
    ClearTask();
    m_DefaultCallbacks = new CSystemCallbacks();
    // The pointer is not kept here; DestroyPlatformManagers deletes the object through its
    // singleton.
    if (!CPlatformTexts::GetInstance())
        new CPlatformTexts();
    for (const SLanguageCode& entry : kLanguageCodes)
        m_LanguageCodes[entry.m_Index].AssignUTF8(entry.m_Code);
}

// A hook is removed only if it is still this class's own, so a callback installed later by other
// code stays. The platform UI is owned and deleted, while the game's callbacks and synchronous
// process are only borrowed.
CPlatformSystem::~CPlatformSystem()
{
    if (KGetIOErrorCallback() == &FileErrorHook)
        KSetIOErrorCallback(nullptr);
    if (GetEndFrameCallback() == &EndFrameHook)
        SetEndFrameCallback(nullptr);
    ClearMessages();
    delete m_PlatformUI;
    delete m_DefaultCallbacks;
}

// Takes ownership of platformUI but not of callbacks or syncProcess, which must outlive their use
// here. A second call deletes the former UI unless the same pointer is passed again, and drops
// queued requests and stored answers.
s32 CPlatformSystem::Init(const char*, CSystemCallbacks* callbacks, CSyncPlatformProcess* syncProcess,
                          CPlatformUI* platformUI, void*)
{
    m_Callbacks = callbacks;
    m_SyncProcess = syncProcess;
    if (m_PlatformUI != platformUI)
        delete m_PlatformUI;
    m_PlatformUI = platformUI ? platformUI : new CPlatformUI();
    KSetIOErrorCallback(&FileErrorHook);
    SetEndFrameCallback(&EndFrameHook);
    ClearMessages();
    m_Answers.clear();
    m_PendingMessages.reserve(kMaxMessages);
    m_Answers.reserve(kMaxAnswers);
    ClearTask();
    return 0;
}

// A static function has no object, so the system is found through the singleton. Without one the
// answer is false and the operation is not retried.
bool CPlatformSystem::FileErrorHook(const char* fileName, u32 operation, u32 systemError)
{
    CPlatformSystem* system = GetInstance();
    return system && system->GetCallbacks()->OnFileError(fileName, operation, systemError);
}

void CPlatformSystem::EndFrameHook()
{
    if (CPlatformSystem* system = GetInstance())
        system->UpdateDialogs();
}

void CPlatformSystem::Update(u32 elapsed)
{
    // Requests are inserted at the front, so back() is the oldest. The shown request stays in the
    // queue until it is answered or cancelled, which is what keeps IsMessagePending true while its
    // box is open.
    if (m_CurrentMessage == nullptr && !m_PendingMessages.empty())
    {
        m_CurrentMessage = m_PendingMessages.back();
        ShowMessage(m_CurrentMessage->m_Text.GetText(), m_CurrentMessage->m_Buttons,
                    m_CurrentMessage->m_Caption.GetText(), m_CurrentMessage->m_Profile, m_CurrentMessage->m_Async != 0);
    }
    if (m_PlatformUI)
        m_PlatformUI->Update(elapsed);
    if (CProfileManager* profiles = CProfileManager::GetInstance())
        profiles->UpdateChooser();
    if (CAchievementManager* achievements = CAchievementManager::GetInstance())
        achievements->UpdateNotices(elapsed);
}

s32 CPlatformSystem::ResetTask(s32, s32)
{
    ClearTask();
    return 0;
}

// The map's operator[] adds an entry for an index that has no code, so even a lookup can change
// m_LanguageCodes.
const char* CPlatformSystem::GetLanguageCode(s32 index)
{
    return m_LanguageCodes[index].GetText();
}

s32 CPlatformSystem::FindLanguageIndex(const char* code)
{
    for (s32 index = 0; index < s32(kLanguageSlots); ++index)
        if (std::strcmp(GetLanguageCode(index), code ? code : "") == 0)
            return index;
    return 0;
}

s32 CPlatformSystem::GetEffectiveLanguage()
{
    return m_Callbacks ? m_Callbacks->GetLanguage() : GetLanguage();
}

s32 CPlatformSystem::GetEffectiveRegion()
{
    return m_Callbacks ? m_Callbacks->GetRegion() : GetRegion();
}

// The ten names make 0 to 9 the valid range; any other number gives an empty string, so callers
// never get null.
const char* CPlatformSystem::GetRegionName(s32 region)
{
    return region >= 0 && region < s32(sizeof(kRegionNames) / sizeof(kRegionNames[0])) ? kRegionNames[region] : "";
}

void CPlatformSystem::GetTitle(CKStrUTF8& out)
{
    if (m_Callbacks && m_Callbacks->GetTitle(out))
        return;
    out = m_Title;
}

// Text and caption are copied, so the caller's strings need not outlive the call. The returned 1
// equals eResultPending; the outcome comes later, when UpdateDialogs ends the task started here.
s32 CPlatformSystem::ShowMessage(const char* text, s32 buttons, const char* caption, s32 profile, bool)
{
    m_MessageButtons = buttons;
    m_DialogState = eDialogMessage;
    m_Selection = 0;
    if (m_PlatformUI)
        m_PlatformUI->Show(eDialogKindMessageBox);
    m_DialogProfile = profile;
    CopyIfFits(m_MessageText, kTextBufferSize, text);
    CopyIfFits(m_Caption, kTextBufferSize, caption);
    StartTask(eTaskDialog);
    return 1;
}

// Returns the answer for a blocking call and 1, the value of eResultPending, for an asynchronous
// one. The id itself is not returned; GetLastRequestId gives it until the next request is made.
s32 CPlatformSystem::QueueMessage(const char* text, s32 buttons, s32 profile, bool async)
{
    const s32 id = ++s_RequestCounter;
    // The queue never grows beyond its room. A request that finds it full is
    // answered at once as cancelled rather than pushing out a request whose
    // requester may be waiting for it.
    if (m_PendingMessages.size() >= kMaxMessages)
    {
        AddAnswer(id, eResultCancelled);
        return eResultCancelled;
    }
    SMessageRequest* request = new SMessageRequest{id, buttons, CKStrUTF8(), CKStrUTF8(), profile, u8(async ? 1 : 0)};
    request->m_Text.AssignUTF8(text ? text : "");
    m_PendingMessages.insert(m_PendingMessages.begin(), request);
    if (m_CurrentMessage == nullptr)
    {
        m_CurrentMessage = request;
        ShowMessage(request->m_Text.GetText(), buttons, nullptr, profile, async);
    }
    if (async)
        return 1;
    // The request is deleted during the wait, when it is answered or cancelled, so only the id may
    // be used from here on. A cancelled request leaves no answer and yields eResultPending.
    WaitForMessage();
    // Its own answer: the game may have queued newer requests during the wait.
    const SAnswer* answer = FindAnswer(id);
    return answer ? answer->m_Answer : s32(eResultPending);
}

// The pointer leads into m_Answers and holds only until the vector next changes, as in AddAnswer
// or CancelMessage.
const CPlatformSystem::SAnswer* CPlatformSystem::FindAnswer(s32 id) const
{
    for (const SAnswer& answer : m_Answers)
        if (answer.m_Id == id)
            return &answer;
    return nullptr;
}

s32 CPlatformSystem::GetMessageResult(s32 requestId) const
{
    // The answer itself: the reserved word next to it is always 0.
    const SAnswer* answer = FindAnswer(requestId);
    // 0 stands for a missing answer as well as for eResultSuccess; HasMessageResult tells the two
    // apart.
    return answer ? answer->m_Answer : 0;
}

s32 CPlatformSystem::GetLastMessageResult() const
{
    const SAnswer* answer = FindAnswer(s_RequestCounter);
    return answer ? answer->m_Answer : eResultPending;
}

bool CPlatformSystem::HasMessageResult(s32 requestId) const
{
    const SAnswer* answer = FindAnswer(requestId);
    return answer && answer->m_Answer != eResultPending;
}

// Forgets the request whether it is still queued or already answered. Taking it out of the queue
// also ends a WaitForMessage on that id.
void CPlatformSystem::CancelMessage(s32 requestId)
{
    for (auto it = m_PendingMessages.begin(); it != m_PendingMessages.end(); ++it)
    {
        if ((*it)->m_Id != requestId)
            continue;
        if (*it == m_CurrentMessage)
            m_CurrentMessage = nullptr;
        delete *it;
        // The erase invalidates the iterator, so the loop must stop here.
        m_PendingMessages.erase(it);
        break;
    }
    m_Answers.erase(std::remove_if(m_Answers.begin(), m_Answers.end(),
                                   [requestId](const SAnswer& answer) { return answer.m_Id == requestId; }),
                    m_Answers.end());
}

void CPlatformSystem::ClearMessages()
{
    for (SMessageRequest* request : m_PendingMessages)
        delete request;
    m_PendingMessages.clear();
    // The current message is one of the queued requests deleted above, so its pointer is only
    // cleared, not deleted again.
    m_CurrentMessage = nullptr;
}

void CPlatformSystem::AddAnswer(s32 id, s32 answer)
{
    // Makes room by dropping the answer with the smallest id, which is the oldest request. The
    // last entry moves into its slot, so order is not kept: with ids 1 to 8 stored in order,
    // adding 9 leaves 8, 2 to 7, 9. Answers must therefore be looked up by id.
    if (m_Answers.size() >= kMaxAnswers)
    {
        auto smallest = std::min_element(m_Answers.begin(), m_Answers.end(),
                                         [](const SAnswer& a, const SAnswer& b) { return a.m_Id < b.m_Id; });
        *smallest = m_Answers.back();
        m_Answers.pop_back();
    }
    m_Answers.push_back({id, 0, answer});
}

void CPlatformSystem::RecordAnswer(s32 answer)
{
    // The request may have been cancelled while its box was open; then there is no one to answer.
    if (m_CurrentMessage == nullptr)
        return;
    // The answer is stored before the request leaves the queue, so a wait that ends on the removal
    // finds it. The delete comes last because the id and the pointer are still needed before it.
    AddAnswer(m_CurrentMessage->m_Id, answer);
    auto it = std::find(m_PendingMessages.begin(), m_PendingMessages.end(), m_CurrentMessage);
    if (it != m_PendingMessages.end())
        m_PendingMessages.erase(it);
    delete m_CurrentMessage;
    m_CurrentMessage = nullptr;
}

s32 CPlatformSystem::ShowKeyboard(const char* caption, const char* defaultText, u32 maxLength, s32 profile, bool async)
{
    m_DialogState = eDialogKeyboard;
    if (m_PlatformUI)
        m_PlatformUI->Show(eDialogKindKeyboard);
    m_DialogProfile = profile;
    // 0 or anything above 63 means 63 characters, which keeps the last byte of the 64-byte buffer
    // for the terminator: 20 stays 20, 100 becomes 63.
    m_KeyboardMaxLength = maxLength == 0 || maxLength > kKeyboardBufferSize - 1 ? kKeyboardBufferSize - 1 : maxLength;
    m_KeyboardText[0] = 0;
    if (defaultText != nullptr)
    {
        // 8-bit characters: code points above 255 become '_'.
        CKStrUTF8 text;
        text.AssignUTF8(defaultText);
        char narrow[kKeyboardBufferSize];
        if (text.ToLatin1(narrow, kKeyboardBufferSize, '_'))
            std::memcpy(m_KeyboardText, narrow, kKeyboardBufferSize);
    }
    CopyIfFits(m_Caption, kTextBufferSize, caption);
    m_KeyboardCursor = 0;
    m_KeyboardCancelled = 0;
    StartTask(eTaskDialog);
    if (async)
        return 1;
    // StartTask must have run by now, since the wait ends as soon as the running flag is 0.
    WaitForTask(GetTaskView());
    return m_TaskResult;
}

CKStrUTF8 CPlatformSystem::GetKeyboardText() const
{
    CKStrUTF8 text;
    text.AssignLatin1(m_KeyboardText);
    return text;
}

// Moves a dialog from open to closing to none. The answer is given only once the UI reports that
// it has closed, so a waiting caller does not resume while the box is still on screen.
void CPlatformSystem::UpdateDialogs()
{
    CPlatformUI* ui = m_PlatformUI;
    if (ui == nullptr)
        return;
    if (CProfileManager* profiles = CProfileManager::GetInstance())
        profiles->DrawChooser();
    bool confirmed = false, cancelled = false;
    switch (m_DialogState)
    {
    case eDialogMessage:
        ui->UpdateMessageBox(m_DialogProfile, m_MessageButtons, m_Selection, confirmed, cancelled);
        if (confirmed || cancelled)
        {
            // A cancel is kept as selection 1, which the closing state turns into
            // eResultCancelled. Confirming with selection 1 gives the same answer, confirming with
            // 0 gives eResultSuccess.
            if (!confirmed)
                m_Selection = 1;
            ui->Hide(eDialogKindMessageBox);
            m_DialogState = eDialogMessageClosing;
        }
        break;
    case eDialogKeyboard:
        ui->UpdateKeyboard(m_DialogProfile, m_KeyboardMaxLength, m_KeyboardText, m_KeyboardCursor, confirmed,
                           cancelled);
        if (confirmed || cancelled)
        {
            ui->Hide(eDialogKindKeyboard);
            m_KeyboardCancelled = confirmed ? 0 : 1;
            m_DialogState = eDialogKeyboardClosing;
        }
        break;
    case eDialogMessageClosing:
        if (ui->IsClosed())
        {
            s32 answer = m_Selection == 1 ? eResultCancelled : eResultSuccess;
            // Serves both kinds of wait: RecordAnswer takes the request off the queue for
            // WaitForMessage, and EndTask clears the flag that WaitForTask watches.
            RecordAnswer(answer);
            EndTask(answer);
            m_DialogState = eDialogNone;
        }
        break;
    case eDialogKeyboardClosing:
        if (ui->IsClosed())
        {
            EndTask(m_KeyboardCancelled ? eResultCancelled : eResultSuccess);
            m_DialogState = eDialogNone;
        }
        break;
    default:
        break;
    }
    // Tests the state after the switch, so a dialog is still drawn while closing but not in the
    // frame that ends it.
    if (m_DialogState == eDialogKeyboard || m_DialogState == eDialogKeyboardClosing)
        ui->DrawKeyboard(m_Caption, m_KeyboardText, false);
    else if (m_DialogState == eDialogMessage || m_DialogState == eDialogMessageClosing)
        ui->DrawMessageBox(m_Caption, m_MessageText, m_MessageButtons, m_Selection);
    if (CSaveManager* saves = CSaveManager::GetInstance())
        saves->UpdateIndicators();
    if (CAchievementManager* achievements = CAchievementManager::GetInstance())
        achievements->DrawNotice();
}

// Steps the game's process and the managers until the condition turns false; if it is false at the
// start, only BeginWait and EndWait are called. UpdateDialogs is reached through the end-frame
// callback and not from this loop, so a dialog wait depends on frames still being ended while it
// runs.
void CPlatformSystem::RunWait(s32 kind, s32 param, const std::function<bool()>& condition)
{
    CSyncPlatformProcess* process = GetSyncProcess();
    process->BeginWait(kind, param);
    KSystem::CFrameTimer timer;
    timer.SetMaxStep(100);
    while (condition())
    {
        timer.Update();
        u32 elapsed = timer.GetElapsed();
        process->UpdateWait(elapsed, kind, param);
        process->RenderWait(kind, param);
        Update(elapsed);
    }
    process->EndWait(kind, param);
}

// Watches the flag through a pointer into the manager, which therefore has to live until the wait
// ends.
void CPlatformSystem::WaitForTask(const STaskView& task)
{
    const u8* running = task.m_Running;
    RunWait(task.m_Kind, task.m_Param, [running] { return *running != 0; });
}

void CPlatformSystem::WaitForMessage()
{
    // Waits while the request is still queued: once answered it leaves the
    // queue, and a request cancelled meanwhile ends the wait too instead of
    // leaving it without an answer to wait for.
    const s32 id = s_RequestCounter;
    RunWait(eTaskDialog, 0, [this, id] { return IsMessagePending(id); });
}

bool CPlatformSystem::IsMessagePending(s32 requestId) const
{
    return std::any_of(m_PendingMessages.begin(), m_PendingMessages.end(),
                       [requestId](const SMessageRequest* request) { return request->m_Id == requestId; });
}

bool CPlatformSystem::IsActionPressed(s32 profile, u32 action) const
{
    IPlatformInput* input = GetPlatformInput();
    if (input == nullptr || action >= sizeof(kActionKeys) / sizeof(kActionKeys[0]))
        return false;
    const u32 key = kActionKeys[action];
    // -1 accepts any connected pad. Otherwise the profile's own controller counts, and a negative
    // controller number gives false before the cast could turn it into a huge index.
    if (profile == -1)
    {
        for (u32 pad = 0; pad < input->GetPadCount(); ++pad)
            if (input->IsPadConnected(pad) && input->IsKeyPressed(pad, key))
                return true;
        return false;
    }
    s32 pad = input->GetProfileController(profile);
    return pad >= 0 && u32(pad) < input->GetPadCount() && input->IsPadConnected(u32(pad)) &&
           input->IsKeyPressed(u32(pad), key);
}

s32 CPlatformSystem::ShowCorruptSaveMessage()
{
    // The wait runs the game's update, which asks for this message again
    // while it is on screen: it is shown once.
    if (m_CorruptSaveShown)
        return eResultSuccess;
    // Set before the blocking call, or the nested request would pass the check above. It is not
    // cleared after the wait, so later calls return eResultSuccess without a message.
    m_CorruptSaveShown = true;
    CKStrUTF8 text;
    if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
        texts->GetText(16, text);
    return QueueMessage(text.GetText(), 0, -1, false);
}

// The platform system goes last, so it still exists while the other managers are being deleted.
void DestroyPlatformManagers()
{
    CAchievementManager::DestroyInstance();
    CSaveManager::DestroyInstance();
    CContentManager::DestroyInstance();
    CPlatformTexts::DestroyInstance();
    CProfileManager::DestroyInstance();
    CPlatformSystem::DestroyInstance();
}

} // namespace KPlatformUtility
