/*
 * Builds the fixed list of built-in skins. Each Design goes through TonesFor, which sets the
 * family's base colours in HSL and lets DeriveCommon add the state colours and hold text and
 * outlines to a contrast against their backgrounds. PaletteFor and SheetFor turn the same Tones
 * into a QPalette and a style sheet. BuiltInSkins builds the list once and keeps it; skin indexes
 * follow the order of kDesigns, so IsDarkBuiltInSkin reads the family straight from the table
 * while BuiltInSkin returns entries of the built list.
 */
#include "skins/BuiltInSkins.h"

#include <QStringList>
#include <algorithm>
#include <utility>

#include "skins/SkinColours.h"

namespace qm {

namespace {

// Chooses the base lightnesses in TonesFor and whether the tones count as dark.
enum class Family { kLight, kDark, kHighContrastLight, kHighContrastDark };

// What sets one skin apart: its family, the hue and strength of the tint of its surfaces, and the
// hue and saturation of its accent (selection, focus, the selected tab, links).
struct Design {
  // Decoded with fromUtf8 when the skin is built, and used as the skin's name.
  const char *name;  // UTF-8
  Family family;
  double hue;  // degrees
  // Saturation of the surfaces, 0 to 1; light skins use 0.6 of it for the base and tint + 0.1 (at
  // most 0.35) for text.
  double tint;
  double accentHue;  // degrees
  // 0 to 1; shared by the accent, the focus colour and links.
  double accentSaturation;
};

// The position in this table is the skin index. The two high-contrast entries use fixed surface
// colours in TonesFor, so their hue and tint are not read; only their accent values count.
constexpr Design kDesigns[kBuiltInSkinCount] = {
    {"银灰", Family::kLight, 210, 0.06, 210, 0.30},
    {"天蓝", Family::kLight, 203, 0.40, 203, 0.80},
    {"湖青", Family::kLight, 185, 0.28, 186, 0.75},
    {"翠绿", Family::kLight, 140, 0.22, 145, 0.60},
    {"青柠", Family::kLight, 80, 0.28, 92, 0.60},
    {"琥珀", Family::kLight, 42, 0.40, 30, 0.90},
    {"珊瑚", Family::kLight, 12, 0.40, 6, 0.72},
    {"樱粉", Family::kLight, 340, 0.40, 334, 0.62},
    {"薰衣草", Family::kLight, 265, 0.28, 265, 0.50},
    {"沙岩", Family::kLight, 35, 0.22, 24, 0.50},
    {"石板", Family::kLight, 222, 0.14, 230, 0.48},
    {"石墨", Family::kDark, 210, 0.06, 206, 0.75},
    {"午夜蓝", Family::kDark, 222, 0.32, 214, 0.85},
    {"深海", Family::kDark, 195, 0.38, 178, 0.70},
    {"森林", Family::kDark, 150, 0.22, 130, 0.50},
    {"暮紫", Family::kDark, 270, 0.22, 280, 0.65},
    {"酒红", Family::kDark, 350, 0.28, 352, 0.70},
    {"咖啡", Family::kDark, 25, 0.22, 38, 0.85},
    {"炭橙", Family::kDark, 0, 0.00, 24, 0.95},
    {"极夜", Family::kDark, 228, 0.14, 165, 0.62},
    {"经典蓝", Family::kLight, 210, 0.10, 208, 0.90},
    {"高对比白", Family::kHighContrastLight, 0, 0, 20, 1.0},
    {"高对比黑", Family::kHighContrastDark, 0, 0, 185, 1.0},
};

// Every colour a skin uses, derived from its design.
struct Tones {
  // Set by the two dark families; it chooses the mixing amounts in DeriveCommon and the arrow
  // images in SheetFor.
  bool dark = false;
  QColor window, windowText, base, alternateBase, text, placeholder, button, buttonText;
  QColor border, indicator, highlight, highlightedText, focus, focusBase, link;
  QColor hover, pressed, tab, bar;
  QColor disabledText, disabledBase, disabledButton, disabledBorder;
};

// Qt's float HSL takes hue as a fraction of a turn, hence the division by 360; going through rgb()
// drops everything finer than 8 bits per channel.
QColor Hsl(double hueDegrees, double saturation, double lightness) {
  // Whole 8-bit channels, as the colours are written in style sheets and skin files.
  return QColor(QColor::fromHslF(static_cast<float>(hueDegrees / 360.0), static_cast<float>(saturation),
                                 static_cast<float>(lightness))
                    .rgb());
}

// The states and colours that follow from the surfaces, the text and the accent in any family.
void DeriveCommon(Tones &t, const QColor &accent) {
  // Hover and pressed are computed first because buttonText is then held to 4.6 against the plain,
  // hover and pressed button colours.
  t.hover = Mix(t.button, accent, t.dark ? 0.16 : 0.12);
  t.pressed = Mix(t.button, accent, t.dark ? 0.30 : 0.24);
  t.buttonText = WithContrast(t.buttonText, {t.button, t.hover, t.pressed}, 4.6);
  // The result goes to highlight, so the accent is the colour that moves, not the fixed
  // highlighted text.
  t.highlight = WithContrast(t.highlight, {t.highlightedText}, 4.6);
  // Focus is held to 3.1 against every surface a focus border can sit on, including tabs and the
  // border it replaces.
  t.focus = WithContrast(t.focus, {t.window, t.base, t.border, t.button, t.tab}, 3.1);
  // focusBase is computed before text, because text must then stay readable on focused fields too.
  t.focusBase = Mix(t.base, accent, t.dark ? 0.14 : 0.08);
  // Check boxes and radio buttons need an outline that stands out from the window on its own.
  t.indicator = WithContrast(t.border, {t.window, t.base}, 3.0);
  t.text = WithContrast(t.text, {t.base, t.alternateBase, t.focusBase}, 4.6);
  // windowText is checked against hover because tabs and menu items show it on the hover colour.
  t.windowText = WithContrast(t.windowText, {t.window, t.tab, t.bar, t.hover}, 4.6);
  t.link = WithContrast(t.link, {t.base, t.window}, 4.6);
  // Placeholder and disabled colours are mixed from the final, contrast-held text, which is why
  // they come last.
  t.placeholder = Mix(t.text, t.base, 0.45);
  t.disabledText = Mix(t.text, t.window, 0.55);
  // Disabled fields take the window colour, so they look sunk into it.
  t.disabledBase = t.window;
  t.disabledButton = Mix(t.button, t.window, 0.5);
  t.disabledBorder = Mix(t.border, t.window, 0.5);
}

// Light family, e.g. hue 203 with tint 0.40: window at lightness 0.94, base at 0.99 with
// saturation 0.24, buttons at 0.895 and tabs at 0.88, so surfaces step darker from fields to tabs.
Tones TonesFor(const Design &d) {
  Tones t;
  const double h = d.hue;
  const double s = d.tint;
  switch (d.family) {
    case Family::kLight: {
      const QColor accent = Hsl(d.accentHue, d.accentSaturation, 0.45);
      t.window = Hsl(h, s, 0.94);
      t.base = Hsl(h, s * 0.6, 0.99);
      t.alternateBase = Hsl(h, s, 0.965);
      t.button = Hsl(h, s, 0.895);
      t.tab = Hsl(h, s, 0.88);
      t.bar = Hsl(h, s, 0.91);
      // Text saturation is capped: tint 0.06 gives 0.16, tint 0.40 gives 0.35.
      t.text = t.windowText = t.buttonText = Hsl(h, std::min(0.35, s + 0.1), 0.12);
      t.border = Hsl(h, s * 0.8, 0.74);
      t.highlight = accent;
      t.highlightedText = QColor(0xff, 0xff, 0xff);
      t.focus = Hsl(d.accentHue, d.accentSaturation, 0.32);
      t.link = Hsl(d.accentHue, d.accentSaturation, 0.36);
      DeriveCommon(t, accent);
      break;
    }
    case Family::kDark: {
      // The accent is lighter here (0.60 against 0.45 on light skins) so it stands out on surfaces
      // between 0.11 and 0.235.
      const QColor accent = Hsl(d.accentHue, d.accentSaturation, 0.60);
      t.dark = true;
      t.window = Hsl(h, s, 0.16);
      t.base = Hsl(h, s, 0.11);
      t.alternateBase = Hsl(h, s, 0.135);
      t.button = Hsl(h, s, 0.235);
      t.tab = Hsl(h, s, 0.20);
      t.bar = Hsl(h, s, 0.13);
      // Text keeps only 0.4 of the tint, e.g. 0.32 becomes 0.128, so it reads as near-white.
      t.text = t.windowText = t.buttonText = Hsl(h, s * 0.4, 0.90);
      t.border = Hsl(h, s, 0.34);
      t.highlight = accent;
      // Selected text is a near-black of the surface hue, set on the light accent.
      t.highlightedText = Hsl(h, s, 0.07);
      t.focus = Hsl(d.accentHue, d.accentSaturation, 0.66);
      t.link = Hsl(d.accentHue, d.accentSaturation, 0.70);
      DeriveCommon(t, accent);
      break;
    }
    case Family::kHighContrastLight: {
      // The accent only feeds focus, hover, pressed and focusBase; highlight and links use the
      // fixed colours below.
      const QColor accent = Hsl(d.accentHue, d.accentSaturation, 0.38);
      t.window = t.base = t.alternateBase = t.bar = QColor(0xff, 0xff, 0xff);
      t.button = t.tab = QColor(0xf2, 0xf2, 0xf2);
      t.text = t.windowText = t.buttonText = QColor(0, 0, 0);
      t.border = QColor(0, 0, 0);
      t.highlight = QColor(0x00, 0x1f, 0x9e);
      t.highlightedText = QColor(0xff, 0xff, 0xff);
      t.focus = accent;
      t.link = QColor(0x00, 0x1f, 0x9e);
      DeriveCommon(t, accent);
      break;
    }
    case Family::kHighContrastDark: {
      // As in the light high-contrast case, the accent drives only focus and the hover, pressed
      // and focused-field shades.
      const QColor accent = Hsl(d.accentHue, d.accentSaturation, 0.45);
      t.dark = true;
      t.window = t.base = t.alternateBase = t.bar = QColor(0, 0, 0);
      t.button = t.tab = QColor(0x14, 0x14, 0x14);
      t.text = t.windowText = t.buttonText = QColor(0xff, 0xff, 0xff);
      t.border = QColor(0xff, 0xff, 0xff);
      t.highlight = QColor(0xff, 0xd8, 0x00);
      t.highlightedText = QColor(0, 0, 0);
      t.focus = accent;
      t.link = QColor(0xff, 0xd8, 0x00);
      DeriveCommon(t, accent);
      break;
    }
  }
  return t;
}

QPalette PaletteFor(const Tones &t) {
  // Bevel shades (light, midlight, mid, dark, shadow) as Qt derives them from the button colour.
  QPalette p(t.button, t.window);
  // Writes the role into all three groups; the Disabled overrides below must come after, or these
  // calls would undo them.
  const auto all = [&p](QPalette::ColorRole role, const QColor &c) {
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(g, role, c);
  };
  all(QPalette::Window, t.window);
  all(QPalette::WindowText, t.windowText);
  all(QPalette::Base, t.base);
  all(QPalette::AlternateBase, t.alternateBase);
  all(QPalette::Text, t.text);
  all(QPalette::PlaceholderText, t.placeholder);
  all(QPalette::Button, t.button);
  all(QPalette::ButtonText, t.buttonText);
  all(QPalette::BrightText, QColor(0xff, 0xff, 0xff));
  all(QPalette::Highlight, t.highlight);
  all(QPalette::HighlightedText, t.highlightedText);
  all(QPalette::Link, t.link);
  // Visited links sit 0.35 of the way toward the text colour.
  all(QPalette::LinkVisited, Mix(t.link, t.text, 0.35));
  all(QPalette::ToolTipBase, t.base);
  all(QPalette::ToolTipText, t.text);
  for (QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
    p.setColor(QPalette::Disabled, role, t.disabledText);
  p.setColor(QPalette::Disabled, QPalette::Base, t.disabledBase);
  p.setColor(QPalette::Disabled, QPalette::Button, t.disabledButton);
  // A disabled selection is half faded into the window.
  p.setColor(QPalette::Disabled, QPalette::Highlight, Mix(t.highlight, t.window, 0.5));
  // Whole 8-bit channels everywhere (Qt's derived shades are finer), and inactive windows alike
  // active ones.
  for (int r = 0; r < QPalette::NColorRoles; ++r) {
    const auto role = static_cast<QPalette::ColorRole>(r);
    if (role == QPalette::NoRole) continue;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Disabled})
      p.setColor(g, role, QColor(p.color(g, role).rgb()));
    // Copied after the Active group is rounded, so Inactive gets the rounded values as well, and
    // anything written to Inactive earlier is replaced.
    p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
  }
  return p;
}

// The style sheet of every built-in skin; @name@ stands for a colour of the skin's tones. Only
// colours, borders and paddings: the borders plus paddings of input fields and buttons equal the
// frame the plain style draws, and where the focus border is wider its padding is narrower by as
// much, so no control's text area shrinks and none changes size.
constexpr char kSheetTemplate[] =
    R"(QToolTip { color: @text@; background-color: @base@; border: 1px solid @border@; }

QLineEdit, QAbstractSpinBox, QComboBox, QPlainTextEdit, QTextEdit {
  color: @text@; background-color: @base@; border: 1px solid @border@;
  selection-color: @highlightedText@; selection-background-color: @highlight@;
}
QLineEdit, QAbstractSpinBox { padding: 0px; }
QComboBox { padding: 0px 0px 0px 2px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 18px; border: none; }
QComboBox::down-arrow { image: url(:/qm-skins/down-@arrow@.xpm); }
QComboBox::down-arrow:disabled { image: url(:/qm-skins/down-grey.xpm); }
QComboBox QAbstractItemView { color: @text@; background-color: @base@; border: 1px solid @border@;
  selection-color: @highlightedText@; selection-background-color: @highlight@; outline: 0px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 16px; border: none; background-color: transparent; }
QAbstractSpinBox::up-button { subcontrol-position: top right; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background-color: @hover@; }
QAbstractSpinBox::up-arrow { image: url(:/qm-skins/up-@arrow@.xpm); }
QAbstractSpinBox::down-arrow { image: url(:/qm-skins/down-@arrow@.xpm); }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/qm-skins/up-grey.xpm); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/qm-skins/down-grey.xpm); }
QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus {
  border-color: @focus@; background-color: @focusBase@;
}
QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {
  color: @disabledText@; background-color: @disabledBase@; border-color: @disabledBorder@;
}

