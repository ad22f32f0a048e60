#pragma once
// Every text a window can show, paired with what it is drawn on, in the colours the widgets are
// really drawn in: their palettes after the style (and a skin's style sheet) has polished them,
// the items' own colours in lists and tables, and colours written into rich text. A test holds
// each pair to a contrast ratio.
//
// Disabled controls may be dim, except where the window gave them a disabled text colour of its
// own (one that differs from the application's): that says their values are meant to be read.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <optional>
#include <string>
#include <vector>

#include "skins/SkinColours.h"

namespace qmtest {

struct TextOnBackground {
  std::string where;  // widget path and what text
  QColor text;
  QColor background;
  double Ratio() const { return qm::ContrastRatio(text, background); }
};

namespace contrast_detail {

inline std::string PathOf(const QWidget *w) {
  std::string path;
  for (const QWidget *p = w; p; p = p->parentWidget()) {
    const QString name =
        p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
    path = name.toStdString() + (path.empty() ? "" : "/" + path);
    if (p->isWindow()) break;
  }
  return path;
}

// What a widget without a background of its own is drawn on: the nearest of itself and its
// ancestors that fills its background (a window, a scroll area's viewport, a filled panel, a
// status bar, a widget a style sheet gives a background).
inline QColor BackgroundBehind(const QWidget *w, QPalette::ColorGroup group) {
  for (const QWidget *p = w; p; p = p->parentWidget()) {
    const bool viewport = p->parentWidget() && qobject_cast<const QAbstractScrollArea *>(p->parentWidget()) &&
                          static_cast<const QAbstractScrollArea *>(p->parentWidget())->viewport() == p;
    if (p->isWindow() || p->autoFillBackground() || viewport || p->testAttribute(Qt::WA_StyledBackground) ||
        qobject_cast<const QStatusBar *>(p))
      return p->palette().color(group, p->backgroundRole());
  }
  return w->palette().color(group, w->backgroundRole());
}

inline std::optional<QColor> ColourOf(const QVariant &v) {
  if (!v.isValid()) return std::nullopt;
  if (v.userType() == QMetaType::QColor) return v.value<QColor>();
  if (v.userType() == QMetaType::QBrush) {
    const QBrush brush = v.value<QBrush>();
    if (brush.style() == Qt::NoBrush) return std::nullopt;
    return brush.color();
  }
  return std::nullopt;
}

// Colours written into rich text: style="color: …" and <font color="…">.
inline std::vector<QColor> RichTextColours(const QString &text) {
  static const QRegularExpression colour(
      QStringLiteral("(?:color\\s*:\\s*|color\\s*=\\s*[\"']?)(#[0-9a-fA-F]{3,8}|[a-zA-Z]+)"));
  std::vector<QColor> colours;
  for (auto it = colour.globalMatch(text); it.hasNext();) {
    const QColor c = QColor::fromString(it.next().captured(1));
    if (c.isValid()) colours.push_back(c);
  }
  return colours;
}

}  // namespace contrast_detail

// Whether a disabled widget's text must stay readable (see above).
inline bool MeantToBeReadWhenDisabled(const QWidget *w) {
  const QPalette app = QApplication::palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    if (w->palette().color(QPalette::Disabled, role) != app.color(QPalette::Disabled, role)) return true;
  return false;
}

// The pairs of one widget (not its children) in one colour group.
inline void AddTextsOf(QWidget *w, QPalette::ColorGroup group, std::vector<TextOnBackground> &out) {
  using namespace contrast_detail;
  const QPalette &p = w->palette();
  const std::string where = PathOf(w);
  const auto add = [&](const char *what, const QColor &text, const QColor &background) {
    out.push_back({where + " [" + what + ", group " + std::to_string(group) + "]", text, background});
  };
  const auto role = [&](QPalette::ColorRole r) { return p.color(group, r); };

  if (auto *header = qobject_cast<QHeaderView *>(w)) {
    add("header", role(QPalette::ButtonText), role(QPalette::Button));
    (void)header;
    return;
  }
  if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
    add("item", role(QPalette::Text), role(QPalette::Base));
    add("selected item", role(QPalette::HighlightedText), role(QPalette::Highlight));
    if (view->alternatingRowColors())
      add("alternate item", role(QPalette::Text), role(QPalette::AlternateBase));
    QAbstractItemModel *model = view->model();
    if (!model) return;
    const int rows = std::min(model->rowCount(view->rootIndex()), 200);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < model->columnCount(view->rootIndex()); ++c) {
        const QModelIndex index = model->index(r, c, view->rootIndex());
        const std::optional<QColor> fg = ColourOf(index.data(Qt::ForegroundRole));
        const std::optional<QColor> bg = ColourOf(index.data(Qt::BackgroundRole));
        if (!fg && !bg) continue;  // in the list's own colours, checked above
        const QColor plainBg =
            view->alternatingRowColors() && r % 2 ? role(QPalette::AlternateBase) : role(QPalette::Base);
        const std::string cell = "row " + std::to_string(r) + " column " + std::to_string(c);
        out.push_back({where + " [" + cell + ", group " + std::to_string(group) + "]",
                       fg.value_or(role(QPalette::Text)), bg.value_or(plainBg)});
      }
    }
    return;
  }
  if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
    add("caption", p.color(group, w->foregroundRole()), BackgroundBehind(w, group));
    return;
  }
  if (qobject_cast<QAbstractButton *>(w)) {
    add("button", role(QPalette::ButtonText), role(QPalette::Button));
    return;
  }
  if (qobject_cast<QComboBox *>(w)) {
    add("field", role(QPalette::Text), role(QPalette::Base));
    add("button face", role(QPalette::ButtonText), role(QPalette::Button));
    return;
  }
  if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTextEdit *>(w) ||
      qobject_cast<QPlainTextEdit *>(w)) {
    add("field", role(QPalette::Text), role(QPalette::Base));
    return;
  }
  if (qobject_cast<QMenu *>(w) || qobject_cast<QMenuBar *>(w)) {
    add("menu", p.color(group, w->foregroundRole()), p.color(group, w->backgroundRole()));
    add("selected menu item", role(QPalette::HighlightedText), role(QPalette::Highlight));
    return;
  }
  if (qobject_cast<QProgressBar *>(w)) {
    add("bar text", role(QPalette::Text), role(QPalette::Base));
    add("bar text on the chunk", role(QPalette::HighlightedText), role(QPalette::Highlight));
    return;
  }
  const QColor behind = BackgroundBehind(w, group);
  if (auto *label = qobject_cast<QLabel *>(w)) {
    add("text", p.color(group, w->foregroundRole()), behind);
    for (const QColor &c : RichTextColours(label->text())) add("rich text colour", c, behind);
    return;
  }
  // Any other widget (panels, tab bars, pages, widgets that paint text themselves): its text
  // colour on what it stands on.
  add("window text", p.color(group, w->foregroundRole()), behind);
}

