// The ﾌｧｲﾙ menu's commands in the running window: export to text, import from text with
// its question, and opening another table file.
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <random>

#include "exchangeui/TextExchange.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"
#include "support/gui/FileBytes.h"
#include "support/gui/ModalAnswerer.h"
#include "text/Cp932.h"
#include "unlock/UnlockDialog.h"
#include "widgets/ErrorDisplay.h"

namespace {

// Literals in this source are UTF-8, while exported files are normally Shift-JIS. The text passed
// in must have a Shift-JIS form, since value() is taken without a test.
std::string sjis(const std::string& utf8) {
    return cp932::fromUtf8(utf8).value();
}

// Types path into the file dialog that opens and accepts it, as a user does.
ModalAnswerer::Answer choose(const QString& path) {
    // The path is captured by value because the answer runs later, when the argument of choose()
    // may be gone.
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        // A file still selected in the list would win over the typed name, as it does
        // for a user who types without first leaving the list.
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
        // The object name that Qt gives the name box in its own file dialog. A native system
        // dialog has no such child and could not be driven this way.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        // QFileDialog declares accept() protected, whereas it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
    };
}

ModalAnswerer::Answer press(QMessageBox::StandardButton button) {
    return ModalAnswerer::pressButton(button);
}

class ExchangeCommands : public AppFixture {
  protected:
    // Read from the window's dialog instead of being written out, so the tests compare against
    // whatever title the form gives it.
    QString loadTitle() const { return part<QFileDialog>(*form, "Load")->windowTitle(); }
    QString saveTitle() const { return part<QFileDialog>(*form, "Save")->windowTitle(); }
    QString file(const char* name) const { return QString::fromStdString(dir.dir()) + name; }
    static void write(const QString& path, const std::string& bytes) {
        writeFileBytes(path, bytes);
    }
    static std::string read(const QString& path) { return readFileBytes(path); }
    // Runs a menu command as a click does, answering its dialogs in turn.
    QStringList run(void (TextExchange::*command)(), std::vector<ModalAnswerer::Answer> answers) {
        ModalAnswerer answerer(std::move(answers));
        // A command that fails ends in an error box over the window. That box needs an answer like
        // any other dialog and counts among those seen.
        errordisplay::guarded(form.get(), [&] { (form->textExchange().*command)(); });
        // Lets work queued by the command finish before a test looks at the window.
        QApplication::processEvents();
        return answerer.seen();
    }
    static QString error(const std::string& message) {
        return ModalAnswerer::errorBox(QString::fromStdString(message));
    }
    // After every command: the shown query is open with the update statements, nothing
    // waits in a cache, and every other query is closed.
    void expectSettled() {
        Query* shown = form->indexTabs().currentQuery();
        // Leaves only this helper when it fails; the calling test goes on.
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(module->Data.dataSet(), shown);
        EXPECT_TRUE(shown->active());
        EXPECT_EQ(shown->state(), DataSetState::Browse);
        EXPECT_FALSE(shown->updatesPending());
        EXPECT_EQ(shown->updateObject(), &module->QueryUpdate);
        // The shown query may be in this list, in the English one or in neither, so it is let
        // through by comparison and every other one has to be closed.
        for (Query* q : form->indexTabs().japaneseQueries())
            EXPECT_TRUE(q == shown || !q->active()) << q->name();
        for (Query* q : form->indexTabs().englishQueries())
            EXPECT_TRUE(q == shown || !q->active()) << q->name();
    }
    // Any further boxes (the question about values that cannot be kept, the report
    // afterwards) are answered with Yes and OK.
    QStringList importFile(const std::string& bytes, QMessageBox::StandardButton answer) {
        // Answers that are not needed stay unused: a plain import shows only the file dialog and
        // the question, and seen() then has two entries.
        write(file("in.txt"), bytes);
        return run(&TextExchange::importText, {choose(file("in.txt")), press(answer),
                                               press(QMessageBox::Yes), ModalAnswerer::pressOk()});
    }
};

const QString kQuestion = QStringLiteral(
    "上書き確認|現在アプリで使用しているDBを削除して開きますか?\n"
    "現在使用中のDBに追加して開く場合は『いいえ』を押してください。");

