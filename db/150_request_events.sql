/* The database event that wakes the job serving a request at its commit, instead of at
   the service's next cycle: QOR_REQUEST_<REQUEST_TYPE> for a new request and for one
   reopened (COMPLETE_FLAG from 1 back to anything else). Without this trigger the
   requests are served at the cycle, as before. */
SET TERM ^ ;

CREATE TRIGGER S_EGAIS_REQUEST_AIU_EVENT FOR S_EGAIS_REQUEST
ACTIVE AFTER INSERT OR UPDATE POSITION 20
AS
DECLARE VARIABLE EVENT_NAME VARCHAR(40);
BEGIN
    IF (COALESCE(NEW.COMPLETE_FLAG, 0) = 1) THEN EXIT;
    IF (UPDATING) THEN
    BEGIN
        IF (COALESCE(OLD.COMPLETE_FLAG, 0) <> 1) THEN EXIT;
    END
    EVENT_NAME = 'QOR_REQUEST_' || NEW.REQUEST_TYPE;
    POST_EVENT EVENT_NAME;
END^

SET TERM ; ^

COMMIT;
