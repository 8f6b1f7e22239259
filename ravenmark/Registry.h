#pragma once
namespace rk {
// Makes every window of the main program known by name, so commands can open it.
void RegisterWindows();
}