QAbstractItemView { color: @text@; background-color: @base@; alternate-background-color: @alternateBase@;
  border: 1px solid @border@; gridline-color: @border@;
  selection-color: @highlightedText@; selection-background-color: @highlight@; }
QAbstractItemView:focus { border-color: @focus@; }
QAbstractItemView:disabled { color: @disabledText@; }
QHeaderView::section { color: @buttonText@; background-color: @button@; border: none;
  border-right: 1px solid @border@; border-bottom: 1px solid @border@; padding: 0px 4px; }
QTableCornerButton::section { background-color: @button@; border: none;
  border-right: 1px solid @border@; border-bottom: 1px solid @border@; }

QPushButton { color: @buttonText@; background-color: @button@; border: 1px solid @border@; border-radius: 3px; padding: 1px 6px; }
QPushButton:hover { background-color: @hover@; }
QPushButton:pressed, QPushButton:checked { background-color: @pressed@; }
QPushButton:default { border-color: @highlight@; }
QPushButton:focus { border: 2px solid @focus@; padding: 0px 5px; }
QPushButton:disabled { color: @disabledText@; background-color: @disabledButton@; border-color: @disabledBorder@; }

QCheckBox, QRadioButton { color: @windowText@; border: 1px solid transparent; border-radius: 2px; }
QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid @indicator@; background-color: @base@; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:checked { image: url(:/qm-skins/check-@arrow@.xpm); }
QCheckBox::indicator:indeterminate { image: url(:/qm-skins/dash-@arrow@.xpm); }
QRadioButton::indicator:checked { image: url(:/qm-skins/dot-@arrow@.xpm); }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: @disabledBorder@; background-color: @disabledBase@; }
QCheckBox::indicator:checked:disabled { image: url(:/qm-skins/check-grey.xpm); }
QCheckBox::indicator:indeterminate:disabled { image: url(:/qm-skins/dash-grey.xpm); }
QRadioButton::indicator:checked:disabled { image: url(:/qm-skins/dot-grey.xpm); }
QCheckBox:focus, QRadioButton:focus { border-color: @focus@; }
QCheckBox:disabled, QRadioButton:disabled { color: @disabledText@; }

