// Cube textures: six square faces with one mip chain, read-only once made, loaded only
// from DDS cube-map files through their own name cache. Their data answers the same
// texture callbacks as 2-D data (id kind 10), so back ends fetch a cube face by face.
// Game thread only.
#pragma once

#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Handle type "HGrTextureCube", access key 'grtx' (the texture objects' key).
using HGrTextureCube = HHandle;

class CIGrTextureCubeData : public CIGrTexture2dData {
public:
    explicit CIGrTextureCubeData(uint32_t flags);
    ~CIGrTextureCubeData() override;

    void DiscardBits() override {}
    CIGrTexture2dData* Clone(uint32_t flags) override;
    void Update() override {}
    void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFormat() override;
    uint32_t GetType() const override { return DDI_TEXTURE_CUBE; }
    bool IsIdle() const override { return m_ready; }
    bool DetachIfUnique() override { return false; }
    bool SaveToFile(const char16_t*) override { return false; }

    // faces as ImgMemAllocCube gives them (or six level-slot arrays of the caller's);
    // rejected (optional) is set when an offered allocation was copied instead.
    void SetCubeBits(uint8_t** const* faces, uint32_t format, const Coord2u& dims, uint32_t levelsProvided,
                     uint32_t levelsWanted, bool transfer, bool* rejected);
    // The transparent 4 x 4 DXT1 cube of a file that failed.
    void SetPlaceholder();

    uint8_t*** m_cubeBits = nullptr;
    GrTexFileRecord* m_cubeFile = nullptr;
};

// faces: six level-slot arrays. With GR_TEXTURE_TRANSFER_OWNERSHIP an ImgMemAllocCube
// block is adopted when it matches the texture's chain (else copied and freed).
HGrTextureCube GrTextureCubeCreate(uint8_t** const* faces, uint32_t format, const Coord2u& dims,
                                   uint32_t levels, uint32_t flags);
// Loads over the following frames; a transparent cube until then (and for good when the
// file is not a six-face DDS cube map). fileName may encode an archive file id.
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* fileName, uint32_t flags);

// The per-frame service (after the 2-D one): polls pending cube files.
void IGrTextureCubeUpdateFrame();

// Back-end callback: one level of one face, converted to destFormat.
bool DdiTextureCubeBlt(uint32_t textureId, uint32_t face, uint32_t level, void* dest, uint32_t pitch,
                       uint32_t destFormat);

// For the texture's users' tests: a 4 x 4 ARGB 8888 cube, or data not ready yet.
HGrTextureCube IGrTextureCubeCreateTest(bool ready);

struct GrTextureCubeStats {
    uint32_t dataCount;
    uint32_t cachedFiles;
    uint32_t pendingLoads;
};
void IGrTextureCubeGetStats(GrTextureCubeStats* stats);
