#pragma once
// Reads the answers to Form A queries from the UTM (TFormAReader) whenever its list has
// news.
#include "uQorJob.h"

class TIncomingFormAJob : public TQorJob {
public:
    const char* ClassName() const override { return "TIncomingFormAJob"; }
    void DoJob() override;
};
