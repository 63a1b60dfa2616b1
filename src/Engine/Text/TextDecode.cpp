// Decoding coded strings to text: records, string unpacking and the rewrite loop.
#include "Engine/Text/Text.h"

#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextParser.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <new>

namespace {

// Codes 1..31 of a packed string.
const char16_t s_textDecodeFixed[] = u"\0" u"0123456strnum()[]<>%#/:-'\" ,.!\n";
// The 33 units are a zero, the 31 characters and the literal's own terminator, so code 1 gives '0'
// and code 31 the newline. The zero stands in a literal of its own because digits right after it
// would be read as part of one octal escape.
static_assert(sizeof(s_textDecodeFixed) == 33 * sizeof(char16_t));

void ITextDecodeAssertValid(const TextWordArray& buffer, const char* expression) {
    const char16_t* term = buffer.Ptr() + buffer.Count();
    ASSERT_MSG(buffer.Count() && CParser::Validate(buffer.Ptr(), term, true) == term, expression);
}

// Logs the characters as "%04x " groups, eight to a line.
void ITextDecodeDump(const char16_t* text, uint32_t count) {
    LogMsg(LOG_ERROR, u"Invalid string:");
    char16_t line[8 * 5 + 1];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A 16-bit unit always prints as four digits and a space, so five characters per group
        // hold exactly and eight groups plus the terminator fill the 41 units of the line.
        StrPrintf(line + used, 8 * 5 + 1 - used, u"%04x ", unsigned(text[i]));
        used += 5;
        if (used == 8 * 5) {
            LogMsg(LOG_ERROR, u"%s", line);
            used = 0;
        }
    }
    if (used)
        LogMsg(LOG_ERROR, u"%s", line);
}

// The text of a string record into out, zero-terminated.
void ITextDecodeUnpack(TextContext* context, const StringHeader* data, uint64_t security,
                       TextWordArray* out) {
    ASSERT_MSG(data->bytes >= sizeof(StringHeader), "data->bytes >= sizeof(StringHeader)");
    const uint32_t bytes = data->bytes - uint32_t(sizeof(StringHeader));
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(data + 1);
    // Scratch shared by every unpack in this context; its content lasts until the next call.
    TArray<uint8_t>& plain = context->payloadArray;
    if (security) {
        // The key comes with the coded string: the 8 bytes, least significant first.
        uint8_t material[8];
        for (uint32_t i = 0; i < 8; ++i)
            material[i] = uint8_t(security >> (8 * i));
        TArray<uint8_t> key;
        CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, sizeof(material), material, &key);
        HCryptKey handle = CryptKeyCreate(CRYPT_ALGORITHM_RC4, key.Count(), key.Ptr());
        CryptProcess(handle, &plain, bytes, payload);
        HandleClose(handle);
        MemZero(key.Ptr(), key.Count());
    } else {
        plain.SetCount(0);
        plain.Add(payload, bytes);
    }

    out->SetCount(0);
    // The unpacked form: base 0, 16 bits and an even byte count mean little-endian character
    // pairs, so bytes 41 00 hex become 'A'.
    if (!data->base && data->bits == 16 && !(bytes & 1)) {
        for (uint32_t i = 0; i < bytes; i += 2)
            out->Add(char16_t(plain[i] | plain[i + 1] << 8));
        out->Add(0);
        return;
    }
    const uint32_t bits = data->bits;
    if (!bits || bits > TEXT_STRING_BITS_MAX) { // the cache never stores these
        out->Add(0);
        return;
    }
    // An upper bound on the codes, widened to 64 bits so that bytes * 8 cannot wrap. The extra one
    // covers a last partial code: 3 bytes at 5 bits give 24 / 5 + 1 = 5.
    const uint64_t codes = uint64_t(bytes) * 8 / bits + 1;
    uint32_t accumulator = 0;
    uint32_t held = 0;
    uint32_t next = 0;
    const uint32_t mask = (1u << bits) - 1;
    for (uint64_t k = 0; k < codes; ++k) {
        // Codes are packed low bits first. Refilling stops above 24 held bits because another byte
        // would no longer fit into the accumulator. At 5 bits, bytes 41 00 hex give codes 1, 2 and
        // 0, which is the text "01".
        while (held <= 24 && next < bytes) {
            accumulator |= uint32_t(plain[next++]) << held;
            held += 8;
        }
        const uint32_t code = accumulator & mask;
        accumulator >>= bits;
        // Near the end fewer bits may be held than a code takes; the count stops at zero instead
        // of wrapping.
        held = held > bits ? held - bits : 0;
        if (!code)
            break;
        // Codes from 32 up count from the record's base: base 41 hex and code 34 give 43 hex, 'C'.
        out->Add(code < 32 ? s_textDecodeFixed[code] : char16_t(data->base + code - 32));
    }
    out->Add(0);
}

