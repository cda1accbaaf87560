#pragma once
// What Qt says (qDebug, qWarning, ...) for as long as a capture lives, but for the offscreen
// platform's own remarks on what it cannot do with a window, which are no program's.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace windowtest {

class MessageCapture
{
public:
    MessageCapture() : before_(qInstallMessageHandler(&MessageCapture::keep)) { said().clear(); }
    ~MessageCapture() { end(); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    /// Puts the handler before back; returns what was said meanwhile.
    QStringList end()
    {
        if (!ended_)
            qInstallMessageHandler(before_);
        ended_ = true;
        return said();
    }

private:
    static QStringList& said()
    {
        static QStringList messages;
        return messages;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            said() << text;
    }

    QtMessageHandler before_;
    bool ended_ = false;
};

} // namespace windowtest
