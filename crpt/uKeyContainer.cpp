/*
 * Opens the private key of a GOST key container folder. ReadKeyContainer parses header.key, and
 * optionally name.key, with a small bounded BER reader. OpenContainerKey then reads masks.key and
 * primary.key (or their second copies) and derives a key-encryption key from the PIN and the
 * masks' salt with a GOST hash. RecoverKey decrypts the masked key with GOST 28147-89, unmasks it
 * modulo the curve order and builds an EVP_PKEY through the GOST engine, accepting it only when
 * its public key matches the header's print. Key material stays in TSecret buffers, which wipe
 * themselves, and derived keys are cached per process until ForgetContainerKeys.
 */
#include "uKeyContainer.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace keycontainer {

// Copies the bytes into an owned buffer; the caller's bytes are left as they are and are not
// wiped.
TSecret::TSecret(const void* data, size_t size)
    : FBytes(static_cast<const unsigned char*>(data),
             static_cast<const unsigned char*>(data) + size) {}

// Wipes the bytes before the vector frees them, so key material does not stay in released memory.
TSecret::~TSecret() {
    if (!FBytes.empty()) OPENSSL_cleanse(FBytes.data(), FBytes.size());
}

// Its own bytes are wiped before it takes the other's; the self-check keeps it from wiping the
// very bytes it would keep.
TSecret& TSecret::operator=(TSecret&& other) noexcept {
    if (this != &other) {
        if (!FBytes.empty()) OPENSSL_cleanse(FBytes.data(), FBytes.size());
        FBytes = std::move(other.FBytes);
    }
    return *this;
}

