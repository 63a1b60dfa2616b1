// Texture collages: the textures of a material in slot order, shared by value and
// reached by back ends through their DDI id (kind 0).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrId.h"

#include <atomic>
#include <cstdint>

class CIGrCollage : public CIGrIdObject {
public:
    CIGrCollage() : CIGrIdObject(DDI_IDS) {}
    ~CIGrCollage() override;

    uint32_t GetHash() const;
    bool operator==(const CIGrCollage& other) const;

    TArray<CIGrIdObject*> m_texture; // one handle reference each (m_handles)
    TArray<HHandle> m_handles;
    TArray<uint32_t> m_dataIds;
    uint32_t m_generation = 0;
    bool m_ready = false;
    uint32_t m_cubeMask = 0;
    std::atomic<int32_t> m_collageRefs{1};
    THashLink<CIGrCollage> m_link;
};

// The shared collage of these texture objects (each taken with a reference), with a
// reference for the caller.
CIGrCollage* IGrCollageCreate(uint32_t count, CIGrIdObject* const textures[]);
void IGrCollageAddRef(CIGrCollage* collage);
void IGrCollageRelease(CIGrCollage* collage);
// Takes the textures' data ids again when the texture-data generation moved.
void IGrCollageRefresh(CIGrCollage* collage);
// Whether every texture is ready; once true, stays true.
bool IGrCollageIsReady(CIGrCollage* collage);

// Back-end callback 0: the count and refreshed data ids of a collage.
void DdiTextureListGet(uint32_t listId, uint32_t* count, const uint32_t** textureIds);
