/* Inventory documents: charge-on and write-off acts, transfers between the warehouse
   and the shop, repeal requests and the acts that fix or release excise marks.

   A charge-on act of the warehouse carries the Form A of each line: its quantity, the
   shipping document it came with and its fixation in EGAIS. The Form A answers store
   the same columns, so each is added only when it is not there yet. */

SET TERM ^ ;

EXECUTE BLOCK
AS
BEGIN
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'S_EGAIS_INFORMS' AND RDB$FIELD_NAME = 'QUANTITY')) THEN
        EXECUTE STATEMENT 'ALTER TABLE S_EGAIS_INFORMS ADD QUANTITY NUMERIC(18,4)';
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'S_EGAIS_INFORMS' AND RDB$FIELD_NAME = 'TTN_NUMBER')) THEN
        EXECUTE STATEMENT 'ALTER TABLE S_EGAIS_INFORMS ADD TTN_NUMBER VARCHAR(50)';
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'S_EGAIS_INFORMS' AND RDB$FIELD_NAME = 'TTN_DATE')) THEN
        EXECUTE STATEMENT 'ALTER TABLE S_EGAIS_INFORMS ADD TTN_DATE DATE';
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'S_EGAIS_INFORMS' AND RDB$FIELD_NAME = 'EGAIS_FIX_DATE')) THEN
        EXECUTE STATEMENT 'ALTER TABLE S_EGAIS_INFORMS ADD EGAIS_FIX_DATE DATE';
END^

SET TERM ; ^

COMMIT;
