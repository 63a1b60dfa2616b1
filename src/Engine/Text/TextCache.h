// The string cache: the records of recently used strings per (text id, language),
// loaded from the per-language string files of the data archive on demand, handed to
// the decodes that wait for them, and dropped after a minute without use. It lives
// in the text context and is driven by TextUpdate once per frame.
#pragma once

#include "Engine/Text/Text.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"

#include <cstdint>

// The head of every string record of a string file; the payload follows.
struct StringHeader {
    uint16_t bytes; // the whole record, this header included
    uint16_t base;  // first character of the packed range
    uint8_t bits;   // bits per packed code (16 with base 0: plain UTF-16)
    uint8_t reserved;
};
static_assert(sizeof(StringHeader) == 6);
constexpr uint32_t TEXT_STRING_BITS_MAX = 16;
constexpr uint32_t TEXT_UNLOAD_AGE_MS = 60000;
constexpr uint32_t TEXT_UNLOAD_MAX = 128; // removals per update

// A decode waiting for strings (its record belongs to the decoder).
struct TextDecodeRec;
// Hands a cached string (header and payload) to a waiting decode.
using TextCacheServeProc = void (*)(TextDecodeRec* decode, uint32_t id, const StringHeader* data);

// The file operations the cache reads string files with; the Base file layer's on
// Windows. Tests put files of their own behind them.
struct TextFileProcs {
    HFile (*open)(const char16_t* path);
    bool (*isReady)(HFile file);
    const void* (*lock)(HFile file, uint32_t* bytes);
    void (*unlock)(HFile file, const void* data);
    void (*close)(HFile file);
};

struct TextFileRec {
    bool downloadRequested = false;
    uint32_t elapsed = 0; // ms since polling began
    const char16_t* path = nullptr;
    HFile file = nullptr;
    uint32_t language = 0;
    uint32_t firstId = 0;
    uint32_t endId = 0;
    TLink<TextFileRec> loadLink;
};

struct TextStringKey {
    uint32_t m_id = 0;
    uint32_t m_language = 0;
    uint32_t GetHash() const { return m_id; }
    bool operator==(const TextStringKey& other) const {
        return m_id == other.m_id && m_language == other.m_language;
    }
};

struct TextString : TextStringKey {
    THashLink<TextString> hashLink; // the full list is kept oldest use first
    TArray<TextDecodeRec*> m_pendingArray{64};
    StringHeader* data = nullptr; // a private copy of the whole record
    uint32_t lastUse = 0;
    TLink<TextString> readyLink;
};

class CTextCache {
public:
    CTextCache();
    ~CTextCache();
    CTextCache(const CTextCache&) = delete;
    CTextCache& operator=(const CTextCache&) = delete;

    void SetDownloadProc(TextDownloadProc proc, uint32_t stringsPerFile);
    void SetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* paths);
    void Update(uint32_t elapsedMs);
    void RequestString(uint32_t language, uint32_t id, TextDecodeRec* decode);
    // A record as read from a file (any alignment).
    void StoreString(uint32_t language, uint32_t id, const void* record);
    void RunPending(TextString* string);

    // For the decoder (and tests): who is served, and the string records.
    void SetServeProc(TextCacheServeProc proc) { m_serveFunc = proc; }
    TextString* Find(uint32_t language, uint32_t id) const;
    uint32_t GetClock() const { return m_clock; }
    uint32_t GetFileCount(uint32_t language) const { return m_fileCount[language]; }
    const TextFileRec* GetFile(uint32_t language, uint32_t index) const {
        return &m_fileArray[language][index];
    }
    bool IsLoading(const TextFileRec* file) const { return file->loadLink.IsLinked(); }

private:
    void PollFile(TextFileRec* file, uint32_t elapsedMs);
    void ReadFile(TextFileRec* file, const uint8_t* bytes, uint32_t count);
    void RemoveString(TextString* string);
    void IUpdateFiles(uint32_t elapsedMs);

    TextDownloadProc m_downloadFunc = nullptr;
    TList<TextString> m_readyList;
    THash<TextString, TextStringKey> m_table;
    TextFileRec* m_fileArray[LANGUAGES] = {};
    uint32_t m_fileCount[LANGUAGES] = {};
    TList<TextFileRec> m_loadingList;
    uint32_t m_stringsPerFile = 0;
    uint32_t m_clock = 0;
    TextCacheServeProc m_serveFunc = nullptr;
    uint32_t m_busy = 0; // inside an update's file walk or a string's serving
};

// Test seam: the file operations of every cache (null: the Base file layer's).
void TextCacheSetFileProcs(const TextFileProcs* procs);
