/*
 * An HTTP client on libcurl that keeps one multi handle and one easy handle, made on first use and
 * reused, so the multi handle can keep connections between requests. Get, Delete and PostFile each
 * fill a Request and hand it to Perform. Perform resets the easy handle, sets that request's
 * options and drives the transfer in its own polling loop. It then turns the outcome into the body
 * or an exception, leaving the status in FResponseCode and FResponseText. The Request's callbacks
 * collect the body and the last status line, and note when data last came, for the read time-out;
 * CloseConnections drops both handles until the next request.
 */
#include "uHttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace {

// std::call_once runs curl_global_init once per process, even when clients are built on several
// threads at once; each constructor calls this before any handle exists.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

}  // namespace

struct THttpClient::Request {
    std::string Url;
    std::string Method;
    curl_mime* Mime = nullptr;  // owned by the caller
    std::string Body;
    std::string StatusLine;
    // Set by both callbacks whenever bytes arrive; Perform measures its read time-out from here,
    // so the time-out counts silence, not the length of the transfer.
    Clock::time_point LastData = Clock::now();

    // Returning size * n tells libcurl every byte was taken; any other count would end the
    // transfer with an error.
    static size_t OnBody(char* data, size_t size, size_t n, void* self) {
        auto* r = static_cast<Request*>(self);
        r->Body.append(data, size * n);
        r->LastData = Clock::now();
        return size * n;
    }
    // libcurl passes one header line per call; only "HTTP/" lines replace StatusLine, so the final
    // status wins over an interim one: "HTTP/1.1 200 OK\r\n" is kept as "HTTP/1.1 200 OK".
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
    // Members are destroyed in reverse order, so the easy handle is cleaned up before the multi
    // handle.
    std::unique_ptr<CURLM, MultiDeleter> Multi{curl_multi_init()};
    std::unique_ptr<CURL, EasyDeleter> Easy{curl_easy_init()};
};

THttpClient::THttpClient() {
    GlobalInit();
}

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

std::string THttpClient::PostFile(const std::string& url, const std::string& field,
                                  const std::string& fileName, const std::string& content,
                                  const std::string& contentType) {
    // curl_mime needs an easy handle; the one the post runs on serves.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(Easy()));
    // When curl_mime_init fails, mime is empty, part stays null and the same exception is raised;
    // the unique_ptr frees the MIME structure only once Perform has returned or thrown.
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
    // Both handles go, and the multi handle's cached connections with them; the next Easy() call
    // builds new ones.
    FCurl.reset();
}

// Both handles must be made, or the call throws and FCurl stays empty, so the next request tries
// again.
void* THttpClient::Easy() {
    if (!FCurl) {
        auto handles = std::make_unique<Handles>();
        if (!handles->Easy || !handles->Multi)
            throw EHttpConnectionError("curl initialisation failed");
        FCurl = std::move(handles);
    }
    return FCurl->Easy.get();
}

