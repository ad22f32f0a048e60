#include "platform/ProcessErrorMode.h"

namespace qm {

void SetQuietProcessErrorMode() {}

}  // namespace qm
