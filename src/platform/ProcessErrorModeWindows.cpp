#include <windows.h>

#include "platform/ProcessErrorMode.h"

namespace qm {

void SetQuietProcessErrorMode() {
  // Keep what was set before (a parent's mode is inherited) and add ours.
  const UINT previous = SetErrorMode(0);
  SetErrorMode(previous | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

}  // namespace qm
