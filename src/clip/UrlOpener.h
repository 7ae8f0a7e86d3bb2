#pragma once

#include <QString>

// Hands a homepage address or a mailto: target to the desktop, which decides what opens
// it. One small interface, so that tests can see what would be opened.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual void open(const QString& target) = 0;
};
