// Material programs: compiled shader code for the back end (pixel or vertex) with the
// names of the constants it reads. Shared by value: equal code of one kind is one
// program, which keeps the constant names it was first created with.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrId.h"

#include <atomic>
#include <cstdint>

typedef HHandle HGrMaterialProgram;
constexpr uint32_t GR_MATERIAL_PROGRAM_KEY = HandleKey("grmp");

// An immutable list of constant names (8-bit), shared through its own table.
class CIGrConstantNames {
public:
    uint32_t GetHash() const;
    bool operator==(const CIGrConstantNames& other) const;

    TArray<char*> m_names;
    std::atomic<int32_t> m_refs{1};
    THashLink<CIGrConstantNames> m_link;
};

class CIGrMaterialProgram : public CIGrIdObject {
public:
    CIGrMaterialProgram() : CIGrIdObject(DDI_IDS) {}
    ~CIGrMaterialProgram() override;

    uint32_t GetHash() const;
    // Kind and code; the names are not compared.
    bool operator==(const CIGrMaterialProgram& other) const;

    TArray<uint8_t> m_code;
    uint32_t m_kind = 0; // 0 pixel program, else vertex program
    CIGrConstantNames* m_names = nullptr;
    THashLink<CIGrMaterialProgram> m_link;
};

// kind 0: pixel program (DDI id kind 8), else vertex program (kind 9).
HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t size, const void* data,
                                           uint32_t constantCount, const char* const constants[]);

// The program behind a handle ('grmp'); null for a null handle.
CIGrMaterialProgram* IGrMaterialProgramFromHandle(HGrMaterialProgram program);
// A further reference on a live program, as a handle of its own (HandleClose drops it).
HGrMaterialProgram IGrMaterialProgramAddRef(CIGrMaterialProgram* program);

// Back-end callbacks: code and constant names of a pixel (kind 8) or vertex (kind 9)
// program id.
void DdiProgramGetData(uint32_t programId, uint32_t* codeBytes, const void** code,
                       uint32_t* constantCount, const char* const** constantNames);
void DdiProgramGetData2(uint32_t programId, uint32_t* codeBytes, const void** code,
                        uint32_t* constantCount, const char* const** constantNames);