QTabWidget::pane { border: 1px solid @border@; top: -1px; }
QTabBar::tab { color: @windowText@; background-color: @tab@; border: 1px solid @border@; border-bottom: none;
  border-top-left-radius: 3px; border-top-right-radius: 3px; min-height: 20px; padding: 0px 12px; margin-right: 2px; }
QTabBar::tab:hover { background-color: @hover@; }
QTabBar::tab:selected { background-color: @window@; border-top-color: @highlight@; }
QTabBar::tab:focus { border-color: @focus@; border-left-width: 2px; border-right-width: 2px; padding: 0px 11px; }
QTabBar::tab:disabled { color: @disabledText@; }

QMenuBar { color: @windowText@; background-color: @bar@; }
QMenuBar::item { color: @windowText@; background-color: transparent; padding: 3px 8px; }
QMenuBar::item:selected, QMenuBar::item:pressed { color: @highlightedText@; background-color: @highlight@; }
QMenuBar::item:disabled { color: @disabledText@; }
QMenu { color: @text@; background-color: @base@; border: 1px solid @border@; padding: 2px 0px; }
QMenu::item { background-color: transparent; padding: 4px 24px 4px 24px; }
QMenu::item:selected { color: @highlightedText@; background-color: @highlight@; }
QMenu::item:disabled { color: @disabledText@; }
QMenu::separator { height: 1px; background-color: @border@; margin: 3px 8px; }

