#pragma once
// The reader of EGAIS's answers to Form A queries ("ReplyForm1"): the certificate's
// bottling date, fixation in EGAIS, primary shipping document, shipper, product and
// quantity land on its S_EGAIS_INFORMS rows of type "A" (a row is made for a
// certificate not known yet), the shipper and the producer in the counterparty table
// and the producer on the product. Answers are stored whatever organisation they were
// addressed to.
#include <string>

#include "uIncomingReader.h"

class TFormAReader : public TIncomingReader {
public:
    explicit TFormAReader(TQorJob& job) : TIncomingReader(job) {}

    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    void Fetching(const std::string& url) override;
};
