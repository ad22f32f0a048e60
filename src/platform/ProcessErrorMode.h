#pragma once
// How the system treats the program's hard errors.

namespace qm {

// Called first thing at start-up. On Windows, a missing disk, an unreadable medium or a crash
// then reach the program as errors instead of stopping it behind a system message box
// (SetErrorMode with SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX).
// Nothing to do on POSIX.
void SetQuietProcessErrorMode();

}  // namespace qm
