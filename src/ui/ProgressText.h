#pragma once
// The main window's status line while a request waits for the server, and after one was cancelled.

#include "db/RequestContext.h"

#include <QString>

namespace ui {

/// What a request of the main window is for.
enum class WindowRequest
{
    Connect,
    Refresh,
    Kill,
};

/// What the request is doing, the rows it has fetched (a Refresh's) and the whole seconds it has
/// taken, e.g. "Refresh: fetching the locks... 12,345 rows, 3 s".
QString progressText(WindowRequest what, db::RequestStep step, int rows, int seconds);

/// The status line once the user has cancelled the request, e.g. "Refresh cancelled.".
QString cancelledText(WindowRequest what);

} // namespace ui
