// One refresh of the shared list plus one garbage-remover run, over a list of N
// documents and N recorded links (half of them listed, half already gone from the
// UTM), and one ticket-job run over a list it has read already; with an in-process UTM,
// on an embedded database without forced writes and on the local server with them (a
// back office's set-up). Also the link search alone,
// against the XPath search per link that it replaces.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "FbTestDb.h"
#include "UtmEmulator.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uEgaisXml.h"
#include "uHttpClient.h"
#include "uIncomingTicketJob.h"
#include "uMaintenanceJobs.h"
#include "uUtm.h"

namespace {

constexpr const char* kFsrarId = "010000000001";

void RecordLinks(const std::vector<std::string>& links) {
    TQueryPtr q = NewQuery(TTxMode::Long, TTxOwner::Connection);
    q->SetSQL(
        "INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, FSRAR_ID, LAST_MODIFIED) "
        "VALUES (:L, :F, '2020-01-01 00:00:00')");
    for (const auto& link : links) {
        q->SetParam("L", link);
        q->SetParam("F", kFsrarId);
        q->ExecQuery();
    }
    q->Transaction().Commit();
}

// An embedded database without forced writes, or the local server with them, and an
// in-process UTM, as the maintenance and incoming jobs use them.
struct TJobWorld {
    qortest::TempDir Home;
    qortest::FbTestDb Db;
    TUtmEmulator Utm;

    explicit TJobWorld(bool bServer)
        : Db(bServer ? qortest::FbLocation::Server : qortest::FbLocation::Embedded) {
        setenv("QOREGAIS_HOME", Home.Path().c_str(), 1);
        if (bServer) Db.ForceWrites();
        SetDbParams(Db.Params());
        FreeDbProvider();
        ClearSettings();
        SetSettingProperty("FSRAR_ID", kFsrarId);
        SetSettingProperty("UTM_ADDRESS", "127.0.0.1");
        SetSettingProperty("UTM_PORT", std::to_string(Utm.Start()));
        InitUTMBuffer();
    }
    ~TJobWorld() {
        Utm.Stop();
        DoneUTMBuffer();
        ClearSettings();
        FreeDbProvider();
        unsetenv("QOREGAIS_HOME");
    }
};

const char* PlacementLabel(bool bServer) {
    return bServer ? "server, forced writes on" : "embedded, forced writes off";
}

void BM_RefreshAndRemoveGarbage(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool bServer = state.range(1) != 0;
    TJobWorld world(bServer);

    std::vector<std::string> links;
    for (int i = 0; i < n; ++i) {
        std::string url = world.Utm.PlaceIncoming(i % 2 ? "Ticket" : "WayBill_v4", "<doc/>");
        if (i % 2 == 0) links.push_back(url);
    }
    for (int i = 0; links.size() < size_t(n); ++i)
        links.push_back(world.Utm.BaseUrl() + "/opt/out/ReplyAP/" + std::to_string(1000000 + i));
    RecordLinks(links);

    for (auto _ : state) {
        THttpClient http;
        UTMBuffer()->Refresh(http);
        TEgaisGarbageRemoverJob job;
        job.SetLimitJobRunningTime(3600000);
        job.Perform();
    }
    state.counters["links"] = n;
    state.SetLabel(PlacementLabel(bServer));
}
BENCHMARK(BM_RefreshAndRemoveGarbage)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One run of the ticket job over a list of n tickets it has all read already (recorded,
// waiting for the garbage remover): what every run of an incoming job pays while the
// UTM's list is long.
void BM_TicketJobOverReadList(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool bServer = state.range(1) != 0;
    TJobWorld world(bServer);
    std::vector<std::string> links;
    for (int i = 0; i < n; ++i)
        links.push_back(world.Utm.PlaceIncoming("Ticket", "<doc/>", "reply-" + std::to_string(i)));
    RecordLinks(links);
    THttpClient http;
    UTMBuffer()->Refresh(http);

    for (auto _ : state) {
        TEgaisIncomingTicketJob job;
        job.SetLimitJobRunningTime(3600000);
        job.Perform();
    }
    state.counters["links"] = n;
    state.SetLabel(PlacementLabel(bServer));
}
BENCHMARK(BM_TicketJobOverReadList)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A list of n documents and n links, half of them listed.
struct TListAndLinks {
    TXmlDocument List;
    std::vector<std::string> Links;
};
TListAndLinks MakeListAndLinks(int n) {
    std::string xml = "<A>";
    TListAndLinks r;
    for (int i = 0; i < n; ++i) {
        std::string url = "http://127.0.0.1:8080/opt/out/WayBill_v4/" + std::to_string(i);
        xml += "<url>" + url + "</url>";
        r.Links.push_back(i % 2 ? url
                                : "http://127.0.0.1:8080/opt/out/Ticket/" + std::to_string(i));
    }
    r.List = LoadXmlFrom(xml + "<ver>2</ver></A>");
    return r;
}

void BM_LinksListed(benchmark::State& state) {
    TListAndLinks data = MakeListAndLinks(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(LinksListed(data.List, data.Links));
}
BENCHMARK(BM_LinksListed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_XPathPerLink(benchmark::State& state) {
    TListAndLinks data = MakeListAndLinks(int(state.range(0)));
    for (auto _ : state)
        for (const auto& link : data.Links)
            benchmark::DoNotOptimize(bool(
                data.List.selectSingleNode("//url[contains(text(), " + XPathLiteral(link) + ")]")));
}
BENCHMARK(BM_XPathPerLink)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
