#pragma once
// TSendCardMovingJob: passes the discount-card movements the back office queues (requests
// of type 38, each a JSON text with at least "CardID") to the central office's card web
// service. The service's address and account come from the back office's u_settings; one
// log-in per run, and only when there is an open request to send.
#include <cstdint>
#include <string>

#include "uQorJob.h"
#include "uVariant.h"

class TQuery;

class TSendCardMovingJob : public TQorJob {
public:
    const char* ClassName() const override { return "TSendCardMovingJob"; }
    void DoJob() override;

    // Reads the card service's settings; true when they are complete. A port of 0 or less
    // raises EEmptyException.
    bool ReadRestAPI_Config(TQuery& q);
    // Logs in; true on success, else raises EEmptyException with the reason.
    bool GRestAPI_InitSession();
    // The address a movement of that card is posted to.
    std::string GRestAPI_CardSyncURL(int iCardID) const;
    // "CardID" of a request text as an integer, 0 when absent.
    static int QueryToCardID(const std::string& sQuery);
    // The log-in address; with bForLog the password is masked.
    std::string GRestAPI_AuthURL(bool bForLog = false) const;

    static constexpr int kCardReplyType = 20;

    std::string sGRestServerAddr;
    int iGRestServerPort = 0;
    std::string sGRestUserName;
    std::string sGRestPassword;
    std::string sGRestPINN;
    bool bUseSSL = false;
    std::string sURL_prefix;
    std::string sCardSyncUID;
    std::string sCardSyncSessionID;

private:
    std::string BaseUrl() const;
    void SendRequest(int64_t id, const std::string& data);
    void CloseAsFailed(int64_t id, const TVariant& docId, const std::string& text);
};

// The text with every byte other than A-Z, a-z, 0-9 and "-._~" percent-encoded, for a
// value in a URL's query string.
std::string UrlEncodeValue(const std::string& text);
