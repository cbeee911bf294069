#pragma once
// The CRPT tasks: the list of usable certificates, the True API tokens of the certificates
// marked in S_CHESTNII_ZNAK, and the back office's CRPT requests (50: certificate list,
// 52: signature). The service's CRPT key job runs them in its loop; the companion program
// runs one of them per start with its own log and its own policy for a failed reply.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "uCryptoPro.h"
#include "uDateTime.h"

class TJson;

// The CRPT True API's base address: the setting CrptBaseUrl, else the operator's
// production address.
std::string CrptBaseUrl();

struct TCrptTaskOptions {
    // Where the debug lines and the error lines go.
    std::function<void(const std::string&)> Debug;
    std::function<void(const std::string&)> Error;
    // A reply that cannot be written: true raises EQorJobException (the service ends its
    // pass), false logs it and goes on with the next request (the companion program).
    bool bRaiseOnAnswerError = true;
    // The companion program's "TCRPTKeyJob.RefreshTokens T<n>" and
    // "TCRPTKeyJob.ProcessEvents R<n>" lines for each row read.
    bool bNumberRows = false;
    // Called before each token and each request; the service's abort check.
    std::function<void()> CheckForAbort;
};

// One request of the queue as the request pass reads it.
struct TCrptRequest {
    int64_t ID = 0;
    int RequestType = 0;
    std::string RequestData;
    std::optional<std::string> BlobData;  // DEBUG_XML exactly as stored
    std::string FsrarId;
};

class TCrptTasks {
public:
    explicit TCrptTasks(TCrptTaskOptions options);

    void UpdateCertList();
    void RefreshTokens();
    bool CRPT_RefreshToken(const TCertInfoRecord& CertInfo, const std::string& sPinCode);
    void ProcessEvents();
    void ProcessGetCerList(int64_t iQueryID);
    void ProcessCreateSign(const TCrptRequest& request);
    void SetAnswer(int64_t iQueryID, int iRequestType, const std::optional<std::string>& stData,
                   const std::string& sErrInfo, int iResultCode);
    // The answer to a certificate-list request.
    std::string CertListJson() const;

    TCertList CertList;
    TDateTime dtCertListTime;
    uint32_t dwCertListCheckTime = 0;
    uint32_t dwTokenCheckTime = 0;
    uint32_t dwQueryCheckTime = 0;

    std::string sCRPT_TokenThumbprint;
    std::string sCRPT_TokenPinCode;
    std::string sCRPT_SessionUID;
    std::string sCRPT_Token;
    TDateTime dtCRPT_TokenTime;
    TDateTime dtCRPT_TokenLimit;

private:
    // The united token's answer ({"uuidToken","expireDate"}) into the token fields; a
    // missing member or an expiry already past is one error line and false.
    bool TakeUnitedToken(TJson& answer);
    void Debug(const std::string& line) const;
    void Abort() const;

    TCrptTaskOptions FOptions;
};

// The token a new sign-in gives is considered valid this long.
inline constexpr int kCrptTokenLifeMinutes = 590;
// A kept token is renewed once it has less than this left.
inline constexpr int kCrptTokenRenewMinutes = 10;
