#pragma once

#include <exception>

// Thrown from a progress report when its box was cancelled, by the user or by the lock
// screen: the work unwinds as after any error, but the command ends without a message.
class WorkCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "中止しました"; }
};
