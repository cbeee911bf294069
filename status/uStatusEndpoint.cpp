/*
 * Builds the status endpoint's routes and runs its lifetime. Start reads the port, address, job
 * switches and UTM refresh from the loaded settings. It then builds a TStatusSource and a
 * TStatusServer whose routes each take one snapshot from that source, and keeps both only once the
 * server has started. Stop marks the endpoint stopped and drops the server before the source. One
 * mutex guards the flag and both pointers.
 */
#include "uStatusEndpoint.h"

#include <fmt/format.h>

#include "uCommon.h"
#include "uLogger.h"
#include "uStatusSource.h"
#include "uStatusViews.h"

std::map<std::string, TStatusRoute> StatusRoutes(TStatusSource& source) {
    // The routes keep a raw pointer, so the source must outlive the server that calls them; Stop
    // resets FServer before FSource for that reason.
    TStatusSource* from = &source;
    return {
        {"/",
         [from] {
             return TStatusAnswer{200, "text/html; charset=utf-8",
                                  RenderStatusPage(from->Snapshot())};
         }},
        {"/metrics",
         [from] {
             return TStatusAnswer{200, kMetricsContentType, RenderMetrics(from->Snapshot())};
         }},
        {"/health",
         [from] {
             THealthAnswer health = RenderHealth(from->Snapshot());
             return TStatusAnswer{health.Status, "application/json; charset=utf-8",
                                  std::move(health.Json)};
         }},
    };
}

TStatusEndpoint::TStatusEndpoint(std::vector<TStatusJobKind> jobs) : FJobs(std::move(jobs)) {}

TStatusEndpoint::~TStatusEndpoint() {
    Stop();
}

void TStatusEndpoint::Start() {
    std::lock_guard lock(FMutex);
    // A second Start, or any Start after Stop, does nothing, so one endpoint serves at most once.
    if (FStopped || FServer) return;
    const std::optional<uint16_t> port = GetStatusPort();
    if (!port) {
        // Off rather than on a port nobody chose.
        Logger().Error(fmt::format(
            "Страница состояния не запущена: STATUS_PORT \"{}\" не номер порта от 0 до 65535",
            GetSettingProperty("STATUS_PORT").value_or("")));
        return;
    }
    if (*port == 0) {
        Logger().Announce("Страница состояния выключена: STATUS_PORT=0");
        return;
    }
    const std::string address = GetStatusAddress();

    // The settings stay as loaded for the life of the service: the flags are read once.
    std::vector<std::pair<std::string, bool>> jobs = {{"TScheduleJob", true}};
    for (const auto& job : FJobs)
        jobs.emplace_back(job.ClassName, GetSettingProperty(job.TaskFlag).value_or("") == "1");
    TStatusSourceOptions options;
    options.Jobs = [jobs] { return jobs; };
    options.UtmRefreshMs = int64_t(GetStatusUtmRefreshSeconds()) * 1000;

    try {
        // Both objects are built and the server started before either is kept, so a bind failure
        // leaves FSource and FServer empty and Port returning 0.
        auto source = std::make_unique<TStatusSource>(std::move(options));
        auto server = std::make_unique<TStatusServer>(address, *port, StatusRoutes(*source));
        server->Start();
        FSource = std::move(source);
        FServer = std::move(server);
    } catch (const std::exception& e) {
        Logger().Error(fmt::format("Страница состояния не запущена: {}", e.what()));
        return;
    }
    const bool v6 = address.find(':') != std::string::npos;
    Logger().Announce(fmt::format("Страница состояния: http://{}{}{}:{}/", v6 ? "[" : "", address,
                                  v6 ? "]" : "", FServer->Port()));
}

void TStatusEndpoint::Stop() {
    std::lock_guard lock(FMutex);
    FStopped = true;
    FServer.reset();
    FSource.reset();
}

int TStatusEndpoint::Port() const {
    std::lock_guard lock(FMutex);
    return FServer ? FServer->Port() : 0;
}
