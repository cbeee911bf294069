// The health answer, made from one snapshot.
#include <fmt/format.h>

#include "uJson.h"
#include "uStatusViews.h"
#include "uStatusWords.h"

using namespace statusviews;

THealthAnswer RenderHealth(const TStatusSnapshot& s) {
    // The state of a part and, when it does not answer, why.
    auto state = [&](const TFactState& fact, bool up, int64_t downSinceMs, const char* name,
                     std::string& reasons) -> const char* {
        // A part counts as up only when it was read and answered; any other state appends a
        // reason, and any reason turns the whole answer into 503.
        if (fact.Known && up) return "up";
        if (!reasons.empty()) reasons += "; ";
        if (!fact.Known) {
            reasons += WithReason(fmt::format("{}: неизвестно", name), fact.Reason);
            return "unknown";
        }
        // With DownSinceMs 0 the start of the outage is unknown, so the reason carries no moment.
        reasons += downSinceMs > 0
                       ? fmt::format("{} не отвечает с {}", name, FormatMoment(downSinceMs))
                       : fmt::format("{} не отвечает", name);
        return "down";
    };
    std::string reasons;
    const char* db =
        state(s.Database.State, s.Database.Up, s.Database.DownSinceMs, "База данных", reasons);
    const char* utm = state(s.Utm.State, s.Utm.Up, s.Utm.DownSinceMs, "УТМ", reasons);
    if (reasons.empty())
        return {200, fmt::format(R"({{"status":"ok","database":"{}","utm":"{}"}})", db, utm)};
    // Only the reasons need JSON escaping; db and utm are one of the fixed words "up", "unknown"
    // or "down".
    return {503, fmt::format(R"({{"status":"fail","database":"{}","utm":"{}","reason":"{}"}})", db,
                             utm, JsonEncodeString(reasons))};
}
