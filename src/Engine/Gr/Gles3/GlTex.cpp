/*
 * Keeps a context's textures in an array by id and in a linked list, and picks for each a format
 * that the GL table can express where one is offered. GlTexInitFormats has to run first: it
 * condenses the table into two bit masks, against which GlTexCreate checks the formats offered by
 * the callback. GlTexPreload creates what a packet's bits name and moves it to the list's tail,
 * and GlTexReleaseAll empties both.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr uint32_t GL_TEX_RENDER_TARGET = 0x10000;

// OpenGL ES enumerations of the table.
constexpr uint32_t GL_TEX_RGBA8 = 0x8058;
constexpr uint32_t GL_TEX_RGBA4 = 0x8056;
constexpr uint32_t GL_TEX_RGB5_A1 = 0x8057;
constexpr uint32_t GL_TEX_RGB8 = 0x8051;
constexpr uint32_t GL_TEX_RGB565 = 0x8D62;
constexpr uint32_t GL_TEX_R32F = 0x822E;
constexpr uint32_t GL_TEX_RGBA = 0x1908;
constexpr uint32_t GL_TEX_RGB = 0x1907;
constexpr uint32_t GL_TEX_RED = 0x1903;
constexpr uint32_t GL_TEX_ALPHA = 0x1906;
constexpr uint32_t GL_TEX_LUMINANCE = 0x1909;
constexpr uint32_t GL_TEX_LUMINANCE_ALPHA = 0x190A;
constexpr uint32_t GL_TEX_UNSIGNED_BYTE = 0x1401;
constexpr uint32_t GL_TEX_FLOAT = 0x1406;
constexpr uint32_t GL_TEX_UNSIGNED_SHORT_4444 = 0x8033;
constexpr uint32_t GL_TEX_UNSIGNED_SHORT_5551 = 0x8034;
constexpr uint32_t GL_TEX_UNSIGNED_SHORT_565 = 0x8363;
constexpr uint32_t GL_TEX_DXT1 = 0x83F0;
constexpr uint32_t GL_TEX_DXT3 = 0x83F2;
constexpr uint32_t GL_TEX_DXT5 = 0x83F3;
constexpr uint32_t GL_TEX_NONE = GL_FORMAT_NONE;

// Indexed by format number, so the row order is fixed; the extra last row answers for numbers out
// of range. Formats may share a GL row, as DXT2 and DXT3 do, and a row of GL_TEX_NONE has no
// equivalent here.
const GlFormat s_glTexFormats[GR_FORMATS + 1] = {
    {GL_TEX_RGBA8, GL_TEX_RGBA, GL_TEX_UNSIGNED_BYTE, false, true},            // ARGB 8888
    {GL_TEX_RGBA8, GL_TEX_RGBA, GL_TEX_UNSIGNED_BYTE, false, true},            // XRGB 8888
    {GL_TEX_RGBA4, GL_TEX_RGBA, GL_TEX_UNSIGNED_SHORT_4444, false, true},      // ARGB 4444
    {GL_TEX_RGB5_A1, GL_TEX_RGBA, GL_TEX_UNSIGNED_SHORT_5551, false, true},    // ARGB 1555
    {GL_TEX_RGB8, GL_TEX_RGB, GL_TEX_UNSIGNED_BYTE, false, true},              // RGB 888
    {GL_TEX_RGB565, GL_TEX_RGB, GL_TEX_UNSIGNED_SHORT_565, false, true},       // RGB 565
    {GL_TEX_RGB5_A1, GL_TEX_RGBA, GL_TEX_UNSIGNED_SHORT_5551, false, true},    // RGB 555
    {GL_TEX_R32F, GL_TEX_RED, GL_TEX_FLOAT, false, false},                     // R 32F
    {GL_TEX_LUMINANCE_ALPHA, GL_TEX_LUMINANCE_ALPHA, GL_TEX_UNSIGNED_BYTE, false, false}, // AL 88
    {GL_TEX_NONE, GL_TEX_NONE, GL_TEX_NONE, false, false},                                                   // AL 44
    {GL_TEX_NONE, GL_TEX_NONE, GL_TEX_NONE, false, false},                                                   // AL 8
    {GL_TEX_LUMINANCE, GL_TEX_LUMINANCE, GL_TEX_UNSIGNED_BYTE, false, false},  // L 8
    {GL_TEX_ALPHA, GL_TEX_ALPHA, GL_TEX_UNSIGNED_BYTE, false, false},          // A 8
    {GL_TEX_NONE, GL_TEX_NONE, GL_TEX_NONE, false, false},                                                   // P 8
    {GL_TEX_NONE, GL_TEX_NONE, GL_TEX_NONE, false, false},                                                   // VU 88
    {GL_TEX_DXT1, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXT1
    {GL_TEX_DXT3, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXT2
    {GL_TEX_DXT3, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXT3
    {GL_TEX_DXT5, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXT4
    {GL_TEX_DXT5, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXT5
    {GL_TEX_NONE, GL_TEX_NONE, GL_TEX_NONE, false, false},                                                   // DXTA
    {GL_TEX_DXT5, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXTL
    {GL_TEX_DXT5, GL_TEX_NONE, GL_TEX_NONE, true, false},                                          // DXTN
    {GL_TEX_NONE, GL_TEX_NONE, GL_TEX_NONE, false, false},                                                   // none
};

// The range test comes first: GR_FORMATS means no format, and a shift by 32 or more would be
// undefined. Format 5 tests bit 0x20.
bool GlTexInMask(uint32_t mask, uint32_t format) {
    return format < GR_FORMATS && (mask & (1u << format));
}

void GlTexDelete(CGlTexture* texture) {
    GlContext* context = texture->m_context;
    ASSERT_MSG(texture->m_textureId < context->texArray.Count() &&
                   texture == context->texArray[texture->m_textureId],
               "this == m_context->texArray[m_textureId]");
    // The slot and the list give up the texture before it is freed, so neither keeps a dangling
    // pointer.
    context->texArray[texture->m_textureId] = nullptr;
    context->textures.Unlink(texture);
    delete texture;
}

} // namespace

// Clamping sends GR_FORMATS and larger numbers to the last row, so a texture whose format was not
// found can still be looked up.
const GlFormat& GlFormatTable(uint32_t format) {
    return s_glTexFormats[format < GR_FORMATS ? format : GR_FORMATS];
}

void GlTexInitFormats(GlContext* context) {
    context->texFormats = 0;
    context->rtFormats = 0;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        const GlFormat& row = s_glTexFormats[format];
        if (row.internalFormat == GL_FORMAT_NONE)
            continue;
        // The two masks are filled independently: a barred format can still be a render target.
        if (!row.barred)
            context->texFormats |= 1u << format;
        if (row.renderTarget)
            context->rtFormats |= 1u << format;
    }
}

CGlTexture* GlTexCreate(GlContext* context, uint32_t textureId) {
    // The slot must exist and be empty; GlTexPreload grows the array and looks before it calls.
    ASSERT_MSG(textureId < context->texArray.Count(), "textureId < context->texArray.Count()");
    ASSERT_MSG(!context->texArray[textureId], "!context->texArray[textureId]");
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    auto* texture = new CGlTexture;
    texture->m_context = context;
    texture->m_textureId = textureId;
    texture->format = GR_FORMATS;
    texture->bitsPerPixel = 0;
    texture->type = callbacks.DdiTextureGetType(textureId);
    callbacks.DdiTextureGetInfo(textureId, &texture->width, &texture->height, &texture->levels, &texture->flags);

    const bool renderTarget = (texture->flags & GL_TEX_RENDER_TARGET) != 0;
    // Qualities are tried from 0 up until one fits the mask. With texFormats 0x3 and a plain
    // texture offered 5 then 0, 0x20 misses and 0x1 fits, so format 0 is kept.
    for (uint32_t quality = 0;; ++quality) {
        uint32_t format = GR_FORMATS, bits = 0;
        bool more = callbacks.DdiTextureGetFormat(textureId, quality, &format, &bits);
        // Stored before the checks, so when the callback has no more to offer its last answer
        // stands, even outside the mask or at 16 bits.
        texture->format = format;
        texture->bitsPerPixel = bits;
        if (!more)
            break;
        // 16-bit render targets are always passed over.
        if (renderTarget ? bits != 16 && GlTexInMask(context->rtFormats, format)
                         : GlTexInMask(context->texFormats, format))
            break;
    }
    // With no GL format there is nothing to render into, so the flag is taken off.
    if (GlFormatTable(texture->format).internalFormat == GL_FORMAT_NONE)
        texture->flags &= ~GL_TEX_RENDER_TARGET;

    context->texArray[textureId] = texture;
    context->textures.LinkTail(texture);
    callbacks.DdiIdSetBit(context->m_deviceIndex, DDI_ID_TEXTURE, textureId);
    return texture;
}

uint32_t GlTexPreload(GlContext* context, const DdiPreloadTextures* packet) {
    uint32_t words = packet->wordCount;
    // Widened to 64 bits because words * 32 + 1 could wrap: 0x7FFFFFF words still fit, 0x8000000
    // do not. The second half keeps the bit words inside the packet.
    ASSERT_MSG(uint64_t(words) * 32 + 1 <= UINT32_MAX && DdiPreloadTexturesSize(words) <= packet->hdr.size,
               "DdiPreloadTexturesSize(wordCount) <= size");
    // One slot per bit and one to spare: 2 words give 65 slots for ids 0 to 63.
    uint32_t wanted = words * 32 + 1;
    uint32_t count = context->texArray.Count();
    if (count < wanted) {
        context->texArray.SetCount(wanted);
        for (uint32_t id = count; id < wanted; ++id)
            context->texArray[id] = nullptr;
    }
    const uint32_t* bits = DdiPreloadTexturesWords(packet);
    for (uint32_t word = 0; word < words; ++word) {
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if (!(bits[word] & (1u << bit)))
                continue;
            uint32_t textureId = word * 32 + bit;
            CGlTexture* texture = context->texArray[textureId];
            if (!texture) {
                texture = GlTexCreate(context, textureId);
                ASSERT_MSG(texture, "texture");
            }
            ASSERT_MSG(texture == context->texArray[texture->m_textureId], "this == m_context->texArray[m_textureId]");
            // Known textures move to the tail as well, so after the call the list ends with this
            // packet's textures in rising id order.
            context->textures.Unlink(texture);
            context->textures.LinkTail(texture);
        }
    }
    return DDI_RESULT_OK;
}

void GlTexReleaseAll(GlContext* context) {
    // GlTexDelete unlinks the head each time and checks its array slot, so the array may be
    // cleared only after the loop.
    while (CGlTexture* texture = context->textures.Head())
        GlTexDelete(texture);
    context->texArray.Clear();
}
