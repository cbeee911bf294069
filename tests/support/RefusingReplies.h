#pragma once
// A database that refuses a reply: that of a request whose REQUEST_DATA is "fail-reply", as
// extra SQL of a test's database, for the tests of what a failed reply does to the CRPT
// tasks in the service and in the companion program.

namespace qortest {

inline constexpr const char* kRefusingReplies = R"(
CREATE EXCEPTION E_REPLY_REFUSED 'the reply is refused';
SET TERM ^ ;
CREATE TRIGGER S_EGAIS_REPLY_REFUSE FOR S_EGAIS_REPLY ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
    IF (EXISTS (SELECT 1 FROM S_EGAIS_REQUEST WHERE ID = NEW.REQUEST_ID
                AND REQUEST_DATA = 'fail-reply')) THEN EXCEPTION E_REPLY_REFUSED;
END^
SET TERM ; ^
)";

}  // namespace qortest
