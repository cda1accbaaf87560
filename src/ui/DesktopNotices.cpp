#include "ui/DesktopNotices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kShowAction = QStringLiteral("show");
const QString kDefaultAction = QStringLiteral("default");
// Ids of notices the service never closed are forgotten beyond this many.
constexpr size_t kMostRemembered = 64;

} // namespace

QString noticeBodyText(const QString& body)
{
    // Many services read a subset of HTML in the body; what a client sent must not become markup.
    return body.toHtmlEscaped();
}

DesktopNotices::DesktopNotices(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DesktopNotices"));
}

bool DesktopNotices::reachBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!listening_) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(closed(uint, uint)));
        listening_ = true;
    }
    return true;
}

void DesktopNotices::send(const QString& summary, const QString& body, int32_t tag)
{
    if (!reachBus())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zorvil"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar{1}));
    call << QStringLiteral("Zorvil") << uint{0} << QStringLiteral("zorvil") << summary << noticeBodyText(body)
         << QStringList{kDefaultAction, QStringLiteral("Show"), kShowAction, QStringLiteral("Show")} << hints
         << int{-1};
    // A bus without the service answers with an error, which goes nowhere.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    ++waiting_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, tag](QDBusPendingCallWatcher* w) {
        --waiting_;
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) {
            if (tags_.size() >= kMostRemembered)
                tags_.erase(tags_.begin());
            tags_[reply.value()] = tag;
        }
        w->deleteLater();
    });
}

void DesktopNotices::actionInvoked(uint id, const QString& action)
{
    const auto it = tags_.find(id);
    if (it == tags_.end() || (action != kShowAction && action != kDefaultAction))
        return; // another program's notice, or an action we did not offer
    emit showAsked(it->second);
}

void DesktopNotices::closed(uint id, uint)
{
    tags_.erase(id);
}

} // namespace ui
