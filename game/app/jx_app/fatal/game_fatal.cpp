/*
 * Turns a fatal error code into a message, shows it and ends the process. A report takes the lock,
 * records its code as the first one if none is recorded, and looks for a localised text, which may
 * mean creating the game object, text manager and packages on the spot. When that lookup is
 * refused or finds nothing, the built-in table supplies the text. The observer runs next, then the
 * error box, and control never returns to the caller. The first code, the first lookup thread and
 * the observer are atomics shared by all threads.
 */
#include "jx_app/fatal/game_fatal.h"

#include "jx_app/game/game.h"

#include "host/win/host_message_box.h"
#include "host/win/host_window.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/system/jx_thread.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "ui/text/jx_text_manager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace game
{
namespace
{

// The built-in texts, shown whenever the text database has no entry for the
// code's text id (0 for every code).
const char* const kBuiltInTexts[FATAL_ERROR_COUNT] = {
    "L'application a rencontré une erreur inattendue et va être fermée.",
    "Impossible de démarrer l'application de configuration des options du jeu.",
    "L'application ne dispose pas de suffisamment de mémoire pour fonctionner et va être fermée.",
    "L'application n'a pas réussi à s'initialiser correctement car la carte graphique n'est pas compatible.",
    "L'application n'a pas réussi à initialiser correctement  le module graphique.",
    "L'application n'a pas réussi à initialiser correctement le module physique.",
    "L'application n'a pas réussi à initialiser correctement le module audio.",
    "Un fichier du jeu est manquant. Veuillez réinstaller l'application.",
    "L'application a rencontré une erreur d'accès à un fichier. Si le problème persiste, veuillez réinstaller "
    "l'application.",
    "Une seule instance de l'application peut être exécutée à la fois.",
};

// The localised texts' ids, one per code.
const u32 kTextIds[FATAL_ERROR_COUNT] = {};

std::atomic<s32> g_FirstCode{-1};
// Zero means no thread has asked yet, which relies on real thread ids being nonzero.
std::atomic<u32> g_FirstSystemsThread{0};
std::atomic<FFatalErrorObserver> g_Observer{nullptr};

// The lock is built at its first use, so a report raised during another file's static
// initialisation still finds it constructed.
std::recursive_mutex& ReportLock()
{
    static std::recursive_mutex s_Lock;
    return s_Lock;
}

// Cuts a longer text to outSize - 1 bytes and always terminates it. With outSize 0 it returns
// before touching out.
void CopyText(char* out, u32 outSize, const char* text)
{
    if (outSize == 0)
    {
        return;
    }
    std::snprintf(out, outSize, "%s", text);
}

} // namespace

s32 GetFirstFatalErrorCode()
{
    return g_FirstCode.load();
}

void ResetFirstFatalErrorCode()
{
    g_FirstCode.store(-1);
}

void SetFatalErrorObserver(FFatalErrorObserver observer)
{
    g_Observer.store(observer);
}

const char* GetFatalErrorFallbackText(s32 code)
{
    return kBuiltInTexts[code >= 0 && code < FATAL_ERROR_COUNT ? code : eFatalUnexpected];
}

// The two numberings cross over and cannot be cast: kind 3 becomes code 4, while kind 4 becomes
// code 3.
s32 FatalCodeOfEngineError(s32 kind)
{
    switch (kind)
    {
    case 1:
        return eFatalOutOfMemory;
    case 3:
        return eFatalGraphicsModule;
    case 4:
    case 5:
    case 6:
    case -2:
        return eFatalGraphicsCard;
    default:
        return eFatalUnexpected;
    }
}

bool EnsureFatalErrorSystems()
{
    const u32 self = KSystem::CThread::GetCurrentThreadId();
    u32 expected = 0;
    // Only the first call ever stores its thread id; later calls fail the exchange and leave it
    // alone.
    g_FirstSystemsThread.compare_exchange_strong(expected, self);
    CGame* game = CGame::GetInstance();
    if (g_FirstSystemsThread.load() == self)
    {
        // The loading thread owns the text system while a switch runs.
        if (game != nullptr && game->IsSwitching())
        {
            return false;
        }
    }
    else if (game != nullptr && game->GetLoadingThreadId() != 0 && game->GetLoadingThreadId() != self)
    {
        return false;
    }
    if (game == nullptr)
    {
        // The game object's construction forgets the code being reported.
        const s32 first = g_FirstCode.load();
        game = new CGame();
        // Without this, an error raised further down would find -1, pass for the first one and
        // start another localised lookup.
        g_FirstCode.store(first);
    }
    if (CKTextManager::GetInstance() == nullptr)
    {
        new CKTextManager();
    }
    if (KPlatformUtility::CPlatformSystem::GetInstance() == nullptr)
    {
        new KPlatformUtilityWin::CPlatformSystem();
    }
    CKPackageManager* packages = CKPackageManager::Create();
    if (game->GetPackage(ePackageInitCache) == nullptr && packages != nullptr)
    {
        packages->Mount("init_cache.jxp", KPACKAGE_MOUNT_WHOLE, "./");
    }
    game->LoadLocalization();
    return true;
}

void GetFatalErrorText(s32 code, char* out, u32 outSize)
{
    // The clamp must come before the lookup, since code indexes kTextIds directly below.
    if (code < 0 || code >= FATAL_ERROR_COUNT)
    {
        code = eFatalUnexpected;
    }
    if (!EnsureFatalErrorSystems())
    {
        CopyText(out, outSize, GetFatalErrorFallbackText(code));
        return;
    }
    // Every code's text id is 0, which no text database holds: the built-in
    // text is what shows, unless a database gives the id a text.
    CKTextManager* text = CKTextManager::GetInstance();
    CKStrUTF8 localised;
    bool found = false;
    if (text != nullptr)
    {
        KSystem::CMutexScope lock(text->GetLock());
        found = text->GetText(localised, kTextIds[code], 0);
    }
    CopyText(out, outSize, found ? localised.GetText() : GetFatalErrorFallbackText(code));
}

void ReportFatalError(s32 code)
{
    ReportLock().lock(); // never left: the process ends inside
    char text[FATAL_TEXT_SIZE];
    s32 first = -1;
    // On failure the exchange writes the recorded code into first. Example: code 2 is being
    // reported and its text lookup raises 7; the nested call gets first = 2, shows the built-in
    // text of 2 and passes 2 to the observer.
    if (g_FirstCode.compare_exchange_strong(first, code))
    {
        GetFatalErrorText(code, text, sizeof text);
    }
    else
    {
        // A fatal error while one is reported: the first one's built-in text.
        CopyText(text, sizeof text, GetFatalErrorFallbackText(first));
        code = first;
    }
    // Loaded once into a local, so an observer cleared by another thread after the test cannot
    // become a null call.
    if (FFatalErrorObserver observer = g_Observer.load())
    {
        observer(code, text);
    }
    JxHost::Win::MessageBox::PrepareForFatalBox();
    JxHost::Win::MessageBox::ShowError("Sonderwave", text, JxHost::Win::Window::GetCurrent());
    // _Exit does not flush the C streams, so pending output would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(FATAL_EXIT_CODE);
}

} // namespace game