namespace {

// Deeper nesting than any container file has is taken for damage.
constexpr int kMaxDepth = 16;

// Every parse failure goes through here as EKeyContainerError; Root and the Parse functions catch
// it and raise it again with the file's name in front.
[[noreturn]] void Damaged(const std::string& what) {
    throw EKeyContainerError(what);
}

// Declared ahead because ReadBerAt and IndefiniteEnd call each other.
TBer ReadBerAt(std::string_view d, size_t pos, int depth);

// Where the content of an indefinite-length element ends: at the end-of-contents
// octets after its last inner element.
size_t IndefiniteEnd(std::string_view d, size_t pos, int depth) {
    // Reads the inner elements one by one, each a level deeper, so kMaxDepth also bounds the
    // recursion through nested indefinite lengths.
    for (;;) {
        if (d.size() - pos < 2) Damaged("no end of an element of indefinite length");
        // Returns the offset of the two zero octets; ReadBerAt puts End two bytes past it.
        if (d[pos] == 0 && d[pos + 1] == 0) return pos;
        pos = ReadBerAt(d, pos, depth + 1).End;
    }
}

// Reads only an element's identifier and length and bounds-checks them; the content is not looked
// at. Example: at pos 0 the bytes 30 03 02 01 05 give Class 0, constructed, Tag 16, Content 2,
// Length 3, End 5.
TBer ReadBerAt(std::string_view d, size_t pos, int depth) {
    if (depth > kMaxDepth) Damaged("elements nested too deep");
    if (pos >= d.size()) Damaged("an element is cut off");
    TBer e;
    e.Begin = pos;
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(d[at]); };
    const unsigned char first = byte(pos++);
    e.Class = first >> 6;
    e.bConstructed = (first & 0x20) != 0;
    e.Tag = first & 0x1f;
    // High-tag form: each following byte adds 7 bits and the last lacks its top bit. At most four
    // bytes are taken, so the tag fits 28 bits; for example 9F 22 is context tag 34.
    if (e.Tag == 0x1f) {
        e.Tag = 0;
        for (int n = 0;; ++n) {
            if (pos >= d.size() || n == 4) Damaged("an element's tag is cut off or too long");
            const unsigned char b = byte(pos++);
            e.Tag = (e.Tag << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
    }
    if (pos >= d.size()) Damaged("an element's length is cut off");
    const unsigned char lenByte = byte(pos++);
    // 0x80 marks an indefinite length, allowed only on constructed elements; Length then leaves
    // out the end-of-contents octets, which End skips.
    if (lenByte == 0x80) {
        if (!e.bConstructed) Damaged("a primitive element of indefinite length");
        e.Content = pos;
        const size_t eoc = IndefiniteEnd(d, pos, depth);
        e.Length = eoc - pos;
        e.End = eoc + 2;
        return e;
    }
    size_t length = lenByte;
    // Long form: the low seven bits count the length bytes, at most four. For example 82 01 2C
    // gives 300.
    if (lenByte & 0x80) {
        const size_t n = lenByte & 0x7f;
        if (n > 4) Damaged("an element's length is too long");
        if (d.size() - pos < n) Damaged("an element's length is cut off");
        length = 0;
        for (size_t i = 0; i < n; ++i) length = (length << 8) | byte(pos++);
    }
    // Compared against the remaining size rather than pos + length, so a huge length cannot
    // overflow the sum.
    if (length > d.size() - pos) Damaged("an element is longer than its file");
    e.Content = pos;
    e.Length = length;
    e.End = pos + length;
    return e;
}

// Class 0 is universal; whether the element is constructed is not checked here.
bool IsUniversal(const TBer& e, unsigned tag) {
    return e.Class == 0 && e.Tag == tag;
}

// Class 2 is context-specific, as in [0], [5] and [10] of header.key.
bool IsContext(const TBer& e, unsigned tag) {
    return e.Class == 2 && e.Tag == tag;
}

// Universal tag numbers used by the parsers.
constexpr unsigned kOctetString = 4, kOid = 6, kSequence = 16;

// The bytes of a string element; a constructed one (BER) is the join of its parts.
std::string Octets(std::string_view d, const TBer& e, int depth = 0) {
    // Constructed strings can nest, so depth is bounded here too.
    if (depth > kMaxDepth) Damaged("elements nested too deep");
    // A primitive string is its content bytes as they stand.
    if (!e.bConstructed) return std::string(d.substr(e.Content, e.Length));
    std::string out;
    for (const TBer& part : BerChildren(d, e)) out += Octets(d, part, depth + 1);
    return out;
}

// Only the element at offset 0 is read; bytes after it in the file are ignored. It must be a
// constructed SEQUENCE.
TBer Root(std::string_view der, const char* file) {
    TBer root;
    try {
        root = ReadBer(der, 0);
    } catch (const EKeyContainerError& e) {
        Damaged(std::string(file) + ": " + e.what());
    }
    if (!IsUniversal(root, kSequence) || !root.bConstructed)
        Damaged(std::string(file) + ": not a SEQUENCE");
    return root;
}

// NID_undef stands for anything that is not a non-empty primitive OID, or an OID that OpenSSL does
// not know.
int OidNid(std::string_view d, const TBer& e) {
    if (!IsUniversal(e, kOid) || e.bConstructed || e.Length == 0) return NID_undef;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data() + e.Content);
    ASN1_OBJECT* obj = nullptr;
    // The content alone: its header may have been encoded in a BER-only way.
    std::string der = "\x06";
    // The content is wrapped in a fresh DER header with a single short-form length byte, so
    // content longer than 127 bytes cannot be wrapped and gives NID_undef.
    if (e.Length > 127) return NID_undef;
    der += static_cast<char>(e.Length);
    der.append(reinterpret_cast<const char*>(p), e.Length);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(der.data());
    obj = d2i_ASN1_OBJECT(nullptr, &q, static_cast<long>(der.size()));
    const int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
    ASN1_OBJECT_free(obj);
    // Leaves OpenSSL's error queue empty, so a failed decode here does not appear in a later error
    // text.
    ERR_clear_error();
    return nid;
}

// The whole DER of the OID, tag and length included; empty for a NID without an object. The first
// i2d call only measures it.
std::string OidDer(int nid) {
    const ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    const int len = obj ? i2d_ASN1_OBJECT(obj, nullptr) : 0;
    if (len <= 0) return "";
    std::string der(static_cast<size_t>(len), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_ASN1_OBJECT(obj, &p);
    return der;
}

// The signature algorithm of a key the header names by its agreement (or signature)
// algorithm.
int SignatureNidOf(int nid) {
    // Agreement OIDs and signature OIDs of the same key size map to one signature algorithm;
    // anything else gives NID_undef, which ParseHeader rejects.
    switch (nid) {
        case NID_id_GostR3410_2001DH:
        case NID_id_GostR3410_2001:
            return NID_id_GostR3410_2001;
        case NID_id_tc26_agreement_gost_3410_2012_256:
        case NID_id_GostR3410_2012_256:
            return NID_id_GostR3410_2012_256;
        case NID_id_tc26_agreement_gost_3410_2012_512:
        case NID_id_GostR3410_2012_512:
            return NID_id_GostR3410_2012_512;
        default:
            return NID_undef;
    }
}

// The S-box of GOST 28147-89 that encrypts the key.
int SboxNidOf(int signatureNid) {
    // 2001 keys use the A parameter set and every other key uses set Z.
    return signatureNid == NID_id_GostR3410_2001 ? NID_id_Gost28147_89_CryptoPro_A_ParamSet
                                                 : NID_id_tc26_gost_28147_param_Z;
}

// Only the first constructed [0] child counts. Its first OID is the agreement algorithm; in the
// parameter SEQUENCE, the first OID is the curve, the second the digest, and every OID must be
// known to OpenSSL. Without such a child, h is left untouched.
void ReadParameters(std::string_view d, const TBer& params, THeader& h) {
    // PrivateKeyParameters: SEQUENCE { attributes BIT STRING, [0] { algorithm OID,
    // SEQUENCE { curve OID, digest OID OPTIONAL, ... } } }
    for (const TBer& p : BerChildren(d, params)) {
        if (!IsContext(p, 0) || !p.bConstructed) continue;
        std::vector<TBer> alg = BerChildren(d, p);
        if (alg.size() < 2 || !IsUniversal(alg[1], kSequence) || !alg[1].bConstructed)
            Damaged("header.key: the key's algorithm has no parameters");
        h.AgreementNid = OidNid(d, alg[0]);
        std::string inner;
        std::vector<TBer> oids = BerChildren(d, alg[1]);
        for (size_t i = 0; i < oids.size(); ++i) {
            const int nid = OidNid(d, oids[i]);
            if (nid == NID_undef) Damaged("header.key: an unknown key parameter");
            if (i == 0) h.CurveNid = nid;
            if (i == 1) h.DigestNid = nid;
            // Each OID is re-encoded from its NID, so the result is DER whatever the file used.
            inner += OidDer(nid);
        }
        // The 127-byte limit keeps the one-byte length of the SEQUENCE built below valid.
        if (h.CurveNid == NID_undef || inner.size() > 127)
            Damaged("header.key: the key's parameters name no curve");
        // Re-encoded as DER: PKCS#8 carries them so.
        h.ParamsDer = std::string("\x30", 1) + static_cast<char>(inner.size()) + inner;
        return;
    }
}

// Reads the whole file as binary; the error text names only the file name, not its folder.
std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Damaged(file.filename().string() + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// BN_clear_free wipes the number before freeing it, since these numbers hold key values.
struct TBnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using TBn = std::unique_ptr<BIGNUM, TBnFree>;
using TBnCtx = std::unique_ptr<BN_CTX, ossl::TDeleter<BN_CTX_free>>;
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, ossl::TDeleter<EVP_CIPHER_CTX_free>>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, ossl::TDeleter<EVP_MD_CTX_free>>;

// A GOST key of that algorithm and parameters with the private key given little-endian,
// built through PKCS#8 so that the engine computes its public key.
ossl::TPKey BuildKey(int signatureNid, const std::string& paramsDer, const unsigned char* key,
                     size_t size) {
    // The OCTET STRING gets a one-byte short-form length, so keys over 127 bytes are refused; the
    // parsers only let 32 or 64 bytes through.
    if (size > 127) return nullptr;
    // OCTET STRING of the key; PKCS8_PRIV_KEY_INFO takes it over and wipes it when freed.
    auto* der = static_cast<unsigned char*>(OPENSSL_malloc(size + 2));
    if (!der) return nullptr;
    // Tag 0x04 is OCTET STRING, followed by the key's length.
    der[0] = 0x04;
    der[1] = static_cast<unsigned char>(size);
    std::copy(key, key + size, der + 2);
    ASN1_STRING* params = ASN1_STRING_new();
    // Ownership has not passed yet, so on failure both buffers are freed here, the key wiped.
    if (!params || !ASN1_STRING_set(params, paramsDer.data(), static_cast<int>(paramsDer.size()))) {
        ASN1_STRING_free(params);
        OPENSSL_clear_free(der, size + 2);
        return nullptr;
    }
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, ossl::TDeleter<PKCS8_PRIV_KEY_INFO_free>> p8(
        PKCS8_PRIV_KEY_INFO_new());
    // The parameters are passed as a SEQUENCE; if setting them fails, both buffers are freed here.
    if (!p8 || !PKCS8_pkey_set0(p8.get(), OBJ_nid2obj(signatureNid), 0, V_ASN1_SEQUENCE, params,
                                der, static_cast<int>(size + 2))) {
        ASN1_STRING_free(params);
        OPENSSL_clear_free(der, size + 2);
        return nullptr;
    }
    // The engine's decoder builds the key from the PKCS#8 form; a null result means it rejected
    // the key or its parameters.
    return ossl::TPKey(EVP_PKCS82PKEY(p8.get()));
}

// No reference is taken: the EC_KEY is valid only while key lives.
const EC_KEY* EcKeyOf(EVP_PKEY* key) {
    // GOST keys of the engine keep their values in an EC_KEY.
    return static_cast<const EC_KEY*>(EVP_PKEY_get0(key));
}

// Digests the parts in the given order, as if joined; the result has md's output size, and any
// failure throws.
TSecret Hash(const EVP_MD* md, std::initializer_list<std::string_view> parts) {
    TMdCtx ctx(EVP_MD_CTX_new());
    TSecret out(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int n = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr);
    for (std::string_view p : parts) ok = ok && EVP_DigestUpdate(ctx.get(), p.data(), p.size());
    ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &n);
    if (!ok) throw EKeyContainerError(ossl::LastErrors("the hash failed"));
    return out;
}

// Clamped to the buffer, so asking for more bytes than it holds gives the whole buffer.
std::string_view View(const TSecret& s, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(s.data()), std::min(size, s.size()));
}

std::string_view View(const TSecret& s) {
    return View(s, s.size());
}

// GOST 28147-89 in simple replacement: the engine's CBC with a zero IV for each block.
TSecret DecryptEcb(const TSecret& kek, const TSecret& data, int sboxNid) {
    // The cipher comes from the GOST engine, which the callers load first.
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(NID_gost89_cbc);
    if (!cipher) throw EKeyContainerError("the GOST engine gives no GOST 28147-89 cipher");
    // Works on whole 8-byte blocks only; 32 and 64-byte keys are 4 and 8 blocks.
    if (data.size() % 8 != 0) Damaged("primary.key: the key is not whole blocks");
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    static const unsigned char zero[8] = {};
    char sbox[80];
    // The S-box is given to the engine as dotted OID text; 80 characters is the buffer's bound.
    OBJ_obj2txt(sbox, sizeof sbox, OBJ_nid2obj(sboxNid), 1);
    // The order matters: the cipher first, then the S-box, then the key and IV. Padding is off
    // because the data is whole blocks.
    if (!ctx || !EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_SET_SBOX, 0, sbox) <= 0 ||
        !EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, kek.data(), zero) ||
        !EVP_CIPHER_CTX_set_padding(ctx.get(), 0))
        throw EKeyContainerError(ossl::LastErrors("GOST 28147-89 cannot be set up"));
    TSecret out(data.size());
    // The IV is reset to zero before every block, so no block depends on the one before and CBC
    // acts as simple replacement. For example, a 32-byte key is decrypted as four independent
    // blocks.
    for (size_t at = 0; at < data.size(); at += 8) {
        int n = 0;
        if (!EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, zero) ||
            !EVP_DecryptUpdate(ctx.get(), out.data() + at, &n, data.data() + at, 8) || n != 8)
            throw EKeyContainerError(ossl::LastErrors("GOST 28147-89 decryption failed"));
    }
    return out;
}

