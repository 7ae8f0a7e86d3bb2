#pragma once

#include "clip/UrlOpener.h"

// Opens a target the way the desktop opens a link: through xdg-open, with the target as
// its one argument and no shell in between.
class DesktopUrlOpener : public UrlOpener {
  public:
    void open(const QString& target) override;
};
