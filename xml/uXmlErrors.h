#pragma once
// Collecting libxml2's errors instead of letting them reach standard error: a collector
// takes the first error of one call, and a guard routes the thread's fall-back error
// channel to it while it lives. For code that drives libxml2 itself (a text reader, a
// parser of its own) beside the DOM.
#include <libxml/xmlerror.h>

#include <string>

// Collects the first error that libxml2 reports during one call, so that nothing
// reaches stderr and each call sees only its own errors.
struct TXmlErrorCollector {
    bool bHas = false;
    int iCode = 0;
    std::string sMessage;
    int iLine = 0;
    int iColumn = 0;

    void Take(const xmlError* error);
    static void Handler(void* userData, xmlErrorPtr error);
};

// Routes the thread's fall-back libxml2 error channel to a collector for its lifetime.
class TXmlErrorGuard {
public:
    explicit TXmlErrorGuard(TXmlErrorCollector& collector);
    ~TXmlErrorGuard();
    TXmlErrorGuard(const TXmlErrorGuard&) = delete;
    TXmlErrorGuard& operator=(const TXmlErrorGuard&) = delete;

private:
    xmlStructuredErrorFunc FPrevious;
    void* FPreviousContext;
};
