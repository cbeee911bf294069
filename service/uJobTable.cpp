// The job kinds the service starts, in the order of every cycle. A row is all the service
// knows of a job kind: its .ini switches (task flag, default, debug flag), its class, the
// time limit of one run, the message logged when it cannot be started, whether the
// scheduler looks for a stop request after it and, for a job that serves requests, the
// request types whose event wakes it between cycles.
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
#include "uRequestTypes.h"
#include "uRestsJobs.h"
#include "uScheduleJob.h"
#include "uSendCardMovingData.h"
#include "uWithdrawSendedWaybillJob.h"

namespace {
// A row's Create is this function made for one job class. Each call returns a new,
// default-constructed job that the caller owns. The scheduler calls it when it starts the row, and
// WithClassNames calls it once more per row while the table is built. Each job class is therefore
// constructed at least once during that first build, and its constructor must run without any
// settings being in place.
template <class TJob>
std::unique_ptr<TQorAbstractJob> New() {
    return std::make_unique<TJob>();
}

// The request types a queue job serves, as its own row names them.
template <class TJob>
std::vector<int> QueueTypes() {
    // A temporary job is made here only to read the request types its own row declares, so the
    // constructor of TJob also runs while the table is built. The types are copied with the
    // iterator-range constructor, so any range of values convertible to int will do. An empty
    // range leaves WakeTypes empty, and the job then runs on the cycle alone. A type named twice,
    // or named by two rows, is harmless: ListenForRequests collects the types into a set and adds
    // each row only once per event name.
    const TJob job;
    const auto& types = job.Row().RequestTypes;
    return {types.begin(), types.end()};
}

// The class name is the class's own: one job is made to ask it, once per row.
TJobTable WithClassNames(TJobTable table) {
    // The name is copied into the std::string before the temporary job is destroyed at the end of
    // the statement, so the row never keeps a pointer into that job. The table is taken and
    // returned by value, so the caller's initializer list is consumed and not shared.
    for (auto& row : table) row.ClassName = row.Create()->ClassName();
    return table;
}
}  // namespace