// A record sits in one list at a time, active or free, through the same link. Reused records come
// back with old field values, which TextDecode sets again.
TextDecodeRec* ITextDecodeTake(TextContext* context) {
    TextDecodeRec* record = context->decodeFreeList.Head();
    if (!record) {
        record = new (MemAlloc(sizeof(TextDecodeRec))) TextDecodeRec;
        ++context->decodeAllocCount;
    }
    context->activeList.LinkTail(record);
    return record;
}

void ITextDecodeFree(TextDecodeRec* record) {
    record->~TextDecodeRec();
    MemFree(record);
}

void ITextDecodeRequest(TextContext* context, TextDecodeRec* record) {
    for (uint32_t id : context->decodeIdArray) {
        // One count for each requested string, given back when ITextDecodeServe calls
        // ITextDecodeRelease.
        ++record->m_pendingCount;
        context->cache.RequestString(record->language, id, record);
    }
    // The id array is shared by all decodes of the context, and the next user asserts that it is
    // empty.
    context->decodeIdArray.SetCount(0);
}

// Drops one count; the call that drops the last one finishes the decode. It runs the fix-ups from
// the current buffer into the other one, checks the characters, calls the procedure and recycles
// the record.
void ITextDecodeRelease(TextContext* context, TextDecodeRec* record) {
    ASSERT_MSG(record->m_pendingCount, "m_pendingCount");
    if (--record->m_pendingCount)
        return;

    TextWordArray& source = record->m_buffer[record->bufferIndex];
    record->bufferIndex ^= 1;
    TextWordArray& dest = record->m_buffer[record->bufferIndex];
    dest.SetCount(0);
    TextFixupRun(&dest, source.Ptr(), record->language, record->playerSex);
    ASSERT_MSG(dest.Count(), "dest->Count()");
    ASSERT_MSG(!*dest.Top(), "!*dest->Top()");

    const uint32_t chars = dest.Count() - 1;
    bool valid = !record->invalid;
    for (uint32_t i = 0; valid && i < chars; ++i) {
        const char16_t ch = dest[i];
        valid = ch == u'\n' || ch >= 32;
    }
    if (!valid) {
        // ITextDecodeServe has already logged the cause when the record was marked invalid
        // earlier.
        if (!record->invalid)
            ITextDecodeDump(dest.Ptr(), chars);
        dest.SetCount(0);
        dest.Add(0);
    }

    // A cancel from inside the procedure must leave the record to us: a decode the
    // procedure starts could otherwise take it while its text is still in use.
    record->completing = true;
    // A cancelled decode arrives here with no procedure. The text belongs to the record, so it is
    // good only during the call; a procedure that wants to keep it must copy it.
    if (record->proc)
        record->proc(record->param, dest.Ptr());
    record->completing = false;
    context->m_table.Remove(record);
    record->proc = nullptr;
    record->param = 0;
    context->decodeFreeList.LinkTail(record);
}

// The cache hands over a string a decode waits for.
void ITextDecodeServe(TextDecodeRec* record, uint32_t id, const StringHeader* data) {
    TextContext* context = TextContextGet();
    // The two buffers swap roles at each step, so the parser reads the old coded string while it
    // writes the new one.
    TextWordArray& source = record->m_buffer[record->bufferIndex];
    record->bufferIndex ^= 1;
    TextWordArray& target = record->m_buffer[record->bufferIndex];
    target.SetCount(0);
    const char16_t* term = source.Ptr() + source.Count();
    ASSERT_MSG(CParser::Validate(source.Ptr(), term, true) == term,
               "CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term()");

    uint64_t security;
    CParser::FindSecurity(source.Ptr(), term, id, &security);
    TextWordArray& text = context->decodedText;
    ITextDecodeUnpack(context, data, security, &text);

    // Characters below 10 cannot stand in a coded string. They come only from a
    // damaged string file or a wrong security value: the whole decode becomes the
    // empty text.
    for (uint32_t i = 0; text[i]; ++i) {
        if (text[i] < STRING_CHAR_FIRST) {
            if (!record->invalid)
                ITextDecodeDump(text.Ptr(), text.Count() - 1);
            record->invalid = true;
            text.SetCount(0);
            text.Add(0);
            break;
        }
    }

    ASSERT_MSG(!context->decodeIdArray.Count(), "!decodeIdArray.Count()");
    context->decodeOverflow = false;
    // Puts the text in place of the id and gathers the ids to be fetched next, which is how the
    // decode works its way through nested strings.
    CParser::Substitute(source.Ptr(), term, id, text.Ptr(), &target, &context->decodeIdArray);
    ITextDecodeAssertValid(target, "CParser::Validate(targetBuffer) == targetBuffer.Term()");
    if (context->decodeOverflow) {
        if (!record->invalid)
            LogMsg(LOG_ERROR, "Text: string %u expands beyond %u words", id, TEXT_DECODE_WORDS_MAX);
        // The decode is not dropped here: its other requests still hold counts, so it runs on to
        // the end and then delivers the empty text.
        record->invalid = true;
        context->decodeOverflow = false;
    }
    // New requests are counted before this string's count is dropped. With one count left and two
    // new ids it goes 1, 3, 2; the other order would reach zero and finish too early.
    ITextDecodeRequest(context, record);
    ITextDecodeRelease(context, record);
}

} // namespace

