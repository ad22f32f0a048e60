#pragma once
// A skin: what the program's windows look like. It is a palette (the colours every control is
// drawn in) plus a Qt style sheet (borders, focus marks, hover and pressed states). A skin never
// sets fonts, sizes or margins that would move or shrink a control: the windows keep their own
// fonts and their designed, fixed geometry under every skin.
#include <QPalette>
#include <QString>

namespace qm {

struct Skin {
  QString name;
  QPalette palette;
  QString styleSheet;
};

// The built-in skins are numbered 0 to kBuiltInSkinCount - 1.
inline constexpr int kBuiltInSkinCount = 23;
// The skin a first run uses (the options file's default).
inline constexpr int kDefaultSkinIndex = 20;

constexpr bool IsBuiltInSkinIndex(int index) {
  return index >= 0 && index < kBuiltInSkinCount;
}

// The palette roles a skin sets, with the names skin files use for them: every role of QPalette
// except NoRole.
struct PaletteRoleName {
  QPalette::ColorRole role;
  const char *name;
};
inline constexpr PaletteRoleName kPaletteRoleNames[] = {
    {QPalette::Window, "Window"},
    {QPalette::WindowText, "WindowText"},
    {QPalette::Base, "Base"},
    {QPalette::AlternateBase, "AlternateBase"},
    {QPalette::Text, "Text"},
    {QPalette::PlaceholderText, "PlaceholderText"},
    {QPalette::Button, "Button"},
    {QPalette::ButtonText, "ButtonText"},
    {QPalette::BrightText, "BrightText"},
    {QPalette::Light, "Light"},
    {QPalette::Midlight, "Midlight"},
    {QPalette::Mid, "Mid"},
    {QPalette::Dark, "Dark"},
    {QPalette::Shadow, "Shadow"},
    {QPalette::Highlight, "Highlight"},
    {QPalette::HighlightedText, "HighlightedText"},
    {QPalette::Link, "Link"},
    {QPalette::LinkVisited, "LinkVisited"},
    {QPalette::ToolTipBase, "ToolTipBase"},
    {QPalette::ToolTipText, "ToolTipText"},
};

}  // namespace qm
