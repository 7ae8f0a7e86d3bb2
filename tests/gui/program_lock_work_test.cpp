// A lock while export or import runs: the work is cancelled, which changes nothing, and
// the lock comes as soon as it has unwound. The progress box's own cancel button stops
// the work the same way, without a lock.
#include <QAbstractItemView>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <memory>
#include <string>

#include "ProgramLockTest.h"
#include "exchangeui/TextExchange.h"
#include "support/gui/FileBytes.h"

namespace {

// Types path into the file dialog that opens and accepts it.
ModalAnswerer::Answer choose(const QString& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Acts the moment the progress box with the given text shows: its work is then running.
class WhenProgressShows : public QObject {
  public:
    WhenProgressShows(QString label, std::function<void(QProgressDialog*)> act)
        : label_(std::move(label)), act_(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~WhenProgressShows() override { qApp->removeEventFilter(this); }
    bool acted() const { return acted_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QProgressDialog*>(watched);
        if (box && event->type() == QEvent::Show && box->labelText() == label_ && !acted_) {
            acted_ = true;
            act_(box);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QString label_;
    std::function<void(QProgressDialog*)> act_;
    bool acted_ = false;
};

class LockDuringWork : public ProgramLockTest {
  protected:
    QString file(const char* name) const { return QString::fromStdString(dir.dir()) + name; }
    static void write(const QString& path, const std::string& bytes) {
        writeFileBytes(path, bytes);
    }
    static std::string read(const QString& path) { return readFileBytes(path); }
    // Rows enough for many progress steps, and more bytes than one read takes.
    static std::string manyRows() {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "account" + std::to_string(i) + ",user,password" + std::to_string(i) +
                    ",http://example.jp/,m@example.jp,a-note-of-some-length,\r\n";
        return text;
    }
    void requestLock(QProgressDialog*) { lock().requestLock(); }
    static void pressCancel(QProgressDialog* box) {
        auto* button = box->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("キャンセル"));
        button->click();
    }
};

struct WorkCase {
    const char* what;
    const char* label;
    bool import;
    bool byLock;
    // Dialogs the command shows before it stops: the file dialog, perhaps the question.
    int dialogs;
};

TEST_F(LockDuringWork, CancelsTheWorkChangesNothingAndLocksAtOnce) {
    const WorkCase cases[] = {
        {"lock while the file is read", "テキストを読んでいます...", true, true, 1},
        {"lock while the rows are stored", "テキストから読み込んでいます...", true, true, 2},
        {"lock while the export is made", "テキストに書き出しています...", false, true, 1},
        {"cancel while the file is read", "テキストを読んでいます...", true, false, 1},
        {"cancel while the rows are stored", "テキストから読み込んでいます...", true, false, 2},
        {"cancel while the export is made", "テキストに書き出しています...", false, false, 1},
    };
    start(kThree);
    form->textExchange().setProgressDelayMs(0);
    write(file("in.txt"), manyRows());
    const std::string before = "an existing file\r\n";
    for (const WorkCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.import && dir.rows().size() == kThree.size()) {
            // Many rows in the table for the export, added once before it starts.
            const QStringList seen =
                run([this] { form->textExchange().importText(); },
                    {choose(file("in.txt")), ModalAnswerer::pressButton(QMessageBox::No)});
            ASSERT_EQ(seen.size(), 2) << seen.join("\n").toStdString();
        }
        const std::vector<Account> stored = dir.rows();
        write(file("out.txt"), before);
        WhenProgressShows when(QString::fromUtf8(c.label), [&](QProgressDialog* box) {
            if (c.byLock)
                requestLock(box);
            else
                pressCancel(box);
        });
        QStringList seen;
        if (c.import)
            seen = run([this] { form->textExchange().importText(); },
                       {choose(file("in.txt")), ModalAnswerer::pressButton(QMessageBox::Yes)});
        else
            seen = run([this] { form->textExchange().exportText(); }, {choose(file("out.txt"))});
        EXPECT_TRUE(when.acted());
        // Nothing after the cancel: no error, no question (the export's file is chosen
        // before it starts), and the file as it was.
        EXPECT_EQ(seen.size(), c.dialogs) << seen.join("\n").toStdString();
        EXPECT_EQ(read(file("out.txt")), before);
        if (c.byLock) {
            ASSERT_TRUE(runUntil([&] { return lock().isLocked(); }));
            expectLocked();
            unlockWith(QString::fromUtf8(TableDir::kPassword));
            ASSERT_FALSE(lock().isLocked());
        } else {
            runUntil([&] { return lock().isLocked(); }, 200);
            EXPECT_FALSE(lock().isLocked());
        }
        EXPECT_EQ(dir.rows(), stored);
        EXPECT_EQ(shownNames().size(), stored.size());
    }
}

// A copy still on the clipboard, a password say, goes with the lock.
TEST_F(LockDuringWork, TheLockClearsAGuardedCopyButNotTheUsersOwn) {
    start(kThree);
    editinput::clickRow(grid(), 1);
    part<QAction>(*form, "Pass")->trigger();
    ASSERT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pb"));
    lock().lock();
    expectLocked();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());

    unlockWith(QString::fromUtf8(TableDir::kPassword));
    editinput::clickRow(grid(), 1);
    part<QAction>(*form, "Pass")->trigger();
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    lock().lock();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
}

}  // namespace
