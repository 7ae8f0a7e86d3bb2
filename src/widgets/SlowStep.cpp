#include "widgets/SlowStep.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<int> threads{0};
std::mutex hookMutex;
std::function<void()> beforeWork;

SlowStep::Handover runWork(SlowStep::Work& work) {
    SlowStep::Handover handover;
    try {
        handover = work();
    } catch (...) {
        handover = [error = std::current_exception()] { std::rethrow_exception(error); };
    }
    // The work's captures (the password) go now, not with the job.
    work = nullptr;
    return handover;
}

}  // namespace

struct SlowStep::Job {
    Receive receive;
};

// What a worker thread knows of its step: nothing once the step object is gone.
struct SlowStep::Link {
    std::mutex mutex;
    SlowStep* step;
};

SlowStep::SlowStep(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    link_->step = this;
}

SlowStep::~SlowStep() {
    std::lock_guard<std::mutex> hold(link_->mutex);
    link_->step = nullptr;
}

void SlowStep::abandon() {
    current_.reset();
}

void SlowStep::start(Work work, Receive receive) {
    auto job = std::make_shared<Job>(Job{std::move(receive)});
    current_ = job;
    auto shared = std::make_shared<Work>(std::move(work));
    auto run = [link = link_, job, shared]() mutable {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> hold(hookMutex);
            hook = beforeWork;
        }
        if (hook) hook();
        Handover handover = runWork(*shared);
        {
            std::lock_guard<std::mutex> hold(link->mutex);
            // Posted while the step object cannot go; a step destroyed before the event
            // is delivered deletes it, and the handover with it, on the window's thread.
            if (SlowStep* step = link->step)
                QMetaObject::invokeMethod(
                    step, [step, job, handover] { step->deliver(job, handover); },
                    Qt::QueuedConnection);
        }
        job.reset();
        shared.reset();
        handover = nullptr;
        --threads;
    };
    ++threads;
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the window waits, as it did before there were threads.
        --threads;
        Handover handover = runWork(*shared);
        QMetaObject::invokeMethod(
            this, [this, job, handover] { deliver(job, handover); }, Qt::QueuedConnection);
    }
}

void SlowStep::deliver(const std::shared_ptr<Job>& job, const Handover& handover) {
    if (job != current_) return;  // given up: dropped
    current_.reset();
    job->receive(handover);
}

int SlowStep::threadsRunning() {
    return threads.load();
}

void SlowStep::waitForAll() {
    while (threads.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SlowStep::setBeforeWorkForTests(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(hookMutex);
    beforeWork = std::move(hook);
}
