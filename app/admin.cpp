// Administrator check.  Rather than looking the group up in the token, it
// builds a security descriptor whose only entry allows the local
// Administrators group and lets AccessCheck decide whether the calling
// thread's token is granted access under it.  A token whose Administrators
// group is absent, not enabled or held for deny only is refused.
#include "app/app.h"

#define ADMIN_CHECK_ACCESS 1        // the access asked for: bit 0
#define ADMIN_ENTRY_MASK 3          // the access the entry allows: bits 0 and 1
// The list holds its header and one entry; the entry ends in the SID, whose
// first 4 bytes are its SidStart field.
#define ADMIN_ACL_OVERHEAD (sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD))
// Room for a privilege set of one privilege.
#define ADMIN_PRIVILEGE_SET_LENGTH sizeof(PRIVILEGE_SET)

// The layouts the sizes rest on, as the 32-bit headers give them.
static_assert(sizeof(ACL) == 8, "list header");
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12, "entry header, mask and SidStart");
static_assert(ADMIN_ACL_OVERHEAD == 16, "list header and entry, less the SID's first 4 bytes");
static_assert(sizeof(PRIVILEGE_SET) == 20, "privilege set with one privilege");

// Nonzero when the calling thread's token is granted access under a
// descriptor that allows only the Administrators group; 0 otherwise and on
// every failure.  The thread no longer impersonates when it returns, and
// everything obtained here has been released.
int IsUserAdmin(void)
{
    BOOL bResult = FALSE;
    HANDLE hToken = NULL;
    PSID pAdminSid = NULL;
    PSECURITY_DESCRIPTOR pSecDesc = NULL;
    PACL pDacl = NULL;
    DWORD dwAclSize;
    SID_IDENTIFIER_AUTHORITY NtAuthority = SECURITY_NT_AUTHORITY;
    GENERIC_MAPPING GenericMapping;
    PRIVILEGE_SET PrivilegeSet;
    DWORD dwPrivilegeSetLength = (DWORD)ADMIN_PRIVILEGE_SET_LENGTH;
    DWORD dwGrantedAccess = 0;
    BOOL bAccessStatus = FALSE;

    // Without an impersonation token the thread has no token of its own;
    // the process token is tried then, and AccessCheck turns it down.
    ImpersonateSelf(SecurityImpersonation);

    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &hToken)) {
        hToken = NULL;
        if (GetLastError() != ERROR_NO_TOKEN)
            goto cleanup;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
            hToken = NULL;
            goto cleanup;
        }
    }

    if (!AllocateAndInitializeSid(&NtAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &pAdminSid)) {
        pAdminSid = NULL;
        goto cleanup;
    }

    pSecDesc = (PSECURITY_DESCRIPTOR)LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (pSecDesc == NULL)
        goto cleanup;
    if (!InitializeSecurityDescriptor(pSecDesc, SECURITY_DESCRIPTOR_REVISION))
        goto cleanup;

    dwAclSize = GetLengthSid(pAdminSid) + (DWORD)ADMIN_ACL_OVERHEAD;
    pDacl = (PACL)LocalAlloc(LPTR, dwAclSize);
    if (pDacl == NULL)
        goto cleanup;
    if (!InitializeAcl(pDacl, dwAclSize, ACL_REVISION))
        goto cleanup;
    if (!AddAccessAllowedAce(pDacl, ACL_REVISION, ADMIN_ENTRY_MASK, pAdminSid))
        goto cleanup;
    if (!SetSecurityDescriptorDacl(pSecDesc, TRUE, pDacl, FALSE))
        goto cleanup;

    SetSecurityDescriptorGroup(pSecDesc, pAdminSid, FALSE);
    SetSecurityDescriptorOwner(pSecDesc, pAdminSid, FALSE);

    if (!IsValidSecurityDescriptor(pSecDesc))
        goto cleanup;

    GenericMapping.GenericRead = 1;
    GenericMapping.GenericWrite = 2;
    GenericMapping.GenericExecute = 0;
    GenericMapping.GenericAll = 3;

    if (AccessCheck(pSecDesc, hToken, ADMIN_CHECK_ACCESS, &GenericMapping, &PrivilegeSet,
                    &dwPrivilegeSetLength, &dwGrantedAccess, &bAccessStatus))
        bResult = bAccessStatus;
    else
        bResult = FALSE;

cleanup:
    RevertToSelf();
    if (hToken != NULL)
        CloseHandle(hToken);
    if (pDacl != NULL)
        LocalFree(pDacl);
    if (pSecDesc != NULL)
        LocalFree(pSecDesc);
    if (pAdminSid != NULL)
        FreeSid(pAdminSid);

    return bResult;
}
