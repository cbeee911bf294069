#include "uStatusServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Requests served at once, and connections accepted that wait for a worker. Beyond these
// the acceptor waits for a place: the kernel keeps the next connections in the listen
// backlog and, past it, lets their clients try again. httplib 0.11 hands its task queue
// one opaque task per connection, so a connection cannot be answered 503 without a
// thread that reads its request, the very thing the limit keeps; a client that waits a
// moment gets its answer instead of a failed scrape.
constexpr size_t kWorkers = 8;
constexpr size_t kWaiting = 32;
constexpr int kBacklog = 128;

// A client that sends nothing, or stops sending or reading, is cut after these.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 2;
constexpr size_t kKeepAliveRequests = 20;
// A GET has no body: the body of a refused method is read up to this, a longer one is
// refused with 413.
constexpr size_t kPayloadMaxBytes = 4096;

constexpr const char* kInternalError = "Внутренняя ошибка";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

// The text of httplib's own refusals, which come before a request reaches the routes.
std::string RefusalText(int status) {
    switch (status) {
        case 400:
            return "Неверный запрос";
        case 413:
            return "Слишком большой запрос";
        case 414:
            return "Слишком длинный адрес";
        default:
            return "Ошибка " + std::to_string(status);
    }
}

// The workers' queue, shared by the task queue httplib owns (and deletes after its
// listen loop) and the server that must wake its acceptor at the stop.
struct TWorkQueue {
    std::mutex Mutex;  // guards all below
    std::condition_variable Work;
    std::condition_variable Room;
    std::deque<std::function<void()>> Tasks;
    bool Closing = false;   // the server stops: the acceptor no longer waits for room
    bool Shutdown = false;  // the workers end once the tasks are done
};

class TBoundedPool : public httplib::TaskQueue {
public:
    explicit TBoundedPool(std::shared_ptr<TWorkQueue> queue) : FQueue(std::move(queue)) {
        for (size_t i = 0; i < kWorkers; ++i) FThreads.emplace_back([this] { Serve(); });
    }
    ~TBoundedPool() override { shutdown(); }

    // Runs on the acceptor's thread: it waits here while the queue is full.
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(FQueue->Mutex);
        FQueue->Room.wait(lock,
                          [this] { return FQueue->Tasks.size() < kWaiting || FQueue->Closing; });
        // At the stop a task is queued all the same: its connection is closed unread.
        FQueue->Tasks.push_back(std::move(fn));
        FQueue->Work.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(FQueue->Mutex);
            FQueue->Shutdown = true;
        }
        FQueue->Work.notify_all();
        for (auto& t : FThreads)
            if (t.joinable()) t.join();
    }

private:
    void Serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(FQueue->Mutex);
                FQueue->Work.wait(lock,
                                  [this] { return !FQueue->Tasks.empty() || FQueue->Shutdown; });
                if (FQueue->Tasks.empty()) return;
                task = std::move(FQueue->Tasks.front());
                FQueue->Tasks.pop_front();
            }
            FQueue->Room.notify_one();
            task();  // httplib's own: it catches what a handler raises
        }
    }

    std::shared_ptr<TWorkQueue> FQueue;
    std::vector<std::thread> FThreads;
};

// The local port of a TCP socket, 0 for anything else.
int LocalPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

// Ends every accepted connection on `port` in this process. httplib's stop() closes only
// the listening socket, and a worker waits out a silent client's keep-alive time or a
// trickling one's reads; shut down, their sockets wake the workers at once. Each
// descriptor is looked at through a duplicate, so that one closed and reused meanwhile
// by another thread is judged as what it is now, never shut down by mistake.
void ShutDownConnections(int port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    std::vector<int> fds;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == 0 && fd != dirfd(dir)) fds.push_back(int(fd));
    }
    closedir(dir);
    for (int fd : fds) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        struct stat st {};
        int listening = 1;
        socklen_t len = sizeof(listening);
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof(peer);
        if (fstat(copy, &st) == 0 && S_ISSOCK(st.st_mode) && LocalPort(copy) == port &&
            getsockopt(copy, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && !listening &&
            getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0)
            ::shutdown(copy, SHUT_RDWR);
        close(copy);
    }
}

void SetSecurityHeaders(httplib::Server& server) {
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
    });
}

}  // namespace

struct TStatusServer::TImpl {
    std::string Address;
    int RequestedPort = 0;
    std::map<std::string, TStatusRoute> Routes;

    std::mutex Mutex;  // guards Server, Thread, Port, Running, Queue
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    int Port = 0;
    bool Running = false;
    std::shared_ptr<TWorkQueue> Queue;

    httplib::Server::HandlerResponse Answer(const httplib::Request& rq, httplib::Response& rs);
};

