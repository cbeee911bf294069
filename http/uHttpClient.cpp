#include "uHttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <vector>

namespace {

// libcurl's global set-up, once per process; its result is checked at each client's first
// request.
CURLcode GlobalInit() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using Clock = std::chrono::steady_clock;

// The system's CA folder, which stays in use when a further CA file is named.
const char* SystemCaPath() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->capath ? info->capath : "/etc/ssl/certs";
}

}  // namespace

std::string UrlForLog(const std::string& url) {
    std::string out = url.substr(0, url.find_first_of("?#"));
    // user:password@ before the host goes too.
    const size_t scheme = out.find("://");
    const size_t hostFrom = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = out.find('@', hostFrom);
    if (at != std::string::npos && at < out.find('/', hostFrom))
        out.erase(hostFrom, at + 1 - hostFrom);
    return out;
}

struct THttpClient::Request {
    std::string Url;
    std::string Method;
    curl_mime* Mime = nullptr;          // owned by the caller
    const std::string* Sent = nullptr;  // a plain post's body, owned by the caller
    std::string ContentType;            // of a plain post
    uint64_t MaxBytes = 0;              // 0: any
    bool TooLarge = false;
    std::string Body;
    std::string StatusLine;
    Clock::time_point LastData = Clock::now();

    static size_t OnBody(char* data, size_t size, size_t n, void* self) {
        auto* r = static_cast<Request*>(self);
        if (r->MaxBytes && r->Body.size() + size * n > r->MaxBytes) {
            r->TooLarge = true;  // an answer of unknown length that grew past the limit
            return 0;            // ends the transfer with a write error
        }
        r->Body.append(data, size * n);
        r->LastData = Clock::now();
        return size * n;
    }
    static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
        auto* r = static_cast<Request*>(self);
        std::string line(data, size * n);
        if (line.rfind("HTTP/", 0) == 0) {  // a new status line (after 100 Continue, too)
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            r->StatusLine = line;
        }
        r->LastData = Clock::now();
        return size * n;
    }
};

struct THttpClient::Handles {
    std::unique_ptr<CURLM, MultiDeleter> Multi{curl_multi_init()};
    std::unique_ptr<CURL, EasyDeleter> Easy{curl_easy_init()};
    char Error[CURL_ERROR_SIZE] = {};  // libcurl's diagnosis of the last transfer
};

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() = default;

namespace {

// An option libcurl refuses (an unknown option, no memory) fails the request here rather
// than sending it with defaults.
template <typename T>
void SetOpt(CURL* h, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK)
        throw EHttpConnectionError(std::string("curl_easy_setopt: ") + curl_easy_strerror(rc));
}

void CheckMime(CURLcode rc) {
    if (rc != CURLE_OK)
        throw EHttpConnectionError(std::string("curl_mime: ") + curl_easy_strerror(rc));
}

}  // namespace

std::string THttpClient::Get(const std::string& url) {
    Request r;
    r.Url = url;
    r.Method = "GET";
    return Perform(r);
}

std::string THttpClient::Delete(const std::string& url) {
    Request r;
    r.Url = url;
    r.Method = "DELETE";
    return Perform(r);
}

std::string THttpClient::Post(const std::string& url, const std::string& body,
                              const std::string& contentType) {
    Request r;
    r.Url = url;
    r.Method = "POST";
    r.Sent = &body;
    r.ContentType = contentType;
    return Perform(r);
}

std::string THttpClient::PostFile(const std::string& url, const std::string& field,
                                  const std::string& fileName, const std::string& content,
                                  const std::string& contentType) {
    // curl_mime needs an easy handle; the one the post runs on serves.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(Easy()));
    curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
    if (!part) throw EHttpConnectionError("curl_mime_addpart failed");
    CheckMime(curl_mime_name(part, field.c_str()));
    CheckMime(curl_mime_filename(part, fileName.c_str()));
    CheckMime(curl_mime_type(part, contentType.c_str()));
    CheckMime(curl_mime_data(part, content.data(), content.size()));
    Request r;
    r.Url = url;
    r.Method = "POST";
    r.Mime = mime.get();
    return Perform(r);
}

void THttpClient::CloseConnections() {
    FCurl.reset();
}

void* THttpClient::Easy() {
    if (!FCurl) {
        if (const CURLcode rc = GlobalInit(); rc != CURLE_OK)
            throw EHttpConnectionError(std::string("curl_global_init: ") + curl_easy_strerror(rc));
        auto handles = std::make_unique<Handles>();
        if (!handles->Easy || !handles->Multi)
            throw EHttpConnectionError("curl initialisation failed");
        FCurl = std::move(handles);
    }
    return FCurl->Easy.get();
}

