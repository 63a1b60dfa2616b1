/*
 * Loads up to two textures for a path, choosing the route by whether the path names an archive
 * file id. An archive file gives its textures from separate streams, unpacked first if the icon
 * stream is absent; any other path is opened as a model file and searched for an embedded picture.
 * A null handle is how failure reaches the caller.
 */
#include "Kv/Composite/CpsUiImpostor.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlUiTexture.h"

#include <vector>

namespace {

HGrTexture ICpsUiImpostorStream(uint32_t fileId, uint8_t stream, uint32_t flags) {
    if (!FileExistsId(nullptr, fileId, stream))
        return nullptr;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdStreamPath(fileId, stream, path);
    return GrTextureCreateFromFile(path, flags);
}

HGrTexture ICpsUiImpostorFromModelFile(const char16_t* path, uint32_t flags) {
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return nullptr;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    TArray<uint8_t> picture;
    const bool found = data && CompositeUiImpostorFindPicture(bytes, data, &picture);
    if (data)
        FileUnlockData(file, data);
    // The picture is already a copy, so the file can be closed before decoding.
    HandleClose(file);
    if (!found)
        return nullptr;
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    // On success the texture takes over the decoded levels, which is why nothing frees them here.
    if (GrImageLoadFromMemory(picture.Count(), picture.Ptr(), &bits, nullptr, &format, &dims,
                              &levels))
        return GrTextureCreate(bits, format, dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
    // A solid white square: copied by the texture, so it may live on this stack.
    constexpr uint32_t side = COMPOSITE_UI_IMPOSTOR_FALLBACK_SIDE;
    std::vector<uint32_t> solid(side * side, 0xFFFFFFFF);
    uint8_t* level = reinterpret_cast<uint8_t*>(solid.data());
    // The flag is cleared even if the caller set it, since the pixels belong to the vector, which
    // frees them on return.
    return GrTextureCreate(&level, GR_FORMAT_ARGB_8888, {side, side}, 1,
                           flags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

} // namespace

void CompositeUiImpostorLoad(const char16_t* path, HGrTexture* main, uint32_t mainFlags,
                             HGrTexture* second, uint32_t secondFlags) {
    if (main)
        *main = nullptr;
    if (second)
        *second = nullptr;
    if (!path)
        return;
    if (const uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        // Only a missing icon stream triggers unpacking; a missing mask alone leaves that handle
        // null.
        if (!FileExistsId(nullptr, fileId, MDL_STREAM_UI_ICON) &&
            !IMdlDecompUnpackUiImpostor(fileId))
            return;
        if (main)
            *main = ICpsUiImpostorStream(fileId, MDL_STREAM_UI_ICON, mainFlags);
        if (second)
            *second = ICpsUiImpostorStream(fileId, MDL_STREAM_UI_MASK, secondFlags);
        return;
    }
    if (main)
        *main = ICpsUiImpostorFromModelFile(path, mainFlags);
}