// The pairs of `window` and every widget inside it (pop-ups included, shown or not).
inline std::vector<TextOnBackground> TextsOf(QWidget &window) {
  std::vector<TextOnBackground> out;
  QList<QWidget *> widgets = window.findChildren<QWidget *>();
  widgets.prepend(&window);
  for (QWidget *w : widgets) {
    w->ensurePolished();
    // A widget's own style sheet is drawn in the colours it gives, but the palette it leaves on
    // the widget can lag behind the application's skin changes until the widget is polished again.
    if (!w->styleSheet().isEmpty()) {
      w->style()->unpolish(w);
      w->style()->polish(w);
    }
    if (w->isEnabled()) {
      for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) AddTextsOf(w, g, out);
    } else if (MeantToBeReadWhenDisabled(w)) {
      AddTextsOf(w, QPalette::Disabled, out);
    }
  }
  return out;
}

// "where: #text on #background (ratio)" for each pair below `ratio`; empty when all pass.
inline std::vector<std::string> TextsBelow(const std::vector<TextOnBackground> &texts, double ratio) {
  std::vector<std::string> failures;
  for (const TextOnBackground &t : texts) {
    if (t.Ratio() >= ratio) continue;
    failures.push_back(t.where + ": " + t.text.name().toStdString() + " on " +
                       t.background.name().toStdString() + " (" + std::to_string(t.Ratio()).substr(0, 4) +
                       ")");
  }
  return failures;
}

}  // namespace qmtest
