#include "uIncomingTicketJob.h"

#include <vector>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uIncomingReader.h"
#include "uLogger.h"
#include "uTicketReader.h"

namespace {

constexpr const char* kSentDocsSql = R"sql(
    SELECT h.*
    FROM RG_EGAIS_DOC_HEAD h
    WHERE h.URL_REPLY_ID IS NOT NULL
    ORDER BY h.ID DESC
)sql";

// The headers that await a ticket, newest first.
std::vector<TVariousFieldItem> SentDocuments() {
    std::vector<TVariousFieldItem> sent;
    TQueryPtr q = NewQuery(TTxMode::Short);
    for (q->Run(kSentDocsSql); !q->Eof(); q->Next()) {
        const std::optional<int64_t> id = q->Int64("ID");
        if (!id) throw EQorJobException("Internal error");
        sent.push_back(sentdocs::Item(*id, int(q->Int64("STATUS").value_or(-1)),
                                      int(q->Int64("UTM_DOC_TYPE").value_or(-1)),
                                      q->Text("URL_REPLY_ID")));
    }
    return sent;
}

}  // namespace

void TEgaisIncomingTicketJob::DoJob() {
    Logger().Debug("TEgaisIncomingTicketJob.DoJob ->");
    CheckForAbort();
    TTicketReader reader(*this, SentDocuments());
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TEgaisIncomingTicketJob.DoJob: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать список входящих документов."});
    if (!list) return;
    reader.ReadFrom(*list);
    Logger().Debug("TEgaisIncomingTicketJob.DoJob <-");
}
