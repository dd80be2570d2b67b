#pragma once

#include <QScreen>

namespace tovra::test {

// The offscreen platform's second screen, 1024x600 and to the right of the primary one, or nullptr when the tests
// run on another platform.
QScreen* smallScreen();

} // namespace tovra::test