// The table is a function-local static, built once on the first call. C++ makes that
// initialisation thread-safe, and if a Create or a QueueTypes call throws, the build is tried
// again on the next call. Row order matters: the scheduler walks the rows by index on every cycle.
// It starts each row whose TASK_FLAGS key reads "1" and has not yet started. After each row marked
// CheckAbortAfter it checks for a stop request. It also keys its per-row started, thread and wake
// state by the same index.
const TJobTable& DefaultJobTable() {
    // The designated initializers follow the order in which TJobTableRow declares its fields, as
    // C++20 requires, and any field left out keeps its default. As a result only the CardSync row
    // has a default TASK_FLAGS value of "0", and only CardSync and CRPTKey have no debug flag.
    // LimitTime is in milliseconds: 990000 is 16.5 minutes, and 9900000, given to the dictionary,
    // incoming rests and incoming products info rows, is 2.75 hours. The refresh row's 300000
    // never takes effect, because NewThreadForJob gives the class named TEgaisRefreshJob
    // kRefreshJobLimitTime (2000) instead.
    static const TJobTable table = WithClassNames({
        {
            .TaskFlag = "DictionaryJobEnabled",
            .DebugFlag = "DictionaryDebugSave",
            .Create = New<TEgaisDictionaryJob>,
            .LimitTime = 9900000,
            .FailMessage = "cannot create dictionary thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "DictionaryExJobEnabled",
            .DebugFlag = "DictionaryExDebugSave",
            .Create = New<TEgaisDictionaryJobEx>,
            .LimitTime = 990000,
            .FailMessage = "cannot create dictionary thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "CardSyncJobEnabled",
            .EnabledByDefault = false,
            .Create = New<TSendCardMovingJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create CardSync thread",
            .CheckAbortAfter = true,
            .WakeTypes = {otCardSync},
        },
        {
            .TaskFlag = "CRPTKeyJobEnabled",
            .Create = New<TCRPTKeyJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create CRPTKey thread",
            .CheckAbortAfter = false,
        },
        {
            .TaskFlag = "RefreshJobEnabled",
            .DebugFlag = "RefreshDebugSave",
            .Create = New<TEgaisRefreshJob>,
            // The scheduler gives this class kRefreshJobLimitTime whatever is asked here.
            .LimitTime = 300000,
            .FailMessage = "cannot create utm refresh thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "IncomingWayBillJobEnabled",
            .DebugFlag = "IncomingWayBillDebugSave",
            .Create = New<TEgaisIncomingWayBillJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm incoming waybill thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "OutGoingWayBillJobEnabled",
            .DebugFlag = "OutGoingWayBillDebugSave",
            .Create = New<TEgaisOutGoingWayBillJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm outgoing waybill thread",
            .CheckAbortAfter = true,
            .WakeTypes = QueueTypes<TEgaisOutGoingWayBillJob>(),
        },
        {
            .TaskFlag = "OutGoingActsJobEnabled",
            .DebugFlag = "OutGoingActsDebugSave",
            .Create = New<TEgaisOutgoingActJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm outgoing act thread",
            .CheckAbortAfter = true,
            .WakeTypes = QueueTypes<TEgaisOutgoingActJob>(),
        },
        {
            .TaskFlag = "IncomingActJobEnabled",
            .DebugFlag = "IncomingActDebugSave",
            .Create = New<TEgaisIncomingActJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm incoming act thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "TicketJobEnabled",
            .DebugFlag = "TicketDebugSave",
            .Create = New<TEgaisIncomingTicketJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm ticket thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "GarbageRemoverJobEnabled",
            .DebugFlag = "GarbageRemoverDebugSave",
            .Create = New<TEgaisGarbageRemoverJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm garbage link thread",
            .CheckAbortAfter = true,
        },
        {
            .TaskFlag = "IncomingRegInfoJobEnabled",
            .DebugFlag = "IncomingRegInfoDebugSave",
            .Create = New<TEgaisIncomingRegInfoJob>,
            .LimitTime = 990000,
            .FailMessage = "cannot create utm incoming reginfo thread",
            .CheckAbortAfter = false,
        },
        {
            .TaskFlag = "ChargeOnActJobEnabled",
            .DebugFlag = "ChargeOnActDebugSave",
            .Create = New<TEgaisChargeOnActJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки актов инвентаризации.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisChargeOnActJob>(),
        },
        {
            .TaskFlag = "WriteOffActJobEnabled",
            .DebugFlag = "WriteOffActDebugSave",
            .Create = New<TEgaisWriteOffActJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки актов о списании.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisWriteOffActJob>(),
        },
        {
            .TaskFlag = "EgaisQueryFormABJobEnabled",
            .DebugFlag = "EgaisQueryFormABDebugSave",
            .Create = New<TEgaisQueryFormABJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу запросов справок А и Б.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisQueryFormABJob>(),
        },
        {
            .TaskFlag = "IncomingFormAJobEnabled",
            .DebugFlag = "IncomingFormADebugSave",
            .Create = New<TIncomingFormAJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу чтения справок А.",
            .CheckAbortAfter = false,
        },
        {
            .TaskFlag = "OutgoingTTNTicketJobEnabled",
            .DebugFlag = "OutgoingTTNTicketDebugSave",
            .Create = New<TOutgoingTTNTicketJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки квитанций по расходным ТТН.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TOutgoingTTNTicketJob>(),
        },
        {
            .TaskFlag = "QueryPartnerJobEnabled",
            .DebugFlag = "QueryPartnerDebugSave",
            .Create = New<TEgaisQueryPartnerJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки запросов данных по контрагентам.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisQueryPartnerJob>(),
        },
        {
            .TaskFlag = "InformAUpdateJobEnabled",
            .DebugFlag = "InformAUpdateDebugSave",
            .Create = New<TInformAUpdateJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу обновления справок \"А\".",
            .CheckAbortAfter = false,
        },
        {
            .TaskFlag = "IsWithdrawSendedWaybillJobEnabled",
            .DebugFlag = "IsWithdrawSendedWaybillDebugSave",
            .Create = New<TWithdrawSendedWaybillJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки отзыва расходной ТТН.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TWithdrawSendedWaybillJob>(),
        },
        {
            .TaskFlag = "QueryRestsEnabled",
            .DebugFlag = "QueryRestsDebugSave",
            .Create = New<TEgaisQueryRestsJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки запроса остатков.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisQueryRestsJob>(),
        },
        {
            .TaskFlag = "EgaisServiceQueryJobEnabled",
            .DebugFlag = "EgaisServiceQueryDebugSave",
            .Create = New<TEgaisServiceQueryJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки сервисных запросов.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisServiceQueryJob>(),
        },
        {
            .TaskFlag = "EgaisMarkCodesActJobEnabled",
            .DebugFlag = "EgaisMarkCodesActDebugSave",
            .Create = New<TEgaisMarkCodesActJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу фиксации и списания акцизных марок.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisMarkCodesActJob>(),
        },
        {
            .TaskFlag = "IncomingRestsJobEnabled",
            .DebugFlag = "IncomingRestsDebugSave",
            .Create = New<TIncomingRestsJob>,
            .LimitTime = 9900000,
            .FailMessage = "Не могу запустить задачу загрузки остатков.",
            .CheckAbortAfter = false,
        },
        {
            .TaskFlag = "RequestRepealACOJobEnabled",
            .DebugFlag = "RequestRepealACODebugSave",
            .Create = New<TRequestRepealACOJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отзыва актов.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TRequestRepealACOJob>(),
        },
        {
            .TaskFlag = "MovingR1R2JobEnabled",
            .DebugFlag = "MovingR1R2DebugSave",
            .Create = New<TEgaisR1R2MoveJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу перемещения между регистрами.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisR1R2MoveJob>(),
        },
        {
            .TaskFlag = "InventoryRegInfoJobEnabled",
            .DebugFlag = "InventoryRegInfoDebugSave",
            .Create = New<TEgaisInventoryRegInfoJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу получения справок инвентаризации.",
            .CheckAbortAfter = false,
        },
        {
            .TaskFlag = "QueryProductsJobEnabled",
            .DebugFlag = "QueryProductsDebugSave",
            .Create = New<TEgaisQueryProductsJob>,
            .LimitTime = 990000,
            .FailMessage = "Не могу запустить задачу отправки запросов справочников продукции.",
            .CheckAbortAfter = false,
            .WakeTypes = QueueTypes<TEgaisQueryProductsJob>(),
        },
        {
            .TaskFlag = "IncomingProductsInfoJobEnabled",
            .DebugFlag = "IncomingProductsInfoDebugSave",
            .Create = New<TEgaisIncomingProductsInfoJob>,
            .LimitTime = 9900000,
            .FailMessage = "Не могу запустить задачу получения справочников продукции.",
            .CheckAbortAfter = true,
        },
    });
    // All callers share this one table. The manager's and the scheduler job's constructors take
    // TJobTable by value, so each of them keeps its own copy rather than this reference.
    return table;
}
