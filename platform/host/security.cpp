// ADVAPI32 security subset of the host layer: the calls the administrator
// check makes, recorded with their arguments, building what Windows builds
// and answering AccessCheck as the test staged it.  See security_control.h.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "control.h"
#include "kernel.h"
#include "security.h"
#include "security_control.h"

namespace host {
namespace {

// One pointer serves both NewToken, which makes the handles, and AccessCheck, which looks them up
// by the same kind, so a handle of another kind is not taken for a token.
const char *const kTokenKind = "token";

// The objects behind token handles: one for each kind of token.
struct Token {
    // AccessCheck goes by this alone: it refuses a token where it is false with
    // ERROR_NO_IMPERSONATION_TOKEN.
    bool impersonation;
};
// Both tokens are static, so handles refer to them without owning anything. OpenProcessToken hands
// out gPrimary, OpenThreadToken hands out gImpersonation.
Token gPrimary = {false};
Token gImpersonation = {true};

struct Security {
    // A flag, not a depth: two ImpersonateSelf calls are undone by one RevertToSelf.
    bool impersonating = false;
    // The staged answer of AccessCheck. Access is granted unless a test says otherwise, and a
    // reset brings that back.
    bool granted = true;
    // One line for each logged call, in call order, failures included. Tests match these lines by
    // prefix, so a change to a Log format can break them.
    std::vector<std::string> calls;
    // Referents of the descriptors' 32-bit owner, group and list fields;
    // reference n stands for refs[n - 1].
    std::vector<const void *> refs;
    // Replaced whole at either exit of AccessCheck, so it describes the latest check, refused or
    // answered.
    AccessCheckRecord lastCheck;
};

// The state is built on first use, so code that runs during static initialization can reach it
// too.
Security &S() {
    static Security security;
    return security;
}

// The ledger item of the thread's impersonation.
const void *ImpersonationItem() {
    // Only the address matters, as the key that pairs the acquire in ImpersonateSelf with the
    // release in RevertToSelf. The value is never used.
    static int item;
    return &item;
}

// Also empties refs, so a descriptor filled in before a reset holds numbers that no longer stand
// for its SIDs and list. It must be initialized and set again.
void ResetSecurity() { S() = Security(); }

// The constructor of the one static object hands ResetSecurity to the host layer during static
// initialization, so no test has to register it.
struct RegisterSecurityReset {
    RegisterSecurityReset() { RegisterReset(ResetSecurity); }
} registerSecurityReset;

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *format, ...) {
    va_list args;
    va_start(args, format);
    S().calls.push_back(FormatV(format, args));
    va_end(args);
}

// Callers log first and call this last, so nothing done while logging can replace the error the
// caller of the API will read.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// ---- SIDs.
DWORD SidLength(const void *sid) { return 8 + 4 * (DWORD)((const BYTE *)sid)[1]; }

// Reads just the first two bytes, the revision and the sub-authority count. SidLength trusts that
// count, so the checks on lists and new entries call this before it.
bool ValidSid(const void *sid) {
    const BYTE *bytes = (const BYTE *)sid;
    return sid && bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

// "S-1-5-32-544"; "null" and "(invalid)" for what is not a SID.
std::string SidText(const void *sid) {
    if (!sid) return "null";
    if (!ValidSid(sid)) return "(invalid)";
    const BYTE *b = (const BYTE *)sid;
    unsigned long long authority = 0;
    // The authority is stored with its high byte first: 0,0,0,0,0,5 gives 5.
    for (int i = 0; i < 6; ++i) authority = (authority << 8) | b[2 + i];
    // An authority that fits in 32 bits is written in decimal, a larger one as 12 hex digits. Both
    // formats take the same two arguments, the revision and the authority.
    std::string text = Format(authority >> 32 ? "S-%u-0x%012llX" : "S-%u-%llu", b[0], authority);
    for (int i = 0; i < b[1]; ++i) {
        DWORD sub;
        // Sub-authorities are in the machine's own byte order, unlike the authority. Copying
        // avoids an unaligned read, since the SID may start at any address.
        memcpy(&sub, b + 8 + 4 * i, 4);
        text += Format("-%u", sub);
    }
    return text;
}

// ---- Descriptor references.
DWORD RefOf(const void *item) {
    if (!item) return 0;
    for (size_t i = 0; i < S().refs.size(); ++i)
        if (S().refs[i] == item) return (DWORD)(i + 1);
    S().refs.push_back(item);
    return (DWORD)S().refs.size();
}

// Null for 0 and also for a number past the table. ValidDescriptor tells the two apart by looking
// at the field itself.
const void *Resolve(DWORD ref) { return ref == 0 || ref > S().refs.size() ? nullptr : S().refs[ref - 1]; }

// ---- Lists: the header, then entries of 8 bytes and a SID each.
const ACE_HEADER *EntryAt(const ACL *acl, size_t offset) {
    return (const ACE_HEADER *)((const BYTE *)acl + offset);
}

// Checks the header and every allow entry; gives the offset just past the
// last entry.
bool ValidAcl(const ACL *acl, size_t *end = nullptr) {
    if (!acl || acl->AclRevision < MIN_ACL_REVISION || acl->AclRevision > MAX_ACL_REVISION ||
        acl->AclSize < sizeof(ACL))
        return false;
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        // 16 is the smallest entry: 8 bytes of header and mask, then a SID of 8 bytes without
        // sub-authorities. Checking this first keeps the reads of the entry's header and of the
        // SID's first bytes inside the list.
        if (offset + 16 > acl->AclSize) return false;
        const ACE_HEADER *entry = EntryAt(acl, offset);
        const BYTE *sid = (const BYTE *)entry + 8;
        // The order matters: the entry must fit in the list and its SID must be valid before
        // SidLength is used. For S-1-5-32-544 the SID takes 8 + 4 * 2 = 16 bytes, so the entry
        // needs at least 24, and AceSize must be a multiple of 4.
        if (entry->AceType != ACCESS_ALLOWED_ACE_TYPE || entry->AceSize < 16 || (entry->AceSize & 3) ||
            offset + entry->AceSize > acl->AclSize || !ValidSid(sid) || 8 + SidLength(sid) > entry->AceSize)
            return false;
        offset += entry->AceSize;
    }
    // The end is written only for a valid list, so a caller must not use it after false.
    if (end) *end = offset;
    return true;
}

// ---- Descriptors.
SECURITY_DESCRIPTOR *Descriptor(PSECURITY_DESCRIPTOR descriptor) { return (SECURITY_DESCRIPTOR *)descriptor; }

// Errors of a descriptor that the setters refuse.
DWORD SetterError(PSECURITY_DESCRIPTOR descriptor) {
    // The null test has to come first, as the later ones read the descriptor.
    if (!descriptor) return ERROR_INVALID_PARAMETER;
    SECURITY_DESCRIPTOR *sd = Descriptor(descriptor);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_UNKNOWN_REVISION;
    if (sd->Control & SE_SELF_RELATIVE) return ERROR_INVALID_SECURITY_DESCR;
    return 0;
}

// What IsValidSecurityDescriptor checks: revision 1, the absolute form,
// valid SIDs, a valid list where one is present, no list where none is.
bool ValidDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    if (SetterError(descriptor)) return false;
    const SECURITY_DESCRIPTOR *sd = Descriptor(descriptor);
    const void *owner = Resolve(sd->Owner), *group = Resolve(sd->Group), *dacl = Resolve(sd->Dacl);
    // A field that is not 0 must resolve to a valid SID. A missing owner or group passes here;
    // AccessCheck is stricter and wants both. Any system list makes the descriptor invalid.
    if ((sd->Owner && !ValidSid(owner)) || (sd->Group && !ValidSid(group)) || sd->Sacl ||
        (sd->Control & SE_SACL_PRESENT))
        return false;
    // A list marked present with reference 0 is a null list and is valid. A nonzero reference that
    // no longer resolves gives ValidAcl a null, which it refuses.
    if (sd->Control & SE_DACL_PRESENT) return !sd->Dacl || ValidAcl((const ACL *)dacl);
    return !sd->Dacl;
}

