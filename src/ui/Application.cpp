/*
 * Sets up the application object, shows failures that escape event handlers, and decides when the
 * run may end. An end request is queued; if a box is up or a hold is taken when it is handled, it
 * is only remembered, and the release that brings the count to zero asks again. Boxes and outside
 * holders share that one counter, so each holdEnd() needs its releaseEnd().
 */
#include "ui/Application.h"

#include "db/RequestWorker.h"
#include "ui/ErrorText.h"

#include <QFontDatabase>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

static void initIconResources()
{
    // The pictures live in this static library; nothing else would pull their registration in.
    Q_INIT_RESOURCE(Icons);
}

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    initIconResources();
    setApplicationName(title());
    // The menu entry's name: Wayland shells find the window's icon and name through it.
    setDesktopFileName(QStringLiteral("zorvil"));
    setFont(windowFont());
}

Application::~Application() = default;

QString Application::title()
{
    return QStringLiteral("Zorvil");
}

QFont Application::windowFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Semi-condensed comes near the narrow classic dialog face, so the fixed layouts' texts fit.
    font.setStretch(QFont::SemiCondensed);
    font.setWeight(QFont::Normal);
    return font;
}

Application* Application::current()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // An exception must not unwind through Qt's event dispatch, so it stops here and the event
    // counts as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportFailure(std::current_exception());
        return false;
    }
}

void Application::showFailure(const QString& message)
{
    messageBox(activeWindow(), title(), errorBoxText(message), QMessageBox::Critical);
}

void Application::messageBox(QWidget* parent, const QString& caption, const QString& text,
                             QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    if (watcher_) {
        QPointer<QMessageBox> shown(&box);
        // exec() blocks, so the watcher is queued first and runs from the box's own event loop.
        // The timer's context object and the guarded pointer keep it from touching a box already
        // gone.
        QTimer::singleShot(0, &box, [this, shown] {
            if (shown && watcher_)
                watcher_(*shown);
        });
    }
    ++holds_;
    box.exec();
    letGo();
}

void Application::holdEnd()
{
    ++holds_;
}

void Application::releaseEnd()
{
    letGo();
}

void Application::letGo()
{
    // A release without a hold leaves the count at zero instead of making it negative, which would
    // let an end through during a later hold.
    if (holds_ > 0)
        --holds_;
    if (holds_ == 0 && endPending_) {
        endPending_ = false;
        requestEnd();
    }
}

void Application::setBoxWatcher(BoxWatcher watcher)
{
    watcher_ = std::move(watcher);
}

void Application::requestEnd()
{
    // Queued even when called from the event loop, so the current handler finishes before the
    // holds are looked at.
    QMetaObject::invokeMethod(
        this, [this] { endWhenIdle(); }, Qt::QueuedConnection);
}

void Application::endWhenIdle()
{
    if (holds_ > 0) {
        endPending_ = true;
        return;
    }
    quit();
}

void endRun(int exitCode)
{
    // exit() runs the libraries' destructors (GnuTLS's among them) while a worker may still use them.
    if (!db::RequestWorker::endGivenUp(std::chrono::seconds(1))) {
        // _Exit() does not flush the C streams, so buffered output would be lost without this.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    std::exit(exitCode);
}

void reportFailure(const std::exception_ptr& failure) noexcept
{
    // The function is noexcept: a second failure while showing the first would otherwise terminate
    // the process.
    try {
        const QString text = failureText(failure);
        if (Application* app = Application::current())
            app->showFailure(text);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    } catch (...) {
        std::fputs("Zorvil: a failure could not be shown\n", stderr);
    }
}

} // namespace ui
