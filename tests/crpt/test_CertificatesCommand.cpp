/*
 * Checks that the certificate listing reports each store entry with whether its stored PIN opens
 * it. The test fills a store with four entries, prints the listing through PrintCertificates and
 * matches the header and each entry line. It then runs both programs with QOREGAIS_CERT_STORE
 * pointing at that store and expects the same output and exit code. Last, it stores opening PINs
 * and expects exit code 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "KeyContainerFiles.h"
#include "Process.h"
#include "TestCerts.h"
#include "TestSupport.h"
#include "uCertReport.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using qortest::KeyKind;

// Splits on '\n' with getline, so a trailing newline adds no empty last element: "a\nb\n" gives
// two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A store as an operator leaves it after copying keys in: a container and a PKCS#12 file
// whose stored PINs open them, a container with a wrong stored PIN and one with none.
// `qoregais --certificates`, `velmok LIST` and the listing itself print the same lines.
TEST(CertificatesCommand, ListsEveryEntryWithWhetherItsStoredPinOpensIt) {
    qortest::ProgramFolders folders;
    qortest::TestStore store;
    ossl::TPKey key = qortest::MakeKey(KeyKind::Gost256);
    ossl::TX509 cert = store.Ca().Issue(
        qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), key.get());
    qortest::WriteKeyContainer(store.Folder() / "a_box.000", key.get(), cert.get(), "4242");
    store.StorePin("a_box.000", "4242");
    qortest::CertSpec rsa;
    rsa.Subject = {{"CN", "RSA Signer"}};
    const std::string rsaThumbprint = store.Add("b_rsa", KeyKind::Rsa, rsa, "3333");
    store.StorePin("b_rsa", "3333");
    // The stored PIN "9" does not open this copied container, which gives the "wrong PIN" state.
    qortest::CopyTestContainer("g2012256.000", store.Folder() / "c_wrong.000");
    store.StorePin("c_wrong.000", "9");
    qortest::CopyTestContainer("g2001.000", store.Folder() / "d_nopin.000");

    std::ostringstream listing;
    // Returns 1 here because at least one entry's stored PIN is missing or wrong.
    EXPECT_EQ(PrintCertificates(listing), 1);
    const std::vector<std::string> lines = Lines(listing.str());
    // One header line plus the four entries, in the a_ to d_ order the expected rows assume.
    ASSERT_EQ(lines.size(), 5u) << listing.str();
    EXPECT_EQ(lines[0], "Certificate store: " + store.Folder().string());
    struct Expected {
        std::vector<std::string> parts;
    } expected[] = {
        {{"a_box.000/  ООО Ромашка, ИНН 770100000101, ИНН ЮЛ 7701000001  ", "days left)",
          "  chain ok  PIN ok"}},
        {{"b_rsa.p12  RSA Signer  " + rsaThumbprint + "  valid ", "  chain ok  PIN ok"}},
        {{"c_wrong.000/  user  77B97AE3E05572A77D185DFEF58D54E3317F1D84  valid 02.04.2019",
          "(expired ", "  chain does not verify  wrong PIN"}},
        {{"d_nopin.000/  user  A851F2A86E20DA4B278A6853FFA6FBAAB6C9AD38  ", "  no stored PIN"}},
    };
    // Entry lines are matched by fragments rather than whole, leaving out the parts that change
    // between runs, such as the days left.
    for (size_t i = 0; i < 4; ++i)
        for (const std::string& part : expected[i].parts)
            EXPECT_NE(lines[i + 1].find(part), std::string::npos) << lines[i + 1] << "\n" << part;
    EXPECT_TRUE(lines[4].ends_with("no stored PIN"));

    const std::map<std::string, std::string> env = {
        {"QOREGAIS_CERT_STORE", store.Folder().string()}};
    for (const auto& [program, args] :
         {std::pair<std::string, std::vector<std::string>>{QOREGAIS_EXE, {"--certificates"}},
          {VELMOK_EXE, {"LIST"}}}) {
        // Both programs must print byte for byte what PrintCertificates wrote into the stream and
        // exit with the same code 1.
        qortest::Process p(program, args, env);
        EXPECT_EQ(p.Wait(60s), 1) << program << "\n" << p.Errors();
        EXPECT_EQ(p.Output(), listing.str()) << program;
    }

    // Once every key opens, the command says so by its exit code.
    store.StorePin("c_wrong.000", "1");
    store.StorePin("d_nopin.000", "1");
    std::ostringstream again;
    EXPECT_EQ(PrintCertificates(again), 0) << again.str();
}

}  // namespace
