// One CreateSign of a short challenge with the same GOST R 34.10-2012 (256) key kept two
// ways in the store: as a PKCS#12 file and as a CryptoPro key container (after its first
// opening, whose 2000-round derivation the process keeps). The container must cost no
// more than twice the PKCS#12 file.
#include <benchmark/benchmark.h>

#include <memory>

#include "KeyContainerFiles.h"
#include "TestCerts.h"
#include "uCryptoPro.h"

namespace {

struct TSignStore {
    TSignStore() {
        ossl::TPKey key = qortest::MakeKey(qortest::KeyKind::Gost256);
        ossl::TX509 container = Store.Ca().Issue(
            qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), key.get());
        qortest::WriteKeyContainer(Store.Folder() / "box.000", key.get(), container.get(), "1234");
        qortest::CertSpec spec = qortest::QualifiedSpec("ООО Лютик", "7702000002", "770200000202");
        ossl::TX509 file = Store.Ca().Issue(spec, key.get());
        qortest::WriteP12(Store.Folder() / "file.p12", file.get(), key.get(), "1234");
        for (const TCertInfoRecord& r : GetCertList(false))
            (r.sCertOwnerName == "ООО Ромашка" ? ContainerThumbprint : FileThumbprint) =
                r.sSignThumbprint;
        SetDefaultSignOptions();
        SignOptions.bURLEncode = false;
    }
    qortest::TestStore Store;
    std::string ContainerThumbprint, FileThumbprint;
};

TSignStore& SignStore() {
    static TSignStore store;
    return store;
}

void Sign(benchmark::State& state, const std::string& thumbprint) {
    CreateSign("warm-up", thumbprint, "1234");  // the first opening derives the key
    for (auto _ : state) {
        const std::string sign = CreateSign("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", thumbprint, "1234");
        if (sign.empty()) state.SkipWithError(sLastCertErrorInfo.c_str());
        benchmark::DoNotOptimize(sign);
    }
}

void BM_SignWithPkcs12File(benchmark::State& state) {
    Sign(state, SignStore().FileThumbprint);
}
BENCHMARK(BM_SignWithPkcs12File)->Unit(benchmark::kMillisecond);

void BM_SignWithKeyContainer(benchmark::State& state) {
    Sign(state, SignStore().ContainerThumbprint);
}
BENCHMARK(BM_SignWithKeyContainer)->Unit(benchmark::kMillisecond);

}  // namespace
