// The job kinds the service starts, in the order of every cycle. Each row names the
// task flag that enables it, its job class, the time limit of one run, the message
// logged when it cannot be started and, for a job that serves requests, the request
// types whose event wakes it between cycles.
#include "uCRPTKeyJob.h"
#include "uEgaisChargeOnActJob.h"
#include "uEgaisMarkCodesActJob.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uEgaisOutgoingActJob.h"
#include "uEgaisQueryFormABJob.h"
#include "uEgaisR1R2MoveJob.h"
#include "uEgaisServiceQueryJob.h"
#include "uEgaisWriteOffActJob.h"
#include "uIncomingActJob.h"
#include "uIncomingFormAJob.h"
#include "uIncomingRegInfoJob.h"
#include "uIncomingTicketJob.h"
#include "uIncomingWayBillJob.h"
#include "uInformAUpdateJob.h"
#include "uInventoryRegInfoJob.h"
#include "uMaintenanceJobs.h"
#include "uOutgoingTTNTicketJob.h"
#include "uPartnerJobs.h"
#include "uProductJobs.h"
#include "uRequestRepealACOJob.h"
#include "uRestsJobs.h"
#include "uScheduleJob.h"
#include "uSendCardMovingData.h"
#include "uWithdrawSendedWaybillJob.h"

namespace {
// The request types a queue job serves, as its own row names them.
template <class TJob>
std::vector<int> QueueTypes() {
    const TJob job;
    const auto& types = job.Row().RequestTypes;
    return {types.begin(), types.end()};
}
}  // namespace

