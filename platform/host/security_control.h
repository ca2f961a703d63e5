// Test control of the host security model: the process token, the thread's
// impersonation, failure switches, the record of every security call and
// what the last AccessCheck saw.  The system's own code never includes this
// header.
//
// The process token is a primary token with a user SID and a list of groups,
// each enabled, present but not enabled, or held for deny only.  At reset
// the user is S-1-5-21-1000-2000-3000-1001 and the groups Everyone
// (S-1-1-0), Users (S-1-5-32-545) and Administrators (S-1-5-32-544) are all
// enabled: an elevated administrator.
//
// ImpersonateSelf gives the thread an impersonation token that copies the
// process token at that moment; RevertToSelf ends it.  OpenThreadToken fails
// with ERROR_NO_TOKEN while the thread has no token.  Token handles are
// "token" handles of the kernel's handle table; the thread's impersonation
// is held in the ledger as kind "impersonation" and SIDs from
// AllocateAndInitializeSid as kind "sid".
//
// AccessCheck evaluates the descriptor it is given: revision 1, absolute
// form, an owner and a group, valid SIDs and a valid list of revision 2 or 4
// whose entries are access-allowed or access-denied entries.  Generic rights
// in the entries are mapped with the mapping given.  An allowed entry
// applies when the token's user is its SID or the token holds its SID
// enabled and not for deny only; a denied entry applies to enabled and
// deny-only groups alike.  Entries are taken in order.  A descriptor without
// a DACL, or with a null DACL, grants everything.  The owner is granted
// READ_CONTROL and WRITE_DAC implicitly.  The token must be an impersonation
// token (else ERROR_NO_IMPERSONATION_TOKEN), at least at identification
// level, opened with TOKEN_QUERY.
#ifndef QUORVEL_HOST_SECURITY_CONTROL_H
#define QUORVEL_HOST_SECURITY_CONTROL_H

#include <functional>
#include <string>
#include <vector>

#include "types.h"
#include "security.h"

namespace host {

// ---- SIDs in their text form "S-1-5-32-544".
std::string SidText(PSID sid);
// The SID bytes for a text form; throws std::invalid_argument when it is
// not one.
std::string SidBytes(const std::string &text);

#define HOST_SID_EVERYONE "S-1-1-0"
#define HOST_SID_USERS "S-1-5-32-545"
#define HOST_SID_ADMINISTRATORS "S-1-5-32-544"
#define HOST_SID_GUESTS "S-1-5-32-546"

// ---- The process token.
enum class GroupState { Enabled, NotEnabled, DenyOnly, Absent };
// Adds, changes or (Absent) removes a group of the process token.
void SetTokenGroup(const std::string &sid, GroupState state);
void SetAdministratorsGroup(GroupState state);

// ---- The thread.
bool ThreadImpersonates();

// ---- Failure switches, all cleared by ResetAll.  The step fails every
// time it is called, with the error given (0: the step's usual error).
// OpenThreadToken may be given ERROR_NO_TOKEN even while the thread has a
// token.  A failing AccessCheck still writes a granted access equal to the
// desired access and an access status of TRUE, so that only its result says
// it failed.
enum class SecurityStep {
    ImpersonateSelf,
    OpenThreadToken,
    OpenProcessToken,
    AllocateAndInitializeSid,
    InitializeSecurityDescriptor,
    InitializeAcl,
    AddAccessAllowedAce,
    SetSecurityDescriptorDacl,
    IsValidSecurityDescriptor,
    AccessCheck,
};
void FailSecurityStep(SecurityStep step, DWORD error = 0);
// Number of privileges that AccessCheck reports in its privilege set (0 by
// default).  The privilege set needs 8 bytes plus 12 for each privilege,
// and never less than 20; a shorter length fails with
// ERROR_INSUFFICIENT_BUFFER and the length needed written back.
void SetAccessCheckPrivileges(int count);

// ---- What the system called.  One line per call, such as
//   "ImpersonateSelf level=2 -> 1"
//   "OpenThreadToken thread=current access=0x8 openAsSelf=0 -> 1 impersonation"
//   "OpenThreadToken thread=current access=0x8 openAsSelf=0 -> 0 error=1008"
//   "OpenProcessToken process=current access=0x8 -> 1 primary"
//   "AllocateAndInitializeSid authority=5 count=2 sub=32,544,0,0,0,0,0,0 -> 1 S-1-5-32-544"
//   "GetLengthSid S-1-5-32-544 -> 16"
//   "InitializeSecurityDescriptor revision=1 -> 1"
//   "InitializeAcl size=32 revision=2 -> 1"
//   "AddAccessAllowedAce revision=2 mask=0x3 sid=S-1-5-32-544 -> 1"
//   "SetSecurityDescriptorDacl present=1 dacl=list defaulted=0 -> 1"   (dacl=null without one)
//   "SetSecurityDescriptorGroup sid=S-1-5-32-544 defaulted=0 -> 1"
//   "SetSecurityDescriptorOwner sid=S-1-5-32-544 defaulted=0 -> 1"
//   "IsValidSecurityDescriptor -> 1"
//   "AccessCheck token=impersonation desired=0x1 mapping=1,2,0,3 privileges=20 -> 1 granted=0x1 status=1"
//   "AccessCheck token=primary desired=0x1 mapping=1,2,0,3 privileges=20 -> 0 error=1309"
//   "RevertToSelf -> 1"
//   "FreeSid S-1-5-32-544 -> released"
// The lines that begin with the prefix, in call order.
std::vector<std::string> SecurityCalls(const std::string &prefix = "");
int SecurityCallCount(const std::string &prefix);

// ---- The descriptor as the host layer reads it.
struct AceView {
    BYTE type;
    BYTE flags;
    WORD size;
    DWORD mask;
    std::string sid;
};
struct DescriptorView {
    bool readable = false;  // false: no descriptor, or its revision is not 1
    BYTE revision = 0;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    std::string owner;  // "" when there is none
    std::string group;
    bool hasSacl = false;
    bool daclPresent = false;
    bool daclNull = false;
    BYTE aclRevision = 0;
    WORD aclSize = 0;
    WORD aceCount = 0;
    std::vector<AceView> aces;  // as far as they lie within the list
};
DescriptorView ViewDescriptor(PSECURITY_DESCRIPTOR descriptor);
// The list and SIDs a descriptor refers to (null when it has none).
PACL DescriptorDacl(PSECURITY_DESCRIPTOR descriptor);
PSID DescriptorOwner(PSECURITY_DESCRIPTOR descriptor);
PSID DescriptorGroup(PSECURITY_DESCRIPTOR descriptor);

// ---- The last AccessCheck: its arguments, the descriptor as it was when
// the check ran, and what it returned.
struct AccessCheckRecord {
    bool made = false;  // false: AccessCheck has not been called
    DescriptorView descriptor;
    std::string token;  // "impersonation", "primary" or "invalid"
    DWORD desired = 0;
    GENERIC_MAPPING mapping = {0, 0, 0, 0};
    DWORD privilegeSetLength = 0;
    BOOL returned = FALSE;
    DWORD error = 0;
    DWORD granted = 0;
    BOOL status = FALSE;
};
const AccessCheckRecord &LastAccessCheck();

// Runs the action on the descriptor at the start of each AccessCheck,
// before anything is examined (an empty function removes it).
void BeforeAccessCheck(std::function<void(PSECURITY_DESCRIPTOR)> action);

}  // namespace host

#endif
