// Data blocks of the input-method layers and the edit record.
#include "Base/Os/OsImeBlock.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// Packs input-method state into flat heap blocks, a fixed header followed by its data, and reads
// two system formats, a candidate list and a version resource, within the byte counts given. The
// edit record keeps terminated text; its composition range is replaced first and the record is
// then packed as a composition block. A candidate page starts as a zeroed block, and the byte
// total in its header tells where the next string goes. The version reader walks nested nodes,
// each bounded by its parent's end.
constexpr uint32_t IME_LIST_HEADER_BYTES = 24; // CANDIDATELIST up to its offsets
constexpr uint32_t IME_LENGTH_PAGE_UNITS = 9;

uint32_t ImeBlockMin(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

} // namespace

ImeEditRecord::ImeEditRecord() {
    text.Add(u'\0');
}

void ImeEditRecord::SetText(const char16_t* source, uint32_t count) {
    text.Shrink(0);
    if (source && count)
        text.Add(source, count);
    // Length() subtracts one from the count, so an empty array would make it wrap to a huge value.
    if (!text.Count())
        text.Add(u'\0');
    // Overwrites the last unit instead of appending, so "ab" passed with count 2 becomes "a".
    text[text.Count() - 1] = 0;
}

uint32_t ImeEditRecord::ReplaceComposition(const char16_t* source, uint32_t count) {
    uint32_t length = Length();
    // SetText leaves compStart and compEnd alone, so they can lie past a shorter text. Both are
    // clamped, and a reversed range becomes an empty one at start.
    uint32_t start = ImeBlockMin(compStart, length);
    uint32_t end = ImeBlockMin(compEnd, length);
    if (end < start)
        end = start;
    uint32_t units = source ? ImeBlockMin(count, IME_MAX_STRING) : 0;
    // end is at most Length(), so the tail holds at least the terminator. For "abcd", range 1 to 3
    // and three new units: tail = 5 - 3 = 2 and newCount = 1 + 3 + 2 = 6.
    uint32_t tail = text.Count() - end; // terminator included
    uint32_t newCount = start + units + tail;
    // A second array is used because the tail moves when the lengths differ, and the old text must
    // stay readable until its pieces are copied.
    TArray<char16_t> joined;
    joined.SetCount(newCount);
    MemCopy(joined.Ptr(), text.Ptr(), start * 2);
    MemCopy(joined.Ptr() + start, source, units * 2);
    MemCopy(joined.Ptr() + start + units, text.Ptr() + end, tail * 2);
    text = static_cast<TArray<char16_t>&&>(joined);
    // Storing the clamped range lets the next call replace exactly the units written here.
    compStart = start;
    compEnd = start + units;
    return units;
}

void* ImeBuildCompositionBlock(const uint32_t words[5], const char16_t* text, uint32_t textCount,
                               const ImeClause* clauses, uint32_t clauseCount) {
    clauseCount = ImeBlockMin(clauseCount, IME_MAX_CLAUSES);
    if (!text)
        textCount = 0;
    size_t textBytes = size_t(textCount) * 2;
    size_t clauseBytes = size_t(clauseCount) * sizeof(ImeClause);
    ImeCompositionHeader header;
    MemCopyWords(header.words, words, 5);
    header.words[5] = clauseCount;
    header.textBytes = uint32_t(textBytes);
    header.clauseBytes = uint32_t(clauseBytes);
    // The clauses follow the text without padding: three units put them at 32 + 3 * 2 = 38, so a
    // reader must not assume that they are aligned for ImeClause.
    auto* block = static_cast<uint8_t*>(MemAlloc(sizeof(header) + textBytes + clauseBytes));
    MemCopy(block, &header, sizeof(header));
    MemCopy(block + sizeof(header), text, textBytes);
    MemCopy(block + sizeof(header) + textBytes, clauses, clauseBytes);
    return block;
}

void* ImeBuildEditCompositionBlock(const ImeEditRecord& record) {
    uint32_t words[5] = {record.compStart, record.compEnd, record.cursor, record.composing,
                         record.korean};
    return ImeBuildCompositionBlock(words, record.text.Ptr(), record.text.Count(), record.clauses,
                                    record.clauseCount);
}

void* ImeCandidateBlockCreate(const ImeCandidateHeader& header) {
    void* block = MemAlloc(IME_CANDIDATE_BLOCK_BYTES, MEM_FLAG_ZERO);
    ImeCandidateHeader written = header;
    // These two fields are the append position of ImeCandidateBlockAdd and must start at 0,
    // whatever the caller's header holds.
    written.strings = 0;
    written.bytes = 0;
    MemCopy(block, &written, sizeof(written));
    return block;
}

