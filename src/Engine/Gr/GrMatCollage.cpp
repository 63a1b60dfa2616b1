/*
 * Keeps one shared collage for each distinct list of textures. IGrCollageCreate fills a new
 * collage and looks it up by its texture pointers; on a match it deletes the new one and returns
 * the old with one more reference. The data ids are a cache stamped with the texture-data
 * generation, so a reader calls IGrCollageRefresh before using them.
 */
#include "Engine/Gr/GrMatCollage.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/MemHash.h"
#include "Engine/Gr/GrDevTexture.h"

#include <cstring>

namespace {

using GrMatCollageTable = THash<CIGrCollage, CIGrCollage>;

// Never destroyed: collages released during exit still unlink themselves.
GrMatCollageTable& IGrMatCollageTable() {
    static auto* s_grMatCollageTable =
        new GrMatCollageTable(LinkOffset<CIGrCollage>(&CIGrCollage::m_link), 8, 1u << 16);
    return *s_grMatCollageTable;
}

void IGrMatCollageTakeIds(CIGrCollage* collage) {
    // The generation is read before the ids. If it moves during the loop, the stored value is
    // already old and the next refresh takes the ids again.
    collage->m_generation = IGrTextureGetGeneration();
    for (uint32_t i = 0; i < collage->m_texture.Count(); ++i)
        collage->m_dataIds[i] = IGrTextureGetId(collage->m_texture[i]);
}

} // namespace

CIGrCollage::~CIGrCollage() {
    IGrMatCollageTable().Remove(this);
    for (HHandle handle : m_handles)
        HandleClose(handle);
}

uint32_t CIGrCollage::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    // Hashes the texture objects' addresses in slot order, so A, B and B, A are different
    // collages. The handles held keep those objects alive, so an address stays tied to its
    // texture.
    return *MemHash(&hash, m_texture.Ptr(), m_texture.Bytes());
}

bool CIGrCollage::operator==(const CIGrCollage& other) const {
    return m_texture.Count() == other.m_texture.Count() &&
           !memcmp(m_texture.Ptr(), other.m_texture.Ptr(), m_texture.Bytes());
}

CIGrCollage* IGrCollageCreate(uint32_t count, CIGrIdObject* const textures[]) {
    ASSERT(!count || textures);
    auto* collage = new CIGrCollage;
    collage->m_texture.SetCount(count);
    collage->m_handles.SetCount(count);
    collage->m_dataIds.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_MSG(textures[i], "texturePtr[index]");
        collage->m_texture[i] = textures[i];
        collage->m_handles[i] = HandleCreate(textures[i], "HGrTexture", GR_TEXTURE_KEY);
        // Cube textures in slots 0 and 2 give the mask 5; slots from 32 on have no bit.
        if (IGrTextureGetType(textures[i]) == DDI_TEXTURE_CUBE)
            collage->m_cubeMask |= i < 32 ? 1u << i : 0;
    }
    GrMatCollageTable& table = IGrMatCollageTable();
    if (CIGrCollage* found = table.Find(*collage)) {
        delete collage;
        IGrCollageAddRef(found);
        return found;
    }
    table.Add(collage);
    collage->SetIdType(DDI_ID_TEXTURE_LIST);
    // A new collage starts with the caller's reference already counted, so only the match above
    // adds one.
    IGrMatCollageTakeIds(collage);
    return collage;
}

void IGrCollageAddRef(CIGrCollage* collage) {
    collage->m_collageRefs.fetch_add(1);
}

void IGrCollageRelease(CIGrCollage* collage) {
    if (collage && collage->m_collageRefs.fetch_sub(1) == 1)
        delete collage;
}

void IGrCollageRefresh(CIGrCollage* collage) {
    if (collage->m_generation != IGrTextureGetGeneration())
        IGrMatCollageTakeIds(collage);
}

bool IGrCollageIsReady(CIGrCollage* collage) {
    if (collage->m_ready)
        return true;
    // Stops at the first texture that is not ready; a full pass is remembered in m_ready and not
    // repeated.
    for (CIGrIdObject* texture : collage->m_texture) {
        if (!IGrTextureIsReady(texture))
            return false;
    }
    collage->m_ready = true;
    return true;
}

void DdiTextureListGet(uint32_t listId, uint32_t* count, const uint32_t** textureIds) {
    // The caller gets a pointer into the collage's own array, not a copy, and a later refresh
    // rewrites those ids in place.
    auto* collage = IGrIdGet<CIGrCollage>(DDI_ID_TEXTURE_LIST, listId);
    IGrCollageRefresh(collage);
    *count = collage->m_dataIds.Count();
    *textureIds = collage->m_dataIds.Ptr();
}
