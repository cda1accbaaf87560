#pragma once
// Notices on the desktop through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications, Notify and its ActionInvoked signal). Without a session bus or a
// notification service nothing is sent and nothing is said: a desktop without one is not the user's
// concern.

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>

namespace ui {

class DesktopNotices : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotices(QObject* parent = nullptr);

    /// Sends a notice with a "Show" action (and the click on the notice itself); tag comes back with
    /// showAsked. The call does not wait for the service.
    void send(const QString& summary, const QString& body, int32_t tag);
    /// Notices the service has answered with an id and not yet closed.
    size_t open() const { return tags_.size(); }
    /// Notices sent whose answer has not come yet.
    size_t waiting() const { return waiting_; }

signals:
    /// "Show", or a click on a notice of ours: the tag it was sent with.
    void showAsked(int32_t tag);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    bool reachBus();

    bool listening_ = false;
    size_t waiting_ = 0;
    std::map<uint, int32_t> tags_; // by the service's id
};

/// The body as the notification service reads it: its markup characters written as entities.
QString noticeBodyText(const QString& body);

} // namespace ui
