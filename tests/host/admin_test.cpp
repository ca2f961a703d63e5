// The administrator check: what it builds and asks, the order of the calls
// that matters, and its answer on every failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "fault_loop.h"
#include "fixture.h"
#include "platform/host/security_control.h"

namespace {

std::string CallList() {
    std::string text;
    for (const std::string &line : host::SecurityCalls()) text += "  " + line + "\n";
    return text;
}

// Every test ends with the thread back on its own token and everything
// released (the shared listener checks the ledger).
class AdminTest : public HostTest {
protected:
    void TearDown() override {
        EXPECT_FALSE(host::ThreadImpersonates()) << CallList();
        HostTest::TearDown();
    }
};

// Impersonation first, so that the token opened is the thread's own; the
// thread reverts once, after the check; the SID is freed last.
void ExpectTheOrderThatMatters() {
    int impersonate = host::SecurityCallIndex("ImpersonateSelf");
    int open = host::SecurityCallIndex("OpenThreadToken");
    int revert = host::SecurityCallIndex("RevertToSelf");
    ASSERT_EQ(impersonate, 0) << CallList();
    if (open >= 0) {
        EXPECT_LT(impersonate, open) << CallList();
    }
    EXPECT_EQ(host::SecurityCallCount("RevertToSelf"), 1) << CallList();
    int check = host::SecurityCallIndex("AccessCheck");
    if (check >= 0) {
        EXPECT_LT(check, revert) << CallList();
    }
    // After the revert only the release of the SID may follow.
    std::vector<std::string> calls = host::SecurityCalls();
    for (size_t i = revert + 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].rfind("FreeSid", 0), 0u) << CallList();
    // The SID is freed exactly when it was allocated.
    EXPECT_EQ(host::SecurityCallCount("FreeSid S-1-5-32-544 -> released"),
              host::SecurityCallCount("AllocateAndInitializeSid authority=5 count=2 sub=32,544,0,0,0,0,0,0 -> 1"))
        << CallList();
    EXPECT_FALSE(host::ThreadImpersonates());
}

// ---- The answer is what AccessCheck decides for the thread's token.

TEST_F(AdminTest, AnswersWhatAccessCheckDecides) {
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        host::ResetAll();
        host::SetAccessCheckAnswer(granted);

        int result = IsUserAdmin();

        EXPECT_EQ(result != 0, granted) << CallList();
        const host::AccessCheckRecord &check = host::LastAccessCheck();
        ASSERT_TRUE(check.made) << CallList();
        EXPECT_EQ(check.token, "impersonation");
        EXPECT_TRUE(check.returned) << "error " << check.error;
        ExpectTheOrderThatMatters();
    }
}

// ---- What the check builds and asks.

