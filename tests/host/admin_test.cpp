// The administrator check against the host security model, and the model's
// own access check where the check relies on it.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "fixture.h"
#include "platform/host/control.h"
#include "platform/host/security_control.h"

namespace {

bool Called(const std::string &prefix) { return host::SecurityCallCount(prefix) > 0; }

std::string CallList() {
    std::string text;
    for (const std::string &line : host::SecurityCalls()) text += "  " + line + "\n";
    return text;
}

// Every test ends with the thread back on its own token and everything
// released (the shared fixture checks the ledger).
class AdminTest : public HostTest {
protected:
    void TearDown() override {
        EXPECT_FALSE(host::ThreadImpersonates()) << CallList();
        HostTest::TearDown();
    }
};

// ---- The answer for each state of the Administrators group.

struct TokenCase {
    const char *name;
    host::GroupState administrators;
    bool admin;
};

class AdminTokenTest : public AdminTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(AdminTokenTest, AnswersWhatAccessCheckDecides) {
    const TokenCase &c = GetParam();
    host::SetAdministratorsGroup(c.administrators);

    int result = IsUserAdmin();

    EXPECT_EQ(result != 0, c.admin) << CallList();
    // Every answer, no as well as yes, comes from a check that was made
    // with the thread's impersonation token.
    const host::AccessCheckRecord &check = host::LastAccessCheck();
    ASSERT_TRUE(check.made) << CallList();
    EXPECT_EQ(check.token, "impersonation");
    EXPECT_TRUE(check.returned) << "error " << check.error;
    EXPECT_EQ(check.status != 0, c.admin);
    EXPECT_EQ(check.granted, c.admin ? 1u : 0u);
    EXPECT_EQ(host::SecurityCallCount("RevertToSelf"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, AdminTokenTest,
    ::testing::Values(TokenCase{"Enabled", host::GroupState::Enabled, true},
                      TokenCase{"NotAMember", host::GroupState::Absent, false},
                      TokenCase{"NotEnabled", host::GroupState::NotEnabled, false},
                      TokenCase{"DenyOnly", host::GroupState::DenyOnly, false}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return std::string(info.param.name); });

// ---- What the check builds and asks.

TEST_F(AdminTest, AsksWithOneEntryForAdministratorsOnly) {
    ASSERT_NE(IsUserAdmin(), 0) << CallList();

    const host::AccessCheckRecord &check = host::LastAccessCheck();
    ASSERT_TRUE(check.made);
    EXPECT_EQ(check.desired, 1u);
    EXPECT_EQ(check.mapping.GenericRead, 1u);
    EXPECT_EQ(check.mapping.GenericWrite, 2u);
    EXPECT_EQ(check.mapping.GenericExecute, 0u);
    EXPECT_EQ(check.mapping.GenericAll, 3u);
    EXPECT_EQ(check.privilegeSetLength, 20u);

    const host::DescriptorView &sd = check.descriptor;
    ASSERT_TRUE(sd.readable);
    EXPECT_EQ(sd.revision, SECURITY_DESCRIPTOR_REVISION);
    // Absolute, DACL present, nothing defaulted, no SACL.
    EXPECT_EQ(sd.control, SE_DACL_PRESENT);
    EXPECT_FALSE(sd.hasSacl);
    EXPECT_EQ(sd.owner, HOST_SID_ADMINISTRATORS);
    EXPECT_EQ(sd.group, HOST_SID_ADMINISTRATORS);
    EXPECT_TRUE(sd.daclPresent);
    EXPECT_FALSE(sd.daclNull);
    EXPECT_EQ(sd.aclRevision, ACL_REVISION);
    EXPECT_EQ(sd.aclSize, 32);
    EXPECT_EQ(sd.aceCount, 1);
    ASSERT_EQ(sd.aces.size(), 1u);
    EXPECT_EQ(sd.aces[0].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(sd.aces[0].flags, 0);
    EXPECT_EQ(sd.aces[0].size, 24);
    EXPECT_EQ(sd.aces[0].mask, 3u);
    EXPECT_EQ(sd.aces[0].sid, HOST_SID_ADMINISTRATORS);
}

TEST_F(AdminTest, CallsThePlatformWithItsArgumentsInOrder) {
    ASSERT_NE(IsUserAdmin(), 0);

    const std::vector<std::string> expected = {
        "ImpersonateSelf level=2 -> 1",
        "OpenThreadToken thread=current access=0x8 openAsSelf=0 -> 1 impersonation",
        "AllocateAndInitializeSid authority=5 count=2 sub=32,544,0,0,0,0,0,0 -> 1 S-1-5-32-544",
        "InitializeSecurityDescriptor revision=1 -> 1",
        "GetLengthSid S-1-5-32-544 -> 16",
        "InitializeAcl size=32 revision=2 -> 1",
        "AddAccessAllowedAce revision=2 mask=0x3 sid=S-1-5-32-544 -> 1",
        "SetSecurityDescriptorDacl present=1 dacl=list defaulted=0 -> 1",
        "SetSecurityDescriptorGroup sid=S-1-5-32-544 defaulted=0 -> 1",
        "SetSecurityDescriptorOwner sid=S-1-5-32-544 defaulted=0 -> 1",
        "IsValidSecurityDescriptor -> 1",
        "AccessCheck token=impersonation desired=0x1 mapping=1,2,0,3 privileges=20 -> 1 granted=0x1 status=1",
        "RevertToSelf -> 1",
        "FreeSid S-1-5-32-544 -> released",
    };
    EXPECT_EQ(host::SecurityCalls(), expected);
}

// The answer follows the descriptor that AccessCheck is given: altering
// the built descriptor just before the check changes it.  This is what
// makes the entry's SID, mask and revision and the DACL itself matter.
struct TamperCase {
    const char *name;
    host::GroupState administrators;
    const char *usersGroup;  // "enabled" or "absent"
    std::function<void(PSECURITY_DESCRIPTOR)> tamper;
    bool admin;
    bool checkMade;  // AccessCheck returned nonzero
};

BYTE *FirstAce(PSECURITY_DESCRIPTOR sd) { return (BYTE *)host::DescriptorDacl(sd) + sizeof(ACL); }

void SetAceSidRid(PSECURITY_DESCRIPTOR sd, DWORD rid) {
    // S-1-5-32-rid: the second sub-authority lies 8 + 8 + 4 bytes into the entry.
    memcpy(FirstAce(sd) + 20, &rid, 4);
}

class AdminTamperTest : public AdminTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(AdminTamperTest, AnswerFollowsTheDescriptor) {
    const TamperCase &c = GetParam();
    host::SetAdministratorsGroup(c.administrators);
    host::SetTokenGroup(HOST_SID_USERS, std::string(c.usersGroup) == "enabled"
                                            ? host::GroupState::Enabled
                                            : host::GroupState::Absent);
    host::BeforeAccessCheck(c.tamper);

    int result = IsUserAdmin();

    EXPECT_EQ(result != 0, c.admin) << CallList();
    EXPECT_EQ(host::LastAccessCheck().returned != 0, c.checkMade)
        << "error " << host::LastAccessCheck().error;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptor, AdminTamperTest,
    ::testing::Values(
        TamperCase{"Untouched", host::GroupState::Enabled, "absent", [](PSECURITY_DESCRIPTOR) {},
                   true, true},
        TamperCase{"EntryForGuests", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) { SetAceSidRid(sd, DOMAIN_ALIAS_RID_GUESTS); },
                   false, true},
        TamperCase{"EntryForUsersWhoAreEnabled", host::GroupState::Absent, "enabled",
                   [](PSECURITY_DESCRIPTOR sd) { SetAceSidRid(sd, DOMAIN_ALIAS_RID_USERS); },
                   true, true},
        TamperCase{"MaskWithoutBitZero", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) {
                       DWORD mask = 2;
                       memcpy(FirstAce(sd) + 4, &mask, 4);
                   },
                   false, true},
        TamperCase{"GenericReadMappedToBitZero", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) {
                       DWORD mask = GENERIC_READ;
                       memcpy(FirstAce(sd) + 4, &mask, 4);
                   },
                   true, true},
        TamperCase{"EntryTurnedIntoDenial", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) { FirstAce(sd)[0] = ACCESS_DENIED_ACE_TYPE; },
                   false, true},
        // Without a DACL everyone is granted everything: a check that did not
        // set it would let in a user who is not an administrator.
        TamperCase{"NoDaclLetsEveryoneIn", host::GroupState::Absent, "absent",
                   [](PSECURITY_DESCRIPTOR sd) {
                       ((SECURITY_DESCRIPTOR *)sd)->Control &= ~SE_DACL_PRESENT;
                       ((SECURITY_DESCRIPTOR *)sd)->Dacl = 0;
                   },
                   true, true},
        TamperCase{"AclRevisionOne", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) { host::DescriptorDacl(sd)->AclRevision = 1; },
                   false, false},
        TamperCase{"SidRevisionTwo", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) { FirstAce(sd)[8] = 2; }, false, false},
        TamperCase{"DescriptorRevisionTwo", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) { ((SECURITY_DESCRIPTOR *)sd)->Revision = 2; },
                   false, false},
        TamperCase{"NoOwner", host::GroupState::Enabled, "absent",
                   [](PSECURITY_DESCRIPTOR sd) { ((SECURITY_DESCRIPTOR *)sd)->Owner = 0; }, false,
                   false}),
    [](const ::testing::TestParamInfo<TamperCase> &info) { return std::string(info.param.name); });

