/*
 * Sends one HTTP or HTTPS request through libcurl and returns its status, body and error text,
 * with timeouts and an extra CA file taken from settings. HttpsRequest does the transfer;
 * VEXSSL_GET and VEXSSL_POST wrap it for callers wanting only status and body. UrlForLog strips
 * credentials and query from a URL before it enters an error text. libcurl's global initialisation
 * runs once per process, and each request uses its own easy handle.
 */
#include "uVexSsl.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

#include "uCommon.h"

namespace {

// An answer larger than this is not a CRPT or card-service answer: the transfer ends.
constexpr size_t cMaxAnswerBytes = 16 * 1024 * 1024;

// Only a whole number from 1 to 3600 counts: "90" gives 90, while "90s", "" and "0" give
// `fallback`.
uint32_t SecondsSetting(const char* name, uint32_t fallback) {
    const std::string text = Trim(GetSettingProperty(name).value_or(""));
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 3600)
        return fallback;
    return value;
}

struct TCurlFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TSlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    // The check adds this chunk to what is already kept, so the limit holds for the whole answer,
    // not for each chunk.
    if (body->size() + n > cMaxAnswerBytes) return 0;  // ends the transfer with an error
    body->append(data, n);
    return n;
}

// The system's CA folder, which stays in use when CrptCaFile names a further file.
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

std::string CrptBaseUrl() {
    std::string url = Trim(GetSettingProperty("CrptBaseUrl").value_or(""));
    // Trailing slashes go, so that callers can append a path beginning with '/'.
    if (url.empty()) url = "https://markirovka.crpt.ru";
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

THttpsAnswer HttpsRequest(const std::string& url, const std::string* postBody) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    THttpsAnswer answer;
    std::unique_ptr<CURL, TCurlFree> h(curl_easy_init());
    if (!h) {
        answer.Error = "curl_easy_init failed (" + UrlForLog(url) + ")";
        return answer;
    }
    std::unique_ptr<curl_slist, TSlistFree> headers;
    // Once the list is non-empty, curl_slist_append returns the same head pointer; releasing first
    // keeps reset from freeing the list it is about to hold. A failed append drops the line and
    // keeps the list.
    auto add = [&](const char* line) {
        curl_slist* l = curl_slist_append(headers.get(), line);
        if (l) {
            headers.release();
            headers.reset(l);
        }
    };
    add("Accept: application/json");
    const std::string caFile = Trim(GetSettingProperty("CrptCaFile").value_or(""));

    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, SystemCaPath());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     long(SecondsSetting("CrptConnectTimeout", 10)) * 1000);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(SecondsSetting("CrptTimeout", 60)) * 1000);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.Body);
    if (postBody) {
        add("Content-Type: application/json;charset=UTF-8");
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl reads the body from the caller's string without copying it, so the string must
        // outlive curl_easy_perform, as it does here.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // Only a whole answer counts: a cut one is no answer.
        answer.Status = 0;
        answer.Body.clear();
        answer.Error = std::string(errorText[0] ? errorText : curl_easy_strerror(rc)) + " (" +
                       UrlForLog(url) + ")";
        return answer;
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // HTTP error statuses such as 404 also end here, as a completed transfer with their body.
    answer.Status = static_cast<int>(code);
    return answer;
}

// A failed transfer shows only as status 0 with an empty body; its error text is dropped.
std::string VEXSSL_GET(const std::string& url, int& status) {
    THttpsAnswer a = HttpsRequest(url, nullptr);
    status = a.Status;
    return std::move(a.Body);
}

// A failed transfer and an empty answer both give nullopt; status, 0 after a failure, tells them
// apart.
std::optional<std::string> VEXSSL_POST(const std::string& url, const std::string& body,
                                       int& status) {
    THttpsAnswer a = HttpsRequest(url, &body);
    status = a.Status;
    if (a.Body.empty()) return std::nullopt;
    return std::move(a.Body);
}
