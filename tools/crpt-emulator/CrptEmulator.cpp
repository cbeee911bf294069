/*
 * Emulates the operator's two-step sign-in over HTTPS on loopback. A GET of the key path hands out
 * a fresh uuid with thirty random capitals. The sign-in POST must bring that uuid back with a
 * Base64 CMS signature whose attached content is exactly those capitals, made by a signer that
 * chains to the trusted CA files. TImpl holds the server, the trust store and the fault table, and
 * under one mutex the pending challenges, counters, issued tokens, last refusal and united-token
 * settings; the public methods only read or set that state. Each API request meets its fault step
 * first, and each /control request that gets past its own checks answers with the counters.
 */
#include "CrptEmulator.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>

#include "EmulatorBase.h"
#include "uOpenSsl.h"

namespace {

const char* const kKeyPath = "/api/v3/true-api/auth/key";
const char* const kSignInPath = "/api/v3/true-api/auth/simpleSignIn";

// Fills `bytes` random bytes and writes each as two lowercase hex digits, high nibble first, so 24
// bytes give 48 characters.
std::string RandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Lays 32 random hex digits out as 8-4-4-4-12, with the third group starting at "4" and the fourth
// at "a" in place of the digits at offsets 12 and 16; the result is 36 characters in the shape of
// a version 4 UUID.
std::string NewUuid() {
    const std::string h = RandomHex(16);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-a" + h.substr(17, 3) +
           "-" + h.substr(20, 12);
}

// Thirty capital letters, as the operator's challenges look.
std::string NewChallenge() {
    std::string raw(30, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), 30);
    // Each random byte modulo 26 picks a letter, so every character lies in A..Z.
    for (char& c : raw) c = static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
    return raw;
}

// The text of a string member of a flat JSON object, its simple escapes (a backslash
// before "/", a quote or a backslash) undone; the members the emulator reads (a uuid,
// Base64) need no more. Kept apart from the system's own parser on purpose.
std::string JsonMember(const std::string& body, const std::string& name) {
    // Finds the quoted name anywhere in the body, so its first occurrence wins, whether or not it
    // is a key.
    size_t i = body.find("\"" + name + "\"");
    if (i == std::string::npos) return "";
    // Steps past the name and its two quotes, then past spaces and colons; e.g. {"uuid": "a\/b"}
    // yields a/b, while a member that is absent or not a string yields "".
    i += name.size() + 2;
    while (i < body.size() && (body[i] == ' ' || body[i] == ':')) ++i;
    if (i >= body.size() || body[i] != '"') return "";
    std::string out;
    for (++i; i < body.size() && body[i] != '"'; ++i) {
        // A backslash is dropped and the character after it is kept as it stands.
        if (body[i] == '\\' && i + 1 < body.size()) ++i;
        out += body[i];
    }
    return out;
}

// Whether a flat JSON object sets a member to true.
bool JsonTrue(const std::string& body, const std::string& name) {
    size_t i = body.find("\"" + name + "\"");
    if (i == std::string::npos) return false;
    i += name.size() + 2;
    while (i < body.size() && (body[i] == ' ' || body[i] == ':')) ++i;
    // Only the four bare letters true right after the colon count, so a quoted "true" or any other
    // value gives false.
    return body.compare(i, 4, "true") == 0;
}

// Now plus `life` in ISO 8601 at +03:00, as the operator writes its moments.
std::string MoscowIso(std::chrono::seconds life) {
    // Adding three hours before gmtime_r makes the broken-down time read as the +03:00 clock; e.g.
    // 12:00 UTC with a life of 10 h gives 01:00 the next day, written ...T01:00:00.000+03:00. A
    // negative life gives a moment already past.
    const time_t when = std::time(nullptr) + life.count() + 3 * 3600;
    struct tm t = {};
    gmtime_r(&when, &t);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000+03:00", &t);
    return buf;
}

std::string ErrorBody(const std::string& message) {
    return "{\"error_message\":\"" + message + "\"}";
}

