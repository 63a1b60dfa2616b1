// A fresh data archive in a test folder, made the default before the graphics test
// starts (so before the thread has its context), for tests that load model files
// through the real file layer.
#pragma once

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"

#include "../../../Gr/GrTestFixture.h"

#include <gtest/gtest.h>

class MdlArchiveTest : public GrTest {
protected:
    explicit MdlArchiveTest(const char* folder) : m_folder(folder) {}
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        GrTest::SetUp();
    }
    void TearDown() override {
        GrTest::TearDown();
        HandleClose(m_archive);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    }
    // Writes one stream of an archive file.
    void PutStream(uint32_t id, uint8_t stream, const void* bytes, uint32_t count) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes, count);
        HandleClose(file);
    }

    CIoTestFolder m_folder;
    HArchive m_archive = nullptr;
};