// Turns a descriptor into plain values and texts, so that the record outlives the SIDs and the
// list it was built from. An invalid descriptor yields the default shape with valid false and
// nothing else filled in.
DescriptorShape ShapeOf(PSECURITY_DESCRIPTOR descriptor) {
    DescriptorShape shape;
    shape.valid = ValidDescriptor(descriptor);
    if (!shape.valid) return shape;
    const SECURITY_DESCRIPTOR *sd = Descriptor(descriptor);
    shape.control = sd->Control;
    if (sd->Owner) shape.owner = SidText(Resolve(sd->Owner));
    if (sd->Group) shape.group = SidText(Resolve(sd->Group));
    shape.daclPresent = (sd->Control & SE_DACL_PRESENT) != 0;
    const ACL *dacl = (const ACL *)Resolve(sd->Dacl);
    // Tells a present but null list from no list at all; dacl is null in both cases.
    shape.daclNull = shape.daclPresent && !dacl;
    if (!dacl) return shape;
    shape.aclRevision = dacl->AclRevision;
    shape.aclSize = dacl->AclSize;
    size_t offset = sizeof(ACL);
    // Walks without bounds checks, because ValidDescriptor has already run ValidAcl over the same
    // entries. Keep that test ahead of this loop.
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        const ACCESS_ALLOWED_ACE *entry = (const ACCESS_ALLOWED_ACE *)EntryAt(dacl, offset);
        shape.entries.push_back({entry->Header.AceType, entry->Header.AceFlags, entry->Header.AceSize,
                                 entry->Mask, SidText(&entry->SidStart)});
        offset += entry->Header.AceSize;
    }
    return shape;
}

