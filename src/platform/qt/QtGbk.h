#pragma once
// GBK for the windows: the core's GBK bytes to and from QString (see platform/Gbk.h for the rules).
#include <QString>
#include <string>
#include <string_view>

#include "platform/Gbk.h"

namespace qm {

std::string ToGbk(const QString &text);
QString FromGbk(std::string_view bytes);

}  // namespace qm
