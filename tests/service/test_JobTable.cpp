#include <gtest/gtest.h>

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

}  // namespace
