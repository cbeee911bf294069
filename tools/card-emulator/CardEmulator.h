#pragma once
// The central office's card web service on loopback, over HTTP or HTTPS, for tests and the
// demonstration: GET /webapi/v1/auth?UserName=&Password=&PINN= logs in the one account it
// is given and answers {"errorCode":null,"errorText":null,"Result":{"UID","SessionIDHex"}}
// (a wrong account: errorCode 1 with an errorText); POST
// /webapi/v1/Sync/Discounts/<card>?session_signature=<session> takes a card movement of a
// known session and records it. Tests and control requests (/control/...) set faults.
// Thread-safe.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum TCardFaultMode {
    kfNone,
    kfStatus,     // answer Status with an error body, the request is not served
    kfDrop,       // start the answer, then close the connection (no HTTP answer)
    kfGarbage,    // answer 200 with a body that is not JSON
    kfErrorCode,  // log-in: 200 with a non-null errorCode and, unless empty, ErrorText
    kfDelay,      // wait Delay, then serve normally
};

struct TCardFault {
    TCardFaultMode Mode = kfNone;
    int Status = 500;
    std::string ErrorText;  // kfErrorCode: the errorText member, left out when empty
    std::chrono::milliseconds Delay{0};
    int Count = 1;     // how many of the next requests it hits; -1: until cleared
    std::string Step;  // "auth", "sync" or "" (both)
};

struct TCardAccount {
    std::string UserName = "shop";
    std::string Password = "secret";
    std::string PINN = "7701000001770101001";
};

struct TCardEmulatorOptions {
    TCardAccount Account;
    std::string CertFile;  // the server's certificate and key (PEM); none: plain HTTP
    std::string KeyFile;
    int Port = 0;  // 0: a free port
};

// A log-in as the emulator received it, its values decoded.
struct TCardLogin {
    std::string UserName, Password, PINN;
    bool bAccepted = false;
};

// A card movement as the emulator received it.
struct TCardMovement {
    std::string CardId;
    std::string Session;
    std::string Body;
};

class TCardEmulator {
public:
    // Listens on 127.0.0.1; raises std::runtime_error when it cannot.
    explicit TCardEmulator(const TCardEmulatorOptions& options);
    ~TCardEmulator();
    TCardEmulator(const TCardEmulator&) = delete;
    TCardEmulator& operator=(const TCardEmulator&) = delete;

    int Port() const;
    bool UsesTls() const;

    void SetFault(const TCardFault& fault);
    void ClearFault();

    std::vector<TCardLogin> Logins() const;
    // The movements accepted, in order.
    std::vector<TCardMovement> Movements() const;
    // Every movement post that reached the emulator, refused ones included.
    int SyncCount() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
