// The access list of files that every account of the machine must be able to
// update (the archive, patched programs, files left in the temporary folder).
#include "Base/Os/Win32/OsSys.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

namespace {

// Read, write, execute and delete, but neither WRITE_DAC nor WRITE_OWNER: another
// account may update the file, not take it over or lock others out.
const DWORD FILE_MODIFY_ACCESS =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

struct IAceEntry {
    WELL_KNOWN_SID_TYPE sid;
    DWORD access;
};

const IAceEntry s_aces[] = {
    {WinLocalSystemSid, FILE_ALL_ACCESS},
    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
    {WinBuiltinUsersSid, FILE_MODIFY_ACCESS},
    {WinAuthenticatedUserSid, FILE_MODIFY_ACCESS},
};
const int ACE_COUNT = sizeof(s_aces) / sizeof(s_aces[0]);

} // namespace

bool OsFileBuildShareSecurity(OsFileShareSecurity* security) {
    ASSERT(security);
    static_assert(sizeof(security->acl) >=
                  sizeof(ACL) + ACE_COUNT * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE));
    // Well-known SIDs are at most SECURITY_MAX_SID_SIZE bytes; DWORD-aligned.
    DWORD sids[ACE_COUNT][SECURITY_MAX_SID_SIZE / sizeof(DWORD)];
    DWORD aclBytes = sizeof(ACL);
    for (int i = 0; i < ACE_COUNT; ++i) {
        DWORD bytes = sizeof(sids[i]);
        if (!CreateWellKnownSid(s_aces[i].sid, nullptr, sids[i], &bytes)) {
            LogMsg(LOG_ERROR, "CreateWellKnownSid() failed %#x", (unsigned)GetLastError());
            return false;
        }
        aclBytes += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids[i]);
    }
    ACL* acl = reinterpret_cast<ACL*>(security->acl);
    if (!InitializeAcl(acl, aclBytes, ACL_REVISION)) {
        LogMsg(LOG_ERROR, "InitializeAcl() failed %#x", (unsigned)GetLastError());
        return false;
    }
    for (int i = 0; i < ACE_COUNT; ++i) {
        if (!AddAccessAllowedAce(acl, ACL_REVISION, s_aces[i].access, sids[i])) {
            LogMsg(LOG_ERROR, "AddAccessAllowedAce() failed %#x", (unsigned)GetLastError());
            return false;
        }
    }
    // Protected: entries inherited from the folder are dropped, so the list is
    // exactly the one above wherever the file lies.
    if (!InitializeSecurityDescriptor(&security->sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security->sd, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&security->sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        LogMsg(LOG_ERROR, "SetSecurityDescriptorDacl() failed %#x", (unsigned)GetLastError());
        return false;
    }
    return true;
}

bool OsFileAllowEveryone(const char16_t* path) {
    ASSERT(path);
    OsFileShareSecurity security;
    if (!OsFileBuildShareSecurity(&security))
        return false;
    if (!SetFileSecurityW(reinterpret_cast<const wchar_t*>(path), DACL_SECURITY_INFORMATION,
                          &security.sd)) {
        LogMsg(LOG_ERROR, "SetFileSecurityW() failed %#x", (unsigned)GetLastError());
        return false;
    }
    return true;
}