// Derivations kept for the life of the process, under a digest of what they came from
// keyed with a secret of the process: what the map holds tells nothing of the PIN.
struct TKekCache {
    // Both lookup and insertion take the lock; Key() reads only Secret, which is fixed after
    // construction.
    std::mutex Mutex;  // guards Entries
    std::map<std::string, TSecret> Entries;
    // Random for each process, so the map keys of one run match no other run's.
    std::array<unsigned char, 32> Secret{};
    TKekCache() { RAND_bytes(Secret.data(), static_cast<int>(Secret.size())); }
    ~TKekCache() { OPENSSL_cleanse(Secret.data(), Secret.size()); }

    // SHA-256 over Secret, the digest's NID as decimal text, a zero byte, the salt, a zero byte
    // and the PIN.
    std::string Key(int mdNid, std::string_view salt, std::string_view pin) const {
        const std::string md = std::to_string(mdNid);
        TSecret h =
            Hash(EVP_sha256(),
                 {std::string_view(reinterpret_cast<const char*>(Secret.data()), Secret.size()), md,
                  std::string_view("\0", 1), salt, std::string_view("\0", 1), pin});
        return std::string(View(h));
    }
};

// A function-local static: built on first use, once even across threads, and kept until exit.
TKekCache& KekCache() {
    static TKekCache cache;
    return cache;
}