void ImeCandidateBlockAdd(void* block, const char16_t* text, uint32_t maxUnits) {
    ASSERT(block);
    auto* bytes = static_cast<uint8_t*>(block);
    ImeCandidateHeader header;
    MemCopy(&header, bytes, sizeof(header));
    // Ten strings of 255 units plus terminator fill the block exactly (32 + 10 * 256 * 2 = 5152
    // bytes), so further strings are ignored.
    if (header.strings >= IME_MAX_PAGE)
        return;
    auto* dest = reinterpret_cast<char16_t*>(bytes + sizeof(header) + header.bytes);
    uint32_t written = 0;
    // maxUnits limits the units read, dropped ones included, while IME_MAX_STRING limits those
    // kept. Null text still adds an empty string, so later strings keep their place on the page.
    for (uint32_t i = 0; text && i < maxUnits && text[i] && written < IME_MAX_STRING; ++i) {
        if (text[i] > 32)
            dest[written++] = text[i];
    }
    dest[written] = 0;
    header.strings += 1;
    header.bytes += (written + 1) * 2;
    MemCopy(bytes, &header, sizeof(header));
}

void* ImeBuildReadingBlock(const char16_t* text, uint32_t count, bool horizontal,
                           uint32_t errorPos) {
    if (!text)
        count = 0;
    count = ImeBlockMin(count, IME_MAX_STRING);
    // Each character takes a four-byte slot, so three characters give 12 bytes. No terminator is
    // written; count alone gives the length.
    ImeReadingHeader header = {horizontal, count, errorPos, count * 4};
    auto* block = static_cast<uint8_t*>(MemAlloc(sizeof(header) + size_t(count) * 4));
    MemCopy(block, &header, sizeof(header));
    auto* dest = reinterpret_cast<uint16_t*>(block + sizeof(header));
    for (uint32_t i = 0; i < count; ++i) {
        dest[2 * i] = text[i];
        dest[2 * i + 1] = 0;
    }
    return block;
}

ImeCandidateList::ImeCandidateList(const void* list, uint32_t bytes) {
    if (!list || bytes < IME_LIST_HEADER_BYTES)
        return;
    m_base = static_cast<const uint8_t*>(list);
    // The list's own size word may claim more than was written.
    uint32_t size = MemRead32(m_base);
    // A size word of 0 is ignored in favour of the caller's byte count.
    m_bytes = size && size < bytes ? size : bytes;
    if (m_bytes < IME_LIST_HEADER_BYTES)
        return;
    // Counts the offsets that fit after the header: 40 bytes leave room for (40 - 24) / 4 = 4, so
    // a claimed count of 100 becomes 4.
    uint32_t room = (m_bytes - IME_LIST_HEADER_BYTES) / 4;
    m_count = ImeBlockMin(MemRead32(m_base + 8), room);
    // Kept as read, unlike the page start, so users must compare it with the count before using it
    // as an index.
    m_selection = MemRead32(m_base + 12);
    m_pageStart = ImeBlockMin(MemRead32(m_base + 16), m_count);
    m_pageSize = MemRead32(m_base + 20);
    m_valid = true;
}

const char16_t* ImeCandidateList::String(uint32_t index, uint32_t* units) const {
    *units = 0;
    if (index >= m_count)
        return nullptr;
    uint32_t offset = MemRead32(m_base + IME_LIST_HEADER_BYTES + index * 4);
    if (offset < IME_LIST_HEADER_BYTES || offset >= m_bytes || offset & 1)
        return nullptr;
    auto* text = reinterpret_cast<const char16_t*>(m_base + offset);
    // The text may run to the end of the list without a terminator, so callers must go by *units.
    uint32_t limit = ImeBlockMin((m_bytes - offset) / 2, IME_MAX_STRING);
    uint32_t length = 0;
    while (length < limit && text[length])
        ++length;
    *units = length;
    return text;
}

void* ImeBuildCandidateBlock(const ImeCandidateList& list, const ImeCandidateRules& rules) {
    if (!list.Valid())
        return nullptr;
    uint32_t count = list.Count();
    uint32_t selection = list.Selection();
    uint32_t pageStart = list.PageStart();
    // The result is 1 to 10, never 0, which the modulo below relies on.
    uint32_t pageSize = ImeBlockMin(list.PageSize() ? list.PageSize() : IME_MAX_PAGE, IME_MAX_PAGE);
    if (rules.pageByLength) {
        uint32_t target = ImeBlockMin(selection, count ? count - 1 : 0);
        uint32_t start = 0, end = 0, units = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length;
            list.String(i, &length);
            // Lays out pages from candidate 0 until the one holding the target is complete.
            // Lengths 4, 4, 3, 2 split before the third, as 8 + 3 passes 9; selection 0 gives
            // start 0 and size 2, selection 2 gives start 2 and size 2. Testing i > start lets an
            // overlong candidate have a page of its own.
            if (i > start && (units + length > IME_LENGTH_PAGE_UNITS || i - start == IME_MAX_PAGE)) {
                if (target < i)
                    break;
                start = i;
                units = 0;
            }
            units += length;
            end = i + 1;
        }
        pageStart = start;
        pageSize = end - start;
    } else if (rules.alignToSelection && selection != pageStart && selection < count) {
        // Selection 13 with page size 5 gives 13 - 3 = 10.
        pageStart = selection - selection % pageSize;
    }
    // pageStart never exceeds count, so the subtraction cannot wrap; the last page may be shorter
    // than pageSize.
    uint32_t pageEnd = pageStart + ImeBlockMin(pageSize, count - pageStart);
    ImeCandidateHeader header = {rules.numbered,
                                 count,
                                 rules.layout,
                                 rules.showSelection ? selection : ~0u,
                                 pageStart,
                                 pageSize,
                                 0,
                                 0};
    void* block = ImeCandidateBlockCreate(header);
    for (uint32_t i = pageStart; i < pageEnd; ++i) {
        uint32_t units;
        const char16_t* text = list.String(i, &units);
        ImeCandidateBlockAdd(block, text, units);
    }
    return block;
}

