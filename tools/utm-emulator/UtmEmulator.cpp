/*
 * Emulates the UTM over plain HTTP on loopback. /opt/out lists and serves documents placed for the
 * client. POST /opt/in/<kind> checks a posted document, stores it under a transport id and may
 * place registered answers to it in /opt/out. Each /opt and info route goes through Serve, which
 * logs the request, counts the posted body and applies the fault it meets before or after the
 * handler; /control routes skip it. Document state sits in TImpl under Lock, the fault table keeps
 * its own mutex, and address numbers only grow for the life of the object.
 */
#include "UtmEmulator.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <strings.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "EmulatorBase.h"
#include "uXmlSchema.h"

namespace {

const char* const XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
const char* const XML_TYPE = "application/xml";

// Only &, <, > and the double quote become entities; the result goes into element text and
// double-quoted attributes.
std::string Escape(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            default:
                r += ch;
        }
    }
    return r;
}

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& s) {
    // Quotes and backslashes get a backslash; characters below 0x20 are dropped rather than
    // written, and bytes from 0x80 up, as in UTF-8, pass unchanged.
    std::string r = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') r += '\\';
        if (static_cast<unsigned char>(ch) < 0x20) continue;
        r += ch;
    }
    return r + "\"";
}

std::string ErrorXml(const std::string& sText) {
    // E.g. "a<b" gives <A><error>a&lt;b</error><ver>2</ver></A> after the XML declaration.
    return std::string(XML_HEAD) + "<A><error>" + Escape(sText) + "</error><ver>2</ver></A>";
}

// The element a document carries under ns:Document ("WayBill_v4"); "" when there is none.
std::string DocumentElement(const std::string& sBody) {
    // Errors and warnings are silenced and nothing is fetched from the network; a body that does
    // not parse gives a null document and so "".
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(sBody.data(), static_cast<int>(sBody.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    for (const xmlNode* n = root ? root->children : nullptr; n; n = n->next) {
        // Matched by local name, so any namespace prefix on Document is accepted; the first
        // Document with an element child decides.
        if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "Document")) continue;
        for (const xmlNode* c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) return reinterpret_cast<const char*>(c->name);
    }
    return "";
}

// The element a resource of /opt/in takes where its name is not the resource's own.
const char* ResourceElement(const std::string& sResource) {
    // Compared ignoring case; otherwise the pointer goes into sResource itself, which must outlive
    // it.
    if (strcasecmp(sResource.c_str(), "WayBillTicket") == 0) return "ConfirmTicket";
    return sResource.c_str();
}

// What the UTM says of a posted document before it takes it, as the UTM checks: well-formed
// XML, valid against the regulator's schemas, and of the kind its resource takes. "" when
// it takes it.
std::string PostDiagnosis(const std::string& sResource, const std::string& sBody) {
    const std::vector<TSchemaFault> faults = TXmlSchema::Egais().Validate(sBody);
    // A first fault with no element is told on its own, with only its message and line.
    if (!faults.empty() && faults.front().Element.empty())
        return "Документ не является корректным XML: " + faults.front().Message + " (line " +
               std::to_string(faults.front().Line) + ")";
    if (!faults.empty()) {
        // At most the first three schema faults go into the text, each as " line N: message".
        constexpr size_t kFaultsTold = 3;
        std::string sText = "Документ не прошёл проверку по схеме ЕГАИС:";
        for (size_t i = 0; i < faults.size() && i < kFaultsTold; ++i)
            sText += " line " + std::to_string(faults[i].Line) + ": " + faults[i].Message;
        return sText;
    }
    const std::string sElement = DocumentElement(sBody);
    // Compared ignoring case, so a WayBill_v4 document posted to /opt/in/WayBill_v4 passes, and
    // /opt/in/WayBillTicket needs ConfirmTicket.
    if (strcasecmp(sElement.c_str(), ResourceElement(sResource)) != 0)
        return "Документ " + sElement + " не принимается по адресу /opt/in/" + sResource;
    return "";
}

