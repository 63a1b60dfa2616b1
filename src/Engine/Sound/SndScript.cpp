// Sound scripts: the loader, the execution contexts and the stack machine.
#include "Engine/Sound/SndScript.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include <new>

namespace {

// Loads sound scripts from RIFF files into code objects and runs them in contexts, each a small
// stack machine. SndScriptRun steps a context until it waits, ends or reaches the instruction
// limit, and tells the caller when to call again. Instructions gather parameters in the context's
// SndInfo, which a play uses and then resets. Sounds, music and shared keys are reached through
// the s_scriptHost table, which SndScriptSetHost can replace. A context holds its own reference to
// the code, so several can run the same script, and it owns the handles of what it started.
constexpr uint32_t SND_SCRIPT_PATH_CHARS = 260;
constexpr uint32_t SND_SCRIPT_SOUND_GROWTH = 64;
constexpr int32_t SND_SCRIPT_MODE_FROM_CATEGORY = 3;
// Flags a 3-D mode adds: 0 none, 1 3-D with range, 2 also movable.
constexpr uint32_t s_scriptModeFlags[3] = {0, SND_FLAG_3D | SND_FLAG_RANGE,
                                           SND_FLAG_3D | SND_FLAG_RANGE | SND_FLAG_MOVABLE};

CRandom& IScriptRandom() {
    static CRandom& random = *[] {
        CRandom* r = new CRandom;
        r->Seed(1);
        return r;
    }();
    return random;
}

// min(a, b)..max(a, b), both included, over the whole signed range.
int32_t IScriptRandomRange(int32_t a, int32_t b) {
    int32_t lo = a < b ? a : b;
    int32_t hi = a < b ? b : a;
    // Taken in unsigned arithmetic because a signed difference could overflow. For -3 and 2 the
    // span is 5, and a draw of 0 to 5 gives -3 to 2.
    uint32_t span = uint32_t(hi) - uint32_t(lo);
    return int32_t(uint32_t(lo) + IScriptRandom().GetRange(0, span));
}

class CSndScriptCode : public CHandleObject {
public:
    TArray<uint8_t> m_code;
    TArray<char16_t> m_text;
    TArray<uint32_t> m_names; // offsets into m_text
    // Empty when the script was named by an archive file id; its names are then used as they
    // stand.
    char16_t m_folder[SND_SCRIPT_PATH_CHARS] = {};
};

struct SndScriptKeyValue : public THashKeyVal<uint32_t> {
    THashLink<SndScriptKeyValue> link;
    uint32_t value;
};

// One running script. It owns the handles of the sounds and music it started, and keeps the
// instruction position, stack and variables between runs.
class CSndScriptContext : public CHandleObject {
public:
    CSndScriptContext() : m_sounds(SND_SCRIPT_SOUND_GROWTH) {}
    ~CSndScriptContext() override;

    HSndScriptCode m_codeHandle = nullptr;
    CSndScriptCode* m_code = nullptr;
    SndInfo m_info = {};
    TArray<HSound> m_sounds;
    HMusic m_music = nullptr;
    bool m_reverbRequest = false;
    int32_t m_reverbIndex = -1;
    uint32_t m_baseFlags = 0;
    int32_t m_mode3d = SND_SCRIPT_MODE_FROM_CATEGORY;
    // Reaching the code size means the script has ended.
    uint32_t m_ip = 0;
    uint32_t m_sp = 0;
    int32_t m_stack[SND_SCRIPT_STACK] = {};
    int32_t m_vars[SND_SCRIPT_VARIABLES] = {};
    THash<SndScriptKeyValue, THashKeyVal<uint32_t>> m_keys{
        LinkOffset<SndScriptKeyValue>(&SndScriptKeyValue::link)};

