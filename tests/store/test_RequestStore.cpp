// The request store's bookkeeping: a replaced reply carries the moment it was written
// again, and a closing is counted by the request's type once its transaction commits.
#include <gtest/gtest.h>

#include <vector>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "uClosedRequests.h"
#include "uRequestStore.h"

namespace {

// The suite shares one database, so each case deletes replies before requests and zeroes the
// in-memory closing counts both before and after, keeping counts from leaking between cases.
class RequestStore : public qortest::SuiteDbTest {
protected:
    void SetUp() override {
        qortest::SuiteDbTest::SetUp();
        qortest::Exec("DELETE FROM S_EGAIS_REPLY");
        qortest::Exec("DELETE FROM S_EGAIS_REQUEST");
        ResetClosedRequestCounts();
    }
    void TearDown() override {
        ResetClosedRequestCounts();
        qortest::SuiteDbTest::TearDown();
    }
};

// A second WriteReply for the same request must replace the row rather than add one. The reply
// time is pushed into the past between the two writes, so an age under 600 seconds shows the
// replacement stamped a fresh moment.
TEST_F(RequestStore, AReplacedReplyTakesTheMomentOfItsWriting) {
    qortest::Exec("INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE) VALUES (7, 8)");
    {
        TDbTransaction tx;
        WriteReply(tx, {8, 7, -1, "Ошибка разбора"});
        tx.Commit();
    }
    qortest::Exec("UPDATE S_EGAIS_REPLY SET REPLY_TIME = '2020-01-01 00:00:00'");
    {
        TDbTransaction tx;
        WriteReply(tx, {8, 7, 1, "Документ отправлен"});
        tx.Commit();
    }
    TQueryPtr reply = qortest::Query(
        "SELECT COUNT(*) OVER () AS N, RESULT_CODE, ERROR_DESCRIPTION, "
        "DATEDIFF(SECOND FROM REPLY_TIME TO CURRENT_TIMESTAMP) AS AGE FROM S_EGAIS_REPLY");
    ASSERT_FALSE(reply->Eof());
    EXPECT_EQ(reply->Int64("N"), 1) << "replaced, not added";
    EXPECT_EQ(reply->Int64("RESULT_CODE"), 1);
    EXPECT_EQ(reply->Text("ERROR_DESCRIPTION"), "Документ отправлен");
    EXPECT_LT(reply->Int64("AGE").value_or(-1), 600) << "still the first writing's moment";
}

// Two Sent closings of type 6 merge into one count of 2, type 52 Failed counts 1, and request 99,
// which has no row, adds nothing. Counts stay empty until Commit. Failed closings also set
// COMPLETE_FLAG, which is why three rows are expected.
TEST_F(RequestStore, ClosingsAreCountedByTypeOnceCommitted) {
    qortest::Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE) "
        "SELECT 1, 6 FROM RDB$DATABASE UNION ALL SELECT 2, 6 FROM RDB$DATABASE "
        "UNION ALL SELECT 3, 52 FROM RDB$DATABASE UNION ALL SELECT 4, 38 FROM RDB$DATABASE");
    {
        TDbTransaction tx;
        CompleteRequest(tx, 1, TRequestResult::Sent);
        CompleteRequest(tx, 2, TRequestResult::Sent);
        CompleteRequest(tx, 3, TRequestResult::Failed);
        CompleteRequest(tx, 99, TRequestResult::Failed);  // no such request
        EXPECT_TRUE(ClosedRequestCounts().empty()) << "counted before the commit";
        tx.Commit();
    }
    {
        // Leaving this scope without Commit rolls the closing back, so request 4 gets neither a
        // count nor COMPLETE_FLAG.
        TDbTransaction tx;
        CompleteRequest(tx, 4, TRequestResult::Sent);
    }  // rolled back: the request stays open
    const std::vector<TClosedCount> counts = ClosedRequestCounts();
    // The test expects the counts in this order, type 6 before type 52.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].RequestType, 6);
    EXPECT_EQ(counts[0].Result, TRequestResult::Sent);
    EXPECT_EQ(counts[0].Count, 2);
    EXPECT_EQ(counts[1].RequestType, 52);
    EXPECT_EQ(counts[1].Result, TRequestResult::Failed);
    EXPECT_EQ(counts[1].Count, 1);
    EXPECT_EQ(
        qortest::Value("SELECT COUNT(*) FROM S_EGAIS_REQUEST WHERE COMPLETE_FLAG = 1").AsInt64(),
        3);
}

}  // namespace
