#pragma once

#include "app/FrmStart.h"
#include "doctor/Diagnosis.h"

// Why start-up opened no adapter, said in the box the user sees: the connection doctor looks at
// the machine and names what stops the adapter the updater prefers and what fixes it.
namespace halvenmark {

// The box for that problem: which adapter, what stops it, what fixes it, and where the doctor is
// (its name on Linux, its Start menu entry on Windows).
StartupBox adapterTroubleBox(const doctor::Problem& problem, bool windows);

}  // namespace halvenmark