std::string FromBase64(const std::string& text) {
    // Decoded data is read in 4096-byte pieces until BIO_read returns 0 or less; NO_NL expects the
    // Base64 on one line, and text that does not decode gives an empty or partial result.
    ossl::TBio b64(BIO_new(BIO_f_base64()));
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    BIO_push(b64.get(), mem);
    std::string out;
    char buf[4096];
    int n;
    while ((n = BIO_read(b64.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

}  // namespace

struct TCrptEmulator::TImpl {
    std::unique_ptr<emu::TLoopbackServer> Server;
    ossl::TStore Trust;
    // Keyed by TCrptFault::Step, so a fault names "key", "signin", or both by "".
    emu::TFaultTable<TCrptFault, &TCrptFault::Step> Faults;

    mutable std::mutex Mutex;                       // guards everything below
    // An entry is erased as soon as a sign-in names it; a uuid that is never used stays.
    std::map<std::string, std::string> Challenges;  // uuid -> data, each used once
    int ChallengeCount = 0, SignInCount = 0;
    std::vector<std::string> Tokens;
    std::string LastRefusal;
    bool bRequireUnited = false;
    // The life of united tokens: ten hours until SetUnitedToken or /control/united changes it.
    std::chrono::seconds UnitedLife{std::chrono::hours(10)};
    bool bLastUnited = false;
    std::string LastExpireDate;

    // True when the fault this request meets answered it itself.
    bool ApplyFault(const std::string& step, httplib::Response& rs) {
        // Take spends one of the fault's count only when the step matches; cfDelay pauses, less if
        // the server stops, then returns false so the request is served as normal.
        const TCrptFault f = Faults.Take(step);
        switch (f.Mode) {
            case cfNone:
                return false;
            case cfStatus:
                rs.status = f.Status;
                rs.set_content(ErrorBody("emulated failure"), "application/json");
                return true;
            case cfDelay:
                Server->Pause(f.Delay);
                return false;
            case cfDrop:
                emu::AnswerDropped(rs, "application/json");
                return true;
            case cfGarbage:
                emu::AnswerGarbage(rs);
                return true;
        }
        return false;
    }

    void Refuse(httplib::Response& rs, int status, const std::string& why) {
        {
            std::lock_guard lock(Mutex);
            LastRefusal = why;
        }
        rs.status = status;
        rs.set_content(ErrorBody(why), "application/json");
    }

    void OnKey(httplib::Response& rs) {
        {
            std::lock_guard lock(Mutex);
            // Counted before the fault, so ChallengeCount includes requests a fault answered.
            ++ChallengeCount;
        }
        if (ApplyFault("key", rs)) return;
        // Made outside the mutex; only the insertion needs it.
        const std::string uuid = NewUuid(), data = NewChallenge();
        {
            std::lock_guard lock(Mutex);
            Challenges[uuid] = data;
        }
        rs.set_content("{\"uuid\":\"" + uuid + "\",\"data\":\"" + data + "\"}", "application/json");
    }

    void OnSignIn(const httplib::Request& rq, httplib::Response& rs) {
        {
            std::lock_guard lock(Mutex);
            ++SignInCount;
        }
        if (ApplyFault("signin", rs)) return;
        // Recorded for LastSignInUnited before any check, so a refused sign-in still sets it.
        const bool bUnited = JsonTrue(rq.body, "unitedToken");
        bool bRequired;
        {
            std::lock_guard lock(Mutex);
            bLastUnited = bUnited;
            bRequired = bRequireUnited;
        }
        // Checks run in this order: required united flag, uuid and data present, known uuid, CMS
        // parse, signature, content; LastRefusal keeps the text of the first that fails.
        if (bRequired && !bUnited) return Refuse(rs, 400, "unitedToken is required");
        const std::string uuid = JsonMember(rq.body, "uuid");
        const std::string data = JsonMember(rq.body, "data");
        if (uuid.empty() || data.empty()) return Refuse(rs, 400, "uuid and data are required");
        std::string challenge;
        {
            std::lock_guard lock(Mutex);
            // The challenge is erased when found, before the signature is checked, so a sign-in
            // that then fails has still spent its uuid and the client must fetch a new key.
            auto it = Challenges.find(uuid);
            if (it != Challenges.end()) {
                challenge = it->second;
                Challenges.erase(it);
            }
        }
        if (challenge.empty()) return Refuse(rs, 400, "unknown uuid");
        const std::string der = FromBase64(data);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        // A null result means the decoded bytes are not a DER ContentInfo.
        ossl::TCms cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
        if (!cms) return Refuse(rs, 400, "data is not a CMS signature");
        ossl::TBio out(BIO_new(BIO_s_mem()));
        // No extra certificates are passed, so the signer's certificate must travel inside the
        // signature and its chain must end in Trust; the attached content goes to out untranslated
        // because of CMS_BINARY.
        if (CMS_verify(cms.get(), nullptr, Trust.get(), nullptr, out.get(), CMS_BINARY) != 1)
            return Refuse(rs, 401, "signature not verified: " + ossl::LastErrors("?"));
        char* content = nullptr;
        const long len = BIO_get_mem_data(out.get(), &content);
        // The whole signed content must equal the challenge, so any extra byte, such as a trailing
        // newline, is refused.
        if (std::string(content, static_cast<size_t>(len)) != challenge)
            return Refuse(rs, 401, "the signed content is not the challenge");
        // E.g. "united." followed by 48 hex digits; Tokens keeps them in issue order.
        const std::string token = (bUnited ? "united." : "emulated.") + RandomHex(24);
        std::string expire;
        {
            std::lock_guard lock(Mutex);
            Tokens.push_back(token);
            // Computed and stored in one locked step, so LastExpireDate equals the date in the
            // body sent.
            if (bUnited) expire = LastExpireDate = MoscowIso(UnitedLife);
        }
        if (bUnited)
            rs.set_content("{\"uuidToken\":\"" + token + "\",\"expireDate\":\"" + expire + "\"}",
                           "application/json");
        else
            rs.set_content("{\"token\":\"" + token + "\"}", "application/json");
    }

    void OnControl(const httplib::Request& rq, httplib::Response& rs) {
        // /control/fault?mode=status|delay|drop|garbage&status=N&delay_ms=N&count=N&step=key
        // /control/united?require=0|1&life_s=N ; /control/clear ; /control/stats
        if (rq.path == "/control/united") {
            std::lock_guard lock(Mutex);
            // A require that is absent or anything but "1" turns the requirement off; the life
            // changes only when life_s is given.
            bRequireUnited = rq.get_param_value("require") == "1";
            if (rq.has_param("life_s"))
                UnitedLife = std::chrono::seconds(std::stol(rq.get_param_value("life_s")));
        } else if (rq.path == "/control/clear") {
            // Only the fault is cleared; counters, tokens and pending challenges stay.
            Faults.Clear();
        } else if (rq.path == "/control/fault") {
            static const std::map<std::string, TCrptFaultMode> modes = {
                {"status", cfStatus}, {"delay", cfDelay}, {"drop", cfDrop}, {"garbage", cfGarbage}};
            // An unknown mode or an unparsable number gives 400 with no body and no counters.
            auto f = emu::FaultFromControl<TCrptFault>(rq, modes, "delay_ms");
            if (!f) {
                rs.status = 400;
                return;
            }
            // An absent step is "", which the fault table matches with every step.
            f->Step = rq.get_param_value("step");
            Faults.Set(*f);
        }
        // Every control request that reaches here, /control/stats and unknown words under
        // /control/ included, answers with the counters.
        std::lock_guard lock(Mutex);
        rs.set_content("{\"challenges\":" + std::to_string(ChallengeCount) +
                           ",\"signins\":" + std::to_string(SignInCount) +
                           ",\"tokens\":" + std::to_string(Tokens.size()) + "}",
                       "application/json");
    }
};

TCrptEmulator::TCrptEmulator(const TCrptEmulatorOptions& options)
    : FImpl(std::make_unique<TImpl>()) {
    // Runs before any CA file is read or any signature is checked.
    ossl::EnsureGostEngine();
    TImpl& im = *FImpl;
    im.Trust.reset(X509_STORE_new());
    // Each CA file must load; the first that does not aborts construction with its name in the
    // message.
    for (const std::string& file : options.TrustedCaFiles)
        if (X509_STORE_load_file(im.Trust.get(), file.c_str()) != 1)
            throw std::runtime_error("cannot read the CA file " + file);
    im.Server = std::make_unique<emu::TLoopbackServer>(
        std::make_unique<httplib::SSLServer>(options.CertFile.c_str(), options.KeyFile.c_str()));
    httplib::Server& http = im.Server->Http();
    // Handlers capture TImpl by reference; it lives in FImpl, which the destructor keeps until the
    // server has stopped.
    http.Get(kKeyPath, [&im](const httplib::Request&, httplib::Response& rs) { im.OnKey(rs); });
    http.Post(kSignInPath,
              [&im](const httplib::Request& rq, httplib::Response& rs) { im.OnSignIn(rq, rs); });
    auto control = [&im](const httplib::Request& rq, httplib::Response& rs) {
        im.OnControl(rq, rs);
    };
    // Any POST /control/<word> reaches OnControl, which acts on united, clear and fault and
    // otherwise only reports.
    http.Post(R"(/control/\w+)", control);
    http.Get("/control/stats", control);
    // Throws when the port cannot be bound.
    im.Server->Start(options.Port);
}

TCrptEmulator::~TCrptEmulator() {
    // Stops serving before FImpl, which the handlers refer to, is destroyed.
    FImpl->Server->Stop();
}

int TCrptEmulator::Port() const {
    return FImpl->Server->Port();
}

std::string TCrptEmulator::BaseUrl() const {
    // The port is the bound one, the free port chosen when options.Port was 0.
    return "https://127.0.0.1:" + std::to_string(FImpl->Server->Port());
}

void TCrptEmulator::SetFault(const TCrptFault& fault) {
    FImpl->Faults.Set(fault);
}

void TCrptEmulator::ClearFault() {
    // The default fault has mode cfNone, which the table stores with no count left, so no request
    // meets it.
    SetFault(TCrptFault{});
}

int TCrptEmulator::ChallengeCount() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->ChallengeCount;
}

int TCrptEmulator::SignInCount() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->SignInCount;
}

std::vector<std::string> TCrptEmulator::Tokens() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->Tokens;
}

void TCrptEmulator::SetUnitedToken(bool bRequire, std::chrono::seconds life) {
    std::lock_guard lock(FImpl->Mutex);
    FImpl->bRequireUnited = bRequire;
    // Unlike /control/united, this always sets the life too, to ten hours when no life is given.
    FImpl->UnitedLife = life;
}

bool TCrptEmulator::LastSignInUnited() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->bLastUnited;
}

std::string TCrptEmulator::LastExpireDate() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->LastExpireDate;
}

std::string TCrptEmulator::LastRefusal() const {
    std::lock_guard lock(FImpl->Mutex);
    return FImpl->LastRefusal;
}
