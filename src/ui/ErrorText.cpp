#include "ui/ErrorText.h"

#include <QList>

namespace ui {

QString errorBoxText(const QString& message)
{
    if (message.isEmpty())
        return message;
    // Compare code points, not UTF-16 units; any character outside ASCII sorts after "." either way.
    const char32_t last = message.toUcs4().back();
    return last > U'.' ? message + QLatin1Char('.') : message;
}

} // namespace ui
