#pragma once
// The user's certificate store and signing with its keys. The store is a folder
// (CertStoreFolder): each certificate with its key is a PKCS#12 file (.p12 or .pfx) whose
// password is the key's PIN, or a CryptoPro key container folder (uKeyContainer.h) whose
// certificate is the one in its header or a matching .cer/.crt/.pem inside it. A file of
// the entry's name ending ".pin" beside it (for a PKCS#12 file, its base name; for a
// container, the folder's name plus ".pin"), readable by its owner only, holds the stored
// PIN. CA certificates (.pem, .crt, .cer) kept in the store folder itself join the
// system's CA store for the validity check. Signatures are attached CAdES-BES (CMS
// SignedData with the signing-certificate-v2 and signing-time attributes, the end-entity
// certificate only): GOST R 34.10-2012 keys with GOST R 34.11-2012 through the GOST engine,
// RSA and EC keys with SHA-256.
#include <filesystem>
#include <string>
#include <vector>

#include "Exception.h"
#include "uDateTime.h"
#include "uOpenSsl.h"

struct TCertInfoRecord {
    std::string sCertOwnerName;
    std::string sCertSourceName;
    std::string sCertOwnerEMail;
    std::string sOwnerInfo;       // the subject: "KEY=value" pairs joined by ", ", CN first
    std::string sSourceInfo;      // the issuer, the same way
    std::string sSignThumbprint;  // SHA-1 of the DER form, upper-case hex
    std::string sSerialNumber;    // upper-case hex
    TDateTime dtValidFromDate;
    TDateTime dtValidToDate;
    bool bIsValid = false;
};

using TCertList = std::vector<TCertInfoRecord>;

struct TSignOptions {
    bool bDeleteCRLF = true;
    bool bURLEncode = true;
    bool bDetached = false;
    bool bEncodingBase64 = true;
    int iChainMode = 2;  // CAPICOM_CERTIFICATE_INCLUDE_END_ENTITY_ONLY
    int iCadesType = 1;  // CADESCOM_CADES_BES
};

// Set by the users at start and before each signature; one user per process (the CRPT
// key job, or the companion program).
extern TSignOptions SignOptions;
void SetDefaultSignOptions();

inline constexpr int CR_LIB_ERROR = 202201;
inline constexpr int CR_LIB_EXCEPTION = 202202;
inline constexpr int CR_LIB_NULL_OBJECT = 202203;

// The last error of this unit on the calling thread: callers read it right after the
// call that set it.
extern thread_local int iLastCertErrorCode;
extern thread_local std::string sLastCertErrorInfo;
void SetCertError(int iErrorCode, const std::string& sErrorInfo);
void ClearCertError();

// $QOREGAIS_CERT_STORE, else $XDG_DATA_HOME/qoregais/certs, else
// ~/.local/share/qoregais/certs.
std::filesystem::path CertStoreFolder();

// One certificate of the store: its file (or container folder), the certificate and
// whether its chain verifies against the system's CA store and the store folder's CA
// certificates.
struct TStoreCert {
    std::filesystem::path File;
    ossl::TX509 Cert;
    bool bChainValid = false;
    bool bContainer = false;
    std::string Error;  // why the certificate could not be read (Cert is null then)
};

// The store's entries in store order (name order of the files and folders). Entries whose
// certificate cannot be read are left out, unless bWithUnreadable.
std::vector<TStoreCert> OpenStore(bool bWithUnreadable = false);
// The PIN stored beside an entry, empty when there is none or others may read its file.
std::string StoredPin(const TStoreCert& entry);
// The ".pin" file of an entry.
std::filesystem::path PinFile(const TStoreCert& entry);

// The PIN does not open the entry's key.
QOR_DECLARE_EXCEPTION(EStoreKeyPin, Exception)
// The entry's key opened with the PIN; raises EStoreKeyPin for a wrong PIN, Exception for
// a damaged file. The texts name the entry, never the PIN.
ossl::TPKey OpenStoreKey(const TStoreCert& entry, const std::string& pin);
// The text every failure to open a key ends with, in parentheses.
inline constexpr const char* kKeyNotOpened =
    "ключ сертификата не открыт: неверный пин-код или повреждённый файл";

bool GetCertInfo(const TStoreCert* cert, TCertInfoRecord& record);
TCertList GetCertList(bool bValidOnly);
// The Base64 signature of the bytes of sSourceMessage by the certificate whose thumbprint
// is sSignThumbprint, its key opened with sKeyPin (the stored PIN when empty); empty with
// the last error set on failure.
std::string CreateSign(const std::string& sSourceMessage, const std::string& sSignThumbprint,
                       const std::string& sKeyPin);
std::string PrepareSign(const std::string& sSignText);
// One attribute of the subject by its Russian name ("Фамилия", "Имя", "ИНН", ...).
std::string GetCertOwnerInfo(const TCertInfoRecord& record, const std::string& sParamCode);
std::string StrTobase64(const std::string& text);