TEST_F(ExchangeCommands, ExportWritesTheWholeListAndStopsOnItsLastRow) {
    start({{"banana", "id2", "pw2", "http://b.jp/", "b@b.jp", "memo"},
           {"Apple", "id1", "", "", "", "two\r\nlines"},
           {"あさひ", "ｱｻﾋ", "", "", "", ""}});
    // A single dialog means that these values were written without any question.
    const QStringList seen = run(&TextExchange::exportText, {choose(file("out.txt"))});
    EXPECT_EQ(seen.size(), 1) << seen.join('\n').toStdString();
    // Rows are written in the order of the list, in which Apple comes before banana whatever the
    // case of the letters. A comma follows each of the six fields, the last included, and the
    // notes are quoted because they contain a line break.
    EXPECT_EQ(read(file("out.txt")),
              "Apple,id1,,,,\"two\r\nlines\",\r\n"
              "banana,id2,pw2,http://b.jp/,b@b.jp,memo,\r\n" +
                  sjis("あさひ,ｱｻﾋ,,,,,\r\n"));
    // Counted from 0, so 2 is the third and last row.
    EXPECT_EQ(module->All.recNo(), 2);
    expectSettled();
}

TEST_F(ExchangeCommands, ExportReplacesAFileAndOffersTheLastChoiceAgain) {
    start({named("one")});
    // Longer than the new content, so that any rest of the old text left behind the export would
    // show.
    write(file("out.txt"), "an older and longer text\r\n");
    run(&TextExchange::exportText, {choose(file("out.txt"))});
    EXPECT_EQ(read(file("out.txt")), "one,,,,,,\r\n");

    QString offered;
    run(&TextExchange::exportText, {[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // value(0) gives an empty string when nothing is selected, so that case fails in the
        // comparison below and does not crash here.
        offered = dialog->selectedFiles().value(0);
        dialog->reject();
    }});
    EXPECT_EQ(offered, file("out.txt"));
}

TEST_F(ExchangeCommands, ExportFromAnotherTabWritesTheWholeTable) {
    start({named("apple"), named("かに"), named("漢字")});
    selectTab("か");
    ASSERT_EQ(shownNames(), std::vector<std::string>{"かに"});
    // The か tab lists one row, but the file gets all three. The tab, its query and its list must
    // be the same afterwards.
    run(&TextExchange::exportText, {choose(file("out.txt"))});
    EXPECT_EQ(read(file("out.txt")), sjis("apple,,,,,,\r\nかに,,,,,,\r\n漢字,,,,,,\r\n"));
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->JP2);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"かに"});
    expectSettled();
}

TEST_F(ExchangeCommands, CancellingTheSaveDialogWritesNothing) {
    start({named("one")});
    const QStringList seen = run(&TextExchange::exportText, {ModalAnswerer::reject()});
    EXPECT_EQ(seen.size(), 1);
    // This is what the helper returns for a file that does not exist, as opposed to an empty one.
    EXPECT_EQ(read(file("out.txt")), "<missing>");
    EXPECT_EQ(module->All.recNo(), 0);  // a one-row table: its last row is its first
}

// A value Shift-JIS would change is named before the file changes; No leaves it as it
// was, Yes writes UTF-8 with a byte-order mark that reads back unchanged.
TEST_F(ExchangeCommands, AValueShiftJisWouldChangeIsAskedAboutBeforeTheFileChanges) {
    // Two fields of this row hold characters that Shift-JIS would change. The question names the
    // first, the yen sign in the password, and does not go on to the notes.
    const std::vector<Account> rows = {{"Smile", "", "pa¥ss‾", "", "", "〜 and 😀"}, named("fine")};
    const QString question = QStringLiteral(
        "書き出しの確認|「Smile」のパスワードに、Shift-JISでは別の文字になる文字「¥」(U+00A5)"
        "があります。\nShift-JISで書き出すと値が変わってしまいます。\n\n"
        "UTF-8 (BOM付き) で書き出しますか?\n『いいえ』を押すと何も書き出しません。");
    start(rows);
    write(file("out.txt"), "kept\r\n");
    // No writes nothing at all, not even the row "fine", which would have fitted into Shift-JIS.
    EXPECT_EQ(run(&TextExchange::exportText, {choose(file("out.txt")), press(QMessageBox::No)}),
              (QStringList{saveTitle(), question}));
    EXPECT_EQ(read(file("out.txt")), "kept\r\n");
    expectSettled();

    EXPECT_EQ(run(&TextExchange::exportText, {choose(file("out.txt")), press(QMessageBox::Yes)}),
              (QStringList{saveTitle(), question}));
    const std::string written = read(file("out.txt"));
    // The UTF-8 byte-order mark.
    EXPECT_EQ(written.substr(0, 3), "\xEF\xBB\xBF");
    // Read back into an empty table, every value is as it was.
    TearDown();
    // The window is taken down before its directory is replaced, and start() then builds a new one
    // over an empty table. The exported bytes are already in memory, so losing out.txt with the
    // old directory does no harm.
    dir = TableDir();
    start({});
    importFile(written, QMessageBox::Yes);
    EXPECT_EQ(dir.rows(), rows);
}

