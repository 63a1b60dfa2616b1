// The multi-column list. Rows are arrays of field blocks; measured sizes are cached per
// field so that scrolling and hit tests never measure text, and only the rows in view
// hold models. Scroll arithmetic runs in signed 64 bits: row counts are unsigned and
// "count - page rows - 1" or "position - (visible + 1)" would wrap.
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Bit in CtlListItemRec::cache. While it is set, ICtlListRowHeight reuses the field's width and
// height and does not call MeasureField. Whatever changes a field's text, the column width or the
// text style has to clear it.
constexpr uint32_t LIST_MEASURED = 0x2;
// Absorbs float rounding when row heights are summed, so that five rows of height 20 still count
// as fitting a height of exactly 100.
constexpr float LIST_PAGE_SLACK = 0.00001f;
// A row that overhangs the client area by up to a quarter unit is still shown by the layout pass.
// This tolerance is wider than the one used to count page rows.
constexpr float LIST_VISIBLE_SLACK = 0.25f;
constexpr float LIST_SEPARATOR_HEIGHT = 3;
constexpr uint32_t LIST_SEPARATOR_COLOR = 0xFF000000;
constexpr uint32_t LIST_SEPARATOR_MATERIAL_FLAGS = 992;
constexpr uint32_t LIST_NONE = CTL_LIST_INDEX_NULL;

// One field of one row, allocated by ICtlListStoreField as a single zeroed block with its image
// indices and user data directly behind the struct. The constructor sets up only the two arrays,
// and the code counts on the zeroed block for the start values of members such as cache and state.
// Free it through ICtlListFreeField, which closes the models first.
struct CtlListItemRec {
    // The field's lower left corner in the list, snapped and written by ICtlListPlaceRow. Hit
    // tests, hover notes and the selection rectangle read it, so it is current only after a layout
    // pass.
    Coord2f pos;
    float width;
    // After ICtlListRowHeight this is the height of the whole row, not of this field alone.
    float height;
    // The row height plus the row spacing, so that a click in the gap above a row hits that row.
    // Row 0 gets no spacing.
    float hitHeight;
    uint32_t cache;
    // Model handles owned by the field. ReleaseModels closes them, and must run before the array
    // is refilled or the field is freed.
    TArray<HGrModel> models{64};
    uint32_t state, param, color, textFlags, fieldMask;
    uint32_t decodeId;
    // Holds up to two strings one after the other: the coded text with its terminator, then the
    // decoded text with its own. For a coded text of two characters the decoded one starts at
    // index 3.
    TArray<char16_t> text{128};
    // Index in text where the decoded string starts, or LIST_NONE while there is none. A field
    // without text and a field still waiting for its decode look the same here, and both measure
    // and draw as a separator.
    uint32_t offsetResolved;
    // Size fixed at insertion: ICtlListSetItem may overwrite the bytes but cannot store more of
    // them, since the block is not reallocated.
    uint32_t dataBytes;
    uint8_t* data;
    uint32_t imageCount;
    uint32_t* images;

    bool Decoded() const { return offsetResolved != LIST_NONE; }
    const char16_t* DecodedText() const { return text.Ptr() + offsetResolved; }
    void ReleaseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.SetCount(0);
    }
};

// A row owns its fields. While ICtlListInsertRow fills it, it holds fewer fields than the list has
// columns, and a decode result delivered in between can already reach it.
struct CtlListRow {
    TArray<CtlListItemRec*> fields{64};
};

// One process-wide counter: a decode result names its field by this id alone.
uint32_t s_ctlListDecodeId = 0;

// State of one list frame, reached through the frame's param slot. Its geometry is built in steps:
// ICtlListResize sets m_dims, ICtlListComputePageRows derives the page size from it,
// ICtlListSetScroll clamps the position with that page, and ICtlListLayoutPass finds the visible
// rows and stores each field's position for the hit tests. The two virtual methods are the point
// where owner-drawn lists differ.
class CtlListObject {
public:
    explicit CtlListObject(FrameId frame) : m_frame(frame) {}
    // The rectangle starts at (0, 0), so models are built relative to the field; ICtlListPlaceRow
    // then moves them to the corner. An override adds its model handles to the array, which hands
    // them to the field.
    virtual void DrawField(const CtlListField& field, const Rect2f& rect, Coord2f corner,
                           TArray<HGrModel>* models);
    virtual Coord2f MeasureField(const CtlListField& field, Coord2f available);
    virtual ~CtlListObject();

    // Returns null for a column that the row has not received yet. The row and column themselves
    // must be in range. When a CtlListField is written in braces the column comes first and the
    // row second, the reverse of the notes sent to the parent.
    CtlListItemRec* Field(CtlListField f) const {
        ASSERT_MSG(f.row < m_rowArray.Count(), "field.row < m_rowArray.Count()");
        ASSERT_MSG(f.column < m_widths.Count(), "field.column < m_widths.Count()");
        const CtlListRow* row = m_rowArray[f.row];
        return f.column < row->fields.Count() ? row->fields[f.column] : nullptr;
    }
    bool IsItem(uint32_t row) const { return row < m_rowArray.Count() && m_widths.Count(); }
    bool IsItem(CtlListField f) const {
        return f.row < m_rowArray.Count() && f.column < m_widths.Count();
    }
    uint32_t RowCount() const { return m_rowArray.Count(); }
    bool Header() const { return FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER); }
    bool Bottom() const { return FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM); }
    uint32_t HeaderRows() const { return Header() ? 1 : 0; }
    // The first data row below the scroll position.
    uint32_t FirstShown() const { return m_scroll + HeaderRows(); }

    // The client size of the last resize, kept to tell whether cached measurements still apply.
    Coord2f m_size{0, 0};
    // The client size less the borders, the column spacing and the scroll bar. Column widths are
    // fractions of its x, and rows are fitted into its y.
    Coord2f m_dims{0, 0};
    HFrameImageList m_imageList = nullptr;
    // How many data rows fit when the list is scrolled to its end. It stays at one or more, even
    // when no row fits.
    uint32_t m_pageRows = 1;
    // Number of data rows skipped, not counting the header. With a header and a scroll of 3, the
    // first data row shown is row 4.
    uint32_t m_scroll = 0;
    TArray<CtlListRow*> m_rowArray{16};
    float m_scrollWidth = 0;
    // Row index or LIST_NONE. Inserting, deleting and moving rows shift it so that it stays on the
    // same row.
    uint32_t m_selection = LIST_NONE;
    CtlListField m_hover{LIST_NONE, LIST_NONE};
    // Rows shown by the last layout pass, the header included. Zero also means that the stored
    // positions are out of date: hit tests then find nothing and selecting does not scroll.
    uint32_t m_visible = 0;
    // Column widths as fractions that add up to one. The count is the number of columns and is
    // fixed at creation.
    TArray<float> m_widths{64};
    FrameId m_frame;
    CtlListMetrics m_metrics{};
    // The field whose decode is being requested: a result served at once finds it
    // without a search.
    CtlListItemRec* m_decoding = nullptr;
    // The row in which the last decode result was found by search, used as the next starting
    // point. It may point past the end after rows are deleted, so ICtlListDecoded checks it before
    // use.
    uint32_t m_decodeCursor = 0;
};

// Passes drawing and measuring to the parent through notifications. Both notes live on the stack
// and carry pointers for the answer, so the parent has to fill them in before it returns.
class CtlListOwnerDrawObject : public CtlListObject {
public:
    using CtlListObject::CtlListObject;
    void DrawField(const CtlListField& field, const Rect2f& rect, Coord2f corner,
                   TArray<HGrModel>* models) override;
    Coord2f MeasureField(const CtlListField& field, Coord2f available) override;
};

// The block came from MemAlloc with placement new, so the destructor is called by hand before
// MemFree; it releases the two arrays. Images and data lie in the same block and go with it.
void ICtlListFreeField(CtlListItemRec* item) {
    item->ReleaseModels();
    item->~CtlListItemRec();
    MemFree(item);
}

void ICtlListFreeRow(CtlListRow* row) {
    for (CtlListItemRec* item : row->fields)
        ICtlListFreeField(item);
    row->~CtlListRow();
    MemFree(row);
}

// Tells the parent of each row that has fields, last row first, while that row's data still
// exists, so that the parent can release what it attached. The header row is reported as well.
CtlListObject::~CtlListObject() {
    if (m_imageList)
        HandleClose(m_imageList);
    m_imageList = nullptr;
    for (uint32_t r = m_rowArray.Count(); r-- > 0;) {
        if (m_rowArray[r]->fields.Count())
            FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_ROW_DELETE, reinterpret_cast<void*>(uintptr_t(r)),
                              nullptr);
        ICtlListFreeRow(m_rowArray[r]);
    }
    m_rowArray.SetAlloc(0, 0);
}

