#pragma once
// The errors by which a job's work says how a run or a request ends; every layer below
// the jobs may raise them.
#include "Exception.h"

// Raised only to abort a run (time limit or stop request).
QOR_DECLARE_EXCEPTION(EQorJobAbort, Exception)
// A job's own failure.
QOR_DECLARE_EXCEPTION(EQorJobException, Exception)
// A request that cannot, or need not, be carried out now.
QOR_DECLARE_EXCEPTION(EEmptyException, Exception)
