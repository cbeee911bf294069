/* The moment and the result of a request's closing by the service (1 sent, -1 failed),
   written with COMPLETE_FLAG = 1. The status look counts the last day's closings from
   them by their index, reading only that day's requests, whatever the history holds and
   however many replies each request gathered. A request the back office reopens keeps
   its last closing until the service closes it again. */
ALTER TABLE S_EGAIS_REQUEST ADD QOR_CLOSE_TIME TIMESTAMP;
ALTER TABLE S_EGAIS_REQUEST ADD QOR_CLOSE_RESULT SMALLINT;
CREATE INDEX IX_S_EGAIS_REQUEST_CLOSE ON S_EGAIS_REQUEST (QOR_CLOSE_TIME);

/* The requests closed in the day before these columns came take their first reply's
   moment and result, so that the count of the last day is whole from the start. */
MERGE INTO S_EGAIS_REQUEST R
USING (
    SELECT P.REQUEST_ID, P.REPLY_TIME, P.RESULT_CODE
    FROM S_EGAIS_REPLY P
    WHERE P.REPLY_TIME >= DATEADD(-1 DAY TO CURRENT_TIMESTAMP)
        AND (P.RESULT_CODE = -1 OR P.RESULT_CODE > 0)
        AND P.ID = (
            SELECT MIN(E.ID)
            FROM S_EGAIS_REPLY E
            WHERE E.REQUEST_ID = P.REQUEST_ID
        )
) F
ON R.ID = F.REQUEST_ID AND R.COMPLETE_FLAG = 1
WHEN MATCHED AND R.QOR_CLOSE_TIME IS NULL THEN
    UPDATE SET QOR_CLOSE_TIME = F.REPLY_TIME, QOR_CLOSE_RESULT = IIF(F.RESULT_CODE = -1, -1, 1);

COMMIT;
