/*
 * Exercises an emulated sign-in server through the client's own HTTP and signing calls. A
 * challenge fetched from auth/key is signed with CreateSign, and the signature is posted with its
 * uuid to simpleSignIn, which answers with a token. The tests also set faults on the emulator,
 * directly or through its control URLs, and check what the client then sees. Each test gets a
 * fresh fixture, so tokens and counters start at zero.
 */
#include <gtest/gtest.h>

#include "EmulatedCrpt.h"
#include "uCommon.h"
#include "uCrptTasks.h"
#include "uCryptoPro.h"
#include "uJson.h"
#include "uVexSsl.h"

namespace {

using qortest::KeyKind;
using namespace std::chrono_literals;

class CrptEmulator : public ::testing::Test {
protected:
    // Crpt is built over Store, and Store is declared first, so it is constructed before Crpt uses
    // it.
    CrptEmulator() : Crpt(Store) {}
    void SetUp() override {
        // Settings are cleared before the emulator applies its own, so no earlier value such as
        // another base URL survives.
        ClearSettings();
        Crpt.ApplySettings();
        SetDefaultSignOptions();
        // Keeps the signature plain base64, with no percent escapes, so it can go into the JSON
        // body as it is.
        SignOptions.bURLEncode = false;
        Signer =
            Store.Add("signer", KeyKind::Gost256,
                      qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), "1234");
    }
    // Clears the emulator's settings so later tests do not inherit its address.
    void TearDown() override { ClearSettings(); }

    struct Challenge {
        int Status = 0;
        std::string Uuid, Data;
    };
    // Fills Uuid and Data only on status 200; otherwise they stay empty and only Status tells what
    // happened.
    Challenge GetChallenge() {
        Challenge c;
        const std::string body = VEXSSL_GET(CrptBaseUrl() + "/api/v3/true-api/auth/key", c.Status);
        if (c.Status == 200) {
            TJson json;
            json.Parse(body);
            c.Uuid = json.GetS("uuid");
            c.Data = json.GetS("data");
        }
        return c;
    }
    THttpsAnswer SignIn(const std::string& uuid, const std::string& signature) {
        TJson json;
        json.PutJS("uuid", uuid);
        json.PutJS("data", signature);
        const std::string body = json.Stringify() + "\r\n";
        return HttpsRequest(CrptBaseUrl() + "/api/v3/true-api/auth/simpleSignIn", &body);
    }

    qortest::TestStore Store;
    qortest::EmulatedCrpt Crpt;
    std::string Signer;
};

TEST_F(CrptEmulator, ASignedChallengeGetsAToken) {
    Challenge c = GetChallenge();
    ASSERT_EQ(c.Status, 200);
    // The emulator's challenge data is 30 characters long.
    EXPECT_EQ(c.Data.size(), 30u);
    THttpsAnswer a = SignIn(c.Uuid, CreateSign(c.Data, Signer, "1234"));
    EXPECT_EQ(a.Status, 200) << a.Body;
    TJson json;
    json.Parse(a.Body);
    // Exactly one token was issued, and it is the one the client received.
    ASSERT_EQ(Crpt.Api().Tokens().size(), 1u);
    EXPECT_EQ(json.GetS("token"), Crpt.Api().Tokens()[0]);
}

