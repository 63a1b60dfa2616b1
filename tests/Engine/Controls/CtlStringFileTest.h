// A coded-text string file served to the text cache from memory, absent until a test lets
// it in: coded texts decode as they would once a download lands. The frame tests use it too.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class CtlStringFile {
public:
    // Starts the text system on a fresh interactive context of the thread and makes the file
    // at `path` (under the tree) the English string file. False if it cannot be read; the
    // file is then not installed, but the context is (EndContext gives it back).
    bool Install(const char* path, bool present = false) {
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        return InstallFile(path, present);
    }
    // The file alone, for the thread's current context (an event context's own, say); the
    // text system started before that context was made.
    bool InstallFile(const char* path, bool present) {
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/" + path, std::ios::binary);
        if (!in)
            return false;
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_present = present;
        s_installed = this;
        TextCacheSetFileProcs(&s_procs);
        TextSetDownloadProc(Download, 32);
        MakeArchiveFileIdPath(100, m_path.data());
        m_pathPtr = m_path.data();
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, &m_pathPtr);
        return true;
    }
    // The thread's earlier context back; the text context ends with ours.
    void EndContext() {
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        m_prop = nullptr;
    }
    // Last: a device's end may still ask the text system.
    void Uninstall() {
        TextCacheSetFileProcs(nullptr);
        s_installed = nullptr;
    }
    void SetPresent(bool present) { m_present = present; }
    // Lets the file in and runs the text service once.
    void Deliver() {
        m_present = true;
        TextUpdate(40);
    }

private:
    static HFile Open(const char16_t*) {
        return s_installed && s_installed->m_present ? reinterpret_cast<HFile>(s_installed)
                                                     : nullptr;
    }
    static bool IsReady(HFile) { return true; }
    static const void* Lock(HFile file, uint32_t* bytes) {
        auto self = reinterpret_cast<CtlStringFile*>(file);
        *bytes = uint32_t(self->m_bytes.size());
        return self->m_bytes.data();
    }
    static void Unlock(HFile, const void*) {}
    static void Close(HFile) {}
    static void Download(uint32_t) {}

    static inline CtlStringFile* s_installed = nullptr;
    static inline const TextFileProcs s_procs = {Open, IsReady, Lock, Unlock, Close};

    std::vector<uint8_t> m_bytes;
    bool m_present = false;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
    std::array<char16_t, FILE_ID_MAX_PATH> m_path{};
    const char16_t* m_pathPtr = nullptr;
};
