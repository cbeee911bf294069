#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "ProgramHome.h"
#include "TestCerts.h"

namespace {

using namespace std::chrono_literals;
using qortest::WaitUntil;

// The built program keeps a CRPT token fresh against the built CRPT emulator over HTTPS,
// signing the challenge with a GOST R 34.10-2012 certificate of its store; the back
// office's database on the local server.
TEST(CrptToken, TheProgramRenewsATokenWithAGostCertificate) {
    qortest::ProgramFolders folders;  // those of the emulator program
    qortest::ProviderDb db(qortest::FbLocation::Server);
    qortest::TestStore store;  // the program inherits QOREGAIS_CERT_STORE
    const std::string thumbprint =
        store.Add("signer", qortest::KeyKind::Gost256,
                  qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), "5678");

    qortest::TempDir tls;
    qortest::TestCa tlsCa(qortest::KeyKind::Ec, "CRPT TLS CA");
    qortest::WriteServerCert(tlsCa, tls.Path());
    qortest::WriteCertPem(tls.Path() / "ca.pem", tlsCa.Cert.get());
    qortest::Process api(CRPT_EMULATOR_EXE,
                         {(tls.Path() / "cert.pem").string(), (tls.Path() / "key.pem").string(),
                          store.CaFile().string()},
                         {});
    const std::string port = api.WaitForPort(10s);
    ASSERT_FALSE(port.empty()) << api.Errors();
    const std::string base = "https://127.0.0.1:" + port;

    qortest::Exec(
        "INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT, CERT_PIN, WORK_VIA_QOR, KEEP_TOKEN, TOKEN, "
        "LIFE_TOKEN) VALUES (:T, (SELECT STR_RES FROM SPU_STR_ENCODE('5678')), 1, 1, 'old', "
        "DATEADD(5 MINUTE TO CURRENT_TIMESTAMP))",
        {{"T", thumbprint}});
    qortest::ProgramHome home(db.Params(), {"CRPTKeyJobEnabled"},
                              {{"FSRAR_ID", "010000000077"},
                               {"CrptBaseUrl", base},
                               {"CrptCaFile", (tls.Path() / "ca.pem").string()}});
    auto svc = home.Start();
    auto token = [] { return qortest::Value("SELECT TOKEN FROM S_CHESTNII_ZNAK").AsString(); };
    EXPECT_TRUE(WaitUntil([&] { return token() != "old"; }, 60s)) << qortest::ReadFile(home.Log());
    EXPECT_TRUE(token().starts_with("emulated."));
    EXPECT_NEAR(qortest::Value("SELECT DATEDIFF(MINUTE FROM CURRENT_TIMESTAMP TO LIFE_TOKEN) "
                               "FROM S_CHESTNII_ZNAK")
                    .AsInt64(),
                590, 2);
    EXPECT_TRUE(home.LogShows("TCRPTKeyJob: токен для " + thumbprint + " теперь актуален до "));

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s)) << svc->Errors();
    const std::string log = qortest::ReadFile(home.Log());
    EXPECT_EQ(std::string::npos, log.find("5678")) << "the PIN reached the log";
    EXPECT_EQ(std::string::npos, log.find(token())) << "the token reached the log";
    api.Signal(SIGTERM);
    api.Wait(10s);
}

}  // namespace
