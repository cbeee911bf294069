#include "uStatusUtm.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "Exception.h"
#include "uCommon.h"
#include "uCryptoPro.h"
#include "uDateTime.h"
#include "uHttpClient.h"
#include "uJson.h"
#include "uUtm.h"
#include "uUtmList.h"
#include "uXml.h"

namespace {

// A status look waits for the UTM no longer than a job's request would: a UTM that does
// not answer is down for the status, not a reason to hold the look.
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kRequestTimeoutMs = 15000;
// The longest version text kept: a UTM answers a few characters.
constexpr size_t kMaxVersionLength = 100;

QOR_DECLARE_EXCEPTION(EStatusLookStopped, Exception)

bool IsDigits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int Number(const std::string& s, size_t from, size_t count) {
    return std::stoi(s.substr(from, count));
}

// The value of a pair of the object, nullptr when it has none.
TJsonValue* Member(TJsonObject& object, const std::string& name) {
    const int i = object.Find(name);
    return i < 0 ? nullptr : &object.Items(i).Value();
}

// What a failed request says, without the address's query (UrlForLog).
std::string Failure(const std::string& what, const std::exception& e) {
    return what + ": " + e.what();
}

// The thrown text of an XML list is the whole list: keep the reason short.
std::string ShortReason(const std::string& text) {
    constexpr size_t kMax = 200;
    const size_t line = text.find('\n');
    std::string s = text.substr(0, std::min(line, kMax));
    return s.size() < text.size() ? s + "..." : s;
}

}  // namespace

int64_t UtmDateToUnixMs(const std::string& text) {
    const std::string s = Trim(text);
    // yyyy-mm-dd hh:mm:ss, a 'T' allowed between date and time
    if (s.size() < 19 || !IsDigits(s, 0, 4) || s[4] != '-' || !IsDigits(s, 5, 2) || s[7] != '-' ||
        !IsDigits(s, 8, 2) || (s[10] != ' ' && s[10] != 'T') || !IsDigits(s, 11, 2) ||
        s[13] != ':' || !IsDigits(s, 14, 2) || s[16] != ':' || !IsDigits(s, 17, 2))
        throw std::invalid_argument("not a UTM date: \"" + text + "\"");
    std::tm tm{};
    tm.tm_year = Number(s, 0, 4) - 1900;
    tm.tm_mon = Number(s, 5, 2) - 1;
    tm.tm_mday = Number(s, 8, 2);
    tm.tm_hour = Number(s, 11, 2);
    tm.tm_min = Number(s, 14, 2);
    tm.tm_sec = Number(s, 17, 2);
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        throw std::invalid_argument("not a UTM date: \"" + text + "\"");
    size_t at = 19;
    int64_t fractionMs = 0;
    if (at < s.size() && s[at] == '.') {  // milliseconds, when a UTM gives them
        size_t digits = 0;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++digits)
            if (digits < 3) fractionMs = fractionMs * 10 + (s[at] - '0');
        for (; digits < 3; ++digits) fractionMs *= 10;
    }
    while (at < s.size() && s[at] == ' ') ++at;
    int offsetMinutes = 0;
    const std::string zone = s.substr(at);
    if (zone.empty() || zone == "Z") {
        offsetMinutes = 0;
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 5 && IsDigits(zone, 1, 4)) {
        offsetMinutes = Number(zone, 1, 2) * 60 + Number(zone, 3, 2);
        if (zone[0] == '-') offsetMinutes = -offsetMinutes;
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 6 && IsDigits(zone, 1, 2) &&
               zone[3] == ':' && IsDigits(zone, 4, 2)) {
        offsetMinutes = Number(zone, 1, 2) * 60 + Number(zone, 4, 2);
        if (zone[0] == '-') offsetMinutes = -offsetMinutes;
    } else {
        throw std::invalid_argument("not a UTM date: \"" + text + "\"");
    }
    const int64_t utcSeconds = static_cast<int64_t>(timegm(&tm)) - int64_t(offsetMinutes) * 60;
    return utcSeconds * 1000 + fractionMs;
}

std::string ParseUtmVersion(const std::string& body) {
    const std::string text = Trim(body);
    if (!text.empty() && text.front() == '{') {
        TJson json;
        json.Parse(text);
        const TJsonValue* version = Member(json.JsonObject(), "version");
        if (!version) return "";
        if (version->ValueType() == jvString) return Trim(version->AsString());
        if (version->ValueType() == jvNumber) return version->Stringify();
        return "";
    }
    const std::string line = Trim(text.substr(0, text.find('\n')));
    return line.substr(0, kMaxVersionLength);
}

