/*
 * Checks for abort, takes the incoming list's news since dtUtmNewsMoment and lets a Form A reader
 * read whatever list comes back.
 */
#include "uIncomingFormAJob.h"

#include <optional>

#include "uFormAReader.h"
#include "uIncomingReader.h"

void TIncomingFormAJob::DoJob() {
    CheckForAbort();
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TIncomingFormAJob: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать входящие документы УТМ"});
    // Without a list there is nothing to read.
    if (!list) return;
    TFormAReader(*this).ReadFrom(*list);
}