TEST_F(AdminTest, AsksWithOneEntryForAdministratorsOnly) {
    ASSERT_NE(IsUserAdmin(), 0) << CallList();

    const host::AccessCheckRecord &check = host::LastAccessCheck();
    ASSERT_TRUE(check.made);
    // One right asked for, which only read and all map to.
    ASSERT_NE(check.desired, 0u);
    EXPECT_EQ(check.desired & (check.desired - 1), 0u) << "one bit";
    EXPECT_EQ(check.mapping.GenericRead & check.desired, check.desired);
    EXPECT_EQ(check.mapping.GenericAll & check.desired, check.desired);
    EXPECT_EQ(check.mapping.GenericWrite & check.desired, 0u);
    EXPECT_EQ(check.mapping.GenericExecute & check.desired, 0u);
    // Room for one privilege.
    EXPECT_EQ(check.privilegeSetLength, sizeof(PRIVILEGE_SET));

    const host::DescriptorShape &sd = check.descriptor;
    ASSERT_TRUE(sd.valid);
    // Absolute, DACL present, nothing defaulted, no SACL.
    EXPECT_EQ(sd.control, SE_DACL_PRESENT);
    EXPECT_EQ(sd.owner, HOST_SID_ADMINISTRATORS);
    EXPECT_EQ(sd.group, HOST_SID_ADMINISTRATORS);
    EXPECT_TRUE(sd.daclPresent);
    // A null DACL would let everyone in.
    EXPECT_FALSE(sd.daclNull);
    EXPECT_EQ(sd.aclRevision, ACL_REVISION);
    ASSERT_EQ(sd.entries.size(), 1u);
    EXPECT_EQ(sd.entries[0].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(sd.entries[0].flags, 0);
    EXPECT_EQ(sd.entries[0].sid, HOST_SID_ADMINISTRATORS);
    // The entry is its header and mask with the SID in place of SidStart,
    // and the list is sized for exactly that one entry.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = NULL;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &admins));
    const int sidLength = static_cast<int>(GetLengthSid(admins));
    FreeSid(admins);
    EXPECT_EQ(sd.entries[0].size, static_cast<int>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + sidLength);
    EXPECT_EQ(sd.aclSize, static_cast<int>(sizeof(ACL)) + sd.entries[0].size);
    // The entry allows the access asked for, and all that all maps to.
    EXPECT_EQ(sd.entries[0].mask & check.desired, check.desired);
    EXPECT_EQ(sd.entries[0].mask, check.mapping.GenericAll);
}

// ---- A failure at each call: the answer is no, the thread reverts and
// everything is released.

void ExpectNoAfterFailure(const Fault &fault, int result) {
    // An administrator: without the failure the answer would be yes.
    EXPECT_EQ(result, 0) << CallList();
    ExpectTheOrderThatMatters();
    const host::AccessCheckRecord &check = host::LastAccessCheck();
    if (fault.function == "ImpersonateSelf") {
        // Without an impersonation the thread has no token; the process
        // token that is tried instead is a primary token, which AccessCheck
        // refuses.
        EXPECT_EQ(host::SecurityCallCount("OpenThreadToken thread=current access=0x8 openAsSelf=0 -> 0 error=1008"), 1)
            << CallList();
        EXPECT_EQ(host::SecurityCallCount("OpenProcessToken process=current access=0x8 -> 1 primary"), 1);
        EXPECT_EQ(check.token, "primary");
        EXPECT_EQ(check.error, (DWORD)ERROR_NO_IMPERSONATION_TOKEN);
    } else if (fault.function == "AccessCheck") {
        // A failing AccessCheck here still wrote status TRUE: only its
        // result may count.
        EXPECT_TRUE(check.made);
        EXPECT_FALSE(check.returned);
    } else {
        // No check is asked on what was not built.
        EXPECT_FALSE(check.made) << CallList();
    }
    if (fault.function != "LocalAlloc") {
        // After the failed step only the clean-up follows.
        std::vector<std::string> calls = host::SecurityCalls();
        int failed = -1;
        for (size_t i = 0; i < calls.size() && failed < 0; ++i)
            if (calls[i].rfind(fault.function, 0) == 0 && calls[i].find("-> 0") != std::string::npos) failed = (int)i;
        ASSERT_GE(failed, 0) << CallList();
        if (fault.function == "ImpersonateSelf") return;
        for (size_t i = failed + 1; i < calls.size(); ++i)
            EXPECT_TRUE(calls[i].rfind("RevertToSelf", 0) == 0 || calls[i].rfind("FreeSid", 0) == 0) << CallList();
    }
}

TEST_F(AdminTest, AnswersNoAndReleasesEverythingWhateverCallFails) {
    int result = 0;
    FaultLoop loop;
    loop.run = [&result] { result = IsUserAdmin(); };
    loop.check = [&result](const Fault *fault) {
        if (!fault) {
            EXPECT_NE(result, 0) << CallList();
            ExpectTheOrderThatMatters();
            return;
        }
        ExpectNoAfterFailure(*fault, result);
    };
    // LocalAlloc twice and the nine steps that can fail on the way of an
    // impersonation token.
    EXPECT_EQ(loop.Run(), 11);
}

// Without a token of the thread's own the check falls back on the process
// token, which AccessCheck refuses; a failure on that path answers no too.
TEST_F(AdminTest, WithoutAThreadTokenEveryPathAnswersNo) {
    int result = 0;
    FaultLoop loop;
    loop.stage = [] { host::FailCall("OpenThreadToken", 1, ERROR_NO_TOKEN); };
    loop.run = [&result] { result = IsUserAdmin(); };
    loop.check = [&result](const Fault *fault) {
        EXPECT_EQ(result, 0) << CallList();
        ExpectTheOrderThatMatters();
        if (!fault) {
            EXPECT_EQ(host::SecurityCallCount("OpenProcessToken process=current access=0x8 -> 1 primary"), 1);
            EXPECT_EQ(host::LastAccessCheck().token, "primary");
            EXPECT_EQ(host::LastAccessCheck().error, (DWORD)ERROR_NO_IMPERSONATION_TOKEN);
        } else if (fault->function == "OpenProcessToken") {
            EXPECT_EQ(host::SecurityCallCount("AllocateAndInitializeSid"), 0) << CallList();
        }
    };
    // The process token's open joins the calls of the loop above.
    EXPECT_EQ(loop.Run(), 12);
}

// A failure of OpenThreadToken other than "no token" ends the check: the
// process token is not tried.
TEST_F(AdminTest, AnotherErrorOfTheThreadTokenEndsTheCheck) {
    host::FailCall("OpenThreadToken", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(IsUserAdmin(), 0);
    EXPECT_EQ(host::SecurityCallCount("OpenProcessToken"), 0) << CallList();
    EXPECT_EQ(host::SecurityCallCount("AllocateAndInitializeSid"), 0) << CallList();
    ExpectTheOrderThatMatters();
}

}  // namespace
