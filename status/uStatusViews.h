#pragma once
// What the status endpoint serves, each made from one snapshot: the page for a person,
// the metrics for Prometheus, the health answer for a load balancer or a check, and the
// words that say what is wrong.
#include <string>
#include <vector>

#include "uStatusSnapshot.h"

enum class TStatusLevel { Ok, Warning, Error };

// One thing an operator should know, in Russian words ("УТМ не отвечает с 10:42").
struct TStatusProblem {
    TStatusLevel Level = TStatusLevel::Warning;
    std::string Text;
};

// What is not well, the errors first; empty when all is well.
std::vector<TStatusProblem> StatusProblems(const TStatusSnapshot& snapshot);

// The Prometheus text exposition format, version 0.0.4.
std::string RenderMetrics(const TStatusSnapshot& snapshot);
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The page in Russian, complete in itself (no script or style from outside), refreshing
// itself every 10 s; every text from the database or a peer is HTML-escaped.
std::string RenderStatusPage(const TStatusSnapshot& snapshot);

// 200 with a short JSON when the database and the UTM answer, 503 with what does not.
struct THealthAnswer {
    int Status = 200;
    std::string Json;
};
THealthAnswer RenderHealth(const TStatusSnapshot& snapshot);