// More entries than any store holds keys are not kept.
constexpr size_t kMaxCachedKeks = 64;

// The lookup returns a copy, so the cache keeps its own entry. The derivation runs outside the
// lock so other threads are not held for its 2000 rounds; two threads deriving the same key both
// succeed, and emplace keeps the first entry. A full map is emptied whole rather than trimmed.
TSecret CachedKek(const EVP_MD* md, std::string_view pin, std::string_view salt) {
    TKekCache& cache = KekCache();
    const std::string key = cache.Key(EVP_MD_get_type(md), salt, pin);
    {
        std::lock_guard lock(cache.Mutex);
        auto it = cache.Entries.find(key);
        if (it != cache.Entries.end()) return TSecret(it->second.data(), it->second.size());
    }
    TSecret kek = DeriveKek(md, pin, salt);
    std::lock_guard lock(cache.Mutex);
    if (cache.Entries.size() >= kMaxCachedKeks) cache.Entries.clear();
    cache.Entries.emplace(key, TSecret(kek.data(), kek.size()));
    return kek;
}

// Opens one copy of the key from the masks and primary files the caller names. Each copy has its
// own salt, so each derives its own key-encryption key.
ossl::TPKey OpenCopy(const TKeyContainer& c, const std::string& pin, const char* masksFile,
                     const char* primaryFile) {
    const TMasks masks = ParseMasks(ReadWholeFile(c.Folder / masksFile));
    const TPrimary primary = ParsePrimary(ReadWholeFile(c.Folder / primaryFile));
    const EVP_MD* md = KdfDigest(c.Header.SignatureNid);
    if (!md) throw EKeyContainerError("the GOST engine gives no hash for the container's key");
    const TSecret kek = CachedKek(md, pin, masks.Salt);
    return RecoverKey(c.Header, masks, primary, kek);
}

}  // namespace