QStatusBar { color: @windowText@; background-color: @bar@; }
QStatusBar::item { border: none; }
)";

// Every placeholder is closed by @ on both sides, so replacing "@text@" leaves "@disabledText@"
// and "@windowText@" intact and the order of this list does not matter. A placeholder missing from
// the list would stay in the sheet as plain text.
QString SheetFor(const Tones &t) {
  const std::pair<const char *, QColor> colours[] = {
      {"window", t.window},
      {"windowText", t.windowText},
      {"base", t.base},
      {"alternateBase", t.alternateBase},
      {"text", t.text},
      {"button", t.button},
      {"buttonText", t.buttonText},
      {"border", t.border},
      {"indicator", t.indicator},
      {"highlight", t.highlight},
      {"highlightedText", t.highlightedText},
      {"focus", t.focus},
      {"focusBase", t.focusBase},
      {"hover", t.hover},
      {"pressed", t.pressed},
      {"tab", t.tab},
      {"bar", t.bar},
      {"disabledText", t.disabledText},
      {"disabledBase", t.disabledBase},
      {"disabledButton", t.disabledButton},
      {"disabledBorder", t.disabledBorder},
  };
  // The template is plain ASCII, so Latin-1 decoding keeps it unchanged.
  QString sheet = QString::fromLatin1(kSheetTemplate);
  for (const auto &[name, colour] : colours)
    sheet.replace(u'@' + QLatin1String(name) + u'@', HexColour(colour));
  // Arrows of combo and spin boxes and check marks: dark on light skins, light on dark ones.
  sheet.replace(QStringLiteral("@arrow@"), t.dark ? QStringLiteral("light") : QStringLiteral("dark"));
  return sheet;
}