uint32_t ICtlListLayoutFlags(const CtlListItemRec& item) {
    return (item.state & CtlListItem::STATE_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
}

// Each image takes a square with the font height as its side, and the pen starts behind them:
// three images at a font height of 16 put the text at x = 48. The height is at least one line, so
// an empty decoded text still gives a full row.
Coord2f CtlListObject::MeasureField(const CtlListField& field, Coord2f available) {
    ASSERT_MSG(IsItem(field), "IsItem(field)");
    CtlListItemRec* item = Field(field);
    if (!item || !item->Decoded())
        return {0, LIST_SEPARATOR_HEIGHT};
    float line = FrameGetFontHeight(m_frame);
    Coord2f pen{float(item->imageCount) * line, 0};
    FrameTextParams params{FRAME_TEXT_PARAM_PEN, nullptr, nullptr, nullptr, &pen};
    Coord2f size = FrameMeasureText(m_frame, item->DecodedText(), FRAME_TEXT_ALL,
                                    {0, 0, available.x, available.y}, ICtlListLayoutFlags(*item), -1,
                                    0, 0, &params);
    size.y = std::max(size.y, line);
    return size;
}

void CtlListObject::DrawField(const CtlListField& field, const Rect2f& rect, Coord2f,
                         TArray<HGrModel>* models) {
    ASSERT_MSG(IsItem(field), "IsItem(field)");
    CtlListItemRec* item = Field(field);
    if (!item)
        return;
    // Without decoded text the field becomes a separator: a line one unit thick in the middle of
    // the three units that MeasureField reports. The model keeps what it needs of the material,
    // whose handle is closed here.
    if (!item->Decoded()) {
        HGrMaterial material =
            GrMaterialCreateColorEx(LIST_SEPARATOR_COLOR, LIST_SEPARATOR_MATERIAL_FLAGS, 0);
        HGrModel model = nullptr;
        FrameContentAddMaterial(m_frame, {0, 1, rect.x1, 2}, material, {1, 1}, {0, 0}, CTL_LIST_LAYER,
                                &model);
        if (model)
            models->Add(model);
        HandleClose(material);
        return;
    }
    float line = FrameGetFontHeight(m_frame);
    Coord2f pen{float(item->imageCount) * line, 0};
    // Starts as an empty box at the top left corner. The text call can report the drawn text's box
    // here, and the images below hang from its upper edge, so with no text box they hang from the
    // top of the field.
    Rect2f bounds{rect.x0, rect.y1, rect.x0, rect.y1};
    FrameTextParams params{FRAME_TEXT_PARAM_PEN | FRAME_TEXT_PARAM_BOUNDS, &bounds, nullptr, nullptr,
                           &pen};
    uint32_t flags = ICtlListLayoutFlags(*item);
    // A field with its own colour is drawn directly. The others go out as a message to the list's
    // own frame, where a class added on top can answer first; otherwise ICtlListOwnMessage draws
    // the text. The colour path therefore gets no special look for a selected row.
    if (item->fieldMask & CtlListItem::FIELD_COLOR) {
        FrameContentAddText(m_frame, item->DecodedText(), FRAME_TEXT_ALL, rect, flags, -1,
                            item->textFlags, item->color, &params, models, CTL_LIST_LAYER);
    } else {
        // The state bit is added to the message id, so the bit's value and the order of the draw
        // message ids depend on each other; do not renumber one without the other.
        uint32_t msgId = field.row == m_selection
                             ? CTL_LIST_MSG_DRAW_TEXT_SELECTED
                             : CTL_LIST_MSG_DRAW_TEXT + (item->state & CtlListItem::STATE_NOT_SELECTABLE);
        FrameSendTextMessage(m_frame, msgId, item->DecodedText(), FRAME_TEXT_ALL, &rect, flags, 0, 0,
                             &params, models);
        if (!FrameIsValid(m_frame))
            return;
    }
    if (!m_imageList)
        return;
    float top = bounds.y1;
    float x = 0;
    for (uint32_t i = 0; i < item->imageCount; ++i, x += line) {
        // Images are dropped from the first one that would cross the right edge. With a width of
        // 50 and a line of 16, three images are drawn and a fourth, which would end at 64, is not.
        if (x + line > rect.x1)
            break;
        HGrModel model = nullptr;
        FrameContentAddImageListImage(m_frame, {x, top - line, x + line, top}, m_imageList,
                                      item->images[i], CTL_LIST_LAYER, &model);
        if (model)
            models->Add(model);
    }
}

void CtlListOwnerDrawObject::DrawField(const CtlListField& field, const Rect2f& rect, Coord2f corner,
                                  TArray<HGrModel>* models) {
    ASSERT_MSG(IsItem(field), "IsItem(field)");
    CtlListDrawNote note{field.row, field.column, rect, corner, models};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_DRAW_ITEM, &note, nullptr);
}

Coord2f CtlListOwnerDrawObject::MeasureField(const CtlListField& field, Coord2f available) {
    ASSERT_MSG(IsItem(field), "IsItem(field)");
    // Remains (0, 0) if the parent leaves the note unanswered, and the field then adds nothing to
    // its row's height.
    Coord2f size{0, 0};
    CtlListMeasureNote note{field.row, field.column, available, &size};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_MEASURE_ITEM, &note, nullptr);
    return size;
}

CtlListObject* ICtlListGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlListObject*>(*hdr->param) : nullptr;
}

// The scroll bar is child 0 of the list. Callers test for zero, so the list also works without a
// bar.
FrameId ICtlListScrollBar(const CtlListObject* l) {
    return FrameGetChild(l->m_frame, 0);
}

void ICtlListQueryMetrics(CtlListObject* l) {
    CtlListMetrics metrics{};
    FrameSendMessage(l->m_frame, CTL_LIST_MSG_GET_METRICS, nullptr, &metrics);
    l->m_metrics = metrics;
}

// An index out of range is ignored, so callers may pass LIST_NONE, for example as the old
// selection.
void ICtlListInvalidateRow(CtlListObject* l, uint32_t row) {
    if (row >= l->RowCount())
        return;
    for (CtlListItemRec* item : l->m_rowArray[row]->fields)
        item->cache &= ~LIST_MEASURED;
}

void ICtlListInvalidateAll(CtlListObject* l) {
    for (uint32_t r = 0; r < l->RowCount(); ++r)
        ICtlListInvalidateRow(l, r);
}

// Measures the fields that lack LIST_MEASURED at their present column width, takes the tallest and
// writes it back to the whole row. Fields of height 12 and 20 with a spacing of 2 both end with
// height 20 and hitHeight 22, or 20 in row 0. The result leaves the spacing out; callers add it
// between rows.
float ICtlListRowHeight(CtlListObject* l, uint32_t row) {
    ASSERT_MSG(row < l->RowCount(), "index < m_rowArray.Count()");
    TArray<CtlListItemRec*>& fields = l->m_rowArray[row]->fields;
    float height = 0;
    for (uint32_t c = 0; c < fields.Count(); ++c) {
        CtlListItemRec* item = fields[c];
        if (!(item->cache & LIST_MEASURED)) {
            Coord2f size = l->MeasureField({c, row}, {l->m_widths[c] * l->m_dims.x, l->m_dims.y});
            // Fetched again because an owner-drawn measure runs code of the parent, which may have
            // changed the field.
            item = l->m_rowArray[row]->fields[c];
            item->width = size.x;
            item->height = size.y;
            item->cache |= LIST_MEASURED;
        }
        height = std::max(height, item->height);
    }
    float hit = height + (row ? l->m_metrics.rowSpacing : 0);
    for (CtlListItemRec* item : fields) {
        item->height = height;
        item->hitHeight = hit;
    }
    return height;
}

// The rows changed: besides the new desired size, the next layout runs the resize step
// again, so that the page rows and the bar's need follow the rows and not only the size.
void ICtlListRowsChanged(FrameId id) {
    FrameInvalidateSize(id);
    FrameInvalidateLayout(id, 1);
}

// A list with its origin at the bottom counts its scroll upwards while the bar counts downwards,
// so the position is mirrored. With 100 rows and a page of 10, scroll 0 is sent as 90 and scroll
// 90 as 0. The header needs no term here, since ICtlListCreate does not allow it together with a
// bottom origin.
void ICtlListSendScrollPos(CtlListObject* l) {
    FrameId bar = ICtlListScrollBar(l);
    if (!bar)
        return;
    int64_t pos = l->m_scroll;
    if (l->Bottom())
        pos = std::max<int64_t>(int64_t(l->RowCount()) - l->m_pageRows - l->m_scroll, 0);
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void*>(uintptr_t(pos)), nullptr);
}