// The accepted socket that carries this request, found by its two ports, so that it
// can be closed under httplib without an answer.
int FindConnection(const httplib::Request& req) {
    // Checks every open descriptor of the process; -1 when /proc is unreadable or no socket
    // matches.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips names that are not numbers, such as "." and "..", and the descriptor of the
        // listing itself.
        if (end == e->d_name || *end != 0 || fd == dirfd(dir)) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        // Listening and unconnected sockets have no peer, so getpeername fails and they are
        // skipped.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
            continue;
        // The local port must be the server's and the peer's the client's; a client socket in this
        // same process has the two the other way round and does not match.
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == req.local_port &&
            ntohs(peer.sin_port) == req.remote_port) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// The element of a query that names what it asks for, by the query's resource.
const char* QueryKeyElement(const std::string& sQueryKind) {
    static const std::map<std::string, const char*> keys = {
        {"QueryFormF1", "FormRegId"}, {"QueryFormF2", "FormRegId"}, {"QueryResendDoc", "Value"}};
    auto it = keys.find(sQueryKind);
    return it == keys.end() ? nullptr : it->second;
}

// The text of the first element of that local name in document order; "" when there is
// none or the body does not parse.
std::string FirstElementText(const std::string& sBody, const char* sLocalName) {
    xmlDocPtr doc = xmlReadMemory(sBody.data(), static_cast<int>(sBody.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return "";
    std::string text;
    // Searches depth first in document order, an element before its children and those before its
    // later siblings, and stops at the first local-name match; its text is all the text beneath
    // it.
    std::function<bool(xmlNodePtr)> find = [&](xmlNodePtr n) {
        for (; n != nullptr; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (xmlStrEqual(n->name, BAD_CAST sLocalName)) {
                xmlChar* content = xmlNodeGetContent(n);
                // An element with no text gives "", the same as a missing one.
                text = content ? reinterpret_cast<const char*>(content) : "";
                xmlFree(content);
                return true;
            }
            if (find(n->children)) return true;
        }
        return false;
    };
    find(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return text;
}

}  // namespace

struct TUtmEmulator::TImpl {
    // N is the number in the document's address and its key in the map.
    struct TStoredDoc {
        std::string Kind;
        std::string Body;
        // For posted documents, the transport id given to the client; for placed ones, the reply
        // id given, empty when none, which the listing then leaves out.
        std::string ReplyId;
        int N = 0;
        std::string FileName;  // of the posted part
    };

    emu::TLoopbackServer Server{std::make_unique<httplib::Server>()};
    // Matched by "METHOD path", e.g. "POST /opt/in/WayBill_v4"; a fault with an empty Request hits
    // any request through Serve.
    emu::TFaultTable<TUtmFault, &TUtmFault::Request> Faults;

    mutable std::mutex Lock;  // guards everything below
    // Keyed by the number in the address, which grows: the map keeps the order placed.
    using TDocs = std::map<int, TStoredDoc>;
    TDocs Out;  // incoming documents for the client (/opt/out)
    TDocs In;   // documents posted by the client (/opt/in); ReplyId = transport id
    int NextOutN = 1;
    int NextInN = 1;
    // How many POSTs carried each xml_file body, counted before any fault or check, so refused and
    // faulted posts count too.
    std::map<std::string, int> BodyCounts;
    // How many accepted posts got each transport id; above 1 only through forced ids.
    std::map<std::string, int> TransportCounts;
    // Taken one per accepted post, oldest first.
    std::deque<std::string> ForcedIds;
    // Method and target, query string included, of each request that passed through Serve.
    std::vector<std::string> RequestLog;
    std::function<void(const TPostedDocument&)> OnPosted;
    struct TAnswer {
        std::string QueryKind, Key, Kind, Xml;
    };
    std::vector<TAnswer> Answers;
    TUtmInfo Info;
    // Seeded once per object and used only under Lock, since the engine has no locking of its own.
    std::mt19937_64 Random{std::random_device{}()};

    std::string Url(const char* sSide, const TStoredDoc& d) const {
        return "http://127.0.0.1:" + std::to_string(Server.Port()) + "/opt/" + sSide + "/" +
               d.Kind + "/" + std::to_string(d.N);
    }

    std::string Hex(size_t n) {  // under Lock
        static const char* const digits = "0123456789abcdef";
        std::string s;
        // Each digit takes the engine's output modulo 16.
        for (size_t i = 0; i < n; ++i) s += digits[Random() % 16];
        return s;
    }

    std::string NewTransportId() {  // under Lock
        std::string s = Hex(32);
        // Offset 12 becomes the version digit 4 and offset 16 one of 8, 9, a or b, the layout of a
        // version 4 UUID; the 32 digits become 36 characters with the dashes.
        s[12] = '4';
        s[16] = "89ab"[Random() % 4];
        return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" +
               s.substr(16, 4) + "-" + s.substr(20);
    }

    std::string ListXml(const char* sSide, const TDocs& docs) const {
        std::string s = std::string(XML_HEAD) + "<A>";
        // Map order, by number, is the order in which documents were placed or posted.
        for (const auto& [n, d] : docs) {
            s += "<url";
            if (!d.ReplyId.empty()) s += " replyId=\"" + Escape(d.ReplyId) + "\"";
            s += ">" + Escape(Url(sSide, d)) + "</url>";
        }
        return s + "<ver>2</ver></A>";
    }

    // Takes the fault that this request meets, if any.
    TUtmFault NextFault(const httplib::Request& req) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            // Logged and counted before the fault is taken, so a request a fault answers still
            // shows in Requests and BodyPostCount.
            RequestLog.push_back(req.method + " " + req.target);
            if (req.method == "POST" && req.has_file("xml_file"))
                ++BodyCounts[req.get_file_value("xml_file").content];
        }
        // Matched on the path without the query string, unlike the log entry.
        return Faults.Take(req.method + " " + req.path);
    }

    void Serve(const httplib::Request& req, httplib::Response& res,
               void (TImpl::*handler)(const httplib::Request&, httplib::Response&)) {
        TUtmFault fault = NextFault(req);
        switch (fault.Mode) {
            case fmStatus:
                // The handler does not run, so nothing is stored or placed.
                res.status = fault.Status;
                res.set_content(ErrorXml("emulated fault"), XML_TYPE);
                return;
            case fmDrop: {
                // Waits first when a delay is given, then shuts the socket down both ways without
                // closing it, so the client sees the connection end with no answer while httplib
                // still owns the descriptor.
                if (fault.Delay.count() > 0) Server.Pause(fault.Delay);
                int fd = FindConnection(req);
                if (fd >= 0) shutdown(fd, SHUT_RDWR);
                res.status = 500;
                return;
            }
            case fmDelay:
                // Waits, less if the server stops, then serves as normal.
                Server.Pause(fault.Delay);
                break;
            default:
                break;
        }
        (this->*handler)(req, res);
        // The handler has run in full, so a posted document is stored even though its answer is
        // cut.
        if (fault.Mode == fmCutShort) {
            // Kept in a shared pointer because the provider outlives this call and may be copied.
            auto body = std::make_shared<std::string>(std::move(res.body));
            std::string sType = res.get_header_value("Content-Type");
            res.body.clear();
            // set_content_provider sets Content-Type again, and the header map allows duplicates,
            // so the handler's header is removed first.
            res.headers.erase("Content-Type");
            // The full length is announced but only the first half is sent; e.g. a 101-byte body
            // announces 101, sends 50, and then the provider returns false.
            size_t half = body->size() / 2;
            res.set_content_provider(
                body->size(), sType,
                [body, half](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (offset >= half) return false;  // closes the connection
                    sink.write(body->data() + offset, std::min(length, half - offset));
                    return true;
                });
        }
    }

    void GetOutList(const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        res.set_content(ListXml("out", Out), XML_TYPE);
    }

    void GetInList(const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        res.set_content(ListXml("in", In), XML_TYPE);
    }

    void GetVersion(const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        res.set_content(Info.Version, "text/plain; charset=utf-8");
    }

    void GetInfoList(const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        auto certificate = [](const char* type, const std::optional<bool>& valid,
                              const std::string& expires) {
            std::string s = std::string("{\"certType\":\"") + type + "\"";
            // isValid appears only when RsaValid holds a value, and expireDate only when the date
            // is not empty; the GOST entry never has isValid.
            if (valid) s += std::string(",\"isValid\":") + (*valid ? "true" : "false");
            if (!expires.empty()) s += ",\"expireDate\":" + JsonString(expires);
            return s + "}";
        };
        res.set_content("{\"version\":" + JsonString(Info.Version) +
                            ",\"rsa\":" + certificate("RSA", Info.RsaValid, Info.RsaExpireDate) +
                            ",\"gost\":" + certificate("GOST", std::nullopt, Info.GostExpireDate) +
                            "}",
                        "application/json");
    }

    static TDocs::iterator Find(TDocs& docs, const httplib::Request& req) {
        // matches[1] is the kind and matches[2] the digits from the route pattern; a number stored
        // under another kind counts as absent.
        const std::string sKind = req.matches[1];
        const int n = std::atoi(std::string(req.matches[2]).c_str());
        auto it = docs.find(n);
        return it != docs.end() && it->second.Kind == sKind ? it : docs.end();
    }

    void GetDoc(TDocs& docs, const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = Find(docs, req);
        // Absent documents get 404 with no body.
        if (it == docs.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second.Body, XML_TYPE);
    }

    void DeleteDoc(TDocs& docs, const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = Find(docs, req);
        if (it == docs.end()) {
            res.status = 404;
            return;
        }
        // Numbers are never reused, so a deleted document's address stays 404.
        docs.erase(it);
        res.status = 200;
    }

    void GetOutDoc(const httplib::Request& req, httplib::Response& res) { GetDoc(Out, req, res); }
    void DeleteOutDoc(const httplib::Request& req, httplib::Response& res) {
        DeleteDoc(Out, req, res);
    }
    void GetInDoc(const httplib::Request& req, httplib::Response& res) { GetDoc(In, req, res); }
    void DeleteInDoc(const httplib::Request& req, httplib::Response& res) {
        DeleteDoc(In, req, res);
    }

    void PostIn(const httplib::Request& req, httplib::Response& res) {
        // A refusal returns 400 with an error XML and stores nothing, counts no transport id and
        // consumes no forced id.
        if (!req.has_file("xml_file")) {
            res.status = 400;
            res.set_content(ErrorXml("Не найден параметр xml_file"), XML_TYPE);
            return;
        }
        const std::string sBody = req.get_file_value("xml_file").content;
        // The resource kind from the address decides which document element is accepted.
        const std::string sDiagnosis = PostDiagnosis(req.matches[1], sBody);
        if (!sDiagnosis.empty()) {
            res.status = 400;
            res.set_content(ErrorXml(sDiagnosis), XML_TYPE);
            return;
        }
        TPostedDocument posted;
        std::function<void(const TPostedDocument&)> notify;
        {
            std::lock_guard<std::mutex> guard(Lock);
            TStoredDoc d;
            d.Kind = req.matches[1];
            d.Body = sBody;
            d.FileName = req.get_file_value("xml_file").filename;
            // A queued forced id is used in place of a random one.
            if (!ForcedIds.empty()) {
                d.ReplyId = ForcedIds.front();
                ForcedIds.pop_front();
            } else {
                d.ReplyId = NewTransportId();
            }
            d.N = NextInN++;
            ++TransportCounts[d.ReplyId];
            In.emplace(d.N, d);
            // Answers go to /opt/out in the same locked step that stores the post, so a client
            // that lists after the response already sees them.
            PlaceAnswers(d);
            // The sign is 128 random hex digits, not a signature of the body.
            res.set_content(std::string(XML_HEAD) + "<A><url>" + Escape(d.ReplyId) +
                                "</url><sign>" + Hex(128) + "</sign><ver>2</ver></A>",
                            XML_TYPE);
            posted = {d.Kind, d.Body, d.ReplyId, Url("in", d), d.FileName};
            // The callback is copied and called after Lock is released, so it may call back into
            // the emulator without deadlocking.
            notify = OnPosted;
        }
        if (notify) notify(posted);
    }

    // EGAIS's answers to the posted query d, if any.
    void PlaceAnswers(const TStoredDoc& d) {  // under Lock
        // Queries with no key element get no answers.
        const char* sKeyElement = QueryKeyElement(d.Kind);
        if (sKeyElement == nullptr) return;
        const std::string sKey = FirstElementText(d.Body, sKeyElement);
        // Answers are not consumed: each later query of the same kind and key places them again,
        // one /opt/out document per match, with the query's transport id as reply id; e.g. two
        // answers registered for QueryFormF2 with key "X" put two documents in /opt/out for each
        // such query naming X.
        for (const TAnswer& a : Answers) {
            if (a.QueryKind != d.Kind || a.Key != sKey) continue;
            TStoredDoc answer{a.Kind, a.Xml, d.ReplyId, NextOutN++, ""};
            Out.emplace(answer.N, answer);
        }
    }

    std::string Place(const std::string& sKind, const std::string& sXml,
                      const std::string& sReplyId) {
        std::lock_guard<std::mutex> guard(Lock);
        // Returns the new document's address in /opt/out.
        TStoredDoc d{sKind, sXml, sReplyId, NextOutN++, ""};
        Out.emplace(d.N, d);
        return Url("out", d);
    }

    void ControlIncoming(const httplib::Request& req, httplib::Response& res) {
        std::string sKind = req.get_param_value("kind");
        // The kind becomes one segment of an address the routes match as [^/]+, so it must be
        // non-empty and free of slashes.
        if (sKind.empty() || sKind.find('/') != std::string::npos) {
            res.status = 400;
            res.set_content("kind is required", "text/plain");
            return;
        }
        // The request body is stored as it is; replyId is optional and left out of the listing
        // when absent.
        res.set_content(Place(sKind, req.body, req.get_param_value("replyId")), "text/plain");
    }

    void ControlAnswer(const httplib::Request& req, httplib::Response& res) {
        const std::string sQuery = req.get_param_value("query");
        const std::string sKind = req.get_param_value("kind");
        // The key may be empty, which matches queries whose key element is missing or empty.
        if (QueryKeyElement(sQuery) == nullptr || sKind.empty() ||
            sKind.find('/') != std::string::npos) {
            res.status = 400;
            res.set_content(
                "query (QueryFormF1, QueryFormF2, QueryResendDoc) and kind are required",
                "text/plain");
            return;
        }
        std::lock_guard<std::mutex> guard(Lock);
        Answers.push_back({sQuery, req.get_param_value("key"), sKind, req.body});
        res.set_content("OK", "text/plain");
    }

    void ControlPosted(const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> guard(Lock);
        std::string s = std::string(XML_HEAD) + "<posted>";
        for (const auto& [n, d] : In) {
            auto it = BodyCounts.find(d.Body);
            s += "<doc kind=\"" + Escape(d.Kind) + "\" transportId=\"" + Escape(d.ReplyId) +
                 "\" url=\"" + Escape(Url("in", d)) + "\" fileName=\"" + Escape(d.FileName) +
                 "\" posts=\"" + std::to_string(it == BodyCounts.end() ? 0 : it->second) + "\">" +
                 Escape(d.Body) + "</doc>";
        }
        res.set_content(s + "</posted>", XML_TYPE);
    }

    // Sets the parameters given: version, rsaValid (true, false or none), rsaExpireDate,
    // gostExpireDate ("" leaves a date out).
    void ControlInfo(const httplib::Request& req, httplib::Response& res) {
        const std::string valid = req.get_param_value("rsaValid");
        // Checked before anything changes, so a bad rsaValid changes nothing; only the parameters
        // present are set.
        if (req.has_param("rsaValid") && valid != "true" && valid != "false" && valid != "none") {
            res.status = 400;
            res.set_content("rsaValid is one of true, false, none", "text/plain");
            return;
        }
        std::lock_guard<std::mutex> guard(Lock);
        if (req.has_param("version")) Info.Version = req.get_param_value("version");
        if (req.has_param("rsaValid"))
            Info.RsaValid = valid == "none" ? std::nullopt : std::optional<bool>(valid == "true");
        if (req.has_param("rsaExpireDate"))
            Info.RsaExpireDate = req.get_param_value("rsaExpireDate");
        if (req.has_param("gostExpireDate"))
            Info.GostExpireDate = req.get_param_value("gostExpireDate");
        res.set_content("OK", "text/plain");
    }

    void ControlFault(const httplib::Request& req, httplib::Response& res) {
        // "none" goes through Set like the rest, and the table gives a fault of the default mode
        // no count.
        static const std::map<std::string, TUtmFaultMode> modes = {{"none", fmNone},
                                                                   {"status", fmStatus},
                                                                   {"delay", fmDelay},
                                                                   {"drop", fmDrop},
                                                                   {"cut", fmCutShort}};
        // The fault's Request is not set from the parameters here.
        const auto f = emu::FaultFromControl<TUtmFault>(req, modes, "delayMs");
        if (!f) {
            res.status = 400;
            res.set_content(
                "mode is one of none, status, delay, drop, cut; status, delayMs and "
                "count are numbers",
                "text/plain");
            return;
        }
        Faults.Set(*f);
        res.set_content("OK", "text/plain");
    }

    void Reset() {
        std::lock_guard<std::mutex> guard(Lock);
        // Numbering, the OnPosted callback and the random engine are kept, so addresses after a
        // reset continue from the last numbers.
        Out.clear();
        In.clear();
        BodyCounts.clear();
        TransportCounts.clear();
        ForcedIds.clear();
        RequestLog.clear();
        Answers.clear();
        Info = TUtmInfo{};
        // The fault table's mutex is taken while Lock is held; NextFault releases Lock before
        // taking it, so the two are never taken in the opposite order.
        Faults.Clear();
    }

    void Route() {
        httplib::Server& http = Server.Http();
        // Wraps a member handler so each /opt and info route passes through Serve; the control
        // routes below call their handlers directly, so faults and the request log never touch
        // them.
        auto serve = [this](auto handler) {
            return [this, handler](const httplib::Request& req, httplib::Response& res) {
                Serve(req, res, handler);
            };
        };
        http.Get("/opt/out", serve(&TImpl::GetOutList));
        // The kind is one segment and the number all digits, the two captures that Find reads.
        http.Get(R"(/opt/out/([^/]+)/(\d+))", serve(&TImpl::GetOutDoc));
        http.Delete(R"(/opt/out/([^/]+)/(\d+))", serve(&TImpl::DeleteOutDoc));
        http.Get("/opt/in", serve(&TImpl::GetInList));
        http.Get(R"(/opt/in/([^/]+)/(\d+))", serve(&TImpl::GetInDoc));
        http.Delete(R"(/opt/in/([^/]+)/(\d+))", serve(&TImpl::DeleteInDoc));
        // matches[1] is the resource kind that PostIn checks and stores.
        http.Post(R"(/opt/in/([^/]+))", serve(&TImpl::PostIn));
        http.Get("/info/version", serve(&TImpl::GetVersion));
        http.Get("/api/info/list", serve(&TImpl::GetInfoList));
        http.Post("/control/incoming", [this](const httplib::Request& q, httplib::Response& r) {
            ControlIncoming(q, r);
        });
        http.Post("/control/answer",
                  [this](const httplib::Request& q, httplib::Response& r) { ControlAnswer(q, r); });
        http.Get("/control/posted",
                 [this](const httplib::Request& q, httplib::Response& r) { ControlPosted(q, r); });
        http.Post("/control/info",
                  [this](const httplib::Request& q, httplib::Response& r) { ControlInfo(q, r); });
        http.Post("/control/fault",
                  [this](const httplib::Request& q, httplib::Response& r) { ControlFault(q, r); });
        http.Post("/control/reset", [this](const httplib::Request&, httplib::Response& r) {
            Reset();
            r.set_content("OK", "text/plain");
        });
    }
};

