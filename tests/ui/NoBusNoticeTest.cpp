// A desktop without a session bus: a notice that is due is sent nowhere, and nothing complains,
// neither through Qt's messages nor on the standard error, then or at the next one.

#include "MessageCapture.h"
#include "WindowTestSupport.h"
#include "ui/DesktopNotices.h"
#include "ui/LockWatch.h"
#include "ui/WaitNotifier.h"

#include <QComboBox>
#include <QTemporaryFile>
#include <QToolButton>
#include <unistd.h>

using namespace windowtest;

namespace {

// The standard error into a file for as long as it lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (!file_.open())
            return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    /// Puts the standard error back and returns what was written to it meanwhile.
    QByteArray end()
    {
        if (saved_ < 0)
            return "<could not capture the standard error>";
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        file_.seek(0);
        return file_.readAll();
    }
    ~StandardErrorCapture() { end(); }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

class NoBusNoticeTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No bus at that address: what a desktop without one looks like to the program.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvil-no-session-bus");
    }

    void cleanup() { stop(); }

    void aNoticeDueGoesNowhereAndNothingComplains()
    {
        QVERIFY(start("forgotten-transaction"));
        window_->watch()->setClock([] { return ui::LockWatch::Clock::time_point{}; });
        window_->watch()->toggle()->click();
        ui::WaitNotifier* notifier = window_->waitNotifier();

        StandardErrorCapture stderrCapture;
        MessageCapture messages;
        for (int stage = 0; stage < 4; ++stage) { // 35 s, 47 s, the end of it, and again at 31 s
            QVERIFY(server_->nextStage());
            window_->sbtnYenile->click();
            QVERIFY(settle(window_));
        }
        QCoreApplication::processEvents();
        const QStringList said = messages.end();
        const QByteArray written = stderrCapture.end();

        QCOMPARE(notifier->noticesDue(), 2); // both were due, and went nowhere
        QCOMPARE(notifier->notices().waiting(), size_t(0));
        QCOMPARE(notifier->notices().open(), size_t(0));
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY2(written.isEmpty(), written.constData());
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
    }
};

WINDOWTEST_MAIN(NoBusNoticeTest)
#include "NoBusNoticeTest.moc"
