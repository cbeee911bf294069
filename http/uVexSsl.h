#pragma once
// The HTTPS requests of the CRPT API and the card service over THttpClient: one call, one
// answer, each on a client of its own, so that calls from several threads overlap safely.
// TLS is verified against the system's CA store and, when the setting CrptCaFile names
// one, the CA certificates of that file; the connect time-out is CrptConnectTimeout
// seconds (10), the whole request's CrptTimeout seconds (60).
#include <optional>
#include <string>

struct THttpsAnswer {
    int Status = 0;     // the HTTP status; 0 when no HTTP answer came
    std::string Body;   // the answer's body as received
    std::string Error;  // why no answer came (libcurl's diagnosis) and for which URL, else empty
};

// GET, or POST of `postBody` as application/json; never raises.
THttpsAnswer HttpsRequest(const std::string& url, const std::string* postBody);

// The response body; status 0 and an empty text when no answer came.
std::string VEXSSL_GET(const std::string& url, int& status);
// The response body, or nothing when the answer has none (or no answer came).
std::optional<std::string> VEXSSL_POST(const std::string& url, const std::string& body,
                                       int& status);
