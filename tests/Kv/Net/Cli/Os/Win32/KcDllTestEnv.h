// What the library tests share: the build's test root trusted for the test (the stand-in
// libraries are signed with it), a default data archive in a temporary folder, and the
// stand-ins' bytes put into that archive as the loader would find them.
#pragma once

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "support/WinTestFiles.h"

#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class CKcDllTestEnv {
public:
    explicit CKcDllTestEnv(const char* folder) : m_folder(folder) {
        std::string der = TestReadFile(TestProgramDir() + L"kv_dll_test_root.cer");
        EXPECT_FALSE(der.empty());
        m_store = CertOpenSystemStoreW(0, L"ROOT");
        EXPECT_TRUE(m_store);
        if (m_store)
            CertAddEncodedCertificateToStore(
                m_store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &m_cert);
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        EXPECT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    ~CKcDllTestEnv() {
        if (m_archive)
            HandleClose(m_archive);
        if (m_cert)
            CertDeleteCertificateFromStore(m_cert);
        if (m_store)
            CertCloseStore(m_store, 0);
    }
    CKcDllTestEnv(const CKcDllTestEnv&) = delete;
    CKcDllTestEnv& operator=(const CKcDllTestEnv&) = delete;

    bool Ready() const { return m_store && m_cert && m_archive; }
    CIoTestFolder& Folder() { return m_folder; }
    static std::string Stub(const wchar_t* name) { return TestReadFile(TestProgramDir() + name); }
    void Put(uint32_t fileId, const std::string& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }

private:
    CIoTestFolder m_folder;
    HArchive m_archive = nullptr;
    HCERTSTORE m_store = nullptr;
    PCCERT_CONTEXT m_cert = nullptr;
};
