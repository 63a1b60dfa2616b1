// The interactive context's side of the client shell: the login record that start-up
// fills before the context exists and hands to it as its create parameter, the sound
// start and the focus handlers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MAIN_LOGIN_EMAIL_CHARS = 256;
constexpr uint32_t MAIN_LOGIN_PASSWORD_CHARS = 256;
constexpr uint32_t MAIN_LOGIN_CHARACTER_CHARS = 20;

// Passed by value as the context's create parameter and copied by the UI; every text is
// terminated.
struct MainLoginRecord {
    uint32_t reserved;
    uint32_t soundEax;
    uint32_t soundOptimizeStereo;
    char16_t email[MAIN_LOGIN_EMAIL_CHARS];
    uint32_t safeVideoMode; // Alt, Ctrl and Shift held while it was filled: 800 by 600
    uint32_t postProcess;
    uint32_t soundGlobalFocus;
    uint32_t soundHardware3d;
    char16_t password[MAIN_LOGIN_PASSWORD_CHARS];
    char16_t securityCharacterName[MAIN_LOGIN_CHARACTER_CHARS];
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
    uint32_t noLod;
    uint32_t volMaster; // percent
    uint32_t volMusic;
    uint32_t volBackground;
    uint32_t volDialog;
    uint32_t volEffect;
    uint32_t volUi;
    uint32_t soundQuality;
};
static_assert(sizeof(MainLoginRecord) == 1140);
static_assert(offsetof(MainLoginRecord, email) == 12);
static_assert(offsetof(MainLoginRecord, password) == 540);
static_assert(offsetof(MainLoginRecord, reflections) == 1092);

// From the command line (parsed) and the preferences (initialised): the e-mail and the
// security character name fall back to their preferences when the option is empty;
// the password comes from the option only.
void MainCliFillLoginRecord(MainLoginRecord* record);
// Wipes the password of a record that is no longer needed.
void MainCliWipeLoginRecord(MainLoginRecord* record);

// The sound device by the first sound option given (nosound, mute, dsound, sndasio,
// sndwinmm, sndfastbuf), its profiles from the archive, and its start.
void MainCliStartSound();

// Focus of the game window: sound is told, and the turn rate rises to the UI's limit
// while focused and falls to 60 while not. Repeated events change nothing.
struct EventInfo;
bool MainCliIsFocused();
void MainCliSetFocused(bool focused);
void MainCliOnFocusGained(const EventInfo* info, const void* payload);
void MainCliOnFocusLost(const EventInfo* info, const void* payload);
void MainCliOnTick(const EventInfo* info, const void* payload);

// Test seam (never armed by the product): whether a key (KEY_ALT, KEY_CTRL, KEY_SHIFT)
// is held; null: the keyboard's state.
using MainCliKeyProc = bool (*)(uint32_t key);
void MainCliTestSetKeyProc(MainCliKeyProc proc);

// The interactive context (Windows). Its create handler: the handlers, pacing, the
// random seed, the text ids, the territory, then the download phase (windowed, or
// polled without a window under `nopatchui`); the game starts when it succeeds.
void MainCliOnStart(const EventInfo* info, const void* payload);
// Modules down, in the reverse of their start.
void MainCliOnClose(const EventInfo* info, const void* payload);
// Only in full screen does activation decide the focus.
void MainCliOnActivate(const EventInfo* info, const void* payload);
// Timer of the headless phase; re-arms itself while the phase runs.
void MainCliPollDownload(const EventInfo* info, const void* payload);
// Client API, UI, sound and the root frame; once, after the download phase.
void MainCliStartGame();
// The seed words of a file time (for RandomSetSeed).
void MainCliSeedFromTime(uint64_t fileTime, uint32_t* seedZ, uint32_t* seedW);
// Wipes the `password` option's text: the record has taken it.
void MainCliWipePasswordParam();

// Test seam (never armed by the product): the download phase's calls; null: the real
// ones.
struct MainCliPhaseProcs {
    void (*startHeadless)(bool image, bool fqdn);
    void (*trackStart)(uint32_t waitForTrackedRequest, uint32_t loadingScreen);
    uint32_t (*pollHeadless)();
    bool (*runSplash)(bool installMode, bool image, bool repairOrUpdate, bool restartWithImage,
                      bool fqdn);
    void (*closeDialog)();
    void (*progress)(uint32_t* key, uint32_t* percent, uint32_t* remaining);
};
void MainCliTestSetPhase(const MainCliPhaseProcs* procs);
