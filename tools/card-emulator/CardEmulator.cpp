#include "CardEmulator.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

const char* const cAuthPath = "/webapi/v1/auth";
const char* const cSyncPath = R"(/webapi/v1/Sync/Discounts/(\d+))";

std::string RandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The text as a JSON string's inner text (quotes, backslashes and control characters).
std::string JsonText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

struct TCardEmulator::TImpl {
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    int Port = 0;
    bool bTls = false;
    TCardAccount Account;

    mutable std::mutex Mutex;  // guards everything below
    std::condition_variable Stopping;
    bool bStopping = false;
    TCardFault Fault;
    std::vector<std::string> Sessions;
    std::vector<TCardLogin> Logins;
    std::vector<TCardMovement> Movements;
    int SyncCount = 0;

    TCardFault TakeFault(const std::string& step) {
        std::lock_guard lock(Mutex);
        TCardFault f = Fault;
        if (f.Mode == kfNone || (!f.Step.empty() && f.Step != step)) return TCardFault{};
        if (Fault.Count > 0 && --Fault.Count == 0) Fault = TCardFault{};
        return f;
    }

    // True when the fault answered the request itself.
    bool ApplyFault(const TCardFault& f, httplib::Response& rs) {
        switch (f.Mode) {
            case kfNone:
            case kfErrorCode:
                return false;
            case kfStatus:
                rs.status = f.Status;
                rs.set_content("{\"errorCode\":500,\"errorText\":\"emulated failure\"}",
                               "application/json");
                return true;
            case kfDelay: {
                std::unique_lock lock(Mutex);
                Stopping.wait_for(lock, f.Delay, [this] { return bStopping; });
                return false;
            }
            case kfDrop:
                rs.set_chunked_content_provider("application/json",
                                                [](size_t, httplib::DataSink&) { return false; });
                return true;
            case kfGarbage:
                rs.set_content("<html>502 Bad Gateway</html>", "text/html");
                return true;
        }
        return false;
    }

    void OnAuth(const httplib::Request& rq, httplib::Response& rs) {
        TCardLogin login{rq.get_param_value("UserName"), rq.get_param_value("Password"),
                         rq.get_param_value("PINN")};
        const TCardFault f = TakeFault("auth");
        if (ApplyFault(f, rs)) return;
        if (f.Mode == kfErrorCode) {
            rs.set_content(
                "{\"errorCode\":7" +
                    (f.ErrorText.empty() ? std::string()
                                         : ",\"errorText\":\"" + JsonText(f.ErrorText) + "\"") +
                    ",\"Result\":null}",
                "application/json");
            return;
        }
        login.bAccepted = login.UserName == Account.UserName &&
                          login.Password == Account.Password && login.PINN == Account.PINN;
        std::lock_guard lock(Mutex);
        Logins.push_back(login);
        if (!login.bAccepted) {
            rs.set_content(
                "{\"errorCode\":1,\"errorText\":\"Неверное имя пользователя или пароль\","
                "\"Result\":null}",
                "application/json");
            return;
        }
        const std::string session = RandomHex(16);
        Sessions.push_back(session);
        rs.set_content("{\"errorCode\":null,\"errorText\":null,\"Result\":{\"UID\":\"" +
                           RandomHex(8) + "\",\"SessionIDHex\":\"" + session + "\"}}",
                       "application/json");
    }

    void OnSync(const httplib::Request& rq, httplib::Response& rs) {
        {
            std::lock_guard lock(Mutex);
            ++SyncCount;
        }
        if (ApplyFault(TakeFault("sync"), rs)) return;
        const std::string session = rq.get_param_value("session_signature");
        std::lock_guard lock(Mutex);
        if (std::find(Sessions.begin(), Sessions.end(), session) == Sessions.end()) {
            rs.status = 401;
            rs.set_content("{\"errorCode\":401,\"errorText\":\"unknown session\"}",
                           "application/json");
            return;
        }
        Movements.push_back({rq.matches[1].str(), session, rq.body});
        rs.set_content("{\"errorCode\":null,\"errorText\":null}", "application/json");
    }

