/* The send journal: one row per request whose document was posted to the UTM. The
   row is committed before the post and the UTM's answer right after it, each in a
   transaction of its own, so that a request whose closing commit never happened (the
   process killed, the database connection lost) is closed from here on its next
   serving instead of being posted again. CLOSED_AT is written in the transaction that
   closes the request: a row without it belongs to a request still being sent.
   ACCEPTED_AT is null while the post's outcome is unknown; REPLY_ID is the transport
   id, null when the UTM took the document without a readable one. */
CREATE TABLE S_EGAIS_SEND_JOURNAL (
    REQUEST_ID  BIGINT NOT NULL,
    DOC_KIND    VARCHAR(40) NOT NULL,
    URL         VARCHAR(500) NOT NULL,
    BODY_SHA256 CHAR(64) NOT NULL,
    POSTED_AT   TIMESTAMP NOT NULL,
    ACCEPTED_AT TIMESTAMP,
    REPLY_ID    VARCHAR(100),
    CLOSED_AT   TIMESTAMP,
    CONSTRAINT PK_S_EGAIS_SEND_JOURNAL PRIMARY KEY (REQUEST_ID)
);

/* Rows older than the kept number of days are removed by their moment. */
CREATE INDEX IX_S_EGAIS_SEND_JOURNAL_POSTED ON S_EGAIS_SEND_JOURNAL (POSTED_AT);

COMMIT;
