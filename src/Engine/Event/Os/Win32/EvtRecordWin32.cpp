// Record files hold everything the player typed, passwords included: they are
// created readable and writable by the current user alone (a protected DACL with
// one entry for the token's user), by their wide name.
#include "Engine/Event/EvtRecord.h"

#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"

#include <windows.h>

namespace {

// The token user's SID, allocated; null when it cannot be read.
TOKEN_USER* IEvtRecordWinTokenUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD bytes = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    TOKEN_USER* user = nullptr;
    if (bytes) {
        user = static_cast<TOKEN_USER*>(MemAlloc(bytes));
        if (!GetTokenInformation(token, TokenUser, user, bytes, &bytes)) {
            MemFree(user);
            user = nullptr;
        }
    }
    CloseHandle(token);
    return user;
}

} // namespace

bool IEventRecordWriteFile(const char16_t* path, const EventRecordPart* parts, uint32_t count) {
    TOKEN_USER* user = IEvtRecordWinTokenUser();
    if (!user)
        return false;
    DWORD aclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user->User.Sid);
    auto* acl = static_cast<ACL*>(MemAlloc(aclBytes));
    SECURITY_DESCRIPTOR descriptor;
    bool ready = InitializeAcl(acl, aclBytes, ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user->User.Sid) &&
                 InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    bool ok = false;
    if (ready) {
        SECURITY_ATTRIBUTES security = {sizeof(security), &descriptor, FALSE};
        // A file left by an earlier run keeps its own DACL: it goes first.
        OsDeleteFile(path);
        HANDLE file = OsCreateFile(path, GENERIC_WRITE, 0, &security, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ok = true;
            for (uint32_t i = 0; i < count && ok; ++i) {
                DWORD written = 0;
                ok = !parts[i].bytes || (WriteFile(file, parts[i].data, parts[i].bytes, &written,
                                                   nullptr) &&
                                         written == parts[i].bytes);
            }
            ok = CloseHandle(file) && ok;
            if (!ok)
                OsDeleteFile(path);
        }
    }
    MemFree(acl);
    MemFree(user);
    return ok;
}

// Playback files are read through the file handles.
void* IEventRecordFileOpen(const char16_t* path) {
    uint32_t error = 0;
    return FileOpen(path, FILE_OPEN_READ, &error);
}

const void* IEventRecordFileLockData(void* file, uint32_t* bytes) {
    return FileLockData(static_cast<HFile>(file), bytes);
}

void IEventRecordFileClose(void* file, const void* data) {
    if (data)
        FileUnlockData(static_cast<HFile>(file), data);
    HandleClose(static_cast<HFile>(file));
}
