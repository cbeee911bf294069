/*
 * Every run of a TQorHttpJob gets a fresh THttpClient from InitHttpObj, built once in the
 * constructor and again in DoBefore. The client's progress callback leads to DoHttp and so to
 * CheckForAbort, so a stop request or the time limit raises EQorJobAbort in the middle of a
 * transfer. TQorJob wraps that setup and teardown with the database connection: it locks the
 * connection after the client is ready and unlocks it before the client's connections close. All
 * MarkForDelete overloads end in LoggedMark and RunMarkForDelete with the same upsert. All
 * SaveXmlToFs overloads go through SaveUnderFreeName, which picks the dated folder and a free name
 * and hands the path to a writer.
 */
#include "uQorJob.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uXml.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMinConnectTimeoutMs = 2000;

constexpr const char* kUrlMarkedSql = R"sql(
    select count(*) as RESULT
    from S_EGAIS_UTM_LINKS
    where UTM_LINK = :UTM_LINK
)sql";
// Matching on link and organisation together means marking a link again for the same FSRAR_ID
// updates the existing row and returns its ID rather than adding a second row. The same link under
// another FSRAR_ID gets a row of its own. SUSPEND hands the ID back as a row the query can read.
constexpr const char* kMarkForDeleteSql = R"sql(
    EXECUTE BLOCK (UTM_LINK VARCHAR(300) = :UTM_LINK, FSRAR_ID VARCHAR(30) = :FSRAR_ID)
    RETURNS(ID INTEGER)
    AS
    BEGIN
        UPDATE OR INSERT INTO S_EGAIS_UTM_LINKS(UTM_LINK, FSRAR_ID)
        VALUES(:UTM_LINK, :FSRAR_ID)
        MATCHING (UTM_LINK, FSRAR_ID)
        RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql";
constexpr const char* kSendMessageSql = R"sql(
    insert into S_P_RMK_SHORT_MESSAGES (SENDER, RECEIVER, SHORT_MESSAGE, MESSAGE_STATE)
    values('QOR-service', 'BackOffice', :MSG_TEXT, 0)
)sql";

TVariant FsrarId() {
    auto id = GetSettingProperty("FSRAR_ID");
    return id ? TVariant(*id) : TVariant::Null();
}

// Runs the upsert on the query and returns the row's ID.
int64_t RunMarkForDelete(TQuery& q, const std::string& sUrl) {
    q.Run(kMarkForDeleteSql, {{"UTM_LINK", sUrl}, {"FSRAR_ID", FsrarId()}});
    // A block that returns no row, or a NULL ID, becomes EQorJobException, so callers never
    // receive an ID that was not read from the database.
    const std::optional<int64_t> id = q.Eof() ? std::nullopt : q.Int64("ID");
    if (!id) throw EQorJobException("unable to mark for deleting");
    return *id;
}

int64_t LoggedMark(TQuery& q, const std::string& sUrl, TQorHttpJob::TMarkLines lines) {
    // Only the wording of the two debug lines depends on the form. OwnTransaction logs
    // "MarkForDelete(url)" and "Utm_link id = N", and CallersQuery logs "MarkForDelete2(url)" and
    // "Utm_link id: N".
    const bool bOwn = lines == TQorHttpJob::TMarkLines::OwnTransaction;
    Logger().Debug("{}{})", (bOwn ? "TQorHttpJob.MarkForDelete(" : "TQorHttpJob.MarkForDelete2("),
                   sUrl);
    const int64_t id = RunMarkForDelete(q, sUrl);
    Logger().Debug("{}{}", (bOwn ? "TQorHttpJob.MarkForDelete: Utm_link id = " : "Utm_link id: "),
                   id);
    return id;
}

