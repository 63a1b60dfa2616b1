// Material files ("AMAT", version 4): a chunked file with the material's header, its
// layers for the fixed-function path and per-platform shader chunks. Files are read
// asynchronously; readers still waiting are polled at each end of frame and whenever
// a material over them is used.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h"

#include <atomic>
#include <cstdint>

// A chunk tag as the file's little-endian word of its four characters.
constexpr uint32_t AmatTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}
constexpr uint32_t AMAT_SIGNATURE = AmatTag("AMAT");
constexpr uint32_t AMAT_VERSION = 4;
constexpr uint32_t AMAT_CHUNK_GRMT = AmatTag("GRMT");
constexpr uint32_t AMAT_CHUNK_GRSN = AmatTag("GRSN");
constexpr uint32_t AMAT_CHUNK_DX9S = AmatTag("DX9S");
constexpr uint32_t AMAT_DATA_CHUNK_TECHNIQUE = AmatTag("TECH");
constexpr uint32_t AMAT_DATA_CHUNK_PASS = AmatTag("PASS");

// The material header chunk's data.
struct AmatGrmt {
    uint8_t texArrayRange;
    uint8_t textureCount;
    uint8_t texTransformRange;
    uint8_t sortCode;
    uint16_t fileFlags;
    uint16_t textureTypes;   // bit i: texture i is a cube texture
    uint32_t preloadMask[4]; // by quality level
};
static_assert(sizeof(AmatGrmt) == 24);

constexpr uint32_t AMAT_MAX_RANGE = 8;

// The chunk with the tag (the address of its tag) and its data bytes, or null. Chunks
// are walked from offset 8; one whose size runs past the data ends the walk.
const uint8_t* AmatFindChunk(const uint8_t* data, uint32_t bytes, uint32_t tag,
                             uint32_t* chunkBytes);
// Whether a Direct3D 9 shader chunk (from its tag; chunkBytes of data) keeps every
// offset and count inside itself and has version words of 0x10000 or more.
bool AmatDx9sIsValid(const uint8_t* chunk, uint32_t chunkBytes);

// File flags, sort codes, ops, layer flags and texture slots of the file, in this
// system's terms.
uint32_t AmatMapFileFlags(uint32_t fileFlags);
uint32_t AmatMapSortCode(uint32_t sortCode);
uint32_t AmatMapTexOp(uint32_t fileOp);
uint32_t AmatMapLayerFlags(uint32_t fileFlags);
int32_t AmatMapTexArray(int32_t slot);

// The shader flags of creation flags for a material file.
uint32_t IGrMaterialFileShaderFlags(uint32_t flags);

class CIGrMaterialLoader;

// The bytes of one material file, shared by the binary shaders over it.
class CIGrMaterialFile {
public:
    ~CIGrMaterialFile();
    uint32_t GetHash() const;
    // Data given in memory: both hold data and the bytes are equal.
    bool operator==(const CIGrMaterialFile& other) const;

    CIGrShaderData* m_data = nullptr;     // type 0 once read
    CIGrMaterialLoader* m_file = nullptr; // owned; none for data given in memory
    uint32_t m_preload[4] = {};
    std::atomic<int32_t> m_refs{1};
    THashLink<CIGrMaterialFile> m_link; // data given in memory only
};

// The reader table's key: the file name.
class CIGrMaterialLoaderKey {
public:
    uint32_t GetHash() const { return StrHash(m_name); }
    bool operator==(const CIGrMaterialLoaderKey& other) const {
        return !StrCmp(m_name, other.m_name);
    }
    const char16_t* m_name = u"";
};

class CIGrMaterialLoader : public CIGrMaterialLoaderKey {
public:
    ~CIGrMaterialLoader();

    HFile m_handle = nullptr;             // while reading
    CIGrMaterialFile* m_target = nullptr; // not owned
    THashLink<CIGrMaterialLoader> m_link;
    TLink<CIGrMaterialLoader> m_pendingLink;
};

class CIGrShaderBinary : public CIGrShader {
public:
    CIGrShaderBinary();
    ~CIGrShaderBinary() override;
    bool GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[], bool* last) override;
    uint32_t GetPreloadMask(uint32_t qualityLevel) override;
    bool IsBinary() override;
    uint32_t GetHash() const;
    bool operator==(const CIGrShaderBinary& other) const;

    CIGrMaterialFile* m_file = nullptr; // a reference
    TArray<uint32_t> m_texTransform;
    THashLink<CIGrShaderBinary> m_link;
};

// Public creators. The file name may encode an archive file id.
HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount,
                                     const HGrTexture texture[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags);
HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture texture[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags);

// Builds a material over a binary shader from its file (once).
void IGrMaterialBuild(CIGrMaterial* material);
// The whole file, waiting for its reader; empty when it could not be read.
const TArray<uint8_t>& IGrMaterialFileRead(CIGrMaterialFile* file);

// Back-end callback: the chunk with the tag of a binary shader's file (its tag
// address) and its data bytes, or null; the shader's flags and texture-transform list.
const void* DdiMaterialGetShaderData(uint32_t shaderId, uint32_t tag, uint32_t* materialFlags,
                                     uint32_t* texTransformCount, const uint32_t** texTransform,
                                     uint32_t* bytes);

// How readers reach files; tests install their own (null restores the default).
struct GrMaterialFileProcs {
    HFile (*open)(const char16_t* path);
    bool (*isReady)(HFile file);
    const void* (*lock)(HFile file, uint32_t* bytes);
    void (*unlock)(HFile file, const void* data);
    void (*close)(HFile file);
};
void GrMaterialSetFileProcs(const GrMaterialFileProcs* procs);
// Readers still waiting for their file, for tests.
uint32_t IGrMaterialPendingCount();
