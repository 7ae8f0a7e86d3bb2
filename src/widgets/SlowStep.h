#pragma once

#include <QObject>
#include <functional>
#include <memory>

// Runs one slow step, a key derivation, on a thread of its own so that the window stays
// alive, and hands its result to the window's thread. A step given up (abandon, a new
// start, or this object destroyed) never reaches its caller: its late result is dropped
// when it arrives, which frees what it holds (a derived key or table wipes itself).
class SlowStep : public QObject {
    Q_OBJECT
  public:
    // What the work hands over; run on the window's thread, it throws what the work threw.
    using Handover = std::function<void()>;
    // Runs on the worker thread: must touch no widget and nothing the window uses.
    using Work = std::function<Handover()>;
    using Receive = std::function<void(const Handover&)>;

    explicit SlowStep(QObject* parent = nullptr);
    ~SlowStep() override;

    // Runs work on a new thread; receive gets its handover on this object's thread,
    // unless the step was given up meanwhile.
    void start(Work work, Receive receive);
    void abandon();
    bool running() const { return current_ != nullptr; }

    // Steps whose threads have not ended yet, given up or not.
    static int threadsRunning();
    // Returns once every step's thread has ended: a program that ends while a given-up
    // derivation still runs waits for it, so that no thread outlives what it uses.
    static void waitForAll();
    // Tests: runs on each worker thread before its work, to hold it as long as they need.
    static void setBeforeWorkForTests(std::function<void()> hook);

  private:
    struct Job;
    struct Link;
    void deliver(const std::shared_ptr<Job>& job, const Handover& handover);

    std::shared_ptr<Link> link_;
    std::shared_ptr<Job> current_;
};
