// An archive in memory for the bloat's store: streams of ids and ordinary files by
// name, and the log lines the bloat writes.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Model/MdlBloat.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CMdlMemStore {
public:
    CMdlMemStore();
    ~CMdlMemStore();
    void Put(uint32_t id, uint8_t stream, const std::vector<uint8_t>& bytes);
    void PutFile(const std::u16string& path, const std::vector<uint8_t>& bytes);
    bool Has(uint32_t id, uint8_t stream) const;
    std::vector<uint8_t> Get(uint32_t id, uint8_t stream) const;
    // A chunk of a stored chunk file (empty when absent).
    std::vector<uint8_t> Chunk(uint32_t id, uint8_t stream, uint32_t chunk,
                               bool* present = nullptr) const;
    uint32_t Writes() const { return m_writes; }
    // Fails every open for writing of this stream.
    uint8_t m_refuseStream = 0xFF;
    // Log lines (severity 2) since the store was made.
    std::vector<std::u16string> m_lines;

private:
    static CMdlMemStore* s_current;
    struct Open {
        std::pair<uint32_t, uint8_t> key;
        std::u16string path;
        bool write;
    };
    static void* OpenWrite(uint32_t fileId, uint8_t stream);
    static void Write(void* file, const void* data, uint32_t bytes);
    static void* OpenRead(const char16_t* path, uint8_t stream);
    static const void* Lock(void* file, uint32_t* bytes);
    static void Unlock(void* file, const void* data);
    static void Close(void* file);
    static void Sink(uint32_t severity, const char16_t* text);

    mutable std::mutex m_mutex;
    std::map<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>> m_streams;
    std::map<std::u16string, std::vector<uint8_t>> m_files;
    uint32_t m_writes = 0;
    MdlBloatStore m_store;
};