    void CloseSounds();
    void CloseMusic();
    void ResetParams();
};

// ---- The sound system as host ----

uint32_t IScriptPresetCount();

HSound IHostPlay(const char16_t* path, SndInfo* info) {
    return SndPlayInfo(path, info);
}
HMusic IHostPlayMusic(const char16_t* path, SndInfo* info) {
    return SndPlayMusic(path, info);
}
void IHostStopSound(HSound sound, uint32_t fadeMs) {
    SndStop(sound, fadeMs);
}
void IHostSetSoundPosition(HSound sound, const float position[3]) {
    SndSetSoundPosition(sound, position);
}
void IHostSetMusicVolume(HMusic music, float volume) {
    SndSetMusicVolume(music, volume);
}
void IHostCategory(uint32_t key, int32_t* soundType, int32_t* mode) {
    SndCategory* category = SndCategoryFind(key);
    *soundType = category->GetSoundType();
    *mode = category->Get3dMode();
}
uint32_t IScriptPresetCount() {
    return SndReverbGetPresetCount();
}

// Filled by position, so the order must match the members of SndScriptHost.
const SndScriptHost s_scriptSoundHost = {
    IHostPlay,
    IHostPlayMusic,
    SndMusicSetAdaptiveParams,
    IHostStopSound,
    SndIsSoundActive,
    IHostSetSoundPosition,
    SndSetSoundVolume,
    SndGetSoundLevel,
    SndMusicIsPlaying,
    IHostSetMusicVolume,
    SndStopMusic,
    SndFadeMusic,
    SndGetKeyValue,
    SndSetKeyValue,
    SndSetMusicMode,
    SndScriptInvokeCallback,
    SndSetVolumeScale,
    SndReverbScaleFade,
    IHostCategory,
    IScriptPresetCount,
};
const SndScriptHost* s_scriptHost = &s_scriptSoundHost;

CSndScriptContext* IScriptContext(HSndScriptContext context) {
    ASSERT_MSG(context, "context");
    return static_cast<CSndScriptContext*>(HandleGet(context, SND_SCRIPT_CONTEXT_KEY));
}

void CSndScriptContext::CloseSounds() {
    for (HSound sound : m_sounds)
        HandleClose(sound);
    m_sounds.Clear();
}

void CSndScriptContext::CloseMusic() {
    HandleCloseIfValid(m_music);
    m_music = nullptr;
}

// After a play: the base flags, and no envelope keys.
void CSndScriptContext::ResetParams() {
    // Numbers such as pitch and pan stay in m_info; the flags that switch them on go, so a script
    // sets them again for the next play.
    m_info.flags = m_baseFlags;
    m_info.volumeEnvelope.Clear();
    m_info.pitchEnvelope.Clear();
    m_info.panEnvelope.Clear();
}

CSndScriptContext::~CSndScriptContext() {
    while (SndScriptKeyValue* rec = m_keys.Head()) {
        m_keys.Remove(rec);
        rec->~SndScriptKeyValue();
        MemFree(rec);
    }
    HandleCloseIfValid(m_codeHandle);
    CloseSounds();
    CloseMusic();
}

void IScriptSetLocal(CSndScriptContext* ctx, uint32_t key, uint32_t value) {
    SndScriptKeyValue* rec = ctx->m_keys.Find(THashKeyVal<uint32_t>(key));
    if (!rec) {
        rec = new (MemAlloc(sizeof(SndScriptKeyValue))) SndScriptKeyValue;
        rec->SetValue(key);
        ctx->m_keys.Add(rec);
    }
    rec->value = value;
}

// Gives the path for a name index, or false with the buffer untouched when the index is past the
// list.
bool IScriptPath(const CSndScriptCode* code, uint32_t index, char16_t* buffer, uint32_t chars) {
    if (index >= code->m_names.Count())
        return false;
    const char16_t* name = code->m_text.Ptr() + code->m_names[index];
    if (code->m_folder[0])
        PathCombine(buffer, code->m_folder, name, chars);
    else
        StrCopy(buffer, name, chars);
    return true;
}

// ---- The machine ----

class CScriptMachine {
public:
    // The machine keeps just the error flag. Position, stack and variables are in the context, so
    // a later SndScriptRun can go on with a new machine.
    explicit CScriptMachine(CSndScriptContext* ctx) : m_ctx(ctx) {}
    // ms to wait; 0 when the run goes on; the run ends when m_done.
    uint32_t Step(uint32_t* wait);

private:
    bool Pop(int32_t* value);
    void Push(int32_t value);
    void Fail() { m_error = true; }
    void Play(int32_t index);
    void PlayMusic(int32_t index, int32_t c, int32_t b, int32_t a);