TUtmEmulator::TUtmEmulator() : FImpl(std::make_unique<TImpl>()) {
    // An answer goes out at once, as a UTM's does: without this its body would wait for
    // the client's delayed acknowledgement of the headers on a kept connection.
    FImpl->Server.Http().set_tcp_nodelay(true);
    // A stop waits for the clients' idle kept connections this long at most.
    FImpl->Server.Http().set_keep_alive_timeout(1);
    // Routes are set after the server options and before any Start.
    FImpl->Route();
}

TUtmEmulator::~TUtmEmulator() {
    Stop();
}

int TUtmEmulator::Start(int iPort) {
    try {
        // Only a runtime error from binding is caught, and it is raised again with the emulator's
        // name in front.
        return FImpl->Server.Start(iPort);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("UTM emulator: ") + e.what());
    }
}

void TUtmEmulator::Stop() {
    FImpl->Server.Stop();
}

int TUtmEmulator::Port() const {
    return FImpl->Server.Port();
}

std::string TUtmEmulator::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(FImpl->Server.Port());
}

std::string TUtmEmulator::PlaceIncoming(const std::string& sKind, const std::string& sXml,
                                        const std::string& sReplyId) {
    return FImpl->Place(sKind, sXml, sReplyId);
}

std::vector<std::string> TUtmEmulator::IncomingUrls() const {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    std::vector<std::string> urls;
    // In number order, the order placed.
    for (const auto& [n, d] : FImpl->Out) urls.push_back(FImpl->Url("out", d));
    return urls;
}

