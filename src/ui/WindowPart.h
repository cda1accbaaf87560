#pragma once
// What every part of the main window hears from it: a pane, a line under the grid, a request of the
// window's own or one a part sends beside the window. The window keeps the registered parts in one
// list (WindowParts) and goes over it for each of these moments; a part answers for itself and
// leaves alone what it does not care about. Adding a pane or a request is one class implementing
// this and one line registering it in the window's constructor.

#include "db/Request.h"
#include "locks/BlockingSummary.h"
#include "ui/ProgressText.h"

#include <QString>
#include <vector>

class QWidget;

namespace ui {

/// A page a part puts on the details pane's tabs, after the pages of the parts registered before it.
struct DetailsPage
{
    QWidget* widget = nullptr;
    QString title;
};

/// How a request of the window ended, as each part hears it.
struct RequestEnd
{
    WindowRequest what;
    const db::Request& request;
    db::Request::Outcome outcome;
    /// Set by a part that has told the failure itself (the watch, on its line): no box follows.
    bool failureTold = false;
};

class WindowPart
{
public:
    virtual ~WindowPart() = default;

    /// The pages this part puts on the details pane's tabs, asked once when it is registered.
    virtual std::vector<DetailsPage> detailsPages() { return {}; }
    /// The details pane was opened or closed: a closed pane asks the server nothing.
    virtual void detailsShown(bool /*shown*/) {}

    /// The request of the window this part started and that still waits for the server; the window
    /// lets no other start meanwhile, and its progress and Cancel follow it.
    virtual db::Request* windowRequest() const { return nullptr; }
    /// The user is about to send a request of the window: a request this part sends beside the
    /// window gives way at once.
    virtual void windowRequestStarting() {}
    /// What the user asked for sent nothing after all: what gave way may go on.
    virtual void windowRequestNotSent() {}
    /// A request of the window has started and waits for the server.
    virtual void windowRequestStarted(WindowRequest /*what*/) {}
    /// A Refresh has fetched the whole list and who blocks whom in it is resolved; told before that
    /// request's end.
    virtual void listComplete(const locks::BlockingSummary& /*blocking*/) {}
    /// A request of the window has ended, whatever its outcome.
    virtual void windowRequestEnded(RequestEnd& /*end*/) {}

    /// Escape: the user stops everything; what this part has on its way beside the window is dropped.
    virtual void stopAsked() {}
    /// The lock list was closed, or an open failed: nothing of it is left.
    virtual void listClosed() {}
    /// The window closes: every request of this part ends now, and nothing follows it.
    virtual void stopRequests() {}
    /// The window is being destroyed: this part hears nothing more of the lock list, which closes
    /// later as one of the window's children.
    virtual void windowGoing() {}
};

} // namespace ui
