// The book windows' paper, page corners and curl shadows: eleven art files, of which each
// book type uses some. Their materials exist from the creation of a book frame until the
// book window goes. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"

#include <cstdint>

constexpr uint32_t BK_ART_FILES = 11;
constexpr uint32_t BK_ART_MODEL_PAGE = 0, BK_ART_MODEL_EDGE = 1, BK_ART_PAGE_ICON = 2,
                   BK_ART_LEFT_PICTURE = 3, BK_ART_LEFT_BLANK = 4, BK_ART_MISSING = 5,
                   BK_ART_RIGHT = 6, BK_ART_LETTER = 7, BK_ART_CURL_LEFT = 8,
                   BK_ART_CURL_RIGHT = 9, BK_ART_CORNER = 10;

// Replaces the materials with those of the book type (below 4).
void BkArtLoad(uint32_t bookType);
// A new reference the caller closes; asserts that the current type made the file's material.
HGrMaterial BkArtGetMaterial(uint32_t file);
// Whether the current type made the file's material.
bool BkArtHasMaterial(uint32_t file);
Coord2u BkArtGetSize(uint32_t file);
uint32_t BkArtGetFileId(uint32_t file);
void BkArtRelease();