    CSndScriptContext* m_ctx;
    bool m_error = false;
};

// An empty stack gives 0 and sets the error, which ends the script after this instruction. The
// value pushed last comes off first, so operands are popped in the reverse of the order a script
// pushes them.
bool CScriptMachine::Pop(int32_t* value) {
    if (!m_ctx->m_sp) {
        m_error = true;
        *value = 0;
        return false;
    }
    *value = m_ctx->m_stack[--m_ctx->m_sp];
    return true;
}

void CScriptMachine::Push(int32_t value) {
    // A full stack drops the value.
    if (m_ctx->m_sp < SND_SCRIPT_STACK)
        m_ctx->m_stack[m_ctx->m_sp++] = value;
}

// Plays as type 3, whatever category was set. Called directly by CMD_PLAY_MUSIC it leaves the play
// parameters alone; only Play resets them.
void CScriptMachine::PlayMusic(int32_t index, int32_t c, int32_t b, int32_t a) {
    char16_t path[SND_SCRIPT_PATH_CHARS];
    if (index < 0 || !IScriptPath(m_ctx->m_code, uint32_t(index), path, SND_SCRIPT_PATH_CHARS)) {
        Fail();
        return;
    }
    SndInfo& info = m_ctx->m_info;
    info.flags = (info.flags & ~SND_TYPE_MASK) | 3;
    // With the sound system as host this writes the music state record, so it comes before the
    // request whose track will open with that record.
    s_scriptHost->setAdaptive(a, b, c);
    m_ctx->CloseMusic();
    m_ctx->m_music = s_scriptHost->playMusic(path, &info);
}

void CScriptMachine::Play(int32_t index) {
    SndInfo& info = m_ctx->m_info;
    // A music category turns a plain play into music from the named file: the flag keeps
    // IMusicOpen from asking the adaptive library.
    if ((info.flags & SND_TYPE_MASK) == 3) {
        info.flags |= SND_FLAG_NO_ADAPTIVE;
        PlayMusic(index, 0, 0, 0);
    } else {
        // Asked once per context; the answer is kept for later plays even if the category changes.
        if (m_ctx->m_mode3d == SND_SCRIPT_MODE_FROM_CATEGORY) {
            int32_t soundType = 0;
            s_scriptHost->category(info.categoryKey, &soundType, &m_ctx->m_mode3d);
            if (m_ctx->m_mode3d < 0 || m_ctx->m_mode3d > 2)
                m_ctx->m_mode3d = 0;
        }
        // Every play of the script gets the mode's flags, not only the first.
        info.flags |= s_scriptModeFlags[m_ctx->m_mode3d];
        char16_t path[SND_SCRIPT_PATH_CHARS];
        if (index < 0 ||
            !IScriptPath(m_ctx->m_code, uint32_t(index), path, SND_SCRIPT_PATH_CHARS)) {
            Fail();
        } else {
            // The host gets a copy, so what it writes there does not reach the next play.
            SndInfo copy = info;
            if (HSound sound = s_scriptHost->play(path, &copy))
                m_ctx->m_sounds.Add(sound);
        }
    }
    m_ctx->ResetParams();
}

// Hundredths in [lo, hi] as a float; outside: the low end and an error.
float IHundredths(int32_t value, float lo, float hi, bool* error) {
    // With limits -1 and 1, an argument of 50 gives 0.5, while 150 gives 1.5, which is outside and
    // returns -1 with the error set.
    float f = float(value) / 100.0f;
    if (f < lo || f > hi) {
        *error = true;
        return lo;
    }
    return f;
}

uint32_t CScriptMachine::Step(uint32_t* wait) {
    CSndScriptContext* ctx = m_ctx;
    const uint8_t* code = ctx->m_code->m_code.Ptr();
    uint32_t size = ctx->m_code->m_code.Count();
    *wait = 0;
    uint32_t op = code[ctx->m_ip];
    // SndScriptRun keeps m_ip below the size, so the subtraction cannot wrap. With 3 bytes left, a
    // CMD_PUSH_INT of 5 bytes ends the script before its operand is read past the end.
    if (op >= SND_SCRIPT_OPCODES || SndScriptOpSize(op) > size - ctx->m_ip) {
        ctx->m_ip = size;
        return 1;
    }
    const uint8_t* operand = code + ctx->m_ip + 1;
    uint32_t next = ctx->m_ip + SndScriptOpSize(op);
    SndInfo& info = ctx->m_info;
    int32_t a = 0, b = 0, c = 0, x = 0;
    switch (op) {
    case CMD_PUSH_VAR:
        if (operand[0] >= SND_SCRIPT_VARIABLES)
            Fail();
        else
            Push(ctx->m_vars[operand[0]]);
        break;
    // Leaves the value on the stack, so one value can be stored in several variables.
    case CMD_STORE_VAR:
        if (operand[0] >= SND_SCRIPT_VARIABLES || !ctx->m_sp)
            Fail();
        else
            ctx->m_vars[operand[0]] = ctx->m_stack[ctx->m_sp - 1];
        break;
    case CMD_PUSH_INT:
        // Little-endian: the bytes 2C 01 00 00 push 300.
        Push(int32_t(uint32_t(operand[0]) | uint32_t(operand[1]) << 8 | uint32_t(operand[2]) << 16 |
                     uint32_t(operand[3]) << 24));
        break;
    case CMD_POP:
        if (ctx->m_sp)
            --ctx->m_sp;
        break;
    case CMD_ADD:
    case CMD_SUB:
    case CMD_LESS:
    case CMD_EQUAL:
    case CMD_NOT_EQUAL:
        // The top is the right operand: pushing 5, then 3, and subtracting gives 2. Add and
        // subtract go through unsigned so that overflow wraps.
        if (Pop(&b) && Pop(&a)) {
            switch (op) {
            case CMD_ADD: Push(int32_t(uint32_t(a) + uint32_t(b))); break;
            case CMD_SUB: Push(int32_t(uint32_t(a) - uint32_t(b))); break;
            case CMD_LESS: Push(a < b ? 1 : 0); break;
            case CMD_EQUAL: Push(a == b ? 1 : 0); break;
            default: Push(a != b ? 1 : 0); break;
            }
        }
        break;
    case CMD_JUMP_ZERO:
    case CMD_JUMP_NONZERO:
    case CMD_JUMP: {
        // An absolute offset from the start of the code, low byte first: 34 12 means 0x1234. A
        // target past the end ends the script, as SndScriptRun stops there.
        uint32_t target = uint32_t(operand[0]) | uint32_t(operand[1]) << 8;
        if (op == CMD_JUMP) {
            next = target;
        } else if (Pop(&a)) {
            // One test serves both jumps: for CMD_JUMP_ZERO both sides are true at 0, for
            // CMD_JUMP_NONZERO both are false at any other value.
            if ((op == CMD_JUMP_ZERO) == (a == 0))
                next = target;
        }
        break;
    }
    case CMD_END:
        next = size;
        break;
    case CMD_WAIT:
        // The wait is returned by SndScriptRun, and the next run continues behind this
        // instruction. A value out of range ends the script, and the wait of 1 brings the caller
        // back soon to poll what still sounds.
        if (Pop(&a) && a >= 1 && a <= SND_SCRIPT_WAIT_MAX_MS) {
            *wait = uint32_t(a);
        } else {
            Fail();
            *wait = 1;
        }
        break;
    case CMD_RANDOM:
        if (Pop(&b) && Pop(&a))
            Push(IScriptRandomRange(a, b));
        break;
    case CMD_PLAY:
        if (Pop(&a))
            Play(a);
        break;
    case CMD_PAN:
        if (Pop(&a)) {
            info.pan = IHundredths(a, -1.0f, 1.0f, &m_error);
            info.flags |= SND_FLAG_PAN;
        }
        break;
    case CMD_VOLUME:
        if (Pop(&a)) {
            info.volumeOffset = SndVolumeToMillibels(IHundredths(a, 0.0f, 1.0f, &m_error));
            info.flags |= SND_FLAG_VOLUME;
        }
        break;
    case CMD_PITCH:
        if (Pop(&a)) {
            info.pitch = IHundredths(a, 0.2f, 2.0f, &m_error);
            info.flags |= SND_FLAG_PITCH;
        }
        break;
    case CMD_3D_MODE:
        // The flags are only added, so 0 does not take an earlier 3-D mode away. Modes 1 and 2 are
        // ignored once pan is set, and a value out of range is ignored without an error.
        if (Pop(&a) && a >= 0 && a <= 2 && (a == 0 || !(info.flags & SND_FLAG_PAN)))
            info.flags |= s_scriptModeFlags[a];
        break;
    case CMD_DROP:
        Pop(&a);
        break;
    case CMD_LOOP:
        if (Pop(&a)) {
            // A duration of 0 means an endless loop, unless the base flags contain
            // SND_FLAG_HANDLELESS.
            info.duration = a;
            if (a)
                info.flags |= SND_FLAG_TIMED;
            else if (!(ctx->m_baseFlags & SND_FLAG_HANDLELESS))
                info.flags |= SND_FLAG_LOOPING;
        }
        break;
    case CMD_VOLUME_KEY:
    case CMD_PAN_KEY:
    case CMD_PITCH_KEY:
        if (Pop(&a) && Pop(&b)) {
            // a: value, b: time. Keys come in rising time order.
            if (b < 0) {
                Fail();
                break;
            }
            bool added;
            if (op == CMD_VOLUME_KEY) {
                info.flags |= SND_FLAG_VOLUME | SND_FLAG_VOLUME_ENV;
                if (a < SND_MILLIBELS_SILENT || a > 0) {
                    Fail();
                    a = SND_MILLIBELS_SILENT;
                }
                added = info.volumeEnvelope.AddKey(a, uint32_t(b));
            } else if (op == CMD_PAN_KEY) {
                info.flags |= SND_FLAG_PAN | SND_FLAG_PAN_ENV;
                added = info.panEnvelope.AddKey(IHundredths(a, -1.0f, 1.0f, &m_error), uint32_t(b));
            } else {
                info.flags |= SND_FLAG_PITCH | SND_FLAG_PITCH_ENV;
                added = info.pitchEnvelope.AddKey(IHundredths(a, 0.2f, 2.0f, &m_error), uint32_t(b));
            }
            if (!added)
                Fail();
        }
        break;
    case CMD_VOLUME_MB:
        if (Pop(&a)) {
            // A value out of range becomes silence without an error, unlike in CMD_VOLUME_KEY: 100
            // is stored as SND_MILLIBELS_SILENT.
            info.volumeOffset = a < SND_MILLIBELS_SILENT || a > 0 ? SND_MILLIBELS_SILENT : a;
            info.flags |= SND_FLAG_VOLUME;
        }
        break;
    case CMD_CATEGORY:
        if (Pop(&a)) {
            int32_t soundType = 0, mode = 0;
            s_scriptHost->category(uint32_t(a), &soundType, &mode);
            // The category's type replaces the old one; type 3 makes the next CMD_PLAY start
            // music.
            info.flags = (info.flags & ~SND_TYPE_MASK) | SND_FLAG_CATEGORY |
                         (uint32_t(soundType) & SND_TYPE_MASK);
            info.categoryKey = uint32_t(a);
        }
        break;
    case CMD_MUSIC_MODE:
        Push(int32_t(s_scriptHost->getKey(SND_KEY_MUSIC_MODE)));
        break;
    case CMD_PLAY_MUSIC:
        // The script pushes a, b, c and then the name index.
        if (Pop(&x) && Pop(&c) && Pop(&b) && Pop(&a))
            PlayMusic(x, c, b, a);
        break;
    case CMD_WAIT_SOUNDS:
        // Staying on this instruction repeats the check after each wait. It passes once
        // SndScriptRun has dropped the last finished sound and the music.
        if (ctx->m_sounds.Count() || ctx->m_music) {
            *wait = SND_SCRIPT_WAIT_SOUNDS_MS;
            next = ctx->m_ip;
        }
        break;
    case CMD_REVERB:
        if (Pop(&a)) {
            if (a < 0 || uint32_t(a) >= s_scriptHost->reverbPresets()) {
                Fail();
            } else {
                // Only noted here; SndScriptTakeReverbRequest hands the request over once, and the
                // index stays readable after that.
                ctx->m_reverbIndex = a;
                ctx->m_reverbRequest = true;
            }
        }
        break;
    case CMD_MUSIC_PLAYING:
        Push(ctx->m_music && s_scriptHost->musicPlaying(ctx->m_music) ? 1 : 0);
        break;
    case CMD_STOP_MUSIC:
        s_scriptHost->stopMusic();
        break;
    case CMD_SET_MUSIC_MODE:
        if (Pop(&a))
            s_scriptHost->setMusicMode(uint32_t(a), 0);
        break;
    case CMD_PRIORITY:
        Push(int32_t(info.flags & SND_FLAG_PRIORITY));
        break;
    case CMD_MUSIC_THEME:
        Push(int32_t(s_scriptHost->getKey(SND_KEY_MUSIC_THEME)));
        break;
    case CMD_MUSIC_THEME_BIT:
        // Pushes the bit in its place, not 1: with a theme of 8, bit 3 gives 8. The number is
        // taken modulo 32, so 35 gives the same.
        if (Pop(&a))
            Push(int32_t(s_scriptHost->getKey(SND_KEY_MUSIC_THEME) & (1u << (uint32_t(a) & 31))));
        break;
    case CMD_FILTER:
        info.flags |= SND_FLAG_FILTER;
        break;
    case CMD_CALLBACK:
        if (Pop(&a))
            s_scriptHost->callback(uint32_t(a));
        break;
    case CMD_FADE_MUSIC:
        if (Pop(&a))
            s_scriptHost->fadeMusic(a < 0 ? 0 : uint32_t(a));
        break;
    case CMD_RANDOM_OTHER:
        if (Pop(&b) && Pop(&a) && Pop(&x)) {
            int64_t lo = a < b ? a : b;
            int64_t hi = a < b ? b : a;
            int64_t r = IScriptRandomRange(a, b);
            // A draw equal to x moves on by a step smaller than the range and wraps at the end, so
            // it lands on another value. In 1 to 5 with x at 4, a step of 3 gives 7, which wraps
            // to 2. A range of a single value steps by 1 and wraps back to x.
            if (r == x) {
                int64_t most = hi - lo - 1 > 1 ? hi - lo - 1 : 1;
                r += int64_t(IScriptRandom().GetRange(1, uint32_t(most)));
                if (r > hi)
                    r -= hi - lo + 1;
            }
            Push(int32_t(r));
        }
        break;
    case CMD_TYPE_SCALE: {
        int32_t type = 0;
        if (Pop(&type) && Pop(&a) && Pop(&b)) {
            // The facade takes types 0..4 and scales 0..1 only.
            if (type < 0 || uint32_t(type) >= SND_NUM_TYPES || a < 0 || a > 100 || b < 0)
                Fail();
            else
                s_scriptHost->typeScale(uint32_t(type), float(a) / 100.0f, uint32_t(b));
        }
        break;
    }
    case CMD_REVERB_SCALE:
        if (Pop(&a) && Pop(&b)) {
            if (a < 0 || a > 100 || b < 0)
                Fail();
            else
                s_scriptHost->reverbScale(float(a) / 100.0f, uint32_t(b));
        }
        break;
    case CMD_RANGE:
        // The argument counts in steps of 12: 10 gives a range of 120. The new range stays for
        // later plays, since ResetParams leaves it.
        if (Pop(&a))
            info.range = 12.0f * float(a);
        break;
    case CMD_SET_LOCAL:
        if (Pop(&a) && Pop(&b))
            IScriptSetLocal(ctx, uint32_t(a), uint32_t(b));
        break;
    case CMD_GET_LOCAL:
        if (Pop(&a)) {
            SndScriptKeyValue* rec = ctx->m_keys.Find(THashKeyVal<uint32_t>(uint32_t(a)));
            Push(rec ? int32_t(rec->value) : 0);
        }
        break;
    case CMD_SET_GLOBAL:
        if (Pop(&a) && Pop(&b))
            s_scriptHost->setKey(uint32_t(a), uint32_t(b));
        break;
    case CMD_GET_GLOBAL:
        if (Pop(&a))
            Push(int32_t(s_scriptHost->getKey(uint32_t(a))));
        break;
    default:
        break;
    }
    // An error discards any jump target and ends the script; sounds already started play on.
    ctx->m_ip = m_error ? size : next;
    return m_error || op == CMD_END ? 1 : 0;
}

} // namespace

