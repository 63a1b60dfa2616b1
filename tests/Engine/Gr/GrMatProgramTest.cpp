#include "GrTestFixture.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrMatProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto kProgramExits = ::testing::ExitedWithCode(1);

void GrMatProgramTestStderrSink(uint32_t, const char16_t* text) {
    for (; *text; ++text)
        fputc(*text < 0x80 ? char(*text) : '?', stderr);
}

// A pixel shader 1.1 version token and a few words of body.
const uint32_t kPixelCode[] = {0xFFFF0101, 0x00000042, 0x800F0000, 0x0000FFFF};

struct GrMatProgramData {
    std::vector<uint8_t> code;
    std::vector<std::string> names;
    bool namesNull;
};

GrMatProgramData GrMatProgramTestRead(uint32_t kind, uint32_t id) {
    uint32_t bytes = 0, count = 99;
    const void* code = nullptr;
    const char* const* names = reinterpret_cast<const char* const*>(1);
    (kind ? DdiProgramGetData2 : DdiProgramGetData)(id, &bytes, &code, &count, &names);
    GrMatProgramData data;
    auto* p = static_cast<const uint8_t*>(code);
    data.code.assign(p, p + bytes);
    data.namesNull = !names;
    for (uint32_t i = 0; i < count; ++i)
        data.names.push_back(names[i]);
    return data;
}

class GrMatProgram : public GrTest {};

TEST_F(GrMatProgram, EqualCodeIsOneProgramThatKeepsTheFirstNames) {
    const char* first[] = {"Levels", "Fog"};
    const char* second[] = {"Tint"};
    HGrMaterialProgram a = GrMaterialProgramCreate(0, sizeof(kPixelCode), kPixelCode, 2, first);
    HGrMaterialProgram b = GrMaterialProgramCreate(0, sizeof(kPixelCode), kPixelCode, 1, second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b); // two handles
    CIGrMaterialProgram* program = IGrMaterialProgramFromHandle(a);
    EXPECT_EQ(IGrMaterialProgramFromHandle(b), program);
    EXPECT_EQ(program->m_type, uint32_t(DDI_ID_PROGRAM));

    GrMatProgramData data = GrMatProgramTestRead(0, program->m_id);
    EXPECT_EQ(data.code.size(), sizeof(kPixelCode));
    EXPECT_EQ(0, memcmp(data.code.data(), kPixelCode, sizeof(kPixelCode)));
    EXPECT_THAT(data.names, ElementsAre("Levels", "Fog"));

    // The program lives while any handle does.
    uint32_t id = program->m_id;
    HandleClose(a);
    EXPECT_THAT(GrMatProgramTestRead(0, id).names, ElementsAre("Levels", "Fog"));
    HandleClose(b);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_PROGRAM).Find(id), nullptr);

    // Once gone, the same code starts over with the new names.
    HGrMaterialProgram c = GrMaterialProgramCreate(0, sizeof(kPixelCode), kPixelCode, 1, second);
    EXPECT_THAT(GrMatProgramTestRead(0, IGrMaterialProgramFromHandle(c)->m_id).names,
                ElementsAre("Tint"));
    HandleClose(c);
}

TEST_F(GrMatProgram, KindsAndCodeKeepProgramsApartAndNameListsAreShared) {
    const char* names[] = {"World", "View"};
    const char* same[] = {"World", "View"};
    uint32_t vertexCode[4] = {0xFFFE0101, 1, 2, 3};
    uint32_t otherPixel[4] = {0xFFFF0101, 0x00000042, 0x800F0000, 0x0000FFFE};
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, sizeof(kPixelCode), kPixelCode, 2, names);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(1, sizeof(kPixelCode), kPixelCode, 2, same);
    HGrMaterialProgram other = GrMaterialProgramCreate(0, sizeof(otherPixel), otherPixel, 0, nullptr);
    HGrMaterialProgram vertex2 = GrMaterialProgramCreate(7, sizeof(vertexCode), vertexCode, 2, same);
    CIGrMaterialProgram* p = IGrMaterialProgramFromHandle(pixel);
    CIGrMaterialProgram* v = IGrMaterialProgramFromHandle(vertex);
    CIGrMaterialProgram* o = IGrMaterialProgramFromHandle(other);
    CIGrMaterialProgram* v2 = IGrMaterialProgramFromHandle(vertex2);
    EXPECT_NE(p, v);
    EXPECT_NE(p, o);
    EXPECT_EQ(p->m_type, uint32_t(DDI_ID_PROGRAM));
    EXPECT_EQ(v->m_type, uint32_t(DDI_ID_PROGRAM2));
    EXPECT_EQ(v2->m_type, uint32_t(DDI_ID_PROGRAM2));
    EXPECT_EQ(p->m_names, v->m_names);
    EXPECT_EQ(v->m_names, v2->m_names);

    GrMatProgramData data = GrMatProgramTestRead(1, v->m_id);
    EXPECT_THAT(data.names, ElementsAre("World", "View"));
    // Without constants: no count and no array.
    data = GrMatProgramTestRead(0, o->m_id);
    EXPECT_TRUE(data.names.empty());
    EXPECT_TRUE(data.namesNull);
    EXPECT_EQ(data.code.size(), sizeof(otherPixel));

    // An id that names nothing is fatal.
    EXPECT_EXIT(
        {
            LogAddSink(GrMatProgramTestStderrSink);
            GrMatProgramTestRead(1, 999);
        },
        kProgramExits, HasSubstr("Dereferenced id object of type 9 is null."));
    for (HGrMaterialProgram h : {pixel, vertex, other, vertex2})
        HandleClose(h);
}

TEST_F(GrMatProgram, Preconditions) {
    const char* names[] = {"A"};
    EXPECT_EXIT(GrMaterialProgramCreate(0, 0, kPixelCode, 0, nullptr), kProgramExits,
                HasSubstr("Assertion: size"));
    EXPECT_EXIT(GrMaterialProgramCreate(0, 4, nullptr, 1, names), kProgramExits,
                HasSubstr("Assertion: data"));
    EXPECT_EXIT(GrMaterialProgramCreate(0, 4, kPixelCode, 1, nullptr), kProgramExits,
                HasSubstr("Assertion: !constantCount || constants"));
}

} // namespace