namespace {

// One node of a version resource, all of it inside the block.
struct ImeVersionNode {
    // All positions are offsets from the start of the block, not of the node.
    uint32_t end;
    uint32_t keyAt;
    uint32_t valueAt;
    uint32_t valueBytes;
    uint32_t childrenAt;
};

uint32_t ImeVersionRead16(const uint8_t* at) {
    uint16_t value;
    MemCopy(&value, at, sizeof(value));
    return value;
}

uint32_t ImeVersionAlign(uint32_t offset) {
    return (offset + 3) & ~3u;
}

bool ImeVersionReadNode(const uint8_t* block, uint32_t at, uint32_t limit, ImeVersionNode* node) {
    // The order matters: limit - at would wrap if at were past limit.
    if (at > limit || limit - at < 6)
        return false;
    uint32_t length = ImeVersionRead16(block + at);
    if (length < 6 || length > limit - at)
        return false;
    node->end = at + length;
    node->keyAt = at + 6;
    uint32_t keyEnd = node->keyAt;
    while (keyEnd + 2 <= node->end && ImeVersionRead16(block + keyEnd))
        keyEnd += 2;
    if (keyEnd + 2 > node->end)
        return false;
    node->valueAt = ImeVersionAlign(keyEnd + 2);
    uint32_t valueBytes = ImeVersionRead16(block + at + 2);
    // Type 1 marks a text value, whose length is counted in 16-bit units instead of bytes.
    if (ImeVersionRead16(block + at + 4) == 1)
        valueBytes *= 2;
    // Alignment can step past the end of a node without a value; pulling it back keeps the
    // subtraction below from wrapping.
    if (node->valueAt > node->end)
        node->valueAt = node->end;
    node->valueBytes = ImeBlockMin(valueBytes, node->end - node->valueAt);
    node->childrenAt = ImeVersionAlign(node->valueAt + node->valueBytes);
    return true;
}

bool ImeVersionKeyIs(const uint8_t* block, const ImeVersionNode& node, const char* key) {
    uint32_t at = node.keyAt;
    for (; *key; ++key, at += 2) {
        if (at + 2 > node.end || ImeVersionRead16(block + at) != uint8_t(*key))
            return false;
    }
    // The key must end here too, otherwise a longer key with the same beginning would match.
    return at + 2 <= node.end && !ImeVersionRead16(block + at);
}

// The first child of `parent` with the key; false when none.
bool ImeVersionFindChild(const uint8_t* block, const ImeVersionNode& parent, const char* key,
                         ImeVersionNode* child) {
    for (uint32_t at = parent.childrenAt; at < parent.end;) {
        if (!ImeVersionReadNode(block, at, parent.end, child))
            return false;
        if (ImeVersionKeyIs(block, *child, key))
            return true;
        // An accepted node is at least 6 bytes long, so the search always advances. Siblings start
        // on four-byte boundaries.
        at = ImeVersionAlign(child->end);
    }
    return false;
}

} // namespace

uint32_t ImeVersionIdFromBlock(const void* block, uint32_t bytes) {
    auto* data = static_cast<const uint8_t*>(block);
    ImeVersionNode root;
    // The root is read before its key and value are tested; the size test must precede the reads
    // at valueAt and valueAt + 8.
    if (!data || !ImeVersionReadNode(data, 0, bytes, &root) ||
        !ImeVersionKeyIs(data, root, "VS_VERSION_INFO") || root.valueBytes < 52 ||
        MemRead32(data + root.valueAt) != 0xFEEF04BDu)
        return 0;
    uint32_t versionMs = MemRead32(data + root.valueAt + 8);
    uint32_t language = 0;
    ImeVersionNode varInfo, translation;
    if (ImeVersionFindChild(data, root, "VarFileInfo", &varInfo) &&
        ImeVersionFindChild(data, varInfo, "Translation", &translation) &&
        translation.valueBytes >= 4)
        language = ImeVersionRead16(data + translation.valueAt);
    // Version 10.1 with language 0x0804 gives 0x0A010804. Only the low 8 bits of each version part
    // are kept, and the language stays 0 without a translation.
    return ((versionMs >> 16) & 0xFF) << 24 | (versionMs & 0xFF) << 16 | language;
}
