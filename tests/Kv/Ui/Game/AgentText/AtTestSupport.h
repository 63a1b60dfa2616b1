// Agent-text tests: the object behind an agent-text frame, and the preferences that a
// name reads, started on their defaults for a fixture that has none.
#pragma once

#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/AgentText/AtBase.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <string>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif

// The object an agent-text procedure keeps in its frame's instance slot.
template <class T> T* AtTestObject(FrameId frame) {
    Frame* object = FrameFromId(frame);
    if (!object || !object->msg.m_classes.Count())
        return nullptr;
    return static_cast<T*>(static_cast<AtBase*>(object->msg.m_classes[0].slot));
}

// An empty default archive, set before the fixture's context exists: the module's start
// makes the party icon list from an art file, which is read (and found missing) there.
class AtTestArchive {
public:
    void Begin() {
#if defined(_WIN32)
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ArchiveSetDefault(m_archive);
#endif
    }
    void End() {
#if defined(_WIN32)
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
#endif
    }

private:
#if defined(_WIN32)
    CIoTestFolder m_folder{"agenttext"};
    HArchive m_archive = nullptr;
#endif
};

// A player-chosen name: a literal parameter of a coded text.
inline std::u16string AtTestCodedName(const char16_t* name) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(3, params);
}

// The preferences on their defaults, nothing stored.
class AtTestPrefs {
public:
    ~AtTestPrefs() { End(); }
    void Begin() {
        m_begun = true;
        PrefTestSeams seams = {};
        seams.nowMs = [] { return 1000u; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefTestReset();
        PrefInitialize();
    }
    void End() {
        if (!m_begun)
            return;
        m_begun = false;
        PrefTestReset();
        PrefTestSetSeams(nullptr);
    }

private:
    bool m_begun = false;
};