std::string THttpClient::Perform(Request& r) {
    // Cleared first so that a request which fails before any answer does not leave the previous
    // request's status behind.
    FResponseCode = -1;
    FResponseText.clear();
    CURL* h = Easy();
    CURLM* multi = FCurl->Multi.get();
    // Every request sets its own options; the connection cache stays with the multi handle.
    curl_easy_reset(h);
    SetOpt(h, CURLOPT_URL, r.Url.c_str());
    // Keeps libcurl from using signals, which a program with several threads cannot allow.
    SetOpt(h, CURLOPT_NOSIGNAL, 1L);
    SetOpt(h, CURLOPT_WRITEFUNCTION, &Request::OnBody);
    // r lives on Perform's stack; this is sound because the handle is taken off the multi handle
    // before Perform returns or throws.
    SetOpt(h, CURLOPT_WRITEDATA, &r);
    SetOpt(h, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    SetOpt(h, CURLOPT_HEADERDATA, &r);
    SetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A zero setting here and below leaves the option unset, so libcurl's default applies.
    if (FConnectTimeout) SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, long(FConnectTimeout));
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!FAcceptCharset.empty()) {
        headers.reset(curl_slist_append(nullptr, ("Accept-Charset: " + FAcceptCharset).c_str()));
        SetOpt(h, CURLOPT_HTTPHEADER, headers.get());
    }
    // Only a post has a limit on its whole duration; GET and DELETE are bounded only by the read
    // time-out of the loop below.
    if (r.Method == "POST" && FPostTimeout) SetOpt(h, CURLOPT_TIMEOUT_MS, long(FPostTimeout));
    // A larger answer makes libcurl stop with CURLE_FILESIZE_EXCEEDED, which is turned into
    // EHttpAnswerTooLarge below.
    if (FMaxAnswerSize) SetOpt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(FMaxAnswerSize));
    if (r.Method == "POST") {
        // A post has a connection of its own, closed after it: libcurl sends a request
        // again by itself when a kept connection closes before any answer, and a
        // document the UTM took just before closing would be registered twice.
        SetOpt(h, CURLOPT_FRESH_CONNECT, 1L);
        SetOpt(h, CURLOPT_FORBID_REUSE, 1L);
        SetOpt(h, CURLOPT_MIMEPOST, r.Mime);
    } else if (r.Method == "DELETE") {
        // GET needs no option, since curl_easy_reset leaves GET as the method.
        SetOpt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    if (CURLMcode mc = curl_multi_add_handle(multi, h); mc != CURLM_OK)
        throw EHttpConnectionError(std::string(curl_multi_strerror(mc)) + " (" + r.Url + ")");
    // The transfer runs here, in our own loop, so that the progress callback and the
    // read time-out are looked at every 50 ms and nothing is raised through libcurl.
    std::exception_ptr aborted;
    std::string failure;
    // Restarted here so that the silence is counted from the start of the transfer, not from when
    // the Request was built.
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
                // An exception from the callback is kept and the loop left, so the handle still
                // comes off the multi handle before it is raised again; if it were raised straight
                // from here, the handle would stay attached and the next curl_multi_add_handle
                // would fail.
                FOnProgress();
            } catch (...) {
                aborted = std::current_exception();
                break;
            }
        }
        // Example: with FReadTimeout 30000, a transfer that has had neither header nor body bytes
        // for just over 30 s ends here.
        if (FReadTimeout && Clock::now() - r.LastData > std::chrono::milliseconds(FReadTimeout)) {
            failure = "Read timed out.";
            break;
        }
        // Waits up to 50 ms, or less when a socket is ready.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    int left = 0;
    // Every queued message is read so none is left for the next request; only CURLMSG_DONE carries
    // the transfer's result.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            done = true;
        }
    // Removed before anything is raised, so the multi handle and its connection cache stay usable
    // for the next request.
    curl_multi_remove_handle(multi, h);
    if (aborted) std::rethrow_exception(aborted);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // A loop that ended without error and without a done message still counts as a failed
    // transfer.
    if (failure.empty() && !done) failure = "the transfer did not finish";
    if (failure.empty() && result == CURLE_FILESIZE_EXCEEDED)
        throw EHttpAnswerTooLarge("the answer of " + r.Url + " is larger than " +
                                  std::to_string(FMaxAnswerSize) + " bytes");
    if (failure.empty() && result != CURLE_OK) failure = curl_easy_strerror(result);
    if (!failure.empty()) {
        // A 2xx status followed by a failure means the answer was cut: "HTTP/1.1 200 OK" and then
        // a dropped connection raise EHttpAnswerCut with 200, and set the response fields.
        if (code >= 200 && code <= 299) {
            FResponseCode = int(code);
            FResponseText = r.StatusLine;
            throw EHttpAnswerCut(int(code),
                                 r.StatusLine + ", then: " + failure + " (" + r.Url + ")");
        }
        // Every network error names the address it was for: an operator must see which
        // peer cannot be reached.
        throw EHttpConnectionError(failure + " (" + r.Url + ")");
    }

    // Code 0 means libcurl received no status line; it becomes -1 and raises "no answer" on the
    // next line.
    FResponseCode = code > 0 ? int(code) : -1;
    FResponseText = r.StatusLine;
    if (FResponseCode < 0) throw EHttpConnectionError("no answer from " + r.Url);
    // Example: a 404 raises EHttpProtocolException with 404, its status line and the body the
    // server sent.
    if (FResponseCode < 200 || FResponseCode > 299)
        throw EHttpProtocolException(FResponseCode, r.StatusLine, std::move(r.Body));
    return std::move(r.Body);
}
