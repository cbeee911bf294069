/*
 * Handles TTNHISTORYF2REG documents without storing anything from them: Handle reports every
 * document as stored, and OnError decides for each error whether only the current document is
 * skipped or the whole run ends. Selection takes its kinds from the single entry of
 * TtnHistoryPaths. The fetch hooks only log.
 */
#include "uTtnHistoryReader.h"

#include "uHttpClient.h"
#include "uLogger.h"
#include "uXml.h"

TIncomingSelection TTtnHistoryReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = TtnHistoryPaths().front().Kinds;
    return selection;
}

THandled TTtnHistoryReader::Handle(const TIncomingDocument&, TDbTransaction&) {
    // Nothing is read from the document, so reporting it as stored is what lets the base reader
    // archive it and mark its address.
    return THandled::Stored;
}

TOnError TTtnHistoryReader::OnError(const std::exception& e) const {
    // Job, HTTP protocol and XML errors concern one document only, so the reader skips that
    // document and goes on with the others.
    const bool bDocumentsOwn = dynamic_cast<const EQorJobException*>(&e) ||
                               dynamic_cast<const EHttpProtocolException*>(&e) ||
                               dynamic_cast<const EXmlException*>(&e);
    return bDocumentsOwn ? TOnError::SkipDocument : TOnError::EndRun;
}

void TTtnHistoryReader::Fetching(const std::string& url) {
    Logger().Error("TWithdrawSendedWaybillJob: загружаем " + url);
}

void TTtnHistoryReader::FetchFailed(const std::string&, const EHttpProtocolException& e) {
    Logger().Debug(Job().ClassName(), e);
}
