// 500 waybill requests of 20 lines through the outgoing queue, against what the exchange
// itself cannot do without for the same requests ("minimal": select the open requests;
// per request lock the request and the header, build the document in the header's
// transaction and commit it, check it against the schemas, commit the journal's posting
// row, post, commit the journal's acceptance, close the request and commit) and against
// bare posts of the same bodies. Each variant is a database placement (embedded engine or
// local server) with forced writes on or off, and once beside 100,000 marks of other
// documents; the three are timed in the same iteration, so that their ratios are paired.
// The second argument 1 has the status endpoint serve /metrics to a scrape every second
// meanwhile, as Prometheus would, so that its cost shows against the same run without it.
// The check of each posted body against the regulator's schemas, which the queue makes
// before every post, is timed alone too.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FbTestDb.h"
#include "RawHttp.h"
#include "UnrelatedMarks.h"
#include "UtmEmulator.h"
#include "WaybillFixture.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uEgaisXml.h"
#include "uHttpClient.h"
#include "uRequestStore.h"
#include "uSchemaRefusal.h"
#include "uSendJournal.h"
#include "uStatusEndpoint.h"
#include "uStatusSource.h"

namespace {

constexpr int kRequests = 500;
constexpr int kLines = 20;

struct TPlacement {
    qortest::FbLocation Where;
    bool ForcedWrites;
    const char* Label;
    int UnrelatedMarks = 0;  // marks of other documents' lines in the marks table
};
const TPlacement kVariants[] = {
    {qortest::FbLocation::Embedded, false, "embedded, forced writes off"},
    {qortest::FbLocation::Embedded, true, "embedded, forced writes on"},
    {qortest::FbLocation::Server, false, "server, forced writes off"},
    {qortest::FbLocation::Server, true, "server, forced writes on"},
    {qortest::FbLocation::Embedded, false, "embedded, forced writes off, 100,000 other marks",
     100000},
};

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct QueueWorld {
    qortest::TempDir Home;
    std::unique_ptr<qortest::FbTestDb> Db;
    TUtmEmulator Utm;

    explicit QueueWorld(const TPlacement& v) {
        setenv("QOREGAIS_HOME", Home.Path().c_str(), 1);
        Db = std::make_unique<qortest::FbTestDb>(
            v.Where,
            std::string(qortest::kWaybillBaseSql) + qorbench::UnrelatedMarksSql(v.UnrelatedMarks));
        if (v.ForcedWrites) Db->ForceWrites();
        Use();
        Utm.Start();
        for (int doc = 1; doc <= kRequests; ++doc) {
            qortest::AddWaybill(doc, qortest::kOurFsrarId, kLines);
            qortest::AddRequest(doc, doc, 6);
        }
    }
    void Use() {
        SetDbParams(Db->Params());
        FreeDbProvider();
        ClearSettings();
        SetSettingProperty("FSRAR_ID", qortest::kOurFsrarId);
        SetSettingProperty("UTM_ADDRESS", "127.0.0.1");
        SetSettingProperty("UTM_PORT", std::to_string(Utm.Port()));
    }
    // Opens every request again and forgets the posts and their journal.
    void Reopen() {
        TDbTransaction tx;
        tx.Run("UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = 0");
        tx.Run("DELETE FROM S_EGAIS_REPLY");
        tx.Run("DELETE FROM S_EGAIS_SEND_JOURNAL");
        tx.Commit();
        Utm.Reset();
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(Utm.Port()) + "/opt/in/Waybill_v4";
    }
};

// The status endpoint on a free port, and a thread that asks it for /metrics once a second
// while it lives.
class MetricsScrape {
public:
    MetricsScrape() : Source(Options()), Server("127.0.0.1", 0, StatusRoutes(Source)) {
        Server.Start();
        Thread = std::thread([this] { Run(); });
    }
    ~MetricsScrape() {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    int Failed() const { return FailedScrapes; }

private:
    static TStatusSourceOptions Options() {
        TStatusSourceOptions options;
        options.Jobs = [] { return std::vector<std::pair<std::string, bool>>{}; };
        return options;
    }
    void Run() {
        std::unique_lock lock(Mutex);
        while (!Wake.wait_for(lock, std::chrono::seconds(1), [this] { return Stopping; })) {
            lock.unlock();
            const std::string answer = qortest::RawHttp(Server.Port(), kScrape);
            if (qortest::HttpStatus(answer) != 200) ++FailedScrapes;
            lock.lock();
        }
    }

    static constexpr const char* kScrape =
        "GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    TStatusSource Source;
    TStatusServer Server;
    std::thread Thread;
    std::mutex Mutex;  // guards Stopping
    std::condition_variable Wake;
    bool Stopping = false;
    int FailedScrapes = 0;  // the scraping thread's own
};

QueueWorld& World(int variant) {
    static std::map<int, std::unique_ptr<QueueWorld>> worlds;
    auto& w = worlds[variant];
    if (!w) w = std::make_unique<QueueWorld>(kVariants[variant]);
    w->Use();
    return *w;
}

// Only what the exchange cannot do without, for every open request.
void MinimalProtocol(QueueWorld& w) {
    std::vector<std::pair<int64_t, int64_t>> open;  // request, document
    {
        TDbTransaction tx;
        for (TQuery& q = tx.Run("SELECT ID, EGAIS_DOC_ID FROM S_EGAIS_REQUEST "
                                "WHERE COALESCE(COMPLETE_FLAG, 0) <> 1 AND REQUEST_TYPE = 6 "
                                "ORDER BY LAST_MODIFIED, ID");
             !q.Eof(); q.Next())
            open.emplace_back(*q.Int64("ID"), *q.Int64("EGAIS_DOC_ID"));
        tx.Commit();
    }
    THttpClient http;
    const std::string url = w.Url();
    for (auto [requestId, docId] : open) {
        TDbTransaction request;
        request.Run("SELECT EGAIS_DOC_ID FROM S_EGAIS_REQUEST WHERE ID = :ID WITH LOCK",
                    {{"ID", requestId}});
        TDbTransaction header;
        header.Run("SELECT * FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID WITH LOCK", {{"ID", docId}});
        TDocBuilder builder;
        const TXmlDocument doc = builder.BuildDocumentFromDb(dtOutgoingWayBillV4, docId, &header);
        header.Commit();
        const std::string body = doc.xml();
        CheckAgainstSchemas(body);
        RecordPosting(requestId, "dtOutgoingWayBillV4", url, body);
        const std::string answer =
            http.PostFile(url, "xml_file", "Waybill_v4", body, "application/xml");
        const std::string uid = LoadXmlFrom(answer).selectSingleNode("//url[1]").text();
        RecordAccepted(requestId, uid);
        TDocHeadUpdate head;
        head.Status = 1;
        head.UrlReplyId = TVariant(uid);
        head.Id = docId;
        UpdateDocHead(request, head);
        WriteReply(request,
                   {6, requestId, 1, "Документ успешно отправлен на сервер ЕГАИС. UID=" + uid});
        CompleteRequest(request, requestId, TRequestResult::Sent);
        RecordClosed(request, requestId);
        request.Commit();
    }
}

void BM_QueueAgainstMinimalProtocol(benchmark::State& state) {
    const int variant = static_cast<int>(state.range(0));
    QueueWorld& w = World(variant);
    std::unique_ptr<MetricsScrape> scrape =
        state.range(1) ? std::make_unique<MetricsScrape>() : nullptr;
    double queueMs = 0, minimalMs = 0, bareMs = 0, checkMs = 0;
    for (auto _ : state) {
        w.Reopen();
        Clock::time_point start = Clock::now();
        {
            TEgaisOutGoingWayBillJob job;
            job.SetLimitJobRunningTime(9900000);
            job.Perform();
        }
        queueMs += MsSince(start);
        if (w.Utm.Posted().size() != size_t(kRequests)) {
            state.SkipWithError("the queue did not send every request");
            return;
        }
        std::vector<std::string> bodies;
        for (const auto& d : w.Utm.Posted()) bodies.push_back(d.Body);

        w.Reopen();
        start = Clock::now();
        MinimalProtocol(w);
        minimalMs += MsSince(start);
        if (w.Utm.Posted().size() != size_t(kRequests)) {
            state.SkipWithError("the minimal protocol did not send every request");
            return;
        }

        w.Utm.Reset();
        start = Clock::now();
        {
            THttpClient http;
            for (const auto& body : bodies)
                benchmark::DoNotOptimize(
                    http.PostFile(w.Url(), "xml_file", "Waybill_v4", body, "application/xml"));
        }
        bareMs += MsSince(start);

        // The check against the schemas that the queue makes before every post, alone.
        start = Clock::now();
        for (const auto& body : bodies) CheckAgainstSchemas(body);
        checkMs += MsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetLabel(std::string(kVariants[variant].Label) +
                   (scrape ? ", /metrics scraped every second" : ""));
    if (scrape && scrape->Failed() > 0) state.SkipWithError("a scrape of /metrics failed");
    scrape.reset();  // its reads end before the connections go
    state.counters["queue_ms_per_request"] = queueMs / n / kRequests;
    state.counters["minimal_ms_per_request"] = minimalMs / n / kRequests;
    state.counters["bare_ms_per_request"] = bareMs / n / kRequests;
    state.counters["schema_check_ms_per_request"] = checkMs / n / kRequests;
    state.counters["queue_over_minimal"] = queueMs / minimalMs;
    state.counters["queue_over_bare"] = queueMs / bareMs;
    FreeDbProvider();
}
BENCHMARK(BM_QueueAgainstMinimalProtocol)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
