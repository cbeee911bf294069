#pragma once
// The request types of S_EGAIS_REQUEST (REQUEST_TYPE, and REPLY_TYPE of their replies).
// The values are shared with the back office and fixed; 0 to 16 carry the names of the
// operation types, the others are named in the same style after what they ask for.
enum TRequestType : int {
    otSendCheque = 0,
    otGetCounterpart = 1,  // the partner query by INN
    otSendDocs = 2,
    otGetDocByLink = 3,
    otGetProductList = 4,  // the products of a producer INN
    otGetAlcDocByLink = 5,
    otSendTtn = 6,  // a waybill
    otGetTtn = 7,
    otSendAct = 8,  // the reception act of a supplier's waybill
    otGetAct = 9,
    otConfirmAct = 10,  // a partner's act about our waybill, confirmed
    otRejectAct = 11,   // the same, rejected
    otGetRest = 12,
    otGetFormA = 13,
    otGetFormB = 14,
    otGetDirect = 15,
    otGetTicket = 16,  // a ticket; also the reply type of a reception act that failed
    otChargeOn = 17,
    otGetProductByCode = 18,
    otWriteOff = 19,
    otWithdrawTtn = 20,
    otGetRests = 21,  // the warehouse's rests
    otRepeal = 22,    // of a registered waybill or charge-on act
    otRepealWriteOff = 23,
    otGetShopRests = 24,
    otTransferToShop = 25,
    otTransferFromShop = 26,
    otChargeOnShop = 27,
    otWriteOffShop = 28,
    otResendTtn = 29,  // asks EGAIS to send a waybill again
    otSetTtnVersion1 = 30,
    otSetTtnVersion2 = 31,
    otSetTtnVersion3 = 32,
    otFixMarks = 33,
    otUnFixMarks = 34,
    otGetMarkCodes = 35,
    otGetMarkRest = 36,
    otSetTtnVersion4 = 37,
    otCardSync = 38,  // a discount-card movement for the card service
    otCrptCertificates = 50,
    otCrptSign = 52,
    otCrptUnknown = 53,  // answered "Неизвестный тип запроса."
};