void ICtlListSendRange(CtlListObject* l, int64_t max) {
    FrameId bar = ICtlListScrollBar(l);
    if (!bar)
        return;
    // The bar takes a 32-bit signed range, so the wider row arithmetic is clamped before it is
    // narrowed.
    CtlRangeMsg range{0, int32_t(std::clamp<int64_t>(max, 0, INT32_MAX))};
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

// Adds up heights from the last row backwards, since the page size decides how far the list can
// scroll and so must fit the rows at the end. The header takes its height first but is not
// counted. With ten rows of 20 and a height of 100, five rows fit and the last scroll position is
// 5.
void ICtlListComputePageRows(CtlListObject* l) {
    uint32_t count = 0;
    uint32_t rows = l->RowCount();
    float limit = l->m_dims.y + LIST_PAGE_SLACK;
    float sum = 0;
    uint32_t firstData = l->HeaderRows();
    if (l->Header() && rows)
        sum += ICtlListRowHeight(l, 0);
    for (uint32_t r = rows; r-- > firstData;) {
        float h = ICtlListRowHeight(l, r) + (r != l->FirstShown() ? l->m_metrics.rowSpacing : 0);
        if (sum + h > limit)
            break;
        sum += h;
        ++count;
    }
    // The bar is told only when the count differs from the stored page. It gets the clamped value,
    // so a client area too small for any row still has a page of one.
    if (count != l->m_pageRows) {
        l->m_pageRows = std::max(count, 1u);
        if (FrameId bar = ICtlListScrollBar(l))
            FrameSendMessage(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void*>(uintptr_t(l->m_pageRows)),
                             nullptr);
    }
}

// The one place where the scroll position moves. The maximum leaves the last page in full view: 20
// rows with a header and a page of 5 give 20 - 5 - 1 = 14, and the data rows then start at row 15.
// Short lists give a negative maximum, which becomes 0. Call it with the present position to clamp
// it again after the rows or the page have changed.
void ICtlListSetScroll(CtlListObject* l, int64_t pos) {
    int64_t max = int64_t(l->RowCount()) - l->m_pageRows - l->HeaderRows();
    pos = std::max<int64_t>(std::min(pos, max), 0);
    if (uint32_t(pos) == l->m_scroll)
        return;
    l->m_scroll = uint32_t(pos);
    // The stored field positions belong to the old scroll, so they are disabled until the next
    // layout pass counts the visible rows again.
    l->m_visible = 0;
    FrameContentClear(l->m_frame);
    ICtlListSendScrollPos(l);
}

// The first field's state decides for the whole row, and a row without fields cannot be selected.
bool ICtlListSelectable(const CtlListObject* l, uint32_t row) {
    if (!l->IsItem(row))
        return false;
    const CtlListRow* r = l->m_rowArray[row];
    return r->fields.Count() && !(r->fields[0]->state & CtlListItem::STATE_NOT_SELECTABLE);
}

// A row that cannot be selected clears the selection. Scrolling into view happens only when the
// selection changes and a layout pass has counted visible rows. With notify set the parent is told
// even if nothing changed, and it gets the selection actually stored, which may be LIST_NONE. That
// notification is the last step because the parent may destroy the list in it.
void ICtlListSelect(CtlListObject* l, uint32_t row, bool notify) {
    if (FrameTestStyles(l->m_frame, CTL_LIST_STYLE_NO_SELECTION))
        return;
    ASSERT_MSG(row == LIST_NONE || l->IsItem(row), "index == (unsigned)-1 || IsItem(index)");
    if (row != l->m_selection) {
        ICtlListInvalidateRow(l, l->m_selection);
        if (row != LIST_NONE && !ICtlListSelectable(l, row))
            row = LIST_NONE;
        l->m_selection = row;
        if (row != LIST_NONE) {
            if (l->m_visible) {
                if (row < l->FirstShown())
                    ICtlListSetScroll(l, int64_t(row) - l->HeaderRows());
                else if (int64_t(row) >= int64_t(l->m_scroll) + l->m_visible)
                    ICtlListSetScroll(l, int64_t(row) - l->m_visible + 1);
            }
            ICtlListInvalidateRow(l, row);
        }
        FrameContentClear(l->m_frame);
    }
    if (notify)
        FrameNotifyParent(l->m_frame, CTL_LIST_NOTIFY_SELECTION,
                          reinterpret_cast<void*>(uintptr_t(l->m_selection)), nullptr);
}

// Re-selects without notification when the row changes (rows shifted under it).
void ICtlListReselect(CtlListObject* l, uint32_t row) {
    if (row == l->m_selection)
        return;
    // Cleared first so that ICtlListSelect does not invalidate the row at the old index, which
    // after the shift is a different row.
    l->m_selection = LIST_NONE;
    ICtlListSelect(l, row, false);
}

// A result may arrive inside the call. m_decoding lets ICtlListDecoded find the field directly in
// that case; for later results it has to search by id.
void ICtlListRequestDecode(CtlListObject* l, CtlListItemRec* item) {
    l->m_decoding = item;
    FrameDecodeText(l->m_frame, item->text.Ptr(), item->decodeId);
    if (FrameIsValid(l->m_frame))
        l->m_decoding = nullptr;
}

// Gives the field a new id, so that a result still on its way for the former text no longer
// matches. The decoded part is dropped along with the old coded text.
void ICtlListSetCodedText(CtlListItemRec* item, const char16_t* coded) {
    item->decodeId = ++s_ctlListDecodeId;
    item->offsetResolved = LIST_NONE;
    item->text.SetCount(0);
    item->text.Add(coded, StrLen(coded) + 1);
}

// Builds a field and appends it to its row, so fields must be stored in column order. Only members
// named in the message's mask are taken; the others keep the zeros of the block.
void ICtlListStoreField(CtlListObject* l, const CtlListItem& msg) {
    ASSERT_MSG(msg.index < l->RowCount(), "msg->index < m_rowArray.Count()");
    uint32_t imageCount = (msg.fieldMask & CtlListItem::FIELD_IMAGES) ? msg.imageCount : 0;
    const uint32_t* images = (msg.fieldMask & CtlListItem::FIELD_IMAGES) ? msg.images : nullptr;
    uint32_t dataBytes = (msg.fieldMask & CtlListItem::FIELD_DATA) ? msg.dataBytes : 0;
    const void* data = (msg.fieldMask & CtlListItem::FIELD_DATA) ? msg.data : nullptr;
    ASSERT_MSG(!imageCount || images, "!imageCount || images");
    ASSERT_MSG(!dataBytes || data, "!dataBytes || data");
    CtlListRow* row = l->m_rowArray[msg.index];
    ASSERT_MSG(row->fields.Count() < l->m_widths.Count(), "m_rowArray[msg->index].Count() < m_widths.Count()");
    // One block holds struct, images and data in this order. Two images and five data bytes add 8
    // + 5 = 13 bytes. The images come first because they need the alignment of uint32_t, while the
    // data is read as bytes.
    size_t bytes = sizeof(CtlListItemRec) + size_t(imageCount) * sizeof(uint32_t) + dataBytes;
    auto item = new (MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__)) CtlListItemRec;
    item->images = reinterpret_cast<uint32_t*>(item + 1);
    item->imageCount = imageCount;
    if (imageCount)
        memcpy(item->images, images, size_t(imageCount) * sizeof(uint32_t));
    item->data = reinterpret_cast<uint8_t*>(item->images + imageCount);
    item->dataBytes = dataBytes;
    if (dataBytes)
        memcpy(item->data, data, dataBytes);
    item->offsetResolved = LIST_NONE;
    item->fieldMask = msg.fieldMask;
    if (msg.fieldMask & CtlListItem::FIELD_STATE)
        item->state = msg.state;
    if (msg.fieldMask & CtlListItem::FIELD_PARAM)
        item->param = msg.param;
    if (msg.fieldMask & CtlListItem::FIELD_COLOR) {
        item->color = msg.color;
        item->textFlags = msg.textFlags;
    }
    bool text = (msg.fieldMask & CtlListItem::FIELD_TEXT) && msg.text;
    if (text)
        ICtlListSetCodedText(item, msg.text);
    // Stored before the decode: a cached text is delivered before the request returns.
    row->fields.Add(item);
    if (text)
        ICtlListRequestDecode(l, item);
}