TEST_F(ExchangeCommands, TheQuestionBox) {
    start({named("old")});
    write(file("in.txt"), "new,\r\n");
    // The expectations below sit inside the answer and would be skipped without a sound if no box
    // opened. This flag shows that they ran.
    bool checked = false;
    run(&TextExchange::importText,
        {choose(file("in.txt")), [&](QWidget* modal) {
             auto* box = qobject_cast<QMessageBox*>(modal);
             ASSERT_NE(box, nullptr);
             EXPECT_EQ(box->windowTitle(), QStringLiteral("上書き確認"));
             EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
             EXPECT_EQ(box->standardButtons(),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
             EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
             EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
             EXPECT_EQ(box->parentWidget(), form.get());
             EXPECT_TRUE(box->isModal());
             checked = true;
             box->button(QMessageBox::Cancel)->click();
         }});
    EXPECT_TRUE(checked);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"old"});
}

TEST_F(ExchangeCommands, YesReplacesAndNoAdds) {
    const std::vector<Account> stored = {{"old", "o", "", "", "", ""}, named("あさひ")};
    const std::string text = sjis("new1,id,pw,http://n.jp/,n@n.jp,memo,\r\nかに,,,,,,\r\n");
    const std::vector<Account> fromFile = {{"new1", "id", "pw", "http://n.jp/", "n@n.jp", "memo"},
                                           named("かに")};
    // Yes leaves just the two rows of the file. No merges them with the stored ones in name order:
    // new1, old, あさひ, かに.
    const struct {
        QMessageBox::StandardButton answer;
        std::vector<Account> after;
    } cases[] = {
        {QMessageBox::Yes, fromFile},
        {QMessageBox::No, {fromFile[0], stored[0], stored[1], fromFile[1]}},
    };
    for (const auto& c : cases) {
        // The first pass tears down a window that was never started, so TearDown() has to cope
        // with that. The order is needed in later passes: window first, then its table directory.
        TearDown();
        dir = TableDir();
        start(stored);
        EXPECT_EQ(importFile(text, c.answer), (QStringList{loadTitle(), kQuestion}));
        EXPECT_EQ(dir.rows(), c.after);
        EXPECT_EQ(shownNames(), namesOf(c.after));
        // The import must hand the query back with its cache switched on, since the record
        // commands rely on changes waiting there until they are stored.
        EXPECT_TRUE(module->All.cachedUpdates());
        EXPECT_EQ(module->All.recNo(), 0);
        expectSettled();
    }
}

TEST_F(ExchangeCommands, AnEmptyFileEmptiesTheTableOnYesAndChangesNothingOnNo) {
    const std::vector<Account> stored = {named("a"), named("b")};
    // An empty file is a valid list of no rows and not an error: replacing with it leaves nothing,
    // adding it changes nothing.
    for (const auto& [answer, after] : {std::pair{QMessageBox::Yes, std::vector<Account>{}},
                                        std::pair{QMessageBox::No, stored}}) {
        TearDown();
        dir = TableDir();
        start(stored);
        importFile("", answer);
        EXPECT_EQ(dir.rows(), after);
        EXPECT_EQ(shownNames(), namesOf(after));
        expectSettled();
    }
}