HANDLE NewToken(Token *token) { return NewHandle(kTokenKind, token); }

}  // namespace

// Takes effect at the next AccessCheck that gets past its argument checks; it does not change what
// was already recorded.
void SetAccessCheckAnswer(bool granted) { S().granted = granted; }

bool ThreadImpersonates() { return S().impersonating; }

// An empty prefix matches every line, and "SetSecurityDescriptor" matches the calls for the list,
// the group and the owner alike. The lines are copies, so they survive a reset.
std::vector<std::string> SecurityCalls(const std::string &prefix) {
    std::vector<std::string> lines;
    for (const std::string &line : S().calls)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

int SecurityCallCount(const std::string &prefix) { return (int)SecurityCalls(prefix).size(); }

// The index counts all logged calls, not just matching ones, so two results can be compared to see
// which call came first. Test for -1 before comparing, since it is lower than any real index.
int SecurityCallIndex(const std::string &prefix) {
    for (size_t i = 0; i < S().calls.size(); ++i)
        if (S().calls[i].compare(0, prefix.size(), prefix) == 0) return (int)i;
    return -1;
}

// Refers to the live record: the next AccessCheck or a reset changes what the reference shows.
// Copy it to compare two checks.
const AccessCheckRecord &LastAccessCheck() { return S().lastCheck; }

}  // namespace host

using host::S;

