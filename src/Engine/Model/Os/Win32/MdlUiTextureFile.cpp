/*
 * Fetches the icon and mask textures held in separate streams of a model's archive file, calling
 * the unpacker first when the icon stream does not exist. Outputs are cleared up front, so an
 * early return leaves null handles.
 */
#include "Base/Rtl/File.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlUiTexture.h"

namespace {

HGrTexture IMdlUiTextureLoad(uint32_t fileId, uint8_t stream, uint32_t flags) {
    if (!FileExistsId(nullptr, fileId, stream))
        return nullptr;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdStreamPath(fileId, stream, path);
    return GrTextureCreateFromFile(path, flags);
}

} // namespace

void ModelFileLoadUiTextures(const char16_t* path, HGrTexture* icon, uint32_t iconFlags,
                             HGrTexture* mask, uint32_t maskFlags) {
    if (icon)
        *icon = nullptr;
    if (mask)
        *mask = nullptr;
    const uint32_t fileId = path ? ExtractArchiveFileId(path, nullptr) : 0;
    if (!fileId)
        return;
    // The icon stream alone decides whether to unpack; a missing mask stream just leaves the mask
    // null.
    if (!FileExistsId(nullptr, fileId, MDL_STREAM_UI_ICON) && !IMdlDecompUnpackUiImpostor(fileId))
        return;
    if (icon)
        *icon = IMdlUiTextureLoad(fileId, MDL_STREAM_UI_ICON, iconFlags);
    if (mask)
        *mask = IMdlUiTextureLoad(fileId, MDL_STREAM_UI_MASK, maskFlags);
}
