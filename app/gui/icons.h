// The program's pictures: our own SVG icons compiled in, or the desktop theme's icon of the
// same meaning where it has one.
#pragma once

#include <QIcon>
#include <QString>

namespace vx::gui {

// Our icon ":/icons/<name>.svg"; with a theme name, the theme's icon when the theme has it.
QIcon Icon(const QString& name, const QString& theme_name = QString());

}  // namespace vx::gui
