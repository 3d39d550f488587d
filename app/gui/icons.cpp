#include "icons.h"

// The pictures are compiled into the GUI library; a static library's resources are
// registered by hand.
static void InitGuiResources() { Q_INIT_RESOURCE(gui); }

namespace vx::gui {

QIcon Icon(const QString& name, const QString& theme_name) {
  static const bool registered = (InitGuiResources(), true);
  (void)registered;
  QIcon own(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
  if (!theme_name.isEmpty() && QIcon::hasThemeIcon(theme_name)) return QIcon::fromTheme(theme_name, own);
  return own;
}

}  // namespace vx::gui
