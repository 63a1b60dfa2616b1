/*
 * Plays the archive while the bloat runs: the constructor gives the bloat a table of static
 * callbacks, and these reach the live object through s_current. Tests put input into the two maps,
 * the bloat reads copies of it through OpenRead and Lock, and its output lands in m_streams
 * through OpenWrite and Write, where Get and Chunk pick it up. Error lines come in through the log
 * sink. One mutex guards the maps, the write count and the line list inside the callbacks, so
 * bloats can run on several threads.
 */
#include "MdlBloatStoreMem.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"

#include <cstring>

CMdlMemStore* CMdlMemStore::s_current = nullptr;

CMdlMemStore::CMdlMemStore() {
    m_store = {OpenWrite, Write, OpenRead, Lock, Unlock, Close};
    // Set before the table and the sink are handed over, since the static callbacks find the
    // object through it. A store made later takes the callbacks over, so a test with several must
    // use the newest.
    s_current = this;
    MdlBloatSetStore(&m_store);
    LogAddSink(Sink);
}

CMdlMemStore::~CMdlMemStore() {
    LogRemoveSink(Sink);
    MdlBloatSetStore(nullptr);
    s_current = nullptr;
}

void CMdlMemStore::Put(uint32_t id, uint8_t stream, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_streams[{id, stream}] = bytes;
}

void CMdlMemStore::PutFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_files[path] = bytes;
}

bool CMdlMemStore::Has(uint32_t id, uint8_t stream) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_streams.count({id, stream}) != 0;
}

std::vector<uint8_t> CMdlMemStore::Get(uint32_t id, uint8_t stream) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto found = m_streams.find({id, stream});
    return found == m_streams.end() ? std::vector<uint8_t>() : found->second;
}

std::vector<uint8_t> CMdlMemStore::Chunk(uint32_t id, uint8_t stream, uint32_t chunk,
                                         bool* present) const {
    std::vector<uint8_t> file = Get(id, stream);
    std::vector<uint8_t> out;
    if (present)
        *present = false;
    if (RiffGetType(uint32_t(file.size()), file.data()) == RIFF_TYPE_INVALID)
        return out;
    // The riff works on the buffer of `file`, so the vector must outlive it; the chunk's bytes are
    // copied out before the handle is closed.
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(file.size()), file.data());
    uint32_t bytes = 0;
    if (const void* data = RiffChunkRead(riff, chunk, &bytes)) {
        const auto* at = static_cast<const uint8_t*>(data);
        out.assign(at, at + bytes);
        RiffChunkReadEnd(riff, chunk);
        if (present)
            *present = true;
    }
    HandleClose(riff);
    return out;
}

void* CMdlMemStore::OpenWrite(uint32_t fileId, uint8_t stream) {
    if (stream == s_current->m_refuseStream)
        return nullptr;
    return new Open{{fileId, stream}, u"", true};
}

void CMdlMemStore::Write(void* file, const void* data, uint32_t bytes) {
    auto* open = static_cast<Open*>(file);
    const auto* at = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> hold(s_current->m_mutex);
    // Replaces what the stream held, so a second bloat to the same id leaves only its own output.
    s_current->m_streams[open->key].assign(at, at + bytes);
    ++s_current->m_writes;
}

void* CMdlMemStore::OpenRead(const char16_t* path, uint8_t stream) {
    std::lock_guard<std::mutex> hold(s_current->m_mutex);
    // An id of zero means that the path is no archive path; it is then looked up among the
    // ordinary files.
    if (uint32_t id = ExtractArchiveFileId(path, nullptr)) {
        if (!s_current->m_streams.count({id, stream}))
            return nullptr;
        return new Open{{id, stream}, u"", false};
    }
    if (!s_current->m_files.count(path))
        return nullptr;
    return new Open{{0, 0}, path, false};
}

const void* CMdlMemStore::Lock(void* file, uint32_t* bytes) {
    auto* open = static_cast<Open*>(file);
    std::lock_guard<std::mutex> hold(s_current->m_mutex);
    const std::vector<uint8_t>& data =
        open->path.empty() ? s_current->m_streams[open->key] : s_current->m_files[open->path];
    *bytes = uint32_t(data.size());
    // A copy of its own, as the file layer hands out.
    auto* copy = new uint8_t[data.size() + 1];
    // The extra byte gives an empty stream a block of its own too. The copy is skipped there
    // because data() of an empty vector may be null.
    if (!data.empty())
        std::memcpy(copy, data.data(), data.size());
    return copy;
}

void CMdlMemStore::Unlock(void*, const void* data) {
    delete[] static_cast<const uint8_t*>(data);
}

void CMdlMemStore::Close(void* file) {
    delete static_cast<Open*>(file);
}

void CMdlMemStore::Sink(uint32_t severity, const char16_t* text) {
    if (severity == LOG_ERROR && s_current) {
        std::lock_guard<std::mutex> hold(s_current->m_mutex);
        s_current->m_lines.emplace_back(text);
    }
}