std::vector<TUtmCertificate> ParseUtmCertificates(const std::string& body) {
    TJson json;
    json.Parse(body);
    if (json.StructType() != jsObject)
        throw std::invalid_argument("/api/info/list is not a JSON object");
    std::vector<TUtmCertificate> certificates;
    for (const char* kind : {"rsa", "gost"}) {
        TJsonValue* value = Member(json.JsonObject(), kind);
        if (!value || value->ValueType() != jvObject) continue;
        TJsonObject& object = value->AsObject();
        TUtmCertificate certificate;
        certificate.Kind = kind;
        if (const TJsonValue* valid = Member(object, "isValid")) {
            if (valid->ValueType() == jvBoolean)
                certificate.Valid = valid->AsBoolean();
            else if (valid->ValueType() == jvString &&
                     (valid->AsString() == "true" || valid->AsString() == "false"))
                certificate.Valid = valid->AsString() == "true";
        }
        if (const TJsonValue* expires = Member(object, "expireDate"))
            if (expires->ValueType() == jvString && !Trim(expires->AsString()).empty())
                certificate.ExpiresMs = UtmDateToUnixMs(expires->AsString());
        certificates.push_back(certificate);
    }
    return certificates;
}

TUtmFacts LookAtUtm(const TUtmLookOptions& options) {
    TUtmFacts facts;
    facts.Url = options.BaseUrl;
    facts.State.Known = true;
    facts.CheckedMs = UnixNowMs();
    THttpClient http;
    http.SetConnectTimeout(kConnectTimeoutMs);
    http.SetTotalTimeout(kRequestTimeoutMs);
    http.SetMaxAnswerSize(GetMaxDocumentSizeBytes());
    http.SetAcceptCharset("UTF-8");
    if (options.Stop)
        http.SetOnProgress([stop = options.Stop] {
            if (stop->load()) throw EStatusLookStopped("the status source stops");
        });

    // The documents posted to the UTM: whether it serves the service at all.
    try {
        facts.WaitingIn = CountListedDocuments(http.Get(options.BaseUrl + "/opt/in"));
        facts.Up = true;
    } catch (const EHttpConnectionError& e) {
        // No answer: the other requests would only wait as long again.
        facts.Error = Failure("GET /opt/in", e);
        facts.CertificatesState.Reason = "УТМ не ответил: " + facts.Error;
        return facts;
    } catch (const EXmlException& e) {
        facts.Error = "GET /opt/in: " + ShortReason(e.what());
    } catch (const std::exception& e) {
        facts.Error = Failure("GET /opt/in", e);
    }

    try {
        facts.Version = ParseUtmVersion(http.Get(options.BaseUrl + "/info/version"));
    } catch (const std::exception&) {
        // An older UTM may not know the request: the version stays unknown ("").
    }

    try {
        facts.Certificates = ParseUtmCertificates(http.Get(options.BaseUrl + "/api/info/list"));
        facts.CertificatesState.Known = true;
    } catch (const std::exception& e) {
        facts.Certificates.clear();
        facts.CertificatesState.Reason = Failure("GET /api/info/list", e);
    }

    if (options.ReadOutList) {
        try {
            facts.WaitingOut = CountListedDocuments(http.Get(options.BaseUrl + "/opt/out"));
        } catch (const EXmlException& e) {
            facts.Up = false;
            if (facts.Error.empty()) facts.Error = "GET /opt/out: " + ShortReason(e.what());
        } catch (const std::exception& e) {
            facts.Up = false;
            if (facts.Error.empty()) facts.Error = Failure("GET /opt/out", e);
        }
    } else {
        // The refresh job's copy: the status never asks the UTM for its list itself.
        IBuffer list = NewBuffer();
        if (UTMBuffer()->ReadIncomingDocs(list) == 200) {
            try {
                facts.WaitingOut = CountListedDocuments(list->Data());
            } catch (const std::exception&) {
                // A list the readers cannot read either: the count stays unknown.
            }
        }
    }
    return facts;
}

void ReadStoreCertificates(TCrptFacts& facts) {
    facts.Certificates.clear();
    try {
        for (const TStoreCert& entry : OpenStore()) {
            TCertInfoRecord record;
            if (!GetCertInfo(&entry, record)) continue;
            TStoreCertificate certificate;
            certificate.Thumbprint = record.sSignThumbprint;
            certificate.Owner = GetCertOwnerInfo(record, "CN");
            std::tm tm{};
            if (ASN1_TIME_to_tm(X509_get0_notAfter(entry.Cert.get()), &tm) == 1)
                certificate.NotAfterMs = static_cast<int64_t>(timegm(&tm)) * 1000;
            facts.Certificates.push_back(certificate);
        }
        facts.CertificatesState = {true, ""};
    } catch (const std::exception& e) {
        facts.Certificates.clear();
        facts.CertificatesState = {false, std::string("certificate store: ") + e.what()};
    }
    ClearCertError();
}