// The public entry point starts at depth 0.
TBer ReadBer(std::string_view data, size_t pos) {
    return ReadBerAt(data, pos, 0);
}

// Each child is read from data cut at its parent's end, so no child can run past its parent; a
// primitive element has no children. The depth starts at 1 on every call.
std::vector<TBer> BerChildren(std::string_view data, const TBer& element) {
    std::vector<TBer> out;
    if (!element.bConstructed) return out;
    const size_t end = element.Content + element.Length;
    for (size_t pos = element.Content; pos < end;) {
        TBer child = ReadBerAt(data.substr(0, end), pos, 1);
        out.push_back(child);
        pos = child.End;
    }
    return out;
}

// The root SEQUENCE's first child, itself a SEQUENCE, holds the content. The first constructed
// SEQUENCE in it is the key's parameters, [5] the certificate's DER and [10] the print of the
// public key; all else is skipped.
THeader ParseHeader(std::string_view d) {
    const TBer root = Root(d, "header.key");
    THeader h;
    try {
        std::vector<TBer> top = BerChildren(d, root);
        if (top.empty() || !IsUniversal(top[0], kSequence)) Damaged("header.key: no content");
        bool bParams = false;
        for (const TBer& e : BerChildren(d, top[0])) {
            if (IsUniversal(e, kSequence) && e.bConstructed && !bParams) {
                ReadParameters(d, e, h);
                bParams = true;
            } else if (IsContext(e, 5)) {
                h.Certificate = Octets(d, e);
            } else if (IsContext(e, 10)) {
                h.PublicPrint = Octets(d, e);
            }
        }
    } catch (const EKeyContainerError& e) {
        const std::string what = e.what();
        // Messages from ReadParameters already start with the file's name, so it is added only
        // when missing.
        Damaged(what.starts_with("header.key") ? what : "header.key: " + what);
    }
    h.SignatureNid = SignatureNidOf(h.AgreementNid);
    if (h.SignatureNid == NID_undef) Damaged("header.key: not a key of GOST R 34.10");
    // The print must hold 1 to 64 bytes; RecoverKey and ContainerCertificate compare that many
    // leading bytes of the key's X coordinate.
    if (h.PublicPrint.empty() || h.PublicPrint.size() > 64)
        Damaged("header.key: no print of the public key");
    return h;
}

// masks.key is a SEQUENCE of the mask and then the salt, both OCTET STRINGs; later children are
// ignored.
TMasks ParseMasks(std::string_view d) {
    const TBer root = Root(d, "masks.key");
    TMasks m;
    try {
        std::vector<TBer> parts = BerChildren(d, root);
        if (parts.size() < 2 || !IsUniversal(parts[0], kOctetString) ||
            !IsUniversal(parts[1], kOctetString))
            Damaged("no mask and salt");
        const std::string mask = Octets(d, parts[0]);
        m.Mask = TSecret(mask.data(), mask.size());
        m.Salt = Octets(d, parts[1]);
    } catch (const EKeyContainerError& e) {
        Damaged(std::string("masks.key: ") + e.what());
    }
    // A mask of 32 or 64 bytes matches a 256 or 512-bit key; RecoverKey also requires it to equal
    // the curve's size.
    if (m.Mask.size() != 32 && m.Mask.size() != 64) Damaged("masks.key: a mask of a wrong size");
    if (m.Salt.empty() || m.Salt.size() > 64) Damaged("masks.key: a salt of a wrong size");
    return m;
}

