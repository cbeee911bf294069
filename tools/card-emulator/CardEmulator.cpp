/*
 * Runs the card web service emulator. TImpl holds the loopback server, the one account and a fault
 * table. Under one mutex it also keeps the issued sessions, the log-ins, the accepted movements
 * and the count of sync posts. The constructor picks HTTP or HTTPS by whether a certificate file
 * is given, routes auth, sync and control requests to TImpl's handlers, and only then starts the
 * server. Each handler first takes the fault for its step and lets ApplyFault answer in its place.
 * Otherwise auth compares the three values with the account and issues a session, and sync records
 * a movement only for such a session.
 */
#include "CardEmulator.h"

#include <openssl/rand.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "EmulatorBase.h"

namespace {

const char* const kAuthPath = "/webapi/v1/auth";
const char* const kSyncPath = R"(/webapi/v1/Sync/Discounts/(\d+))";

// Fills the given number of bytes with OpenSSL's random generator and writes each byte as two
// upper-case hex digits, high nibble first, so 16 bytes give 32 characters.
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
        // Control characters are not escaped but replaced by a space, so a tab or a line break
        // becomes ' '.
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
    std::unique_ptr<emu::TLoopbackServer> Server;
    bool bTls = false;
    TCardAccount Account;
    emu::TFaultTable<TCardFault, &TCardFault::Step> Faults;

    mutable std::mutex Mutex;  // guards everything below
    std::vector<std::string> Sessions;
    std::vector<TCardLogin> Logins;
    std::vector<TCardMovement> Movements;
    int SyncCount = 0;

    // True when the fault answered the request itself.
    bool ApplyFault(const TCardFault& f, httplib::Response& rs) {
        // kfNone and kfErrorCode leave the answer to the handler. kfDelay pauses and then also
        // returns false, so the request is served normally. status, drop and garbage answer in the
        // handler's place.
        switch (f.Mode) {
            case kfNone:
            case kfErrorCode:
                return false;
            case kfStatus:
                rs.status = f.Status;
                rs.set_content("{\"errorCode\":500,\"errorText\":\"emulated failure\"}",
                               "application/json");
                return true;
            case kfDelay:
                Server->Pause(f.Delay);
                return false;
            case kfDrop:
                emu::AnswerDropped(rs, "application/json");
                return true;
            case kfGarbage:
                emu::AnswerGarbage(rs);
                return true;
        }
        return false;
    }

    void OnAuth(const httplib::Request& rq, httplib::Response& rs) {
        TCardLogin login{rq.get_param_value("UserName"), rq.get_param_value("Password"),
                         rq.get_param_value("PINN")};
        // The fault is taken before the log-in is checked or recorded, so a log-in answered by a
        // fault or by kfErrorCode never appears in Logins.
        const TCardFault f = Faults.Take("auth");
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
        // All three values must match the account exactly; a refused log-in is still recorded.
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
        // Each accepted log-in gets a new 32-digit session, kept in Sessions for sync to check.
        // The 16-digit UID is stored nowhere.
        const std::string session = RandomHex(16);
        Sessions.push_back(session);
        rs.set_content("{\"errorCode\":null,\"errorText\":null,\"Result\":{\"UID\":\"" +
                           RandomHex(8) + "\",\"SessionIDHex\":\"" + session + "\"}}",
                       "application/json");
    }

    void OnSync(const httplib::Request& rq, httplib::Response& rs) {
        {
            std::lock_guard lock(Mutex);
            // Counted before the fault and the session check, so faulted and refused posts are
            // included. The lock is released so that the mutex is not held while ApplyFault runs,
            // which may pause.
            ++SyncCount;
        }
        if (ApplyFault(Faults.Take("sync"), rs)) return;
        const std::string session = rq.get_param_value("session_signature");
        std::lock_guard lock(Mutex);
        // An unknown session gets 401, and nothing is recorded.
        if (std::find(Sessions.begin(), Sessions.end(), session) == Sessions.end()) {
            rs.status = 401;
            rs.set_content("{\"errorCode\":401,\"errorText\":\"unknown session\"}",
                           "application/json");
            return;
        }
        // matches[1] is the card number captured by the digits group of kSyncPath.
        Movements.push_back({rq.matches[1].str(), session, rq.body});
        rs.set_content("{\"errorCode\":null,\"errorText\":null}", "application/json");
    }

    void OnControl(const httplib::Request& rq, httplib::Response& rs) {
        // /control/fault?mode=status|drop|garbage|errorcode|delay&status=N&error_text=T
        //   &delay_ms=N&count=N&step=auth|sync ; /control/clear ; /control/stats
        if (rq.path == "/control/clear") {
            Faults.Clear();
        } else if (rq.path == "/control/fault") {
            static const std::map<std::string, TCardFaultMode> modes = {
                {"status", kfStatus},       {"drop", kfDrop},   {"garbage", kfGarbage},
                {"errorcode", kfErrorCode}, {"delay", kfDelay},
            };
            auto f = emu::FaultFromControl<TCardFault>(rq, modes, "delay_ms");
            // When FaultFromControl gives no fault, the answer is 400 without a body. Every other
            // control request, including any other path under /control/, answers with the current
            // counts.
            if (!f) {
                rs.status = 400;
                return;
            }
            f->ErrorText = rq.get_param_value("error_text");
            f->Step = rq.get_param_value("step");
            Faults.Set(*f);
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
    im.bTls = !options.CertFile.empty();
    std::unique_ptr<httplib::Server> server;
    if (im.bTls)
        server =
            std::make_unique<httplib::SSLServer>(options.CertFile.c_str(), options.KeyFile.c_str());
    else
        server = std::make_unique<httplib::Server>();
    im.Server = std::make_unique<emu::TLoopbackServer>(std::move(server));
    httplib::Server& http = im.Server->Http();
    http.Get(kAuthPath,
             [&im](const httplib::Request& rq, httplib::Response& rs) { im.OnAuth(rq, rs); });
    http.Post(kSyncPath,
              [&im](const httplib::Request& rq, httplib::Response& rs) { im.OnSync(rq, rs); });
    auto control = [&im](const httplib::Request& rq, httplib::Response& rs) {
        im.OnControl(rq, rs);
    };
    http.Post(R"(/control/\w+)", control);
    http.Get("/control/stats", control);
    // Started after every route is registered.
    im.Server->Start(options.Port);
}

TCardEmulator::~TCardEmulator() {
    FImpl->Server->Stop();
}

int TCardEmulator::Port() const {
    return FImpl->Server->Port();
}

bool TCardEmulator::UsesTls() const {
    return FImpl->bTls;
}

void TCardEmulator::SetFault(const TCardFault& fault) {
    FImpl->Faults.Set(fault);
}

void TCardEmulator::ClearFault() {
    // Sets a default fault, with mode kfNone and an empty Step.
    SetFault(TCardFault{});
}

std::vector<TCardLogin> TCardEmulator::Logins() const {
    // Copies under the mutex, giving the caller a snapshot while the handlers keep running.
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