std::string THttpClient::Perform(Request& r) {
    FResponseCode = -1;
    FResponseText.clear();
    CURL* h = Easy();
    CURLM* multi = FCurl->Multi.get();
    char* errorText = FCurl->Error;
    const std::string where = " (" + UrlForLog(r.Url) + ")";
    // Every request sets its own options; the connection cache stays with the multi handle.
    curl_easy_reset(h);
    errorText[0] = 0;
    SetOpt(h, CURLOPT_ERRORBUFFER, errorText);
    SetOpt(h, CURLOPT_URL, r.Url.c_str());
    SetOpt(h, CURLOPT_NOSIGNAL, 1L);
    SetOpt(h, CURLOPT_WRITEFUNCTION, &Request::OnBody);
    SetOpt(h, CURLOPT_WRITEDATA, &r);
    SetOpt(h, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    SetOpt(h, CURLOPT_HEADERDATA, &r);
    SetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOpt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOpt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FCaFile.empty()) {
        SetOpt(h, CURLOPT_CAINFO, FCaFile.c_str());
        SetOpt(h, CURLOPT_CAPATH, SystemCaPath());
    }
    if (FConnectTimeout) SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectTimeout));
    uint32_t limit = FTotalTimeout;
    if (r.Method == "POST" && FPostTimeout && (limit == 0 || FPostTimeout < limit))
        limit = FPostTimeout;
    if (limit) SetOpt(h, CURLOPT_TIMEOUT_MS, long(limit));
    if (FMaxAnswerSize) SetOpt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(FMaxAnswerSize));
    r.MaxBytes = FMaxAnswerSize;

    std::vector<std::string> lines = FHeaders;
    if (!FAcceptCharset.empty()) lines.push_back("Accept-Charset: " + FAcceptCharset);
    if (r.Sent) lines.push_back("Content-Type: " + r.ContentType);
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string& line : lines) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (!list) throw EHttpConnectionError("curl_slist_append failed" + where);
        headers.release();
        headers.reset(list);
    }
    if (headers) SetOpt(h, CURLOPT_HTTPHEADER, headers.get());

    if (r.Method == "POST") {
        // A post has a connection of its own, closed after it: libcurl sends a request
        // again by itself when a kept connection closes before any answer, and a
        // document the UTM took just before closing would be registered twice.
        SetOpt(h, CURLOPT_FRESH_CONNECT, 1L);
        SetOpt(h, CURLOPT_FORBID_REUSE, 1L);
        if (r.Mime) {
            SetOpt(h, CURLOPT_MIMEPOST, r.Mime);
        } else {
            SetOpt(h, CURLOPT_POST, 1L);
            SetOpt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.Sent->size()));
            SetOpt(h, CURLOPT_POSTFIELDS, r.Sent->data());
        }
    } else if (r.Method == "DELETE") {
        SetOpt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    if (CURLMcode mc = curl_multi_add_handle(multi, h); mc != CURLM_OK)
        throw EHttpConnectionError(std::string(curl_multi_strerror(mc)) + where);
    // The transfer runs here, in our own loop, so that the progress callback and the
    // read time-out are looked at every 50 ms and nothing is raised through libcurl.
    std::exception_ptr aborted;
    std::string failure;
    r.LastData = Clock::now();
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            failure = curl_multi_strerror(mc);
            break;
        }
        if (running == 0) break;
        if (FOnProgress) {
            try {
                FOnProgress();
            } catch (...) {
                aborted = std::current_exception();
                break;
            }
        }
        if (FReadTimeout && Clock::now() - r.LastData > std::chrono::milliseconds(FReadTimeout)) {
            failure = "Read timed out.";
            break;
        }
        mc = curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        if (mc != CURLM_OK) {
            failure = curl_multi_strerror(mc);
            break;
        }
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            done = true;
        }
    long code = 0;
    const CURLcode info = curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (const CURLMcode mc = curl_multi_remove_handle(multi, h); mc != CURLM_OK) {
        // A handle the multi handle still holds cannot be added again: the next request
        // starts on new handles.
        FCurl.reset();
        if (!aborted)
            throw EHttpConnectionError(std::string("curl_multi_remove_handle: ") +
                                       curl_multi_strerror(mc) + where);
    }
    if (aborted) std::rethrow_exception(aborted);
    if (failure.empty() && !done) failure = "the transfer did not finish";
    if (failure.empty() && (result == CURLE_FILESIZE_EXCEEDED || r.TooLarge))
        throw EHttpAnswerTooLarge("the answer of " + UrlForLog(r.Url) + " is larger than " +
                                  std::to_string(FMaxAnswerSize) + " bytes");
    if (failure.empty() && result != CURLE_OK)
        failure = errorText[0] ? errorText : curl_easy_strerror(result);
    if (failure.empty() && info != CURLE_OK)
        failure = std::string("curl_easy_getinfo: ") + curl_easy_strerror(info);
    if (!failure.empty()) {
        if (code >= 200 && code <= 299) {
            FResponseCode = int(code);
            FResponseText = r.StatusLine;
            throw EHttpAnswerCut(int(code), r.StatusLine + ", then: " + failure + where);
        }
        // Every network error names the address it was for: an operator must see which
        // peer cannot be reached.
        throw EHttpConnectionError(failure + where);
    }

    FResponseCode = code > 0 ? int(code) : -1;
    FResponseText = r.StatusLine;
    if (FResponseCode < 0) throw EHttpConnectionError("no answer from " + UrlForLog(r.Url));
    if (FResponseCode < 200 || FResponseCode > 299)
        throw EHttpProtocolException(FResponseCode, r.StatusLine, std::move(r.Body));
    return std::move(r.Body);
}
