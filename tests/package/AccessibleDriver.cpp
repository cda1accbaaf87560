// Works an installed zorvil the way a screen reader's user would: through the accessibility tree
// alone, finding windows, buttons, fields and the grid by the names and texts they show. The
// packaging test preloads this module (LD_PRELOAD) into the packaged executable, so what runs is
// the package's own program: nothing of Zorvil is linked in here, and the program has no hook for
// it. The environment variables below are this module's, not the program's.
//
//   DRIVER_SERVER  the server name to type into Setup (the stand-in's "127.0.0.1,PORT")
//   DRIVER_ROWS    where to write the grid: a line of column titles, then a line per row, tab-separated
//
// It presses Setup, types the server name into the field beside "Server Name", presses OK, then
// Connect; once the grid lists a row it writes the grid out and presses Exit, so the run ends
// through the program's own close path. Any other window (a message box) or no rows within the
// bound ends the run at once with a message and status 3.

#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kPollMs = 20;
constexpr int kBoundMs = 60000;

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "accessible driver: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(3);
}

QString name(QAccessibleInterface* iface)
{
    return iface->text(QAccessible::Name);
}

/// The first interface under root, depth first, that matches. Tables are not entered: their
/// children are their cells, and the search never looks for a cell.
QAccessibleInterface* find(QAccessibleInterface* root,
                           const std::function<bool(QAccessibleInterface*)>& match, int depth = 0)
{
    if (!root || depth > 32)
        return nullptr;
    if (match(root))
        return root;
    if (root->role() == QAccessible::Table)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = find(root->child(i), match, depth + 1))
            return found;
    return nullptr;
}

/// The application's shown top-level windows.
QList<QAccessibleInterface*> windows()
{
    QList<QAccessibleInterface*> shown;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    for (int i = 0; app && i < app->childCount(); ++i) {
        QAccessibleInterface* w = app->child(i);
        if (w && !w->state().invisible)
            shown << w;
    }
    return shown;
}

/// A window of the program's own: not a message box (a dialog or an alert), which may carry the
/// same caption.
QAccessibleInterface* window(const QString& title)
{
    for (QAccessibleInterface* w : windows())
        if (w->role() != QAccessible::Dialog && w->role() != QAccessible::AlertMessage && name(w) == title)
            return w;
    return nullptr;
}

QAccessibleInterface* button(QAccessibleInterface* window, const QString& caption)
{
    return find(window, [&](QAccessibleInterface* i) {
        return (i->role() == QAccessible::Button || i->role() == QAccessible::PushButton) &&
               name(i) == caption;
    });
}

/// Presses the button once the current event is handled. A press may run a modal box's event loop
/// before it returns; run from the poll, that loop would hold the poll up until the box closed.
void pressLater(QObject* context, const QString& title, const QString& caption)
{
    QTimer::singleShot(0, context, [title, caption] {
        QAccessibleInterface* w = window(title);
        QAccessibleInterface* b = w ? button(w, caption) : nullptr;
        QAccessibleActionInterface* action = b ? b->actionInterface() : nullptr;
        if (!action)
            fail(QStringLiteral("no button \"%1\" in the window \"%2\"").arg(caption, title));
        action->doAction(QAccessibleActionInterface::pressAction());
    });
}

/// The edit field on the same line as the label, as a reader of the form pairs them.
QAccessibleInterface* fieldBeside(QAccessibleInterface* window, const QString& label)
{
    QAccessibleInterface* l = find(window, [&](QAccessibleInterface* i) {
        return i->role() == QAccessible::StaticText && name(i) == label;
    });
    if (!l)
        return nullptr;
    const int middle = l->rect().center().y();
    return find(window, [&](QAccessibleInterface* i) {
        return i->role() == QAccessible::EditableText && i->rect().top() <= middle &&
               middle <= i->rect().bottom();
    });
}

/// Every text a window shows, for a failure message.
QString textsOf(QAccessibleInterface* window)
{
    QStringList texts;
    find(window, [&](QAccessibleInterface* i) {
        const QString t = i->role() == QAccessible::EditableText ? i->text(QAccessible::Value) : name(i);
        if (!t.isEmpty())
            texts << t;
        return false;
    });
    return texts.join(QStringLiteral(" | "));
}