// ---- Public ----

uint32_t SndScriptOpSize(uint32_t op) {
    // Sizes include the opcode byte and must match the operand bytes that Step reads.
    switch (op) {
    case CMD_PUSH_VAR:
    case CMD_STORE_VAR: return 2;
    case CMD_PUSH_INT: return 5;
    case CMD_JUMP_ZERO:
    case CMD_JUMP_NONZERO:
    case CMD_JUMP: return 3;
    default: return 1;
    }
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null brings back the sound
// system.
void SndScriptSetHost(const SndScriptHost* host) {
    s_scriptHost = host ? host : &s_scriptSoundHost;
}

const SndScriptHost* SndScriptGetHost() {
    return s_scriptHost;
}

void SndScriptSeedRandom(uint32_t seed) {
    IScriptRandom().Seed(seed);
}

uint32_t SndScriptGetSeed() {
    return IScriptRandom().GetSeed();
}

HSndScriptCode SndScriptLoad(const char16_t* name, HRiff riff) {
    ASSERT_MSG(name, "name");
    // An allocated string that each way out frees once: refuse on failure, the end of the function
    // on success.
    char16_t* shown = FileMakeDisplayName(name);
    auto refuse = [shown](const char16_t* problem) {
        LogMsg(LOG_ERROR, u"Sound script '%s': %s", shown, problem);
        MemFree(shown);
        return HSndScriptCode(nullptr);
    };
    if (!riff || RiffGetFileType(riff) != SND_SCRIPT_FILE_TYPE)
        return refuse(u"not a script file");

    CSndScriptCode* code = new CSndScriptCode;
    uint8_t stream = 0;
    if (!ExtractArchiveFileId(name, &stream))
        PathRemoveFileName(code->m_folder, name, SND_SCRIPT_PATH_CHARS);

    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, SND_SCRIPT_CHUNK_NAMES, &bytes);
    // Names are 16-bit characters, so an odd byte count cannot be a list.
    bool badNames = bytes > SND_SCRIPT_MAX_NAME_BYTES || (bytes & 1);
    if (data && !badNames) {
        uint32_t chars = bytes / 2;
        code->m_text.SetCount(chars + 1);
        MemCopy(code->m_text.Ptr(), data, bytes);
        code->m_text[chars] = 0;
    }
    if (data)
        RiffChunkReadEnd(riff, SND_SCRIPT_CHUNK_NAMES);
    if (badNames) {
        delete code;
        return refuse(u"bad file list");
    }
    // Each name ends with a zero; text after the last zero is no name.
    uint32_t start = 0;
    // The zero added above is left out, so an unfinished last name is dropped. The text a.wav,
    // zero, b.wav, zero has 12 characters and gives the offsets 0 and 6. An empty name is kept, so
    // later indexes do not shift.
    for (uint32_t i = 0; i + 1 < code->m_text.Count(); ++i) {
        if (!code->m_text[i]) {
            code->m_names.Add(start);
            start = i + 1;
        }
    }

    data = RiffChunkRead(riff, SND_SCRIPT_CHUNK_CODE, &bytes);
    if (!data || !bytes || bytes > SND_SCRIPT_MAX_CODE_BYTES) {
        if (data)
            RiffChunkReadEnd(riff, SND_SCRIPT_CHUNK_CODE);
        delete code;
        return refuse(data && bytes ? u"code too long" : u"no code");
    }
    code->m_code.SetCount(bytes + 1);
    MemCopy(code->m_code.Ptr(), data, bytes);
    // Code that runs off its last instruction meets this end.
    code->m_code[bytes] = CMD_END;
    RiffChunkReadEnd(riff, SND_SCRIPT_CHUNK_CODE);
    MemFree(shown);
    return HandleCreate(code, "HSndScriptCode", SND_SCRIPT_CODE_KEY);
}

