/*
 * Feeds time marks to StartupTimes and compares the single line it writes. Most cases pass fixed
 * times through markAt(), so the figures can be checked exactly. The paint test uses the real
 * clock and a real widget, and therefore checks only that the line appears and how it begins. The
 * output goes to a memory stream, which text() flushes before reading.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "widgets/StartupTimes.h"

namespace {

using Mark = StartupTimes::Mark;

// What a StartupTimes writes, read back from memory.
class Written {
  public:
    // open_memstream keeps the addresses of data_ and size_ and updates both on a flush or close,
    // so the object must stay where it is.
    Written() : file_(open_memstream(&data_, &size_)) {}
    ~Written() {
        // Closing comes first because it may still update data_; after that the buffer belongs to
        // the caller and has to be freed.
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() const { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

  private:
    // data_ and size_ stand before file_ because members are initialized in this order. After it,
    // their initializers would overwrite what open_memstream had stored.
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// Milliseconds to nanoseconds: 5005.5 becomes 5005500000.
constexpr qint64 ms(double value) {
    return static_cast<qint64>(value * 1e6);
}

// A start where the password was typed five seconds after the dialog showed.
const std::vector<std::pair<Mark, qint64>> kStart = {
    {Mark::Start, 0},
    {Mark::DialogShown, ms(2)},
    {Mark::PasswordGiven, ms(5002)},
    {Mark::TableOpen, ms(5005.5)},
    {Mark::WindowBuilt, ms(5010)},
    {Mark::RowsLoaded, ms(5030.25)},
    {Mark::GridPainted, ms(5040)},
};

std::vector<std::pair<Mark, qint64>> without(Mark left) {
    std::vector<std::pair<Mark, qint64>> marks;
    for (const auto& m : kStart)
        if (m.first != left) marks.push_back(m);
    return marks;
}

struct Case {
    const char* name;
    bool enabled;
    std::vector<std::pair<Mark, qint64>> marks;
    std::string expected;
};

TEST(StartupTimes, WritesThePhasesOnceWithoutTheWaitForThePassword) {
    // Each figure is the gap between two marks: unlock is 5005.5 - 5002 = 3.5 and open is 5030.25
    // - 5010 = 20.25. The 5000 ms between the dialog and the password is in none of them.
    const std::string line =
        "startup-ms dialog=2.000 unlock=3.500 kdf=0.000 window=4.500 open=20.250 paint=9.750\n";
    std::vector<std::pair<Mark, qint64>> wrongPasswordFirst = kStart;
    // Goes in before the mark at 5002. If the first password counted, unlock would be 2005.5
    // instead of 3.5.
    wrongPasswordFirst.insert(wrongPasswordFirst.begin() + 2, {Mark::PasswordGiven, ms(3000)});
    std::vector<std::pair<Mark, qint64>> paintedTwice = kStart;
    paintedTwice.push_back({Mark::GridPainted, ms(6000)});
    const std::vector<Case> cases = {
        {"switched off", false, kStart, ""},
        {"every mark", true, kStart, line},
        {"a wrong password first: the last one counts", true, wrongPasswordFirst, line},
        {"a later paint writes nothing more", true, paintedTwice, line},
        // A first run asks for a new password instead: no unlock to time.
        {"no password given", true, without(Mark::PasswordGiven), ""},
        {"no table opened", true, without(Mark::TableOpen), ""},
        {"no start", true, without(Mark::Start), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Written out;
        StartupTimes times(c.enabled, out.file());
        for (const auto& [mark, at] : c.marks) times.markAt(mark, at);
        EXPECT_EQ(out.text(), c.expected);
    }
}

TEST(StartupTimes, WritesTheKeyDerivationTheUnlockTook) {
    Written out;
    StartupTimes times(true, out.file());
    times.setKeyDerivation(1.25);
    for (const auto& [mark, at] : kStart) times.markAt(mark, at);
    // The derivation time is reported beside unlock and not taken out of it: unlock stays 3.500.
    EXPECT_EQ(out.text(),
              "startup-ms dialog=2.000 unlock=3.500 kdf=1.250 window=4.500 open=20.250 "
              "paint=9.750\n");
}

TEST(StartupTimes, MarksAWidgetsFirstPaintOnceItIsHandled) {
    Written out;
    StartupTimes times(true, out.file());
    for (const auto& m : without(Mark::GridPainted)) times.mark(m.first);
    QWidget widget;
    widget.resize(100, 100);
    times.markFirstPaint(&widget, Mark::GridPainted);
    EXPECT_EQ(out.text(), "") << "marked before any paint";
    widget.show();
    QElapsedTimer clock;
    clock.start();
    // The mark is made only once the paint has been handled, so events have to run until the line
    // appears. The limit of five seconds makes a missing paint fail and not hang.
    while (out.text().empty() && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(out.text().rfind("startup-ms dialog=", 0), 0u) << out.text();
}

}  // namespace