class AccessibleDriver : public QObject
{
public:
    explicit AccessibleDriver(QObject* parent) : QObject(parent)
    {
        server_ = qEnvironmentVariable("DRIVER_SERVER");
        rowsPath_ = qEnvironmentVariable("DRIVER_ROWS");
        if (server_.isEmpty() || rowsPath_.isEmpty())
            fail(QStringLiteral("DRIVER_SERVER and DRIVER_ROWS must be set"));
        // As an assistive technology's bridge does; it keeps the grid's view of the model current.
        QAccessible::setActive(true);
        connect(&poll_, &QTimer::timeout, this, &AccessibleDriver::step);
        poll_.start(kPollMs);
        bound_.setSingleShot(true);
        connect(&bound_, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("still at step \"%1\" after %2 ms")
                     .arg(stepName(), QString::number(kBoundMs)));
        });
        bound_.start(kBoundMs);
    }

private:
    enum class Step
    {
        OpenSetup,
        TypeServer,
        Connect,
        ReadRows,
        Exited,
    };

    QString stepName() const
    {
        switch (step_) {
        case Step::OpenSetup:
            return QStringLiteral("open Setup");
        case Step::TypeServer:
            return QStringLiteral("type the server name");
        case Step::Connect:
            return QStringLiteral("connect");
        case Step::ReadRows:
            return QStringLiteral("read the rows");
        case Step::Exited:
            return QStringLiteral("exit");
        }
        return {};
    }

    void step()
    {
        // Only the main window and, while it is open, Setup belong to this road.
        for (QAccessibleInterface* w : windows())
            if (w != window(QStringLiteral("Zorvil")) && w != window(QStringLiteral("Setup")))
                fail(QStringLiteral("at step \"%1\" a window \"%2\" (role %3) came up: %4")
                         .arg(stepName(), name(w), QString::number(w->role()), textsOf(w)));

        QAccessibleInterface* main = window(QStringLiteral("Zorvil"));
        if (!main)
            return; // not shown yet, or already closed on Exit
        QAccessibleInterface* setup = window(QStringLiteral("Setup"));
        switch (step_) {
        case Step::OpenSetup:
            pressLater(this, QStringLiteral("Zorvil"), QStringLiteral("Setup"));
            step_ = Step::TypeServer;
            break;
        case Step::TypeServer: {
            if (!setup)
                return;
            QAccessibleInterface* field = fieldBeside(setup, QStringLiteral("Server Name"));
            if (!field)
                fail(QStringLiteral("Setup has no field beside \"Server Name\": %1").arg(textsOf(setup)));
            field->setText(QAccessible::Value, server_);
            if (field->text(QAccessible::Value) != server_)
                fail(QStringLiteral("the server field took \"%1\"").arg(field->text(QAccessible::Value)));
            pressLater(this, QStringLiteral("Setup"), QStringLiteral("OK"));
            step_ = Step::Connect;
            break;
        }
        case Step::Connect:
            if (setup)
                return; // OK closes it
            pressLater(this, QStringLiteral("Zorvil"), QStringLiteral("Connect"));
            step_ = Step::ReadRows;
            break;
        case Step::ReadRows: {
            // The lock grid is the table in view; the details pane's tables are hidden until it opens.
            QAccessibleInterface* grid = find(main, [](QAccessibleInterface* i) {
                return i->role() == QAccessible::Table && !i->state().invisible;
            });
            QAccessibleTableInterface* table = grid ? grid->tableInterface() : nullptr;
            if (!table)
                fail(QStringLiteral("the main window has no grid"));
            // Before the first row the grid shows a single empty line.
            QAccessibleInterface* first = table->rowCount() > 0 ? table->cellAt(0, 0) : nullptr;
            if (!first || name(first).isEmpty())
                return;
            writeRows(*table);
            pressLater(this, QStringLiteral("Zorvil"), QStringLiteral("Exit"));
            step_ = Step::Exited;
            break;
        }
        case Step::Exited:
            break;
        }
    }

    void writeRows(QAccessibleTableInterface& table)
    {
        QStringList lines;
        QStringList titles;
        for (int c = 0; c < table.columnCount(); ++c)
            titles << table.columnDescription(c);
        lines << titles.join(QLatin1Char('\t'));
        for (int r = 0; r < table.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table.columnCount(); ++c) {
                QAccessibleInterface* cell = table.cellAt(r, c);
                cells << (cell ? name(cell) : QString());
            }
            lines << cells.join(QLatin1Char('\t'));
        }
        QFile out(rowsPath_);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 || !out.flush())
            fail(QStringLiteral("cannot write %1: %2").arg(rowsPath_, out.errorString()));
    }

    QString server_;
    QString rowsPath_;
    QTimer poll_;
    QTimer bound_;
    Step step_ = Step::OpenSetup;
};

void startDriver()
{
    new AccessibleDriver(QCoreApplication::instance());
}

} // namespace

// Runs while the program constructs its application object, before its first window exists.
Q_COREAPP_STARTUP_FUNCTION(startDriver)
