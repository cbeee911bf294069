/* Queries to EGAIS about certificates and marks: the Form A answers stored on the
   certificates, and the marks of a mark-code query document.

   Each column is added only when the table lacks it: other documents (the charge-on
   acts) read the same certificate columns, and whichever script comes first adds them. */

SET TERM ^ ;

EXECUTE BLOCK AS
BEGIN
    /* A mark-code query asks for each line's excise mark by its type, rank and number. */
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'RG_EGAIS_DOC_TABLE' AND RDB$FIELD_NAME = 'FSM_AM_MARK')) THEN
        EXECUTE STATEMENT 'ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_MARK VARCHAR(255)';
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'RG_EGAIS_DOC_TABLE' AND RDB$FIELD_NAME = 'FSM_AM_TYPE')) THEN
        EXECUTE STATEMENT 'ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_TYPE VARCHAR(5)';
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'RG_EGAIS_DOC_TABLE' AND RDB$FIELD_NAME = 'FSM_AM_RANK')) THEN
        EXECUTE STATEMENT 'ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_RANK VARCHAR(5)';
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                   WHERE RDB$RELATION_NAME = 'RG_EGAIS_DOC_TABLE' AND RDB$FIELD_NAME = 'FSM_AM_NUMBER')) THEN
        EXECUTE STATEMENT 'ALTER TABLE RG_EGAIS_DOC_TABLE ADD FSM_AM_NUMBER VARCHAR(9)';
END^

SET TERM ; ^

COMMIT;
