// The rectangle packer, its sheets and the textures of their rectangles.
#include "Engine/Gr/GrSheet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <new>

// A rectangle handed out: it outlives its sheet when its texture does.
struct GrSheetRecord {
    // Links the record into its sheet's m_records while the rectangle's texture lives.
    TLink<GrSheetRecord> m_link;
    // Null while the record waits in m_recycled, since the node may have been merged away.
    CIGrRectangleSheet::Node* m_node;
    // Null once the sheet has been destroyed, which tells IGrRectangleSheetFree to delete the
    // record and touch nothing else.
    CIGrRectangleSheet* m_sheet;
};

namespace {

uint32_t GrSheetWidth(const CIGrRectangleSheet::Node* node) {
    return node->x1 - node->x0;
}

uint32_t GrSheetHeight(const CIGrRectangleSheet::Node* node) {
    return node->y1 - node->y0;
}

void GrSheetRelease(CIGrTexture*, void* arg) {
    IGrRectangleSheetFree(static_cast<GrSheetRecord*>(arg));
}

// The rectangle's texture object over the sheet's data, freeing the rectangle when it
// dies.
HGrTexture GrSheetMakeTexture(CIGrRectangleSheet* sheet, CIGrRectangleSheet::Node* node) {
    GrSheetRecord* record;
    // Records of closed rectangles are used again before new ones are made; node and sheet are
    // both set afresh below, so nothing of the old use remains.
    if (sheet->m_recycled.Count()) {
        record = *sheet->m_recycled.Top();
        sheet->m_recycled.Shrink(sheet->m_recycled.Count() - 1);
    } else {
        record = new GrSheetRecord{};
    }
    record->m_node = node;
    record->m_sheet = sheet;
    sheet->m_records.LinkTail(record);
    // Reads m_texture directly, so the sheet's texture must exist by now; Alloc sees to that
    // before it returns a node.
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(sheet->m_texture));
    CIGrTexture* object = IGrTextureCreateObject(data, false);
    // The record travels as the argument, so the release finds its rectangle without a search,
    // even after the sheet has gone.
    IGrTextureSetReleaseProc(object, GrSheetRelease, record);
    ASSERT(PropIsInteractive());
    return HandleCreate(object, "HGrTexture", GR_TEXTURE_KEY);
}

ImgRect GrSheetRect(const CIGrRectangleSheet::Node* node) {
    return {node->x0, node->y0, node->x1, node->y1};
}

} // namespace

// The texel counts are 64-bit products, so large dimensions do not wrap. m_freeTexels copies
// m_totalTexels, which is declared before it and is therefore set first.
CIGrRectangleSheet::CIGrRectangleSheet(const Coord2u& dims, uint32_t format, uint32_t flags)
    : m_records(LinkOffset<GrSheetRecord>(&GrSheetRecord::m_link)), m_flags(flags), m_format(format),
      m_totalTexels(uint64_t(dims.x) * dims.y), m_freeTexels(m_totalTexels) {
    ASSERT_MSG(dims.x && dims.y, "dims.x && dims.y");
    // Made in the body because m_nodePool is declared after m_root and is not yet constructed when
    // m_root's turn comes in the initialiser list.
    m_root = NewNode(nullptr, 0, 0, dims.x, dims.y);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    if (m_texture) {
        HandleClose(m_texture);
        m_texture = nullptr;
    }
    // Recycled records belong to no texture, so the sheet is the one to delete them; live ones are
    // only detached below.
    for (GrSheetRecord* record : m_recycled)
        delete record;
    // Live rectangles free only their records when their textures die.
    while (GrSheetRecord* record = m_records.Head()) {
        record->m_sheet = nullptr;
        m_records.Unlink(record);
    }
    m_recycled.Clear();
    FreeTree(m_root);
    m_root = nullptr;
    m_nodePool.Clear();
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1,
                                                      uint32_t y1) {
    // Nodes live in pool memory and are set up in place, so they go back through m_nodePool.Free
    // and not through delete.
    auto* node = static_cast<Node*>(m_nodePool.Alloc(sizeof(Node)));
    return new (node) Node{Node::GUARD_VALUE, parent, {nullptr, nullptr}, false, x0, y0, x1, y1};
}

void CIGrRectangleSheet::FreeTree(Node* node) {
    ASSERT_MSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
    // A node has either two children or none, so testing the first is enough.
    if (node->child[0]) {
        FreeTree(node->child[0]);
        FreeTree(node->child[1]);
    }
    // Cleared so that a stale pointer to this node can be caught by the guard asserts.
    node->guardValue = 0;
    m_nodePool.Free(node);
}