// One more than the size of the file's code chunk, because of the added CMD_END.
uint32_t SndScriptCodeBytes(HSndScriptCode code) {
    return static_cast<CSndScriptCode*>(HandleGet(code, SND_SCRIPT_CODE_KEY))->m_code.Count();
}

uint32_t SndScriptNameCount(HSndScriptCode code) {
    return static_cast<CSndScriptCode*>(HandleGet(code, SND_SCRIPT_CODE_KEY))->m_names.Count();
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float position[3],
                                         float range, uint32_t flags) {
    ASSERT_MSG(code, "code");
    CSndScriptContext* ctx = new CSndScriptContext;
    // The context's own reference; the caller still owns and closes the one passed in.
    ctx->m_codeHandle = HandleDuplicate(code);
    ctx->m_code = static_cast<CSndScriptCode*>(HandleGet(code, SND_SCRIPT_CODE_KEY));
    ctx->m_baseFlags = (flags & SND_SCRIPT_BASE_FLAGS) | 1;
    ctx->m_info.flags = ctx->m_baseFlags;
    if (position)
        for (int i = 0; i < 3; ++i)
            ctx->m_info.position[i] = position[i];
    ctx->m_info.range = range;
    return HandleCreate(ctx, "HSndScriptContext", SND_SCRIPT_CONTEXT_KEY);
}

