#pragma once
// Takes the status snapshot for the endpoint, as cheaply as its readers allow: the
// database facts in one short read-only transaction at most every 5 s, the UTM's at
// most once a minute with the UTM client's time-outs, whatever the number of requests
// for the snapshot. Safe to call from several threads; a caller never waits for the
// database or the UTM longer than one refresh.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uStatusSnapshot.h"

struct TStatusSourceOptions {
    // The job kinds of the service, in their order, with whether each is enabled.
    std::function<std::vector<std::pair<std::string, bool>>()> Jobs;
    int64_t DatabaseRefreshMs = 5000;
    int64_t UtmRefreshMs = 60000;
    // The UTM's /opt/out is counted from the refresh job's shared copy and never asked for;
    // a process without that job (`qoregais --status`) sets this to ask for it itself.
    bool ReadOutList = false;
};

class TStatusSource {
public:
    explicit TStatusSource(TStatusSourceOptions options);
    ~TStatusSource();
    TStatusSource(const TStatusSource&) = delete;
    TStatusSource& operator=(const TStatusSource&) = delete;

    TStatusSnapshot Snapshot();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