TEST_F(ExchangeCommands, HandWrittenFilesReadAsTheyAlwaysHave) {
    // Twenty characters more than a name keeps; the case below expects the first 100.
    const std::string long120(120, 'x');
    // LF, CR and CR LF all end a line, and the last line may go without. Blank lines are skipped,
    // while a line of commas alone is a row with an empty name. Missing fields become empty, and a
    // doubled quote inside quotes stands for one. Text is read as UTF-8 with a byte-order mark or,
    // as the linux row shows, without one, and otherwise as Shift-JIS.
    const struct {
        std::string bytes;
        std::vector<Account> rows;
    } cases[] = {
        {"a,1,\nb,2,\n", {{"a", "1", "", "", "", ""}, {"b", "2", "", "", "", ""}}},
        {"a,1,\rb,2,", {{"a", "1", "", "", "", ""}, {"b", "2", "", "", "", ""}}},
        {"a,\r\n\r\nb,\r\n", {named("a"), named("b")}},
        {"a,\r\n\r\n", {named("a")}},
        {",,,,,,\r\n", {named("")}},
        {"t,u,p\r\n", {{"t", "u", "p", "", "", ""}}},
        {"\"a b, c\",\"say \"\"hi\"\"\",\r\n", {{"a b, c", "say \"hi\"", "", "", "", ""}}},
        {long120 + ",\r\n", {named(std::string(100, 'x'))}},
        {sjis("表,ソ,ｶﾅ,～,\r\n"), {{"表", "ソ", "ｶﾅ", "～", "", ""}}},
        {"\xEF\xBB\xBF"
         "utf,あ,\n",
         {{"utf", "あ", "", "", "", ""}}},
        {"linux,ｶﾅ,\n", {{"linux", "ｶﾅ", "", "", "", ""}}},
    };
    start({named("old")});
    for (const auto& c : cases) {
        // Yes replaces what the case before left, so the window need not be started again.
        importFile(c.bytes, QMessageBox::Yes);
        EXPECT_EQ(dir.rows(), c.rows) << testing::PrintToString(c.bytes);
    }
    expectSettled();
}

TEST_F(ExchangeCommands, AFailedImportChangesNothing) {
    const std::vector<Account> stored = {{"stored", "s", "", "", "", ""}, named("あさひ")};
    const auto no = press(QMessageBox::No);
    const auto cancel = press(QMessageBox::Cancel);
    const auto ok = ModalAnswerer::pressOk();
    // The answers and the boxes seen are those after the file dialog, which is common to all
    // cases. Faults within the file itself, such as too many fields, a repeated name or bad bytes,
    // are reported before the question. A clash with a stored name matters only when adding, so it
    // comes after No. In the first case "b" is followed by six more values, and the last has index
    // 6, one past the final field, 5.
    const struct {
        std::string bytes;
        std::vector<ModalAnswerer::Answer> answers;
        QStringList seen;
    } cases[] = {
        {"a,\r\nb,1,2,3,4,5,6,\r\n", {ok}, {error("2行目: ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)")}},
        {"a,\r\nb,\r\na,\r\n", {ok}, {error("3行目: ソフトウェア名「a」が1行目と重複しています")}},
        {"new,\r\nstored,x,\r\n",
         {no, ok},
         {kQuestion, error("2行目: ソフトウェア名「stored」はすでに登録されています")}},
        {"a,\r\n\x81\x20,\r\n",
         {ok},
         {error("2行目: Shift-JISとして正しくないバイト列があります")}},
        {"new,\r\n", {cancel}, {kQuestion}},
    };
    start(stored);
    // No restart between cases: each has to leave the table, the list and the queries as they
    // were, which the next then depends on.
    for (const auto& c : cases) {
        write(file("in.txt"), c.bytes);
        std::vector<ModalAnswerer::Answer> answers = {choose(file("in.txt"))};
        // Answers are used in order, so the choice of the file has to stand before those of the
        // case.
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        QStringList expected = {loadTitle()};
        expected += c.seen;
        EXPECT_EQ(run(&TextExchange::importText, answers), expected)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(dir.rows(), stored);
        EXPECT_EQ(shownNames(), namesOf(stored));
        expectSettled();
    }
    // Cancelling the file dialog, and a file that is not there.
    EXPECT_EQ(run(&TextExchange::importText, {ModalAnswerer::reject()}), QStringList{loadTitle()});
    const QString missing = file("missing.txt");
    // The path is part of the message, and no question is asked about a file that could not be
    // read.
    EXPECT_EQ(run(&TextExchange::importText, {choose(missing), ok}),
              (QStringList{loadTitle(), error("ﾌｧｲﾙ " + missing.toStdString() + " は開けません")}));
    EXPECT_EQ(dir.rows(), stored);
    expectSettled();
}