// Builds one Skin per entry of kDesigns, in table order, so list positions match the indexes used
// by BuiltInSkin and IsDarkBuiltInSkin.
std::vector<Skin> MakeBuiltInSkins() {
  std::vector<Skin> skins;
  skins.reserve(kBuiltInSkinCount);
  for (const Design &d : kDesigns) {
    const Tones t = TonesFor(d);
    skins.push_back({QString::fromUtf8(d.name), PaletteFor(t), SheetFor(t)});
  }
  return skins;
}

}  // namespace

const std::vector<Skin> &BuiltInSkins() {
  // Built on the first call; C++ makes that initialisation happen once even under concurrent first
  // calls, and the returned reference stays valid for the rest of the program.
  static const std::vector<Skin> skins = MakeBuiltInSkins();
  return skins;
}

const Skin *BuiltInSkin(int index) {
  // Null when IsBuiltInSkinIndex rejects the index; otherwise a pointer into the list that lives
  // for the whole program.
  return IsBuiltInSkinIndex(index) ? &BuiltInSkins()[static_cast<size_t>(index)] : nullptr;
}

bool IsDarkBuiltInSkin(int index) {
  if (!IsBuiltInSkinIndex(index)) return false;
  // Reads the family from the table directly, so asking this does not build the palettes and
  // sheets.
  const Family f = kDesigns[index].family;
  return f == Family::kDark || f == Family::kHighContrastDark;
}

}  // namespace qm
