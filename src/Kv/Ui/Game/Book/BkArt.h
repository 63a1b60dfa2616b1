// The book windows' paper, page corners and curl shadows: eleven art files, of which each
// book type uses some. Their materials exist from the creation of a book frame until the
// book window goes. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"

#include <cstdint>

constexpr uint32_t BK_ART_FILES = 11;
constexpr uint32_t BK_ART_MODEL_PAGE = 0, BK_ART_MODEL_EDGE = 1, BK_ART_PAGE_ICON = 2,
                   BK_ART_LEFT_PICTURE = 3, BK_ART_LEFT_BLANK = 4, BK_ART_MISSING = 5,
                   BK_ART_RIGHT = 6, BK_ART_LETTER = 7, BK_ART_CURL_LEFT = 8, BK_ART_CURL_RIGHT = 9,
                   BK_ART_CORNER = 10;

// Replaces the materials with those of the book type (below 4).
void BkArtLoad(uint32_t bookType);
// A new reference the caller closes; asserts that the current type made the file's material.
HGrMaterial BkArtGetMaterial(uint32_t file);
// Whether the current type made the file's material.
bool BkArtHasMaterial(uint32_t file);
Coord2u BkArtGetSize(uint32_t file);
uint32_t BkArtGetFileId(uint32_t file);
void BkArtRelease();

// The file's material as a quad over the rectangle, texture from texPos to texEnd (an end
// below its start mirrors that axis).
void BkArtDrawMaterial(FrameId frameId, uint32_t file, const Rect2f& rect, Coord2f texPos,
                       Coord2f texEnd, uint32_t layer);
// The page corner at the bottom of a page's rectangle, the left one mirrored.
void BkArtDrawCorner(FrameId frameId, bool left, const Rect2f& rect);
constexpr float BK_ART_CORNER_SIZE = 64, BK_ART_CORNER_RAISE = 2;

// The curl shading of a turning sheet: class message {mode}, 1 mirrors the shadow (forward
// turns). One mode per procedure, shared by its frames.
constexpr uint32_t BK_CURL_MSG_MODE = FRAME_MSG_EX;
int BkArtCurlLeftProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkArtCurlRightProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The books' static texts: text style 13 (names, titles), 14 (headings, numbers), 12
// (small), and a markup text in style 12 that takes no mouse input.
constexpr int32_t BK_TEXT_STYLE = 13, BK_TEXT_STYLE_HEAD = 14, BK_TEXT_STYLE_SMALL = 12;
int BkTextProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkTextHeadProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkTextSmallProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkTextMlProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The scrolling view of the books, whose scroll bars wear the book's skin.
int BkViewProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkArtScrollProc(const FrameMsgHdr* hdr, const void* param, void* result);
constexpr uint32_t BK_ART_SCROLL_ARROWS = 329770, BK_ART_SCROLL_THUMB = 329771,
                   BK_ART_SCROLL_TRACK = 329772;