TEST_F(ExchangeCommands, ImportFromAnotherTabShowsTheResultThere) {
    start({named("apple"), named("かに")});
    selectTab("か");
    // All three rows are stored, but zoo does not belong under か. It is therefore in the table's
    // names below and missing from the list shown.
    importFile(sjis("かえる,\r\nきつね,\r\nzoo,\r\n"), QMessageBox::No);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"apple", "zoo", "かえる", "かに", "きつね"}));
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->JP2);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"かえる", "かに", "きつね"}));
    expectSettled();
}

TEST_F(ExchangeCommands, ImportLeavesTheRecordCommandsAsItFoundThem) {
    for (bool enabled : {false, true}) {
        TearDown();
        dir = TableDir();
        start(enabled ? std::vector<Account>{named("a")} : std::vector<Account>{});
        // Sets the commands from the table as it is now: enabled with a row, disabled without.
        form->recordCommandState().update();
        ASSERT_EQ(part<QAction>(*form, "N3")->isEnabled(), enabled);
        // Turns the table into the opposite, from one row to none or from none to one. Commands
        // that followed the new row count would change here, yet they must keep their state.
        importFile(enabled ? "" : "x,\r\n", QMessageBox::Yes);
        EXPECT_EQ(module->All.recordCount(), enabled ? 0 : 1);
        EXPECT_EQ(part<QAction>(*form, "N3")->isEnabled(), enabled);
        EXPECT_EQ(part<QPushButton>(*form, "Henkou")->isEnabled(), enabled);
    }
}

// Any values, blanks, commas, quotes, line breaks and kana included, come back exactly
// from an export followed by an import.
TEST_F(ExchangeCommands, EveryValueSurvivesExportThenImport) {
    // Chosen to upset the reader: separators, quotes, each kind of line break, a kana with a
    // separate voicing mark, and 表, whose second byte in Shift-JIS equals a backslash.
    const std::vector<std::string> pieces = {"a",    "Z", "9", " ",  "\t", ",",  "\"", "\r", "\n",
                                             "\r\n", "ｶ", "ﾞ", "あ", "漢", "～", "\\", "表", "%"};
    // A fixed seed, so that a failing set of rows comes up again on the next run.
    std::mt19937 random(7);
    const auto randomText = [&](int longest) {
        // The length counts pieces and not bytes; 0 is allowed, so empty values occur as well.
        std::string s;
        const int length = std::uniform_int_distribution<int>(0, longest)(random);
        for (int i = 0; i < length; ++i)
            s += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        return s;
    };
    std::vector<Account> rows;
    for (int i = 0; i < 300; ++i) {
        Account row;
        // The number keeps the name from being empty and makes two equal names unlikely.
        row[0] = randomText(4) + std::to_string(i) + randomText(4);
        for (int f = 1; f < 6; ++f) row[f] = randomText(f == 5 ? 30 : 10);
        rows.push_back(row);
    }
    start(rows);
    // Taken from the table and not from the vector above, because the table returns its rows in
    // its own order.
    const std::vector<Account> before = dir.rows();
    run(&TextExchange::exportText, {choose(file("out.txt"))});
    run(&TextExchange::importText, {choose(file("out.txt")), press(QMessageBox::Yes)});
    EXPECT_EQ(dir.rows(), before);
}

