#include "uRequestStore.h"

namespace {

const char* const kWriteReplySql = R"sql(
    UPDATE OR INSERT INTO S_EGAIS_REPLY(
        REPLY_TYPE,
        REQUEST_ID,
        RESULT_CODE,
        ERROR_DESCRIPTION,
        DEBUG_XML,
        REPLY_TIME
    )
    VALUES(
        :REPLY_TYPE,
        :REQUEST_ID,
        :RESULT_CODE,
        :ERROR_DESCRIPTION,
        :DEBUG_XML,
        CURRENT_TIMESTAMP
    )
    MATCHING (REPLY_TYPE, REQUEST_ID)
)sql";

const char* const kCompleteRequestSql = R"sql(
    UPDATE S_EGAIS_REQUEST
    SET SEND_TIME = NULL,
        COMPLETE_FLAG = 1,
        QOR_CLOSE_TIME = CURRENT_TIMESTAMP,
        QOR_CLOSE_RESULT = :CLOSE_RESULT
    WHERE ID = :ID
    RETURNING REQUEST_TYPE
)sql";

const char* const kUpdateDocHeadSql = R"sql(
    SELECT RESULT
    FROM SPU_UPDATE_EGAIS_DOC_HEAD(
        :STATUS,
        :QOR_STATE,
        :WB_REG_ID,
        :URL_REPLY_ID,
        :ACT_NUMBER,
        :ACT_STATUS,
        :ACT_DATE,
        :ACT_NOTE,
        :ID,
        NULL,
        :FIND_REG_ID,
        :FIND_DOC_TYPES,
        NULL
    )
)sql";

const char* const kUpdateDocHeadNowSql = R"sql(
    SELECT RESULT
    FROM SPU_UPDATE_EGAIS_DOC_HEAD(
        :STATUS,
        :QOR_STATE,
        :WB_REG_ID,
        :URL_REPLY_ID,
        :ACT_NUMBER,
        :ACT_STATUS,
        CURRENT_TIMESTAMP,
        :ACT_NOTE,
        :ID,
        NULL,
        :FIND_REG_ID,
        :FIND_DOC_TYPES,
        NULL
    )
)sql";

template <typename T>
TVariant OrNull(const std::optional<T>& v) {
    return v ? TVariant(*v) : TVariant();
}

}  // namespace

void WriteReply(TDbTransaction& tx, const TReply& reply) {
    tx.Run(kWriteReplySql, {{"REPLY_TYPE", reply.ReplyType},
                            {"REQUEST_ID", reply.RequestId},
                            {"RESULT_CODE", reply.ResultCode},
                            {"ERROR_DESCRIPTION", reply.Text},
                            {"DEBUG_XML", OrNull(reply.DebugXml)}});
}

void CompleteRequest(TDbTransaction& tx, int64_t requestId, TRequestResult result) {
    const int closeResult = result == TRequestResult::Failed ? -1 : 1;
    TQuery& q = tx.Run(kCompleteRequestSql, {{"CLOSE_RESULT", closeResult}, {"ID", requestId}});
    const std::optional<int64_t> type = q.Eof() ? std::nullopt : q.Int64("REQUEST_TYPE");
    if (type)
        tx.AfterCommit(
            [requestType = int(*type), result] { CountClosedRequest(requestType, result); });
}

TVariant UpdateDocHead(TDbTransaction& tx, const TDocHeadUpdate& u) {
    TQuery& q = tx.Statement(u.ActDateNow ? kUpdateDocHeadNowSql : kUpdateDocHeadSql);
    q.Close();
    q.SetParam("STATUS", OrNull(u.Status));
    q.SetParam("QOR_STATE", OrNull(u.QorState));
    q.SetParam("WB_REG_ID", u.WbRegId);
    q.SetParam("URL_REPLY_ID", u.UrlReplyId);
    q.SetParam("ACT_NUMBER", u.ActNumber);
    q.SetParam("ACT_STATUS", OrNull(u.ActStatus));
    if (!u.ActDateNow) q.SetParam("ACT_DATE", u.ActDate);
    q.SetParam("ACT_NOTE", u.ActNote);
    q.SetParam("ID", OrNull(u.Id));
    q.SetParam("FIND_REG_ID", u.FindRegId);
    q.SetParam("FIND_DOC_TYPES", u.FindDocTypes);
    q.ExecQuery();
    return q.Eof() ? TVariant() : q.FieldByName("RESULT");
}
