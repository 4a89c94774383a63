#pragma once

#include "localdatabase/localdatabase.h"

class QSqlDatabase;

// The reference database's patches (table db_patches), which take a local
// file of an earlier version up to the reference's, keeping its rows.
namespace PatchChain {

// Raises *oldVersion of the file open as old along the chain found in ref,
// one patch at a time, each with the version it raises the file to as one
// transaction. Stops where no patch continues the chain; false when a patch
// fails (it is rolled back) or does not raise the version.
bool apply(QSqlDatabase *ref, QSqlDatabase *old, int *oldVersion, int refVersion);

// Test-only: see LocalDatabase::setPatchStepHook.
void setStepHook(LocalDatabase::PatchStepHook hook);

}
