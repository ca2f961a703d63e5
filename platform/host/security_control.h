// Test control of the host security calls: the staged answer of
// AccessCheck, the record of every security call, and the descriptor the
// last AccessCheck was given, as the system built it.  The system's own code
// never includes this header.
//
// The model does not decide access: what Windows decides for a real token
// is for Windows to show.  AccessCheck answers what the test staged (granted
// by default) once its arguments pass the checks Windows makes first: an
// impersonation token (the process token is a primary token:
// ERROR_NO_IMPERSONATION_TOKEN), a valid descriptor with an owner and a
// group (ERROR_INVALID_SECURITY_DESCR), room for a privilege set of 20 bytes
// (ERROR_INSUFFICIENT_BUFFER).  Each step fails where the fault injector
// says (host::FailCall under the function's name); a failing AccessCheck
// still writes a granted access equal to the desired access and an access
// status of TRUE, so that only its result says it failed.
//
// ImpersonateSelf gives the thread an impersonation token; RevertToSelf
// ends it.  OpenThreadToken fails with ERROR_NO_TOKEN while the thread has
// none.  Token handles are "token" handles of the kernel's handle table;
// the thread's impersonation is held in the ledger as kind "impersonation"
// and SIDs from AllocateAndInitializeSid as kind "sid".
#ifndef QUORVEL_HOST_SECURITY_CONTROL_H
#define QUORVEL_HOST_SECURITY_CONTROL_H

#include <string>
#include <vector>

#include "types.h"
#include "security.h"

namespace host {

#define HOST_SID_ADMINISTRATORS "S-1-5-32-544"

// What AccessCheck answers for an impersonation token and a well-formed
// descriptor: granted (the default) or not.
void SetAccessCheckAnswer(bool granted);

bool ThreadImpersonates();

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
// Position of the first call that begins with the prefix, -1 for none.
int SecurityCallIndex(const std::string &prefix);

// ---- The descriptor as AccessCheck was given it.
struct EntryShape {
    BYTE type;
    BYTE flags;
    WORD size;
    DWORD mask;
    std::string sid;
};
struct DescriptorShape {
    bool valid = false;  // what IsValidSecurityDescriptor says of it
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    std::string owner;  // "" when there is none
    std::string group;
    bool daclPresent = false;
    bool daclNull = false;
    BYTE aclRevision = 0;
    WORD aclSize = 0;
    std::vector<EntryShape> entries;
};

// The last AccessCheck: its arguments, the descriptor, what it returned.
struct AccessCheckRecord {
    bool made = false;  // false: AccessCheck has not been called
    DescriptorShape descriptor;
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

}  // namespace host

#endif
