// Coded-string encoding, the pool of temporary buffers and the text context.
#include "Engine/Text/Text.h"

#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <new>

namespace {

// Built in place in MemAlloc memory, so the destroy procedure has to run the destructor and
// MemFree by hand instead of using delete.
void* ITextContextCreate() {
    return new (MemAlloc(sizeof(TextContext))) TextContext;
}

void ITextContextDestroy(void* value) {
    auto* context = static_cast<TextContext*>(value);
    context->~TextContext();
    MemFree(context);
}

// The destructor also takes the buffer off its list; the loops that free the head until a list is
// empty depend on it.
void ITextBufferFree(TextBuffer* buffer) {
    buffer->~TextBuffer();
    MemFree(buffer);
}

// Every operation's result must be a valid coded string.
const char16_t* ITextEncodeCheck(TextWordArray* array) {
    const char16_t* term = array->Ptr() + array->Count();
    ASSERT_MSG(CParser::Validate(array->Ptr(), term, true) == term,
               "CParser::Validate(data, term, true) == term");
    return array->Ptr();
}

// A caller's array or existing string: empty, or a valid coded string.
void ITextEncodeCheckArray(const TextWordArray* array) {
    if (!array->Count())
        return;
    const char16_t* term = array->Ptr() + array->Count();
    ASSERT_MSG(CParser::Validate(array->Ptr(), term, true) == term,
               "CParser::Validate(array, term, true) == term");
}

// For coded strings passed in to be appended or rebuilt: null and empty are refused, and the
// parser must end exactly at the terminator.
void ITextEncodeCheckCoded(const char16_t* coded) {
    ASSERT_MSG(coded, "codedString");
    ASSERT_MSG(coded[0] != TERM_FINAL, "codedString[0] != TERM_FINAL");
    const char16_t* term = TextCodedTerm(coded);
    ASSERT_MSG(CParser::Validate(coded, term, true) == term,
               "CParser::Validate(codedString, term, true) == term");
}

// Content already in the array is joined to what follows.
void ITextEncodeJoin(TextWordArray* array) {
    if (!array->Count())
        return;
    // The old terminator is overwritten in place, so the array has no end mark until
    // ITextEncodeFinish adds one.
    ASSERT_MSG(*array->Top() == TERM_FINAL, "*array->Top() == TERM_FINAL");
    *array->Top() = CONCAT_CODED;
}

// Writes the value as digits in base TEXT_VALUE_RADIX, highest first. Every word but the last
// carries WORD_BIT_MORE, which tells a reader where the number ends. Twice the radix plus 5
// becomes digit 2 with the bit, then digit 5 without it; zero is a single word.
void ITextEncodeValue(TextWordArray* array, uint32_t value) {
    if (value >= TEXT_VALUE_RADIX) {
        uint64_t factor = TEXT_VALUE_RADIX;
        // Finds the weight of the highest digit, so no leading zero digits are written.
        while (value / factor >= TEXT_VALUE_RADIX)
            factor *= TEXT_VALUE_RADIX;
        for (; factor > 1; factor /= TEXT_VALUE_RADIX)
            array->Add(char16_t((value / factor) % TEXT_VALUE_RADIX + (WORD_BIT_MORE | WORD_VALUE_BASE)));
    }
    array->Add(char16_t(value % TEXT_VALUE_RADIX + WORD_VALUE_BASE));
}

// The list ends at the first entry of kind 0; a null list means no parameters. Each entry is
// written as a kind word and then its value, in one of three forms chosen by the range the kind
// falls in.
void ITextEncodeParams(TextWordArray* array, const TextParam* params) {
    if (!params)
        return;
    for (; params->kind; ++params) {
        uint32_t kind = params->kind;
        ASSERT_MSG(kind <= TEXT_PARAM_KIND_LAST, "kind <= TEXT_PARAM_KIND_LAST");
        array->Add(char16_t(WORD_VALUE_BASE + kind));
        if (kind >= TEXT_PARAM_KIND_LITERAL_FIRST && kind < TEXT_PARAM_KIND_SEGMENT_FIRST) {
            auto* text = reinterpret_cast<const char16_t*>(params->value);
            ASSERT_MSG(text, "text");
            for (; *text; ++text) {
                // Brackets and backslashes in literal text get a backslash in front, so the fix-up
                // pass shows them as they are instead of reading a tag. The text a[b is stored as
                // a, backslash, [, b.
                if (*text == u'[' || *text == u']' || *text == u'\\')
                    array->Add(u'\\');
                array->Add(*text);
            }
            array->Add(TERM_INTERMEDIATE);
        } else if (kind >= TEXT_PARAM_KIND_SEGMENT_FIRST && kind < TEXT_PARAM_KIND_DEFERRED_FIRST) {
            auto* coded = reinterpret_cast<const char16_t*>(params->value);
            ASSERT_MSG(coded, "codedString");
            // The nested string's own TERM_FINAL would end the whole string here, so it is left
            // out and TERM_INTERMEDIATE closes the segment.
            for (; *coded != TERM_FINAL; ++coded)
                array->Add(*coded);
            array->Add(TERM_INTERMEDIATE);
        } else {
            // Other kinds carry a number, of which the low 32 bits are stored.
            ITextEncodeValue(array, uint32_t(params->value));
        }
    }
}

void ITextEncodeFinish(TextWordArray* array) {
    ASSERT_MSG(array->Count(), "array->Count()");
    char16_t last = *array->Top();
    // The last word must belong to an element: a join with nothing after it, or a second
    // terminator, is refused.
    ASSERT_MSG(last != TERM_FINAL && last != CONCAT_CODED && last != CONCAT_LITERAL,
               "(last != TERM_FINAL) && (last != CONCAT_CODED) && (last != CONCAT_LITERAL)");
    array->Add(TERM_FINAL);
}

// The common path of the functions that take an id: join to what is there, then write id,
// parameters and terminator. An empty array simply starts with the id.
void ITextEncodeElement(TextContext* context, TextWordArray* array, uint32_t id,
                        const TextParam* params) {
    ITextEncodeJoin(array);
    // One bit per string id, 32 to a word: id 70 is bit 6 of word 2. The count is tested first so
    // that a larger id does not read past the bits.
    if (context->encryptedBits && id < context->strCount &&
        ((context->encryptedBits[id >> 5] >> (id & 31)) & 1)) {
        LogMsg(LOG_ERROR, u"Text: Encoding encrypted string (%u). Check this string's security field.",
               id);
        // String 0 is encoded in its place, so the caller still gets a complete coded string.
        id = 0;
    }
    ITextEncodeValue(array, id);
    ITextEncodeParams(array, params);
    ITextEncodeFinish(array);
}

void ITextEncodeAppendWords(TextWordArray* array, const char16_t* coded) {
    ITextEncodeJoin(array);
    // StrLen leaves out the terminator; ITextEncodeFinish writes the new one.
    array->Add(coded, StrLen(coded));
    ITextEncodeFinish(array);
}

} // namespace