// Each case takes a fresh challenge. A known uuid with a bad signature gets 401, while an unknown
// uuid or a body that is not CMS gets 400, and every refusal carries an error_message.
TEST_F(CrptEmulator, RefusesWhatIsNotASignatureOfThatChallenge) {
    auto signByStranger = [](const std::string& data) {
        // While this TestStore lives it is the store that CreateSign reads; it ends when the
        // lambda returns.
        qortest::TestStore foreign;  // a CA the emulator does not trust, the store meanwhile
        qortest::CertSpec spec;
        spec.Subject = {{"CN", "Stranger"}};
        return CreateSign(data, foreign.Add("stranger", KeyKind::Rsa, spec, "1"), "1");
    };
    const std::string unknownUuid = "00000000-0000-4000-a000-000000000000";
    struct Case {
        const char* name;
        std::function<std::string(const Challenge&)> signature;
        bool bKnownUuid;
        int status;
    } cases[] = {
        {"other data", [&](const Challenge&) { return CreateSign("OTHER", Signer, "1234"); }, true,
         401},
        {"untrusted signer", [&](const Challenge& c) { return signByStranger(c.Data); }, true, 401},
        {"unknown uuid", [&](const Challenge& c) { return CreateSign(c.Data, Signer, "1234"); },
         false, 400},
        {"not CMS", [](const Challenge&) { return std::string("bm90IGEgc2lnbmF0dXJl"); }, true,
         400},
    };
    for (const auto& c : cases) {
        const Challenge ch = GetChallenge();
        const std::string signature = c.signature(ch);
        // Fails the case when signing itself failed, so the status check tests only the server's
        // refusal.
        ASSERT_NE(signature, "") << c.name << ": " << sLastCertErrorInfo;
        THttpsAnswer a = SignIn(c.bKnownUuid ? ch.Uuid : unknownUuid, signature);
        EXPECT_EQ(a.Status, c.status) << c.name << ": " << a.Body;
        EXPECT_NE(a.Body.find("error_message"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(Crpt.Api().Tokens().empty());

    // A challenge is good for one sign-in only.
    const Challenge ch = GetChallenge();
    const std::string signature = CreateSign(ch.Data, Signer, "1234");
    EXPECT_EQ(SignIn(ch.Uuid, signature).Status, 200);
    // The second use of the same uuid is treated like an unknown uuid.
    EXPECT_EQ(SignIn(ch.Uuid, signature).Status, 400);
}

TEST_F(CrptEmulator, FaultsAsTheClientSeesThem) {
    struct Case {
        TCrptFault fault;
        int status;
        bool bJson;
    } cases[] = {
        {{cfStatus, 503, 0ms, 1, "key"}, 503, true},
        {{cfDrop, 0, 0ms, 1, "key"}, 0, false},
        {{cfGarbage, 0, 0ms, 1, "key"}, 200, false},
        {{cfDelay, 0, 5000ms, 1, "key"}, 0, false},
    };
    SetSettingProperty("CrptTimeout", "2");
    for (const auto& c : cases) {
        Crpt.Api().SetFault(c.fault);
        // Starts at -1 so that a call which never sets the status cannot pass as a drop.
        int status = -1;
        const std::string body = VEXSSL_GET(CrptBaseUrl() + "/api/v3/true-api/auth/key", status);
        EXPECT_EQ(status, c.status) << c.fault.Mode;
        EXPECT_EQ(body.starts_with("{"), c.bJson) << c.fault.Mode << ": " << body;
        // The fault was spent: the next request is served.
        EXPECT_EQ(GetChallenge().Status, 200) << c.fault.Mode;
    }
}

TEST_F(CrptEmulator, ControlRequestsSetAndClearFaults) {
    int status = 0;
    auto control = [&](const std::string& what) {
        return VEXSSL_POST(CrptBaseUrl() + "/control/" + what, "", status).value_or("");
    };
    // A count of -1 keeps the fault in place until "clear", which is why both following requests
    // get 502.
    control("fault?mode=status&status=502&count=-1&step=key");
    EXPECT_EQ(status, 200);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(GetChallenge().Status, 502);
    control("clear");
    EXPECT_EQ(GetChallenge().Status, 200);
    control("fault?mode=nonsense");
    EXPECT_EQ(status, 400);
    const std::string stats = VEXSSL_GET(CrptBaseUrl() + "/control/stats", status);
    // Faulted requests count too: the two 502 answers plus the one 200 make three challenges.
    EXPECT_EQ(stats, R"({"challenges":3,"signins":0,"tokens":0})");
}

}  // namespace
