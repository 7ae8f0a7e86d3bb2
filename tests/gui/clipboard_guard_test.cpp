/*
 * Exercises ClipboardGuard on the application's real clipboard: it puts a secret there and takes
 * it away after a timeout or on request, but only while the content is still its own. A case
 * copies through the guard, may let userCopies() play another program, runs the event loop so that
 * the timer can fire, and then looks at the clipboard and the number of cleared signals. The
 * timeout and the use of the selection are set before copy(). The clipboard outlives a single
 * case, so SetUp() empties it first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <functional>

#include "clip/ClipboardGuard.h"

namespace {

// Runs the event loop for ms milliseconds.
void runFor(int ms) {
    // A plain sleep would not do: timers and clipboard events are delivered only while the event
    // loop runs.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

// True for an empty text as well, which is how a copied empty field is told from a cleared
// clipboard.
bool clipboardHasText() {
    const QMimeData* data = clipboard()->mimeData();
    return data && data->hasText();
}

QString clipboardText() {
    const QMimeData* data = clipboard()->mimeData();
    // Missing data gets a text of its own, so it cannot pass for an empty copy.
    return data ? data->text() : QStringLiteral("<none>");
}

// Another program's copy, made to the clipboard and, where there is one, the selection.
void userCopies(const QString& text, bool withHint = false) {
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard()->supportsSelection()) continue;
        // The clipboard takes ownership of the data, so each mode needs its own object.
        auto* data = new QMimeData;
        data->setText(text);
        // The same hint the guard sets. With it, content from elsewhere looks like a secret too,
        // and the hint alone cannot tell whose copy it is.
        if (withHint) data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
        clipboard()->setMimeData(data, mode);
    }
}

class ClipboardGuardTest : public testing::Test {
  protected:
    void SetUp() override {
        clipboard()->clear();
        connect();
    }
    void connect() {
        // The guard is a member of the fixture, so the connection ends together with the object
        // the lambda points to.
        QObject::connect(&guard, &ClipboardGuard::cleared, [this] { ++clearedSignals; });
    }

    ClipboardGuard guard;
    int clearedSignals = 0;
};

TEST_F(ClipboardGuardTest, CopyCarriesTheTextAndTheSecretHint) {
    EXPECT_EQ(guard.timeoutMs(), 10000);
    // Off by default (tests/wm/primary_selection_test.cpp, where there is a selection).
    EXPECT_FALSE(guard.selectionUsed());
    // Has to come before copy(), which then fills both the clipboard and the selection.
    guard.setSelectionUsed(true);
    guard.copy(QStringLiteral("pa¥ss 漢字"));
    const QMimeData* data = clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("pa¥ss 漢字"));
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    if (clipboard()->supportsSelection()) {
        const QMimeData* selection = clipboard()->mimeData(QClipboard::Selection);
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->text(), QStringLiteral("pa¥ss 漢字"));
        EXPECT_EQ(selection->data(QStringLiteral("x-kde-passwordManagerHint")),
                  QByteArray("secret"));
    }
}

TEST_F(ClipboardGuardTest, ClipboardIsEmptyAfterTheTimeout) {
    // The first look comes after about 20 ms, well inside the 60, and the second after about 220,
    // well past them.
    guard.setTimeoutMs(60);
    guard.copy(QStringLiteral("s3cret"));
    runFor(20);
    EXPECT_EQ(clipboardText(), QStringLiteral("s3cret"));
    EXPECT_EQ(clearedSignals, 0);
    runFor(200);
    EXPECT_FALSE(clipboardHasText());
    EXPECT_EQ(clearedSignals, 1);
}

struct Meanwhile {
    // The clipboard text expected once the guard's timeout has passed is in left; act is what
    // happens between the copy and that timeout.
    const char* what;
    std::function<void()> act;
    QString left;
};

TEST_F(ClipboardGuardTest, WhatTheUserCopiedMeanwhileIsLeftAlone) {
    // The guard must not go by the hint, nor take an empty text for its own cleared clipboard.
    const Meanwhile cases[] = {
        {"other text", [] { userCopies(QStringLiteral("mine")); }, QStringLiteral("mine")},
        {"other text carrying the hint too", [] { userCopies(QStringLiteral("s3cret2"), true); },
         QStringLiteral("s3cret2")},
        {"an empty text", [] { userCopies(QString()); }, QString()},
    };
    guard.setTimeoutMs(50);
    for (const Meanwhile& c : cases) {
        clearedSignals = 0;
        guard.copy(QStringLiteral("s3cret"));
        c.act();
        // Three times the timeout, so a guard that wrongly clears has had its chance.
        runFor(150);
        EXPECT_EQ(clipboardText(), c.left) << c.what;
        EXPECT_EQ(clearedSignals, 0) << c.what;
    }
}

TEST_F(ClipboardGuardTest, SelectionStillHoldingTheCopyIsClearedAlone) {
    if (!clipboard()->supportsSelection()) GTEST_SKIP() << "no selection on this platform";
    guard.setSelectionUsed(true);
    guard.copy(QStringLiteral("s3cret"));
    clipboard()->setText(QStringLiteral("mine"));  // Ctrl+C elsewhere: the clipboard only
    // One of the two places still held the secret, and clearing that one is enough for true.
    EXPECT_TRUE(guard.clearIfOurs());
    EXPECT_EQ(clipboardText(), QStringLiteral("mine"));
    const QMimeData* selection = clipboard()->mimeData(QClipboard::Selection);
    EXPECT_FALSE(selection && selection->hasText());
}

TEST_F(ClipboardGuardTest, ANewCopyStartsTheTimeoutAgain) {
    // The first copy would run out at 150 ms, the second, made at about 100, at 250. The look at
    // 200 therefore finds "second" still there, and the one at 400 finds it gone with a single
    // signal, so the first timer did not fire as well.
    guard.setTimeoutMs(150);
    guard.copy(QStringLiteral("first"));
    runFor(100);
    guard.copy(QStringLiteral("second"));
    runFor(100);  // past the first copy's time
    EXPECT_EQ(clipboardText(), QStringLiteral("second"));
    EXPECT_EQ(clearedSignals, 0);
    runFor(200);
    EXPECT_FALSE(clipboardHasText());
    EXPECT_EQ(clearedSignals, 1);
}

TEST_F(ClipboardGuardTest, ZeroTimeoutKeepsTheCopyUntilClose) {
    // Zero means no timer, not an immediate clearing; the copy stays until clearIfOurs() is
    // called.
    guard.setTimeoutMs(0);
    guard.copy(QStringLiteral("kept"));
    runFor(150);
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
    EXPECT_TRUE(guard.clearIfOurs());
    EXPECT_FALSE(clipboardHasText());
    EXPECT_EQ(clearedSignals, 1);
}

TEST_F(ClipboardGuardTest, ClosingClearsOnlyOurOwnCopyAndOnlyOnce) {
    // The default timeout of ten seconds stands, so what is cleared here is cleared by the direct
    // calls.
    guard.copy(QStringLiteral("s3cret"));
    userCopies(QStringLiteral("mine"));
    EXPECT_FALSE(guard.clearIfOurs());
    EXPECT_EQ(clipboardText(), QStringLiteral("mine"));

    guard.copy(QStringLiteral("s3cret"));
    EXPECT_TRUE(guard.clearIfOurs());
    EXPECT_FALSE(clipboardHasText());
    // Forgotten once cleared: the same text copied again by someone else stays.
    userCopies(QStringLiteral("s3cret"));
    EXPECT_FALSE(guard.clearIfOurs());
    EXPECT_EQ(clipboardText(), QStringLiteral("s3cret"));
    // Of the three calls only the second cleared something, and only that one signals.
    EXPECT_EQ(clearedSignals, 1);
}

TEST_F(ClipboardGuardTest, AnEmptyFieldIsCopiedAsAnEmptyText) {
    // Gives the empty copy something to replace, so a copy() that ignored empty fields would leave
    // "before" here.
    clipboard()->setText(QStringLiteral("before"));
    guard.copy(QString());
    EXPECT_TRUE(clipboardHasText());
    EXPECT_EQ(clipboardText(), QString());
}

}  // namespace
