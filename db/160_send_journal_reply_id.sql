/* REPLY_ID is null while a document the UTM took without a readable transport id has not
   been looked for in the UTM's list yet; the outgoing jobs look for such rows at every run,
   and this index keeps that look from reading the whole journal. A row looked for and
   not found holds '' instead. */
CREATE INDEX IX_S_EGAIS_SEND_JOURNAL_REPLY ON S_EGAIS_SEND_JOURNAL (REPLY_ID);

COMMIT;