void TextDecodeAttach(TextContext* context) {
    context->cache.SetServeProc(ITextDecodeServe);
}

// Frees the records of unfinished decodes without calling their procedures. Each loop ends because
// destroying a record takes it off its list.
void TextDecodeDetach(TextContext* context) {
    context->m_table.UnlinkAll();
    while (TextDecodeRec* record = context->activeList.Head())
        ITextDecodeFree(record);
    while (TextDecodeRec* record = context->decodeFreeList.Head())
        ITextDecodeFree(record);
}

TextDecodeRec* TextDecode(const char16_t* coded, TextDecodeResultProc proc, uintptr_t param) {
    ASSERT_MSG(coded, "codedString");
    ASSERT_MSG(proc, "resultFunc");
    ASSERT_MSG(TextIsValueWord(coded[0]), "(codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
    TextContext* context = TextContextGet();

    TextDecodeRec* record = ITextDecodeTake(context);
    record->proc = proc;
    record->param = param;
    // Procedure and parameter form the table key, so they must be set before the record is added.
    context->m_table.Add(record);

    ASSERT_MSG(!record->m_pendingCount, "!m_pendingCount");
    const char16_t* term = TextCodedTerm(coded);
    record->bufferIndex = 0;
    record->m_buffer[0].SetCount(0);
    record->m_buffer[0].Add(coded, uint32_t(term - coded));
    record->m_buffer[1].SetCount(0);
    // Language and sex are fixed at the start; later changes to the context do not touch a running
    // decode.
    record->language = context->language;
    record->playerSex = context->playerSex;
    record->invalid = false;
    ITextDecodeAssertValid(record->m_buffer[0], "CParser::Validate(codedString) == term");

    // A count held by this function itself, so that strings served during the setup cannot finish
    // the decode. It is dropped at the end; if nothing is pending by then, the procedure runs
    // before the function returns and the record is already in the free list.
    record->m_pendingCount = 1;
    ASSERT_MSG(!context->decodeIdArray.Count(), "!decodeIdArray.Count()");
    const TextWordArray& buffer = record->m_buffer[0];
    CParser::CollectIds(buffer.Ptr(), buffer.Ptr() + buffer.Count(), nullptr,
                        &context->decodeIdArray);
    ASSERT_MSG(context->decodeIdArray.Count(), "decodeIdArray.Count()");
    ITextDecodeRequest(context, record);
    context->cache.Update(0);
    ITextDecodeRelease(context, record);
    return record;
}

void TextDecodeCancel(TextDecodeResultProc proc, uintptr_t param) {
    TextContext* context = TextContextGet();
    TextDecodeKey key;
    key.proc = proc;
    key.param = param;
    const uint32_t hash = key.GetHash();
    // Several decodes may share the same procedure and parameter, so the search repeats until none
    // is left.
    while (TextDecodeRec* record = context->m_table.Find(key, hash)) {
        context->m_table.Remove(record);
        ASSERT_MSG(!record->m_hashLink.m_slotLink.IsLinked(), "!m_hashLink.IsLinked()");
        record->proc = nullptr;
        record->param = 0;
        // A record with requests pending stays active, since the cache still refers to it; its
        // last release recycles it without a call. A completing one is recycled by
        // ITextDecodeRelease.
        if (!record->m_pendingCount && !record->completing)
            context->decodeFreeList.LinkTail(record);
    }
}
