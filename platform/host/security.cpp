// ADVAPI32 security subset of the host layer over a model of the process
// token and of the thread's impersonation.  See security_control.h for what
// a test can stage and read back.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control.h"
#include "kernel.h"
#include "security.h"
#include "security_control.h"

namespace host {
namespace {

const char *const kTokenKind = "token";

// A SID as its bytes; groups carry their token attributes.
struct Group {
    std::string sid;
    DWORD attributes;
};

struct Token {
    bool impersonation = false;
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    std::string user;
    std::vector<Group> groups;
    DWORD handleAccess = 0;  // the access the handle was opened with
};

struct Failure {
    bool on = false;
    DWORD error = 0;
};

struct Security {
    Token process;
    bool impersonating = false;
    Token thread;
    std::map<SecurityStep, Failure> failures;
    int accessCheckPrivileges = 0;
    std::vector<std::string> calls;
    // Referents of the descriptors' 32-bit owner, group and list fields;
    // reference n stands for refs[n - 1].
    std::vector<const void *> refs;
    std::map<Token *, std::unique_ptr<Token>> tokens;
    AccessCheckRecord lastCheck;
    std::function<void(PSECURITY_DESCRIPTOR)> beforeCheck;
};

Security &S() {
    static Security security;
    return security;
}

// The ledger item of the thread's impersonation.
const void *ImpersonationItem() {
    static int item;
    return &item;
}

DWORD AttributesFor(GroupState state) {
    switch (state) {
    case GroupState::Enabled:
        return SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    case GroupState::NotEnabled:
        return 0;
    case GroupState::DenyOnly:
        return SE_GROUP_USE_FOR_DENY_ONLY;
    case GroupState::Absent:
        break;
    }
    return 0;
}

Token DefaultProcessToken() {
    Token token;
    token.user = SidBytes("S-1-5-21-1000-2000-3000-1001");
    token.groups.push_back({SidBytes(HOST_SID_EVERYONE), AttributesFor(GroupState::Enabled)});
    token.groups.push_back({SidBytes(HOST_SID_USERS), AttributesFor(GroupState::Enabled)});
    token.groups.push_back(
        {SidBytes(HOST_SID_ADMINISTRATORS), AttributesFor(GroupState::Enabled)});
    return token;
}

void ResetSecurity() {
    S() = Security();
    S().process = DefaultProcessToken();
}

void CloseToken(void *object);

struct RegisterSecurityReset {
    RegisterSecurityReset() {
        RegisterReset(ResetSecurity);
        RegisterHandleCloser(kTokenKind, CloseToken);
        ResetSecurity();
    }
} registerSecurityReset;

void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *format, ...) {
    va_list args;
    va_start(args, format);
    S().calls.push_back(FormatV(format, args));
    va_end(args);
}

// Returns true when the step is switched to fail, with the error set.
bool Fails(SecurityStep step, DWORD usualError) {
    auto it = S().failures.find(step);
    if (it == S().failures.end() || !it->second.on) return false;
    SetLastError(it->second.error ? it->second.error : usualError);
    return true;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// ---- SIDs.
DWORD SidLength(const void *sid) {
    const BYTE *bytes = (const BYTE *)sid;
    return 8 + 4 * (DWORD)bytes[1];
}

bool ValidSid(const void *sid) {
    if (!sid) return false;
    const BYTE *bytes = (const BYTE *)sid;
    return bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

// A SID's bytes, or "" when it is not valid.
std::string SidOf(const void *sid) {
    if (!ValidSid(sid)) return "";
    return std::string((const char *)sid, SidLength(sid));
}

std::string SidTextOf(const std::string &bytes) {
    if (bytes.size() < 8) return "(invalid)";
    const BYTE *b = (const BYTE *)bytes.data();
    unsigned long long authority = 0;
    for (int i = 0; i < 6; ++i) authority = (authority << 8) | b[2 + i];
    char part[32];
    std::string text = "S-" + std::to_string(b[0]);
    if (authority >> 32)
        snprintf(part, sizeof part, "-0x%012llX", authority);
    else
        snprintf(part, sizeof part, "-%llu", authority);
    text += part;
    for (int i = 0; i < b[1] && 8 + 4 * (size_t)i + 4 <= bytes.size(); ++i) {
        DWORD sub;
        memcpy(&sub, b + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    return text;
}

std::string SidTextOrNull(const void *sid) {
    if (!sid) return "null";
    if (!ValidSid(sid)) return "(invalid)";
    return SidTextOf(SidOf(sid));
}

// ---- Descriptor references.
DWORD RefOf(const void *item) {
    if (!item) return 0;
    for (size_t i = 0; i < S().refs.size(); ++i)
        if (S().refs[i] == item) return (DWORD)(i + 1);
    S().refs.push_back(item);
    return (DWORD)S().refs.size();
}

const void *Resolve(DWORD ref) {
    if (ref == 0 || ref > S().refs.size()) return nullptr;
    return S().refs[ref - 1];
}

// ---- Lists.
const ACE_HEADER *AceAt(const ACL *acl, size_t offset) {
    return (const ACE_HEADER *)((const BYTE *)acl + offset);
}

bool KnownAceType(BYTE type) {
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE;
}

// Checks the header and every entry; gives the offset just past the last
// entry.
bool ValidAcl(const ACL *acl, size_t *end = nullptr) {
    if (!acl) return false;
    if (acl->AclRevision < MIN_ACL_REVISION || acl->AclRevision > MAX_ACL_REVISION) return false;
    if (acl->Sbz1 != 0 || acl->AclSize < sizeof(ACL)) return false;
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (offset + sizeof(ACE_HEADER) > acl->AclSize) return false;
        const ACE_HEADER *ace = AceAt(acl, offset);
        if (ace->AceSize < sizeof(ACE_HEADER) || (ace->AceSize & 3) ||
            offset + ace->AceSize > acl->AclSize)
            return false;
        if (!KnownAceType(ace->AceType)) return false;
        // header, mask, then the SID: at least its 8-byte head.
        if (ace->AceSize < 8 + 8) return false;
        const BYTE *sid = (const BYTE *)ace + 8;
        if (!ValidSid(sid) || 8 + SidLength(sid) > ace->AceSize) return false;
        offset += ace->AceSize;
    }
    if (end) *end = offset;
    return true;
}

std::vector<AceView> ViewAces(const ACL *acl) {
    std::vector<AceView> aces;
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (offset + sizeof(ACE_HEADER) > acl->AclSize) break;
        const ACE_HEADER *ace = AceAt(acl, offset);
        AceView view = {ace->AceType, ace->AceFlags, ace->AceSize, 0, ""};
        if (ace->AceSize >= 16 && offset + ace->AceSize <= acl->AclSize) {
            memcpy(&view.mask, (const BYTE *)ace + 4, 4);
            const BYTE *sid = (const BYTE *)ace + 8;
            if (ValidSid(sid) && 8 + SidLength(sid) <= ace->AceSize)
                view.sid = SidTextOf(SidOf(sid));
            else
                view.sid = "(invalid)";
        }
        aces.push_back(view);
        if (ace->AceSize < sizeof(ACE_HEADER)) break;
        offset += ace->AceSize;
    }
    return aces;
}

BOOL AddAce(const char *name, BYTE type, PACL pAcl, DWORD dwAceRevision, DWORD AccessMask,
            PSID pSid) {
    size_t end = 0;
    DWORD error = 0;
    if (type == ACCESS_ALLOWED_ACE_TYPE && Fails(SecurityStep::AddAccessAllowedAce, ERROR_INVALID_ACL))
        error = GetLastError();
    else if (!ValidAcl(pAcl, &end))
        error = ERROR_INVALID_ACL;
    else if (dwAceRevision < MIN_ACL_REVISION || dwAceRevision > MAX_ACL_REVISION)
        error = ERROR_UNKNOWN_REVISION;
    else if (!ValidSid(pSid))
        error = ERROR_INVALID_SID;
    else if (end + 8 + SidLength(pSid) > pAcl->AclSize)
        error = ERROR_ALLOTTED_SPACE_EXCEEDED;
    Log("%s revision=%u mask=0x%X sid=%s -> %d", name, dwAceRevision, AccessMask,
        SidTextOrNull(pSid).c_str(), error ? 0 : 1);
    if (error) return Fail(error);

    BYTE *ace = (BYTE *)pAcl + end;
    WORD size = (WORD)(8 + SidLength(pSid));
    ace[0] = type;
    ace[1] = 0;
    memcpy(ace + 2, &size, 2);
    memcpy(ace + 4, &AccessMask, 4);
    memcpy(ace + 8, pSid, SidLength(pSid));
    pAcl->AceCount++;
    if (dwAceRevision > pAcl->AclRevision) pAcl->AclRevision = (BYTE)dwAceRevision;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- Descriptors.
SECURITY_DESCRIPTOR *Descriptor(PSECURITY_DESCRIPTOR descriptor) {
    return (SECURITY_DESCRIPTOR *)descriptor;
}

// Errors of a descriptor that the setters refuse.
DWORD SetterError(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor) return ERROR_INVALID_PARAMETER;
    SECURITY_DESCRIPTOR *sd = Descriptor(descriptor);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_UNKNOWN_REVISION;
    if (sd->Control & SE_SELF_RELATIVE) return ERROR_INVALID_SECURITY_DESCR;
    return 0;
}

// Why a descriptor cannot be used, 0 when it is well formed.
DWORD DescriptorError(PSECURITY_DESCRIPTOR descriptor, bool needOwnerAndGroup) {
    if (!descriptor) return ERROR_INVALID_SECURITY_DESCR;
    const SECURITY_DESCRIPTOR *sd = Descriptor(descriptor);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_INVALID_SECURITY_DESCR;
    if (sd->Control & SE_SELF_RELATIVE) return ERROR_INVALID_SECURITY_DESCR;
    const void *owner = Resolve(sd->Owner), *group = Resolve(sd->Group);
    if ((sd->Owner && !owner) || (sd->Group && !group)) return ERROR_INVALID_SECURITY_DESCR;
    if (owner && !ValidSid(owner)) return ERROR_INVALID_SECURITY_DESCR;
    if (group && !ValidSid(group)) return ERROR_INVALID_SECURITY_DESCR;
    if (needOwnerAndGroup && (!owner || !group)) return ERROR_INVALID_SECURITY_DESCR;
    if (sd->Control & SE_DACL_PRESENT) {
        if (sd->Dacl && !Resolve(sd->Dacl)) return ERROR_INVALID_SECURITY_DESCR;
        if (sd->Dacl && !ValidAcl((const ACL *)Resolve(sd->Dacl))) return ERROR_INVALID_SECURITY_DESCR;
    } else if (sd->Dacl) {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    if (sd->Control & SE_SACL_PRESENT) {
        if (sd->Sacl && !ValidAcl((const ACL *)Resolve(sd->Sacl))) return ERROR_INVALID_SECURITY_DESCR;
    }
    return 0;
}

// ---- Tokens.
void CloseToken(void *object) { S().tokens.erase((Token *)object); }

HANDLE NewTokenHandle(const Token &source, DWORD access) {
    std::unique_ptr<Token> token(new Token(source));
    token->handleAccess = access;
    Token *object = token.get();
    S().tokens[object] = std::move(token);
    return NewHandle(kTokenKind, object);
}

bool HoldsForAllow(const Token &token, const std::string &sid) {
    if (sid == token.user) return true;
    for (const Group &group : token.groups)
        if (group.sid == sid)
            return (group.attributes & SE_GROUP_ENABLED) &&
                   !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY);
    return false;
}

bool HoldsForDeny(const Token &token, const std::string &sid) {
    if (sid == token.user) return true;
    for (const Group &group : token.groups)
        if (group.sid == sid)
            return (group.attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) != 0;
    return false;
}

ACCESS_MASK MapGeneric(ACCESS_MASK mask, const GENERIC_MAPPING &mapping) {
    if (mask & GENERIC_READ) mask |= mapping.GenericRead;
    if (mask & GENERIC_WRITE) mask |= mapping.GenericWrite;
    if (mask & GENERIC_EXECUTE) mask |= mapping.GenericExecute;
    if (mask & GENERIC_ALL) mask |= mapping.GenericAll;
    return mask & ~(ACCESS_MASK)(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

const ACCESS_MASK kStandardRightsAll = 0x001F0000;
const ACCESS_MASK kSpecificRightsAll = 0x0000FFFF;

// The rights the descriptor grants the token (the descriptor is valid).
ACCESS_MASK GrantedRights(const SECURITY_DESCRIPTOR *sd, const Token &token,
                          const GENERIC_MAPPING &mapping) {
    ACCESS_MASK all = kStandardRightsAll | kSpecificRightsAll;
    const ACL *dacl = (sd->Control & SE_DACL_PRESENT) ? (const ACL *)Resolve(sd->Dacl) : nullptr;
    if (!dacl) return all;

    ACCESS_MASK granted = 0, denied = 0;
    const void *owner = Resolve(sd->Owner);
    if (owner && HoldsForAllow(token, SidOf(owner))) granted |= READ_CONTROL | WRITE_DAC;
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        const ACE_HEADER *ace = AceAt(dacl, offset);
        offset += ace->AceSize;
        if (ace->AceFlags & INHERIT_ONLY_ACE) continue;
        ACCESS_MASK mask;
        memcpy(&mask, (const BYTE *)ace + 4, 4);
        mask = MapGeneric(mask, mapping);
        std::string sid = SidOf((const BYTE *)ace + 8);
        if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE && HoldsForAllow(token, sid))
            granted |= mask & ~denied;
        else if (ace->AceType == ACCESS_DENIED_ACE_TYPE && HoldsForDeny(token, sid))
            denied |= mask & ~granted;
    }
    return granted & ~denied;
}

}  // namespace

// ---- Control.
std::string SidText(PSID sid) { return SidTextOrNull(sid); }

std::string SidBytes(const std::string &text) {
    std::vector<unsigned long long> parts;
    if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-')
        throw std::invalid_argument("not a SID: " + text);
    size_t pos = 2;
    while (pos <= text.size()) {
        size_t next = text.find('-', pos);
        std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("not a SID: " + text);
        parts.push_back(std::stoull(part));
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    if (parts.size() < 2 || parts[0] != SID_REVISION || parts.size() - 2 > SID_MAX_SUB_AUTHORITIES ||
        parts[1] >> 48)
        throw std::invalid_argument("not a SID: " + text);
    std::string bytes(8 + 4 * (parts.size() - 2), '\0');
    bytes[0] = (char)SID_REVISION;
    bytes[1] = (char)(parts.size() - 2);
    for (int i = 0; i < 6; ++i) bytes[2 + i] = (char)((parts[1] >> (8 * (5 - i))) & 0xFF);
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] > 0xFFFFFFFFull) throw std::invalid_argument("not a SID: " + text);
        DWORD sub = (DWORD)parts[i];
        memcpy(&bytes[8 + 4 * (i - 2)], &sub, 4);
    }
    return bytes;
}