// ---- Tokens and impersonation.
BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel) {
    bool failed = host::Faulted("ImpersonateSelf", ERROR_BAD_IMPERSONATION_LEVEL);
    host::Log("ImpersonateSelf level=%d -> %d", (int)ImpersonationLevel, failed ? 0 : 1);
    if (failed) return FALSE;
    // Acquired only on the change from not impersonating, so a repeated call leaves a single
    // ledger item for RevertToSelf to release.
    if (!S().impersonating) host::LedgerAcquire("impersonation", host::ImpersonationItem());
    S().impersonating = true;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Succeeds even when nothing is impersonated, and leaves the last error alone. Token handles
// already open are not touched, so AccessCheck still accepts one from OpenThreadToken afterwards.
BOOL WINAPI RevertToSelf(void) {
    host::Log("RevertToSelf -> 1");
    if (S().impersonating) host::LedgerRelease("impersonation", host::ImpersonationItem());
    S().impersonating = false;
    return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
    const char *which = ThreadHandle == GetCurrentThread() ? "current" : "other";
    DWORD error = 0;
    // The staged fault is asked about first and its code is read from GetLastError at once;
    // nothing may come between the two. The other entry points with an error variable follow the
    // same pattern.
    if (host::Faulted("OpenThreadToken", ERROR_ACCESS_DENIED))
        error = GetLastError();
    else if (ThreadHandle != GetCurrentThread() || !TokenHandle)
        error = ERROR_INVALID_PARAMETER;
    else if (!S().impersonating)
        error = ERROR_NO_TOKEN;
    if (error) {
        host::Log("OpenThreadToken thread=%s access=0x%X openAsSelf=%d -> 0 error=%u", which, DesiredAccess,
                  OpenAsSelf, error);
        return host::Fail(error);
    }
    host::Log("OpenThreadToken thread=%s access=0x%X openAsSelf=%d -> 1 impersonation", which, DesiredAccess,
              OpenAsSelf);
    *TokenHandle = host::NewToken(&host::gImpersonation);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    const char *which = ProcessHandle == GetCurrentProcess() ? "current" : "other";
    DWORD error = 0;
    if (host::Faulted("OpenProcessToken", ERROR_ACCESS_DENIED))
        error = GetLastError();
    else if (ProcessHandle != GetCurrentProcess() || !TokenHandle)
        error = ERROR_INVALID_PARAMETER;
    if (error) {
        host::Log("OpenProcessToken process=%s access=0x%X -> 0 error=%u", which, DesiredAccess, error);
        return host::Fail(error);
    }
    host::Log("OpenProcessToken process=%s access=0x%X -> 1 primary", which, DesiredAccess);
    *TokenHandle = host::NewToken(&host::gPrimary);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- SIDs.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                     DWORD nSubAuthority6, DWORD nSubAuthority7, PSID *pSid) {
    // All eight values go into the log line, even those beyond the count; the SID itself takes
    // only the first nSubAuthorityCount.
    DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                     nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    // The authority alone, as the text of a SID without sub-authorities.
    BYTE head[8] = {SID_REVISION, 0, 0, 0, 0, 0, 0, 0};
    if (pIdentifierAuthority) memcpy(head + 2, pIdentifierAuthority->Value, 6);
    // The line is begun before the arguments are checked, so refused calls show them too. SidText
    // gives "S-1-5" for authority 5, and substr(4) drops "S-1-" to leave "5".
    std::string line = host::Format("AllocateAndInitializeSid authority=%s count=%u sub=%u,%u,%u,%u,%u,%u,%u,%u",
                                    pIdentifierAuthority ? host::SidText(head).substr(4).c_str() : "null",
                                    nSubAuthorityCount, subs[0], subs[1], subs[2], subs[3], subs[4], subs[5],
                                    subs[6], subs[7]);
    DWORD error = 0;
    if (host::Faulted("AllocateAndInitializeSid", ERROR_NOT_ENOUGH_MEMORY))
        error = GetLastError();
    else if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8)
        error = ERROR_INVALID_PARAMETER;
    if (error) {
        host::Log("%s -> 0 error=%u", line.c_str(), error);
        return host::Fail(error);
    }
    // Two sub-authorities give 8 + 4 * 2 = 16 bytes. The caller owns the block and must return it
    // through FreeSid, which matches this new[] with delete[] and the ledger item below.
    BYTE *sid = new BYTE[8 + 4 * nSubAuthorityCount];
    memcpy(sid, head, 8);
    sid[1] = nSubAuthorityCount;
    memcpy(sid + 8, subs, 4 * nSubAuthorityCount);
    host::LedgerAcquire("sid", sid);
    *pSid = sid;
    host::Log("%s -> 1 %s", line.c_str(), host::SidText(sid).c_str());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// As in Windows, null means success and the pointer itself means failure. The ledger decides
// whether the SID came from AllocateAndInitializeSid and is still held, so a foreign or already
// freed pointer is logged by address and never read.
PVOID WINAPI FreeSid(PSID pSid) {
    if (!pSid || !host::LedgerRelease("sid", pSid)) {
        host::Log("FreeSid %p -> not allocated", pSid);
        return pSid;
    }
    // Logged before the delete, because SidText reads the SID's bytes.
    host::Log("FreeSid %s -> released", host::SidText(pSid).c_str());
    delete[] (BYTE *)pSid;
    return nullptr;
}

// Null gives 0. The last error is left as it was.
DWORD WINAPI GetLengthSid(PSID pSid) {
    DWORD length = pSid ? host::SidLength(pSid) : 0;
    host::Log("GetLengthSid %s -> %u", host::SidText(pSid).c_str(), length);
    return length;
}

// ---- Lists.
BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
    DWORD error = 0;
    // A length above 0xFFFF is refused because AclSize is a 16-bit field and would lose the high
    // bits. The smallest length accepted is the bare header, which makes a valid list with no room
    // for entries.
    if (host::Faulted("InitializeAcl", ERROR_INVALID_PARAMETER))
        error = GetLastError();
    else if (!pAcl || nAclLength > 0xFFFF)
        error = ERROR_INVALID_PARAMETER;
    else if (dwAclRevision < MIN_ACL_REVISION || dwAclRevision > MAX_ACL_REVISION)
        error = ERROR_UNKNOWN_REVISION;
    else if (nAclLength < sizeof(ACL))
        error = ERROR_INSUFFICIENT_BUFFER;
    host::Log("InitializeAcl size=%u revision=%u -> %d", nAclLength, dwAclRevision, error ? 0 : 1);
    if (error) return host::Fail(error);
    *pAcl = ACL{(BYTE)dwAclRevision, 0, (WORD)nAclLength, 0, 0};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Appends at the end offset that ValidAcl finds by walking the existing entries, so the list must
// have been through InitializeAcl. The SID is copied in, so the caller may free it afterwards,
// unlike one given to a descriptor.
BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
    size_t end = 0;
    DWORD error = 0;
    if (host::Faulted("AddAccessAllowedAce", ERROR_INVALID_ACL))
        error = GetLastError();
    else if (!host::ValidAcl(pAcl, &end))
        error = ERROR_INVALID_ACL;
    else if (dwAceRevision < MIN_ACL_REVISION || dwAceRevision > MAX_ACL_REVISION)
        error = ERROR_UNKNOWN_REVISION;
    else if (!host::ValidSid(pSid))
        error = ERROR_INVALID_SID;
    else if (end + 8 + host::SidLength(pSid) > pAcl->AclSize)
        error = ERROR_ALLOTTED_SPACE_EXCEEDED;
    host::Log("AddAccessAllowedAce revision=%u mask=0x%X sid=%s -> %d", dwAceRevision, AccessMask,
              host::SidText(pSid).c_str(), error ? 0 : 1);
    if (error) return host::Fail(error);
    ACCESS_ALLOWED_ACE *entry = (ACCESS_ALLOWED_ACE *)((BYTE *)pAcl + end);
    entry->Header = ACE_HEADER{ACCESS_ALLOWED_ACE_TYPE, 0, (WORD)(8 + host::SidLength(pSid))};
    entry->Mask = AccessMask;
    // SidStart is only the first 4 bytes of the SID; the rest runs on past the struct, into the
    // space checked above.
    memcpy(&entry->SidStart, pSid, host::SidLength(pSid));
    pAcl->AceCount++;
    // The list's revision is raised when the new entry needs it and never lowered.
    if (dwAceRevision > pAcl->AclRevision) pAcl->AclRevision = (BYTE)dwAceRevision;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- Descriptors.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
    // The old contents are not looked at, as the memory may be uninitialized. The setters do check
    // the revision, so this call has to come before them.
    DWORD error = 0;
    if (host::Faulted("InitializeSecurityDescriptor", ERROR_INVALID_PARAMETER))
        error = GetLastError();
    else if (!pSecurityDescriptor)
        error = ERROR_INVALID_PARAMETER;
    else if (dwRevision != SECURITY_DESCRIPTOR_REVISION)
        error = ERROR_UNKNOWN_REVISION;
    host::Log("InitializeSecurityDescriptor revision=%u -> %d", dwRevision, error ? 0 : 1);
    if (error) return host::Fail(error);
    *host::Descriptor(pSecurityDescriptor) = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, 0, 0, 0, 0, 0};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                      BOOL bDaclDefaulted) {
    DWORD error = host::Faulted("SetSecurityDescriptorDacl", ERROR_INVALID_SECURITY_DESCR)
                      ? GetLastError()
                      : host::SetterError(pSecurityDescriptor);
    host::Log("SetSecurityDescriptorDacl present=%d dacl=%s defaulted=%d -> %d", bDaclPresent,
              pDacl ? "list" : "null", bDaclDefaulted, error ? 0 : 1);
    if (error) return host::Fail(error);
    SECURITY_DESCRIPTOR *sd = host::Descriptor(pSecurityDescriptor);
    // Both bits are cleared first, so a repeated call replaces the earlier list instead of mixing
    // with it.
    sd->Control &= ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    if (bDaclPresent) sd->Control |= SE_DACL_PRESENT | (bDaclDefaulted ? SE_DACL_DEFAULTED : 0);
    // Without bDaclPresent the pointer is ignored and the field becomes 0, as ValidDescriptor
    // requires. The list is not checked here; a bad one shows up in IsValidSecurityDescriptor or
    // AccessCheck.
    sd->Dacl = bDaclPresent ? host::RefOf(pDacl) : 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Shared by the owner and group setters, which differ only in the field and the defaulted bit. The
// SID is stored by reference and not validated, and a null one clears the field.
static BOOL SetDescriptorSid(const char *name, PSECURITY_DESCRIPTOR descriptor, PSID sid, BOOL defaulted,
                             DWORD SECURITY_DESCRIPTOR::*field, SECURITY_DESCRIPTOR_CONTROL defaultedBit) {
    DWORD error = host::SetterError(descriptor);
    host::Log("%s sid=%s defaulted=%d -> %d", name, host::SidText(sid).c_str(), defaulted, error ? 0 : 1);
    if (error) return host::Fail(error);
    SECURITY_DESCRIPTOR *sd = host::Descriptor(descriptor);
    sd->*field = host::RefOf(sid);
    sd->Control = (sd->Control & ~defaultedBit) | (defaulted ? defaultedBit : 0);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                       BOOL bGroupDefaulted) {
    return SetDescriptorSid("SetSecurityDescriptorGroup", pSecurityDescriptor, pGroup, bGroupDefaulted,
                            &SECURITY_DESCRIPTOR::Group, SE_GROUP_DEFAULTED);
}

BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                       BOOL bOwnerDefaulted) {
    return SetDescriptorSid("SetSecurityDescriptorOwner", pSecurityDescriptor, pOwner, bOwnerDefaulted,
                            &SECURITY_DESCRIPTOR::Owner, SE_OWNER_DEFAULTED);
}

BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
    DWORD error = host::Faulted("IsValidSecurityDescriptor", ERROR_INVALID_SECURITY_DESCR) ? GetLastError()
                  : host::ValidDescriptor(pSecurityDescriptor)                             ? 0
                                                                  : ERROR_INVALID_SECURITY_DESCR;
    host::Log("IsValidSecurityDescriptor -> %d", error ? 0 : 1);
    if (error) return host::Fail(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- The access check.
BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR pSecurityDescriptor, HANDLE ClientToken, DWORD DesiredAccess,
                        PGENERIC_MAPPING GenericMapping, PPRIVILEGE_SET PrivilegeSet, LPDWORD PrivilegeSetLength,
                        LPDWORD GrantedAccess, LPBOOL AccessStatus) {
    // Filled in before any argument is judged, so a refused check can still be examined through
    // LastAccessCheck.
    host::AccessCheckRecord record;
    record.made = true;
    record.descriptor = host::ShapeOf(pSecurityDescriptor);
    record.desired = DesiredAccess;
    if (GenericMapping) record.mapping = *GenericMapping;
    // Keeps the length as the caller passed it, since a buffer that is too small has it
    // overwritten further down.
    if (PrivilegeSetLength) record.privilegeSetLength = *PrivilegeSetLength;
    host::Token *token = (host::Token *)host::HandleObject(ClientToken, host::kTokenKind);
    record.token = !token ? "invalid" : token->impersonation ? "impersonation" : "primary";

    const DWORD needed = sizeof(PRIVILEGE_SET);
    DWORD error = 0;
    if (host::Faulted("AccessCheck", ERROR_ACCESS_DENIED)) {
        error = GetLastError();
        // A staged fault returns FALSE while the outputs say access was granted, so a caller that
        // reads the status without testing the return value takes the failure for a grant.
        if (GrantedAccess) *GrantedAccess = DesiredAccess;
        if (AccessStatus) *AccessStatus = TRUE;
    } else if (!token) {
        error = ERROR_INVALID_HANDLE;
    } else if (!token->impersonation) {
        error = ERROR_NO_IMPERSONATION_TOKEN;
    } else if (!GenericMapping || !PrivilegeSetLength || !PrivilegeSet || !GrantedAccess || !AccessStatus) {
        // A descriptor can be valid and still fail here: an unset owner or group leaves its text
        // empty in the shape.
        error = ERROR_INVALID_PARAMETER;
    } else if (!record.descriptor.valid || record.descriptor.owner.empty() || record.descriptor.group.empty()) {
        error = ERROR_INVALID_SECURITY_DESCR;
    } else if (*PrivilegeSetLength < needed) {
        *PrivilegeSetLength = needed;
        error = ERROR_INSUFFICIENT_BUFFER;
    }
    // Uses the record's copies, not the pointers, which may be null on the failure paths.
    std::string head = host::Format("AccessCheck token=%s desired=0x%X mapping=%u,%u,%u,%u privileges=%u",
                                    record.token.c_str(), DesiredAccess, record.mapping.GenericRead,
                                    record.mapping.GenericWrite, record.mapping.GenericExecute,
                                    record.mapping.GenericAll, record.privilegeSetLength);
    if (error) {
        record.error = error;
        S().lastCheck = record;
        host::Log("%s -> 0 error=%u", head.c_str(), error);
        return host::Fail(error);
    }
    // The list is not evaluated; the answer is the staged one. With 3 desired, the granted mask is
    // 3 or 0. A denial is still a completed check: the call returns TRUE, with status FALSE and
    // ERROR_ACCESS_DENIED as the last error.
    BOOL status = S().granted;
    memset(PrivilegeSet, 0, needed);
    *GrantedAccess = status ? DesiredAccess : 0;
    *AccessStatus = status;
    SetLastError(status ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    record.returned = TRUE;
    // Read right after it is set, before Log runs, so the record holds the code the check itself
    // left.
    record.error = GetLastError();
    record.granted = *GrantedAccess;
    record.status = status;
    S().lastCheck = record;
    host::Log("%s -> 1 granted=0x%X status=%d", head.c_str(), *GrantedAccess, status);
    return TRUE;
}