// The first child is the encrypted and masked key; later children are ignored.
TPrimary ParsePrimary(std::string_view d) {
    const TBer root = Root(d, "primary.key");
    TPrimary p;
    try {
        std::vector<TBer> parts = BerChildren(d, root);
        if (parts.empty() || !IsUniversal(parts[0], kOctetString)) Damaged("no key");
        std::string key = Octets(d, parts[0]);
        p.Key = TSecret(key.data(), key.size());
        // The temporary string held key bytes, so it is wiped once they are copied.
        OPENSSL_cleanse(key.data(), key.size());
    } catch (const EKeyContainerError& e) {
        Damaged(std::string("primary.key: ") + e.what());
    }
    if (p.Key.size() != 32 && p.Key.size() != 64) Damaged("primary.key: a key of a wrong size");
    return p;
}

// The name is the bytes of the first universal primitive child, or empty when there is none.
std::string ParseName(std::string_view d) {
    const TBer root = Root(d, "name.key");
    try {
        for (const TBer& e : BerChildren(d, root))
            if (e.Class == 0 && !e.bConstructed) return std::string(d.substr(e.Content, e.Length));
    } catch (const EKeyContainerError& e) {
        Damaged(std::string("name.key: ") + e.what());
    }
    return "";
}

// The seed is a hash of the salt and the widened PIN. Rounds of an HMAC-like step then refresh a
// block-sized value from a fixed start, and two final hashes give a KEK of kKekSize bytes.
TSecret DeriveKek(const EVP_MD* md, std::string_view pin, std::string_view salt) {
    const size_t block = static_cast<size_t>(EVP_MD_get_block_size(md));
    const size_t size = static_cast<size_t>(EVP_MD_get_size(md));
    // Later steps take kKekSize bytes of the block-sized pads and of a hash output, so both sizes
    // must be at least that.
    if (block < kKekSize || size < kKekSize)
        throw EKeyContainerError("the container's hash is too short for its key");
    // Each byte of the PIN widened to four.
    TSecret wide(pin.size() * 4);
    std::fill(wide.data(), wide.data() + wide.size(), 0);
    // Each PIN byte is followed by three zero bytes. For example, "12" becomes
    // '1',0,0,0,'2',0,0,0, eight bytes; an empty PIN gives an empty buffer.
    for (size_t i = 0; i < pin.size(); ++i) wide.data()[i * 4] = static_cast<unsigned char>(pin[i]);
    const TSecret seed = Hash(md, {salt, View(wide)});

    static const char start[] = "DENEFH028.760246785.IUEFHWUIO.EF";
    TSecret current(block);
    std::fill(current.data(), current.data() + block, 0);
    // The 32 characters fill the start of current and the rest of the block stays zero.
    std::copy(start, start + 32, current.data());
    TSecret inner(block), outer(block);
    // The pads are current XORed with 0x36 and 0x5c, as HMAC's inner and outer pads.
    auto stir = [&] {
        for (size_t i = 0; i < block; ++i) {
            inner.data()[i] = current.data()[i] ^ 0x36;
            outer.data()[i] = current.data()[i] ^ 0x5c;
        }
    };
    // An empty PIN gets 2 rounds and any other PIN 2000; the count is part of the result, so
    // changing it opens no existing container.
    const int rounds = pin.empty() ? 2 : 2000;
    for (int r = 0; r < rounds; ++r) {
        stir();
        const TSecret next = Hash(md, {View(inner), View(seed), View(outer), View(seed)});
        std::fill(current.data(), current.data() + block, 0);
        // The hash is cut to the block or zero-padded to it. With GOST R 34.11-2012 (256), 32
        // bytes of hash are followed by 32 zero bytes of its 64-byte block.
        std::copy(next.data(), next.data() + std::min(block, next.size()), current.data());
    }
    // The last pads come from the value of the final round.
    stir();
    const TSecret last = Hash(md, {View(inner, kKekSize), salt, View(outer, kKekSize), View(wide)});
    const TSecret kek = Hash(md, {View(last, kKekSize)});
    // Only kKekSize bytes are kept; the full hash is wiped when kek goes out of scope.
    return TSecret(kek.data(), kKekSize);
}

