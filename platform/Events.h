#pragma once
// Yielding to the window system during long work, and the busy cursor.
namespace plat {

// Processes pending window events once (timers included).
void doEvents();

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace plat