// ---- A failure at each step.

struct FailureCase {
    const char *name;
    std::function<void()> stage;
    std::vector<std::string> called;     // call-record prefixes that must appear
    std::vector<std::string> notCalled;  // and those that must not
};

class AdminFailureTest : public AdminTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AdminFailureTest, AnswersNoAndReleasesEverything) {
    const FailureCase &c = GetParam();
    // An administrator: without the failure the answer would be yes.
    host::SetAdministratorsGroup(host::GroupState::Enabled);
    c.stage();

    EXPECT_EQ(IsUserAdmin(), 0) << CallList();

    for (const std::string &prefix : c.called) EXPECT_TRUE(Called(prefix)) << prefix << "\n" << CallList();
    for (const std::string &prefix : c.notCalled)
        EXPECT_FALSE(Called(prefix)) << prefix << "\n" << CallList();
    EXPECT_EQ(host::SecurityCallCount("RevertToSelf"), 1);
    EXPECT_FALSE(host::ThreadImpersonates());
}

using host::SecurityStep;

INSTANTIATE_TEST_SUITE_P(
    Steps, AdminFailureTest,
    ::testing::Values(
        // Without an impersonation token the thread has none, and the process
        // token that is tried instead is a primary token, which AccessCheck
        // refuses.
        FailureCase{"ImpersonateSelf",
                    [] { host::FailSecurityStep(SecurityStep::ImpersonateSelf); },
                    {"OpenThreadToken thread=current access=0x8 openAsSelf=0 -> 0 error=1008",
                     "OpenProcessToken process=current access=0x8 -> 1 primary",
                     "AccessCheck token=primary desired=0x1 mapping=1,2,0,3 privileges=20 -> 0 error=1309"},
                    {}},
        FailureCase{"OpenThreadTokenNoToken",
                    [] { host::FailSecurityStep(SecurityStep::OpenThreadToken, ERROR_NO_TOKEN); },
                    {"OpenProcessToken process=current access=0x8 -> 1",
                     "AccessCheck token=primary", "FreeSid"},
                    {}},
        FailureCase{"OpenThreadTokenOtherError",
                    [] { host::FailSecurityStep(SecurityStep::OpenThreadToken, ERROR_ACCESS_DENIED); },
                    {"OpenThreadToken"},
                    {"OpenProcessToken", "AllocateAndInitializeSid"}},
        FailureCase{"OpenProcessToken",
                    [] {
                        host::FailSecurityStep(SecurityStep::ImpersonateSelf);
                        host::FailSecurityStep(SecurityStep::OpenProcessToken);
                    },
                    {"OpenProcessToken"},
                    {"AllocateAndInitializeSid"}},
        FailureCase{"AllocateAndInitializeSid",
                    [] { host::FailSecurityStep(SecurityStep::AllocateAndInitializeSid); },
                    {"AllocateAndInitializeSid"},
                    {"InitializeSecurityDescriptor", "FreeSid"}},
        FailureCase{"DescriptorBlock", [] { host::FailLocalAllocAt(1); },
                    {"AllocateAndInitializeSid", "FreeSid"},
                    {"InitializeSecurityDescriptor"}},
        FailureCase{"InitializeSecurityDescriptor",
                    [] { host::FailSecurityStep(SecurityStep::InitializeSecurityDescriptor); },
                    {"InitializeSecurityDescriptor"},
                    {"InitializeAcl"}},
        FailureCase{"ListBlock", [] { host::FailLocalAllocAt(2); },
                    {"GetLengthSid"},
                    {"InitializeAcl"}},
        FailureCase{"InitializeAcl", [] { host::FailSecurityStep(SecurityStep::InitializeAcl); },
                    {"InitializeAcl"},
                    {"AddAccessAllowedAce"}},
        FailureCase{"AddAccessAllowedAce",
                    [] { host::FailSecurityStep(SecurityStep::AddAccessAllowedAce); },
                    {"AddAccessAllowedAce"},
                    {"SetSecurityDescriptorDacl"}},
        FailureCase{"SetSecurityDescriptorDacl",
                    [] { host::FailSecurityStep(SecurityStep::SetSecurityDescriptorDacl); },
                    {"SetSecurityDescriptorDacl"},
                    {"IsValidSecurityDescriptor", "AccessCheck"}},
        FailureCase{"IsValidSecurityDescriptor",
                    [] { host::FailSecurityStep(SecurityStep::IsValidSecurityDescriptor); },
                    {"IsValidSecurityDescriptor"},
                    {"AccessCheck"}},
        // A failing AccessCheck here still writes status TRUE: only its
        // result may count.
        FailureCase{"AccessCheck", [] { host::FailSecurityStep(SecurityStep::AccessCheck); },
                    {"AccessCheck token=impersonation"},
                    {}},
        FailureCase{"AccessCheckNeedsMorePrivilegeRoom", [] { host::SetAccessCheckPrivileges(2); },
                    {"AccessCheck token=impersonation desired=0x1 mapping=1,2,0,3 privileges=20 -> 0 error=122"},
                    {}}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// ---- The host model's AccessCheck on descriptors built directly, for
// the rules the check above relies on.

class HostAccessCheckTest : public AdminTest {
protected:
    // A descriptor owned by Administrators over a list of up to four
    // entries, built with the host's own functions.
    void Build(const std::vector<std::pair<BYTE, std::string>> &entries, DWORD mask = 1) {
        sids_.clear();
        for (const auto &entry : entries) sids_.push_back(host::SidBytes(entry.second));
        owner_ = host::SidBytes(HOST_SID_ADMINISTRATORS);
        ASSERT_TRUE(InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(InitializeAcl((PACL)acl_, sizeof acl_, ACL_REVISION));
        for (size_t i = 0; i < entries.size(); ++i) {
            PSID sid = (PSID)sids_[i].data();
            if (entries[i].first == ACCESS_ALLOWED_ACE_TYPE)
                ASSERT_TRUE(AddAccessAllowedAce((PACL)acl_, ACL_REVISION, mask, sid));
            else
                ASSERT_TRUE(AddAccessDeniedAce((PACL)acl_, ACL_REVISION, mask, sid));
        }
        ASSERT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, (PACL)acl_, FALSE));
        SetSecurityDescriptorOwner(&sd_, (PSID)owner_.data(), FALSE);
        SetSecurityDescriptorGroup(&sd_, (PSID)owner_.data(), FALSE);
    }

    // Runs AccessCheck with an impersonation token; false when it fails.
    bool Check(DWORD desired, BOOL *status, DWORD *error, DWORD privilegeLength = 20,
               bool impersonation = true) {
        HANDLE token = NULL;
        if (impersonation) {
            EXPECT_TRUE(ImpersonateSelf(SecurityImpersonation));
            EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
        } else {
            EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        }
        GENERIC_MAPPING mapping = {1, 2, 0, 3};
        BYTE privileges[64] = {0};
        DWORD granted = 0xDEAD;
        *status = 99;
        BOOL made = AccessCheck(&sd_, token, desired, &mapping, (PPRIVILEGE_SET)privileges,
                                &privilegeLength, &granted, status);
        *error = GetLastError();
        if (made) {
            EXPECT_EQ(granted, *status ? desired : 0u);
        }
        RevertToSelf();
        CloseHandle(token);
        return made != 0;
    }

    SECURITY_DESCRIPTOR sd_;
    alignas(4) BYTE acl_[8 + 4 * 24];
    std::vector<std::string> sids_;
    std::string owner_;
};

TEST_F(HostAccessCheckTest, EntriesApplyInOrderToHeldGroupsOnly) {
    const BYTE allow = ACCESS_ALLOWED_ACE_TYPE, deny = ACCESS_DENIED_ACE_TYPE;
    struct Case {
        const char *name;
        std::vector<std::pair<BYTE, std::string>> entries;
        host::GroupState guests;
        bool granted;
    } cases[] = {
        {"allowed to an enabled group", {{allow, HOST_SID_USERS}}, host::GroupState::Absent, true},
        {"allowed to an absent group", {{allow, HOST_SID_GUESTS}}, host::GroupState::Absent, false},
        {"allowed to a group not enabled", {{allow, HOST_SID_GUESTS}}, host::GroupState::NotEnabled, false},
        {"allowed to a deny-only group", {{allow, HOST_SID_GUESTS}}, host::GroupState::DenyOnly, false},
        {"denied to a deny-only group first", {{deny, HOST_SID_GUESTS}, {allow, HOST_SID_USERS}},
         host::GroupState::DenyOnly, false},
        {"denied to a group not enabled", {{deny, HOST_SID_GUESTS}, {allow, HOST_SID_USERS}},
         host::GroupState::NotEnabled, true},
        {"allowed before denied", {{allow, HOST_SID_USERS}, {deny, HOST_SID_EVERYONE}},
         host::GroupState::Absent, true},
        {"empty list", {}, host::GroupState::Absent, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::SetTokenGroup(HOST_SID_GUESTS, c.guests);
        Build(c.entries);
        BOOL status;
        DWORD error;
        ASSERT_TRUE(Check(1, &status, &error)) << error;
        EXPECT_EQ(status != 0, c.granted);
        EXPECT_EQ(error, c.granted ? (DWORD)ERROR_SUCCESS : (DWORD)ERROR_ACCESS_DENIED);
    }
}

TEST_F(HostAccessCheckTest, RefusesToCheckWhatItCannot) {
    struct Case {
        const char *name;
        std::function<void(SECURITY_DESCRIPTOR *)> alter;
        DWORD desired;
        DWORD privilegeLength;
        bool impersonation;
        DWORD error;
    } cases[] = {
        {"primary token", [](SECURITY_DESCRIPTOR *) {}, 1, 20, false, ERROR_NO_IMPERSONATION_TOKEN},
        {"privilege set too short", [](SECURITY_DESCRIPTOR *) {}, 1, 19, true, ERROR_INSUFFICIENT_BUFFER},
        {"generic right asked for", [](SECURITY_DESCRIPTOR *) {}, GENERIC_READ, 20, true,
         ERROR_GENERIC_NOT_MAPPED},
        {"no group", [](SECURITY_DESCRIPTOR *sd) { sd->Group = 0; }, 1, 20, true,
         ERROR_INVALID_SECURITY_DESCR},
        {"self-relative", [](SECURITY_DESCRIPTOR *sd) { sd->Control |= SE_SELF_RELATIVE; }, 1, 20,
         true, ERROR_INVALID_SECURITY_DESCR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build({{ACCESS_ALLOWED_ACE_TYPE, HOST_SID_USERS}});
        c.alter(&sd_);
        BOOL status;
        DWORD error;
        EXPECT_FALSE(Check(c.desired, &status, &error, c.privilegeLength, c.impersonation));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(HostAccessCheckTest, ListKeepsItsByteLayoutAndItsBounds) {
    std::string admins = host::SidBytes(HOST_SID_ADMINISTRATORS);
    PSID sid = (PSID)admins.data();
    ASSERT_EQ(GetLengthSid(sid), 16u);

    alignas(4) BYTE list[32];
    memset(list, 0xCC, sizeof list);
    ASSERT_TRUE(InitializeAcl((PACL)list, sizeof list, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce((PACL)list, ACL_REVISION, 3, sid));
    const BYTE expected[32] = {2, 0, 32, 0, 1, 0, 0, 0,            // list header
                               0, 0, 24, 0, 3, 0, 0, 0,            // entry header and mask
                               1, 2, 0, 0, 0, 0, 0, 5,             // SID head
                               32, 0, 0, 0, 0x20, 0x02, 0, 0};     // 32, 544
    EXPECT_EQ(memcmp(list, expected, sizeof list), 0);

    // A second entry does not fit in the 32 bytes.
    EXPECT_FALSE(AddAccessAllowedAce((PACL)list, ACL_REVISION, 3, sid));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALLOTTED_SPACE_EXCEEDED);
    EXPECT_EQ(((PACL)list)->AceCount, 1);
    // List revisions run from 2 to 4; descriptors have revision 1 only.
    EXPECT_FALSE(InitializeAcl((PACL)list, sizeof list, 1));
    EXPECT_FALSE(InitializeAcl((PACL)list, sizeof list, 5));
    EXPECT_FALSE(InitializeSecurityDescriptor((PSECURITY_DESCRIPTOR)list, 2));
}

}  // namespace
