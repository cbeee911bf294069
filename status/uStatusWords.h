#pragma once
// The words and moments every view of the status says things in, and the limits of what
// counts as a problem; private to status/.
#include <cstdint>
#include <string>

namespace statusviews {

inline constexpr int64_t kExpiryWarningDays = 30;
inline constexpr int64_t kQueueWarningSeconds = 10 * 60;
inline constexpr int64_t kQueueErrorSeconds = 30 * 60;

// "дд.мм.гггг чч:мм" in local time.
std::string FormatMoment(int64_t ms);
// "чч:мм" when the moment is on the snapshot's local day, else with its date.
std::string FormatSince(int64_t ms, int64_t nowMs);
// The Russian plural of a count: one (1, 21), few (2-4, 22-24), many.
const char* Plural(int64_t n, const char* one, const char* few, const char* many);
// A verb agreeing with the number n: singular after 1, 21, 31 ..., else plural.
const char* Agree(int64_t n, const char* singular, const char* plural);
// Whole days left until the moment, counting a part of a day as one.
int64_t DaysUntil(int64_t ms, int64_t nowMs);
// "1 день", "3 дня", "5 дней".
std::string Days(int64_t n);
// How long something has waited: "42 с", "17 мин", "2 ч 5 мин", "3 дн. 4 ч".
std::string FormatAge(int64_t seconds);
// The text and, when there is one, ": reason".
std::string WithReason(std::string text, const std::string& reason);
// What an operator calls a UTM certificate of a kind: "ГОСТ", "RSA", else the kind.
std::string UtmCertificateName(const std::string& kind);

}  // namespace statusviews
