/*
 * Builds the report an operator reads after copying a key into the store. PrintCertificates walks
 * OpenStore(true), so entries whose certificate cannot be read still get a line. Each readable
 * entry combines GetCertInfo's record with Owner, Validity and PinState. The return code covers
 * every entry: an unreadable certificate, or a stored PIN that does not open the key, makes it 1.
 */
#include "uCertReport.h"

#include <cmath>
#include <filesystem>

#include "uCryptoPro.h"
#include "uDateTime.h"

namespace {

std::string DateOnly(TDateTime dt) {
    return FormatLogMoment(dt).substr(0, 10);
}

// CN, ИНН and ИНН ЮЛ of the subject, those it has.
std::string Owner(const TCertInfoRecord& r) {
    std::string out = GetCertOwnerInfo(r, "CN");
    for (const char* key : {"ИНН", "ИНН ЮЛ"}) {
        const std::string value = GetCertOwnerInfo(r, key);
        if (!value.empty()) out += std::string(", ") + key + " " + value;
    }
    // When the subject has none of CN, ИНН or ИНН ЮЛ, the record's simple owner name is used
    // instead.
    return out.empty() ? r.sCertOwnerName : out;
}

std::string Validity(const TCertInfoRecord& r) {
    const TDateTime now = Now();
    std::string text = "valid " + DateOnly(r.dtValidFromDate) + " - " + DateOnly(r.dtValidToDate);
    if (now < r.dtValidFromDate) return text + " (not yet valid)";
    // Counts whole days, rounded down: 2.7 days left shows "2 days left". Past the end the
    // difference is negative, so -2.3 floors to -3 and is printed as "expired 3 days ago".
    const long days = static_cast<long>(std::floor(r.dtValidToDate.Value - now.Value));
    if (now > r.dtValidToDate) return text + " (expired " + std::to_string(-days) + " days ago)";
    return text + " (" + std::to_string(days) + " days left)";
}

// Whether the stored PIN opens the key; false unless it does.
bool PinState(const TStoreCert& entry, std::string& text) {
    std::string pin = StoredPin(entry);
    // An empty StoredPin covers two cases: the file is missing, or ReadPinFile refused it because
    // group or others have access to it. Whether the file exists tells the two apart.
    if (pin.empty()) {
        std::error_code ec;
        text = std::filesystem::exists(PinFile(entry), ec)
                   ? "no stored PIN (" + PinFile(entry).filename().string() +
                         " is readable by others and ignored)"
                   : "no stored PIN";
        return false;
    }
    try {
        OpenStoreKey(entry, pin);
        text = "PIN ok";
        return true;
    } catch (const EStoreKeyPin&) {
        text = "wrong PIN";
    } catch (const std::exception& e) {
        text = std::string("key unreadable: ") + e.what();
    }
    return false;
}

}  // namespace

int PrintCertificates(std::ostream& out) {
    const std::filesystem::path folder = CertStoreFolder();
    out << "Certificate store: " << folder.string() << "\n";
    bool bAllOpen = true;
    int n = 0;
    for (const TStoreCert& entry : OpenStore(true)) {
        ++n;
        out << entry.File.filename().string() << (entry.bContainer ? "/" : "") << "  ";
        TCertInfoRecord r;
        if (!entry.Cert || !GetCertInfo(&entry, r)) {
            out << "certificate unreadable: " << entry.Error << "\n";
            bAllOpen = false;
            continue;
        }
        std::string pin;
        // PinState is called first, so its text is filled in even after bAllOpen has already
        // turned false.
        bAllOpen = PinState(entry, pin) && bAllOpen;
        out << Owner(r) << "  " << r.sSignThumbprint << "  " << Validity(r) << "  "
            << (entry.bChainValid ? "chain ok" : "chain does not verify") << "  " << pin << "\n";
    }
    if (n == 0) out << "no certificates\n";
    // Clears any certificate error left by the reads, so it does not carry over to a later caller
    // in this thread.
    ClearCertError();
    return bAllOpen ? 0 : 1;
}