void SetTokenGroup(const std::string &sid, GroupState state) {
    std::string bytes = SidBytes(sid);
    std::vector<Group> &groups = S().process.groups;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (it->sid == bytes) {
            if (state == GroupState::Absent)
                groups.erase(it);
            else
                it->attributes = AttributesFor(state);
            return;
        }
    }
    if (state != GroupState::Absent) groups.push_back({bytes, AttributesFor(state)});
}

void SetAdministratorsGroup(GroupState state) { SetTokenGroup(HOST_SID_ADMINISTRATORS, state); }

bool ThreadImpersonates() { return S().impersonating; }

void FailSecurityStep(SecurityStep step, DWORD error) { S().failures[step] = {true, error}; }
void SetAccessCheckPrivileges(int count) { S().accessCheckPrivileges = count < 0 ? 0 : count; }

std::vector<std::string> SecurityCalls(const std::string &prefix) {
    std::vector<std::string> lines;
    for (const std::string &line : S().calls)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

int SecurityCallCount(const std::string &prefix) { return (int)SecurityCalls(prefix).size(); }

DescriptorView ViewDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    DescriptorView view;
    if (!descriptor) return view;
    const SECURITY_DESCRIPTOR *sd = Descriptor(descriptor);
    view.revision = sd->Revision;
    view.control = sd->Control;
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return view;
    view.readable = true;
    const void *owner = Resolve(sd->Owner), *group = Resolve(sd->Group);
    view.owner = owner ? SidTextOrNull(owner) : "";
    view.group = group ? SidTextOrNull(group) : "";
    view.hasSacl = (sd->Control & SE_SACL_PRESENT) != 0;
    view.daclPresent = (sd->Control & SE_DACL_PRESENT) != 0;
    const ACL *dacl = (const ACL *)Resolve(sd->Dacl);
    view.daclNull = view.daclPresent && !dacl;
    if (view.daclPresent && dacl) {
        view.aclRevision = dacl->AclRevision;
        view.aclSize = dacl->AclSize;
        view.aceCount = dacl->AceCount;
        view.aces = ViewAces(dacl);
    }
    return view;
}