// The engine refuses a row after the question, on either answer: nothing of the file stays.
TEST_F(ExchangeCommands, AnEngineFailureOnEitherAnswerChangesNothing) {
    const std::vector<Account> stored = {named("keep1"), named("keep2")};
    dir.createTable(stored);
    dir.refuseInsertsOf("boom");
    // The table was made by hand above, since the refusal has to be in place before the window
    // opens. This call starts the window over it without creating another.
    startWithoutTable();
    for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        // The refused row stands second, so "a" has gone in before the failure and must be undone.
        // On Yes, the removal of the stored rows must be undone too.
        write(file("in.txt"), "a,\r\nboom,\r\nb,\r\n");
        EXPECT_EQ(run(&TextExchange::importText,
                      {choose(file("in.txt")), press(answer), ModalAnswerer::pressOk()}),
                  (QStringList{loadTitle(), kQuestion, error("boom refused")}));
        EXPECT_EQ(dir.rows(), stored);
        EXPECT_EQ(shownNames(), namesOf(stored));
        expectSettled();
    }
}

class OtherTableFile : public ExchangeCommands {
  protected:
    void SetUp() override {
        start({named("here")});
        other.createTable({named("there1"), named("かに")});
        // Saved and let go, as another program leaves a table.
        other.table().release();
    }
    // Answers the unlock dialog with the tables' master password.
    static ModalAnswerer::Answer unlock() {
        return [](QWidget* modal) {
            auto* dialog = qobject_cast<UnlockDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->passwordBox->setText(QString::fromUtf8(TableDir::kPassword));
            dialog->okButton->click();
        };
    }
    std::string shownTable() const { return form->openTable().path(); }
    TableDir other;
};

TEST_F(OtherTableFile, OpensInPlaceOfTheCurrentOne) {
    const QString path = QString::fromStdString(other.tablePath());
    // The file is chosen first and the master password asked for after it. Cases that fail before
    // the table can be read never reach the second dialog.
    EXPECT_EQ(run(&TextExchange::openOtherTable, {choose(path), unlock()}),
              (QStringList{loadTitle(), QStringLiteral("マスターパスワード")}));
    EXPECT_EQ(shownTable(), other.tablePath());
    // The tabs hold a pointer to the table. It has to be the one now open, or switching tabs would
    // go on reading the old file.
    EXPECT_EQ(form->indexTabs().table(), &form->openTable());
    EXPECT_TRUE(form->windowTitle().contains(path));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"there1", "かに"}));
    expectSettled();

    // Every later command works on it: tabs, import.
    selectTab("か");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"かに"});
    write(file("in.txt"), "added,\r\n");
    // No adds the row to the other file; the checks below show that the first table stayed as it
    // was.
    run(&TextExchange::importText, {choose(file("in.txt")), press(QMessageBox::No)});
    EXPECT_EQ(other.names(), (std::vector<std::string>{"added", "there1", "かに"}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"here"});

    // The one beside the program is the default again.
    run(&TextExchange::openOtherTable, {choose(QString::fromStdString(dir.tablePath())), unlock()});
    EXPECT_EQ(shownTable(), dir.tablePath());
    // No path in the title, unlike for the other table.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("パスワード管理"));
    // The か tab is still selected and "here" does not belong under it, so an empty list is right
    // even though the table has a row.
    EXPECT_EQ(shownNames(), std::vector<std::string>{});
    expectSettled();
}

TEST_F(OtherTableFile, AFileThatCannotBeOpenedKeepsTheCurrentTable) {
    write(file("text.db"), "not a table file at all");
    write(file("list.txt"), "a,\r\n");
    const QString title = form->windowTitle();
    // A file with the wrong content, one that is absent, and a text list chosen by mistake.
    for (const char* name : {"text.db", "missing.db", "list.txt"}) {
        const QStringList seen =
            run(&TextExchange::openOtherTable, {choose(file(name)), ModalAnswerer::pressOk()});
        // Just the file dialog and the error box: no password is asked for a file that is not a
        // table.
        ASSERT_EQ(seen.size(), 2) << name;
        EXPECT_TRUE(seen[1].contains(file(name))) << seen[1].toStdString();
        // The new file has to prove readable before the current table is let go, or the window
        // would be left without one.
        EXPECT_EQ(shownTable(), dir.tablePath());
        EXPECT_EQ(form->windowTitle(), title);
        EXPECT_EQ(shownNames(), std::vector<std::string>{"here"});
        expectSettled();
    }
    EXPECT_EQ(run(&TextExchange::openOtherTable, {ModalAnswerer::reject()}),
              QStringList{loadTitle()});
    EXPECT_EQ(shownNames(), std::vector<std::string>{"here"});
}

}  // namespace
