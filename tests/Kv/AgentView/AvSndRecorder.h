// A sound facade that records the agent views' sound calls, hands out model sound files
// a test sets, and keeps a music mode; and character answers a test sets per agent.
#pragma once

#include "Base/Rtl/File.h"
#include "Kv/AgentView/AvSnd.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace av_test {

struct SndEvent {
    char op;        // 'p' play, 'v' volume, 's' script value, 'd' detach, 'c' close, 'm' music
                    // mode, 'k' key value, 'P' position, 'x' stop, 'u' duplicate
    uint32_t sound; // the play's number (1-based), 0 for the keyed calls
    uint32_t file;  // archive file id played; mode for 'm'; key for 's' and 'k'
    uint32_t flags; // play flags; theme for 'm'; value for 's' and 'k'
    float x, y, z;  // play position; volume
};

struct SndRecorder {
    std::vector<SndEvent> events;
    std::map<std::pair<HModel, uint32_t>, std::vector<std::u16string>> modelSounds;
    uint32_t plays = 0;
    uint32_t musicMode = 0;
    int32_t quality = 4;
    SndScriptCallbackProc callback = nullptr;
    uint32_t callbackKey = 0;
    uintptr_t callbackValue = 0;
    // Sounds that no longer play, and the levels of playing ones (0 when not set).
    std::set<uint32_t> finished;
    std::map<uint32_t, float> levels;

    std::vector<SndEvent> Of(char op) const {
        std::vector<SndEvent> out;
        for (const SndEvent& e : events)
            if (e.op == op)
                out.push_back(e);
        return out;
    }
    std::vector<uint32_t> PlayedFiles() const {
        std::vector<uint32_t> out;
        for (const SndEvent& e : Of('p'))
            out.push_back(e.file);
        return out;
    }
    // A model sound file path by file id.
    static std::u16string Path(uint32_t fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        return path;
    }
};

inline SndRecorder& Snd() {
    static SndRecorder recorder;
    return recorder;
}

inline uint32_t SoundNumber(HSound sound) {
    return uint32_t(reinterpret_cast<uintptr_t>(sound));
}

inline HSound RecPlay3d(const char16_t* name, uint32_t flags, const float p[3], float) {
    SndRecorder& r = Snd();
    ++r.plays;
    uint8_t stream;
    r.events.push_back(
        {'p', r.plays, ExtractArchiveFileId(name, &stream), flags, p[0], p[1], p[2]});
    return (flags & SND_FLAG_NO_HANDLE) ? nullptr : reinterpret_cast<HSound>(uintptr_t(r.plays));
}
inline void RecVolume(HSound s, float v) {
    Snd().events.push_back({'v', SoundNumber(s), 0, 0, v, 0, 0});
}
inline void RecScript(HSound s, uint32_t key, uint32_t value) {
    Snd().events.push_back({'s', SoundNumber(s), key, value, 0, 0, 0});
}
inline void RecDetach(HSound s) {
    Snd().events.push_back({'d', SoundNumber(s), 0, 0, 0, 0, 0});
}
inline void RecClose(HSound s) {
    Snd().events.push_back({'c', SoundNumber(s), 0, 0, 0, 0, 0});
}
inline int32_t RecQuality() {
    return Snd().quality;
}
inline void RecKey(uint32_t key, uint32_t value) {
    Snd().events.push_back({'k', 0, key, value, 0, 0, 0});
}
inline void RecMusic(uint32_t mode, uint32_t theme) {
    Snd().musicMode = mode;
    Snd().events.push_back({'m', 0, mode, theme, 0, 0, 0});
}
inline uint32_t RecGetMusic() {
    return Snd().musicMode;
}
inline void RecRegister(SndScriptCallbackProc proc, uint32_t key, uintptr_t value) {
    Snd().callback = proc;
    Snd().callbackKey = key;
    Snd().callbackValue = value;
}
inline void RecUnregister(uint32_t key) {
    if (key == Snd().callbackKey)
        Snd().callback = nullptr;
}
inline void RecModelSounds(HModel model, uint32_t key, TArray<const char16_t*>* files) {
    auto it = Snd().modelSounds.find({model, key});
    if (it != Snd().modelSounds.end())
        for (const std::u16string& s : it->second)
            files->Add(s.c_str());
}

inline bool RecPosition(HSound s, const float p[3]) {
    Snd().events.push_back({'P', SoundNumber(s), 0, 0, p[0], p[1], p[2]});
    return true;
}
inline bool RecActive(HSound s) {
    return s && !Snd().finished.count(SoundNumber(s));
}
inline float RecLevel(HSound s) {
    auto it = Snd().levels.find(SoundNumber(s));
    return it == Snd().levels.end() ? 0.0f : it->second;
}
inline void RecStop(HSound s, uint32_t fade) {
    Snd().events.push_back({'x', SoundNumber(s), 0, fade, 0, 0, 0});
    Snd().finished.insert(SoundNumber(s));
}
// The same number stands for the duplicate.
inline HSound RecDuplicate(HSound s) {
    Snd().events.push_back({'u', SoundNumber(s), 0, 0, 0, 0, 0});
    return s;
}

inline const AvSndCalls kSndRecorderCalls = {
    RecPlay3d, RecVolume,   RecScript,      RecDetach, RecClose,     RecQuality,
    RecKey,    RecMusic,    RecGetMusic,    RecRegister, RecUnregister, RecModelSounds,
    RecPosition, RecActive, RecLevel,       RecStop,   RecDuplicate,
};

// Installs the recorder, empty.
inline void SndRecorderInstall() {
    Snd() = SndRecorder();
    AvSndSetCalls(&kSndRecorderCalls);
}

struct CharAnswer {
    uint32_t level, viewFlags, allegiance, classFlags;
};
inline std::map<AgentId, CharAnswer>& Chars() {
    static std::map<AgentId, CharAnswer> chars;
    return chars;
}
inline CharAnswer CharOf(AgentId agent) {
    auto it = Chars().find(agent);
    return it == Chars().end() ? CharAnswer{} : it->second;
}
inline const AvCharCalls kCharCalls = {
    [](AgentId a) { return CharOf(a).level; },
    [](AgentId a) { return CharOf(a).viewFlags; },
    [](AgentId a) { return CharOf(a).allegiance; },
    [](AgentId a) { return CharOf(a).classFlags; },
};
inline void CharAnswersInstall() {
    Chars().clear();
    AvCharSetCalls(&kCharCalls);
}

} // namespace av_test
