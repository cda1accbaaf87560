/*
 * Builds the status line's texts from its arguments alone, keeping no state between calls; both
 * public functions take the request's name from one helper, so progress and cancellation name it
 * alike.
 */
#include "ui/ProgressText.h"

#include <QLocale>

namespace ui {

namespace {

QString nameOf(WindowRequest what)
{
    switch (what) {
    case WindowRequest::Connect:
        return QStringLiteral("Connect");
    case WindowRequest::Kill:
        return QStringLiteral("Kill User");
    case WindowRequest::Refresh:
        break;
    }
    return QStringLiteral("Refresh");
}

} // namespace

QString progressText(WindowRequest what, db::RequestStep step, int rows, int seconds)
{
    QString doing;
    switch (step) {
    case db::RequestStep::LoggingIn:
        doing = QStringLiteral("logging in to the server...");
        break;
    case db::RequestStep::Running:
        // Only a Kill is told apart here: a Connect in this step reads as running the lock
        // statement, just like a Refresh.
        doing = what == WindowRequest::Kill ? QStringLiteral("the server runs the KILL...")
                                            : QStringLiteral("the server runs the lock statement...");
        break;
    case db::RequestStep::Fetching:
        doing = QStringLiteral("fetching the locks...");
        break;
    }
    QString text = nameOf(what) + QStringLiteral(": ") + doing;
    // The fixed English locale keeps the comma grouping whatever the desktop's locale; 0 gives "0
    // rows," and 1 gives "1 row,".
    if (what == WindowRequest::Refresh)
        text += QLatin1Char(' ') + QLocale(QLocale::English).toString(rows) +
                (rows == 1 ? QStringLiteral(" row,") : QStringLiteral(" rows,"));
    return text + QStringLiteral(" %1 s").arg(seconds);
}

QString cancelledText(WindowRequest what)
{
    return nameOf(what) + QStringLiteral(" cancelled.");
}

} // namespace ui
