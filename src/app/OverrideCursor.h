#pragma once

#include <QGuiApplication>

namespace kestrelbay {

// Shows `shape` over the whole application for as long as it lives, on every way out of the
// scope; nested ones stack, so a dialog asked in the middle of busy work shows the usual cursor.
class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape shape) { QGuiApplication::setOverrideCursor(shape); }
    ~OverrideCursor() { QGuiApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

} // namespace kestrelbay