std::vector<TPostedDocument> TUtmEmulator::Posted() const {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    std::vector<TPostedDocument> posted;
    for (const auto& [n, d] : FImpl->In)
        posted.push_back({d.Kind, d.Body, d.ReplyId, FImpl->Url("in", d), d.FileName});
    return posted;
}

int TUtmEmulator::BodyPostCount(const std::string& sBody) const {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    auto it = FImpl->BodyCounts.find(sBody);
    return it == FImpl->BodyCounts.end() ? 0 : it->second;
}

int TUtmEmulator::TransportIdCount(const std::string& sTransportId) const {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    auto it = FImpl->TransportCounts.find(sTransportId);
    return it == FImpl->TransportCounts.end() ? 0 : it->second;
}

void TUtmEmulator::ForceNextTransportId(const std::string& sTransportId) {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    // Queued, so several calls give ids to the next accepted posts in call order.
    FImpl->ForcedIds.push_back(sTransportId);
}

void TUtmEmulator::SetOnPosted(std::function<void(const TPostedDocument&)> onPosted) {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    FImpl->OnPosted = std::move(onPosted);
}

std::vector<std::string> TUtmEmulator::Requests() const {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    return FImpl->RequestLog;
}

void TUtmEmulator::AnswerQuery(const std::string& sQueryKind, const std::string& sKey,
                               const std::string& sAnswerKind, const std::string& sAnswerXml) {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    // Stored as given, without the checks ControlAnswer makes.
    FImpl->Answers.push_back({sQueryKind, sKey, sAnswerKind, sAnswerXml});
}

void TUtmEmulator::SetInfo(const TUtmInfo& info) {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    FImpl->Info = info;
}

TUtmInfo TUtmEmulator::Info() const {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    return FImpl->Info;
}

void TUtmEmulator::SetFault(const TUtmFault& fault) {
    // Uses the fault table's own mutex, not Lock.
    FImpl->Faults.Set(fault);
}

void TUtmEmulator::ClearFault() {
    FImpl->Faults.Clear();
}

void TUtmEmulator::Reset() {
    FImpl->Reset();
}