// Runs until a wait, the end or the instruction limit, and returns the milliseconds until the next
// call. 0 means the script has ended and nothing it started is still held.
uint32_t SndScriptRun(HSndScriptContext context) {
    CSndScriptContext* ctx = IScriptContext(context);
    const SndScriptHost* host = s_scriptHost;
    for (uint32_t i = 0; i < ctx->m_sounds.Count();) {
        if (host->soundActive(ctx->m_sounds[i])) {
            ++i;
            continue;
        }
        HandleClose(ctx->m_sounds[i]);
        uint32_t last = ctx->m_sounds.Count() - 1;
        // The last handle fills the gap and i stays, so the moved one is tested too. With three
        // sounds and the first one over, the list becomes third, second.
        ctx->m_sounds[i] = ctx->m_sounds[last];
        ctx->m_sounds.Shrink(last);
    }
    if (ctx->m_music && !host->musicPlaying(ctx->m_music))
        ctx->CloseMusic();

    uint32_t size = ctx->m_code->m_code.Count();
    CScriptMachine machine(ctx);
    // The limit keeps a script that loops without a wait from holding the thread.
    for (uint32_t count = 0; count < SND_SCRIPT_RUN_LIMIT && ctx->m_ip < size; ++count) {
        uint32_t wait = 0;
        machine.Step(&wait);
        if (wait)
            return wait;
    }
    // Out of instructions in one run: the script ends.
    ctx->m_ip = size;
    // An ended script is still polled while something sounds, so that its handles get closed.
    return ctx->m_sounds.Count() || ctx->m_music ? SND_SCRIPT_POLL_MS : 0;
}

