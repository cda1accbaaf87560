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

QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

} // namespace ui
