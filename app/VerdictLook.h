#pragma once

#include "window/Toolkit.h"

#include <QColor>
#include <QIcon>

namespace tovra {

// A verdict's look: a light background with dark text on it, so that a cell reads the same on a dark desktop theme,
// and a symbol in the verdict's strong colour, so that it reads without colour too and in a selected row, whose
// highlight covers the background. The colours are those of the run's page. NotRun looks as NotReached where it is
// shown at all.
struct VerdictLook {
    QColor background;
    QColor ink;
    QColor symbol;
};
VerdictLook lookOf(RowVerdict verdict);

// The verdict's symbol, made once on the GUI thread, once the application exists.
const QIcon& verdictSymbol(RowVerdict verdict);

} // namespace tovra