// The fade time applies to the sounds; music fades with its own track's time when the handle is
// closed. With the position at the end, later runs start nothing.
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs) {
    CSndScriptContext* ctx = IScriptContext(context);
    ctx->m_ip = ctx->m_code->m_code.Count();
    for (HSound sound : ctx->m_sounds) {
        s_scriptHost->stopSound(sound, fadeMs);
        HandleClose(sound);
    }
    ctx->m_sounds.Clear();
    ctx->CloseMusic();
}

void SndScriptSetPosition(HSndScriptContext context, const float position[3]) {
    CSndScriptContext* ctx = IScriptContext(context);
    // Kept for later plays as well as sent to the sounds that are playing.
    for (int i = 0; i < 3; ++i)
        ctx->m_info.position[i] = position[i];
    for (HSound sound : ctx->m_sounds)
        s_scriptHost->setSoundPosition(sound, position);
}

// Reaches just what is playing now; the volume is not stored for later plays.
void SndScriptSetVolume(HSndScriptContext context, float volume) {
    CSndScriptContext* ctx = IScriptContext(context);
    for (HSound sound : ctx->m_sounds)
        s_scriptHost->setSoundVolume(sound, volume);
    if (ctx->m_music)
        s_scriptHost->setMusicVolume(ctx->m_music, volume);
}

