#pragma once

// Where a controller puts the handlers of its commands: the main frame's
// command table. Each subsystem's commands live in a small controller that
// registers them here, so the frame itself stays a frame.

#include <functional>

class CommandRegistry
{
public:
    virtual ~CommandRegistry() = default;
    // enabled: the command's enabled test, asked as menus open and after
    // commands; none means always enabled.
    virtual void SetCommandHandler(
        int id, std::function<void()> handler, std::function<bool()> enabled = {})
        = 0;
};
