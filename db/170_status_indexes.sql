/* The status look reads, every few seconds, the open requests among the many closed ones,
   the replies of the last day and the newest failures. These indexes keep each of its
   statements to the rows it names instead of reading whole tables: the open requests by
   their flag, a request's first reply by the request, the last day's replies by their
   time and the newest failures from the descending end of their code and time. */
CREATE INDEX IX_S_EGAIS_REQUEST_COMPLETE ON S_EGAIS_REQUEST (COMPLETE_FLAG);
CREATE INDEX IX_S_EGAIS_REPLY_REQUEST ON S_EGAIS_REPLY (REQUEST_ID, ID);
CREATE INDEX IX_S_EGAIS_REPLY_TIME ON S_EGAIS_REPLY (REPLY_TIME);
CREATE DESCENDING INDEX IX_S_EGAIS_REPLY_RESULT_TIME ON S_EGAIS_REPLY (RESULT_CODE, REPLY_TIME);

COMMIT;
