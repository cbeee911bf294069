#pragma once
// The service's own small HTTP server for its status: GET only, a fixed set of paths,
// at most 8 requests served at once, a slow client cut after a time-out. It runs on
// threads of its own and never touches a job.
#include <functional>
#include <map>
#include <memory>
#include <string>

struct TStatusAnswer {
    int Status = 200;
    std::string ContentType = "text/plain; charset=utf-8";
    std::string Body;
};
using TStatusRoute = std::function<TStatusAnswer()>;

class TStatusServer {
public:
    // routes: the exact path ("/metrics") and what answers it.
    TStatusServer(std::string address, int port, std::map<std::string, TStatusRoute> routes);
    ~TStatusServer();  // stops
    TStatusServer(const TStatusServer&) = delete;
    TStatusServer& operator=(const TStatusServer&) = delete;

    // Binds and starts serving; raises when the address cannot be bound.
    void Start();
    void Stop();
    int Port() const;  // the bound port (the given one, or the one taken for port 0)

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