// Loads the engine first so the GOST digests are registered; the result can still be null, which
// OpenCopy checks.
const EVP_MD* KdfDigest(int signatureNid) {
    ossl::EnsureGostEngine();
    // GOST R 34.11-94 with CryptoPro's parameters for 2001 keys, GOST R 34.11-2012 (256)
    // for every 2012 key, whatever its size.
    return EVP_get_digestbynid(signatureNid == NID_id_GostR3410_2001 ? NID_id_GostR3411_94
                                                                     : NID_id_GostR3411_2012_256);
}

// The print is the X coordinate of the public point, little-endian and padded to the curve's byte
// size. It is empty for a key that is not GOST or whose point cannot be read.
std::string PublicKeyPrint(EVP_PKEY* key) {
    const int type = key ? EVP_PKEY_get_base_id(key) : NID_undef;
    if (type != NID_id_GostR3410_2001 && type != NID_id_GostR3410_2012_256 &&
        type != NID_id_GostR3410_2012_512)
        return "";
    const EC_KEY* ec = EcKeyOf(key);
    const EC_GROUP* group = ec ? EC_KEY_get0_group(ec) : nullptr;
    const EC_POINT* point = ec ? EC_KEY_get0_public_key(ec) : nullptr;
    if (!group || !point) return "";
    TBn x(BN_new());
    if (!x || !EC_POINT_get_affine_coordinates(group, point, x.get(), nullptr, nullptr)) {
        ERR_clear_error();
        return "";
    }
    // The degree in bits, rounded up to bytes: 256 gives 32 and 512 gives 64.
    const int size = (EC_GROUP_get_degree(group) + 7) / 8;
    std::string out(static_cast<size_t>(size), '\0');
    BN_bn2lebinpad(x.get(), reinterpret_cast<unsigned char*>(out.data()), size);
    return out;
}

// The decrypted value is the private key d times the mask modulo the curve's order q; d is
// recovered by multiplying by the mask's inverse modulo q.
ossl::TPKey RecoverKey(const THeader& header, const TMasks& masks, const TPrimary& primary,
                       const TSecret& kek) {
    ossl::EnsureGostEngine();
    const size_t size = masks.Mask.size();
    if (primary.Key.size() != size)
        Damaged("primary.key and masks.key hold values of different sizes");
    // The curve's order, from a key of the header's parameters whose private key is 1.
    TSecret one(size);
    std::fill(one.data(), one.data() + size, 0);
    // Little-endian, so byte 0 set to 1 is the value 1. The probe key only exposes the curve
    // through the engine.
    one.data()[0] = 1;
    ossl::TPKey probe = BuildKey(header.SignatureNid, header.ParamsDer, one.data(), size);
    const EC_KEY* probeEc = probe ? EcKeyOf(probe.get()) : nullptr;
    if (!probeEc) {
        ERR_clear_error();
        Damaged("header.key: the GOST engine does not know the key's parameters");
    }
    const EC_GROUP* group = EC_KEY_get0_group(probeEc);
    // The mask, and so the key, must have exactly the curve's byte size.
    if (static_cast<size_t>((EC_GROUP_get_degree(group) + 7) / 8) != size)
        Damaged("masks.key: the key's size is not the curve's");
    const BIGNUM* q = EC_GROUP_get0_order(group);

    const TSecret masked = DecryptEcb(kek, primary.Key, SboxNidOf(header.SignatureNid));
    // The context's temporaries come from the secure heap.
    TBnCtx ctx(BN_CTX_secure_new());
    TBn value(BN_lebin2bn(masked.data(), static_cast<int>(size), nullptr));
    TBn mask(BN_lebin2bn(masks.Mask.data(), static_cast<int>(size), nullptr));
    TBn inverse(BN_new()), d(BN_new());
    if (!ctx || !value || !mask || !inverse || !d)
        throw EKeyContainerError(ossl::LastErrors("out of memory"));
    // d holds the private key, so it is computed under the constant-time flag.
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_inverse(inverse.get(), mask.get(), q, ctx.get())) {
        ERR_clear_error();
        Damaged("masks.key: the mask is not invertible");
    }
    if (!BN_mod_mul(d.get(), value.get(), inverse.get(), q, ctx.get()))
        throw EKeyContainerError(ossl::LastErrors("the key cannot be unmasked"));
    TSecret key(size);
    // A zero or unconvertible key is reported as a wrong PIN, not as damage.
    if (BN_is_zero(d.get()) || BN_bn2lebinpad(d.get(), key.data(), static_cast<int>(size)) < 0)
        throw EKeyContainerPin("the key container's PIN does not open its key");
    // Built again through PKCS#8 so the engine computes the public key to check.
    ossl::TPKey pkey = BuildKey(header.SignatureNid, header.ParamsDer, key.data(), size);
    if (!pkey) {
        ERR_clear_error();
        throw EKeyContainerPin("the key container's PIN does not open its key");
    }
    const std::string print = PublicKeyPrint(pkey.get());
    // The leading bytes of the computed X coordinate are compared with the header's print in
    // constant time; any difference is reported as a wrong PIN.
    if (print.size() < header.PublicPrint.size() ||
        CRYPTO_memcmp(print.data(), header.PublicPrint.data(), header.PublicPrint.size()) != 0)
        throw EKeyContainerPin("the key container's PIN does not open its key");
    return pkey;
}

