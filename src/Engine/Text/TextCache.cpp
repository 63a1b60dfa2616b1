// String files and the string cache.
#include "Engine/Text/TextCache.h"

#include "Engine/Text/TextContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

#if defined(_WIN32)
HFile ITextFileOpen(const char16_t* path) {
    return FileOpen(path, FILE_OPEN_READ, nullptr);
}
void ITextFileClose(HFile file) {
    HandleClose(file);
}
const TextFileProcs s_textFileDefault = {ITextFileOpen, FileIsReady, FileLockData, FileUnlockData,
                                         ITextFileClose};
#else
// The file layer exists on Windows only: elsewhere no string file ever opens.
HFile ITextFileOpenNone(const char16_t*) {
    return nullptr;
}
bool ITextFileIsReadyNone(HFile) {
    return false;
}
const void* ITextFileLockNone(HFile, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void ITextFileUnlockNone(HFile, const void*) {}
void ITextFileCloseNone(HFile) {}
const TextFileProcs s_textFileDefault = {ITextFileOpenNone, ITextFileIsReadyNone,
                                         ITextFileLockNone, ITextFileUnlockNone,
                                         ITextFileCloseNone};
#endif

const TextFileProcs* s_textFileProcs = &s_textFileDefault;

// What a decode gets for an id that no string file holds.
const StringHeader s_textEmptyString = {sizeof(StringHeader), 0, 16, 0};

} // namespace

void TextCacheSetFileProcs(const TextFileProcs* procs) {
    s_textFileProcs = procs ? procs : &s_textFileDefault;
}

CTextCache::CTextCache() : m_table(LinkOffset<TextString>(&TextString::hashLink), 8) {
    m_readyList.SetLinkOffset(LinkOffset<TextString>(&TextString::readyLink));
    m_loadingList.SetLinkOffset(LinkOffset<TextFileRec>(&TextFileRec::loadLink));
}

CTextCache::~CTextCache() {
    while (TextString* string = m_table.Head())
        RemoveString(string);
    m_loadingList.UnlinkAll();
    for (uint32_t language = 0; language < LANGUAGES; ++language) {
        for (uint32_t i = 0; i < m_fileCount[language]; ++i) {
            TextFileRec* file = &m_fileArray[language][i];
            if (file->file)
                s_textFileProcs->close(file->file);
            file->~TextFileRec();
        }
        MemFree(m_fileArray[language]);
    }
}

void CTextCache::SetDownloadProc(TextDownloadProc proc, uint32_t stringsPerFile) {
    m_downloadFunc = proc;
    m_stringsPerFile = stringsPerFile;
}

void CTextCache::SetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* paths) {
    ASSERT_MSG(language < LANGUAGES, "language < LANGUAGES");
    ASSERT_MSG(!m_fileCount[language], "!m_fileArray[language].Count()");
    ASSERT_MSG(m_stringsPerFile, "m_stringsPerFile");
    ASSERT_MSG(uint64_t(count) * m_stringsPerFile <= UINT32_MAX,
               "count * m_stringsPerFile <= UINT32_MAX");
    ASSERT_MSG(paths || !count, "paths");
    if (!count)
        return;
    auto* files = static_cast<TextFileRec*>(MemAlloc(size_t(count) * sizeof(TextFileRec)));
    for (uint32_t i = 0; i < count; ++i) {
        TextFileRec* file = new (&files[i]) TextFileRec;
        file->path = paths[i];
        file->language = language;
        file->firstId = i * m_stringsPerFile;
        file->endId = (i + 1) * m_stringsPerFile;
    }
    m_fileArray[language] = files;
    m_fileCount[language] = count;
}

TextString* CTextCache::Find(uint32_t language, uint32_t id) const {
    TextStringKey key;
    key.m_id = id;
    key.m_language = language;
    return m_table.Find(key, id);
}

void CTextCache::RequestString(uint32_t language, uint32_t id, TextDecodeRec* decode) {
    ASSERT_MSG(language < LANGUAGES, "language < arrsize(m_fileArray)");
    // Ids come from coded strings that servers send: one beyond the files is bad
    // data, answered with the empty string.
    const bool beyond = uint64_t(id) >= uint64_t(m_stringsPerFile) * m_fileCount[language];
    if (beyond)
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                   "Text: string %u of language %u is beyond the string files", id, language);
    TextString* string = Find(language, id);
    if (!string) {
        string = new (MemAlloc(sizeof(TextString))) TextString;
        string->m_id = id;
        string->m_language = language;
    }
    string->lastUse = m_clock;
    m_table.Add(string, id); // (re)linked at the end of the full list
    string->m_pendingArray.Add(decode);
    // Served at the next update like a cached one, never from inside this call: the
    // decoder requests while it walks its own working arrays.
    if (beyond && !string->data)
        string->data = static_cast<StringHeader*>(MemDup(&s_textEmptyString, sizeof(StringHeader)));
    if (string->data)
        m_readyList.LinkTail(string);
    else
        m_loadingList.LinkTail(&m_fileArray[language][id / m_stringsPerFile]);
}