PACL DescriptorDacl(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor) return nullptr;
    return (PACL)Resolve(Descriptor(descriptor)->Dacl);
}

PSID DescriptorOwner(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor) return nullptr;
    return (PSID)Resolve(Descriptor(descriptor)->Owner);
}

PSID DescriptorGroup(PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor) return nullptr;
    return (PSID)Resolve(Descriptor(descriptor)->Group);
}

const AccessCheckRecord &LastAccessCheck() { return S().lastCheck; }

void BeforeAccessCheck(std::function<void(PSECURITY_DESCRIPTOR)> action) {
    S().beforeCheck = std::move(action);
}

}  // namespace host

using host::S;
using host::SecurityStep;

// ---- Tokens and impersonation.
BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel) {
    DWORD error = 0;
    if (host::Fails(SecurityStep::ImpersonateSelf, ERROR_BAD_IMPERSONATION_LEVEL))
        error = GetLastError();
    else if (ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation)
        error = ERROR_BAD_IMPERSONATION_LEVEL;
    host::Log("ImpersonateSelf level=%d -> %d", (int)ImpersonationLevel, error ? 0 : 1);
    if (error) return host::Fail(error);

    S().thread = S().process;
    S().thread.impersonation = true;
    S().thread.level = ImpersonationLevel;
    if (!S().impersonating) host::LedgerAcquire("impersonation", host::ImpersonationItem());
    S().impersonating = true;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI RevertToSelf(void) {
    host::Log("RevertToSelf -> 1");
    if (S().impersonating) host::LedgerRelease("impersonation", host::ImpersonationItem());
    S().impersonating = false;
    S().thread = host::Token();
    return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf,
                            PHANDLE TokenHandle) {
    DWORD error = 0;
    const char *which = ThreadHandle == GetCurrentThread() ? "current" : "other";
    if (host::Fails(SecurityStep::OpenThreadToken, ERROR_ACCESS_DENIED))
        error = GetLastError();
    else if (ThreadHandle != GetCurrentThread())
        error = ERROR_INVALID_HANDLE;
    else if (!TokenHandle)
        error = ERROR_INVALID_PARAMETER;
    else if (!S().impersonating)
        error = ERROR_NO_TOKEN;
    if (error) {
        host::Log("OpenThreadToken thread=%s access=0x%X openAsSelf=%d -> 0 error=%u", which,
                  DesiredAccess, OpenAsSelf, error);
        return host::Fail(error);
    }
    host::Log("OpenThreadToken thread=%s access=0x%X openAsSelf=%d -> 1 impersonation", which,
              DesiredAccess, OpenAsSelf);
    *TokenHandle = host::NewTokenHandle(S().thread, DesiredAccess);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    DWORD error = 0;
    const char *which = ProcessHandle == GetCurrentProcess() ? "current" : "other";
    if (host::Fails(SecurityStep::OpenProcessToken, ERROR_ACCESS_DENIED))
        error = GetLastError();
    else if (ProcessHandle != GetCurrentProcess())
        error = ERROR_INVALID_HANDLE;
    else if (!TokenHandle)
        error = ERROR_INVALID_PARAMETER;
    if (error) {
        host::Log("OpenProcessToken process=%s access=0x%X -> 0 error=%u", which, DesiredAccess,
                  error);
        return host::Fail(error);
    }
    host::Log("OpenProcessToken process=%s access=0x%X -> 1 primary", which, DesiredAccess);
    *TokenHandle = host::NewTokenHandle(S().process, DesiredAccess);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- SIDs.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                     BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                     DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4,
                                     DWORD nSubAuthority5, DWORD nSubAuthority6,
                                     DWORD nSubAuthority7, PSID *pSid) {
    DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                     nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
    std::string authority = "null";
    if (pIdentifierAuthority) {
        unsigned long long value = 0;
        for (int i = 0; i < 6; ++i) value = (value << 8) | pIdentifierAuthority->Value[i];
        char text[32];
        if (value >> 32)
            snprintf(text, sizeof text, "0x%012llX", value);
        else
            snprintf(text, sizeof text, "%llu", value);
        authority = text;
    }
    char line[256];
    snprintf(line, sizeof line, "AllocateAndInitializeSid authority=%s count=%u sub=%u,%u,%u,%u,%u,%u,%u,%u",
             authority.c_str(), nSubAuthorityCount, subs[0], subs[1], subs[2], subs[3], subs[4],
             subs[5], subs[6], subs[7]);

    DWORD error = 0;
    if (host::Fails(SecurityStep::AllocateAndInitializeSid, ERROR_NOT_ENOUGH_MEMORY))
        error = GetLastError();
    else if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8)
        error = ERROR_INVALID_PARAMETER;
    if (error) {
        host::Log("%s -> 0 error=%u", line, error);
        return host::Fail(error);
    }
    BYTE *sid = new BYTE[8 + 4 * nSubAuthorityCount];
    sid[0] = SID_REVISION;
    sid[1] = nSubAuthorityCount;
    memcpy(sid + 2, pIdentifierAuthority->Value, 6);
    memcpy(sid + 8, subs, 4 * nSubAuthorityCount);
    host::LedgerAcquire("sid", sid);
    *pSid = sid;
    host::Log("%s -> 1 %s", line, host::SidText(sid).c_str());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid) {
    if (!pSid || !host::LedgerRelease("sid", pSid)) {
        host::Log("FreeSid %p -> not allocated", pSid);
        return pSid;
    }
    host::Log("FreeSid %s -> released", host::SidText(pSid).c_str());
    delete[] (BYTE *)pSid;
    return nullptr;
}

