#pragma once
// The service's status endpoint: the snapshot source and the server that answers "/" (the
// page), "/metrics" (Prometheus) and "/health" from it, as the settings say (STATUS_ADDRESS,
// STATUS_PORT, STATUS_UTM_REFRESH). The service creates it, starts it once its settings are
// loaded and destroys it; it only reads the snapshot source and never waits for a job.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "uStatusServer.h"

class TStatusSource;

// A job kind of the service as the status shows it: its class and its .ini switch.
struct TStatusJobKind {
    std::string ClassName;
    std::string TaskFlag;
};

// What the endpoint serves, each from one snapshot of `source`: "/" the page, "/metrics"
// the metrics, "/health" the health answer.
std::map<std::string, TStatusRoute> StatusRoutes(TStatusSource& source);

class TStatusEndpoint {
public:
    // The service's job kinds, shown in their order after the scheduler.
    explicit TStatusEndpoint(std::vector<TStatusJobKind> jobs);
    ~TStatusEndpoint();  // stops
    TStatusEndpoint(const TStatusEndpoint&) = delete;
    TStatusEndpoint& operator=(const TStatusEndpoint&) = delete;

    // Serves as the loaded settings say, once; never raises. STATUS_PORT 0 leaves it off;
    // a port that is no port, or an address that cannot be bound, leaves it off with one
    // error line "Страница состояния не запущена: <reason>". Nothing after Stop.
    void Start();
    void Stop();
    // The port served; 0 when not serving.
    int Port() const;

private:
    std::vector<TStatusJobKind> FJobs;
    mutable std::mutex FMutex;  // guards all below
    bool FStopped = false;
    std::unique_ptr<TStatusSource> FSource;
    std::unique_ptr<TStatusServer> FServer;  // serves from FSource: goes first
};
