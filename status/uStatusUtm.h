#pragma once
// The UTM's part of the status snapshot and the certificates of the CRPT store: one look
// at the UTM (its lists, its version, its certificates) and one reading of the store,
// which the status source takes together, once a minute.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "uStatusSnapshot.h"

// A UTM's moment, "2027-03-01 12:00:00 +0300" (the offset also "+03:00" or "Z"; none: UTC),
// in Unix milliseconds; raises std::invalid_argument for any other form.
int64_t UtmDateToUnixMs(const std::string& text);
// The version /info/version gives: its first line of plain text, or the "version" of a
// JSON object; "" when it holds neither.
std::string ParseUtmVersion(const std::string& body);
// The certificates /api/info/list names: its "rsa" and "gost" objects, those present, with
// "isValid" (a boolean or "true"/"false") and "expireDate". Raises when the body is not a
// JSON object or a date cannot be read.
std::vector<TUtmCertificate> ParseUtmCertificates(const std::string& body);

struct TUtmLookOptions {
    std::string BaseUrl;       // "http://host:port"
    bool ReadOutList = false;  // GET /opt/out itself instead of counting the refresh job's copy
    const std::atomic<bool>* Stop = nullptr;  // when it turns true, the look ends at once
};

// One look at the UTM: /opt/in (whether it is up, and its documents), /info/version,
// /api/info/list and the count of /opt/out. Every field but DownSinceMs.
TUtmFacts LookAtUtm(const TUtmLookOptions& options);

// The certificates of the store (uCryptoPro.h): thumbprint, owner CN and notAfter of each
// readable entry; no key is opened. Fills CertificatesState and Certificates.
void ReadStoreCertificates(TCrptFacts& facts);
