// The metrics in the Prometheus text format, made from one snapshot.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

#include "uJson.h"
#include "uStatusViews.h"
#include "uStatusWords.h"

using namespace statusviews;

namespace {

// A label value as the text format wants it: backslash, double quote and line feed
// escaped, and valid UTF-8 (Prometheus refuses the whole scrape otherwise), a byte that
// is not becoming U+FFFD.
std::string LabelValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // ASCII bytes are copied as they are, except the three the text format escapes.
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, 0 when it is not one.
        size_t len = 0;
        uint32_t cp = 0;
        // Lead bytes 0xC2–0xDF start two-byte sequences (0xC0 and 0xC1 could only give overlong
        // forms), 0xE0–0xEF three and 0xF0–0xF4 four; any other byte, a stray continuation byte
        // included, leaves len 0.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        for (size_t k = 1; len != 0 && k < len; ++k) {
            // Past the end of text the 0 fails the continuation test, so a sequence cut short by
            // the end is rejected.
            const unsigned char cc = i + k < text.size() ? text[i + k] : 0;
            if ((cc & 0xC0) != 0x80)
                len = 0;
            else
                cp = cp << 6 | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is overlong; two-byte overlong forms never get
        // here because of the 0xC2 bound.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool outside = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
        if (len == 0 || overlong || outside) {
            // Only the lead byte is replaced and scanning resumes at the next byte, so each
            // continuation byte that follows also becomes its own U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

// Milliseconds as seconds, without a needless fraction: 1767225600, 1767225600.25.
std::string Seconds(int64_t ms) {
    // Whole seconds print as integers: 1767225600000 gives "1767225600".
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    // Negative values take the double path because / and % truncate toward zero: -1500 would give
    // -1 and -500, printed as "-1.-500".
    if (ms < 0) return fmt::format("{}", static_cast<double>(ms) / 1000.0);
    // The fraction is padded to three digits and trailing zeros dropped: 250 gives "25", 5 gives
    // "005". It can never be emptied, since ms % 1000 is not 0 here.
    std::string fraction = fmt::format("{:03}", ms % 1000);
    while (fraction.back() == '0') fraction.pop_back();
    return fmt::format("{}.{}", ms / 1000, fraction);
}

using TLabels = std::initializer_list<std::pair<const char*, std::string>>;

// One metric family: its HELP and TYPE lines are written only when it has a sample, so
// that an unknown fact leaves no empty family behind.
class TFamily {
public:
    // out is held by reference and written in the destructor, so it must outlive the family.
    TFamily(std::string& out, const char* name, const char* type, const char* help)
        : FOut(out), FName(name), FType(type), FHelp(help) {}
    // Writing happens on destruction: a temporary TFamily(...).Add(...) lands at the end of its
    // full expression, a named one at its closing brace. So families appear in out in the order
    // they are destroyed.
    ~TFamily() {
        if (FSamples.empty()) return;
        FOut += fmt::format("# HELP {} {}\n# TYPE {} {}\n", FName, FHelp, FName, FType);
        FOut += FSamples;
    }
    // A copy would write the same family a second time on its own destruction.
    TFamily(const TFamily&) = delete;
    TFamily& operator=(const TFamily&) = delete;

    void Add(const std::string& value) { Add({}, value); }
    // Labels are written in the given order with escaped values: Add({{"job", "X"}}, "1") appends
    // qoregais_job_enabled{job="X"} 1; no labels give "name value".
    void Add(TLabels labels, const std::string& value) {
        FSamples += FName;
        if (labels.size() > 0) {
            FSamples += '{';
            bool first = true;
            for (const auto& [name, text] : labels) {
                if (!first) FSamples += ',';
                first = false;
                FSamples += fmt::format("{}=\"{}\"", name, LabelValue(text));
            }
            FSamples += '}';
        }
        FSamples += ' ';
        FSamples += value;
        FSamples += '\n';
    }
    void Add(int64_t value) { Add({}, std::to_string(value)); }
    void Add(TLabels labels, int64_t value) { Add(labels, std::to_string(value)); }

private:
    std::string& FOut;
    const char* FName;
    const char* FType;
    const char* FHelp;
    std::string FSamples;
};

std::string Bool(bool b) {
    return b ? "1" : "0";
}

// The closed requests by type, with both results for every type that has either, so that
// the first failure of a type shows as an increase of a series already at 0.
std::map<std::pair<int, std::string>, int64_t> ClosedByTypeAndResult(
    const std::vector<TClosedRequests>& closed) {
    std::map<std::pair<int, std::string>, int64_t> byType;
    for (const TClosedRequests& c : closed) {
        // try_emplace leaves an existing count alone, so rows (3, "sent", 5) and (3, "sent", 2)
        // give sent 7 and failed 0 for type 3.
        byType.try_emplace({c.Type, "sent"}, 0);
        byType.try_emplace({c.Type, "failed"}, 0);
        byType[{c.Type, c.Result}] += c.Count;
    }
    return byType;
}

void ServiceMetrics(const TStatusSnapshot& s, std::string& out) {
    const TServiceFacts& svc = s.Service;
    // Written on every render, with 1 or 0 from Running.
    TFamily(out, "qoregais_up", "gauge", "Whether the service is running (1) or not (0).")
        .Add(Bool(svc.Running));
    // The value is the constant 1; the version travels in the label.
    TFamily(out, "qoregais_build_info", "gauge", "The service's version, always 1.")
        .Add({{"version", svc.Version}}, 1);
    // A zero start or cycle is taken as not known, and the family is then left out.
    if (svc.StartedMs > 0)
        TFamily(out, "qoregais_start_time_seconds", "gauge",
                "When the service started, in seconds since the Unix epoch.")
            .Add(Seconds(svc.StartedMs));
    if (svc.CycleMs > 0)
        TFamily(out, "qoregais_scheduler_cycle_seconds", "gauge",
                "The scheduler's cycle: an enabled job runs once a cycle.")
            .Add(Seconds(svc.CycleMs));
    {
        TFamily f(out, "qoregais_job_enabled", "gauge",
                  "Whether the job is enabled (1) or not (0).");
        for (const TJobFacts& j : svc.Jobs) f.Add({{"job", j.Job}}, Bool(j.Enabled));
    }
    {
        TFamily f(out, "qoregais_job_last_run_timestamp_seconds", "gauge",
                  "When the job's last run started, in seconds since the Unix epoch.");
        // A job that has never started has no sample; with no job started the family is left out.
        for (const TJobFacts& j : svc.Jobs)
            if (j.LastStartMs > 0) f.Add({{"job", j.Job}}, Seconds(j.LastStartMs));
    }
    {
        TFamily f(out, "qoregais_job_last_run_success", "gauge",
                  "Whether the job's last finished run ended without an error (1) or not (0).");
        // Success is reported only for jobs whose LastEndMs is set, from whether Error is empty.
        for (const TJobFacts& j : svc.Jobs)
            if (j.LastEndMs > 0) f.Add({{"job", j.Job}}, Bool(j.Error.empty()));
    }
}

void DatabaseMetrics(const TStatusSnapshot& s, std::string& out) {
    // An unknown database leaves its family out; FactMetrics still reports the part as 0.
    if (!s.Database.State.Known) return;
    TFamily(out, "qoregais_database_up", "gauge",
            "Whether the database answered the last look (1) or not (0).")
        .Add(Bool(s.Database.Up));
}

void QueueMetrics(const TQueueFacts& q, std::string& out) {
    // An unknown queue leaves all four queue families out.
    if (!q.State.Known) return;
    {
        TFamily f(out, "qoregais_requests_open", "gauge",
                  "Open requests to send, by request type.");
        for (const TOpenRequests& o : q.Open) f.Add({{"type", std::to_string(o.Type)}}, o.Count);
    }
    {
        TFamily f(out, "qoregais_request_oldest_open_age_seconds", "gauge",
                  "How long the oldest open request of the type has waited.");
        // The age is written only for types with open requests.
        for (const TOpenRequests& o : q.Open)
            if (o.Count > 0) f.Add({{"type", std::to_string(o.Type)}}, o.OldestAgeSeconds);
    }
    {
        TFamily f(out, "qoregais_requests_closed_total", "counter",
                  "Requests closed since the service started, by type and result.");
        // Totals since start come from the process's ClosedSinceStart, the last day from the
        // database; both get the sent/failed pair per type.
        for (const auto& [key, count] : ClosedByTypeAndResult(q.ClosedSinceStart))
            f.Add({{"type", std::to_string(key.first)}, {"result", key.second}}, count);
    }
    {
        TFamily f(out, "qoregais_requests_closed_last_day", "gauge",
                  "Requests closed in the last 24 hours, by type and result.");
        for (const auto& [key, count] : ClosedByTypeAndResult(q.ClosedLastDay))
            f.Add({{"type", std::to_string(key.first)}, {"result", key.second}}, count);
    }
}

void UtmMetrics(const TUtmFacts& utm, std::string& out) {
    if (utm.State.Known) {
        TFamily(out, "qoregais_utm_up", "gauge",
                "Whether the UTM answered the last look (1) or not (0).")
            .Add(Bool(utm.Up));
        // The UTM version is written only while it answers and reports one.
        if (utm.Up && !utm.Version.empty())
            TFamily(out, "qoregais_utm_info", "gauge", "The UTM's version, always 1.")
                .Add({{"version", utm.Version}}, 1);
    }
    if (utm.CertificatesState.Known) {
        {
            TFamily f(out, "qoregais_utm_certificate_expiry_timestamp_seconds", "gauge",
                      "When the UTM's certificate expires, in seconds since the Unix epoch.");
            for (const TUtmCertificate& c : utm.Certificates)
                if (c.ExpiresMs > 0) f.Add({{"kind", c.Kind}}, Seconds(c.ExpiresMs));
        }
        TFamily f(out, "qoregais_utm_certificate_valid", "gauge",
                  "Whether the UTM says its certificate is valid (1) or not (0).");
        for (const TUtmCertificate& c : utm.Certificates)
            if (c.Valid.has_value()) f.Add({{"kind", c.Kind}}, Bool(*c.Valid));
    }
    // This family does not depend on the UTM's state: each list gets a sample only when its count
    // is known, and with neither known the family is left out.
    TFamily f(out, "qoregais_utm_documents_waiting", "gauge",
              "Documents the UTM lists: out, received for us; in, sent by us.");
    if (utm.WaitingOut) f.Add({{"list", "out"}}, *utm.WaitingOut);
    if (utm.WaitingIn) f.Add({{"list", "in"}}, *utm.WaitingIn);
}

void CrptMetrics(const TCrptFacts& crpt, std::string& out) {
    if (crpt.TokensState.Known) {
        TFamily f(out, "qoregais_crpt_token_expiry_timestamp_seconds", "gauge",
                  "When the kept CRPT token of the certificate expires, in seconds since the "
                  "Unix epoch.");
        // A token without an expiry (ExpiresMs 0) gives no sample.
        for (const TCrptToken& t : crpt.Tokens)
            if (t.ExpiresMs > 0) f.Add({{"thumbprint", t.Thumbprint}}, Seconds(t.ExpiresMs));
    }
    if (crpt.CertificatesState.Known) {
        TFamily f(out, "qoregais_certificate_expiry_timestamp_seconds", "gauge",
                  "When the store's certificate expires, in seconds since the Unix epoch.");
        for (const TStoreCertificate& c : crpt.Certificates)
            if (c.NotAfterMs > 0)
                f.Add({{"thumbprint", c.Thumbprint}, {"owner", c.Owner}}, Seconds(c.NotAfterMs));
    }
}

void CardSyncMetrics(const TCardSyncFacts& cards, std::string& out) {
    if (!cards.State.Known) return;
    // The open count is written even at 0; the age only when something waits.
    TFamily(out, "qoregais_card_movements_open", "gauge",
            "Open card movements waiting for the card service.")
        .Add(cards.Open);
    if (cards.Open > 0)
        TFamily(out, "qoregais_card_movement_oldest_open_age_seconds", "gauge",
                "How long the oldest open card movement has waited.")
            .Add(cards.OldestAgeSeconds);
}

void FactMetrics(const TStatusSnapshot& s, std::string& out) {
    TFamily f(out, "qoregais_status_fact_known", "gauge",
              "Whether the part of the status could be read (1) or not (0): the series of an "
              "unknown part are left out.");
    // utm_documents is known only when both lists are; with one list missing it reports 0 while
    // the other list's series is still written.
    const std::pair<const char*, bool> parts[] = {
        {"database", s.Database.State.Known},
        {"queue", s.Queue.State.Known},
        {"utm", s.Utm.State.Known},
        {"utm_certificates", s.Utm.CertificatesState.Known},
        {"utm_documents", s.Utm.WaitingOut.has_value() && s.Utm.WaitingIn.has_value()},
        {"crpt_tokens", s.Crpt.TokensState.Known},
        {"certificates", s.Crpt.CertificatesState.Known},
        {"card_sync", s.CardSync.State.Known},
    };
    // Each of the eight parts gets a sample, so this family is never left out.
    for (const auto& [part, known] : parts) f.Add({{"part", part}}, Bool(known));
}

}  // namespace

// The order of these calls fixes the order of the families in the output.
std::string RenderMetrics(const TStatusSnapshot& s) {
    std::string out;
    ServiceMetrics(s, out);
    DatabaseMetrics(s, out);
    QueueMetrics(s.Queue, out);
    UtmMetrics(s.Utm, out);
    CrptMetrics(s.Crpt, out);
    CardSyncMetrics(s.CardSync, out);
    FactMetrics(s, out);
    return out;
}