DWORD WINAPI GetLengthSid(PSID pSid) {
    DWORD length = pSid ? host::SidLength(pSid) : 0;
    host::Log("GetLengthSid %s -> %u", host::SidText(pSid).c_str(), length);
    return length;
}


// ---- Lists.
BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
    DWORD error = 0;
    if (host::Fails(SecurityStep::InitializeAcl, ERROR_INVALID_PARAMETER))
        error = GetLastError();
    else if (!pAcl)
        error = ERROR_INVALID_PARAMETER;
    else if (dwAclRevision < MIN_ACL_REVISION || dwAclRevision > MAX_ACL_REVISION)
        error = ERROR_UNKNOWN_REVISION;
    else if (nAclLength < sizeof(ACL))
        error = ERROR_INSUFFICIENT_BUFFER;
    else if (nAclLength > 0xFFFF)
        error = ERROR_INVALID_PARAMETER;
    host::Log("InitializeAcl size=%u revision=%u -> %d", nAclLength, dwAclRevision, error ? 0 : 1);
    if (error) return host::Fail(error);
    pAcl->AclRevision = (BYTE)dwAclRevision;
    pAcl->Sbz1 = 0;
    pAcl->AclSize = (WORD)nAclLength;
    pAcl->AceCount = 0;
    pAcl->Sbz2 = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}


BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
    return host::AddAce("AddAccessAllowedAce", ACCESS_ALLOWED_ACE_TYPE, pAcl, dwAceRevision,
                        AccessMask, pSid);
}

BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
    return host::AddAce("AddAccessDeniedAce", ACCESS_DENIED_ACE_TYPE, pAcl, dwAceRevision,
                        AccessMask, pSid);
}

// ---- Descriptors.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                         DWORD dwRevision) {
    DWORD error = 0;
    if (host::Fails(SecurityStep::InitializeSecurityDescriptor, ERROR_INVALID_PARAMETER))
        error = GetLastError();
    else if (!pSecurityDescriptor)
        error = ERROR_INVALID_PARAMETER;
    else if (dwRevision != SECURITY_DESCRIPTOR_REVISION)
        error = ERROR_UNKNOWN_REVISION;
    host::Log("InitializeSecurityDescriptor revision=%u -> %d", dwRevision, error ? 0 : 1);
    if (error) return host::Fail(error);
    SECURITY_DESCRIPTOR *sd = host::Descriptor(pSecurityDescriptor);
    memset(sd, 0, sizeof *sd);
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                      BOOL bDaclPresent, PACL pDacl, BOOL bDaclDefaulted) {
    DWORD error = 0;
    if (host::Fails(SecurityStep::SetSecurityDescriptorDacl, ERROR_INVALID_SECURITY_DESCR))
        error = GetLastError();
    else
        error = host::SetterError(pSecurityDescriptor);
    host::Log("SetSecurityDescriptorDacl present=%d dacl=%s defaulted=%d -> %d", bDaclPresent,
              pDacl ? "list" : "null", bDaclDefaulted, error ? 0 : 1);
    if (error) return host::Fail(error);
    SECURITY_DESCRIPTOR *sd = host::Descriptor(pSecurityDescriptor);
    sd->Control &= ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    if (bDaclPresent) {
        sd->Control |= SE_DACL_PRESENT;
        if (bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
        sd->Dacl = host::RefOf(pDacl);
    } else {
        sd->Dacl = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                       BOOL bGroupDefaulted) {
    DWORD error = host::SetterError(pSecurityDescriptor);
    host::Log("SetSecurityDescriptorGroup sid=%s defaulted=%d -> %d", host::SidText(pGroup).c_str(),
              bGroupDefaulted, error ? 0 : 1);
    if (error) return host::Fail(error);
    SECURITY_DESCRIPTOR *sd = host::Descriptor(pSecurityDescriptor);
    sd->Group = host::RefOf(pGroup);
    sd->Control &= ~SE_GROUP_DEFAULTED;
    if (bGroupDefaulted) sd->Control |= SE_GROUP_DEFAULTED;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                       BOOL bOwnerDefaulted) {
    DWORD error = host::SetterError(pSecurityDescriptor);
    host::Log("SetSecurityDescriptorOwner sid=%s defaulted=%d -> %d", host::SidText(pOwner).c_str(),
              bOwnerDefaulted, error ? 0 : 1);
    if (error) return host::Fail(error);
    SECURITY_DESCRIPTOR *sd = host::Descriptor(pSecurityDescriptor);
    sd->Owner = host::RefOf(pOwner);
    sd->Control &= ~SE_OWNER_DEFAULTED;
    if (bOwnerDefaulted) sd->Control |= SE_OWNER_DEFAULTED;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
    DWORD error = 0;
    if (host::Fails(SecurityStep::IsValidSecurityDescriptor, ERROR_INVALID_SECURITY_DESCR))
        error = GetLastError();
    else
        error = host::DescriptorError(pSecurityDescriptor, false);
    host::Log("IsValidSecurityDescriptor -> %d", error ? 0 : 1);
    if (error) return host::Fail(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- The access check.
BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR pSecurityDescriptor, HANDLE ClientToken,
                        DWORD DesiredAccess, PGENERIC_MAPPING GenericMapping,
                        PPRIVILEGE_SET PrivilegeSet, LPDWORD PrivilegeSetLength,
                        LPDWORD GrantedAccess, LPBOOL AccessStatus) {
    if (S().beforeCheck) S().beforeCheck(pSecurityDescriptor);

    host::AccessCheckRecord record;
    record.made = true;
    record.descriptor = host::ViewDescriptor(pSecurityDescriptor);
    record.desired = DesiredAccess;
    if (GenericMapping) record.mapping = *GenericMapping;
    if (PrivilegeSetLength) record.privilegeSetLength = *PrivilegeSetLength;
    host::Token *token = (host::Token *)host::HandleObject(ClientToken, host::kTokenKind);
    record.token = !token ? "invalid" : token->impersonation ? "impersonation" : "primary";

    const DWORD needed = 8 + 12 * (DWORD)(S().accessCheckPrivileges > 1 ? S().accessCheckPrivileges : 1);
    DWORD error = 0;
    bool switched = host::Fails(SecurityStep::AccessCheck, ERROR_ACCESS_DENIED);
    if (switched) {
        error = GetLastError();
        if (GrantedAccess) *GrantedAccess = DesiredAccess;
        if (AccessStatus) *AccessStatus = TRUE;
    } else if (!token) {
        error = ERROR_INVALID_HANDLE;
    } else if (!(token->handleAccess & TOKEN_QUERY)) {
        error = ERROR_ACCESS_DENIED;
    } else if (!token->impersonation) {
        error = ERROR_NO_IMPERSONATION_TOKEN;
    } else if (token->level < SecurityIdentification) {
        error = ERROR_BAD_IMPERSONATION_LEVEL;
    } else if (!GenericMapping || !PrivilegeSetLength || !GrantedAccess || !AccessStatus) {
        error = ERROR_INVALID_PARAMETER;
    } else if (DesiredAccess & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) {
        error = ERROR_GENERIC_NOT_MAPPED;
    } else if ((error = host::DescriptorError(pSecurityDescriptor, true)) != 0) {
    } else if (*PrivilegeSetLength < needed) {
        *PrivilegeSetLength = needed;
        error = ERROR_INSUFFICIENT_BUFFER;
    } else if (!PrivilegeSet) {
        error = ERROR_INVALID_PARAMETER;
    }

    char head[160];
    snprintf(head, sizeof head, "AccessCheck token=%s desired=0x%X mapping=%u,%u,%u,%u privileges=%u",
             record.token.c_str(), DesiredAccess, record.mapping.GenericRead,
             record.mapping.GenericWrite, record.mapping.GenericExecute, record.mapping.GenericAll,
             record.privilegeSetLength);
    if (error) {
        record.returned = FALSE;
        record.error = error;
        S().lastCheck = record;
        host::Log("%s -> 0 error=%u", head, error);
        return host::Fail(error);
    }

    const SECURITY_DESCRIPTOR *sd = host::Descriptor(pSecurityDescriptor);
    ACCESS_MASK rights = host::GrantedRights(sd, *token, *GenericMapping);
    ACCESS_MASK wanted = DesiredAccess & ~(ACCESS_MASK)MAXIMUM_ALLOWED;
    BOOL status;
    ACCESS_MASK granted;
    if (DesiredAccess & MAXIMUM_ALLOWED) {
        status = (wanted & ~rights) == 0 && (rights | wanted) != 0;
        granted = status ? (rights | wanted) : 0;
    } else {
        status = wanted != 0 && (wanted & ~rights) == 0;
        granted = status ? wanted : 0;
    }
    memset(PrivilegeSet, 0, needed);
    PrivilegeSet->PrivilegeCount = (DWORD)S().accessCheckPrivileges;
    *GrantedAccess = granted;
    *AccessStatus = status;
    SetLastError(status ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);

    record.returned = TRUE;
    record.error = status ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    record.granted = granted;
    record.status = status;
    S().lastCheck = record;
    host::Log("%s -> 1 granted=0x%X status=%d", head, granted, status);
    return TRUE;
}
