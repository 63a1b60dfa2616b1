// The UI impostor pictures of a composite model: loaded from a file of the data archive
// (streams 1 and 12, unpacked from the downloaded file when missing) or from an
// ordinary model file that carries its picture in a chunk.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t COMPOSITE_UI_IMPOSTOR_CHUNK = 4003;
constexpr uint32_t COMPOSITE_UI_IMPOSTOR_HEADER_BYTES = 16;
// The side of the solid texture given for a picture that does not decode.
constexpr uint32_t COMPOSITE_UI_IMPOSTOR_FALLBACK_SIDE = 64;

// Both outs (either may be null) are set to none first; then each asked-for texture is
// loaded when the file has it. A picture from a model file's chunk is the main texture
// only, made with the main flags plus GR_TEXTURE_TRANSFER_OWNERSHIP.
void CompositeUiImpostorLoad(const char16_t* path, HGrTexture* main, uint32_t mainFlags,
                             HGrTexture* second, uint32_t secondFlags);
// The model library's name for it.
inline constexpr auto& ModelFileLoadUiTextures = CompositeUiImpostorLoad;

// The picture bytes of a model file's image: a chunked file of type 2 or 5 whose chunk
// 4003 starts with {1, value, 1, picture offset}, the offset past that header and inside
// the chunk. False (picture untouched) for anything else.
bool CompositeUiImpostorFindPicture(uint32_t bytes, const void* data, TArray<uint8_t>* picture);
