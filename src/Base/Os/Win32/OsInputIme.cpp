// The input-method layer: the choice between the text services and the input method
// manager, and the input method manager's side (loaded by name, every entry point
// optional). The IMM state is copied into data blocks queued with the window's
// records; the edit controls draw composition, candidates and reading themselves.
#include "Base/Os/Win32/OsInputIme.h"

#include "Base/Os/OsImeBlock.h"
#include "Base/Os/Win32/OsTsf.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Sizes the stack buffer in ImeReadVersionId. Version data larger than this is not read, and the
// input method then gets id 0.
constexpr uint32_t IME_VERSION_MAX_BYTES = 8192;
// Upper limit on the list size an input method may ask for (1 MiB). ImeBuildCandidates returns no
// block above it.
constexpr uint32_t IME_CANDIDATE_MAX_BYTES = 1u << 20;
// Compared only in ImeInit. Later layout changes compare with IME_LAYOUT_LEGACY, so a layout
// between the two values starts on the input method manager, but a change to it selects the text
// services.
constexpr uint32_t IME_LAYOUT_SERVICES_INIT = 0x20000000;
constexpr uint32_t IME_LAYOUT_LEGACY = 0xE0000000;

// Cached facts about the input method of one layout, filled by ImeGetInfo. They depend on the
// loaded entry points as well as the layout, so whoever reloads those must clear `valid`.
struct ImeInfo {
    HKL layout;
    bool valid;
    uint32_t index;
    uint32_t id;
    // True if the input method exports a reading function or its version id is in the table in
    // ImeGetInfo. It steers reading, candidate and notification handling.
    bool special;
};

// Everything that lives between ImeInit and ImeShutdown. Shutdown assigns a fresh value, so a new
// field needs no reset code of its own unless it owns something.
struct ImeModule {
    bool initialized;
    // Decided once in ImeInit, while servicesMode follows the layout. servicesMode can be true
    // only when this is true.
    bool servicesAvailable;
    bool servicesMode;
    // The last request made through ImeEnable or ImeDisable, kept so that layout and focus changes
    // can apply it again to whichever side is then in use.
    bool enabled;
    HKL layout; // last seen by the language change
    uint32_t codePage;
    uint8_t leadBytes[256];
    uint32_t numbered;
    uint32_t layoutFlag;
    // Set and cleared by ImeFilterMessage for candidate list 0. While it is true, private
    // notifications build no reading block.
    bool candidatesOpen;
    HWND window;
    // The context the window had before ImeSaveContext detached it. Null is a possible value,
    // which is why contextSaved exists as a separate flag.
    HIMC savedContext;
    bool contextSaved;
    HIMC ownContext;
    DWORD barStatus;
    bool barHidden;
    HMODULE imm;
    HMODULE imeDll;
    bool immLoaded;
    ImeImmProcs procs;
    ImeInfo info;
    // Exists from ImeInit to ImeShutdown. The message functions take a null pointer here to mean
    // that the layer is not running.
    ImeEditRecord* edit;
};

ImeModule s_ime;
IME_LANG s_imeCurLang;
// When set, this table replaces the loaded libraries, and the two values below replace the
// system's layout and the probe for text services.
const ImeImmProcs* s_imeTestProcs;
HKL s_imeTestLayout;
bool s_imeTestServices;

// A layout handle is pointer sized, but its meaning is in the low 32 bits: the language in the low
// word and the device in the high word.
uint32_t ImeLow32(HKL layout) {
    return uint32_t(uintptr_t(layout));
}

// The device number without the top three bits of the handle. For 0xE0080404 the high word is
// 0xE008 and the result is 8.
uint32_t ImeDeviceBits(HKL layout) {
    return (ImeLow32(layout) >> 16) & 0x1FFF;
}

HKL ImeCurrentLayout() {
    return s_imeTestProcs ? s_imeTestLayout : GetKeyboardLayout(0);
}

