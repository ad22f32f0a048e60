/*
 * Maps each connection state to the status bar's text and colour; only the occupied text changes
 * with the language index.
 */
#include "link/ConnectionStatus.h"

#include "platform/Language.h"

namespace qm {

ConnectionStatus StatusFor(ConnectionState state, int languageIndex) {
  switch (state) {
    case ConnectionState::Connected:
      return {"仪器已连接", kStatusGreen};
    case ConnectionState::Occupied:
      return {PickByLanguage("仪器已被占用", "儀器已被佔用", "Device already in using", languageIndex),
              kStatusRed};
    // Breaks out to the red "not connected" line after the switch.
    case ConnectionState::NotConnected:
      break;
  }
  return {"仪器未连接", kStatusRed};
}

}  // namespace qm