// The lists must know their link offsets before anything is linked. Both buffer lists use the same
// link, and so do both decode lists, so an object is in one of the two at a time.
TextContext::TextContext() : m_table(LinkOffset<TextDecodeRec>(&TextDecodeRec::m_hashLink), 8) {
    bufferList.SetLinkOffset(LinkOffset<TextBuffer>(&TextBuffer::link));
    freeList.SetLinkOffset(LinkOffset<TextBuffer>(&TextBuffer::link));
    activeList.SetLinkOffset(LinkOffset<TextDecodeRec>(&TextDecodeRec::link));
    decodeFreeList.SetLinkOffset(LinkOffset<TextDecodeRec>(&TextDecodeRec::link));
    TextDecodeAttach(this);
}

TextContext::~TextContext() {
    TextDecodeDetach(this);
    while (TextBuffer* buffer = bufferList.Head())
        ITextBufferFree(buffer);
    while (TextBuffer* buffer = freeList.Head())
        ITextBufferFree(buffer);
}

// Only registers the procedures; it has to run before a property context is expected to carry a
// text context, since TextContextGet asserts that the slot is filled.
void TextStartup() {
    PropRegisterCreateProc(PROP_SLOT_TEXT, ITextContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_TEXT, ITextContextDestroy);
}