// An export that is not found leaves a null pointer, so callers test an entry before using it.
template <class Proc> void ImeLoadProc(Proc* proc, HMODULE module, const char* name) {
    *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Can be called repeatedly; only the first call after start or after ImeUnloadImm does work.
// servicesAvailable must be settled beforehand, because it decides whether the text services get
// switched off below.
bool ImeLoadImm() {
    if (s_ime.immLoaded)
        return true;
    if (s_imeTestProcs) {
        s_ime.procs = *s_imeTestProcs;
    } else {
        s_ime.imm = LoadLibraryA("imm32.dll");
        if (!s_ime.imm)
            return false;
        ImeImmProcs& p = s_ime.procs;
        HMODULE m = s_ime.imm;
        ImeLoadProc(&p.getContext, m, "ImmGetContext");
        ImeLoadProc(&p.releaseContext, m, "ImmReleaseContext");
        ImeLoadProc(&p.associateContext, m, "ImmAssociateContext");
        ImeLoadProc(&p.createContext, m, "ImmCreateContext");
        ImeLoadProc(&p.destroyContext, m, "ImmDestroyContext");
        ImeLoadProc(&p.lockIMC, m, "ImmLockIMC");
        ImeLoadProc(&p.unlockIMC, m, "ImmUnlockIMC");
        ImeLoadProc(&p.lockIMCC, m, "ImmLockIMCC");
        ImeLoadProc(&p.unlockIMCC, m, "ImmUnlockIMCC");
        ImeLoadProc(&p.getIMCCSize, m, "ImmGetIMCCSize");
        ImeLoadProc(&p.getConversionStatus, m, "ImmGetConversionStatus");
        ImeLoadProc(&p.getOpenStatus, m, "ImmGetOpenStatus");
        ImeLoadProc(&p.getCompositionStringW, m, "ImmGetCompositionStringW");
        ImeLoadProc(&p.getCandidateListW, m, "ImmGetCandidateListW");
        ImeLoadProc(&p.getIMEFileNameA, m, "ImmGetIMEFileNameA");
        ImeLoadProc(&p.getVirtualKey, m, "ImmGetVirtualKey");
        ImeLoadProc(&p.notifyIME, m, "ImmNotifyIME");
        ImeLoadProc(&p.disableTextFrameService, m, "ImmDisableTextFrameService");
        ImeLoadProc(&p.restoreToolbarWnd, m, "CtfImmRestoreToolbarWnd");
        ImeLoadProc(&p.hideToolbarWnd, m, "CtfImmHideToolbarWnd");
        // These two are exported by the input method's own library and not by imm32, so
        // ImeLoadReadingFunctions fills them for each layout.
        p.getReadingString = nullptr;
        p.showReadingWindow = nullptr;
        // Linked directly, but called through the table so that a test table can replace them.
        p.getFileVersionInfoSizeA = GetFileVersionInfoSizeA;
        p.getFileVersionInfoA = GetFileVersionInfoA;
    }
    s_ime.immLoaded = true;
    // Without text services in use, the text frame service is disabled for all threads of the
    // process (the argument -1) and the language toolbar is hidden.
    if (!s_ime.servicesAvailable) {
        if (s_ime.procs.disableTextFrameService)
            s_ime.procs.disableTextFrameService(DWORD(-1));
        if (s_ime.procs.hideToolbarWnd && s_ime.procs.restoreToolbarWnd) {
            DWORD status = s_ime.procs.hideToolbarWnd();
            // Only a status with bit 0 set is remembered for later restoring. With any other
            // status the hide call is undone at once and barHidden stays false.
            if (status & 1) {
                s_ime.barStatus = status;
                s_ime.barHidden = true;
            } else {
                s_ime.procs.restoreToolbarWnd(status);
            }
        }
    }
    return true;
}

// Contexts and the toolbar must be restored before this, as both need the entry points that are
// zeroed here. Zeroing also turns later calls into no-ops where the entry is tested, instead of
// jumps into an unloaded library.
void ImeUnloadImm() {
    if (s_ime.imeDll)
        FreeLibrary(s_ime.imeDll);
    if (s_ime.imm)
        FreeLibrary(s_ime.imm);
    s_ime.imeDll = nullptr;
    s_ime.imm = nullptr;
    s_ime.immLoaded = false;
    MemZero(&s_ime.procs, sizeof(s_ime.procs));
    s_ime.info.valid = false;
}

// The input method's file name (empty when unknown), always terminated.
void ImeGetFileName(HKL layout, char* name, uint32_t chars) {
    name[0] = 0;
    if (!s_ime.procs.getIMEFileNameA)
        return;
    UINT got = s_ime.procs.getIMEFileNameA(layout, name, chars);
    // A count that reaches the buffer size would put the terminator past the end, so the last
    // character is overwritten instead.
    name[got < chars ? got : chars - 1] = 0;
}

// Needs ImeLoadImm first, since the library name comes from one of its entry points. The cached
// info is dropped because `special` depends on whether a reading function was found.
void ImeLoadReadingFunctions(HKL layout) {
    s_ime.info.valid = false;
    if (s_imeTestProcs) {
        s_ime.procs.getReadingString = s_imeTestProcs->getReadingString;
        s_ime.procs.showReadingWindow = s_imeTestProcs->showReadingWindow;
        return;
    }
    char name[MAX_PATH];
    ImeGetFileName(layout, name, MAX_PATH);
    if (s_ime.imeDll)
        FreeLibrary(s_ime.imeDll);
    s_ime.imeDll = name[0] ? LoadLibraryA(name) : nullptr;
    s_ime.procs.getReadingString = nullptr;
    s_ime.procs.showReadingWindow = nullptr;
    if (s_ime.imeDll) {
        ImeLoadProc(&s_ime.procs.getReadingString, s_ime.imeDll, "GetReadingString");
        ImeLoadProc(&s_ime.procs.showReadingWindow, s_ime.imeDll, "ShowReadingWindow");
    }
}

// Any failure gives 0, which matches no entry in the tables of known ids.
uint32_t ImeReadVersionId(const char* fileName) {
    const ImeImmProcs& p = s_ime.procs;
    if (!fileName[0] || !p.getFileVersionInfoSizeA || !p.getFileVersionInfoA)
        return 0;
    DWORD handle = 0;
    DWORD size = p.getFileVersionInfoSizeA(fileName, &handle);
    if (!size || size > IME_VERSION_MAX_BYTES)
        return 0;
    // Four-byte alignment suits version data, which is laid out in 32-bit units.
    alignas(4) uint8_t block[IME_VERSION_MAX_BYTES];
    if (!p.getFileVersionInfoA(fileName, 0, size, block))
        return 0;
    return ImeVersionIdFromBlock(block, size);
}

// Compares at most `chars` characters, ignoring ASCII case, and succeeds early if both strings end
// together. With 5 it is a prefix test; with MAX_PATH it compares whole names.
bool ImeNameStarts(const char* name, const char* prefix, uint32_t chars) {
    for (uint32_t i = 0; i < chars; ++i) {
        char a = name[i], b = prefix[i];
        // Setting bit 0x20 makes the terminator look like a space, so the second test is needed to
        // tell the end of a string from a real space.
        if ((a | 0x20) != (b | 0x20) || (a == 0) != (b == 0))
            return false;
        if (!a)
            return true;
    }
    return true;
}

// Packs version and language the way ImePrivateHandled spells its cases: 4, 2, 0x0404 becomes
// 0x04020404.
uint32_t ImeMakeId(uint32_t major, uint32_t minor, uint32_t language) {
    return major << 24 | minor << 16 | language;
}

// Works from s_ime.layout, not from the system's current layout, so that field must be set first.
// The result is computed once per layout and reused until the layout changes or `valid` is
// cleared.
const ImeInfo& ImeGetInfo() {
    HKL layout = s_ime.layout;
    if (s_ime.info.valid && s_ime.info.layout == layout)
        return s_ime.info;
    ImeInfo& info = s_ime.info;
    // Marked valid before the details are known, so each early return below also leaves a cached
    // answer: index 0 for other languages, id 0 for unrecognized names.
    info = {layout, true, 0, 0, false};
    uint32_t language = ImeLow32(layout) & 0xFFFF;
    if (language != 0x0404 && language != 0x0804)
        return info;
    info.index = ImeDeviceBits(layout);
    char name[MAX_PATH];
    ImeGetFileName(layout, name, MAX_PATH);
    // Device numbers up to 5 are used as they are. A higher one is replaced if the file name is
    // recognized, and otherwise stays.
    if (info.index > 5) {
        static const struct {
            const char* name;
            uint32_t index;
        } s_imeNamedIndexes[] = {{"winabc.ime", 16},
                                 {"chenhu4.ime", 32},
                                 {"pyjj4.ime", 33},
                                 {"unispim.ime", 34},
                                 {"unispim5.ime", 34}};
        for (const auto& named : s_imeNamedIndexes) {
            // Only five characters are compared, so unispim.ime and unispim5.ime both match on
            // "unisp" and get 34, whatever follows in the name.
            if (ImeNameStarts(name, named.name, 5)) {
                info.index = named.index;
                break;
            }
        }
    }
    // The version is read if there is a reading function or the file name is one of the known
    // ones. Any other input method keeps id 0 and is not special.
    bool reading = s_ime.procs.getReadingString != nullptr;
    if (!reading) {
        static const char* const s_imeLegacyNames[] = {"TINTLGNT.IME", "CINTLGNT.IME",
                                                       "MSTCIPHA.IME", "PINTLGNT.IME",
                                                       "MSSCIPYA.IME", "IMSC40W.IME"};
        bool known = false;
        for (const char* legacy : s_imeLegacyNames)
            known = known || ImeNameStarts(name, legacy, MAX_PATH);
        if (!known)
            return info;
    }
    info.id = ImeReadVersionId(name);
    static const uint32_t s_imeSpecialIds[] = {
        ImeMakeId(4, 2, 0x0404), ImeMakeId(4, 3, 0x0404), ImeMakeId(4, 4, 0x0404),
        ImeMakeId(5, 0, 0x0404), ImeMakeId(5, 1, 0x0404), ImeMakeId(5, 2, 0x0404),
        ImeMakeId(6, 0, 0x0404), ImeMakeId(4, 1, 0x0804), ImeMakeId(4, 2, 0x0804),
        ImeMakeId(5, 3, 0x0804), ImeMakeId(6, 0, 0x0804)};
    // A reading function alone is enough to be special; the id table adds known versions that lack
    // one.
    info.special = reading;
    for (uint32_t id : s_imeSpecialIds)
        info.special = info.special || info.id == id;
    return info;
}

// Maps the device number to the mode reported in state messages: 1 to 9 unchanged, 31 to 10, 32 to
// 11, everything else 0.
uint32_t ImeGetChtMode() {
    ASSERT_MSG(s_imeCurLang == IME_LANG_CHT, "s_imeCurLang == IME_LANG_CHT");
    uint32_t d = ImeDeviceBits(s_ime.layout);
    if (d >= 1 && d <= 9)
        return d;
    return d == 31 ? 10 : d == 32 ? 11 : 0;
}

// The Simplified Chinese counterpart works from the index in ImeGetInfo, which may come from the
// file name. winabc.ime, for example, has index 16 there and reports mode 4, the same as index 4.
uint32_t ImeGetChsMode() {
    ASSERT_MSG(s_imeCurLang == IME_LANG_CHS, "s_imeCurLang == IME_LANG_CHS");
    uint32_t i = ImeGetInfo().index;
    if (i >= 1 && i <= 5)
        return i;
    switch (i) {
    case 14:
        return 6;
    case 16:
        return 4;
    case 33:
        return 7;
    case 34:
        return 8;
    default:
        return 0;
    }
}

// Open status and conversion mode of the window's context; false without one.
bool ImeGetStatus(HWND window, bool* open, DWORD* conversion) {
    const ImeImmProcs& p = s_ime.procs;
    *open = false;
    *conversion = 0;
    HIMC context = p.getContext ? p.getContext(window) : nullptr;
    if (!context)
        return false;
    *open = p.getOpenStatus && p.getOpenStatus(context);
    DWORD sentence = 0;
    if (p.getConversionStatus)
        p.getConversionStatus(context, conversion, &sentence);
    if (p.releaseContext)
        p.releaseContext(window, context);
    return true;
}

void ImeStateMsg(bool open, DWORD conversion, OsMsg* osMsg) {
    bool chinaKorea = s_imeCurLang == IME_LANG_KOR || s_imeCurLang == IME_LANG_CHT ||
                      s_imeCurLang == IME_LANG_CHS;
    // For Chinese and Korean an open input method without the native bit is in alphanumeric input,
    // so it is reported as closed. Japanese is left out of this rule.
    if (chinaKorea && !(conversion & IME_CMODE_NATIVE))
        open = false;
    uint32_t mode = 0;
    if (s_imeCurLang == IME_LANG_CHT)
        mode = ImeGetChtMode();
    else if (s_imeCurLang == IME_LANG_CHS)
        mode = ImeGetChsMode();
    osMsg->type = OS_MSG_IME_STATE;
    osMsg->x = 0;
    // Open is 1 in the low half, with the mode in the high half: mode 8 gives 0x80001. Closed is
    // plain 0, so the mode is not sent then.
    osMsg->value = open ? 1 + (mode << 16) : 0;
    osMsg->flags = s_imeCurLang;
}

void ImeSetLanguage(HKL layout) {
    // Stored first because ImeGetInfo, called below for Simplified Chinese, looks up this field.
    s_ime.layout = layout;
    s_ime.layoutFlag = 1;
    uint32_t langId = ImeLow32(layout) & 0xFFFF;
    // The low ten bits are the primary language and the rest is the sublanguage. 0x0804 splits
    // into 4 (Chinese) and 2 (Simplified), 0x0404 into 4 and 1 (Traditional).
    uint32_t primary = langId & 0x3FF;
    uint32_t sub = langId >> 10;
    s_imeCurLang = IME_LANG_NONE;
    if (primary == LANG_CHINESE) {
        s_ime.numbered = 1;
        if (sub == SUBLANG_CHINESE_TRADITIONAL) {
            s_imeCurLang = IME_LANG_CHT;
            if (ImeDeviceBits(layout) == 6)
                s_ime.layoutFlag = 0;
        } else if (sub == SUBLANG_CHINESE_SIMPLIFIED) {
            s_imeCurLang = IME_LANG_CHS;
            // Candidates count as numbered for Chinese, except with a special Simplified input
            // method. ImeBuildCandidates passes the flag on as a rule.
            if (ImeGetInfo().special)
                s_ime.numbered = 0;
        }
    } else if (primary == LANG_JAPANESE) {
        s_imeCurLang = IME_LANG_JPN;
        s_ime.numbered = 1;
    } else if (primary == LANG_KOREAN) {
        s_imeCurLang = IME_LANG_KOR;
        s_ime.numbered = 0;
    }
    char text[8] = {};
    uint32_t codePage = 0;
    // The locale gives its ANSI code page as decimal text, which is parsed here. On failure the
    // code page stays 0.
    if (GetLocaleInfoA(MAKELCID(langId, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, text,
                       sizeof(text)))
        codePage = StrToUnsigned(text, nullptr, 10);
    // The 256-entry table is rebuilt only when the code page differs, so switching between layouts
    // that share one costs nothing.
    if (codePage != s_ime.codePage) {
        s_ime.codePage = codePage;
        for (uint32_t i = 0; i < 256; ++i)
            s_ime.leadBytes[i] = IsDBCSLeadByteEx(codePage, BYTE(i)) != 0;
    }
}

// The language is updated even if the window has no context. In that case there is no status to
// report and the result is false.
bool ImeOnLanguageChange(HWND window, HKL layout, OsMsg* osMsg) {
    bool open;
    DWORD conversion;
    bool have = ImeGetStatus(window, &open, &conversion);
    if (layout != s_ime.layout)
        ImeSetLanguage(layout);
    if (!have)
        return false;
    ImeStateMsg(open, conversion, osMsg);
    return true;
}

bool ImeIsPopup(HWND window) {
    return (GetWindowLongA(window, GWL_STYLE) & WS_POPUP) != 0;
}

// Decides whether a typed character is also queued as an input method character. It needs a layout
// with one of the top three bits set and an input method that is not special; held keys and the
// input method's state then narrow it down.
bool ImeCheckChsChar(HWND window, uint32_t character) {
    const ImeInfo& info = ImeGetInfo();
    if (!(ImeLow32(s_ime.layout) & 0xE0000000) || info.special)
        return false;
    if (info.index == 33 || info.index == 34 || GetKeyState(VK_SHIFT) < 0)
        return false;
    if (info.index == 4 || info.index == 5) {
        // The offset turns a character into its numeric keypad key: '*' (0x2A) plus 64 is 0x6A,
        // VK_MULTIPLY, and '/' gives VK_DIVIDE. If that key is down, the character came from the
        // keypad and is left alone.
        if (character >= '*' && character <= '/' && GetKeyState(int(character + 64)) < 0)
            return false;
        // The same test for digits: '0' (0x30) plus 48 is 0x60, VK_NUMPAD0. It applies to index 5
        // only.
        if (info.index == 5 && character >= '0' && character <= '9' &&
            GetKeyState(int(character + 48)) < 0)
            return false;
    }
    // The low bit is the Caps Lock toggle. For index 4 it settles the matter before the open
    // status is asked for.
    if (info.index == 4 && (GetKeyState(VK_CAPITAL) & 1))
        return true;
    bool open;
    DWORD conversion;
    return ImeGetStatus(window, &open, &conversion) && open && conversion != 0x500;
}

// Units of a composition string (at most 255) read into `text`.
uint32_t ImeReadString(HIMC context, DWORD which, char16_t* text) {
    if (!s_ime.procs.getCompositionStringW)
        return 0;
    // The size passed and the size returned are in bytes, hence the factor of 2. `text` must hold
    // IME_MAX_STRING units, and no terminator is added.
    LONG bytes = s_ime.procs.getCompositionStringW(context, which, text, IME_MAX_STRING * 2);
    if (bytes <= 0)
        return 0;
    uint32_t units = uint32_t(bytes) / 2;
    return units < IME_MAX_STRING ? units : IME_MAX_STRING;
}

// Records the clauses of a Japanese composition as ranges in the edit text. The input method gives
// boundaries, one more than there are clauses: with compStart 10, offsets 0, 2, 5 become the
// ranges 10 to 12 and 12 to 15.
void ImeGetClauses(HIMC context, uint32_t length) {
    ImeEditRecord& edit = *s_ime.edit;
    edit.clauseCount = 0;
    if (!s_ime.procs.getCompositionStringW)
        return;
    DWORD offsets[IME_MAX_CLAUSES + 1];
    uint8_t attributes[IME_MAX_STRING];
    LONG offsetBytes =
        s_ime.procs.getCompositionStringW(context, GCS_COMPCLAUSE, offsets, sizeof(offsets));
    LONG attributeBytes =
        s_ime.procs.getCompositionStringW(context, GCS_COMPATTR, attributes, sizeof(attributes));
    // Eight bytes are two offsets, the least that describes one clause. Errors come back negative
    // and stop here as well.
    if (offsetBytes < 8 || attributeBytes <= 0)
        return;
    uint32_t offsetCount = uint32_t(offsetBytes) / 4;
    if (offsetCount > IME_MAX_CLAUSES + 1)
        offsetCount = IME_MAX_CLAUSES + 1;
    uint32_t attributeCount = uint32_t(attributeBytes);
    if (attributeCount > sizeof(attributes))
        attributeCount = sizeof(attributes);
    for (uint32_t k = 0; k + 1 < offsetCount; ++k) {
        // Offsets beyond the inserted length are cut to it, so no clause reaches past the
        // composition.
        uint32_t start = offsets[k] < length ? offsets[k] : length;
        uint32_t end = offsets[k + 1] < length ? offsets[k + 1] : length;
        if (start >= attributeCount)
            break;
        // The attribute of a clause's first character stands for the whole clause. Values 0 to 5
        // are kept and larger ones become IME_ATTR_OTHER.
        uint32_t attribute = attributes[start];
        edit.clauses[edit.clauseCount++] = {edit.compStart + start, edit.compStart + end,
                                            attribute <= 5 ? attribute : IME_ATTR_OTHER};
    }
}

// One message can carry both a finished string and a new composition. The finished one is handled
// first, so that the new composition starts behind it.
void ImeOnComposition(const OsInputRecord* record) {
    uint32_t flags = uint32_t(record->lParam);
    if (!(flags & (GCS_RESULTSTR | GCS_COMPSTR)) || !s_ime.procs.getContext)
        return;
    HIMC context = s_ime.procs.getContext(record->window);
    if (!context)
        return;
    ImeEditRecord& edit = *s_ime.edit;
    char16_t text[IME_MAX_STRING];
    if (flags & GCS_RESULTSTR) {
        uint32_t units = ImeReadString(context, GCS_RESULTSTR, text);
        edit.ReplaceComposition(text, units);
        // Collapsing the range to its end keeps the committed text from being replaced by the next
        // composition.
        edit.compStart = edit.compEnd;
        edit.composing = 0;
    }
    if (flags & GCS_COMPSTR) {
        uint32_t units = ImeReadString(context, GCS_COMPSTR, text);
        if (s_imeCurLang == IME_LANG_CHT && !ImeGetInfo().special) {
            // These input methods type their reading as the composition.
            OsInputRecord reading = {record->window, OS_INPUT_MSG_IME_READING, 0, 0,
                                     ImeBuildReadingBlock(text, units, true, ~0u)};
            // The block travels with the queued record. ImeTranslateMessage later passes it on as
            // the message's data.
            OsInputPostMessage(&reading);
        } else {
            // The count returned replaces the one read, and bounds both the cursor and the clauses
            // below.
            units = edit.ReplaceComposition(text, units);
            // For GCS_CURSORPOS the position is the return value itself. An error counts as 0, and
            // a position past the text is cut to its end: 5 in a string of 3 units gives 3.
            LONG cursor = s_ime.procs.getCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
            uint32_t at = cursor > 0 ? uint32_t(cursor) : 0;
            edit.cursor = edit.compStart + (at < units ? at : units);
            edit.composing = 1;
            edit.korean = s_imeCurLang == IME_LANG_KOR;
            if (s_imeCurLang == IME_LANG_JPN)
                ImeGetClauses(context, units);
            else
                edit.clauseCount = 0;
        }
    }
    if (s_ime.procs.releaseContext)
        s_ime.procs.releaseContext(record->window, context);
}

// Builds the block for candidate list 0, or returns null if there is no context, no list or one
// over the size limit. The caller owns the block.
void* ImeBuildCandidates(HWND window) {
    const ImeImmProcs& p = s_ime.procs;
    if (!p.getContext || !p.getCandidateListW)
        return nullptr;
    HIMC context = p.getContext(window);
    if (!context)
        return nullptr;
    void* block = nullptr;
    // A call without a buffer returns the size needed; the second call fills a buffer of that
    // size.
    DWORD size = p.getCandidateListW(context, 0, nullptr, 0);
    if (size && size <= IME_CANDIDATE_MAX_BYTES) {
        void* list = MemAlloc(size, MEM_FLAG_ZERO);
        DWORD got = p.getCandidateListW(context, 0, static_cast<CANDIDATELIST*>(list), size);
        const ImeInfo& info = ImeGetInfo();
        bool chinese = s_imeCurLang == IME_LANG_CHT || s_imeCurLang == IME_LANG_CHS;
        ImeCandidateRules rules;
        rules.numbered = s_ime.numbered;
        rules.layout = s_ime.layoutFlag;
        // The selection is not shown for Korean, nor for Chinese input methods that are not
        // special.
        rules.showSelection = !(s_imeCurLang == IME_LANG_KOR || (chinese && !info.special));
        rules.alignToSelection = s_imeCurLang == IME_LANG_JPN;
        rules.pageByLength = s_imeCurLang == IME_LANG_CHS && (info.special || info.index == 4);
        // The count returned by the second call may differ from the size asked for, so the smaller
        // of the two limits what is parsed.
        if (got)
            block = ImeBuildCandidateBlock(ImeCandidateList(list, got < size ? got : size), rules);
        MemFree(list);
    }
    if (p.releaseContext)
        p.releaseContext(window, context);
    return block;
}

// Only through the input method's own reading function; the private context data of
// older input methods is not read.
void* ImeBuildReading(HWND window) {
    const ImeImmProcs& p = s_ime.procs;
    if (!p.getReadingString || !p.getContext)
        return nullptr;
    HIMC context = p.getContext(window);
    if (!context)
        return nullptr;
    // One unit longer than the size passed on and zeroed, so the text stays terminated even at
    // full length.
    WCHAR text[IME_MAX_STRING + 1] = {};
    INT error = -1;
    BOOL vertical = FALSE;
    UINT maxLength = 0;
    UINT length = p.getReadingString(context, IME_MAX_STRING, text, &error, &vertical, &maxLength);
    if (length > IME_MAX_STRING)
        length = IME_MAX_STRING;
    // An error position outside the text becomes ~0u, the same value ImeOnComposition passes when
    // there is none. With length 3, position 2 is kept and 3 is not.
    uint32_t errorPos = error >= 0 && UINT(error) < length ? uint32_t(error) : ~0u;
    void* block = ImeBuildReadingBlock(reinterpret_cast<const char16_t*>(text), length, !vertical,
                                       errorPos);
    if (p.releaseContext)
        p.releaseContext(window, context);
    return block;
}

// Lists the same ids as the table in ImeGetInfo, so the two must change together. An input method
// that is special only through its reading function gets false here.
bool ImePrivateHandled(uint32_t id, intptr_t lParam) {
    switch (id) {
    case 0x04010804:
    case 0x04020404:
    case 0x04020804:
    case 0x04030404:
    case 0x04040404:
        return lParam == 1 || lParam == 2;
    case 0x05000404:
    case 0x05010404:
    case 0x05020404:
    case 0x05030804:
    case 0x06000404:
    case 0x06000804:
        return lParam == 16 || lParam == 17 || lParam == 26 || lParam == 27 || lParam == 28;
    default:
        return false;
    }
}

void ImeAssociate(HIMC context) {
    if (s_ime.procs.associateContext && s_ime.window)
        s_ime.procs.associateContext(s_ime.window, context);
}

// Takes the context away from the window and keeps it for ImeRestoreContext. Only the first call
// may store it; a second would record whatever this layer had associated in the meantime.
void ImeSaveContext() {
    if (s_ime.contextSaved || !s_ime.procs.associateContext || !s_ime.window)
        return;
    s_ime.savedContext = s_ime.procs.associateContext(s_ime.window, nullptr);
    s_ime.contextSaved = true;
}

// Must run before ImeDestroyOwnContext, or the window would still be tied to a destroyed context,
// and before ImeUnloadImm, which clears the entry point used here.
void ImeRestoreContext() {
    if (!s_ime.contextSaved)
        return;
    ImeAssociate(s_ime.savedContext);
    s_ime.contextSaved = false;
    s_ime.savedContext = nullptr;
}

void ImeDestroyOwnContext() {
    if (s_ime.ownContext && s_ime.procs.destroyContext)
        s_ime.procs.destroyContext(s_ime.ownContext);
    s_ime.ownContext = nullptr;
}

// Chooses the side that serves the new layout. With text services available, a layout below
// IME_LAYOUT_LEGACY goes to them and no message results; any other layout uses the input method
// manager and may yield a state message.
bool ImeOnLayoutChange(const OsInputRecord* record, OsMsg* osMsg) {
    HKL layout = reinterpret_cast<HKL>(record->lParam);
    if (s_imeTestProcs)
        s_imeTestLayout = layout;
    if (s_ime.servicesAvailable) {
        if (ImeLow32(layout) < IME_LAYOUT_LEGACY) {
            if (!s_ime.servicesMode) {
                // The input method manager side is taken down only on the switch itself, not on
                // each change between two service layouts.
                s_ime.servicesMode = true;
                ImeRestoreContext();
                ImeDestroyOwnContext();
                ImeUnloadImm();
            }
            if (s_ime.enabled)
                CtfActivate();
            else
                CtfDeactivate();
            return false;
        }
        s_ime.servicesMode = false;
        // Entry points first, then the window's own context is saved, and only then is ours
        // created and associated. An existing context of ours is reused.
        ImeLoadImm();
        ImeSaveContext();
        if (!s_ime.ownContext && s_ime.procs.createContext)
            s_ime.ownContext = s_ime.procs.createContext();
        ImeAssociate(s_ime.enabled ? s_ime.ownContext : nullptr);
    }
    // Comes before ImeOnLanguageChange, which reads the input method's info, and that depends on
    // these functions.
    ImeLoadReadingFunctions(layout);
    if (s_ime.procs.showReadingWindow && s_ime.procs.getContext) {
        HIMC context = s_ime.procs.getContext(record->window);
        if (context) {
            // Turns off the input method's own reading window, since the edit controls draw the
            // reading.
            s_ime.procs.showReadingWindow(context, FALSE);
            if (s_ime.procs.releaseContext)
                s_ime.procs.releaseContext(record->window, context);
        }
    }
    return ImeOnLanguageChange(record->window, layout, osMsg);
}

// Addresses the context created by this layer, and does nothing until there is one.
void ImeNotify(DWORD action, DWORD index, DWORD value) {
    if (s_ime.procs.notifyIME && s_ime.ownContext)
        s_ime.procs.notifyIME(s_ime.ownContext, action, index, value);
}

void ImePressKey(BYTE vKey) {
    keybd_event(vKey, 0, 0, 0);
    keybd_event(vKey, 0, KEYEVENTF_KEYUP, 0);
}

} // namespace

// The same mapping as in ImeSetLanguage, without touching any state. Chinese other than
// Traditional or Simplified gives none: 0x0C04 has sublanguage 3.
uint32_t ImeLanguageOf(uint32_t langId) {
    uint32_t primary = langId & 0x3FF;
    uint32_t sub = langId >> 10;
    if (primary == LANG_CHINESE) {
        if (sub == SUBLANG_CHINESE_TRADITIONAL)
            return IME_LANG_CHT;
        return sub == SUBLANG_CHINESE_SIMPLIFIED ? IME_LANG_CHS : IME_LANG_NONE;
    }
    if (primary == LANG_JAPANESE)
        return IME_LANG_JPN;
    return primary == LANG_KOREAN ? IME_LANG_KOR : IME_LANG_NONE;
}

// Leaves s_ime.layout and the language unset. They are filled by the first language change message
// or by the window's activation through WM_IME_SETCONTEXT.
void ImeInit() {
    if (s_ime.initialized)
        return;
    s_ime.initialized = true;
    HKL layout = ImeCurrentLayout();
    // The low byte is the major Windows version. Below 6 the text services are not tried at all.
    bool atLeast6 = (GetVersion() & 0xFF) >= 6;
    if (s_imeTestProcs)
        s_ime.servicesAvailable = s_imeTestServices;
    else if (atLeast6)
        s_ime.servicesAvailable = CtfInit();
    if (s_ime.servicesAvailable)
        s_ime.servicesMode = ImeLow32(layout) < IME_LAYOUT_SERVICES_INIT;
    if (!s_ime.servicesMode) {
        ImeLoadImm();
        ImeLoadReadingFunctions(layout);
    }
    s_ime.edit = new ImeEditRecord;
}

// Needs ImeInit first. On the input method manager side, saving the context also detaches it, so
// the window has no input method until ImeEnable associates ours.
void ImeAttachWindow(HWND window) {
    s_ime.window = window;
    if (s_ime.servicesAvailable && !s_imeTestProcs)
        CtfAttach(window);
    if (!s_ime.servicesMode) {
        ImeSaveContext();
        if (!s_ime.ownContext && s_ime.procs.createContext)
            s_ime.ownContext = s_ime.procs.createContext();
    }
}

// The order matters: the window's context goes back before ours is destroyed, and the toolbar is
// restored while its entry point is still loaded. The final reset lets ImeInit run again.
void ImeShutdown(HWND) {
    if (!s_ime.initialized)
        return;
    ImeRestoreContext();
    if (s_ime.servicesAvailable && !s_imeTestProcs)
        CtfShutdown();
    ImeDestroyOwnContext();
    delete s_ime.edit;
    s_ime.edit = nullptr;
    if (s_ime.barHidden && s_ime.procs.restoreToolbarWnd)
        s_ime.procs.restoreToolbarWnd(s_ime.barStatus);
    ImeUnloadImm();
    s_ime = ImeModule{};
    s_imeCurLang = IME_LANG_NONE;
}

void ImeOnDisplayModeChange(bool fullScreen) {
    CtfSetNativeUi(!fullScreen);
}

void ImeEnable(HWND) {
    if (s_ime.servicesMode)
        CtfActivate();
    else
        ImeAssociate(s_ime.ownContext);
    // The flag is also what later layout and focus changes consult, so it is set in either mode.
    s_ime.enabled = true;
}

void ImeDisable(HWND) {
    if (s_ime.servicesMode)
        CtfDeactivate();
    else
        ImeAssociate(nullptr);
    s_ime.enabled = false;
}

// The text services take no list index, so it is used only for the input method manager.
void ImeCancelCandidates(HWND, uint32_t index) {
    if (s_ime.servicesMode)
        CtfCancelCandidates();
    else
        ImeNotify(NI_CLOSECANDIDATE, index, 0);
}

void ImeSelectCandidate(HWND, uint32_t index, uint32_t which) {
    if (s_ime.servicesMode)
        CtfSelectCandidate(which);
    else
        ImeNotify(NI_SELECTCANDIDATESTR, index, which);
}

// Has no effect with the text services. Otherwise the candidate is selected first and then made
// the start of the page.
void ImeSelectCandidatePage(HWND, uint32_t index, uint32_t which) {
    if (s_ime.servicesMode)
        return;
    ImeNotify(NI_SELECTCANDIDATESTR, index, which);
    ImeNotify(NI_SETCANDIDATE_PAGESTART, index, which);
}

void ImeCancelComposition(HWND) {
    if (s_ime.servicesMode)
        CtfCancelComposition();
    else
        ImeNotify(NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

// CPS_COMPLETE turns the composition into the result string, while CPS_CANCEL in the function
// above discards it.
void ImeCompleteComposition(HWND) {
    if (s_ime.servicesMode)
        CtfCompleteComposition();
    else
        ImeNotify(NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
}

// The first of two steps for a record. It reads the input method's state and attaches blocks to
// record->extra; ImeTranslateMessage then makes the message and takes over or frees the block.
int ImeFilterMessage(OsInputRecord* record) {
    if (!s_ime.edit || s_ime.servicesMode)
        return 0;
    switch (record->message) {
    case WM_CHAR:
        if (s_imeCurLang == IME_LANG_CHS && ImeCheckChsChar(record->window, uint32_t(record->wParam))) {
            OsInputRecord imeChar = {record->window, OS_INPUT_MSG_IME_CHAR, record->wParam,
                                     record->lParam, nullptr};
            // The typed character itself is left as it is; this queues a second record beside it.
            OsInputPostMessage(&imeChar);
        }
        return 0;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        return 1;
    case WM_IME_COMPOSITION:
        ImeOnComposition(record);
        return 1;
    case WM_IME_SETCONTEXT:
        return ImeIsPopup(record->window);
    case WM_IME_NOTIFY:
        switch (record->wParam) {
        case IMN_CLOSESTATUSWINDOW:
        case IMN_OPENSTATUSWINDOW:
        case IMN_SETCONVERSIONMODE:
        case IMN_SETOPENSTATUS:
            return ImeIsPopup(record->window);
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
            // The parameter is a bit mask of candidate lists, and 1 means list 0 alone, the one
            // ImeBuildCandidates reads.
            if (record->lParam != 1)
                return 0;
            s_ime.candidatesOpen = true;
            record->extra = ImeBuildCandidates(record->window);
            return record->extra != nullptr;
        case IMN_CLOSECANDIDATE:
            if (record->lParam != 1)
                return 0;
            s_ime.candidatesOpen = false;
            return !(s_imeCurLang == IME_LANG_CHS && ImeGetInfo().index == 16);
        case IMN_PRIVATE: {
            const ImeInfo& info = ImeGetInfo();
            if (!info.special)
                return 0;
            // While candidates are open no reading is built, though the notification is still
            // judged by ImePrivateHandled.
            if (!s_ime.candidatesOpen)
                record->extra = ImeBuildReading(record->window);
            return ImePrivateHandled(info.id, record->lParam);
        }
        default:
            return 1;
        }
    default:
        return 0;
    }
}

// Consumes record->extra in every case: it becomes osMsg->data or is freed. The type may be set
// even when the result is false, so callers must go by the result.
bool ImeTranslateMessage(const OsInputRecord* record, OsMsg* osMsg) {
    ASSERT_MSG(osMsg, "osMsg");
    bool handedOn = false;
    bool result = false;
    // Handled in both modes, because this message is what switches between them.
    if (s_ime.edit && record->message == WM_INPUTLANGCHANGE) {
        result = ImeOnLayoutChange(record, osMsg);
    } else if (s_ime.edit && !s_ime.servicesMode) {
        ImeEditRecord& edit = *s_ime.edit;
        switch (record->message) {
        case WM_IME_ENDCOMPOSITION:
            // The composition is over, so its range collapses to the end. The case below then
            // sends a block built from the emptied state.
            edit.compStart = edit.compEnd;
            edit.cursor = edit.composing = edit.korean = edit.clauseCount = 0;
            [[fallthrough]];
        case WM_IME_COMPOSITION:
            osMsg->type = OS_MSG_IME_COMPOSITION;
            osMsg->data = ImeBuildEditCompositionBlock(edit);
            result = true;
            break;
        case WM_IME_SETCONTEXT:
            // A nonzero wParam means the window is being activated. The layout may have changed
            // meanwhile, so it is checked again.
            if (record->wParam)
                result = ImeOnLanguageChange(record->window, ImeCurrentLayout(), osMsg);
            break;
        case OS_INPUT_MSG_IME_READING:
            result = handedOn = record->extra != nullptr;
            osMsg->type = OS_MSG_IME_READING;
            break;
        case WM_IME_NOTIFY:
            switch (record->wParam) {
            case IMN_CHANGECANDIDATE:
            case IMN_OPENCANDIDATE:
                // A record without a block produces no message.
                result = handedOn = record->extra != nullptr;
                osMsg->type = record->wParam == IMN_CHANGECANDIDATE ? OS_MSG_IME_CANDIDATE_UPDATE
                                                                     : OS_MSG_IME_CANDIDATE_OPEN;
                break;
            case IMN_CLOSECANDIDATE:
                osMsg->type = OS_MSG_IME_CANDIDATE_CLOSE;
                result = true;
                break;
            case IMN_SETCONVERSIONMODE:
            case IMN_SETOPENSTATUS: {
                bool open;
                DWORD conversion;
                if (ImeGetStatus(record->window, &open, &conversion)) {
                    ImeStateMsg(open, conversion, osMsg);
                    result = true;
                }
                break;
            }
            case IMN_PRIVATE:
                result = handedOn = record->extra != nullptr;
                osMsg->type = OS_MSG_IME_READING;
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    if (handedOn)
        osMsg->data = record->extra;
    else
        MemFree(record->extra);
    return result;
}

// Turns records queued by the text services into messages. A block either moves to osMsg->data or
// is freed here, whichever way the function ends.
bool ImeTranslateServiceMessage(const OsInputRecord* record, OsMsg* osMsg) {
    ASSERT_MSG(osMsg, "osMsg");
    void* data = record->extra;
    switch (record->message) {
    case OS_INPUT_MSG_IME_SERVICE_FIRST: // a prepared record
        if (!data)
            return false;
        MemCopy(osMsg, data, sizeof(*osMsg));
        // The copied record's data field is cleared, so this kind of message carries no block.
        osMsg->data = nullptr;
        MemFree(data);
        return true;
    case OS_INPUT_MSG_IME_SERVICE_FIRST + 4:
        osMsg->type = OS_MSG_IME_CANDIDATE_CLOSE;
        MemFree(data);
        return true;
    case OS_INPUT_MSG_IME_SERVICE_FIRST + 6:
        osMsg->type = OS_MSG_IME_READING_CLOSE;
        MemFree(data);
        return true;
    default:
        break;
    }
    // The remaining kinds all carry a block, so one without it gives no message.
    if (!data)
        return false;
    switch (record->message) {
    case OS_INPUT_MSG_IME_SERVICE_FIRST + 1:
        osMsg->type = OS_MSG_IME_COMPOSITION;
        break;
    case OS_INPUT_MSG_IME_SERVICE_FIRST + 2:
        osMsg->type = OS_MSG_IME_CANDIDATE_OPEN;
        break;
    case OS_INPUT_MSG_IME_SERVICE_FIRST + 3:
        osMsg->type = OS_MSG_IME_CANDIDATE_UPDATE;
        break;
    case OS_INPUT_MSG_IME_SERVICE_FIRST + 5:
        osMsg->type = OS_MSG_IME_READING;
        break;
    default:
        MemFree(data);
        return false;
    }
    osMsg->data = data;
    return true;
}

// The toolbar is hidden again on focus and restored on its loss. barHidden stays true through
// both, so the pair can repeat.
void ImeOnSetFocus(HWND) {
    CtfSetFocused(true);
    if (s_ime.servicesMode) {
        if (s_ime.enabled)
            CtfActivate();
        else
            CtfDeactivate();
    } else if (s_ime.barHidden && s_ime.procs.hideToolbarWnd) {
        s_ime.procs.hideToolbarWnd();
    }
}

void ImeOnKillFocus() {
    CtfSetFocused(false);
    if (!s_ime.servicesMode && s_ime.barHidden && s_ime.procs.restoreToolbarWnd)
        s_ime.procs.restoreToolbarWnd(s_ime.barStatus);
}

// False with a test table even in services mode.
bool ImeServicesActive() {
    return s_ime.servicesMode && !s_imeTestProcs;
}

bool ImeServicesPeekMessage(MSG* msg) {
    return CtfPeekMessage(msg);
}

BOOL ImeServicesGetMessage(MSG* msg) {
    return CtfGetMessage(msg);
}

bool ImeServicesEatKey(const MSG* msg) {
    return CtfEatKey(msg);
}

// Gives 0 when the entry point is not loaded, as after a switch to the text services.
uint32_t ImeGetVirtualKey(HWND window) {
    return s_ime.procs.getVirtualKey ? s_ime.procs.getVirtualKey(window) : 0;
}

// Paging is done by simulating the Page Down key, so it reaches whatever has the keyboard focus.
void ImeNextPage() {
    ImePressKey(VK_NEXT);
}

void ImePrevPage() {
    ImePressKey(VK_PRIOR);
}

// Both sides keep a text of their own, so the call goes to the one in use. Before ImeInit it is
// dropped.
void ImeSetText(const char16_t* text, uint32_t count) {
    if (s_ime.servicesMode)
        CtfSetText(text, count);
    else if (s_ime.edit)
        s_ime.edit->SetText(text, count);
}

void ImeSetCaretRect(int left, int top, int right, int bottom) {
    if (s_ime.servicesMode)
        CtfSetCaretRect(left, top, right, bottom);
}

void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (s_ime.servicesMode) {
        CtfSetSelection(caret, start, end);
    } else if (s_ime.edit) {
        // The selection is stored as the composition range, from which ImeOnComposition then
        // works.
        s_ime.edit->cursor = caret;
        s_ime.edit->compStart = start;
        s_ime.edit->compEnd = end;
    }
}

// Call before ImeInit, which reads all three values. The table must stay alive, as the reading
// functions are fetched from it again on layout changes.
void ImeTestSetImmProcs(const ImeImmProcs* procs, HKL layout, bool servicesAvailable) {
    s_imeTestProcs = procs;
    s_imeTestLayout = layout;
    s_imeTestServices = servicesAvailable;
}

uint32_t ImeTestGetLanguage() {
    return s_imeCurLang;
}

HIMC ImeTestGetOwnContext() {
    return s_ime.ownContext;
}

bool ImeTestCandidatesOpen() {
    return s_ime.candidatesOpen;
}

void ImeTestGetEdit(uint32_t* start, uint32_t* end, uint32_t* cursor, const char16_t** text,
                    uint32_t* count) {
    // Stands in for the text when there is no edit record: a single zero unit, hence the count of
    // 1 below.
    static const char16_t s_imeNoText[1] = {};
    const ImeEditRecord* edit = s_ime.edit;
    *start = edit ? edit->compStart : 0;
    *end = edit ? edit->compEnd : 0;
    *cursor = edit ? edit->cursor : 0;
    *text = edit ? edit->text.Ptr() : s_imeNoText;
    *count = edit ? edit->text.Count() : 1;
}
