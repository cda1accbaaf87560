/*
 * Runs a dbus-daemon of the test's own and, on that bus, answers the notification calls a desktop
 * would. The bus comes first: its constructor leaves an address, and the service connects to that
 * address under a fixed connection name. Neither constructor throws; a failure shows only as an
 * empty address with a reason beside it, or as a false registered flag. Calls are recorded as they
 * arrive, and signals go out only when a test or a client asks.
 */
#include "TestSessionBus.h"

#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>

namespace windowtest {

namespace {

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// In milliseconds, for each single wait, so a slow start or end can take several times this.
constexpr int kStartBoundMs = 10000;

} // namespace

bool TestSessionBus::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
}

TestSessionBus::TestSessionBus()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + config;
        return;
    }
    // Anyone on this bus may own any name and talk to anyone: it serves the test alone.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(dir_.filePath(QStringLiteral("bus")))
                   .toUtf8());
    // Closing flushes the buffered text, so the daemon reads a whole configuration.
    file.close();
    daemon_.setProgram(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
    // Without forking, the daemon stays the process that daemon_ holds, and the destructor can end
    // it.
    daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--nosyslog"),
                          QStringLiteral("--print-address")});
    // Kept apart so that warnings on standard error never mix with the address read from standard
    // output.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(kStartBoundMs)) {
        error_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return;
    }
    QByteArray out;
    // The address may come in pieces; only the newline shows it is whole. A timeout or the
    // daemon's exit also ends the loop.
    while (!out.contains('\n') && daemon_.waitForReadyRead(kStartBoundMs))
        out += daemon_.readAllStandardOutput();
    const QString address = QString::fromUtf8(out).trimmed();
    if (address.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
        return;
    }
    address_ = address;
}

TestSessionBus::~TestSessionBus()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    // A daemon that ignores the polite request is killed, then waited for again so that daemon_ is
    // not destroyed while it runs.
    if (!daemon_.waitForFinished(kStartBoundMs)) {
        daemon_.kill();
        daemon_.waitForFinished(kStartBoundMs);
    }
}

TestNotifications::TestNotifications(const QString& address)
    : connection_(QDBusConnection::connectToBus(address, QStringLiteral("zorvil-test-notifications")))
{
    // The object goes up before the name, so a client that sees the name finds something to call.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(kName);
}

TestNotifications::~TestNotifications()
{
    connection_.unregisterService(kName);
    connection_.unregisterObject(kPath);
    // Qt hands back an existing connection for a known name, so the next instance needs this one
    // forgotten.
    QDBusConnection::disconnectFromBus(QStringLiteral("zorvil-test-notifications"));
}

uint TestNotifications::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                               const QString& summary, const QString& body, const QStringList& actions,
                               const QVariantMap& hints, int expireTimeout)
{
    // The first notice gets 100, the second 101; replacesId is recorded but never reuses an id.
    const uint id = static_cast<uint>(calls_.size()) + 100;
    calls_.push_back({id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return id;
}

QStringList TestNotifications::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void TestNotifications::CloseNotification(uint id)
{
    QDBusMessage closed = QDBusMessage::createSignal(kPath, kName, QStringLiteral("NotificationClosed"));
    closed << id << uint{3};
    connection_.send(closed);
}

void TestNotifications::invokeAction(uint id, const QString& action)
{
    // The id is not checked against calls_, so a test can signal for a notice never sent here.
    QDBusMessage invoked = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    invoked << id << action;
    connection_.send(invoked);
}

} // namespace windowtest