// Searches depth first with its own stack of postponed branches, then splits the leaf it finds
// until a piece fits exactly. In an empty 256 x 256 sheet, 32 x 16 first cuts off a 256 x 16 row
// and then a 32 x 16 piece of it; the next 32 x 16 takes the rest of that row, so equal heights
// fill rows.
CIGrRectangleSheet::Node* CIGrRectangleSheet::Insert(uint32_t w, uint32_t h, bool probe) {
    Node* node = m_root;
    // Inner nodes whose second choice is still to be tried.
    TArray<Node*> untried;
    for (;;) {
        ASSERT_MSG(node, "node");
        if (node->child[0]) {
            ASSERT_MSG(node->child[1], "node->child[1]");
            // The first child is tried first only when its height is exactly h, which leads
            // requests back to rows of their own height. Otherwise the second child goes first,
            // and the other one waits in untried.
            bool firstFirst = h == GrSheetHeight(node->child[0]);
            untried.Add(node->child[firstFirst ? 1 : 0]);
            node = node->child[firstFirst ? 0 : 1];
            continue;
        }
        const uint32_t width = GrSheetWidth(node), height = GrSheetHeight(node);
        // Used or too small: go back to the branch postponed last, and give up when none is left.
        if (node->used || width < w || height < h) {
            if (!untried.Count())
                return nullptr;
            node = *untried.Top();
            untried.Shrink(untried.Count() - 1);
            continue;
        }
        // A free leaf at least w x h always ends in an exact fit once split.
        if (probe)
            return node;
        if (width == w && height == h) {
            node->used = true;
            return node;
        }
        Node* parent = node->parent;
        // A vertical cut sets the width and a horizontal one the height. A first child still too
        // wide is cut vertically, so two cuts at most reach the exact size. The chosen side is
        // always larger than asked for, as an exact fit has returned already, so neither piece is
        // empty.
        bool vertical = h == height || (parent && parent->child[0] == node && w != width);
        if (vertical) {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
            node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
        } else {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
            node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
        }
        // The first child holds the request, so the loop goes on there.
        node = node->child[0];
    }
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Alloc(uint32_t w, uint32_t h) {
    const uint64_t area = uint64_t(w) * h;
    // The area test is a quick refusal only: enough free texels may still lie scattered in pieces
    // too small, which Insert finds out.
    if (!w || !h || area > m_freeTexels)
        return nullptr;
    Node* node = Insert(w, h, false);
    if (!node)
        return nullptr;
    m_freeTexels -= area;
    // Called for its effect: GrSheetMakeTexture and IGrRectangleSheetAllocBits read m_texture
    // without creating it.
    GetTexture();
    return node;
}

void CIGrRectangleSheet::FreeNode(Node* node) {
    ASSERT_MSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
    ASSERT_MSG(!node->child[0] && !node->child[1], "!node->child[0] && !node->child[1]");
    // Only a used leaf gives texels back, so the count cannot grow twice for one rectangle.
    if (node->used) {
        m_freeTexels += uint64_t(GrSheetWidth(node)) * GrSheetHeight(node);
        ASSERT_MSG(m_freeTexels <= m_totalTexels, "m_freeTexels <= rootWidth * rootHeight");
    }
    node->used = false;
    // Climbs while both children are free leaves, turning each parent into a leaf that may then
    // merge with its own sibling. It stops at the first pair with a used or split child. The free
    // count stays as it is, since merging only joins space already counted. The node passed in may
    // be gone afterwards.
    for (Node* parent = node->parent; parent; parent = parent->parent) {
        Node* a = parent->child[0];
        Node* b = parent->child[1];
        if (a->child[0] || b->child[0] || a->used || b->used)
            break;
        a->guardValue = b->guardValue = 0;
        m_nodePool.Free(a);
        m_nodePool.Free(b);
        parent->child[0] = parent->child[1] = nullptr;
    }
}

HGrTexture CIGrRectangleSheet::GetTexture() {
    if (!m_texture) {
        // The root starts at 0, 0, so its far corner is the sheet's size.
        const Coord2u dims = {m_root->x1, m_root->y1};
        // Render targets and cursors are single-level whatever else the flags say.
        const bool single = m_flags & (GR_TEXTURE_SINGLE_LEVEL | DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR);
        // Stays 0 unless GR_TEXTURE_FORCE_MIP_LEVELS is set; then it is 1 for a single-level sheet
        // or the count worked out from the dimensions.
        uint32_t levels = 0;
        if (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS)
            levels = single ? 1 : ImgCalcLevelCount(dims);
        m_texture = GrTextureCreateBlank(m_format, dims, levels, m_flags);
    }
    return m_texture;
}

// ---------------------------------------------------------------------------------

void IGrRectangleSheetFree(GrSheetRecord* record) {
    CIGrRectangleSheet* sheet = record->m_sheet;
    if (!sheet) {
        delete record;
        return;
    }
    sheet->m_records.Unlink(record);
    // Merging can return the node to the pool, so the record's pointer is cleared right after.
    sheet->FreeNode(record->m_node);
    record->m_node = nullptr;
    sheet->m_recycled.Add(record);
}

CIGrRectangleSheet* IGrRectangleSheetCreate(const Coord2u& dims, uint32_t format, uint32_t flags) {
    ASSERT(PropIsInteractive());
    return new CIGrRectangleSheet(dims, format, flags);
}

void IGrRectangleSheetDestroy(CIGrRectangleSheet* sheet) {
    delete sheet;
}

HGrTexture IGrRectangleSheetAllocBits(CIGrRectangleSheet* sheet, const Coord2u& dataDims, uint8_t* const* bits,
                                      uint32_t format, const Coord2u& imageDims, uint32_t levels, ImgRect* rect) {
    ASSERT_MSG(sheet, "ptr");
    const Coord2u dims = {sheet->m_root->x1, sheet->m_root->y1};
    // A rectangle larger than the whole sheet is a caller's error, unlike a lack of room, which
    // returns null.
    ASSERT_MSG(dataDims.x <= dims.x && dataDims.y <= dims.y, "dataDims.x <= dims.x && dataDims.y <= dims.y");
    CIGrRectangleSheet::Node* node = sheet->Alloc(dataDims.x, dataDims.y);
    if (!node)
        return nullptr;
    *rect = GrSheetRect(node);
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(sheet->m_texture));
    if (sheet->m_flags & GR_TEXTURE_SINGLE_LEVEL)
        ASSERT_MSG(levels == 1, "!mipLevels || levels == 1");
    bool fresh = false;
    // The first rectangle brings the system-memory image into being. It is zeroed on every level,
    // so texels outside the rectangles read as zero.
    if (!data->m_bits) {
        data->m_bits = ImgMemAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
        for (uint32_t level = 0; level < data->m_levels; ++level)
            MemZero(data->m_bits[level], ImgCalcFormatLevelSize(data->m_format, data->m_dims, level));
        fresh = true;
    }
    // Levels beyond what either side has are not copied.
    uint32_t count = levels < data->m_levels ? levels : data->m_levels;
    uint32_t passes = GrImageBltRect(data->m_bits, nullptr, data->m_format, {rect->x0, rect->y0}, data->m_dims, bits,
                                     nullptr, format, {0, 0, dataDims.x, dataDims.y}, imageDims, count, 0);
    if (passes > 1)
        IGrReportMissingBlitter(__FILE__, __LINE__, "ProcessBlt()", data->m_format, format, 0);
    // A new image replaces everything, so the device copies are dropped whole; later rectangles
    // mark just their own area as changed.
    if (fresh) {
        data->ReleaseDeviceCopies();
    } else {
        const uint32_t area[4] = {rect->x0, rect->y0, rect->x1, rect->y1};
        data->MarkDirtyRect(area);
    }
    return GrSheetMakeTexture(sheet, node);
}

