#include "uVexSsl.h"

#include <charconv>

#include "uCommon.h"
#include "uHttpClient.h"

namespace {

// An answer larger than this is not a CRPT or card-service answer: the transfer ends.
constexpr uint64_t kMaxAnswerBytes = 16 * 1024 * 1024;

uint32_t SecondsSetting(const char* name, uint32_t fallback) {
    const std::string text = Trim(GetSettingProperty(name).value_or(""));
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 3600)
        return fallback;
    return value;
}

}  // namespace

THttpsAnswer HttpsRequest(const std::string& url, const std::string* postBody) {
    THttpsAnswer answer;
    try {
        THttpClient http;
        http.SetCaFile(Trim(GetSettingProperty("CrptCaFile").value_or("")));
        http.SetConnectTimeout(SecondsSetting("CrptConnectTimeout", 10) * 1000);
        http.SetTotalTimeout(SecondsSetting("CrptTimeout", 60) * 1000);
        http.SetMaxAnswerSize(kMaxAnswerBytes);
        http.SetHeaders({"Accept: application/json"});
        answer.Body =
            postBody ? http.Post(url, *postBody, "application/json;charset=UTF-8") : http.Get(url);
        answer.Status = http.ResponseCode();
    } catch (const EHttpProtocolException& e) {
        answer.Status = e.ErrorCode();
        answer.Body = e.ErrorMessage();
    } catch (const std::exception& e) {
        // Only a whole answer counts: a cut one is no answer. The client's texts name the
        // URL without its query and user part.
        answer.Status = 0;
        answer.Body.clear();
        answer.Error = e.what();
    }
    return answer;
}

std::string VEXSSL_GET(const std::string& url, int& status) {
    THttpsAnswer a = HttpsRequest(url, nullptr);
    status = a.Status;
    return std::move(a.Body);
}

std::optional<std::string> VEXSSL_POST(const std::string& url, const std::string& body,
                                       int& status) {
    THttpsAnswer a = HttpsRequest(url, &body);
    status = a.Status;
    if (a.Body.empty()) return std::nullopt;
    return std::move(a.Body);
}
