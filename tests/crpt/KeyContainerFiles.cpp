/*
 * Builds key-container files for the tests with OpenSSL. The private key of a GOST R 34.10-2012
 * key is split into a random mask and the key multiplied by that mask modulo the group order. The
 * product is encrypted under a key derived from the PIN and a random salt, and the header, masks,
 * primary and name files are written as hand-assembled DER through Tlv. DropHeaderCertificate
 * reads header.key back with the keycontainer BER reader and rewrites it without the certificate
 * element. CopyTestContainer instead copies a ready container kept with the sources.
 */
#include "KeyContainerFiles.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "TestSupport.h"
#include "uKeyContainer.h"

namespace fs = std::filesystem;

namespace qortest {

namespace {

// Supplies the random bytes for the salt and for the 4-byte fillers at the end of header.key and
// masks.key.
std::string RandomBytes(size_t n) {
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
    return out;
}

// i2d_ASN1_OBJECT is called twice: first with no buffer, to learn the DER length, then to write
// into a string of that size. It advances p, a copy of the start pointer, so der itself is
// untouched.
std::string OidTlv(int nid) {
    const ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    std::string der(static_cast<size_t>(i2d_ASN1_OBJECT(obj, nullptr)), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_ASN1_OBJECT(obj, &p);
    return der;
}

std::string Der(X509* cert) {
    return ossl::ToDer(cert);
}

// GOST 28147-89 in simple replacement with the S-box of 2012 keys.
std::string EncryptEcb(const keycontainer::TSecret& kek, const std::string& data) {
    // The CBC cipher serves as ECB: the IV is reset to zeros before each 8-byte block, so every
    // block is encrypted on its own. data must be a multiple of 8 bytes long, which the 32- or
    // 64-byte masked key always is.
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(NID_gost89_cbc);
    std::unique_ptr<EVP_CIPHER_CTX, ossl::TDeleter<EVP_CIPHER_CTX_free>> ctx(EVP_CIPHER_CTX_new());
    static const unsigned char zero[8] = {};
    char sbox[80];
    // With the last argument 1, OBJ_obj2txt writes the dotted numeric form of the OID, which is
    // handed to the SET_SBOX control before the key is loaded.
    OBJ_obj2txt(sbox, sizeof sbox, OBJ_nid2obj(NID_id_tc26_gost_28147_param_Z), 1);
    if (!cipher || !EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_SET_SBOX, 0, sbox) <= 0 ||
        !EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, kek.data(), zero))
        throw std::runtime_error("GOST 28147-89 cannot be set up");
    // With padding off, each 8-byte update writes exactly 8 bytes at the same offset, so out keeps
    // the length of data.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size(), '\0');
    for (size_t at = 0; at < data.size(); at += 8) {
        int n = 0;
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, zero);
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + at), &n,
                          reinterpret_cast<const unsigned char*>(data.data() + at), 8);
    }
    return out;
}

}  // namespace

fs::path CryptoProTestData() {
    return SourceDir() / "tests" / "crpt" / "testdata" / "cryptopro";
}

// Creates the target folder, copies every file of the named container into it over any existing
// copy, and leaves each copy readable and writable by its owner alone.
void CopyTestContainer(const std::string& name, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(CryptoProTestData() / name)) {
        fs::copy_file(entry.path(), to / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
        fs::permissions(to / entry.path().filename(),
                        fs::perms::owner_read | fs::perms::owner_write);
    }
}

// Lengths below 0x80 use the short form; below 0x100, one length byte after 0x81; otherwise two
// bytes after 0x82. For example, 200 bytes of content give the length bytes 0x81 0xC8. These forms
// cover content of up to 65535 bytes.
std::string Tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    }
    return out + content;
}

