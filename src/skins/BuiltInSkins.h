#pragma once
// The 23 skins compiled into the program, numbered 0 to 22: eleven light ones (0-10), nine dark
// ones (11-19), the default "经典蓝" (20) and two of high contrast, light (21) and dark (22).
// Each has an accent of its own. All are made from one set of rules, so that every skin styles
// the same controls and states:
// - text against its background (window, input fields, buttons, selections, and buttons when
//   hovered or pressed) has a contrast ratio of at least 4.5;
// - the keyboard focus is marked on every kind of control by a border in the focus colour, which
//   has a contrast ratio of at least 3 against the window, the input fields and the plain border;
// - borders and paddings leave every control's text area at least as large as the plain style
//   gives it, and no font, size or margin is set.
#include <vector>

#include "skins/Skin.h"

namespace qm {

// All built-in skins, index = position. Built once, on first use.
const std::vector<Skin> &BuiltInSkins();

// The skin at `index`, or nullptr when the index is not a built-in skin's.
const Skin *BuiltInSkin(int index);

// True for the dark skins (light text on dark backgrounds).
bool IsDarkBuiltInSkin(int index);

}  // namespace qm
