#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "uCommon.h"
#include "uIniFile.h"
#include "uRequestQueue.h"
#include "uScheduleJob.h"

namespace {

// The table's switches merged into the .ini at `path` over empty settings.
void MergeTable(const TJobTable& table, const std::filesystem::path& path) {
    ClearSettings();
    TIniFile ini(path);
    MergeIniSettings(ini, JobSwitches(table));
}

std::set<std::string> SectionKeys(const std::filesystem::path& path, const std::string& section) {
    std::set<std::string> keys;
    for (const auto& [key, value] : TIniFile(path).SectionValues(section)) keys.insert(key);
    return keys;
}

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
    for (const auto& row : DefaultJobTable()) {
        if (row.TaskFlag.find("Incoming") != std::string::npos) {
            EXPECT_TRUE(row.WakeTypes.empty()) << row.TaskFlag;
        }
    }
}

// The status page and the run records know a job kind by its class name: two rows of
// one name would show as one job.
TEST(JobTable, EveryRowNamesItsOwnClass) {
    std::map<std::string, std::string> names;
    for (const auto& row : DefaultJobTable()) {
        EXPECT_EQ(row.Create()->ClassName(), row.ClassName) << row.TaskFlag;
        EXPECT_TRUE(names.emplace(row.ClassName, row.TaskFlag).second)
            << row.ClassName << ": " << names[row.ClassName] << " and " << row.TaskFlag;
    }
    EXPECT_EQ("OutGoingWayBillJobEnabled", names["TEgaisOutGoingWayBillJob"]);
}

// Each row's switches are written to a new .ini with its default and read back from it,
// and the .ini holds no flag that is not a row's.
TEST(JobTable, EveryRowsFlagsAreWrittenToTheIniAndReadFromIt) {
    const TJobTable& table = DefaultJobTable();
    qortest::TempDir dir;
    const auto path = dir.Path() / "QorEgais.ini";
    MergeTable(table, path);

    std::set<std::string> taskFlags, debugFlags;
    for (const auto& row : table) {
        const std::string byDefault = row.EnabledByDefault ? "1" : "0";
        EXPECT_TRUE(taskFlags.insert(row.TaskFlag).second) << "twice: " << row.TaskFlag;
        EXPECT_EQ(TIniFile(path).ReadString("TASK_FLAGS", row.TaskFlag, ""), byDefault)
            << row.TaskFlag;
        EXPECT_EQ(GetSettingProperty(row.TaskFlag), byDefault) << row.TaskFlag;
        if (row.DebugFlag.empty()) continue;
        EXPECT_TRUE(debugFlags.insert(row.DebugFlag).second) << "twice: " << row.DebugFlag;
        EXPECT_EQ(TIniFile(path).ReadString("DEBUG_FLAGS", row.DebugFlag, ""), "0")
            << row.DebugFlag;
        EXPECT_EQ(GetSettingProperty(row.DebugFlag), "0") << row.DebugFlag;
    }
    EXPECT_EQ(SectionKeys(path, "TASK_FLAGS"), taskFlags);
    EXPECT_EQ(SectionKeys(path, "DEBUG_FLAGS"), debugFlags);
    EXPECT_EQ(GetSettingProperty("CardSyncJobEnabled"), "0") << "the one job off by default";

    // Every flag set against its default in the .ini is what the settings hold.
    std::string text = "[DEBUG_FLAGS]\r\n";
    for (const auto& row : table)
        if (!row.DebugFlag.empty()) text += row.DebugFlag + "=1\r\n";
    text += "[TASK_FLAGS]\r\n";
    for (const auto& row : table)
        text += row.TaskFlag + (row.EnabledByDefault ? "=0" : "=1") + "\r\n";
    qortest::WriteFile(path, text);
    MergeTable(table, path);
    for (const auto& row : table) {
        EXPECT_EQ(GetSettingProperty(row.TaskFlag), row.EnabledByDefault ? "0" : "1")
            << row.TaskFlag;
        if (!row.DebugFlag.empty()) {
            EXPECT_EQ(GetSettingProperty(row.DebugFlag), "1") << row.DebugFlag;
        }
    }
    EXPECT_EQ(TIniFile(path).ReadString("TASK_FLAGS", "CardSyncJobEnabled", ""), "1")
        << "a present value is left as written";
    ClearSettings();
}

// The debug flag a queue job reads is a row's, so that the .ini has it: a key of no row
// would never be loaded and the job's debug copies never saved.
TEST(JobTable, EveryDebugFlagAQueueJobReadsIsARowsFlag) {
    std::set<std::string> debugFlags;
    for (const auto& row : DefaultJobTable())
        if (!row.DebugFlag.empty()) debugFlags.insert(row.DebugFlag);
    int queueJobs = 0;
    for (const auto& row : DefaultJobTable()) {
        if (row.WakeTypes.empty()) continue;  // only the queue jobs serve request types
        const std::unique_ptr<TQorAbstractJob> job = row.Create();
        const auto* queueJob = dynamic_cast<const TOutgoingRequestJob*>(job.get());
        if (!queueJob) continue;
        ++queueJobs;
        const std::string read(queueJob->Row().DebugSwitch);
        if (!read.empty()) {
            EXPECT_EQ(1u, debugFlags.count(read)) << row.TaskFlag << ": " << read;
        }
    }
    EXPECT_GT(queueJobs, 0);
}

// A job kind is added by its row alone: its flags need no other list to be written and
// read, and it starts by default (a flag missing from a separate list used to leave the
// job off for good).
TEST(JobTable, ANewRowIsSwitchedOnByItsRowAlone) {
    TJobTable table = DefaultJobTable();
    table.push_back({.TaskFlag = "NewKindJobEnabled",
                     .DebugFlag = "NewKindDebugSave",
                     .Create = nullptr,
                     .LimitTime = 990000,
                     .FailMessage = "cannot create new kind thread"});
    qortest::TempDir dir;
    const auto path = dir.Path() / "QorEgais.ini";
    MergeTable(table, path);
    EXPECT_EQ(GetSettingProperty("NewKindJobEnabled"), "1");
    EXPECT_EQ(TIniFile(path).ReadString("TASK_FLAGS", "NewKindJobEnabled", ""), "1");
    EXPECT_EQ(TIniFile(path).ReadString("DEBUG_FLAGS", "NewKindDebugSave", ""), "0");

    qortest::WriteFile(path, "[TASK_FLAGS]\r\nNewKindJobEnabled=0\r\n");
    MergeTable(table, path);
    EXPECT_EQ(GetSettingProperty("NewKindJobEnabled"), "0");
    ClearSettings();
}

}  // namespace
