#include "Kv/Ui/Game/Book/BkArt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/Ui/Game/Book/BkContext.h"

#include <new>

namespace {

struct BkArtFile {
    uint32_t width, height;
    uint32_t typeMask; // bit = 1 << book type
    uint32_t fileId;
};

constexpr BkArtFile s_bkArtFiles[BK_ART_FILES] = {
    {256, 512, 1u << 1, 332762}, {128, 512, 1u << 1, 329763}, {64, 64, 1u << 1, 335309},
    {256, 512, 1u << 0, 329742}, {256, 512, 1u << 0, 329744}, {128, 128, 1u << 0, 329765},
    {256, 512, 3u, 329746},      {512, 512, 1u << 3, 329768}, {128, 512, 1u << 0, 332766},
    {128, 512, 1u << 0, 332768}, {64, 64, 1u << 0, 332770},
};

constexpr uint32_t BK_ART_TEXTURE_FLAGS = 48, BK_ART_TEX_OP = 7, BK_ART_LAYER_FLAGS = 402,
                   BK_ART_MATERIAL_FLAGS = 0x3E0;

struct BkArtManager {
    HGrMaterial m_materials[BK_ART_FILES] = {};
};

BkArtManager* s_artManager;

} // namespace

void BkArtRelease() {
    if (!s_artManager)
        return;
    for (HGrMaterial& material : s_artManager->m_materials) {
        if (material)
            HandleClose(material);
        material = nullptr;
    }
    s_artManager->~BkArtManager();
    MemFree(s_artManager);
    s_artManager = nullptr;
}

void BkArtLoad(uint32_t bookType) {
    ASSERT_MSG(bookType < BK_BOOK_TYPES, "bookType < BK_BOOK_TYPES");
    BkArtRelease();
    s_artManager = new (MemAlloc(sizeof(BkArtManager), 0, __FILE__, __LINE__)) BkArtManager;
    for (uint32_t file = 0; file < BK_ART_FILES; ++file) {
        if (!(s_bkArtFiles[file].typeMask & (1u << bookType)))
            continue;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(s_bkArtFiles[file].fileId, path);
        // A file that is missing or bad loads as the placeholder texture.
        HGrTexture texture = GrTextureCreateFromFile(path, BK_ART_TEXTURE_FLAGS);
        const uint32_t op = BK_ART_TEX_OP, flags = BK_ART_LAYER_FLAGS;
        s_artManager->m_materials[file] =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, BK_ART_MATERIAL_FLAGS, 0);
        HandleClose(texture);
    }
}

bool BkArtHasMaterial(uint32_t file) {
    ASSERT_MSG(file < BK_ART_FILES, "file < ART_FILES");
    return s_artManager && s_artManager->m_materials[file];
}

HGrMaterial BkArtGetMaterial(uint32_t file) {
    ASSERT_MSG(s_artManager, "s_artManager");
    ASSERT_MSG(file < BK_ART_FILES, "file < arrsize(m_materials)");
    ASSERT_MSG(s_artManager->m_materials[file], "m_materials[file]");
    return HandleDuplicate(s_artManager->m_materials[file]);
}

Coord2u BkArtGetSize(uint32_t file) {
    ASSERT_MSG(file < BK_ART_FILES, "file < ART_FILES");
    return {s_bkArtFiles[file].width, s_bkArtFiles[file].height};
}

uint32_t BkArtGetFileId(uint32_t file) {
    ASSERT_MSG(file < BK_ART_FILES, "file < ART_FILES");
    return s_bkArtFiles[file].fileId;
}
