/*
 * Tests TUtmEmulator from outside, through plain libcurl requests on a new easy handle each time,
 * so each answer is seen as a client would see it. The fixture starts the emulator on port 0 so
 * the system picks a free port. Tests cover: listing, serving and deleting incoming documents;
 * accepting and checking posted documents; status, delay, drop and cut-short faults; the /control
 * endpoints; answers to registered queries; version and certificate info; and concurrent posts.
 * The last test forks the built program, reads its port from the first line of its output, sends
 * requests, and stops it with SIGTERM.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "UtmEmulator.h"
#include "uEgaisXml.h"
#include "uJson.h"

namespace {

// Code is libcurl's transport result. Status stays 0 when no HTTP status line was received, as
// libcurl reports for a missing answer.
struct THttpResult {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string Body;
};

// If XmlFile is set, it is sent, ahead of OtherPart. RawBody is used only when neither part is
// set. Any Method other than GET or POST is sent as a custom verb.
struct TRequest {
    std::string Method = "GET";
    std::string Url;
    std::optional<std::string> XmlFile;    // sent as the multipart part "xml_file"
    std::optional<std::string> OtherPart;  // a multipart part of another name
    std::optional<std::string> RawBody;
    long TimeoutMs = 10000;
};

// Returning the full byte count tells libcurl every byte was taken. Any other count would make it
// abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Global init is run exactly once through call_once, because ConcurrentPostsGetDistinctIds calls
// Http from several threads. NOSIGNAL keeps libcurl's timeouts from relying on signals while other
// threads run. The status is read even when the transfer failed, so a cut-short answer still
// reports the 200 it began with. curl_mime_free is called with nullptr when no part was built,
// which libcurl accepts.
THttpResult Http(const TRequest& r) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    THttpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_mime* mime = nullptr;
    curl_easy_setopt(curl.get(), CURLOPT_URL, r.Url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, r.TimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.Body);
    if (r.XmlFile || r.OtherPart) {
        mime = curl_mime_init(curl.get());
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, r.XmlFile ? "xml_file" : "other");
        const std::string& data = r.XmlFile ? *r.XmlFile : *r.OtherPart;
        curl_mime_data(part, data.data(), data.size());
        curl_mime_filename(part, "doc.xml");
        curl_mime_type(part, "application/xml");
        curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime);
    } else if (r.RawBody) {
        // The explicit size keeps libcurl from measuring the body with strlen. An empty string
        // still yields a POST with an empty body, which is how the control requests below are
        // sent.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, r.RawBody->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(r.RawBody->size()));
    }
    // POST is not set explicitly, because a multipart or raw body already makes libcurl send POST.
    if (r.Method != "GET" && r.Method != "POST")
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, r.Method.c_str());
    result.Code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.Status);
    curl_mime_free(mime);
    return result;
}

THttpResult Get(const std::string& url) {
    // Fields are given in declaration order: Method, Url, XmlFile, OtherPart, RawBody. TimeoutMs
    // keeps its 10 s default.
    return Http({"GET", url, {}, {}, {}});
}
THttpResult Delete(const std::string& url) {
    return Http({"DELETE", url, {}, {}, {}});
}
// The document goes as the multipart part "xml_file", the part the emulator expects.
THttpResult PostXml(const std::string& url, const std::string& xml) {
    return Http({"POST", url, xml, {}, {}});
}

// Every XML answer begins with this text. The tests append the expected entries and then
// "<ver>2</ver></A>".
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><A>";
// A waybill the schemas take, as the service builds it.
const std::string& WayBill() {
    static const std::string text = qortest::ExpectedDocument("waybill_v4.xml");
    return text;
}
// A query as the service builds it (tests/outgoing/expected/FILE), the text of its first
// element of that local name set to the value.
std::string Query(const std::string& file, const std::string& element, const std::string& value) {
    TXmlDocument doc = LoadXmlFrom(qortest::ExpectedDocument(file));
    // XPathLiteral quotes the element name for the XPath expression. The [1] restricts the change
    // to the first match.
    doc.selectSingleNode("//*[local-name()=" + XPathLiteral(element) + "][1]").setText(value);
    return doc.xml();
}
std::string FormAQuery(const std::string& key) {
    return Query("query_form_a.xml", "FormRegId", key);
}
// Well-formed, but no document the schemas know: broken on purpose.
const std::string kBrokenWayBill =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns:Documents "
    "xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\"><ns:Owner><ns:FSRAR_ID>030000000001"
    "</ns:FSRAR_ID></ns:Owner><ns:Document><ns:Note>Накладная</ns:Note></ns:Document></"
    "ns:Documents>";

class UtmEmulatorTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests do not collide; BaseUrl then carries the
    // port actually chosen.
    void SetUp() override { FUtm.Start(0); }
    std::string Url(const std::string& path) const { return FUtm.BaseUrl() + path; }
    TUtmEmulator FUtm;
};

// Incoming documents are numbered in placement order across all kinds: the Ticket gets 1 and the
// waybill gets 2. Only the entry placed with a reply id carries replyId in the list. Both list
// paths give the same body.
TEST_F(UtmEmulatorTest, ListsServesAndDeletesIncomingDocuments) {
    ASSERT_GT(FUtm.Port(), 0);
    std::string ticket =
        FUtm.PlaceIncoming("Ticket", "<Ticket>т</Ticket>", "b7c1e2d4-0000-4000-8000-000000000001");
    std::string waybill = FUtm.PlaceIncoming("WayBill_v4", WayBill());
    EXPECT_EQ(ticket, Url("/opt/out/Ticket/1"));
    EXPECT_EQ(waybill, Url("/opt/out/WayBill_v4/2"));

    for (const char* path : {"/opt/out?refresh=true", "/opt/out"}) {
        SCOPED_TRACE(path);
        THttpResult list = Get(Url(path));
        ASSERT_EQ(list.Code, CURLE_OK);
        EXPECT_EQ(list.Status, 200);
        EXPECT_EQ(list.Body, kHead + "<url replyId=\"b7c1e2d4-0000-4000-8000-000000000001\">" +
                                 ticket + "</url><url>" + waybill + "</url><ver>2</ver></A>");
        TXmlDocument doc = LoadXmlFrom(list.Body);
        EXPECT_EQ(doc.selectNodes("//url[contains(text(), '/WayBill_v4/')]").length(), 1);
    }

    THttpResult doc = Get(waybill);
    EXPECT_EQ(doc.Status, 200);
    EXPECT_EQ(doc.Body, WayBill());
    // Deleting twice gives 404 the second time. After that, neither reading the document nor the
    // list finds it.
    EXPECT_EQ(Delete(waybill).Status, 200);
    EXPECT_EQ(Delete(waybill).Status, 404);
    EXPECT_EQ(Get(waybill).Status, 404);
    EXPECT_EQ(Get(Url("/opt/out/Ticket/99")).Status, 404);
    EXPECT_EQ(FUtm.IncomingUrls(), std::vector<std::string>{ticket});
    EXPECT_EQ(Get(Url("/opt/out")).Body.find("WayBill_v4"), std::string::npos);
}

// A post answers with a UUID-shaped transport id and a hex sign. It is stored under the resource
// name as posted, numbered from 1, and listed under /opt/in with its id as replyId.
TEST_F(UtmEmulatorTest, AcceptsPostsAndListsThemWithTheirTransportIds) {
    THttpResult answer = PostXml(Url("/opt/in/Waybill_v4"), WayBill());
    ASSERT_EQ(answer.Code, CURLE_OK);
    EXPECT_EQ(answer.Status, 200);
    std::smatch m;
    static const std::regex frame(
        "^<\\?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"\\?><A><url>"
        "([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})</url><sign>[0-9a-f]+</sign>"
        "<ver>2</ver></A>$");
    ASSERT_TRUE(std::regex_match(answer.Body, m, frame)) << answer.Body;
    const std::string id = m[1];
    EXPECT_EQ(LoadXmlFrom(answer.Body).selectSingleNode("//url[1]").text(), id);

    std::vector<TPostedDocument> posted = FUtm.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Kind, "Waybill_v4");
    EXPECT_EQ(posted[0].Body, WayBill());
    EXPECT_EQ(posted[0].TransportId, id);
    EXPECT_EQ(posted[0].Url, Url("/opt/in/Waybill_v4/1"));

    THttpResult list = Get(Url("/opt/in"));
    EXPECT_EQ(list.Body,
              kHead + "<url replyId=\"" + id + "\">" + posted[0].Url + "</url><ver>2</ver></A>");
    TXmlNode link =
        LoadXmlFrom(list.Body).selectSingleNode("//url[@replyId = " + XPathLiteral(id) + "][1]");
    ASSERT_TRUE(link);
    EXPECT_EQ(Get(link.text()).Body, WayBill());

    // The same body again gets a new id; a forced id can repeat.
    THttpResult again = PostXml(Url("/opt/in/Waybill_v4"), WayBill());
    EXPECT_EQ(FUtm.BodyPostCount(WayBill()), 2);
    EXPECT_EQ(again.Body.find(id), std::string::npos);
    FUtm.ForceNextTransportId("fixed-id");
    FUtm.ForceNextTransportId("fixed-id");
    PostXml(Url("/opt/in/QueryFormF1"), FormAQuery("FA-a"));
    PostXml(Url("/opt/in/QueryFormF1"), FormAQuery("FA-b"));
    EXPECT_EQ(FUtm.TransportIdCount("fixed-id"), 2);
    EXPECT_EQ(FUtm.TransportIdCount(id), 1);
    EXPECT_EQ(FUtm.Posted().size(), 4u);
}

// As the UTM, the emulator takes only a well-formed document that the regulator's schemas
// take, of the kind its address takes; the error names the fault.
TEST_F(UtmEmulatorTest, RefusesPostsThatAreNotAValidDocumentOfTheirAddress) {
    // The cases, in order: a raw body, or a part of another name, gives a missing-parameter error;
    // malformed XML, an unbound prefix or an empty document is not correct XML; a schema failure
    // is reported with its line and element; a valid waybill sent to a query address is refused.
    struct Case {
        TRequest Request;
        const char* Resource;
        const char* Error;  // the beginning of the answer's error
    };
    const Case cases[] = {
        {{"POST", "", {}, std::string(WayBill()), {}}, "Waybill_v4", "Не найден параметр"},
        {{"POST", "", {}, {}, std::string(WayBill())}, "Waybill_v4", "Не найден параметр"},
        {{"POST", "", std::string("<ns:Documents><ns:Owner></ns:Documents>"), {}, {}},
         "Waybill_v4",
         "Документ не является корректным XML"},
        {{"POST", "", std::string("<x:A/>"), {}, {}},  // unbound prefix
         "Waybill_v4",
         "Документ не является корректным XML"},
        {{"POST", "", std::string(""), {}, {}},
         "Waybill_v4",
         "Документ не является корректным XML"},
        {{"POST", "", kBrokenWayBill, {}, {}},
         "Waybill_v4",
         "Документ не прошёл проверку по схеме ЕГАИС: line 1: Element "
         "'{http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01}Note': This element is not expected."},
        {{"POST", "", std::string(WayBill()), {}, {}},
         "QueryFormF2",
         "Документ WayBill_v4 не принимается по адресу /opt/in/QueryFormF2"},
    };
    for (const Case& c : cases) {
        TRequest r = c.Request;
        r.Url = Url(std::string("/opt/in/") + c.Resource);
        THttpResult answer = Http(r);
        SCOPED_TRACE(answer.Body);
        ASSERT_EQ(answer.Code, CURLE_OK);
        // Every refusal is a 4xx answer in the usual frame, with an error, version 2 and no url.
        // Nothing refused reaches Posted or the /opt/in list.
        EXPECT_GE(answer.Status, 400);
        EXPECT_LT(answer.Status, 500);
        TXmlDocument doc = LoadXmlFrom(answer.Body);
        // rfind with position 0 checks that the error begins with the expected text.
        EXPECT_EQ(doc.selectSingleNode("/A/error").text().rfind(c.Error, 0), 0u);
        EXPECT_EQ(doc.selectSingleNode("/A/ver").text(), "2");
        EXPECT_FALSE(doc.selectSingleNode("//url"));
    }
    EXPECT_TRUE(FUtm.Posted().empty());
    EXPECT_EQ(Get(Url("/opt/in")).Body, kHead + "<ver>2</ver></A>");
}

// A count of 2 faults exactly the next two answers. The refused bodies still count as arrived, but
// not as posted, and the third request is answered normally.
TEST_F(UtmEmulatorTest, StatusFaultHitsTheNextAnswersOnly) {
    FUtm.SetFault({fmStatus, 503, {}, 2, ""});
    for (int i = 0; i < 2; ++i) {
        THttpResult r = PostXml(Url("/opt/in/Waybill_v4"), WayBill());
        EXPECT_EQ(r.Status, 503);
        EXPECT_TRUE(LoadXmlFrom(r.Body).selectSingleNode("/A/error"));
    }
    EXPECT_TRUE(FUtm.Posted().empty());
    EXPECT_EQ(FUtm.BodyPostCount(WayBill()), 2) << "refused posts still arrived";
    EXPECT_EQ(Get(Url("/opt/out")).Status, 200);
}

// The 60 s delay outlasts the 300 ms client timeout, so libcurl gives up. The next request is
// answered at once, because the fault's count of 1 is spent.
TEST_F(UtmEmulatorTest, DelayOutlastsAShortClientTimeout) {
    FUtm.SetFault({fmDelay, 0, std::chrono::milliseconds(60000), 1, ""});
    TRequest slow{"GET", Url("/opt/out"), {}, {}, {}, 300};
    EXPECT_EQ(Http(slow).Code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(Get(Url("/opt/out")).Status, 200);
    // Stopping cuts the waiting answer short instead of waiting a minute.
    FUtm.Stop();
}

// The connection closes before any byte of the answer, which libcurl reports as CURLE_GOT_NOTHING.
// The body counts as arrived but is not stored, and the next post succeeds.
TEST_F(UtmEmulatorTest, DroppedConnectionGetsNoAnswerAndStoresNothing) {
    FUtm.SetFault({fmDrop, 0, {}, 1, ""});
    THttpResult r = PostXml(Url("/opt/in/Waybill_v4"), WayBill());
    EXPECT_EQ(r.Code, CURLE_GOT_NOTHING);
    EXPECT_TRUE(FUtm.Posted().empty());
    EXPECT_EQ(FUtm.BodyPostCount(WayBill()), 1);
    EXPECT_EQ(PostXml(Url("/opt/in/Waybill_v4"), WayBill()).Status, 200);
}

// The status and the opening of the answer arrive, but the connection closes before "</A>", so
// libcurl reports a partial transfer. The document is stored regardless.
TEST_F(UtmEmulatorTest, BodyCutShortAfterTheDocumentWasAccepted) {
    FUtm.SetFault({fmCutShort, 0, {}, 1, ""});
    THttpResult r = PostXml(Url("/opt/in/Waybill_v4"), WayBill());
    EXPECT_EQ(r.Code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body.rfind(kHead, 0), 0u);
    EXPECT_EQ(r.Body.find("</A>"), std::string::npos);
    EXPECT_EQ(FUtm.Posted().size(), 1u);
}

TEST_F(UtmEmulatorTest, ControlRequestsDriveTheProgram) {
    // Placing through /control/incoming answers with the new document's URL. The same request
    // without a kind is refused with 400.
    THttpResult placed = Http({"POST",
                               Url("/control/incoming?kind=WayBill_v4&replyId=r-1"),
                               {},
                               {},
                               std::string(WayBill())});
    EXPECT_EQ(placed.Status, 200);
    EXPECT_EQ(placed.Body, Url("/opt/out/WayBill_v4/1"));
    EXPECT_NE(Get(Url("/opt/out")).Body.find("<url replyId=\"r-1\">" + placed.Body + "</url>"),
              std::string::npos);
    EXPECT_EQ(Get(placed.Body).Body, WayBill());
    EXPECT_EQ(Http({"POST", Url("/control/incoming"), {}, {}, std::string("<a/>")}).Status, 400);

    // The "&" in the key checks that /control/posted escapes the body and that it reads back
    // unchanged, together with its post count and transport id.
    PostXml(Url("/opt/in/QueryFormF1"), FormAQuery("FA-&"));
    TXmlDocument posted = LoadXmlFrom(Get(Url("/control/posted")).Body);
    TXmlNode doc = posted.selectSingleNode("/posted/doc[@kind = 'QueryFormF1']");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc.text(), FormAQuery("FA-&"));
    EXPECT_EQ(doc.getAttribute("posts").value_or(""), "1");
    EXPECT_EQ(doc.getAttribute("transportId").value_or(""), FUtm.Posted().at(0).TransportId);

    // A fault set through the query string hits one answer, matching count=1. An unknown mode is
    // refused with 400.
    EXPECT_EQ(
        Http({"POST", Url("/control/fault?mode=status&status=500&count=1"), {}, {}, std::string()})
            .Status,
        200);
    EXPECT_EQ(Get(Url("/opt/out")).Status, 500);
    EXPECT_EQ(Get(Url("/opt/out")).Status, 200);
    EXPECT_EQ(Http({"POST", Url("/control/fault?mode=bogus"), {}, {}, std::string()}).Status, 400);

    // Reset clears incoming documents, posted documents and the request log.
    EXPECT_EQ(Http({"POST", Url("/control/reset"), {}, {}, std::string()}).Status, 200);
    EXPECT_TRUE(FUtm.IncomingUrls().empty());
    EXPECT_TRUE(FUtm.Posted().empty());
    EXPECT_TRUE(FUtm.Requests().empty());
}

// EGAIS answers a query it was told about, under the query's transport id; a query
// that names something else, or a document that is no query, gets no answer.
TEST_F(UtmEmulatorTest, AnswersTheQueriesItWasToldAbout) {
    // A registered query kind and key map to the reply kind and body placed as incoming when that
    // query arrives. The control form with kind WayBill_v4 works the same way, while the QueryAP
    // form without a key is refused.
    FUtm.AnswerQuery("QueryFormF1", "FA-1", "ReplyForm1", "<reply>1</reply>");
    EXPECT_EQ(Http({"POST",
                    Url("/control/answer?query=QueryResendDoc&key=TTN-1&kind=WayBill_v4"),
                    {},
                    {},
                    WayBill()})
                  .Status,
              200);
    EXPECT_EQ(
        Http({"POST", Url("/control/answer?query=QueryAP&kind=ReplyAP"), {}, {}, WayBill()}).Status,
        400);

    // None of these three posts match a registered query kind and key, so none of them places an
    // answer.
    PostXml(Url("/opt/in/QueryFormF1"), FormAQuery("FA-2"));  // not told about
    PostXml(Url("/opt/in/QueryFormF2"),
            Query("query_form_b.xml", "FormRegId", "FA-1"));  // another query
    PostXml(Url("/opt/in/Waybill_v4"), WayBill());            // no query
    EXPECT_TRUE(FUtm.IncomingUrls().empty());

    PostXml(Url("/opt/in/QueryFormF1"), FormAQuery("FA-1"));
    PostXml(Url("/opt/in/QueryResendDoc"), Query("resend_waybill.xml", "Value", "TTN-1"));
    const std::vector<TPostedDocument> posted = FUtm.Posted();
    // Posts 0 to 2 got no answer. Post 3 (FA-1) and post 4 (resend of TTN-1) did, and their
    // answers are numbered 1 and 2 in order of arrival, each listed under its query's transport
    // id.
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(FUtm.IncomingUrls(), (std::vector<std::string>{Url("/opt/out/ReplyForm1/1"),
                                                             Url("/opt/out/WayBill_v4/2")}));
    TXmlDocument list = LoadXmlFrom(Get(Url("/opt/out")).Body);
    for (const auto& [kind, by] : {std::pair{"ReplyForm1", 3}, std::pair{"WayBill_v4", 4}}) {
        SCOPED_TRACE(kind);
        TXmlNode url =
            list.selectSingleNode("//url[contains(text(), '/" + std::string(kind) + "/')]");
        ASSERT_TRUE(url);
        EXPECT_EQ(url.getAttribute("replyId").value_or(""), posted[by].TransportId);
    }
    EXPECT_EQ(Get(Url("/opt/out/ReplyForm1/1")).Body, "<reply>1</reply>");
}

// What the UTM says of itself, as a test or a control request sets it, and its faults.
TEST_F(UtmEmulatorTest, TellsItsVersionAndCertificatesAsSet) {
    // The answer is parsed and re-serialised, so the comparison is against TJson's own output
    // form.
    auto info = [&] {
        TJson json;
        json.Parse(Get(Url("/api/info/list")).Body);
        return json.Stringify();
    };
    EXPECT_EQ(Get(Url("/info/version")).Body, "4.2.0");
    EXPECT_EQ(info(),
              "{\"version\":\"4.2.0\",\"rsa\":{\"certType\":\"RSA\",\"isValid\":true,"
              "\"expireDate\":\"2030-12-31 23:59:59 +0300\"},\"gost\":{\"certType\":\"GOST\","
              "\"expireDate\":\"2030-12-31 23:59:59 +0300\"}}");

    // With an empty GOST date, the gost object keeps only certType. The quote in the version is
    // escaped in the JSON but served raw by /info/version.
    FUtm.SetInfo({"4.2.1-b\"1\"", false, "2027-03-01 12:00:00 +0300", ""});
    EXPECT_EQ(Get(Url("/info/version")).Body, "4.2.1-b\"1\"");
    EXPECT_EQ(info(),
              "{\"version\":\"4.2.1-b\\\"1\\\"\",\"rsa\":{\"certType\":\"RSA\",\"isValid\":false,"
              "\"expireDate\":\"2027-03-01 12:00:00 +0300\"},\"gost\":{\"certType\":\"GOST\"}}");

    const auto control = [&](const std::string& query) {
        return Http({"POST", Url("/control/info?" + query), {}, {}, std::string()}).Status;
    };
    // "rsaValid=none" clears the value to nullopt, and the percent-encoded date is decoded. Fields
    // that are not named keep their values, and an unknown rsaValid gets 400.
    EXPECT_EQ(control("version=4.3.0&rsaValid=none&gostExpireDate=2026-01-02%2003:04:05%20%2B0300"),
              200);
    EXPECT_EQ(FUtm.Info().Version, "4.3.0");
    EXPECT_EQ(FUtm.Info().RsaValid, std::nullopt);
    EXPECT_EQ(FUtm.Info().RsaExpireDate, "2027-03-01 12:00:00 +0300") << "a date not given stays";
    EXPECT_EQ(FUtm.Info().GostExpireDate, "2026-01-02 03:04:05 +0300");
    EXPECT_EQ(control("rsaValid=maybe"), 400);

    // Either request meets the fault that names it, as every other request does.
    FUtm.SetFault({fmStatus, 503, {}, 1, "GET /info/version"});
    EXPECT_EQ(Get(Url("/api/info/list")).Status, 200);
    EXPECT_EQ(Get(Url("/info/version")).Status, 503);
    EXPECT_EQ(Get(Url("/info/version")).Status, 200);
    FUtm.SetFault({fmDrop, 0, {}, 1, "GET /api/info/list"});
    EXPECT_EQ(Get(Url("/api/info/list")).Code, CURLE_GOT_NOTHING);
    const std::vector<std::string> requests = FUtm.Requests();
    // Four /info/version requests were made: two earlier in this test and two after the fault. The
    // faulted one is logged as well.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /info/version"), 4);

    // Reset also restores the default info.
    FUtm.Reset();
    EXPECT_EQ(FUtm.Info().Version, "4.2.0");
}

// Four threads each post ten distinct queries, giving 40 posts. Each must get its own id and URL.
// One more GET of the list brings the request log to 41.
TEST_F(UtmEmulatorTest, ConcurrentPostsGetDistinctIds) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                PostXml(Url("/opt/in/QueryFormF1"),
                        FormAQuery("FA-" + std::to_string(t) + "-" + std::to_string(i)));
        });
    for (auto& th : threads) th.join();
    std::vector<TPostedDocument> posted = FUtm.Posted();
    ASSERT_EQ(posted.size(), 40u);
    std::set<std::string> ids, urls;
    for (const auto& p : posted) {
        ids.insert(p.TransportId);
        urls.insert(p.Url);
    }
    EXPECT_EQ(ids.size(), 40u);
    EXPECT_EQ(urls.size(), 40u);
    EXPECT_EQ(LoadXmlFrom(Get(Url("/opt/in")).Body).selectNodes("/A/url[@replyId]").length(), 40);
    EXPECT_EQ(FUtm.Requests().size(), 41u);
}

// The program as the whole-program tests start it.
TEST(UtmEmulatorProgram, PrintsItsPortServesAndStopsOnSigterm) {
    // UTM_EMULATOR_EXE gives the path to the built program.
    const std::string exe = std::string(UTM_EMULATOR_EXE);
    ASSERT_EQ(access(exe.c_str(), X_OK), 0) << exe;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child, stdout goes to the pipe before exec. If exec fails, the child exits with 127,
    // so no second copy of the test runs on.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end, so a read returns 0 once the child exits instead of waiting
    // forever.
    close(out[1]);
    std::string line;
    // Reading stops at the first newline or after 20 s. Each poll waits at most 1 s, so the
    // deadline is checked regularly.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    std::smatch m;
    // The first line must be exactly "PORT n".
    bool bPort = std::regex_search(line, m, std::regex("^PORT ([0-9]+)\n"));
    if (bPort) {
        const std::string base = "http://127.0.0.1:" + std::string(m[1]);
        EXPECT_EQ(Get(base + "/opt/out?refresh=true").Body, kHead + "<ver>2</ver></A>");
        EXPECT_EQ(PostXml(base + "/opt/in/QueryFormF1", FormAQuery("FA-1")).Status, 200);
    }
    // SIGTERM is sent before bPort is asserted, so the child is stopped even when no port line
    // came.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(bPort) << line;
    // A normal exit with status 0 after SIGTERM shows the program handles the signal itself rather
    // than being killed by it.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
