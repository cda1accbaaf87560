#pragma once
// The application object: its title, the default error handler that every failure not caught by a
// handler reaches, the modal message boxes, and the queued end of the run.

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <functional>

namespace ui {

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    /// "Zorvil": the name the desktop shows for the run and the caption of the error boxes.
    static QString title();
    /// The system's sans-serif face at 11 px character height, semi-condensed: every window's font.
    static QFont windowFont();
    /// The running application, or nullptr when there is none of this class.
    static Application* current();

    /// The last net under every event: a failure that escapes a handler is shown, never passed on.
    bool notify(QObject* receiver, QEvent* event) override;

    /// The default error handler: a modal box captioned with the title, error icon, OK, holding the
    /// message under the full-stop rule of errorBoxText. The run goes on afterwards.
    void showFailure(const QString& message);

    /// A modal box with a single OK button; returns when the user has closed it. No parent centres
    /// it on the screen.
    void messageBox(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon);

    /// Called with every box once it is up, inside its modal loop; tests read and answer it there.
    using BoxWatcher = std::function<void(QMessageBox& box)>;
    void setBoxWatcher(BoxWatcher watcher);

    /// Asks the run to end once control is back in the event loop. While one of our boxes is up, or
    /// the end is held, the end waits until it is closed or let go, so a failure shown on the way out
    /// can still be read.
    void requestEnd();
    /// Holds a requested end back until releaseEnd(): a window whose request still waits for the
    /// server holds it, so what the request ends with is shown before the run ends.
    void holdEnd();
    void releaseEnd();

private:
    void endWhenIdle();
    void letGo();

    BoxWatcher watcher_;
    int holds_ = 0; // boxes up and holds taken
    bool endPending_ = false;
};

/// Ends the process once the application object is gone, with its exit code. Workers given up on a
/// server that stopped answering may still be inside the driver or GnuTLS: they are ended first, and
/// when one does not end in time the process leaves without tearing the libraries down under it.
[[noreturn]] void endRun(int exitCode);

/// Hands a caught failure to the default error handler (to stderr when there is no application).
void reportFailure(const std::exception_ptr& failure) noexcept;

/// Runs an event handler so that nothing it throws crosses the toolkit's frames.
template <class Handler> void guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        reportFailure(std::current_exception());
    }
}

} // namespace ui
