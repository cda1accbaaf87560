#pragma once
// A session bus of the test's own: dbus-daemon with a configuration of its own on a unix socket in a
// temporary folder, ended with the test; and a notification service on it that keeps every Notify
// call and can say that the user chose an action, as a desktop's does.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <vector>

namespace windowtest {

class TestSessionBus
{
public:
    /// Starts the daemon and waits, within a bound, for its address; see error() when it did not come.
    TestSessionBus();
    ~TestSessionBus();
    TestSessionBus(const TestSessionBus&) = delete;
    TestSessionBus& operator=(const TestSessionBus&) = delete;

    /// True when dbus-daemon is on this machine at all.
    static bool installed();
    bool running() const { return !address_.isEmpty(); }
    /// The address to give DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return address_; }
    const QString& error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

class TestNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    /// Connects to the bus at address as a client of its own and takes the service's name.
    explicit TestNotifications(const QString& address);
    ~TestNotifications() override;

    bool registered() const { return registered_; }
    const std::vector<Call>& calls() const { return calls_; }
    /// The user chose an action of notice id ("default" is a click on the notice itself).
    void invokeAction(uint id, const QString& action);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QDBusConnection connection_;
    bool registered_ = false;
    std::vector<Call> calls_;
};

} // namespace windowtest