// A folder counts as a container when all three files are regular files; errors while checking
// give false.
bool IsKeyContainer(const fs::path& folder) {
    std::error_code ec;
    for (const char* file : {"header.key", "masks.key", "primary.key"})
        if (!fs::is_regular_file(folder / file, ec)) return false;
    return true;
}

// Only the header is read here; the key files are read each time the key is opened. A damaged
// header throws, but a damaged name.key leaves Name as it is.
TKeyContainer ReadKeyContainer(const fs::path& folder) {
    TKeyContainer c;
    c.Folder = folder;
    c.Header = ParseHeader(ReadWholeFile(folder / "header.key"));
    std::error_code ec;
    if (fs::is_regular_file(folder / "name.key", ec)) {
        try {
            c.Name = ParseName(ReadWholeFile(folder / "name.key"));
        } catch (const EKeyContainerError&) {
            // The name only labels the container; the key does not need it.
        }
    }
    return c;
}

// The header's certificate is used when it decodes. Otherwise the .cer, .crt and .pem files in the
// folder, extension in any case, are tried in name order, each as PEM and then as DER. The first
// whose public key print starts with the header's print is returned; unreadable files are skipped,
// and null means none matched.
ossl::TX509 ContainerCertificate(const TKeyContainer& c) {
    ossl::EnsureGostEngine();
    if (!c.Header.Certificate.empty()) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.Header.Certificate.data());
        ossl::TX509 cert(d2i_X509(nullptr, &p, static_cast<long>(c.Header.Certificate.size())));
        ERR_clear_error();
        if (cert) return cert;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(c.Folder, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file(ec) && (ext == ".cer" || ext == ".crt" || ext == ".pem"))
            files.push_back(entry.path());
    }
    // Sorted so the same folder always yields the same certificate.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string bytes;
        try {
            bytes = ReadWholeFile(file);
        } catch (const EKeyContainerError&) {
            continue;
        }
        ossl::TBio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        ossl::TX509 cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
        }
        ERR_clear_error();
        if (!cert) continue;
        const std::string print = PublicKeyPrint(X509_get0_pubkey(cert.get()));
        ERR_clear_error();
        if (print.size() >= c.Header.PublicPrint.size() &&
            print.compare(0, c.Header.PublicPrint.size(), c.Header.PublicPrint) == 0)
            return cert;
    }
    return nullptr;
}

// A wrong PIN from the first copy propagates at once, without trying the second. Damage to the
// first copy leads to the second copy when both its files exist. If the second copy is also
// damaged, the first copy's error is the one raised.
ossl::TPKey OpenContainerKey(const TKeyContainer& c, const std::string& pin) {
    ossl::EnsureGostEngine();
    try {
        return OpenCopy(c, pin, "masks.key", "primary.key");
    } catch (const EKeyContainerPin&) {
        throw;
    } catch (const EKeyContainerError& first) {
        // The second copy stands in for a damaged first one; a wrong PIN opens neither.
        if (!fs::exists(c.Folder / "masks2.key") || !fs::exists(c.Folder / "primary2.key")) throw;
        try {
            return OpenCopy(c, pin, "masks2.key", "primary2.key");
        } catch (const EKeyContainerPin&) {
            throw;
        } catch (const EKeyContainerError&) {
            throw first;
        }
    }
}

// Empties the cache so that a later open derives its key again; each entry's TSecret wipes itself
// as it is destroyed. The process secret is kept.
void ForgetContainerKeys() {
    TKekCache& cache = KekCache();
    std::lock_guard lock(cache.Mutex);
    cache.Entries.clear();
}

}  // namespace keycontainer
