#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "uScheduleJob.h"

namespace {

// The order in which the scheduler starts the job kinds in every cycle, and where it
// looks for a stop request between them, are fixed: operators read the log by them.
TEST(JobTable, StartsTheJobKindsInTheirFixedOrderWithTheStopChecksBetween) {
    const std::vector<std::string> order = {
        "DictionaryJobEnabled",
        "DictionaryExJobEnabled",
        "CardSyncJobEnabled",
        "CRPTKeyJobEnabled",
        "RefreshJobEnabled",
        "IncomingWayBillJobEnabled",
        "OutGoingWayBillJobEnabled",
        "OutGoingActsJobEnabled",
        "IncomingActJobEnabled",
        "TicketJobEnabled",
        "GarbageRemoverJobEnabled",
        "IncomingRegInfoJobEnabled",
        "ChargeOnActJobEnabled",
        "WriteOffActJobEnabled",
        "EgaisQueryFormABJobEnabled",
        "IncomingFormAJobEnabled",
        "OutgoingTTNTicketJobEnabled",
        "QueryPartnerJobEnabled",
        "InformAUpdateJobEnabled",
        "IsWithdrawSendedWaybillJobEnabled",
        "QueryRestsEnabled",
        "EgaisServiceQueryJobEnabled",
        "EgaisMarkCodesActJobEnabled",
        "IncomingRestsJobEnabled",
        "RequestRepealACOJobEnabled",
        "MovingR1R2JobEnabled",
        "InventoryRegInfoJobEnabled",
        "QueryProductsJobEnabled",
        "IncomingProductsInfoJobEnabled",
    };
    const TJobTable& table = DefaultJobTable();
    ASSERT_EQ(table.size(), order.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const size_t row = i + 1;
        EXPECT_EQ(table[i].TaskFlag, order[i]) << "row " << row;
        const bool stopCheck = (row <= 11 && row != 4) || row == table.size();
        EXPECT_EQ(table[i].CheckAbortAfter, stopCheck) << "row " << row;
    }
}

// A request's event wakes the one job kind that serves its type; the CRPT requests have
// their own event and the jobs that only read from the UTM wake at the cycle.
TEST(JobTable, EveryRequestTypeWakesOneJobKind) {
    std::map<int, std::string> wakes;
    for (const auto& row : DefaultJobTable())
        for (int type : row.WakeTypes)
            EXPECT_TRUE(wakes.emplace(type, row.TaskFlag).second)
                << "type " << type << ": " << wakes[type] << " and " << row.TaskFlag;
    const std::map<int, std::string> some = {
        {6, "OutGoingWayBillJobEnabled"},    {8, "OutGoingActsJobEnabled"},
        {10, "OutgoingTTNTicketJobEnabled"}, {20, "IsWithdrawSendedWaybillJobEnabled"},
        {38, "CardSyncJobEnabled"},
    };
    for (const auto& [type, flag] : some) EXPECT_EQ(flag, wakes[type]) << "type " << type;
    for (int type : {50, 52, 53}) EXPECT_EQ(0u, wakes.count(type)) << "type " << type;
    for (const auto& row : DefaultJobTable())
        if (row.TaskFlag.find("Incoming") != std::string::npos)
            EXPECT_TRUE(row.WakeTypes.empty()) << row.TaskFlag;
}

}  // namespace
