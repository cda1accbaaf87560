#pragma once
// What a window's close handler may decide about a close that the toolkit proposes.

namespace ui {

enum class CloseAction
{
    None, // the window stays open
    Hide, // the window is hidden (the proposal for every close here)
    Free,
    Minimize,
};

} // namespace ui