void CTextCache::StoreString(uint32_t language, uint32_t id, const void* record) {
    // Records lie back to back in the file, so a header may be unaligned.
    StringHeader header;
    MemCopy(&header, record, sizeof(header));
    TextString* string = Find(language, id);
    if (!string) {
        if (header.bytes < sizeof(StringHeader) + 1)
            return; // an empty string nobody waits for
        string = new (MemAlloc(sizeof(TextString))) TextString;
        string->m_id = id;
        string->m_language = language;
    }
    string->lastUse = m_clock;
    m_table.Add(string, id);
    if (string->data && string->data->bytes)
        return;
    ASSERT_MSG(header.bytes, "data->bytes");
    MemFree(string->data);
    string->data = static_cast<StringHeader*>(MemDup(record, header.bytes));
}

void CTextCache::RunPending(TextString* string) {
    // Last in, first out; a decode that asks for this string again while it is
    // served is served in the same loop. A result procedure may run an update from
    // in here: it must not unload this string or walk the loading list under us.
    ++m_busy;
    while (string->m_pendingArray.Count()) {
        TextDecodeRec* decode = *string->m_pendingArray.Top();
        string->m_pendingArray.Shrink(string->m_pendingArray.Count() - 1);
        ASSERT_MSG(string->data, "data");
        if (m_serveFunc)
            m_serveFunc(decode, string->m_id, string->data);
    }
    string->m_pendingArray.Clear();
    m_readyList.Unlink(string);
    --m_busy;
}

void CTextCache::RemoveString(TextString* string) {
    m_table.Remove(string);
    m_readyList.Unlink(string);
    MemFree(string->data);
    string->~TextString();
    MemFree(string);
}

void CTextCache::Update(uint32_t elapsedMs) {
    m_clock += elapsedMs;
    if (!m_busy) {
        ++m_busy;
        IUpdateFiles(elapsedMs);
        --m_busy;
    }
    while (TextString* string = m_readyList.Head())
        RunPending(string);
}

void CTextCache::IUpdateFiles(uint32_t elapsedMs) {
    for (uint32_t removed = 0; removed < TEXT_UNLOAD_MAX; ++removed) {
        TextString* string = m_table.Head();
        if (!string || !string->data || !string->data->bytes ||
            string->m_pendingArray.Count() || m_clock - string->lastUse <= TEXT_UNLOAD_AGE_MS)
            break;
        ASSERT_MSG(!string->m_pendingArray.Count(), "!m_pendingArray.Count()");
        RemoveString(string);
    }

    for (TextFileRec* file = m_loadingList.Head(); file;) {
        TextFileRec* next = m_loadingList.Next(file);
        PollFile(file, elapsedMs);
        file = next;
    }
}

void CTextCache::PollFile(TextFileRec* file, uint32_t elapsedMs) {
    const uint32_t old = file->elapsed;
    const uint32_t now = old + elapsedMs;
    file->elapsed = now;
    if (old && !(old <= 256 && old / 32 != now / 32) && !(old > 256 && old / 128 != now / 128))
        return;

    uint8_t stream;
    uint32_t fileId = ExtractArchiveFileId(file->path, &stream);
    if (fileId && !file->downloadRequested) {
        file->downloadRequested = true;
        ASSERT_MSG(m_downloadFunc, "m_downloadFunc");
        m_downloadFunc(fileId);
    }
    if (!file->file) {
        file->file = s_textFileProcs->open(file->path);
        if (!file->file)
            return;
    }
    if (!s_textFileProcs->isReady(file->file))
        return;

    uint32_t count = 0;
    const void* bytes = s_textFileProcs->lock(file->file, &count);
    ReadFile(file, static_cast<const uint8_t*>(bytes), count);
}

void CTextCache::ReadFile(TextFileRec* file, const uint8_t* bytes, uint32_t count) {
    bool valid = true;
    uint64_t offset = 0;
    for (uint32_t id = file->firstId; id < file->endId; ++id) {
        StringHeader header = {};
        if (offset + sizeof(StringHeader) <= count)
            MemCopy(&header, bytes + offset, sizeof(header));
        // Besides what does not fit, a record shorter than its header or without a
        // code width is bad data: it would stall this walk or the unpacking.
        if (offset + sizeof(StringHeader) > count || offset + header.bytes > count ||
            header.bits > TEXT_STRING_BITS_MAX || header.bytes < sizeof(StringHeader) ||
            !header.bits) {
            LogMsg(LOG_ERROR, "Invalid text string file data at language %u string %u",
                   file->language, id);
            valid = false;
            break;
        }
        StoreString(file->language, id, bytes + offset);
        offset += header.bytes;
    }

    s_textFileProcs->unlock(file->file, bytes);
    s_textFileProcs->close(file->file);
    file->file = nullptr;
    file->elapsed = 0;
    m_loadingList.Unlink(file);

    if (!valid)
        return;
    // A string served here may ask for an empty one of this file, which was not kept:
    // that request has linked the file again, and the next read serves it.
    for (uint32_t id = file->firstId; id < file->endId; ++id) {
        TextString* string = Find(file->language, id);
        if (string && string->data)
            RunPending(string);
    }
}

void TextSetDownloadProc(TextDownloadProc proc, uint32_t stringsPerFile) {
    TextContextGet()->cache.SetDownloadProc(proc, stringsPerFile);
}

void TextSetLanguageFiles(Language language, uint32_t count, const char16_t* const* paths) {
    TextContextGet()->cache.SetLanguageFiles(language, count, paths);
}

void TextUpdate(uint32_t elapsedMs) {
    TextContextGet()->cache.Update(elapsedMs);
}
