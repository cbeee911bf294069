/*
 * Checks that each outgoing job writes its log lines with the expected texts and in the expected
 * order. The fixture starts the logger on construction and shuts it down on destruction. It adds a
 * filter that keeps the messages with a given prefix and a helper that inserts a document header
 * with one line. One test walks a table of cases. Each case clears the document and request
 * tables, resets the UTM emulator, restarts the log and seeds its data. It then runs one job,
 * fills the placeholders from the emulator's first post and compares the prefixed messages with
 * its list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ActJobFixture.h"
#include "uEgaisChargeOnActJob.h"
#include "uEgaisMarkCodesActJob.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uEgaisOutgoingActJob.h"
#include "uEgaisQueryFormABJob.h"
#include "uEgaisR1R2MoveJob.h"
#include "uEgaisServiceQueryJob.h"
#include "uEgaisWriteOffActJob.h"
#include "uLogger.h"
#include "uOutgoingTTNTicketJob.h"
#include "uRequestRepealACOJob.h"
#include "uWithdrawSendedWaybillJob.h"

namespace {

using qortest::ActJobTest;
using qortest::kOurFsrarId;

// The operators follow a request through the log: each job's lines keep their texts
// and their order.
class JobLog : public ActJobTest {
protected:
    JobLog() { InitLogger(); }
    ~JobLog() override { ShutdownLogger(); }

    // The messages of the log's entries that begin with the prefix, in order.
    static std::vector<std::string> Messages(const std::string& prefix) {
        std::vector<std::string> messages;
        // rfind(prefix, 0) can match only at position 0, so this is a starts-with test, and substr
        // drops the prefix; "TEgaisR1R2MoveJob: Запрос ID=10" yields "Запрос ID=10", while entries
        // of other jobs are left out.
        for (const qortest::LogEntry& e : qortest::LogEntries())
            if (e.Message.rfind(prefix, 0) == 0)
                messages.push_back(e.Message.substr(prefix.size()));
        return messages;
    }
    // Inserts a protocol-4 header whose waybill registration id is "TTN-<id>" and act number
    // "А-<id>"; when status has no value an empty TVariant is bound in its place.
    static void AddHeader(int64_t id, int utmDocType, std::optional<int> status,
                          const std::string& fsrarId = kOurFsrarId) {
        const std::string sId = std::to_string(id);
        qortest::Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, PROTOCOL_VERSION, SHIPPER, "
            "CONSIGNEE, STATUS, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE) VALUES (:ID, "
            ":FSRAR_ID, :UTM_DOC_TYPE, 4, 1, 2, :STATUS, :WB_REG_ID, :ACT_NUMBER, 1, '2026-12-10')",
            {{"ID", id},
             {"FSRAR_ID", fsrarId},
             {"UTM_DOC_TYPE", utmDocType},
             {"STATUS", status ? TVariant(*status) : TVariant()},
             {"WB_REG_ID", "TTN-" + sId},
             {"ACT_NUMBER", "А-" + sId}});
        qortest::Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, "
            "QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (:ID, :HEAD_ID, 1, 1, 6, 6, "
            "1, 2)",
            {{"ID", id * 10}, {"HEAD_ID", id}});
    }
};

// One row of the table: Data seeds the database, Job runs the job, and Lines are the messages
// expected once Prefix has been stripped from each entry.
struct LogCase {
    const char* Name;
    std::function<void()> Data;
    std::function<void()> Job;
    const char* Prefix;
    // "{uid}" stands for the first post's transport id, "{link}" for its address in the
    // /opt/in list, "{utm}" for the emulator's address.
    std::vector<std::string> Lines;
};

TEST_F(JobLog, EveryJobLogsItsStepsInOrder) {
    const LogCase cases[] = {
        {"waybill",
         [] {
             qortest::AddWaybill(1);
             qortest::AddWaybill(2);
             // Request 21 is of type 20 and names waybill 2, so after sending waybill 1 the job is
             // expected to close both requests for waybill 2 and mark it as withdrawn.
             qortest::AddRequest(10, 1, 6, "2026-12-11 10:00:01");
             qortest::AddRequest(11, 2, 6, "2026-12-11 10:00:02");
             qortest::AddRequest(21, 2, 20, "2026-12-11 10:00:03");
         },
         [] { Run<TEgaisOutGoingWayBillJob>(); },
         "TEgaisOutGoingWayBillJob: ",
         {"Составляем XML для отправки накладной с ID=1. Версия протокола отправки: 4",
          "XML для накладной с ID=1 подготовлен к отправке.",
          "В очереди запрос на отзыв отправляемой накладной c ID=21!",
          "Отмечаем оба запроса, как выполненные.", "Отмечаем ТТН 2, как отозванную.",
          "Переходим к следующей ТТН."}},
        {"withdrawal",
         [] {
             // Header 1 has no status, so its withdrawal is refused; header 3 is sent; header 4
             // carries another FSRAR id, so request 14 is skipped.
             AddHeader(1, 1, std::nullopt);
             AddHeader(3, 1, 1);
             AddHeader(4, 1, 1, "030000999999");
             qortest::AddRequest(11, 1, 20, "2026-12-11 10:00:01");
             qortest::AddRequest(13, 3, 20, "2026-12-11 10:00:02");
             qortest::AddRequest(14, 4, 20, "2026-12-11 10:00:03");
         },
         [] { Run<TWithdrawSendedWaybillJob>(); },
         "TWithdrawSenderWaybillJob: ",
         {"Запрос ID=11", "Запрос №11 на отзыв накладной с ID 1",
          "Статус документа не позволяет отзывать его.", "Запрос ID=13",
          "Запрос №13 на отзыв накладной с ID 3", "Отправляем XML для документа с ID=3",
          "Запрос ID=14", "Запрос №14 на отзыв накладной с ID 4",
          "Не наш FSRAR_ID. Пропускаем запрос №14"}},
        {"act confirmation",
         [] {
             AddHeader(1, 6, 2);
             qortest::AddRequest(10, 1, 10);
         },
         [] { Run<TOutgoingTTNTicketJob>(); },
         "TOutgoingTTNTicketJob: ",
         {"Обновляем статус документа с ID=1", "Сохраняем ответ на запрос с ID=10",
          "Отмечаем запрос ID=10, как выполненный."}},
        {"reception act",
         [] {
             // The expected lines hold {utm} and {uid}, which are filled from the emulator after
             // the job has run.
             AddHeader(1, 0, 5);
             qortest::AddRequest(10, 1, 8);
         },
         [] { Run<TEgaisOutgoingActJob>(); },
         "TEgaisOutgoingActJob: ",
         {"Запрос №10", "версия протокола по умолчанию 1", "версия протокола документа 4",
          "Подготовим XML для отправки по запросу №10", "формируем WayBillAct версии 4",
          "XML запрос сформирован...", "Отправляем акт V4 в УТМ.",
          "URL отправки {utm}/opt/in/WayBillAct_v4", "XML запрос успешно отправлен.",
          "XML запроса №10 успешно отправлен.", "Запомним UID запроса №10: {uid}.",
          "Добавим ответ на запроса №10.", "Отметим запрос №10 как выполненный.",
          "Обработка запроса №10 успешно завершена."}},
        // The query jobs write their steps at debug level.
        {"Form A query",
         [] {
             // Request 11 names document 99, which no case inserts, so it is reported as not
             // found; header 2 belongs to another FSRAR id, so request 12 is skipped.
             AddHeader(1, 0, 5);
             AddHeader(2, 0, 5, "030000999999");
             qortest::AddRequest(10, 1, 13, "2026-12-11 10:00:01");
             qortest::AddRequest(11, 99, 13, "2026-12-11 10:00:02");
             qortest::AddRequest(12, 2, 13, "2026-12-11 10:00:03");
             // Without a WHERE clause this gives every request in the table the same Form A
             // number.
             qortest::Exec("UPDATE S_EGAIS_REQUEST SET REQUEST_DATA = 'FA-000000000000001'");
         },
         [] {
             SetLogLevel("debug");
             Run<TEgaisQueryFormABJob>();
             // Setting the level back to error right after the run keeps debug output from
             // carrying into the cases that follow.
             SetLogLevel("error");
         },
         "TEgaisQueryFormABJob: ",
         {"Запрос ID=10", "Отправляем XML для документа с ID=1", "Отправлен запрос справки с ID=10",
          "Запрос ID=11", "Не найден документ для запроса №11", "Запрос ID=12",
          "Не наш FSRAR_ID. Пропускаем запрос №12"}},
        {"service query",
         [] { qortest::AddRequest(10, 0, 37); },
         [] {
             SetLogLevel("debug");
             Run<TEgaisServiceQueryJob>();
             SetLogLevel("error");
         },
         "TEgaisServiceQueryJob: ",
         {"XML запрос сформирован..."}},
        {"charge-on",
         [] {
             AddHeader(1, 2, 1);
             AddHeader(3, 2, 1);
             // Header 1 already carries a URL_REPLY_ID, which is why act А-1 is expected not to be
             // sent again, while header 3 is sent.
             qortest::Exec("UPDATE RG_EGAIS_DOC_HEAD SET URL_REPLY_ID = 'uid-old' WHERE ID = 1");
             qortest::AddRequest(10, 1, 17, "2026-12-11 10:00:01");
             qortest::AddRequest(13, 3, 27, "2026-12-11 10:00:02");
             qortest::AddRequest(14, 99, 17, "2026-12-11 10:00:03");
         },
         [] {
             // This job is built with a TChargeOnPace, so it is constructed here and passed to
             // RunJob rather than run through Run<>.
             TChargeOnPace pace;
             TEgaisChargeOnActJob job(pace);
             RunJob(job);  // one act a run: request 14 waits
         },
         "TEgaisChargeOnActJob: ",
         {"Запрос №10", "Не будем повторно отправлять акт №А-1, ID=1", "Запрос №13",
          "Составляем XML для отправки акта постановки в торговый зал №А-3, ID=3",
          "Обновим URL_REPLY_ID и STATUS для документа с ID=3",
          "Добавим ответ на запрос отправки акта №А-3", "Успешно отправлен акт №А-3"}},
        {"write-off",
         [] {
             AddHeader(1, 3, 1);
             AddHeader(2, 3, 1);
             qortest::Exec("UPDATE RG_EGAIS_DOC_TABLE SET QUANTITY = 0 WHERE ID = 20");
             qortest::Exec("UPDATE RG_EGAIS_DOC_HEAD SET BASE = 'Порча'");
             qortest::AddRequest(10, 1, 19, "2026-12-11 10:00:01");
             qortest::AddRequest(11, 2, 28, "2026-12-11 10:00:02");
         },
         [] { Run<TEgaisWriteOffActJob>(); },
         "TEgaisWriteOffActJob: ",
         {"Запрос №10", "Подготовим XML для отправки акта списания со склада.",
          "Отправляем XML для документа с ID=1", "Успешно отправлен XML для документа с ID=1",
          "Запрос №11", "Подготовим XML для отправки акта списания из торгового зала.",
          "Запрос №11 закрыт как невыполненный: Количество товара для списания у одной или "
          "нескольких позиций не указано"}},
        {"transfer",
         [] {
             // The expected success line contains {link} and {uid}, so it checks that the logged
             // URL and reply id match the emulator's first post.
             AddHeader(1, 8, 1);
             qortest::AddRequest(10, 1, 25);
         },
         [] { Run<TEgaisR1R2MoveJob>(); },
         "TEgaisR1R2MoveJob: ",
         {"Запрос ID=10", "Отправляем XML для документа с ID=1",
          "Успешно отправлен акт №А-1, ID=1, URL={link}, ReplyID={uid}",
          "Обновим URL_REPLY_ID и STATUS для документа с ID=1",
          "Добавим ответ на запрос отправки акта №А-1", "Запрос №10 обработан."}},
        {"repeal",
         [] {
             AddHeader(1, 2, 2);
             qortest::AddRequest(10, 1, 22);
         },
         [] { Run<TRequestRepealACOJob>(); },
         "TRequestRepealACOJob: ",
         {"Запрос ID=10", "Запрос №10 на отзыв акта с ID 1", "Отправляем XML для документа с ID=1",
          "XML запрос успешно отправлен."}},
        {"mark codes",
         [] {
             AddHeader(1, 2, 2);
             qortest::Exec(
                 "INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, "
                 "MARK_CODE) VALUES (1, 1, 10, RPAD('101102000000010524001', 150, 'A0Z9'))");
             qortest::AddRequest(10, 1, 34);
         },
         [] { Run<TEgaisMarkCodesActJob>(); },
         "TEgaisMarkCodesActJob: ",
         {"Запрос №10", "Подготовим XML для отправки акта списания акцизных марок.",
          "Отправляем XML для документа с ID=1", "Успешно отправлен XML для документа с ID=1"}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Replies and requests are cleared first, then marks and lines before the headers they
        // belong to, so each case starts from empty tables.
        qortest::Exec("DELETE FROM S_EGAIS_REPLY");
        qortest::Exec("DELETE FROM S_EGAIS_REQUEST");
        qortest::Exec("DELETE FROM RG_EGAIS_DOC_MARKS");
        qortest::Exec("DELETE FROM RG_EGAIS_DOC_TABLE");
        qortest::Exec("DELETE FROM RG_EGAIS_DOC_HEAD");
        // Resetting the emulator and re-creating the log file make the posts and log entries read
        // below belong to this case alone.
        Utm.Reset();
        std::filesystem::remove(LogFileName());
        InitLogger();
        c.Data();
        c.Job();

        std::vector<std::string> expected = c.Lines;
        // Only the first post supplies {uid} and {link}; when nothing was posted both become empty
        // strings.
        const std::string uid = Utm.Posted().empty() ? "" : Utm.Posted()[0].TransportId;
        const std::string utm = "http://127.0.0.1:" + std::to_string(Utm.Port());
        const std::string link = Utm.Posted().empty() ? "" : Utm.Posted()[0].Url;
        for (std::string& line : expected) {
            // Each placeholder is replaced at its first occurrence only; 6 and 5 are the lengths
            // of "{link}" and of "{uid}" or "{utm}".
            if (size_t at = line.find("{link}"); at != std::string::npos) line.replace(at, 6, link);
            if (size_t at = line.find("{uid}"); at != std::string::npos) line.replace(at, 5, uid);
            if (size_t at = line.find("{utm}"); at != std::string::npos) line.replace(at, 5, utm);
        }
        // Whole vectors are compared, so a missing, extra or reordered line fails the case, and
        // SCOPED_TRACE names the case in the failure.
        EXPECT_EQ(expected, Messages(c.Prefix));
    }
}

}  // namespace
