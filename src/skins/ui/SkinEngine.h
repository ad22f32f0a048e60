#pragma once
// The skin engine: puts a skin on the whole application at once. The skin's palette becomes the
// application palette and its style sheet the application style sheet, so every window that is
// open is re-skinned immediately and every window created later is born in the skin. Under a skin
// the widgets are drawn by the Fusion style, which follows the palette in every control on every
// platform (the native Windows style would keep some controls light under a dark palette); the
// designed look is the platform's own style and palette with no style sheet.
//
// Qt stops passing fonts down to controls that are created inside a container while a style
// sheet is in force, so the engine gives such a control its container's font when it is first
// polished: windows built under a skin keep the fonts they were designed with.
//
// All functions run on the user-interface thread and need a QApplication.
#include <QString>

#include "skins/Skin.h"

class QApplication;

namespace qm {

// Re-skins every window with `skin`.
void ApplySkin(QApplication &app, const Skin &skin);

// Built-in skin `index` (0 to 22) on every window; any other index puts back the designed look
// (which is what a run has before any skin is applied).
void ApplyBuiltInSkin(int index);

// The look without any skin: the style, palette and (empty) style sheet that were in force before
// the first skin was applied. Does nothing when no skin was ever applied.
void RestoreDesignedLook(QApplication &app);

// The built-in skin in force, or -1 for the designed look or a skin from a file.
int AppliedBuiltInSkin();

// True when Qt can parse `sheet` (an empty one included). Qt ignores a style sheet it cannot
// parse as a whole and only warns, so a skin file is tried out with this before it is applied.
bool StyleSheetParses(const QString &sheet);

}  // namespace qm
