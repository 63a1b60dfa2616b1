/*
 * Turns the core's vertex-format words into Direct3D ones and sets them on the device.
 * Dx9FvfFromGr translates the bits. Dx9SetVertexFormat hands plain formats to SetFVF, while
 * formats with this back end's tangent bits, which SetFVF cannot express, go through a vertex
 * declaration. Such a declaration is built on first use, cached on the context by format word and
 * kept until Dx9FvfReleaseDeclarations drops it.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Fvf.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/GrFvf.h"

#include <bit>

// The cache holds the reference that came from creating decl and gives it up in
// Dx9FvfReleaseDeclarations.
struct Dx9FvfDecl {
    uint32_t fvf;
    IDirect3DVertexDeclaration9* decl;
};

struct Dx9FvfDeclCache {
    TArray<Dx9FvfDecl> decls{8};
};

namespace {

// Any one of these bits sends a format down the declaration path.
constexpr uint32_t FVF_OWN_BITS = DX9_FVF_TANGENT | DX9_FVF_BITANGENT | DX9_FVF_TANGENT_FRAME;
// One blend weight whose last beta is a colour: the group index.
constexpr uint32_t FVF_XYZ_GROUP = D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR;

// Appends an element on stream 0 and moves the offset past it, so the order of calls is the byte
// layout of the vertex. The byte count must match the type: after a 12-byte position the next
// element starts at offset 12.
void FvfAddElement(D3DVERTEXELEMENT9* elements, uint32_t capacity, uint32_t* count, WORD* offset, BYTE type,
                   BYTE usage, BYTE usageIndex, WORD bytes) {
    ASSERT(*count < capacity);
    elements[(*count)++] = {0, *offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
    *offset = static_cast<WORD>(*offset + bytes);
}

} // namespace

// Handled bits are cleared from currFlag, so a bit that no step knows is left over and trips the
// final assert.
uint32_t Dx9FvfFromGr(uint32_t grfvf) {
    uint32_t fvf = 0;
    uint32_t currFlag = grfvf;
    // This must come before the plain position test: clearing both bits here keeps D3DFVF_XYZ from
    // being added to the combined format.
    if ((currFlag & (GR_FVF_POSITION | GR_FVF_GROUP)) == (GR_FVF_POSITION | GR_FVF_GROUP)) {
        fvf |= FVF_XYZ_GROUP;
        currFlag &= ~(GR_FVF_POSITION | GR_FVF_GROUP);
    }
    if (currFlag & GR_FVF_POSITION) {
        fvf |= D3DFVF_XYZ;
        currFlag &= ~GR_FVF_POSITION;
    }
    if (grfvf & GR_FVF_TANGENT_FRAME)
        ASSERT_MSG(!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
                   "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    static constexpr uint32_t kPairs[][2] = {
        {GR_FVF_NORMAL, D3DFVF_NORMAL},       {GR_FVF_TANGENT, DX9_FVF_TANGENT},
        {GR_FVF_BITANGENT, DX9_FVF_BITANGENT}, {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, DX9_FVF_TANGENT_FRAME},
    };
    for (const auto& pair : kPairs) {
        if (currFlag & pair[0]) {
            fvf |= pair[1];
            currFlag &= ~pair[0];
        }
    }
    if (currFlag & GR_FVF_TEXCOORD_MASK) {
        // The count follows the highest bit set, so gaps below it count too: a highest bit of 9
        // gives 9 - 7 = 2 sets, even if bit 8 is clear.
        uint32_t highest = 31 - static_cast<uint32_t>(std::countl_zero(currFlag & GR_FVF_TEXCOORD_MASK));
        fvf |= (highest - 7) << D3DFVF_TEXCOUNT_SHIFT;
        currFlag &= ~GR_FVF_TEXCOORD_MASK;
    }
    ASSERT_MSG(!currFlag, "currFlag");
    return fvf;
}

// For position, normal and one texture set the offsets are 0, 12 and 24, the vertex takes 32
// bytes, and the result is 4 with the end marker.
uint32_t Dx9FvfBuildDeclaration(uint32_t fvf, D3DVERTEXELEMENT9* elements, uint32_t capacity) {
    uint32_t count = 0;
    WORD offset = 0;
    FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D3DFVF_NORMAL)
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    // The colour sits where the core's vertex conversion writes it: before the tangents.
    if (fvf & D3DFVF_DIFFUSE)
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & DX9_FVF_TANGENT)
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & DX9_FVF_BITANGENT)
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    // Three packed vectors of four bytes each, 12 bytes instead of 36. They take the same usages
    // as the separate normal, tangent and bitangent, so the two forms cannot be mixed.
    if (fvf & DX9_FVF_TANGENT_FRAME) {
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < sets; ++i)
        FvfAddElement(elements, capacity, &count, &offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD,
                      static_cast<BYTE>(i), 8);
    // One slot must be left for the end marker.
    ASSERT(count < capacity);
    elements[count++] = D3DDECL_END();
    return count;
}

void Dx9SetVertexFormat(Dx9Context* context, uint32_t vertexFormat) {
    IDxShaderCountCall();
    if (!(vertexFormat & FVF_OWN_BITS)) {
        DX9_CHECK(context->device->SetFVF(vertexFormat));
        return;
    }
    ASSERT_MSG(!(vertexFormat & DX9_FVF_TANGENT_FRAME) ||
                   !(vertexFormat & (D3DFVF_NORMAL | DX9_FVF_TANGENT | DX9_FVF_BITANGENT)),
               "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))");
    if (!context->fvfDeclCache)
        context->fvfDeclCache = new Dx9FvfDeclCache();
    IDirect3DVertexDeclaration9* decl = nullptr;
    for (const Dx9FvfDecl& entry : context->fvfDeclCache->decls) {
        if (entry.fvf == vertexFormat)
            decl = entry.decl;
    }
    // If creation fails nothing is cached, so the next call tries again, and the device keeps the
    // format it had.
    if (!decl) {
        D3DVERTEXELEMENT9 elements[16];
        Dx9FvfBuildDeclaration(vertexFormat, elements, 16);
        if (FAILED(context->device->CreateVertexDeclaration(elements, &decl)) || !decl)
            return;
        context->fvfDeclCache->decls.Add({vertexFormat, decl});
    }
    DX9_CHECK(context->device->SetVertexDeclaration(decl));
}

void Dx9FvfReleaseDeclarations(Dx9Context* context) {
    if (!context->fvfDeclCache)
        return;
    for (const Dx9FvfDecl& entry : context->fvfDeclCache->decls)
        entry.decl->Release();
    delete context->fvfDeclCache;
    // A null pointer lets the next Dx9SetVertexFormat that needs a declaration start a new cache.
    context->fvfDeclCache = nullptr;
}
