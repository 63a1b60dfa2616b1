// Texture sheets: many small rectangles packed into one texture by a guillotine tree.
// Each rectangle is handed out as an ordinary texture object sharing the sheet's
// texture data; closing it frees the rectangle, and freed neighbours merge at once.
// Public sheets are render targets; the font code packs glyph pixels with the same
// packer. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Handle type "HGrTextureSheet", access key 'grts'.
using HGrTextureSheet = HHandle;
constexpr uint32_t GR_TEXTURE_SHEET_KEY = HandleKey("grts");

// Texture flags of the public sheets: a render target of one level.
constexpr uint32_t GR_TEXTURE_SHEET_FLAGS = 0x10110;

struct GrSheetRecord;

class CIGrRectangleSheet : public CHandleObject {
public:
    struct Node {
        static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
        uint32_t guardValue;
        Node* parent;
        Node* child[2];
        bool used;
        uint32_t x0, y0, x1, y1;
    };

    CIGrRectangleSheet(const Coord2u& dims, uint32_t format, uint32_t flags);
    ~CIGrRectangleSheet() override;

    // A leaf of exactly w x h, marked used; with probe only whether one exists (the
    // tree is left as it was). Null when none.
    Node* Insert(uint32_t w, uint32_t h, bool probe);
    // Allocates w x h: the node, or null. Creates the sheet's texture on first need.
    Node* Alloc(uint32_t w, uint32_t h);
    // Gives the node back and merges free siblings upward.
    void FreeNode(Node* node);
    // The sheet's texture (created if needed), held by the sheet.
    HGrTexture GetTexture();

    TList<GrSheetRecord> m_records;
    uint32_t m_flags;
    uint32_t m_format;
    uint64_t m_totalTexels;
    uint64_t m_freeTexels;
    Node* m_root;
    CBlockPool m_nodePool;
    TArray<GrSheetRecord*> m_recycled{64};
    HGrTexture m_texture = nullptr;

private:
    Node* NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void FreeTree(Node* node);
};

HGrTextureSheet GrTextureSheetCreate(const Coord2u& dims);
// A texture over a rectangle of exactly dims, its place in rect; null when the sheet
// has no room.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u& dims, ImgRect* rect);
bool GrTextureSheetHasRoom(HGrTextureSheet sheet, const Coord2u& dims);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
bool GrTextureSheetIsFull(HGrTextureSheet sheet);

// The font code's sheets (no handle: the caller destroys them).
CIGrRectangleSheet* IGrRectangleSheetCreate(const Coord2u& dims, uint32_t format, uint32_t flags);
// Copies {0, 0, dataDims} of the image (min(levels) levels) into a new rectangle of the
// sheet's texture; the rectangle's texture, or null when the sheet has no room.
HGrTexture IGrRectangleSheetAllocBits(CIGrRectangleSheet* sheet, const Coord2u& dataDims, uint8_t* const* bits,
                                      uint32_t format, const Coord2u& imageDims, uint32_t levels, ImgRect* rect);
// The release procedure of a rectangle's texture object.
void IGrRectangleSheetFree(GrSheetRecord* record);
void IGrRectangleSheetDestroy(CIGrRectangleSheet* sheet);
// The sheet behind a handle.
CIGrRectangleSheet* IGrTextureSheetFromHandle(HGrTextureSheet sheet);