httplib::Server::HandlerResponse TStatusServer::TImpl::Answer(const httplib::Request& rq,
                                                              httplib::Response& rs) {
    // Any other method goes on to httplib, which reads (or refuses) its body, finds no
    // handler and answers 404, turned into 405 by the error handler: a body left unread
    // would be taken for the next request on the connection.
    if (rq.method != "GET") return httplib::Server::HandlerResponse::Unhandled;
    const auto route = Routes.find(rq.path);
    if (route == Routes.end()) {
        rs.status = 404;
        rs.set_content("Не найдено", kPlainText);
        return httplib::Server::HandlerResponse::Handled;
    }
    try {
        TStatusAnswer answer = route->second();
        rs.status = answer.Status;
        rs.set_content(answer.Body, answer.ContentType);
    } catch (...) {
        // The error's text could name what a visitor must not see.
        rs.status = 500;
        rs.set_content(kInternalError, kPlainText);
    }
    return httplib::Server::HandlerResponse::Handled;
}

TStatusServer::TStatusServer(std::string address, int port,
                             std::map<std::string, TStatusRoute> routes)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Address = std::move(address);
    FImpl->RequestedPort = port;
    FImpl->Routes = std::move(routes);
}

TStatusServer::~TStatusServer() {
    Stop();
}

void TStatusServer::Start() {
    std::lock_guard lock(FImpl->Mutex);
    if (FImpl->Running) return;
    auto server = std::make_unique<httplib::Server>();
    auto queue = std::make_shared<TWorkQueue>();
    server->new_task_queue = [queue] { return new TBoundedPool(queue); };
    server->set_read_timeout(kReadTimeoutSeconds, 0);
    server->set_write_timeout(kWriteTimeoutSeconds, 0);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    server->set_keep_alive_max_count(kKeepAliveRequests);
    server->set_payload_max_length(kPayloadMaxBytes);
    SetSecurityHeaders(*server);
    // Every request is answered here, before httplib's own routing and file serving.
    server->set_pre_routing_handler(
        [impl = FImpl.get()](const httplib::Request& rq, httplib::Response& rs) {
            return impl->Answer(rq, rs);
        });
    // httplib's own answers (400, 413, 414, and 404 for a method other than GET) get a
    // short text instead of an empty body.
    server->set_error_handler([](const httplib::Request& rq, httplib::Response& rs) {
        if (rs.status == 404 && !rq.method.empty() && rq.method != "GET") {
            rs.status = 405;
            rs.set_header("Allow", "GET");
            rs.set_content("Метод не разрешён", kPlainText);
        }
        if (rs.body.empty()) rs.set_content(RefusalText(rs.status), kPlainText);
    });
    // Without it httplib would put the exception's text into a header.
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& rs, std::exception_ptr) {
            rs.status = 500;
            rs.set_content(kInternalError, kPlainText);
        });

    // httplib's own options would add SO_REUSEPORT, which lets a second server bind the
    // same port and take a share of its connections: a port in use must fail instead.
    auto listener = std::make_shared<int>(-1);
    server->set_socket_options([listener](int fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        *listener = fd;
    });

    errno = 0;
    const int port =
        FImpl->RequestedPort == 0
            ? server->bind_to_any_port(FImpl->Address)
            : (server->bind_to_port(FImpl->Address, FImpl->RequestedPort) ? FImpl->RequestedPort
                                                                          : -1);
    if (port <= 0) {
        const int error = errno;
        throw std::runtime_error("cannot listen on " + FImpl->Address + ":" +
                                 std::to_string(FImpl->RequestedPort) +
                                 (error ? std::string(": ") + std::strerror(error) : ""));
    }
    // httplib listens with a backlog of 5; the kernel holds more of the connections that
    // wait while the workers and the queue are full.
    ::listen(*listener, kBacklog);
    httplib::Server* raw = server.get();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    FImpl->Thread = std::thread([raw, ended] {
        // The workers start from this thread and inherit its mask: a client that hung up
        // makes a write fail with EPIPE instead of ending the process.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        raw->listen_after_bind();
        *ended = true;
    });
    // A stop before the loop has begun would be lost and the join would wait for ever.
    while (!raw->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!raw->is_running()) {
        FImpl->Thread.join();
        throw std::runtime_error("cannot serve on " + FImpl->Address + ":" + std::to_string(port));
    }
    FImpl->Server = std::move(server);
    FImpl->Queue = std::move(queue);
    FImpl->Port = port;
    FImpl->Running = true;
}

void TStatusServer::Stop() {
    std::lock_guard lock(FImpl->Mutex);
    if (!FImpl->Running) return;
    {
        std::lock_guard queueLock(FImpl->Queue->Mutex);
        FImpl->Queue->Closing = true;
    }
    FImpl->Queue->Room.notify_all();
    FImpl->Server->stop();
    ShutDownConnections(FImpl->Port);
    FImpl->Thread.join();
    FImpl->Server.reset();
    FImpl->Queue.reset();
    FImpl->Running = false;
}

int TStatusServer::Port() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Port;
}
