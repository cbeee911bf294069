#pragma once
// The CRPT True API's authorisation on loopback over HTTPS, for tests and the
// demonstration: GET /api/v3/true-api/auth/key hands out a uuid and random data;
// POST /api/v3/true-api/auth/simpleSignIn takes {"uuid","data"} whose data is an attached
// CMS signature of exactly that challenge by a certificate whose chain the emulator
// trusts, and answers {"token"}, else 4xx with {"error_message"}. A sign-in that carries
// "unitedToken": true gets the united token instead: {"uuidToken","expireDate"}, the
// expiry in ISO 8601 with the operator's zone (+03:00); when the emulator is told to
// require it, a sign-in without the flag is refused. Tests and control requests
// (/control/...) set faults. Thread-safe.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

enum TCrptFaultMode {
    cfNone,
    cfStatus,   // answer Status with an error body, the request is not served
    cfDelay,    // wait Delay, then serve normally
    cfDrop,     // start the answer, then close the connection
    cfGarbage,  // answer 200 with a body that is not JSON
};

struct TCrptFault {
    TCrptFaultMode Mode = cfNone;
    int Status = 500;
    std::chrono::milliseconds Delay{0};
    int Count = 1;     // how many of the next API requests it hits; -1: until cleared
    std::string Step;  // "key", "signin" or "" (both)
};

struct TCrptEmulatorOptions {
    std::string CertFile;  // the server's certificate and key (PEM)
    std::string KeyFile;
    std::vector<std::string> TrustedCaFiles;  // CAs a signer's chain must end in (PEM)
    int Port = 0;                             // 0: a free port
};

class TCrptEmulator {
public:
    // Listens on 127.0.0.1; raises std::runtime_error when it cannot.
    explicit TCrptEmulator(const TCrptEmulatorOptions& options);
    ~TCrptEmulator();
    TCrptEmulator(const TCrptEmulator&) = delete;
    TCrptEmulator& operator=(const TCrptEmulator&) = delete;

    int Port() const;
    // "https://127.0.0.1:PORT"
    std::string BaseUrl() const;

    void SetFault(const TCrptFault& fault);
    void ClearFault();
    // Refuse sign-ins that do not ask for the united token; give united tokens `life`
    // to live (negative: already expired).
    void SetUnitedToken(bool bRequire, std::chrono::seconds life = std::chrono::hours(10));

    // Whether the last sign-in asked for the united token, and the expiry given with the
    // last united token (empty before one).
    bool LastSignInUnited() const;
    std::string LastExpireDate() const;

    int ChallengeCount() const;
    int SignInCount() const;  // sign-in requests, accepted or not
    // The tokens issued, in order.
    std::vector<std::string> Tokens() const;
    // Why the last refused sign-in was refused.
    std::string LastRefusal() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
