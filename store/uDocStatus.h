#pragma once
// The codes of a document header in RG_EGAIS_DOC_HEAD, which the back office reads:
// STATUS, where the document stands with EGAIS, UTM_DOC_TYPE, the kind of document, and
// ACT_STATUS, how a received waybill is answered. A code means what the document's road makes of
// it, so a few codes have two names; the code is what the database keeps, never the name.

// RG_EGAIS_DOC_HEAD.STATUS
namespace docstatus {
inline constexpr int kRejected = -1;   // EGAIS or the other side rejected it
inline constexpr int kSendFailed = 0;  // sending a waybill or an act failed
// Our waybill went, waiting for EGAIS's ticket; sending a withdrawal of it failed.
inline constexpr int kWaybillSent = 1;
// A waybill we received, with no act on it gone (a failed act leaves it so).
inline constexpr int kWaybillReceived = 1;
inline constexpr int kActSent = 2;  // an act, a transfer or a mark-code act went
// Our waybill's first ticket accepted it: the sent state plus one accepted step.
inline constexpr int kWaybillRegistered = 2;
inline constexpr int kAccepted = 3;           // EGAIS accepted an act, or a waybill confirmed
inline constexpr int kWaybillConfirmed = 4;   // the waybill was confirmed without differences
inline constexpr int kWaybillWithdrawn = 5;   // a waybill's posting was withdrawn
inline constexpr int kWaybillRefused = 5;     // the other side's act rejected our waybill
inline constexpr int kWithdrawalSent = 6;     // a withdrawal or a repeal went
inline constexpr int kHeldForWithdrawal = 7;  // not sent: a withdrawal of it is queued
inline constexpr int kActWithdrawn = 7;       // an act's withdrawal or repeal was accepted
}  // namespace docstatus

// RG_EGAIS_DOC_HEAD.UTM_DOC_TYPE: the kind of document a header holds.
namespace doctype {
inline constexpr int kIncomingWaybill = 0;  // a supplier's waybill
inline constexpr int kOutgoingWaybill = 1;  // our waybill
inline constexpr int kChargeOnAct = 2;
inline constexpr int kWriteOffAct = 3;
inline constexpr int kIncomingReturn = 4;  // a waybill to us of the type WBReturnFromMe
inline constexpr int kPartnersAct = 6;     // a partner's act about one of our waybills
inline constexpr int kOutgoingReturn = 7;  // our return to the supplier (WBReturnFromMe)
inline constexpr int kTransferToShop = 8;
inline constexpr int kTransferFromShop = 9;
inline constexpr int kMarkRest = 13;  // the marks EGAIS holds under a Form B
}  // namespace doctype

// RG_EGAIS_DOC_HEAD.ACT_STATUS of a received waybill: what the reception act says.
namespace actstatus {
inline constexpr int kRejected = -1;
inline constexpr int kWithDifferences = 0;
inline constexpr int kNotAnswered =
    0;  // a waybill just stored; its act would be one of differences
inline constexpr int kAccepted = 1;
}  // namespace actstatus
