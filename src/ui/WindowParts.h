#pragma once
// The parts registered with the main window, in the order they hear of its requests and its list.
// The window goes over this list for every moment a part hears of (WindowPart); it never names the
// parts there.

#include "ui/WindowPart.h"

#include <memory>
#include <utility>
#include <vector>

namespace ui {

class WindowParts
{
public:
    /// Registers a part that lives elsewhere (a child of the window) for as long as the window.
    void add(WindowPart& part) { parts_.push_back(&part); }
    /// Registers a part and keeps it until clear().
    template <class Part> Part& add(std::unique_ptr<Part> part)
    {
        Part& added = *part;
        parts_.push_back(&added);
        owned_.push_back(std::move(part));
        return added;
    }

    /// Tells every part, in the order they were registered.
    template <class... Params, class... Args>
    void tell(void (WindowPart::*hook)(Params...), Args&&... args) const
    {
        for (WindowPart* part : parts_)
            (part->*hook)(args...);
    }

    /// The request of the window that waits for the server: the first one a part has.
    db::Request* windowRequest() const
    {
        for (const WindowPart* part : parts_)
            if (db::Request* request = part->windowRequest())
                return request;
        return nullptr;
    }

    /// Forgets every part; those it kept are destroyed.
    void clear()
    {
        parts_.clear();
        owned_.clear();
    }

private:
    std::vector<WindowPart*> parts_;
    std::vector<std::unique_ptr<WindowPart>> owned_;
};

/// The request of one of the window's components (the database's login, the lock query's open), as
/// a part: the gate waits for it and the close stops it.
template <class Component> class ComponentRequest : public WindowPart
{
public:
    explicit ComponentRequest(Component& component) : component_(component) {}
    db::Request* windowRequest() const override { return component_.request(); }
    void stopRequests() override { component_.stopRequest(); }

private:
    Component& component_;
};

} // namespace ui
