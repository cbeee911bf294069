#pragma once
// CryptoPro key containers as users carry them on a flash drive: a folder (a1b2c3d4.000)
// with header.key (the key's parameters, the public key's first bytes and usually the
// certificate), masks.key (the mask and the salt), primary.key (the encrypted, masked key)
// and name.key; masks2.key and primary2.key, where present, hold a second copy of the key.
// The key is opened with the PIN through the GOST engine alone: the key-encryption key is
// derived from the PIN and the salt, the key decrypted with GOST 28147-89 and unmasked
// modulo the curve's order, and it is accepted only when its public key is the one the
// header names. Files are read as BER (definite and indefinite lengths); only the first
// element of a file counts. Damaged files raise EKeyContainerError, a wrong PIN
// EKeyContainerPin; neither error's text holds the PIN or any key byte.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "uOpenSsl.h"

// A container's file is missing, truncated or not of the container's format.
QOR_DECLARE_EXCEPTION(EKeyContainerError, Exception)
// The PIN does not open the key: the key it gives has another public key.
QOR_DECLARE_EXCEPTION(EKeyContainerPin, EKeyContainerError)

namespace keycontainer {

// Bytes of a key, a key-encryption key or a PIN: wiped when they go.
class TSecret {
public:
    TSecret() = default;
    explicit TSecret(size_t size) : FBytes(size) {}
    TSecret(const void* data, size_t size);
    ~TSecret();
    TSecret(TSecret&& other) noexcept = default;
    TSecret& operator=(TSecret&& other) noexcept;
    TSecret(const TSecret&) = delete;
    TSecret& operator=(const TSecret&) = delete;

    unsigned char* data() { return FBytes.data(); }
    const unsigned char* data() const { return FBytes.data(); }
    size_t size() const { return FBytes.size(); }
    bool empty() const { return FBytes.empty(); }

private:
    std::vector<unsigned char> FBytes;
};

// One BER element of a buffer: where its header starts, where its content starts, its
// content's length (for an indefinite length, up to the end-of-contents octets) and where
// the element ends.
struct TBer {
    unsigned Class = 0;  // 0 universal, 2 context-specific, ...
    bool bConstructed = false;
    unsigned Tag = 0;
    size_t Begin = 0, Content = 0, Length = 0, End = 0;
};

// The element at `pos`; every length is checked against the buffer.
TBer ReadBer(std::string_view data, size_t pos);
// The elements inside a constructed element.
std::vector<TBer> BerChildren(std::string_view data, const TBer& element);

// What header.key says of the key.
struct THeader {
    int AgreementNid = 0;  // the algorithm as the header names it
    int SignatureNid = 0;  // the signature algorithm of that key
    int CurveNid = 0;
    int DigestNid = 0;        // 0 when the header names none
    std::string ParamsDer;    // SEQUENCE { curve, digest } as PKCS#8 carries it
    std::string PublicPrint;  // primaryFP: the first bytes of the public key
    std::string Certificate;  // DER, empty when the header holds none
};

struct TMasks {
    TSecret Mask;  // little-endian
    std::string Salt;
};

struct TPrimary {
    TSecret Key;  // encrypted and masked, little-endian
};

THeader ParseHeader(std::string_view der);
TMasks ParseMasks(std::string_view der);
TPrimary ParsePrimary(std::string_view der);
// The container's own name (name.key).
std::string ParseName(std::string_view der);

// Size in bytes of the key-encryption key (a GOST 28147-89 key).
inline constexpr size_t kKekSize = 32;

// CryptoPro's key-encryption key from the PIN and the salt with the hash `md` (2000
// rounds, 2 for an empty PIN).
TSecret DeriveKek(const EVP_MD* md, std::string_view pin, std::string_view salt);
// The hash that derives the key-encryption key of a key of that signature algorithm.
const EVP_MD* KdfDigest(int signatureNid);

// The private key from the container's parts and the key-encryption key; raises
// EKeyContainerPin when its public key does not begin with the header's print.
ossl::TPKey RecoverKey(const THeader& header, const TMasks& masks, const TPrimary& primary,
                       const TSecret& kek);

// The X coordinate of a GOST public key, little-endian, as the header's print begins.
std::string PublicKeyPrint(EVP_PKEY* key);

// True when the folder holds header.key, masks.key and primary.key.
bool IsKeyContainer(const std::filesystem::path& folder);

// A container read without its PIN.
struct TKeyContainer {
    std::filesystem::path Folder;
    std::string Name;
    THeader Header;
};

TKeyContainer ReadKeyContainer(const std::filesystem::path& folder);
// The container's certificate: the one in header.key, else the first .cer, .crt or .pem
// file of the folder (in name order) whose public key is the container's; null when none.
ossl::TX509 ContainerCertificate(const TKeyContainer& container);
// The private key opened with the PIN. The derivation is kept in memory for the life of
// the process (under a one-way digest of the PIN, never on disk), so that the next
// opening of the same container with the same PIN skips it. Thread-safe.
ossl::TPKey OpenContainerKey(const TKeyContainer& container, const std::string& pin);
// Forgets every derivation kept.
void ForgetContainerKeys();

}  // namespace keycontainer