// Takes one item per column. The position comes from the first item alone; without FIELD_INDEX, or
// with an index at or past the end, the row is appended. The other items' index and column are
// overwritten below.
void ICtlListInsertRow(CtlListObject* l, const CtlListItem* items) {
    ASSERT_MSG(items, "msg");
    uint32_t count = l->RowCount();
    uint32_t at = count;
    if ((items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index < count)
        at = items[0].index;
    bool header = l->Header();
    // With a header, row 0 is taken by it. Inserting there is allowed only into an empty list,
    // which is how the header itself gets in.
    ASSERT_MSG(!(header && at == CTL_LIST_INDEX_HEADER) || !count,
               "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    auto row = new (MemAlloc(sizeof(CtlListRow), MEM_FLAG_ZERO, __FILE__)) CtlListRow;
    // Adding at the end first makes room for one more pointer. The tail is then shifted over it:
    // inserting at 2 into five rows moves pointers 2 to 4 up to 3 to 5.
    l->m_rowArray.Add(row);
    CtlListRow** rows = l->m_rowArray.Ptr();
    memmove(rows + at + 1, rows + at, size_t(count - at) * sizeof(CtlListRow*));
    rows[at] = row;
    FrameId id = l->m_frame;
    for (uint32_t c = 0; c < l->m_widths.Count(); ++c) {
        CtlListItem item = items[c];
        item.index = at;
        item.column = c;
        ICtlListStoreField(l, item);
        // Storing a field can deliver its decoded text at once, which runs frame code, so the
        // frame is checked before the list is touched again.
        if (!FrameIsValid(id))
            return;
    }
    // Rows may have shifted under the stored hover index. It is dropped without a leave
    // notification, and the next mouse move sets it anew.
    l->m_hover = {LIST_NONE, LIST_NONE};
    if (l->m_selection != LIST_NONE && l->m_selection >= at)
        ICtlListReselect(l, l->m_selection + 1);
    ICtlListRowsChanged(id);
    FrameContentClear(id);
    // The range ends at the number of data rows minus one. Here count is still the number before
    // the insertion: a header and four rows give 5 - 1 = 4, which is right for the five data rows
    // there are now.
    ICtlListSendRange(l, int64_t(count) - ((header && count) ? 1 : 0));
    if (l->Bottom())
        ICtlListSendScrollPos(l);
}

// LIST_NONE stands for the selected row, and if there is none the call does nothing. The parent is
// told before the row is freed. If the deleted row was selected, a neighbour is selected in its
// place and the parent is notified of it.
void ICtlListDeleteRow(CtlListObject* l, uint32_t index) {
    if (index == LIST_NONE)
        index = l->m_selection;
    ASSERT_MSG(!l->Header() || index != CTL_LIST_INDEX_HEADER,
               "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
    if (!l->IsItem(index))
        return;
    FrameId id = l->m_frame;
    l->m_hover = {LIST_NONE, LIST_NONE};
    CtlListRow* row = l->m_rowArray[index];
    if (row->fields.Count()) {
        FrameNotifyParent(id, CTL_LIST_NOTIFY_ROW_DELETE, reinterpret_cast<void*>(uintptr_t(index)), nullptr);
        // The parent may have destroyed the list or changed its rows during the notification.
        // Comparing the row pointer makes sure that the same row still sits at this index before
        // it is freed.
        if (!FrameIsValid(id) || index >= l->RowCount() || l->m_rowArray[index] != row)
            return;
    }
    ICtlListFreeRow(row);
    CtlListRow** rows = l->m_rowArray.Ptr();
    uint32_t count = l->RowCount();
    memmove(rows + index, rows + index + 1, size_t(count - index - 1) * sizeof(CtlListRow*));
    l->m_rowArray.Shrink(count - 1);
    count -= 1;
    // Fewer rows lower the highest scroll position, so the present one is clamped again.
    ICtlListSetScroll(l, l->m_scroll);
    if (l->m_selection != LIST_NONE && l->m_selection > index) {
        ASSERT_MSG(l->m_selection <= count, "m_selection <= count");
        ICtlListReselect(l, l->m_selection - 1);
    } else if (l->m_selection == index) {
        // Cleared first, because the replacement often has the same index as the deleted row, and
        // ICtlListSelect would take that for no change.
        l->m_selection = LIST_NONE;
        uint32_t found = LIST_NONE;
        if (count) {
            // Searches from the deleted index towards the start and then towards the end. After
            // row 3 of six is deleted, the order is 3, 2, 1, 0 and then 4. Deleting the last row
            // starts at the new last one.
            uint32_t start = std::min(index, count - 1);
            for (uint32_t r = start + 1; r-- > 0;) {
                if (ICtlListSelectable(l, r)) {
                    found = r;
                    break;
                }
            }
            for (uint32_t r = start + 1; found == LIST_NONE && r < count; ++r) {
                if (ICtlListSelectable(l, r))
                    found = r;
            }
        }
        ICtlListSelect(l, found, true);
        if (!FrameIsValid(id))
            return;
    }
    l->m_visible = 0;
    ICtlListRowsChanged(id);
    FrameContentClear(id);
    int64_t m = std::max<int64_t>(int64_t(count) - 1, 0);
    if (l->Header() && m > 0)
        m -= 1;
    ICtlListSendRange(l, m);
    if (l->Bottom())
        ICtlListSendScrollPos(l);
}

// Frees rows from the end and keeps the header. The selection is cleared without a selection
// notification; the parent only hears of each deleted row that has fields.
void ICtlListClear(CtlListObject* l) {
    FrameId id = l->m_frame;
    uint32_t keep = l->HeaderRows();
    while (l->RowCount() > keep) {
        uint32_t index = l->RowCount() - 1;
        CtlListRow* row = l->m_rowArray[index];
        if (row->fields.Count()) {
            FrameNotifyParent(id, CTL_LIST_NOTIFY_ROW_DELETE, reinterpret_cast<void*>(uintptr_t(index)),
                              nullptr);
            if (!FrameIsValid(id))
                return;
            // The parent changed the rows during the notification, so this row may already be
            // gone. The loop starts over from the new last row.
            if (index >= l->RowCount() || l->m_rowArray[index] != row)
                continue;
        }
        ICtlListFreeRow(row);
        l->m_rowArray.Shrink(index);
    }
    l->m_selection = LIST_NONE;
    l->m_visible = 0;
    l->m_hover = {LIST_NONE, LIST_NONE};
    ICtlListInvalidateAll(l);
    FrameInvalidateLayout(id, 1);
    FrameContentClear(id);
    FrameInvalidateSize(id);
    ICtlListSendRange(l, 0);
    // The page size has to come before the scroll, since ICtlListSetScroll clamps against it.
    ICtlListComputePageRows(l);
    ICtlListSetScroll(l, l->m_scroll);
}

// Moves a row so that it ends up at dstIndex, and shifts the rows in between by one. No
// notification is sent, and the fields keep their measured sizes.
void ICtlListMoveRow(CtlListObject* l, const CtlListMove& msg) {
    ASSERT_MSG(l->IsItem(msg.srcIndex), "IsItem(msg.srcIndex)");
    ASSERT_MSG(l->IsItem(msg.dstIndex), "IsItem(msg.dstIndex)");
    if (l->Header()) {
        ASSERT_MSG(msg.srcIndex != CTL_LIST_INDEX_HEADER, "msg.srcIndex != CTL_LIST_INDEX_HEADER");
        ASSERT_MSG(msg.dstIndex != CTL_LIST_INDEX_HEADER, "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    }
    uint32_t src = msg.srcIndex, dst = msg.dstIndex;
    if (src == dst)
        return;
    CtlListRow** rows = l->m_rowArray.Ptr();
    CtlListRow* moved = rows[src];
    if (src > dst)
        memmove(rows + dst + 1, rows + dst, size_t(src - dst) * sizeof(CtlListRow*));
    else
        memmove(rows + src, rows + src + 1, size_t(dst - src) * sizeof(CtlListRow*));
    rows[dst] = moved;
    uint32_t sel = l->m_selection;
    // The selection follows its row. Moving row 4 to 1 shifts rows 1 to 3 up, so a selection of 2
    // becomes 3; moving row 1 to 4 shifts rows 2 to 4 down, so a selection of 3 becomes 2.
    if (sel == src)
        l->m_selection = dst;
    else if (src > dst && sel >= dst && sel < src)
        l->m_selection = sel + 1;
    else if (src < dst && sel > src && sel <= dst)
        l->m_selection = sel - 1;
    l->m_hover = {LIST_NONE, LIST_NONE};
    FrameContentClear(l->m_frame);
}

// Writes the child codes from the list up to its outermost ancestor, so that the log tells which
// list failed its bounds check.
void ICtlListLogChain(FrameId frameId) {
    TArray<char16_t> chain{64};
    for (FrameId id = frameId; id; id = FrameGetParent(id))
        StrPrintfAppend(&chain, u",%d", FrameGetChildCode(id));
    chain.Add(u'\0');
    LogMsg(2, u"Field out of bounds %s", chain.Ptr());
}

// Uses the positions stored by the last layout pass and measures nothing. It returns LIST_NONE in
// both parts when no field is hit or no layout is current.
CtlListField ICtlListHitTest(CtlListObject* l, Coord2f point) {
    CtlListField none{LIST_NONE, LIST_NONE};
    if (!l->m_visible)
        return none;
    if (int64_t(l->m_scroll) + l->m_visible > int64_t(l->RowCount())) {
        ICtlListLogChain(l->m_frame);
        ErrAssert("Field out of bounds", __FILE__, __LINE__);
    }
    auto hitRow = [&](uint32_t r) -> CtlListField {
        const TArray<CtlListItemRec*>& fields = l->m_rowArray[r]->fields;
        for (uint32_t c = 0; c < fields.Count(); ++c) {
            const CtlListItemRec* item = fields[c];
            // The position is the lower left corner and y grows upwards, so the hit area starts
            // there and reaches hitHeight up. Left and lower edges belong to the field, right and
            // upper ones do not, so fields that touch do not both match.
            if (point.x >= item->pos.x && point.y >= item->pos.y &&
                point.x < item->pos.x + l->m_widths[c] * l->m_dims.x &&
                point.y < item->pos.y + item->hitHeight)
                return {c, r};
        }
        return {LIST_NONE, LIST_NONE};
    };
    // The header is tested first. The hit area of the first data row includes the row spacing and
    // can reach up into the header, which has to win there.
    if (l->Header()) {
        CtlListField f = hitRow(0);
        if (f.row != LIST_NONE)
            return f;
    }
    for (uint32_t r = l->FirstShown(); r < l->m_scroll + l->m_visible; ++r) {
        CtlListField f = hitRow(r);
        if (f.row != LIST_NONE)
            return f;
    }
    return none;
}

// Fits the list into a new client size. The order matters: metrics give the borders, borders give
// m_dims, m_dims gives the page size, and the page size tells whether the bar is needed.
// ICtlListRowsChanged asks for a layout that comes through here again, even if the size is the
// same.
void ICtlListResize(CtlListObject* l, Coord2f size) {
    FrameId id = l->m_frame;
    bool clear = false;
    if (size.x != l->m_size.x || size.y != l->m_size.y) {
        ICtlListInvalidateAll(l);
        clear = true;
    }
    l->m_size = size;
    ICtlListQueryMetrics(l);
    const CtlListMetrics& m = l->m_metrics;
    Coord2f before = l->m_dims;
    l->m_dims = {size.x - (m.leftBorder + m.rightBorder + m.columnSpacing * float(l->m_widths.Count())),
                 size.y - (m.topBorder + m.bottomBorder)};
    // First pass at full width. It also sends the page size to the bar, so that the question
    // whether the bar can scroll is asked with fresh numbers.
    ICtlListComputePageRows(l);
    FrameId bar = ICtlListScrollBar(l);
    if (bar && (FrameTestStyles(id, CTL_LIST_STYLE_SCROLL_ALWAYS) || CtlScrollIsScrollable(bar))) {
        FrameShow(bar, 1);
        l->m_scrollWidth = FrameMeasure(bar, size).x + 0.25f * FrameGetFontHeight(id);
        l->m_dims.x -= l->m_scrollWidth;
        if (l->m_dims.x != before.x || l->m_dims.y != before.y) {
            // The bar makes the columns narrower, so text may wrap differently and rows may get
            // taller. The sizes are dropped and the page is counted a second time.
            ICtlListInvalidateAll(l);
            clear = true;
        }
        ICtlListComputePageRows(l);
    } else {
        if (bar)
            FrameShow(bar, 0);
        l->m_scrollWidth = 0;
    }
    uint32_t scroll = l->m_scroll;
    // The position may be too large for the new page. It is then sent to the bar even if it did
    // not change, because for a bottom origin the value sent also depends on the page size.
    ICtlListSetScroll(l, scroll);
    ICtlListSendScrollPos(l);
    if (clear)
        FrameContentClear(id);
}

// Positions and draws one row. y0 is the distance from the edge where the rows start. For a top
// origin it is turned into a lower edge: with a height of 100, y0 = 20 and h = 10 give 70. A
// bottom origin uses y0 as it is.
void ICtlListPlaceRow(CtlListObject* l, uint32_t r, float y0, float h) {
    const CtlListMetrics& m = l->m_metrics;
    float x = m.leftBorder + (FrameTestStyles(l->m_frame, CTL_LIST_STYLE_SCROLL_ON_LEFT) ? l->m_scrollWidth : 0);
    float bottom = l->Bottom() ? y0 : l->m_dims.y - y0 - h;
    FrameId id = l->m_frame;
    for (uint32_t c = 0; c < l->m_rowArray[r]->fields.Count(); ++c) {
        CtlListItemRec* item = l->m_rowArray[r]->fields[c];
        float width = l->m_widths[c] * l->m_dims.x;
        item->pos = FrameSnapPoint({x, bottom + m.bottomBorder});
        // The old models go before the field is drawn again, as the draw call appends to the
        // array.
        item->ReleaseModels();
        l->DrawField({c, r}, {0, 0, width, h}, item->pos, &item->models);
        // Drawing can run code of the parent, which may destroy the list or remove this row or
        // field. The item is therefore looked up again before its models are placed.
        if (!FrameIsValid(id) || r >= l->RowCount() || c >= l->m_rowArray[r]->fields.Count())
            return;
        item = l->m_rowArray[r]->fields[c];
        // The models were built around (0, 0). The world transform is moved to the field's corner
        // before it is applied to each of them.
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {item->pos.x, item->pos.y, 0});
        for (HGrModel model : item->models)
            GrModelSetWorldTransform(model, 0);
        x += width + m.columnSpacing;
    }
}

// Runs after the frame's paint. It counts the rows that fit from the scroll position, releases the
// models of rows out of view, places the rest and finally paints the selection. This is where
// m_visible gets its value and the field positions become usable again.
void ICtlListLayoutPass(CtlListObject* l, const FramePaintDoneMsg& done) {
    const CtlListMetrics& m = l->m_metrics;
    float dimsY = done.client.y1 - done.client.y0;
    // m_dims must come from a resize to this same client height; otherwise rows would be placed
    // against the wrong upper edge.
    ASSERT_MSG(std::fabs(dimsY - l->m_dims.y - m.bottomBorder - m.topBorder) < 0.001f,
               "fabs(msg.dims.y - m_dims.y - metrics.bottomBorder - metrics.topBorder) < 0.001f");
    uint32_t rows = l->RowCount();
    float limit = l->m_dims.y + LIST_VISIBLE_SLACK;
    // Visible rows.
    uint32_t visible = 0;
    float running = 0;
    bool headerShown = false;
    bool any = true;
    if (l->Header() && rows) {
        float h = ICtlListRowHeight(l, 0);
        if (h <= limit) {
            running = h;
            visible = 1;
            headerShown = true;
        } else {
            // If not even the header fits, no data rows are shown either.
            any = false;
        }
    }
    if (any) {
        for (uint32_t r = l->FirstShown(); r < rows; ++r) {
            float h = ICtlListRowHeight(l, r) + (r != l->FirstShown() ? m.rowSpacing : 0);
            if (running + h > limit)
                break;
            running += h;
            ++visible;
        }
    }
    // The header counts as one, which makes up for data rows starting one past the scroll. A
    // scroll of 2 with the header and three data rows gives 4 visible and an end of 6: rows 3, 4
    // and 5.
    l->m_visible = visible;
    // Models only for the rows in view (the header row stays in view; the data row at
    // the scroll position lies under it).
    uint32_t end = l->m_scroll + visible;
    for (uint32_t r = l->HeaderRows(); r < rows; ++r) {
        if (r >= l->FirstShown() && r < end)
            continue;
        for (CtlListItemRec* item : l->m_rowArray[r]->fields)
            item->ReleaseModels();
    }
    FrameId id = l->m_frame;
    float y0 = 0;
    if (headerShown) {
        float h = ICtlListRowHeight(l, 0);
        ICtlListPlaceRow(l, 0, 0, h);
        if (!FrameIsValid(id))
            return;
        y0 = h;
    }
    for (uint32_t r = l->FirstShown(); r < end && r < l->RowCount(); ++r) {
        if (r != l->FirstShown())
            y0 += m.rowSpacing;
        float h = ICtlListRowHeight(l, r);
        ICtlListPlaceRow(l, r, y0, h);
        if (!FrameIsValid(id))
            return;
        y0 += h;
    }
    uint32_t sel = l->m_selection;
    // Only a selected row in view is painted. The rectangle starts at its first field and spans
    // all columns; the spacing above the row is left out.
    if (sel != LIST_NONE && sel >= l->FirstShown() && sel < end && sel < l->RowCount() &&
        l->m_rowArray[sel]->fields.Count()) {
        const CtlListItemRec* item = l->m_rowArray[sel]->fields[0];
        Rect2f rect{item->pos.x, item->pos.y, item->pos.x + l->m_dims.x, item->pos.y + item->height};
        FrameSendPaint(id, 1, 0, rect, CTL_LIST_SELECTION_LAYER, nullptr);
    }
}

// Reports the size of as many whole rows, counted from row 0, as fit the offered height, plus
// borders and column spacing. Fields are measured directly and the cache is left alone, because
// the offered width is not the width the list has now.
void ICtlListMeasure(CtlListObject* l, const FrameMeasureMsg& msg) {
    const CtlListMetrics& m = l->m_metrics;
    uint32_t columns = l->m_widths.Count();
    float spacing = float(columns ? columns - 1 : 0) * m.columnSpacing;
    float usableW = msg.availWidth - (m.leftBorder + m.rightBorder) - spacing;
    float usableH = msg.availHeight - (m.topBorder + m.bottomBorder);
    Coord2f desired{0, 0};
    for (uint32_t r = 0; r < l->RowCount(); ++r) {
        float rowW = 0, rowH = 0;
        for (uint32_t c = 0; c < l->m_rowArray[r]->fields.Count(); ++c) {
            Coord2f size = l->MeasureField({c, r}, {l->m_widths[c] * usableW, usableH});
            rowW += size.x;
            rowH = std::max(rowH, size.y);
            // An owner-drawn measure may have removed rows, so the row is checked before its next
            // field is read.
            if (r >= l->RowCount())
                break;
        }
        // As in the layout pass, the first data row at the scroll position gets no spacing in
        // front of it.
        bool firstData = l->Header() ? r == l->m_scroll + 1 : r == l->m_scroll;
        if (r && !firstData)
            rowH += m.rowSpacing;
        if (desired.y + rowH > usableH + LIST_PAGE_SLACK)
            break;
        desired.x = std::max(desired.x, rowW);
        desired.y += rowH;
    }
    desired.x += spacing + m.leftBorder + m.rightBorder;
    desired.y += m.topBorder + m.bottomBorder;
    *msg.desired = desired;
}

// Finds the field by its id and appends the decoded text behind the coded one. A result whose id
// is no longer present, because the row was deleted or the text replaced, is ignored.
void ICtlListDecoded(CtlListObject* l, const FrameTextDecodedMsg& msg) {
    CtlListItemRec* found = nullptr;
    if (l->m_decoding && l->m_decoding->decodeId == msg.userValue) {
        found = l->m_decoding;
    } else {
        // Ids are unique, so the search order does not change the answer; results come in
        // runs of neighbouring rows, so it spreads out from the row of the last one.
        int64_t rows = l->RowCount();
        int64_t start = l->m_decodeCursor < rows ? l->m_decodeCursor : 0;
        // Spreads out in both directions until both ends are passed. With a start of 10 the rows
        // are tried as 10, 11, 9, 12, 8.
        for (int64_t d = 0; !found && (start + d < rows || start - d >= 0); ++d) {
            for (int64_t r : {start + d, start - d}) {
                if (found || r < 0 || r >= rows || (d == 0 && r != start))
                    continue;
                for (CtlListItemRec* item : l->m_rowArray[uint32_t(r)]->fields) {
                    if (item->text.Count() && item->decodeId == msg.userValue) {
                        found = item;
                        l->m_decodeCursor = uint32_t(r);
                        break;
                    }
                }
            }
        }
    }
    if (!found)
        return;
    ASSERT_MSG(found->offsetResolved == LIST_NONE, "item->offsetResolved == (unsigned)-1");
    // The end of the coded text is where the decoded one begins, so this has to be read before the
    // text is added. A null result is stored as an empty string, which counts as decoded and so is
    // not drawn as a separator.
    found->offsetResolved = found->text.Count();
    const char16_t* text = msg.text ? msg.text : u"";
    found->text.Add(text, StrLen(text) + 1);
    found->cache &= ~LIST_MEASURED;
    ICtlListRowsChanged(l->m_frame);
    FrameContentClear(l->m_frame);
}

// Requests each text again from the coded string the field has kept. Fields without text are
// skipped.
void ICtlListLanguageChanged(CtlListObject* l) {
    FrameId id = l->m_frame;
    for (uint32_t r = 0; r < l->RowCount(); ++r) {
        for (uint32_t c = 0; c < l->m_rowArray[r]->fields.Count(); ++c) {
            CtlListItemRec* item = l->m_rowArray[r]->fields[c];
            if (!item->text.Count())
                continue;
            // The new id makes results still on their way for the former language match nothing.
            item->decodeId = ++s_ctlListDecodeId;
            if (item->Decoded())
                item->text.Shrink(item->offsetResolved);
            item->offsetResolved = LIST_NONE;
            item->cache &= ~LIST_MEASURED;
            ICtlListRequestDecode(l, item);
            if (!FrameIsValid(id))
                return;
        }
    }
}

// A list with one column ignores the column in a message, so callers may leave it unset.
uint32_t ICtlListColumn(const CtlListObject* l, uint32_t column) {
    return l->m_widths.Count() >= 2 ? column : 0;
}

// Fills in the members named by the mask. An index of LIST_NONE asks for the selected row; if that
// does not exist either, the index comes back as LIST_NONE. The text returned is the decoded one,
// or empty while the decode is pending.
void ICtlListGetItem(CtlListObject* l, CtlListItem* msg) {
    if (!msg->fieldMask)
        return;
    if (msg->index == LIST_NONE)
        msg->index = l->m_selection;
    if (msg->index >= l->RowCount()) {
        msg->index = LIST_NONE;
        return;
    }
    ASSERT_MSG(!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images,
               "!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images");
    ASSERT_MSG(!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data,
               "!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data");
    const CtlListItemRec* item = l->Field({ICtlListColumn(l, msg->column), msg->index});
    if (!item)
        return;
    if ((msg->fieldMask & CtlListItem::FIELD_TEXT) && msg->text && msg->textChars)
        StrCopy(msg->text, item->Decoded() ? item->DecodedText() : u"", msg->textChars);
    if (msg->fieldMask & CtlListItem::FIELD_STATE)
        msg->state = item->state;
    if (msg->fieldMask & CtlListItem::FIELD_PARAM)
        msg->param = item->param;
    if (msg->fieldMask & CtlListItem::FIELD_COLOR) {
        msg->color = item->color;
        msg->textFlags = item->textFlags;
    }
    if (msg->fieldMask & CtlListItem::FIELD_IMAGES) {
        // On entry imageCount is the room in the caller's array, on return the number copied. The
        // data bytes are limited in the same way, but their count is not written back.
        msg->imageCount = std::min(msg->imageCount, item->imageCount);
        memcpy(msg->images, item->images, size_t(msg->imageCount) * sizeof(uint32_t));
    }
    if (msg->fieldMask & CtlListItem::FIELD_DATA)
        memcpy(msg->data, item->data, std::min(msg->dataBytes, item->dataBytes));
}

// Changes members of an existing field in place. Images and data must fit the space reserved at
// insertion, and the stored counts stay as they were. Unlike ICtlListGetItem it takes no LIST_NONE
// for the selection.
void ICtlListSetItem(CtlListObject* l, const CtlListItem& msg) {
    if (!msg.fieldMask)
        return;
    ASSERT_MSG(msg.index < l->RowCount(), "msg.index < m_rowArray.Count()");
    CtlListItemRec* ptr = l->Field({ICtlListColumn(l, msg.column), msg.index});
    ASSERT_MSG(ptr, "ptr");
    bool images = msg.fieldMask & CtlListItem::FIELD_IMAGES;
    bool data = msg.fieldMask & CtlListItem::FIELD_DATA;
    ASSERT_MSG(!images || msg.images, "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.images");
    ASSERT_MSG(!images || msg.imageCount <= ptr->imageCount,
               "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    ASSERT_MSG(!data || msg.data, "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.data");
    ASSERT_MSG(!data || msg.dataBytes <= ptr->dataBytes,
               "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    // The mask is replaced and not merged. DrawField tests it for FIELD_COLOR, so an update
    // without that bit makes the field draw through the text messages.
    ptr->fieldMask = msg.fieldMask;
    bool text = (msg.fieldMask & CtlListItem::FIELD_TEXT) && msg.text;
    if (text) {
        ICtlListSetCodedText(ptr, msg.text);
        // New text resets these two states. A state in the same message is applied afterwards and
        // so wins.
        ptr->state &= ~(CtlListItem::STATE_NOT_SELECTABLE | CtlListItem::STATE_SINGLE_LINE);
    }
    if (msg.fieldMask & CtlListItem::FIELD_STATE)
        ptr->state = msg.state;
    if (images)
        memcpy(ptr->images, msg.images, size_t(msg.imageCount) * sizeof(uint32_t));
    if (data)
        memcpy(ptr->data, msg.data, msg.dataBytes);
    if (msg.fieldMask & CtlListItem::FIELD_PARAM)
        ptr->param = msg.param;
    if (msg.fieldMask & CtlListItem::FIELD_COLOR) {
        ptr->color = msg.color;
        ptr->textFlags = msg.textFlags;
    }
    FrameId id = l->m_frame;
    if (text)
        ICtlListRowsChanged(id);
    ptr->cache &= ~LIST_MEASURED;
    FrameContentClear(id);
    // Requested last, when the field is complete: the result may come back inside the call, and
    // the request may run code that ends the list.
    if (text)
        ICtlListRequestDecode(l, ptr);
}

// Returns the first data row whose field matches every member in the mask, or LIST_NONE. The
// header is not searched. With an empty mask the first row that has the column matches.
void ICtlListFind(CtlListObject* l, CtlListItem* msg) {
    msg->index = LIST_NONE;
    uint32_t column = ICtlListColumn(l, msg->column);
    ASSERT_MSG(column < l->m_widths.Count(), "column < m_widths.Count()");
    uint32_t mask = msg->fieldMask;
    for (uint32_t r = l->HeaderRows(); r < l->RowCount(); ++r) {
        const CtlListRow* row = l->m_rowArray[r];
        if (column >= row->fields.Count())
            continue;
        const CtlListItemRec* item = row->fields[column];
        // Compares the coded text, which starts the buffer, and not the text on screen. Fields
        // still waiting for their decode do not match.
        if ((mask & CtlListItem::FIELD_TEXT) &&
            (!item->Decoded() || !msg->text || StrCmp(item->text.Ptr(), msg->text)))
            continue;
        if ((mask & CtlListItem::FIELD_STATE) && item->state != msg->state)
            continue;
        // A field storing fewer images or bytes than asked for does not match; its block
        // is never read past.
        if ((mask & CtlListItem::FIELD_IMAGES) &&
            (msg->imageCount > item->imageCount ||
             (msg->imageCount && memcmp(item->images, msg->images, size_t(msg->imageCount) * sizeof(uint32_t)))))
            continue;
        if ((mask & CtlListItem::FIELD_DATA) &&
            (msg->dataBytes > item->dataBytes ||
             (msg->dataBytes && memcmp(item->data, msg->data, msg->dataBytes))))
            continue;
        if ((mask & CtlListItem::FIELD_PARAM) && item->param != msg->param)
            continue;
        if ((mask & CtlListItem::FIELD_COLOR) &&
            (item->textFlags != msg->textFlags || item->color != msg->color))
            continue;
        msg->index = r;
        return;
    }
}

// Drops measured sizes and redraws. With several columns, a column of LIST_NONE means whole rows;
// otherwise one column is refreshed, in a single row or, with a row of LIST_NONE, in all rows.
void ICtlListRefresh(CtlListObject* l, const CtlListField& f) {
    if (l->m_widths.Count() >= 2 && f.column == LIST_NONE) {
        if (f.row == LIST_NONE) {
            ICtlListInvalidateAll(l);
        } else {
            ASSERT_MSG(f.row < l->RowCount(), "rowIndex < m_rowArray.Count()");
            ICtlListInvalidateRow(l, f.row);
        }
    } else {
        uint32_t column = ICtlListColumn(l, f.column);
        ASSERT_MSG(column < l->m_widths.Count(), "colIndex < m_widths.Count()");
        for (uint32_t r = 0; r < l->RowCount(); ++r) {
            if (f.row != LIST_NONE && r != f.row)
                continue;
            if (CtlListItemRec* item = l->Field({column, r}))
                item->cache &= ~LIST_MEASURED;
        }
    }
    FrameContentClear(l->m_frame);
}

// A point of the list in its parent, and relative to a field's corner.
Coord2f ICtlListToParent(const CtlListObject* l, Coord2f point) {
    return FrameMapPoint(l->m_frame, point, FrameGetParent(l->m_frame));
}

// Does nothing while the pointer stays on the same field. Otherwise the old field gets a leave and
// then the new one an enter; LIST_NONE on either side sends nothing. The new field is stored last,
// and only if the list outlived both notifications.
void ICtlListHover(CtlListObject* l, CtlListField f, Coord2f point) {
    if (f.row == l->m_hover.row && f.column == l->m_hover.column)
        return;
    FrameId id = l->m_frame;
    auto send = [&](uint32_t notifyId, CtlListField field) {
        if (field.row == LIST_NONE || !l->IsItem(field))
            return;
        const CtlListItemRec* item = l->Field(field);
        CtlListHoverNote note{field.row, field.column, item ? item->param : 0, ICtlListToParent(l, point),
                              item ? Coord2f{point.x - item->pos.x, point.y - item->pos.y} : point};
        FrameNotifyParent(id, notifyId, &note, nullptr);
    };
    CtlListField old = l->m_hover;
    send(CTL_LIST_NOTIFY_HOVER_LEAVE, old);
    if (!FrameIsValid(id))
        return;
    send(CTL_LIST_NOTIFY_HOVER_ENTER, f);
    if (FrameIsValid(id))
        l->m_hover = f;
}

// A click outside the fields or on a field marked not selectable is ignored. The row is selected
// first, so the parent hears of the selection before the double click or the press.
void ICtlListMouseDown(CtlListObject* l, const FrameMouseMsg& mouse) {
    FrameId id = l->m_frame;
    Coord2f point{mouse.x, mouse.y};
    CtlListField f = ICtlListHitTest(l, point);
    if (f.row == LIST_NONE)
        return;
    const CtlListItemRec* item = l->Field(f);
    if (!item || (item->state & CtlListItem::STATE_NOT_SELECTABLE))
        return;
    ICtlListSelect(l, f.row, true);
    // The selection notification may have destroyed the list or removed the field, so both are
    // checked and the item is fetched again.
    if (!FrameIsValid(id) || !l->IsItem(f) || !(item = l->Field(f)))
        return;
    if (mouse.button == 0 && mouse.doubleClick) {
        CtlListRowPoint note{f.row, f.column, ICtlListToParent(l, point)};
        FrameNotifyParent(id, CTL_LIST_NOTIFY_DOUBLE_CLICK, &note, nullptr);
    } else if (mouse.buttonState == 1) {
        CtlListPressNote note{f.row,
                              f.column,
                              item->param,
                              ICtlListToParent(l, point),
                              {point.x - item->pos.x, point.y - item->pos.y},
                              {item->width, item->height},
                              mouse.buttonState,
                              mouse.modifiers};
        FrameNotifyParent(id, CTL_LIST_NOTIFY_PRESS, &note, nullptr);
    }
}

// Steps to the next selectable row in the key's direction and skips the others. Without a
// selection, down starts at the first row and up at the last. If no row is found, or the key is
// another one, the selection stays but the parent is still notified.
void ICtlListKey(CtlListObject* l, uint32_t key) {
    uint32_t rows = l->RowCount();
    uint32_t sel = l->m_selection;
    if (key == KEY_DOWN || key == KEY_RIGHT) {
        for (uint32_t r = sel == LIST_NONE ? 0 : sel + 1; r < rows; ++r) {
            if (ICtlListSelectable(l, r)) {
                sel = r;
                break;
            }
        }
    } else if (key == KEY_LEFT || key == KEY_UP) {
        // Starting one past the end is right because the loop lowers r before its first use.
        for (uint32_t r = sel == LIST_NONE ? rows : sel; r-- > 0;) {
            if (ICtlListSelectable(l, r)) {
                sel = r;
                break;
            }
        }
    }
    ICtlListSelect(l, sel, true);
}

void ICtlListDrag(CtlListObject* l, uint32_t msgId, const FrameDragMsg& drag) {
    Coord2f point{drag.x, drag.y};
    CtlListField f = ICtlListHitTest(l, point);
    // Over no row the note still goes out, with LIST_NONE as its row. Over a row, the parameter
    // and the local point come from column 0, whichever column was hit.
    CtlListDragNote note{LIST_NONE, 0, ICtlListToParent(l, point), {0, 0}, &drag};
    if (f.row != LIST_NONE) {
        note.row = f.row;
        if (const CtlListItemRec* item = l->Field({0, f.row})) {
            note.param = item->param;
            note.local = {point.x - item->pos.x, point.y - item->pos.y};
        }
    }
    uint32_t notifyId = msgId == FRAME_MSG_DRAG_END    ? CTL_LIST_NOTIFY_DRAG_END
                        : msgId == FRAME_MSG_DRAG_MOVE ? CTL_LIST_NOTIFY_DRAG_MOVE
                        : msgId == FRAME_MSG_DRAG_DROP ? CTL_LIST_NOTIFY_DROP
                                                       : CTL_LIST_NOTIFY_DRAG_OVER;
    FrameNotifyParent(l->m_frame, notifyId, &note, nullptr);
}

// Reports a click for a given row, or for the selected one if the row is LIST_NONE. The point
// arrives in list coordinates and is passed on in those of the parent.
void ICtlListRowPointMsg(CtlListObject* l, uint32_t notifyId, const CtlListRowPoint& msg) {
    uint32_t row = msg.row == LIST_NONE ? l->m_selection : msg.row;
    if (!l->IsItem(row))
        return;
    CtlListRowPoint note{row, 0, ICtlListToParent(l, msg.point)};
    FrameNotifyParent(l->m_frame, notifyId, &note, nullptr);
}

// Turns the bar's notifications into scroll positions. With a bottom origin the bar moves against
// the scroll, so the sign is flipped. Results out of range are left to ICtlListSetScroll to clamp.
void ICtlListScrollNotify(CtlListObject* l, const FrameNotifyMsg& note) {
    int64_t sign = l->Bottom() ? -1 : 1;
    int64_t pos = l->m_scroll;
    switch (note.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD:
        ICtlListSetScroll(l, pos + sign);
        break;
    case CTL_SCROLL_NOTIFY_LINE_BACK:
        ICtlListSetScroll(l, pos - sign);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
        ICtlListSetScroll(l, pos + sign * (int64_t(l->m_visible) - 1));
        break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK:
        ICtlListSetScroll(l, pos - sign * (int64_t(l->m_visible) + 1));
        break;
    case CTL_SCROLL_NOTIFY_POS: {
        int64_t value = int64_t(intptr_t(note.data));
        ICtlListSetScroll(l, l->Bottom() ? int64_t(l->RowCount()) - l->m_visible - value : value);
        break;
    }
    default:
        break;
    }
}

// Sets up the object, the scroll bar, the columns and, if the style asks for it, the header row.
// The columns have to exist before the header goes in, because the insertion stores one field per
// column.
void ICtlListCreate(const FrameMsgHdr* hdr, const void* param) {
    FrameId id = hdr->frameId;
    ASSERT_MSG(!ICtlListGet(hdr), "!obj");
    bool owner = hdr->style & CTL_LIST_STYLE_OWNER_DRAW;
    size_t bytes = owner ? sizeof(CtlListOwnerDrawObject) : sizeof(CtlListObject);
    void* block = MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__);
    // The object goes into the frame's param slot right away, so that messages arriving while the
    // scroll bar is created already find it.
    CtlListObject* l = owner ? new (block) CtlListOwnerDrawObject(id) : new (block) CtlListObject(id);
    *hdr->param = l;
    FrameSetMouseInputMask(id, FRAME_MOUSE_MASK_RIGHT | FRAME_MOUSE_MASK_WHEEL, 0);
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
    FrameCreate(id, 0, 0, CtlScrollProc, nullptr, nullptr);
    if (!FrameIsValid(id))
        return;
    FrameAddAnchor(id, 0,
                   (hdr->style & CTL_LIST_STYLE_SCROLL_ON_LEFT) ? FRAME_LAYOUT_CONTAINER | FRAME_LAYOUT_LEFT
                                                                : FRAME_LAYOUT_CONTAINER | FRAME_LAYOUT_RIGHT,
                   -1);
    // The creation parameter is a pointer to a pointer. Without one the list gets a single column
    // of full width.
    auto create = param ? *static_cast<const CtlListCreate* const*>(param) : nullptr;
    ASSERT_MSG(!l->m_widths.Count(), "!m_widths.Count()");
    if (create) {
        ASSERT_MSG(create->columns, "create->columns");
        float remainingWidth = 1.0f;
        // Only the first columns - 1 widths are read, and the last column takes what is left.
        // Three columns with 0.25 and 0.5 give the last one 0.25, so the fractions add up to one.
        for (uint32_t c = 0; c + 1 < create->columns; ++c) {
            float colWidth = create->widths[c];
            ASSERT_MSG(colWidth > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
            ASSERT_MSG(colWidth <= remainingWidth, "colWidth <= remainingWidth");
            l->m_widths.Add(colWidth);
            remainingWidth -= colWidth;
        }
        l->m_widths.Add(remainingWidth);
    } else {
        l->m_widths.Add(1.0f);
    }
    if (hdr->style & CTL_LIST_STYLE_HEADER) {
        ASSERT_MSG(!(hdr->style & CTL_LIST_STYLE_ORIGIN_BOTTOM),
                   "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
        ASSERT_MSG(create, "create");
        ASSERT_MSG(create->headerItems, "create->headerItems");
        TArray<CtlListItem> items{16};
        for (uint32_t c = 0; c < l->m_widths.Count(); ++c) {
            CtlListItem item = create->headerItems[c];
            item.fieldMask |= CtlListItem::FIELD_INDEX;
            item.index = 0;
            // The header must not be selectable, so the bit is added to the caller's state, or a
            // state is supplied if the caller gave none.
            if (item.fieldMask & CtlListItem::FIELD_STATE) {
                item.state |= CtlListItem::STATE_NOT_SELECTABLE;
            } else {
                item.state = CtlListItem::STATE_NOT_SELECTABLE;
                item.fieldMask |= CtlListItem::FIELD_STATE;
            }
            items.Add(item);
        }
        ICtlListInsertRow(l, items.Ptr());
        if (!FrameIsValid(id))
            return;
    }
    // Unless a resize has already run, m_dims is still zero and no row fits. A count of 0 differs
    // from the initial page of 1, so the bar gets its first size here.
    ICtlListComputePageRows(l);
}

// Class messages; true when handled.
bool ICtlListOwnMessage(const FrameMsgHdr* hdr, CtlListObject* l, const void* param) {
    // Some messages carry an index in the pointer itself, such as deleting, selecting and setting
    // the scroll; the others point to a struct or to a place for the result.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case CTL_LIST_MSG_INSERT_ROW:
        ICtlListInsertRow(l, static_cast<const CtlListItem*>(param));
        return true;
    case CTL_LIST_MSG_CLEAR:
        ICtlListClear(l);
        return true;
    case CTL_LIST_MSG_DELETE_ROW:
        ICtlListDeleteRow(l, uint32_t(word));
        return true;
    case CTL_LIST_MSG_REFRESH:
        ICtlListRefresh(l, *static_cast<const CtlListField*>(param));
        return true;
    case CTL_LIST_MSG_FIND:
        ICtlListFind(l, static_cast<CtlListItem*>(const_cast<void*>(param)));
        return true;
    case CTL_LIST_MSG_HIT_TEST: {
        auto msg = static_cast<CtlListHitTest*>(const_cast<void*>(param));
        ASSERT_MSG(l->m_rowArray.Count() || !l->m_visible, "row");
        CtlListField f = ICtlListHitTest(l, {msg->x, msg->y});
        msg->row = f.row;
        msg->column = f.column;
        return true;
    }
    case CTL_LIST_MSG_GET_ITEM:
        ICtlListGetItem(l, static_cast<CtlListItem*>(const_cast<void*>(param)));
        return true;
    case CTL_LIST_MSG_GET_ROW_COUNT:
        *static_cast<uint32_t*>(const_cast<void*>(param)) = l->RowCount();
        return true;
    case CTL_LIST_MSG_GET_SCROLL:
        *static_cast<uint32_t*>(const_cast<void*>(param)) = l->m_scroll;
        return true;
    case CTL_LIST_MSG_GET_SELECTION:
        *static_cast<uint32_t*>(const_cast<void*>(param)) = l->m_selection;
        return true;
    case CTL_LIST_MSG_CLICK_ROW:
        ICtlListRowPointMsg(l, CTL_LIST_NOTIFY_CLICK, *static_cast<const CtlListRowPoint*>(param));
        return true;
    case CTL_LIST_MSG_RIGHT_CLICK_ROW:
        ICtlListRowPointMsg(l, CTL_LIST_NOTIFY_RIGHT_CLICK, *static_cast<const CtlListRowPoint*>(param));
        return true;
    case CTL_LIST_MSG_MOVE_ROW:
        ICtlListMoveRow(l, *static_cast<const CtlListMove*>(param));
        return true;
    case CTL_LIST_MSG_SET_IMAGE_LIST:
        if (l->m_imageList)
            HandleClose(l->m_imageList);
        // The list holds its own duplicate of the handle and closes it when another is set or the
        // list is destroyed, so the caller keeps its own. A null parameter removes the images.
        l->m_imageList = param ? HandleDuplicate(static_cast<HFrameImageList>(const_cast<void*>(param))) : nullptr;
        FrameContentClear(l->m_frame);
        return true;
    case CTL_LIST_MSG_SET_ITEM:
        ICtlListSetItem(l, *static_cast<const CtlListItem*>(param));
        return true;
    case CTL_LIST_MSG_SET_SCROLL:
        ASSERT_MSG(word < l->RowCount(), "index < m_rowArray.Count()");
        ICtlListSetScroll(l, int64_t(word));
        return true;
    case CTL_LIST_MSG_ADD_SCROLL_CLASS: {
        FrameId bar = ICtlListScrollBar(l);
        ASSERT_MSG(bar, "scroll");
        FrameAddClass(bar, reinterpret_cast<FrameProc>(const_cast<void*>(param)), static_cast<const void*>(nullptr));
        return true;
    }
    case CTL_LIST_MSG_SELECT:
        ICtlListSelect(l, uint32_t(word), false);
        return true;
    // The default answer to the messages that DrawField sends to this same frame: all three draw
    // the request as it stands.
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
        FrameContentAddTextEx(l->m_frame, static_cast<const FrameTextRequest*>(param));
        return true;
    default:
        return false;
    }
}

} // namespace

// Routes frame messages to the list. The class query and the creation come first because no object
// exists yet. Most handled messages go on to FrameDefProc afterwards, provided the frame is still
// valid; measuring and the list's own messages end here with 0.
int CtlListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE:
        ICtlListCreate(hdr, param);
        if (!FrameIsValid(id))
            return 0;
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    CtlListObject* l = ICtlListGet(hdr);
    if (!l)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        ICtlListLayoutPass(l, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_CREATED:
        // Once the frame is created, the metrics may name a further class for the scroll bar,
        // which is added here.
        ICtlListQueryMetrics(l);
        if (l->m_metrics.scrollProc)
            if (FrameId bar = ICtlListScrollBar(l))
                FrameAddClass(bar, l->m_metrics.scrollProc, static_cast<const void*>(nullptr));
        break;
    case FRAME_MSG_DESTROY:
        // Called through the virtual destructor, so it suits both object types. The slot is
        // cleared afterwards, and later messages then find no object and go to the default
        // handler.
        l->~CtlListObject();
        MemFree(l);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_KEY_DOWN:
        ICtlListKey(l, static_cast<const FrameKeyMsg*>(param)->key);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        ICtlListMouseDown(l, *static_cast<const FrameMouseMsg*>(param));
        break;
    case FRAME_MSG_HOVER:
        // Only a null parameter is acted on: it clears the hover, which sends the leave
        // notification. Entering a field is found through mouse moves.
        if (!param)
            ICtlListHover(l, {LIST_NONE, LIST_NONE}, {0, 0});
        break;
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DRAG_DROP:
    case FRAME_MSG_DRAG_OVER:
        ICtlListDrag(l, hdr->msgId, *static_cast<const FrameDragMsg*>(param));
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Hover is not followed while a button is held.
        if (!mouse->buttonState)
            ICtlListHover(l, ICtlListHitTest(l, {mouse->x, mouse->y}), {mouse->x, mouse->y});
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Released buttons 0 and 2 count as a click on the selected row. The click is sent as a
        // message to the list itself and comes back through ICtlListOwnMessage, which maps the
        // point and tells the parent.
        if (l->m_selection != LIST_NONE && (mouse->button == 0 || mouse->button == 2)) {
            CtlListRowPoint msg{l->m_selection, 0, {mouse->x, mouse->y}};
            FrameSendMessage(id, mouse->button == 0 ? CTL_LIST_MSG_CLICK_ROW : CTL_LIST_MSG_RIGHT_CLICK_ROW, &msg,
                             nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
        // For wheel messages the button member carries the wheel delta. One message moves the list
        // by one row, whatever the size of the delta, and a bottom origin reverses the direction.
        int32_t delta = static_cast<const FrameMouseMsg*>(param)->button;
        int64_t step = delta > 0 ? -1 : 1;
        if (l->Bottom())
            step = -step;
        ICtlListSetScroll(l, int64_t(l->m_scroll) + step);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode == 0 && note->frameId == ICtlListScrollBar(l))
            ICtlListScrollNotify(l, *note);
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        ICtlListResize(l, {msg->clientWidth, msg->clientHeight});
        break;
    }
    case FRAME_MSG_MEASURE:
        ICtlListMeasure(l, *static_cast<const FrameMeasureMsg*>(param));
        return 0;
    case FRAME_MSG_TEXT_STYLE:
        // Measured sizes depend on the text style, so all of them are dropped and layout, content
        // and desired size are requested anew.
        ICtlListInvalidateAll(l);
        FrameInvalidateLayout(id, 0);
        FrameContentClear(id);
        FrameInvalidateSize(id);
        break;
    case FRAME_MSG_TEXT_DECODED:
        ICtlListDecoded(l, *static_cast<const FrameTextDecodedMsg*>(param));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        ICtlListLanguageChanged(l);
        break;
    default:
        if (ICtlListOwnMessage(hdr, l, param))
            return 0;
        break;
    }
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, param, result);
}
