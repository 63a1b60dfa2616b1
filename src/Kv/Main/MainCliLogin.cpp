/*
 * Builds the login record from the command line and the preferences, and wipes its password again.
 * Filling starts from an all-zero record. The e-mail and character name go through one helper that
 * prefers the option, while the display and sound settings come straight from the preferences. The
 * video override depends on three key queries, which a test can redirect by installing its own key
 * function.
 */
#include "Kv/Main/MainCli.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

namespace {

MainCliKeyProc s_mainCliKeyProc;

// An installed key function wins on every platform. Without one, builds other than Windows report
// no key as held, so safeVideoMode stays 0 there.
bool MainCliKeyHeld(uint32_t key) {
    if (s_mainCliKeyProc)
        return s_mainCliKeyProc(key);
#if defined(_WIN32)
    return OsInputGetAsyncKey(key);
#else
    return false;
#endif
}

// The option's text, else the preference's.
void MainCliOptionOrPref(char16_t* dest, uint32_t chars, uint32_t option, uint32_t pref) {
    const char16_t* text = ParamGetString(option);
    // Null and empty both count as not given, so an option passed with an empty text still yields
    // the stored one.
    if (!text || !text[0])
        text = PrefGetString(pref);
    ASSERT(text);
    // The limit counts characters, not bytes: 20 for the character name, whose field takes 40
    // bytes.
    StrCopy(dest, text, chars);
}

} // namespace

void MainCliTestSetKeyProc(MainCliKeyProc proc) {
    s_mainCliKeyProc = proc;
}

void MainCliFillLoginRecord(MainLoginRecord* record) {
    // Nothing below sets `reserved`, so this is what makes it 0.
    MemZero(record, sizeof(*record));
    record->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX) ? 1 : 0;
    record->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO) ? 1 : 0;
    MainCliOptionOrPref(record->email, MAIN_LOGIN_EMAIL_CHARS, PARAM_STRING_EMAIL,
                        PREF_STRING_EMAIL);
    // For this run only: the preference stays as it is.
    record->safeVideoMode =
        MainCliKeyHeld(KEY_ALT) && MainCliKeyHeld(KEY_CTRL) && MainCliKeyHeld(KEY_SHIFT);
    record->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS) ? 1 : 0;
    record->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS) ? 1 : 0;
    record->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D) ? 1 : 0;
    // Never from the preferences: a stored password would be a secret at rest.
    ParamGetString(PARAM_STRING_PASSWORD, record->password, MAIN_LOGIN_PASSWORD_CHARS);
    MainCliOptionOrPref(record->securityCharacterName, MAIN_LOGIN_CHARACTER_CHARS,
                        PARAM_STRING_CHARACTER, PREF_STRING_SECURITY_CHARACTER_NAME);
    record->reflections = uint32_t(PrefGetEnum(PREF_ENUM_REFLECTIONS));
    record->shadowQuality = uint32_t(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY));
    record->terrainQuality = uint32_t(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY));
    record->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    record->noLod = PrefGetFlag(PREF_FLAG_NO_LOD) ? 1 : 0;
    record->volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    record->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    record->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    record->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    record->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    record->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    record->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

void MainCliWipeLoginRecord(MainLoginRecord* record) {
    // The size is right because password is an array member: 256 characters of 2 bytes, 512 in
    // all. For a pointer, sizeof would cover only the pointer.
    MemWipe(record->password, sizeof(record->password));
}
