/* Certificates and marks as EGAIS describes them: what a Form A answer stores on the
   certificate (the primary shipping document, the fixation in EGAIS and the quantity of
   the batch), which the charge-on acts of the warehouse also send, and the excise mark
   of a line by its type, rank and number, which a mark-code query asks about. */
ALTER TABLE S_EGAIS_INFORMS ADD TTN_NUMBER VARCHAR(50);
ALTER TABLE S_EGAIS_INFORMS ADD TTN_DATE DATE;
ALTER TABLE S_EGAIS_INFORMS ADD EGAIS_FIX_DATE DATE;
ALTER TABLE S_EGAIS_INFORMS ADD QUANTITY NUMERIC(18,4);

ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_MARK VARCHAR(255);
ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_TYPE VARCHAR(10);
ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_RANK VARCHAR(10);
ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_NUMBER VARCHAR(20);

COMMIT;
