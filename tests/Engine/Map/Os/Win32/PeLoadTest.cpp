// Loading the path-finding library from beside the program: the build's stand-in copied
// there as PathEngine.dll (whole, or without its entry), or no file at all.
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Path/PeTestMesh.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class PeLoad : public testing::Test {
protected:
    void SetUp() override {
        PeTestSetEntry(nullptr);
        SetEnvironmentVariableA(PE_STUB_ENABLE_VARIABLE, "1");
        Remove();
    }
    void TearDown() override {
        PeDestroy(m_object);
        EXPECT_EQ(GetModuleHandleW(L"PathEngine.dll"), nullptr);
        Remove();
        SetEnvironmentVariableA(PE_STUB_ENABLE_VARIABLE, nullptr);
    }
    static std::wstring Target() { return TestProgramDir() + L"PathEngine.dll"; }
    // Another test program of the folder may hold the file for a moment.
    static void Remove() {
        for (int i = 0; i < 100 && !DeleteFileW(Target().c_str()) &&
                        GetLastError() != ERROR_FILE_NOT_FOUND;
             ++i)
            Sleep(10);
        ASSERT_EQ(GetFileAttributesW(Target().c_str()), INVALID_FILE_ATTRIBUTES);
    }
    static void Place(const wchar_t* folder) {
        std::wstring from = TestProgramDir() + folder + L"\\PathEngine.dll";
        ASSERT_TRUE(CopyFileW(from.c_str(), Target().c_str(), FALSE)) << "no stand-in in " << folder;
    }
    void Import() {
        std::vector<uint8_t> mesh = PeTestZigzag();
        m_object = PeImport(uint32_t(mesh.size()), mesh.data());
        ASSERT_TRUE(m_object);
    }

    PeObject* m_object = nullptr;
};

TEST_F(PeLoad, TheLibraryBesideTheProgramAnswersThroughItsFirstOrdinal) {
    Place(L"pathengine");
    Import();
    EXPECT_TRUE(m_object->module);
    EXPECT_EQ(m_object->module, GetModuleHandleW(L"PathEngine.dll"));
    ASSERT_TRUE(PeHasMesh(m_object));
    float altitude = 1;
    EXPECT_TRUE(PeQueryAltitude(m_object, {20, 10, 0}, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    PathPoint points[8];
    uint32_t count = 0;
    PeFindPath(m_object, {20, 10, 0, nullptr}, {140, 90, 0, nullptr}, false, 8, &count, points);
    EXPECT_EQ(count, 5u);
    PeDestroy(m_object);
    m_object = nullptr;
    // Torn down and unloaded: the file can go.
    EXPECT_EQ(GetModuleHandleW(L"PathEngine.dll"), nullptr);
}

// What the other test programs of the folder see while the file is there: a library
// without an engine, let go at once; their maps' chunks (seeded bytes) load without a
// mesh.
TEST_F(PeLoad, ALibraryThatGivesNoEngineIsLetGo) {
    Place(L"pathengine");
    SetEnvironmentVariableA(PE_STUB_ENABLE_VARIABLE, nullptr);
    const uint8_t seeded[] = {1, 2, 3, 4, 5};
    m_object = PeImport(sizeof(seeded), seeded);
    ASSERT_TRUE(m_object);
    EXPECT_FALSE(m_object->engine || m_object->mesh || m_object->shape ||
                 m_object->errorHandler || m_object->entry || m_object->module);
    EXPECT_EQ(GetModuleHandleW(L"PathEngine.dll"), nullptr);
}

TEST_F(PeLoad, WithoutTheFileOrItsEntryTheObjectIsInert) {
    for (const wchar_t* folder : {L"", L"pathengine_noentry"}) {
        SCOPED_TRACE(testing::Message() << "stand-in from '" << folder << "'");
        if (*folder)
            Place(folder);
        Import();
        EXPECT_FALSE(m_object->engine || m_object->mesh || m_object->shape ||
                     m_object->errorHandler || m_object->entry || m_object->module);
        EXPECT_FALSE(PeHasMesh(m_object));
        EXPECT_EQ(GetModuleHandleW(L"PathEngine.dll"), nullptr);
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

} // namespace