const TJobTable& DefaultJobTable() {
    static const TJobTable table = {
        // row 1
        {"DictionaryJobEnabled", [] { return std::make_unique<TEgaisDictionaryJob>(); }, 9900000,
         "cannot create dictionary therad", true},
        // row 2
        {"DictionaryExJobEnabled", [] { return std::make_unique<TEgaisDictionaryJobEx>(); }, 990000,
         "cannot create dictionary therad", true},
        // row 3
        {"CardSyncJobEnabled",
         [] { return std::make_unique<TSendCardMovingJob>(); },
         990000,
         "cannot create CardSync therad",
         true,
         {TSendCardMovingJob::cCardRequestType}},
        // row 4
        {"CRPTKeyJobEnabled", [] { return std::make_unique<TCRPTKeyJob>(); }, 990000,
         "cannot create CRPTKey therad", false},
        // row 5 (the scheduler gives this class the limit 2000 whatever the row asks)
        {"RefreshJobEnabled", [] { return std::make_unique<TEgaisRefreshJob>(); }, 300000,
         "cannot create utm refresh therad", true},
        // row 6
        {"IncomingWayBillJobEnabled", [] { return std::make_unique<TEgaisIncomingWayBillJob>(); },
         990000, "cannot create utm incoming waybill therad", true},
        // row 7
        {"OutGoingWayBillJobEnabled", [] { return std::make_unique<TEgaisOutGoingWayBillJob>(); },
         990000, "cannot create utm outgoing waybill therad", true,
         QueueTypes<TEgaisOutGoingWayBillJob>()},
        // row 8
        {"OutGoingActsJobEnabled", [] { return std::make_unique<TEgaisOutgoingActJob>(); }, 990000,
         "cannot create utm outgoing act therad", true, QueueTypes<TEgaisOutgoingActJob>()},
        // row 9
        {"IncomingActJobEnabled", [] { return std::make_unique<TEgaisIncomingActJob>(); }, 990000,
         "cannot create utm incoming act therad", true},
        // row 10
        {"TicketJobEnabled", [] { return std::make_unique<TEgaisIncomingTicketJob>(); }, 990000,
         "cannot create utm ticket therad", true},
        // row 11
        {"GarbageRemoverJobEnabled", [] { return std::make_unique<TEgaisGarbageRemoverJob>(); },
         990000, "cannot create utm garbage link therad", true},
        // row 12
        {"IncomingRegInfoJobEnabled", [] { return std::make_unique<TEgaisIncomingRegInfoJob>(); },
         990000, "cannot create utm incoming reginfo therad", false},
        // row 13
        {"ChargeOnActJobEnabled", [] { return std::make_unique<TEgaisChargeOnActJob>(); }, 990000,
         "Не могу запустить задачу отправки актов инвентаризации.", false,
         QueueTypes<TEgaisChargeOnActJob>()},
        // row 14
        {"WriteOffActJobEnabled", [] { return std::make_unique<TEgaisWriteOffActJob>(); }, 990000,
         "Не могу запустить задачу отправки актов о списании.", false,
         QueueTypes<TEgaisWriteOffActJob>()},
        // row 15
        {"EgaisQueryFormABJobEnabled", [] { return std::make_unique<TEgaisQueryFormABJob>(); },
         990000, "Не могу запустить задачу запросов справок А и Б.", false,
         QueueTypes<TEgaisQueryFormABJob>()},
        // row 16
        {"IncomingFormAJobEnabled", [] { return std::make_unique<TIncomingFormAJob>(); }, 990000,
         "Не могу запустить задачу чтения справок А.", false},
        // row 17
        {"OutgoingTTNTicketJobEnabled", [] { return std::make_unique<TOutgoingTTNTicketJob>(); },
         990000, "Не могу запустить задачу отправки квитанций по расходным ТТН.", false,
         QueueTypes<TOutgoingTTNTicketJob>()},
        // row 18
        {"QueryPartnerJobEnabled", [] { return std::make_unique<TEgaisQueryPartnerJob>(); }, 990000,
         "Не могу запустить задачу отправки запросов данных по контрагентам.", false,
         QueueTypes<TEgaisQueryPartnerJob>()},
        // row 19
        {"InformAUpdateJobEnabled", [] { return std::make_unique<TInformAUpdateJob>(); }, 990000,
         "Не могу запустить задачу обновления справок \"А\".", false},
        // row 20
        {"IsWithdrawSendedWaybillJobEnabled",
         [] { return std::make_unique<TWithdrawSendedWaybillJob>(); }, 990000,
         "Не могу запустить задачу отправки отзыва расходной ТТН.", false,
         QueueTypes<TWithdrawSendedWaybillJob>()},
        // row 21
        {"QueryRestsEnabled", [] { return std::make_unique<TEgaisQueryRestsJob>(); }, 990000,
         "Не могу запустить задачу отправки запроса остатков.", false,
         QueueTypes<TEgaisQueryRestsJob>()},
        // row 22
        {"EgaisServiceQueryJobEnabled", [] { return std::make_unique<TEgaisServiceQueryJob>(); },
         990000, "Не могу запустить задачу отправки сервисных запросов.", false,
         QueueTypes<TEgaisServiceQueryJob>()},
        // row 23
        {"EgaisMarkCodesActJobEnabled", [] { return std::make_unique<TEgaisMarkCodesActJob>(); },
         990000, "Не могу запустить задачу фиксации и списания акцизных марок.", false,
         QueueTypes<TEgaisMarkCodesActJob>()},
        // row 24
        {"IncomingRestsJobEnabled", [] { return std::make_unique<TIncomingRestsJob>(); }, 9900000,
         "Не могу запустить задачу загрузки остатков.", false},
        // row 25
        {"RequestRepealACOJobEnabled", [] { return std::make_unique<TRequestRepealACOJob>(); },
         990000, "Не могу запустить задачу отзыва актов.", false,
         QueueTypes<TRequestRepealACOJob>()},
        // row 26
        {"MovingR1R2JobEnabled", [] { return std::make_unique<TEgaisR1R2MoveJob>(); }, 990000,
         "Не могу запустить задачу перемещения между регистрами.", false,
         QueueTypes<TEgaisR1R2MoveJob>()},
        // row 27
        {"InventoryRegInfoJobEnabled", [] { return std::make_unique<TEgaisInventoryRegInfoJob>(); },
         990000, "Не могу запустить задачу получения справок инвентаризации.", false},
        // row 28
        {"QueryProductsJobEnabled", [] { return std::make_unique<TEgaisQueryProductsJob>(); },
         990000, "Не могу запустить задачу отправки запросов справочников продукции.", false,
         QueueTypes<TEgaisQueryProductsJob>()},
        // row 29
        {"IncomingProductsInfoJobEnabled",
         [] { return std::make_unique<TEgaisIncomingProductsInfoJob>(); }, 9900000,
         "Не могу запустить задачу получения справочников продукции.", true},
    };
    return table;
}