void WriteKeyContainer(const fs::path& folder, EVP_PKEY* key, X509* cert, const std::string& pin,
                       bool bCertInHeader) {
    // The key type sets the number size: 64 little-endian bytes for a 512-bit key, 32 for a
    // 256-bit one.
    const int signNid = EVP_PKEY_get_base_id(key);
    const bool b512 = signNid == NID_id_GostR3410_2012_512;
    const auto* ec = static_cast<const EC_KEY*>(EVP_PKEY_get0(key));
    const EC_GROUP* group = EC_KEY_get0_group(ec);
    const size_t size = b512 ? 64 : 32;
    const BIGNUM* q = EC_GROUP_get0_order(group);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* mask = BN_new();
    BIGNUM* masked = BN_new();
    // The mask is random below the group order q, and a zero mask is replaced by one, since masked
    // = key * mask mod q would otherwise lose the key. Only the mask and the encrypted product are
    // written, never the key itself.
    BN_rand_range(mask, q);
    if (BN_is_zero(mask)) BN_one(mask);
    BN_mod_mul(masked, EC_KEY_get0_private_key(ec), mask, q, ctx);
    std::string maskLe(size, '\0'), maskedLe(size, '\0');
    // BN_bn2lebinpad writes the number little-endian, zero-padded to exactly size bytes.
    BN_bn2lebinpad(mask, reinterpret_cast<unsigned char*>(maskLe.data()), static_cast<int>(size));
    BN_bn2lebinpad(masked, reinterpret_cast<unsigned char*>(maskedLe.data()),
                   static_cast<int>(size));
    BN_free(mask);
    BN_clear_free(masked);
    BN_CTX_free(ctx);

    // DeriveKek combines the PIN with the 12-byte salt (also written to masks.key) under the
    // digest KdfDigest picks for the key type, giving the key that encrypts the masked key.
    const std::string salt = RandomBytes(12);
    const keycontainer::TSecret kek =
        keycontainer::DeriveKek(keycontainer::KdfDigest(signNid), pin, salt);

    // The parameters as a 2012 key's header names them: the curve, and for 256-bit keys the
    // digest.
    std::string params = OidTlv(EC_GROUP_get_curve_name(group));
    if (!b512) params += OidTlv(NID_id_GostR3411_2012_256);
    const int agreement =
        b512 ? NID_id_tc26_agreement_gost_3410_2012_512 : NID_id_tc26_agreement_gost_3410_2012_256;
    // The key-parameters SEQUENCE places the agreement OID and the curve parameters inside a
    // context-specific constructed [0] element.
    const std::string keyParams = Tlv(0x30, Tlv(0x03, std::string("\x05\xa0", 2)) +
                                                Tlv(0xa0, OidTlv(agreement) + Tlv(0x30, params)));
    // Only the first 8 bytes of the public-key print go into the header, in the 0x8a element.
    const std::string print = keycontainer::PublicKeyPrint(key).substr(0, 8);
    // The container's own algorithm (1.2.643.2.2.37.2.1) and attributes, as in the
    // containers CryptoPro writes.
    std::string content = Tlv(0xa0, std::string("\x06\x08\x2a\x85\x03\x02\x02\x25\x02\x01", 10)) +
                          Tlv(0x03, std::string("\x06\xc0", 2)) + keyParams;
    // The certificate goes into a context-specific element with tag 5, which DropHeaderCertificate
    // finds by class 2 and tag 5.
    if (bCertInHeader) content += Tlv(0x85, Der(cert));
    content += Tlv(0x8a, print);

    fs::create_directories(folder);
    // header.key is a SEQUENCE of the content SEQUENCE and 4 random bytes. masks.key holds the
    // mask, the salt and 4 random bytes, in that order. primary.key holds the encrypted masked
    // key, and name.key the folder's stem, for example 3_box for 3_box.000.
    WriteFile(folder / "header.key", Tlv(0x30, Tlv(0x30, content) + Tlv(0x04, RandomBytes(4))));
    WriteFile(folder / "masks.key",
              Tlv(0x30, Tlv(0x04, maskLe) + Tlv(0x04, salt) + Tlv(0x04, RandomBytes(4))));
    WriteFile(folder / "primary.key", Tlv(0x30, Tlv(0x04, EncryptEcb(kek, maskedLe))));
    WriteFile(folder / "name.key", Tlv(0x30, Tlv(0x16, folder.stem().string())));
    if (!bCertInHeader) WriteFile(folder / "cert.cer", Der(cert));
}

void DropHeaderCertificate(const fs::path& folder) {
    // Copies every child of the inner SEQUENCE except the class-2, tag-5 element byte for byte
    // from Begin to End, then appends the remaining top-level elements unchanged; Tlv rebuilds
    // both enclosing lengths. at(0) throws if the file has no inner element.
    const std::string d = ReadFile(folder / "header.key");
    const keycontainer::TBer root = keycontainer::ReadBer(d, 0);
    const std::vector<keycontainer::TBer> top = keycontainer::BerChildren(d, root);
    std::string content;
    for (const keycontainer::TBer& e : keycontainer::BerChildren(d, top.at(0)))
        if (!(e.Class == 2 && e.Tag == 5)) content += d.substr(e.Begin, e.End - e.Begin);
    std::string rest;
    for (size_t i = 1; i < top.size(); ++i)
        rest += d.substr(top[i].Begin, top[i].End - top[i].Begin);
    WriteFile(folder / "header.key", Tlv(0x30, Tlv(0x30, content) + rest));
}

}  // namespace qortest
