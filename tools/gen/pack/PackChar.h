// The pack's characters: the composite parts of the default composite data
// (cpsgen::Default) that the offline account's characters are dressed from: skeleton
// files with an idle and a walk, and the geometry of their face, hair and body parts.
#pragma once

#include "PackGen.h"

namespace packgen {

// The race row and professions whose parts the pack holds (both sexes of each).
constexpr uint32_t PACK_CHAR_ROW = 0;
constexpr uint32_t PACK_CHAR_PROFESSIONS[] = {1, 2};

// The sequences of the skeletons: the unarmed idle (the one the character screens play)
// and the unarmed walk forward.
constexpr uint32_t PACK_CHAR_SEQ_IDLE = 0x8985FC38;
constexpr uint32_t PACK_CHAR_SEQ_WALK = 0xC2416C88;

// The colour of a composite part texture (0xAARRGGBB) by its record's type and file
// slot: skin for the secondary textures, cloth and hair by part for the primary ones.
uint32_t PackCharPartColour(uint32_t type, uint32_t slot);

// Appends the skeleton and part geometry files.
void PackCharFiles(std::vector<File>* files);

} // namespace packgen