TextContext* TextContextGet() {
    PropContext* prop = PropContextGet();
    ASSERT_MSG(prop, "PropContextGet()");
    auto* context = static_cast<TextContext*>(prop->slots[PROP_SLOT_TEXT]);
    ASSERT_MSG(context, "context");
    return context;
}

// Hands out a temporary that stays in use until TextReleaseBuffers. Strings returned from such a
// buffer therefore need no freeing, but must not be kept past that call.
TextWordArray* TextBufferAcquire(TextContext* context) {
    TextBuffer* buffer = context->freeList.Head();
    if (buffer) {
        ASSERT_MSG(context->m_freeCount, "m_freeCount");
        --context->m_freeCount;
    } else {
        buffer = new (MemAlloc(sizeof(TextBuffer))) TextBuffer;
        ++context->bufferAllocCount;
    }
    context->bufferList.LinkTail(buffer);
    ++context->bufferCount;
    // A reused buffer still holds its former text.
    buffer->array.SetCount(0);
    return &buffer->array;
}

// Ends the life of every temporary string handed out so far. The buffers move to the free list,
// and those above TEXT_BUFFER_FREE_MAX are freed: with 3 free and 5 in use the count becomes 8
// before the trimming.
void TextReleaseBuffers() {
    TextContext* context = TextContextGet();
    if (!context->bufferList.IsEmpty())
        context->freeList.Splice(&context->bufferList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    context->m_freeCount += context->bufferCount;
    context->bufferCount = 0;
    while (context->m_freeCount > TEXT_BUFFER_FREE_MAX) {
        ITextBufferFree(context->freeList.Head());
        --context->m_freeCount;
    }
}

const char16_t* TextEncodeId(uint32_t id) {
    return TextEncodeIdParams(id, nullptr);
}

const char16_t* TextEncodeIdParams(uint32_t id, const TextParam* params) {
    TextContext* context = TextContextGet();
    TextWordArray* buffer = TextBufferAcquire(context);
    ITextEncodeElement(context, buffer, id, params);
    return ITextEncodeCheck(buffer);
}

const char16_t* TextEncodeIdTo(TextWordArray* array, uint32_t id) {
    return TextEncodeIdParamsTo(array, id, nullptr);
}

const char16_t* TextEncodeIdParamsTo(TextWordArray* array, uint32_t id, const TextParam* params) {
    ASSERT_MSG(array, "array");
    // This variant replaces what the array holds, while the append functions keep it.
    array->SetCount(0);
    ITextEncodeElement(TextContextGet(), array, id, params);
    return ITextEncodeCheck(array);
}

const char16_t* TextAppendId(TextWordArray* array, uint32_t id) {
    return TextAppendIdParams(array, id, nullptr);
}

const char16_t* TextAppendIdParams(TextWordArray* array, uint32_t id, const TextParam* params) {
    ASSERT_MSG(array, "array");
    // Checked before the change, so a broken array is reported as the caller's input and not as
    // the result of this append.
    ITextEncodeCheckArray(array);
    ITextEncodeElement(TextContextGet(), array, id, params);
    return ITextEncodeCheck(array);
}

const char16_t* TextAppendCoded(TextWordArray* array, const char16_t* coded) {
    ASSERT_MSG(array, "array");
    ITextEncodeCheckArray(array);
    ITextEncodeCheckCoded(coded);
    ITextEncodeAppendWords(array, coded);
    return ITextEncodeCheck(array);
}

namespace {

// A fresh temporary holding the existing string (empty: just TERM_FINAL).
TextWordArray* ITextEncodeCopyExisting(TextContext* context, const char16_t* existing) {
    ASSERT_MSG(existing, "existing");
    // The terminator is copied too, because ITextEncodeJoin expects to find it on top.
    uint32_t words = StrLen(existing) + 1;
    if (words > 1) {
        ASSERT_MSG(CParser::Validate(existing, existing + words, true) == existing + words,
                   "CParser::Validate(existing, term, true) == term");
    }
    TextWordArray* buffer = TextBufferAcquire(context);
    buffer->Add(existing, words);
    return buffer;
}

} // namespace

const char16_t* TextConcatId(const char16_t* existing, uint32_t id) {
    return TextConcatIdParams(existing, id, nullptr);
}

// Works on a copy: the existing string is left as it was and the result lives in a new temporary.
const char16_t* TextConcatIdParams(const char16_t* existing, uint32_t id, const TextParam* params) {
    TextContext* context = TextContextGet();
    TextWordArray* buffer = ITextEncodeCopyExisting(context, existing);
    ITextEncodeElement(context, buffer, id, params);
    return ITextEncodeCheck(buffer);
}

const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* coded) {
    TextContext* context = TextContextGet();
    ITextEncodeCheckCoded(coded);
    TextWordArray* buffer = ITextEncodeCopyExisting(context, existing);
    ITextEncodeAppendWords(buffer, coded);
    return ITextEncodeCheck(buffer);
}