std::string TwoDigits(int v) {
    char buf[16];
    // Months and days are padded to two digits, so March 5 gives the folders "03" and "05",
    // matching the YYYY/MM/DD layout whose two-digit names RemoveOldArchiveDays looks for.
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The day folder of today, with "opt/in/" below it for documents sent to the UTM.
fs::path ArchiveFolder(const std::string& AName) {
    TDateTimeParts today = DecodeDateTime(Now());
    fs::path folder = platform::ProgramFolder() / std::to_string(today.Year) /
                      TwoDigits(today.Month) / TwoDigits(today.Day);
    // The match is case sensitive and needs a slash on both sides, so a name that ends in
    // "/opt/in" with no trailing slash stays in the plain day folder.
    if (AName.find("/opt/in/") != std::string::npos) folder = folder / "opt" / "in";
    return folder;
}

using TWriter = std::function<void(const fs::path&)>;

void SaveUnderFreeName(const std::string& AName, bool& AlreadyExists, const TWriter& write) {
    Logger().Debug("TQorJob.SaveXmlToFs ->");
    const fs::path folder = ArchiveFolder(AName);
    const std::string fileName = TQorJob::XmlFileName(AName);
    try {
        fs::create_directories(folder);
        fs::path target = folder / fileName;
        AlreadyExists = fs::exists(target);
        if (AlreadyExists) {
            // XmlFileName always ends in ".xml", so dropping four characters leaves the stem. When
            // WayBill_v3_42.xml is taken, WayBill_v3_42_1.xml through WayBill_v3_42_10.xml are
            // tried in order.
            const std::string stem = fileName.substr(0, fileName.size() - 4);  // without ".xml"
            // An empty target means no free name yet. The loop stops at the first candidate that
            // does not exist.
            target.clear();
            for (int n = 1; n <= 10 && target.empty(); ++n) {
                fs::path candidate = folder / (stem + "_" + std::to_string(n) + ".xml");
                if (!fs::exists(candidate)) target = candidate;
            }
        }
        if (!target.empty()) write(target);  // all ten taken: nothing is saved
    } catch (const std::exception& e) {
        // Failures of the folder creation, the existence checks or the writer are logged with the
        // plain target path and passed on to the caller. AlreadyExists may already have been set
        // by then.
        Logger().Debug("File: \"" + (folder / fileName).string() + "\"", e);
        throw;
    }
    Logger().Debug("TQorJob.SaveXmlToFs <-");
}

}  // namespace

TQorHttpJob::TQorHttpJob() {
    // Building the client here means FHttp, and so Http(), is usable before the first DoBefore.
    InitHttpObj();
}

TQorHttpJob::~TQorHttpJob() = default;

void TQorHttpJob::InitHttpObj() {
    FHttp = std::make_unique<THttpClient>();
    FHttp->SetOnProgress([this] { DoHttp(); });
}

uint32_t TQorHttpJob::ConnectTimeoutFor(uint32_t iLimitJobRunningTime) {
    // ConnectTimeoutFor(4000) gives a quarter of 1000, which is below the floor, so the result is
    // 2000. A limit of 20000 gives 5000.
    uint32_t quarter = iLimitJobRunningTime / 4;
    return quarter > kMinConnectTimeoutMs ? quarter : kMinConnectTimeoutMs;
}

void TQorHttpJob::DoBefore() {
    TQorAbstractJob::DoBefore();
    // A new client for every run means nothing of the previous run's client, neither its
    // connections nor its last response code, carries over into this one.
    InitHttpObj();
    FHttp->SetConnectTimeout(ConnectTimeoutFor(FLimitJobRunningTime));
    FHttp->SetAcceptCharset("UTF-8");
    FHttp->SetPostTimeout(GetUtmPostTimeoutMs());
    FHttp->SetMaxAnswerSize(GetMaxDocumentSizeBytes());
}

void TQorHttpJob::DoAfter() {
    if (FHttp) FHttp->CloseConnections();
    TQorAbstractJob::DoAfter();
}

void TQorHttpJob::CheckForAbort() {
    // Stop is checked before the base check, so a stopped thread reports the stop rather than the
    // time limit.
    if (OwnerStopRequested()) throw EQorJobAbort("Thread were stopped or terminated");
    TQorAbstractJob::CheckForAbort();
}

void TQorHttpJob::DoHttp() {
    CheckForAbort();
}

void TQorHttpJob::DeleteDocumentFromUtm(const std::string& sUrl) {
    Logger().Debug("TQorHttpJob.DeleteDocumentFromUtm ->");
    Logger().Debug("DeleteDocument URL: {}", sUrl);
    try {
        FHttp->Delete(sUrl);
    } catch (const EQorJobAbort&) {
        throw;  // a stop or the time limit ends the run, as everywhere
    } catch (const std::exception&) {
        // Error statuses and network failures are the caller's to read from the client's
        // response code.
    }
    Logger().Debug("TQorHttpJob.DeleteDocumentFromUtm <-");
}