CIGrRectangleSheet* IGrTextureSheetFromHandle(HGrTextureSheet sheet) {
    auto* object = static_cast<CIGrRectangleSheet*>(HandleGet(sheet, GR_TEXTURE_SHEET_KEY));
    ASSERT_MSG(object, "ptr");
    return object;
}

HGrTextureSheet GrTextureSheetCreate(const Coord2u& dims) {
    CIGrRectangleSheet* sheet = IGrRectangleSheetCreate(dims, GR_FORMAT_ARGB_8888, GR_TEXTURE_SHEET_FLAGS);
    return HandleCreate(sheet, "HGrTextureSheet", GR_TEXTURE_SHEET_KEY);
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet handle, const Coord2u& dims, ImgRect* rect) {
    CIGrRectangleSheet* sheet = IGrTextureSheetFromHandle(handle);
    CIGrRectangleSheet::Node* node = sheet->Alloc(dims.x, dims.y);
    if (!node)
        return nullptr;
    ASSERT_MSG(rect, "rect");
    *rect = GrSheetRect(node);
    // No pixels are written here, unlike in IGrRectangleSheetAllocBits: the rectangle keeps
    // whatever the sheet's texture holds there.
    return GrSheetMakeTexture(sheet, node);
}

bool GrTextureSheetHasRoom(HGrTextureSheet handle, const Coord2u& dims) {
    CIGrRectangleSheet* sheet = IGrTextureSheetFromHandle(handle);
    const uint64_t area = uint64_t(dims.x) * dims.y;
    if (area > sheet->m_freeTexels)
        return false;
    // A request of a quarter of the sheet or more is answered by free area alone, without a
    // search: in a 256 x 256 sheet that starts at 128 x 128. The allocation itself still decides,
    // so its result has to be checked for null.
    if (area * 4 >= sheet->m_totalTexels)
        return true;
    return sheet->Insert(dims.x, dims.y, true) != nullptr;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet handle) {
    // The sheet keeps its own reference, so the caller gets a duplicate to close. This also
    // creates the texture if no rectangle has been allocated yet.
    return HandleDuplicate(IGrTextureSheetFromHandle(handle)->GetTexture());
}

bool GrTextureSheetIsFull(HGrTextureSheet handle) {
    // Full means no free texel at all; a sheet with only unusable scraps left does not count as
    // full.
    return !IGrTextureSheetFromHandle(handle)->m_freeTexels;
}
