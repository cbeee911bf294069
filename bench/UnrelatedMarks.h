#pragma once
// Excise marks of lines of other documents, for the benches that show a document's cost
// does not grow with the marks table.
#include <string>

namespace qorbench {

// An isql script adding `count` marks (IDs from 1000001, four to a line from 1000000 on),
// or nothing for 0.
inline std::string UnrelatedMarksSql(int count) {
    if (count == 0) return "";
    return R"(
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= )" +
           std::to_string(count) + R"() DO
  BEGIN
    INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE)
      VALUES (1000000 + :I, 1000000 + :I / 4, RPAD(:I, 150, 'C'));
    I = I + 1;
  END
END^
SET TERM ; ^
)";
}

}  // namespace qorbench
