#pragma once
#include <QString>
#include <exception>

namespace ui {

/// The text the default error handler shows for a failure's message: a full stop is appended when
/// the last character's code is greater than that of ".", so "Done." and "Stop!" stay as they are
/// while "Login failed" and "a/b/" get one. An empty message has no last character and stays empty.
QString errorBoxText(const QString& message);

/// The message a failure carries: what() of a standard exception, "Unknown failure" otherwise.
QString failureText(const std::exception_ptr& failure);

} // namespace ui