// Keeps the id and security words at the front of the coded string and gives them new parameters.
// Whatever followed them, old parameters or joined elements, is not copied.
const char16_t* TextEncodeCodedParams(const char16_t* coded, const TextParam* params) {
    ITextEncodeCheckCoded(coded);
    TextWordArray* buffer = TextBufferAcquire(TextContextGet());
    // The id, then the security field when a more-bit word follows it.
    for (int field = 0; field < 2; ++field) {
        // A parameter's kind word is written without the more bit, so a word that has it right
        // after the id can only begin the security field.
        if (field && !(*coded & WORD_BIT_MORE))
            break;
        for (;;) {
            char16_t word = *coded++;
            ASSERT_MSG(TextIsValueWord(word), "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            buffer->Add(word);
            if (!(word & WORD_BIT_MORE))
                break;
        }
    }
    ITextEncodeParams(buffer, params);
    ITextEncodeFinish(buffer);
    return ITextEncodeCheck(buffer);
}

// The count may be set again but not changed once it is nonzero. The bits are not copied: they
// must stay in memory while the context uses them and cover count bits, one word for every 32
// strings begun.
void TextSetStringCount(uint32_t count, const uint32_t* encryptedBits) {
    TextContext* context = TextContextGet();
    ASSERT_MSG(!context->strCount || context->strCount == count,
               "!context->strCount || (context->strCount == count)");
    context->strCount = count;
    context->encryptedBits = encryptedBits;
}

void TextSetLanguage(Language language) {
    ASSERT_MSG(language < LANGUAGES, "language < LANGUAGES");
    // Takes effect for decodes started from now on.
    TextContextGet()->language = language;
}

Language TextGetLanguage() {
    return TextContextGet()->language;
}

void TextSetPlayerSex(uint32_t sex) {
    ASSERT_MSG(sex <= 1, "sex <= 1");
    TextContextGet()->playerSex = sex;
}

// Leaves out the parser's walks over the array before and after the append, which grow with its
// length. The caller must pass an array that is empty or already a valid coded string.
const char16_t* TextAppendIdParamsTrusted(TextWordArray* array, uint32_t id,
                                          const TextParam* params) {
    ASSERT_MSG(array, "array");
    ITextEncodeElement(TextContextGet(), array, id, params);
    return array->Ptr();
}

const char16_t* TextAppendCodedTrusted(TextWordArray* array, const char16_t* coded) {
    ASSERT_MSG(array, "array");
    ASSERT_MSG(coded && coded[0] != TERM_FINAL, "codedString[0] != TERM_FINAL");
    // The added string is not parsed either; its validity is the caller's duty.
    ITextEncodeAppendWords(array, coded);
    return array->Ptr();
}