    void OnControl(const httplib::Request& rq, httplib::Response& rs) {
        // /control/fault?mode=status|drop|garbage|errorcode|delay&status=N&error_text=T
        //   &delay_ms=N&count=N&step=auth|sync ; /control/clear ; /control/stats
        if (rq.path == "/control/clear") {
            std::lock_guard lock(Mutex);
            Fault = TCardFault{};
        } else if (rq.path == "/control/fault") {
            static const std::map<std::string, TCardFaultMode> modes = {
                {"status", kfStatus},       {"drop", kfDrop},   {"garbage", kfGarbage},
                {"errorcode", kfErrorCode}, {"delay", kfDelay},
            };
            auto m = modes.find(rq.get_param_value("mode"));
            if (m == modes.end()) {
                rs.status = 400;
                return;
            }
            TCardFault f;
            f.Mode = m->second;
            try {
                if (rq.has_param("status")) f.Status = std::stoi(rq.get_param_value("status"));
                if (rq.has_param("delay_ms"))
                    f.Delay = std::chrono::milliseconds(std::stoi(rq.get_param_value("delay_ms")));
                if (rq.has_param("count")) f.Count = std::stoi(rq.get_param_value("count"));
            } catch (const std::exception&) {
                rs.status = 400;
                return;
            }
            f.ErrorText = rq.get_param_value("error_text");
            f.Step = rq.get_param_value("step");
            std::lock_guard lock(Mutex);
            Fault = f;
        }
        std::lock_guard lock(Mutex);
        rs.set_content("{\"logins\":" + std::to_string(Logins.size()) +
                           ",\"syncs\":" + std::to_string(SyncCount) +
                           ",\"movements\":" + std::to_string(Movements.size()) + "}",
                       "application/json");
    }
};

TCardEmulator::TCardEmulator(const TCardEmulatorOptions& options)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& im = *FImpl;
    im.Account = options.Account;
    if (!options.CertFile.empty()) {
        im.Server =
            std::make_unique<httplib::SSLServer>(options.CertFile.c_str(), options.KeyFile.c_str());
        im.bTls = true;
    } else {
        im.Server = std::make_unique<httplib::Server>();
    }
    if (!im.Server->is_valid()) throw std::runtime_error("the server certificate cannot be used");
    im.Server->Get(cAuthPath,
                   [&im](const httplib::Request& rq, httplib::Response& rs) { im.OnAuth(rq, rs); });
    im.Server->Post(
        cSyncPath, [&im](const httplib::Request& rq, httplib::Response& rs) { im.OnSync(rq, rs); });
    auto control = [&im](const httplib::Request& rq, httplib::Response& rs) {
        im.OnControl(rq, rs);
    };
    im.Server->Post(R"(/control/\w+)", control);
    im.Server->Get("/control/stats", control);
    if (options.Port > 0) {
        if (!im.Server->bind_to_port("127.0.0.1", options.Port))
            throw std::runtime_error("cannot listen on port " + std::to_string(options.Port));
        im.Port = options.Port;
    } else {
        im.Port = im.Server->bind_to_any_port("127.0.0.1");
        if (im.Port <= 0) throw std::runtime_error("cannot listen on a loopback port");
    }
    im.Thread = std::thread([&im] { im.Server->listen_after_bind(); });
    while (!im.Server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TCardEmulator::~TCardEmulator() {
    {
        std::lock_guard lock(FImpl->Mutex);
        FImpl->bStopping = true;
    }
    FImpl->Stopping.notify_all();
    FImpl->Server->stop();
    if (FImpl->Thread.joinable()) FImpl->Thread.join();
}

int TCardEmulator::Port() const {
    return FImpl->Port;
}

bool TCardEmulator::UsesTls() const {
    return FImpl->bTls;
}

void TCardEmulator::SetFault(const TCardFault& fault) {
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Fault = fault;
}

void TCardEmulator::ClearFault() {
    SetFault(TCardFault{});
}

std::vector<TCardLogin> TCardEmulator::Logins() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Logins;
}

std::vector<TCardMovement> TCardEmulator::Movements() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Movements;
}

int TCardEmulator::SyncCount() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->SyncCount;
}
