#pragma once
// The one HTTP client over libcurl, for the UTM, the CRPT True API and the card service:
// GET, POST of a body or of a multipart file, and DELETE, with a connect time-out, a read
// time-out (the longest silence allowed while waiting for data), a total time-out, TLS
// verified against the system's CA store (and a further CA file when one is named), extra
// request headers, and a progress callback that may abort a transfer by raising. One
// client serves one thread at a time; clients on several threads are independent.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"

// The peer answered with an HTTP error status; the message is the status line
// ("HTTP/1.1 404 Not Found").
class EHttpProtocolException : public Exception {
public:
    EHttpProtocolException(int code, const std::string& statusLine, std::string body)
        : Exception(statusLine), FErrorCode(code), FErrorMessage(std::move(body)) {}
    const char* ClassName() const override { return "EHttpProtocolException"; }
    int ErrorCode() const { return FErrorCode; }
    const std::string& ErrorMessage() const { return FErrorMessage; }  // the answer's body

private:
    int FErrorCode;
    std::string FErrorMessage;
};

// No answer: the peer cannot be reached, the connection broke, a time-out passed or
// libcurl refused the request; the message names the URL as UrlForLog shows it.
QOR_DECLARE_EXCEPTION(EHttpConnectionError, Exception)

// The answer is larger than the client takes (SetMaxAnswerSize).
class EHttpAnswerTooLarge : public EHttpConnectionError {
public:
    using EHttpConnectionError::EHttpConnectionError;
    const char* ClassName() const override { return "EHttpAnswerTooLarge"; }
};

// The peer answered with a success status, then the rest of its answer was lost (the
// connection broke, a time-out passed). For a post the peer has taken the request.
class EHttpAnswerCut : public EHttpConnectionError {
public:
    EHttpAnswerCut(int code, const std::string& message)
        : EHttpConnectionError(message), FStatus(code) {}
    const char* ClassName() const override { return "EHttpAnswerCut"; }
    int Status() const { return FStatus; }

private:
    int FStatus;
};

// The URL as a log or an error text may show it: without its query, fragment and user
// name and password, where passwords and session keys travel.
std::string UrlForLog(const std::string& url);

class THttpClient {
public:
    // Called many times a second while a transfer runs; whatever it raises ends the
    // transfer and is raised again by the request.
    using TProgress = std::function<void()>;

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void SetConnectTimeout(uint32_t ms) { FConnectTimeout = ms; }
    uint32_t ConnectTimeout() const { return FConnectTimeout; }
    void SetReadTimeout(uint32_t ms) { FReadTimeout = ms; }
    // The longest a post may take from start to answer, 0: no limit. A UTM that takes a
    // document and never answers must not hold a job for its whole run.
    void SetPostTimeout(uint32_t ms) { FPostTimeout = ms; }
    // The longest any request may take from start to answer, 0: no limit (a post takes the
    // shorter of this and the post time-out).
    void SetTotalTimeout(uint32_t ms) { FTotalTimeout = ms; }
    // The largest answer taken, in bytes, 0: any; a larger one raises EHttpAnswerTooLarge
    // before or while it arrives, so that one huge document cannot exhaust the memory.
    void SetMaxAnswerSize(uint64_t bytes) { FMaxAnswerSize = bytes; }
    uint32_t ReadTimeout() const { return FReadTimeout; }
    void SetAcceptCharset(std::string value) { FAcceptCharset = std::move(value); }
    const std::string& AcceptCharset() const { return FAcceptCharset; }
    void SetOnProgress(TProgress value) { FOnProgress = std::move(value); }
    // A file of CA certificates trusted besides the system's CA store; empty: the store only.
    void SetCaFile(std::string path) { FCaFile = std::move(path); }
    // Header lines ("Accept: application/json") sent with every request.
    void SetHeaders(std::vector<std::string> lines) { FHeaders = std::move(lines); }

    // Each request raises EHttpProtocolException for a status other than 2xx and
    // EHttpConnectionError when no answer arrived, and returns the body otherwise.
    std::string Get(const std::string& url);
    // A multipart/form-data body with one file field.
    std::string PostFile(const std::string& url, const std::string& field,
                         const std::string& fileName, const std::string& content,
                         const std::string& contentType = "text/xml");
    // The body as it is, with its content type.
    std::string Post(const std::string& url, const std::string& body,
                     const std::string& contentType);
    std::string Delete(const std::string& url);

    // Closes the connection kept from the last request; the next one opens a new one.
    void CloseConnections();

    // The status of the last request, -1 when no answer arrived.
    int ResponseCode() const { return FResponseCode; }
    const std::string& ResponseText() const { return FResponseText; }

private:
    struct Request;
    struct Handles;
    std::string Perform(Request& r);
    void* Easy();  // the client's CURL handle, made at its first request

    // One easy handle and one connection cache for every request of this client, so that
    // a run's list reads and deletes go over the connection the last request left open.
    std::unique_ptr<Handles> FCurl;

    uint32_t FConnectTimeout = 0;  // 0: libcurl's default
    uint32_t FReadTimeout = 0;     // 0: no limit
    uint32_t FPostTimeout = 0;     // 0: no limit
    uint32_t FTotalTimeout = 0;    // 0: no limit
    uint64_t FMaxAnswerSize = 0;   // 0: no limit
    std::string FAcceptCharset;
    std::string FCaFile;
    std::vector<std::string> FHeaders;
    TProgress FOnProgress;
    int FResponseCode = -1;
    std::string FResponseText;
};