// Gives the first level that is not 0, in list order, not the highest.
float SndScriptGetLevel(HSndScriptContext context) {
    CSndScriptContext* ctx = IScriptContext(context);
    for (HSound sound : ctx->m_sounds)
        if (float level = s_scriptHost->soundLevel(sound))
            return level;
    return 0.0f;
}

// Makes the script start over with cleared stack and variables. Local keys, play parameters and
// the 3-D mode stay.
void SndScriptReset(HSndScriptContext context) {
    CSndScriptContext* ctx = IScriptContext(context);
    ctx->CloseSounds();
    ctx->CloseMusic();
    ctx->m_ip = ctx->m_sp = 0;
    MemZero(ctx->m_stack, sizeof(ctx->m_stack));
    MemZero(ctx->m_vars, sizeof(ctx->m_vars));
}

bool SndScriptTakeReverbRequest(HSndScriptContext context) {
    CSndScriptContext* ctx = IScriptContext(context);
    bool request = ctx->m_reverbRequest;
    ctx->m_reverbRequest = false;
    return request;
}

int32_t SndScriptGetReverbIndex(HSndScriptContext context) {
    return IScriptContext(context)->m_reverbIndex;
}

// Writes the same local keys that CMD_GET_LOCAL reads, so the owner can pass values to a running
// script.
void SndScriptSetValue(HSndScriptContext context, uint32_t key, uint32_t value) {
    IScriptSetLocal(IScriptContext(context), key, value);
}

bool SndScriptGetFileName(HSndScriptContext context, uint32_t index, char16_t* buffer,
                          uint32_t chars) {
    return IScriptPath(IScriptContext(context)->m_code, index, buffer, chars);
}

SndScriptTestState SndScriptTestGetState(HSndScriptContext context) {
    CSndScriptContext* ctx = IScriptContext(context);
    return {ctx->m_ip,      ctx->m_sp,   ctx->m_stack,  ctx->m_vars,     &ctx->m_info,
            ctx->m_sounds.Count(), ctx->m_music, ctx->m_mode3d, ctx->m_baseFlags};
}
