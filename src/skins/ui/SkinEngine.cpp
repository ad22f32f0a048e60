#include "skins/ui/SkinEngine.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <atomic>
#include <optional>

#include "skins/BuiltInSkins.h"
#include "skins/SkinColours.h"

namespace qm {

namespace {

constexpr char kSkinnedStyle[] = "Fusion";
// The contrast below which a window's designed text colour gives way (see ReadableTextColour).
constexpr double kSkinTextContrast = 4.5;
constexpr double kDesignedLookContrast = 3.0;

// What the application looked like before the first skin; kept for RestoreDesignedLook.
struct DesignedLook {
  QString styleName;
  QPalette palette;
};

struct EngineState {
  std::optional<DesignedLook> designed;
  int builtInIndex = -1;
};

EngineState &State() {
  static EngineState state;
  return state;
}

// Under an application style sheet Qt gives a control created inside a styled container the
// application's font instead of its container's (windows that existed before the style sheet keep
// theirs). The program's windows set their design font on the window or a panel and let the
// controls inherit it, so every control that has no font of its own is given its container's
// font when it is polished, before it is first shown. A control fixed this way keeps that font
// even if its container's font changes later; the windows set their fonts while they are built.
class FontKeeper : public QObject {
 public:
  using QObject::QObject;

  static void Keep(QWidget *w) {
    if (w->isWindow() || w->testAttribute(Qt::WA_SetFont)) return;
    QWidget *container = w->parentWidget();
    if (!container) return;
    Keep(container);  // containers first, so that the font passed down is already right
    if (w->font() == container->font()) return;
    QFont font = container->font();
    font.setResolveMask(QFont::AllPropertiesResolved);
    w->setFont(font);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) Keep(static_cast<QWidget *>(watched));
    return false;
  }
};

void KeepInheritedFonts(QApplication &app) {
  static QPointer<FontKeeper> keeper;  // goes with the application object
  if (keeper) return;
  keeper = new FontKeeper(&app);
  app.installEventFilter(keeper);
}

void Apply(QApplication &app, const Skin &skin) {
  EngineState &state = State();
  if (!state.designed) state.designed = DesignedLook{QApplication::style()->name(), QApplication::palette()};
  // Set before the style and the palette change: windows fit their designed colours to it then.
  SetDesignedColourContrast(kSkinTextContrast);
  // A change of style resets the application palette, so the style goes first.
  if (QApplication::style()->name().compare(QLatin1String(kSkinnedStyle), Qt::CaseInsensitive) != 0) {
    if (QStyle *fusion = QStyleFactory::create(QLatin1String(kSkinnedStyle))) QApplication::setStyle(fusion);
  }
  KeepInheritedFonts(app);
  QApplication::setPalette(skin.palette);
  app.setStyleSheet(skin.styleSheet);
}

// The "Could not parse" warnings Qt gives while StyleSheetParses tries a sheet out. Other
// threads may log meanwhile: their messages go on to the handler that was installed before.
std::atomic<bool> g_parseFailed{false};
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

void CatchParseWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("Could not parse"))) {
    g_parseFailed = true;
    return;
  }
  if (const QtMessageHandler previous = g_previousHandler.load()) previous(type, context, message);
}

}  // namespace

void ApplySkin(QApplication &app, const Skin &skin) {
  Apply(app, skin);
  State().builtInIndex = -1;
}

void ApplyBuiltInSkin(int index) {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app) return;
  const Skin *skin = BuiltInSkin(index);
  if (!skin) {
    RestoreDesignedLook(*app);
    return;
  }
  Apply(*app, *skin);
  State().builtInIndex = index;
}

void RestoreDesignedLook(QApplication &app) {
  EngineState &state = State();
  state.builtInIndex = -1;
  if (!state.designed) return;
  SetDesignedColourContrast(kDesignedLookContrast);
  app.setStyleSheet(QString());
  if (QApplication::style()->name().compare(state.designed->styleName, Qt::CaseInsensitive) != 0) {
    if (QStyle *style = QStyleFactory::create(state.designed->styleName)) QApplication::setStyle(style);
  }
  QApplication::setPalette(state.designed->palette);
}

int AppliedBuiltInSkin() {
  return State().builtInIndex;
}

bool StyleSheetParses(const QString &sheet) {
  if (sheet.trimmed().isEmpty()) return true;
  g_parseFailed = false;
  g_previousHandler = qInstallMessageHandler(CatchParseWarnings);
  {
    // Qt parses a widget's style sheet when the widget is polished.
    QWidget probe;
    probe.setStyleSheet(sheet);
    probe.ensurePolished();
  }
  qInstallMessageHandler(g_previousHandler.load());
  return !g_parseFailed;
}

}  // namespace qm