// Through a transaction object, so that the statement is prepared once per job run, not
// once per address.
bool TQorHttpJob::UrlMarkedForDelete(const std::string& AUrl) {
    TDbTransaction tx;
    return UrlMarkedForDelete(AUrl, tx);
}

bool TQorHttpJob::UrlMarkedForDelete(const std::string& AUrl, TDbTransaction& tx) {
    return tx.Value(kUrlMarkedSql, {{"UTM_LINK", AUrl}}).AsInt64() > 0;
}

int64_t TQorHttpJob::MarkForDelete(const std::string& sUrl) {
    TDbTransaction tx;
    const int64_t id = MarkForDelete(sUrl, tx, TMarkLines::OwnTransaction);
    tx.Commit();
    return id;
}

int64_t TQorHttpJob::MarkForDelete(const std::string& sUrl, TQuery& Query) {
    return LoggedMark(Query, sUrl, TMarkLines::CallersQuery);
}

int64_t TQorHttpJob::MarkForDelete(const std::string& sUrl, TDbTransaction& tx, TMarkLines lines) {
    return LoggedMark(tx.Statement(kMarkForDeleteSql), sUrl, lines);
}

void TQorHttpJob::SendMessageToBackOffice(const std::string& sMsg) {
    Logger().Debug("TQorHttpJob.SendMessageToBackOffice >> ");
    TQueryPtr q = NewQuery(TTxMode::Short);
    Logger().Debug("TQorHttpJob: Отправляем в офис сообщение \"{}\"", sMsg);
    q->Run(kSendMessageSql, {{"MSG_TEXT", sMsg}});
    Logger().Debug("TQorHttpJob.SendMessageToBackOffice <<");
}

void TQorJob::DoBefore() {
    TQorHttpJob::DoBefore();
    GetDbProvider().LockConnection();
}

void TQorJob::DoAfter() {
    try {
        // If unlocking throws, the HTTP teardown still runs before the exception goes on, so the
        // client's connections are closed either way.
        GetDbProvider().UnlockConnection();
    } catch (...) {
        TQorHttpJob::DoAfter();
        throw;
    }
    TQorHttpJob::DoAfter();
}

std::string TQorJob::XmlFileName(const std::string& AName) {
    // Everything up to the last backslash or colon is dropped, the rest is split on either slash
    // with empty parts skipped, and at most the last two parts are joined. "a/b//c" gives
    // "b_c.xml", a single part "x" gives "x.xml", and an empty name gives ".xml".
    size_t delim = AName.find_last_of("\\:");
    std::string tail = delim == std::string::npos ? AName : AName.substr(delim + 1);
    std::vector<std::string> parts;
    std::string part;
    for (char ch : tail) {
        if (ch == '/' || ch == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    if (!part.empty()) parts.push_back(part);
    std::string name;
    for (size_t i = parts.size() > 2 ? parts.size() - 2 : 0; i < parts.size(); ++i)
        name += (name.empty() ? "" : "_") + parts[i];
    return name + ".xml";
}

void TQorJob::SaveXmlToFs(const TXmlDocument& AXml, const std::string& AName, bool& AlreadyExists) {
    SaveUnderFreeName(AName, AlreadyExists, [&](const fs::path& p) { AXml.save(p.string()); });
}

void TQorJob::SaveXmlToFs(const TXmlDocument& AXml, const std::string& AName) {
    bool already = false;
    SaveXmlToFs(AXml, AName, already);
}

void TQorJob::SaveXmlToFs(const std::string& AXml, const std::string& AName, bool& AlreadyExists) {
    SaveUnderFreeName(AName, AlreadyExists, [&](const fs::path& p) {
        // Binary mode writes the received bytes without newline translation.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(AXml.data(), std::streamsize(AXml.size()));
        out.close();
        // The stream is checked after close, so a failed final flush is reported as well.
        if (!out) throw Exception("Unable to write " + p.string());
    });
}

void TQorJob::DebugSaveXml(const TXmlDocument& AXml, const std::string& AName) {
    fs::path folder = platform::ProgramFolder() / "Debug.XML";
    fs::create_directories(folder);
    AXml.save(
        (folder / (AName + "_" + std::to_string(platform::GetTickCount()) + ".xml")).string());
}
