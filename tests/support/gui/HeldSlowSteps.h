#pragma once

#include <functional>
#include <future>

// Holds every slow step's worker thread before its work until release(), so that a test
// sees the working state and gives up while a key would still be derived, however fast
// the machine. Destroyed, it releases them and waits for their threads to end.
class HeldSlowSteps {
  public:
    HeldSlowSteps();
    ~HeldSlowSteps();
    HeldSlowSteps(const HeldSlowSteps&) = delete;
    HeldSlowSteps& operator=(const HeldSlowSteps&) = delete;

    void release();
    // Releases the workers, waits for every thread to end and lets the results they post
    // arrive; false when they do not end within a generous time.
    bool finish();

    // Lets events through until done() or until ms have passed; returns done().
    static bool letEventsThroughUntil(const std::function<bool()>& done, int ms = 10000);

  private:
    std::promise<void> gate_;
    bool released_ = false;
};
