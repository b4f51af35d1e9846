#pragma once

#include <cstdlib>

// Window tests see one 1366 x 768 screen, as on a common laptop, unless the platform is chosen
// from outside. Call before the application object is made.
inline void useLaptopScreen() {
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KB_LAPTOP_SCREEN, 0);
}
