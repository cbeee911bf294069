#pragma once
// `qoregais --status`: what a monitoring check or an operator wants to know about the
// service, from the status channel, the instance lock, the record of job runs, the log
// and the database, printed as a few lines.
#include <iosfwd>

// Exit codes of the status query, as an init script's "status" gives them.
inline constexpr int kStatusAllWell = 0;
inline constexpr int kStatusTrouble = 1;     // running, but the database or the UTM fails
inline constexpr int kStatusNotRunning = 3;  // no service holds the instance lock

// Prints the status to `out`; returns one of the codes above. Looks at the folders of
// $QOREGAIS_HOME and $QOREGAIS_RUNTIME_DIR, else at the installed service's
// (/var/lib/qoregais, /run/qoregais) when they exist.
int PrintStatus(std::ostream& out);
