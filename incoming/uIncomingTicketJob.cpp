/*
 * Checks for abort, takes the incoming list's news since dtUtmNewsMoment and, when a list comes
 * back, lets a ticket reader read it, logging entry and exit.
 */
#include "uIncomingTicketJob.h"

#include <optional>

#include "uIncomingReader.h"
#include "uLogger.h"
#include "uTicketReader.h"

void TEgaisIncomingTicketJob::DoJob() {
    Logger().Debug("TEgaisIncomingTicketJob.DoJob ->");
    CheckForAbort();
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TEgaisIncomingTicketJob.DoJob: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать список входящих документов."});
    // With no list the job ends without its exit log line.
    if (!list) return;
    TTicketReader reader(*this);
    reader.ReadFrom(*list);
    Logger().Debug("TEgaisIncomingTicketJob.DoJob <-");
}
