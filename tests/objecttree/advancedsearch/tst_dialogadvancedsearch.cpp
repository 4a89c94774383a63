/*
 * Drives the advanced search dialog through its form, menu and public calls, and checks the JSON
 * clause it builds. Each test starts from the small cache database that init() fills and cleanup()
 * closes. Edits start the search timer; when it fires, or when doSearch() is called directly, the
 * clause is rebuilt and clauseChanged goes out only if it differs from the current one. Loading a
 * clause runs the other way, from JSON to form, without a signal. Saving goes through m_prompts,
 * which supplies the typed name and records what was asked.
 */
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "advancedsearch/devicesliststabwidget.h"
#include "advancedsearch/dialogadvancedsearch.h"
#include "cachedatabase.h"
#include "configs.pb.h"
#include "device.pb.h"
#include "dialogdeviceeditor/infofieldswidget.h"
#include "general/sqlfunctions.h"
#include "iconsviewer/iconsviewerbutton.h"
#include "qmltreemodel/standardtreemodel.h"
#include "searchfixture.h"
#include "simpledeviceslistwidget/simpledeviceslistwidget.h"

namespace {

QStringList capturedLog;

// A message handler is a plain function pointer, so the text goes to a namespace variable and not
// to a member. Nothing is passed on to the previous handler.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    capturedLog << text;
}

}

class TestDialogAdvancedSearch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noCriterion();
    void quickEditsSearchOnce_data();
    void quickEditsSearchOnce();
    void unchangedClauseEmitsNothing();
    void groupAndObjectOfAnotherGroup();
    void loadClauseRefillsTheFormSilently();
    void clearEmitsEmptyClause();
    void resetTwiceKeepsTypesOnce();
    void saveConditions_data();
    void saveConditions();
    void saveResultStoresTheFoundIds();
    void saveResultWithNothingFound();
    void typedSimAndSerialStayOutOfTheLog();

private:
    // A null name matches any object name, so child<T>(QString()) finds the widget by its type
    // alone.
    template <typename T>
    T *child(const QString &name) const { return m_dialog->findChild<T *>(name); }
    QTimer *searchTimer() const { return m_dialog->findChild<QTimer *>(QStringLiteral("searchTimer")); }
    void checkTreeRow(int id);
    QAction *saveAction(int kind) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QPointer<DialogAdvancedSearch> m_dialog;
    PromptRecorder m_prompts;
};

// The expected clauses are traced against this data: objects 1 and 2 are in group 7, object 3 is
// alone in group 8, and object 4 has group 0, which has no row in dev_groups.
void TestDialogAdvancedSearch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(CacheDatabase::open(m_dir->path()));
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));
    QVERIFY(CacheFixture::run("insert into dev_groups (id_dev_group, name, id_parent) values "
                              "(7, 'Грузовые', NULL), (8, 'Легковые', NULL)"));
    QVERIFY(CacheFixture::run(
        "insert into device (id_dev, name, id_dev_group, serial, sim1, sim2, id_dev_type) values "
        "(1, 'Газель', 7, '86019', '111', NULL, 2), (2, 'Камаз', 7, '77', '5551', '', 3), "
        "(3, 'Лада', 8, '8609', NULL, '9555', 2), (4, 'Нива', 0, 'abcd', '1', '2', 3)"));
    QVERIFY(CacheFixture::run("insert into dev_types (id_dev_type, name) values (3, 'Б-трекер'), (2, 'А-трекер')"));
    QVERIFY(CacheFixture::run("insert into object_info_fields (id_field, name, field_type) values "
                              "(24, 'Гос. номер', 1), (1, 'Марка', 1), (50, 'Параметр', 2)"));

    // A fresh recorder forgets what the previous test asked and typed. Tests set typed and read
    // asked on this same object later, so it is replaced before its callbacks go to the dialog.
    m_prompts = PromptRecorder();
    m_dialog = new DialogAdvancedSearch(nullptr);
    m_dialog->setPrompts(m_prompts.prompts());
    m_dialog->setSearchDelay(100);
    m_dialog->reset();
}

void TestDialogAdvancedSearch::cleanup()
{
    delete m_dialog;
    CacheDatabase::close();
}

// Objects have positive ids, groups negative ones, and 0 is the row for objects without a group:
// -8 is group 8, 1 is object 1. Exactly one row must match, or the helper ends before setData().
void TestDialogAdvancedSearch::checkTreeRow(int id)
{
    StandardTreeModel *tree = child<SimpleDevicesListWidget>(QString())->treeModel();
    const QModelIndexList rows = tree->findItems(nullptr, 0, id, SimpleDevicesListWidget::IdRole, -1);
    QCOMPARE(rows.size(), 1);
    tree->setData(rows.first(), int(Qt::Checked), Qt::CheckStateRole);
}

// The menu actions carry their kind as data: 0 saves the conditions, 1 saves the found objects.
// The result is null when no action has the kind.
QAction *TestDialogAdvancedSearch::saveAction(int kind) const
{
    for (QAction *action : m_dialog->findChild<QMenu *>()->actions()) {
        if (action->data().toInt() == kind)
            return action;
    }
    return nullptr;
}

// The first search after reset() is reported even though the form is empty. Its clause leaves out
// the keys of unused criteria but keeps SQL, SQLValues and showGroups.
void TestDialogAdvancedSearch::noCriterion()
{
    QSignalSpy clauses(m_dialog.data(), &DialogAdvancedSearch::clauseChanged);
    m_dialog->doSearch();
    QCOMPARE(clauses.count(), 1);
    QCOMPARE(clauses.at(0).at(0).toJsonObject(),
             json(R"({"SQL": "", "SQLValues": [], "showGroups": true})"));
    QCOMPARE(child<QPushButton>("btnShowGroups")->isChecked(), true);
}

void TestDialogAdvancedSearch::quickEditsSearchOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("expected");
    // The pattern is upper-cased for qupper(name), so Газ becomes %ГАЗ%, while devName keeps the
    // text as typed.
    QTest::newRow("three-name-edits")
        << "name" << json(R"({"devName": "Газ", "SQL": "qupper(name) like ?", "SQLValues": ["%ГАЗ%"],
                              "showGroups": true})");
    // The condition lists type, name and owner in that order, although the test sets the name
    // first and the type last. The j delimiter is needed because the SQL ends in a bracket
    // followed by a quote, which would close a plain raw string early.
    QTest::newRow("name-owner-type")
        << "mixed" << json(R"j({"devName": "Г", "deviceOwner": 2, "devTypes": [2],
                               "SQL": "id_dev_type in (2) and qupper(name) like ? and id_org <> (select id_org from logins limit 1)",
                               "SQLValues": ["%Г%"], "showGroups": true})j");
}

// The edits are made without returning to the event loop, so the timer cannot fire between them
// and they have to share one search that sees the final state.
void TestDialogAdvancedSearch::quickEditsSearchOnce()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, expected);
    QSignalSpy clauses(m_dialog.data(), &DialogAdvancedSearch::clauseChanged);
    auto *name = child<QLineEdit>("edDevName");
    if (kind == QLatin1String("name")) {
        name->setText(QStringLiteral("Г"));
        name->setText(QStringLiteral("Га"));
        name->setText(QStringLiteral("Газ"));
    } else {
        name->setText(QStringLiteral("Г"));
        child<QComboBox>("cmBoxDeviceOwner")->setCurrentIndex(2);
        auto *types = child<QListWidget>("listDeviceTypes");
        QCOMPARE(types->item(0)->text(), QStringLiteral("А-трекер"));
        // Stands for a mouse press on the first type, whose id is 2, hence devTypes [2].
        emit types->pressed(types->model()->index(0, 0));
    }
    QVERIFY(clauses.wait(2000));
    // wait() returns at the first signal, so the idle timer is what shows that no second search is
    // still due.
    QCOMPARE(searchTimer()->isActive(), false);
    QCOMPARE(clauses.count(), 1);
    QCOMPARE(clauses.at(0).at(0).toJsonObject(), expected);
}

void TestDialogAdvancedSearch::unchangedClauseEmitsNothing()
{
    auto *serial = child<QLineEdit>("edDevSerial");
    serial->setText(QStringLiteral("86"));
    m_dialog->doSearch();
    QSignalSpy clauses(m_dialog.data(), &DialogAdvancedSearch::clauseChanged);
    serial->setText(QStringLiteral("860"));
    serial->setText(QStringLiteral("86"));
    // Without this check the wait below would pass at once on a timer that never started.
    QCOMPARE(searchTimer()->isActive(), true);
    QTRY_COMPARE_WITH_TIMEOUT(searchTimer()->isActive(), false, 2000);
    // The text went from 86 to 860 and back within one delay, so the search built the clause that
    // was already current.
    QCOMPARE(clauses.count(), 0);
}

// Checks group 8, object 1 of group 7 and the row without a group. Objects 3 and 4 belong to the
// checked groups, so only object 1 is left in idDevs. Groups and objects are joined with "or", as
// either is enough to match.
void TestDialogAdvancedSearch::groupAndObjectOfAnotherGroup()
{
    checkTreeRow(-8);
    checkTreeRow(1);
    checkTreeRow(0);
    m_dialog->doSearch();
    const QJsonObject clause = m_dialog->currentClause();
    // Tree order: "Без группы" comes first.
    QCOMPARE(clause.value("idDevGroups").toArray(), (QJsonArray{0, 8}));
    // The objects of a checked group are not listed one by one.
    QCOMPARE(clause.value("idDevs").toArray(), QJsonArray{1});
    QCOMPARE(clause.value("SQL").toString(), QStringLiteral("(id_dev_group in (0,8) or id_dev in (1))"));
}

void TestDialogAdvancedSearch::loadClauseRefillsTheFormSilently()
{
    // The literal holds only the criteria; withCondition() adds the condition built from them, so
    // that the clause can equal the one the form produces.
    const QJsonObject clause = SearchClause::withCondition(json(
        R"({"idDevGroups": [8], "idDevs": [2], "devName": "а", "deviceOwner": 1, "serial": "8",
            "sim": "5", "infoRows": [{"idField": 24, "value": "А1"}], "devTypes": [3],
            "idIcons": [11, 12], "showGroups": false})"));
    QSignalSpy clauses(m_dialog.data(), &DialogAdvancedSearch::clauseChanged);
    m_dialog->loadClause(clause);
    QCOMPARE(clauses.count(), 0);
    QCOMPARE(searchTimer()->isActive(), false);
    QCOMPARE(m_dialog->currentClause(), clause);

    QCOMPARE(child<QLineEdit>("edDevName")->text(), QStringLiteral("а"));
    QCOMPARE(child<QLineEdit>("edDevSerial")->text(), QStringLiteral("8"));
    QCOMPARE(child<QLineEdit>("edDevSim")->text(), QStringLiteral("5"));
    QCOMPARE(child<QComboBox>("cmBoxDeviceOwner")->currentIndex(), 1);
    QCOMPARE(child<QPushButton>("btnShowGroups")->isChecked(), false);
    QCOMPARE(m_dialog->findChild<IconsViewerButton *>()->idIconList(), (QList<int>{11, 12}));
    QCOMPARE(child<QListWidget>("listDeviceTypes")->item(1)->checkState(), Qt::Checked);
    // The tree reports group 8 as -8, next to object 2, whose own group 7 is not checked.
    QCOMPARE(child<SimpleDevicesListWidget>(QString())->selectedIds(false), (QList<int>{2, -8}));
    const PBDeviceInfoRows rows = m_dialog->findChild<InfoFieldsWidget *>()->infoRows();
    QCOMPARE(rows.rows_size(), 1);
    QCOMPARE(rows.rows(0).idfield(), 24);

    // The form gives back the clause it was loaded from, so searching emits nothing.
    m_dialog->doSearch();
    QCOMPARE(clauses.count(), 0);
    // Loading the current clause again changes nothing.
    child<QLineEdit>("edDevName")->setText(QStringLiteral("typed"));
    m_dialog->loadClause(clause);
    QCOMPARE(child<QLineEdit>("edDevName")->text(), QStringLiteral("typed"));
}

void TestDialogAdvancedSearch::clearEmitsEmptyClause()
{
    m_dialog->loadClause(SearchClause::withCondition(json(R"({"devName": "а", "devTypes": [2]})")));
    QSignalSpy clauses(m_dialog.data(), &DialogAdvancedSearch::clauseChanged);
    child<QPushButton>("btnClear")->click();
    QCOMPARE(clauses.count(), 1);
    // Clearing emits a bare empty object, unlike a search on an empty form, which still carries
    // SQL, SQLValues and showGroups.
    QCOMPARE(clauses.at(0).at(0).toJsonObject(), QJsonObject());
    QCOMPARE(child<QLineEdit>("edDevName")->text(), QString());
    QCOMPARE(child<QListWidget>("listDeviceTypes")->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(searchTimer()->isActive(), false);
}

// init() has already called reset(), so this is the second fill; a reset that only appended would
// give four types here.
void TestDialogAdvancedSearch::resetTwiceKeepsTypesOnce()
{
    m_dialog->reset();
    auto *types = child<QListWidget>("listDeviceTypes");
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->item(1)->text(), QStringLiteral("Б-трекер"));
    QCOMPARE(types->item(1)->data(Qt::UserRole).toInt(), 3);
}

// Each entry in asked is a title and a text joined by a bar. Without a criterion the operator gets
// the error and is never asked for a name; a cancelled prompt is shown but nothing is saved.
void TestDialogAdvancedSearch::saveConditions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withCriterion");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("saved");
    QTest::newRow("nothing-chosen") << "Мой список" << false << QStringList{"Ошибка|Ничего не выбрано"}
                                    << QStringList();
    QTest::newRow("named") << "Мой список" << true
                           << QStringList{"Сохранить поиск|Введите название"} << QStringList{"Мой список"};
    QTest::newRow("cancelled") << "" << true << QStringList{"Сохранить поиск|Введите название"}
                               << QStringList();
}

void TestDialogAdvancedSearch::saveConditions()
{
    QFETCH(QString, name);
    QFETCH(bool, withCriterion);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, saved);
    if (withCriterion)
        child<QLineEdit>("edDevName")->setText(QStringLiteral("а"));
    m_dialog->doSearch();
    m_prompts.typed = name;
    QSignalSpy saves(m_dialog.data(), &DialogAdvancedSearch::clauseSave);
    m_dialog->onMenuSaveClicked(saveAction(0));
    QCOMPARE(m_prompts.asked, asked);
    QStringList names;
    for (const QList<QVariant> &call : saves)
        names << call.at(0).toString();
    QCOMPARE(names, saved);
}

// Saving the result replaces the search by the objects it found. Serial 86 matches 86019 and 8609,
// so ids 1 and 3 take the place of the serial in the clause, in the form and in the stored list.
void TestDialogAdvancedSearch::saveResultStoresTheFoundIds()
{
    ListStateAccess noList;
    DevicesListsTabWidget tabs(nullptr, noList);
    tabs.setPrompts(m_prompts.prompts());
    connect(m_dialog.data(), &DialogAdvancedSearch::clauseChanged, &tabs,
            &DevicesListsTabWidget::onClauseChanged);
    connect(m_dialog.data(), &DialogAdvancedSearch::clauseSave, &tabs, &DevicesListsTabWidget::saveTab);

    // The serial search finds objects 1 and 3, a whole group's worth of rows included.
    child<QLineEdit>("edDevSerial")->setText(QStringLiteral("86"));
    m_dialog->doSearch();
    m_prompts.typed = QStringLiteral("Найденные");
    m_dialog->onMenuSaveClicked(saveAction(1));

    QCOMPARE(m_prompts.asked, QStringList{"Сохранить список|Введите название"});
    QCOMPARE(m_dialog->currentClause().value("idDevs").toArray(), (QJsonArray{1, 3}));
    QCOMPARE(m_dialog->currentClause().value("SQL").toString(), QStringLiteral("id_dev in (1,3)"));
    QCOMPARE(child<QLineEdit>("edDevSerial")->text(), QString());
    // The row is polled for up to 5 seconds. The stored clause keeps the ids and showGroups but
    // neither SQL nor SQLValues.
    QTRY_COMPARE_WITH_TIMEOUT(
        QJsonDocument::fromJson(
            CacheFixture::column("select state from dev_lists where name = 'Найденные'").value(0).toByteArray())
            .object(),
        json(R"({"Clause": {"idDevs": [1, 3], "showGroups": true}})"), 5000);
}

void TestDialogAdvancedSearch::saveResultWithNothingFound()
{
    child<QLineEdit>("edDevName")->setText(QStringLiteral("нет такого"));
    m_dialog->doSearch();
    // Kept to show that the refused save leaves the search by name in place and does not turn it
    // into an empty id list.
    const QJsonObject before = m_dialog->currentClause();
    m_prompts.typed = QStringLiteral("Пустой");
    QSignalSpy saves(m_dialog.data(), &DialogAdvancedSearch::clauseSave);
    m_dialog->onMenuSaveClicked(saveAction(1));
    QCOMPARE(m_prompts.asked.last(), QStringLiteral("Ошибка|Ничего не найдено"));
    QCOMPARE(saves.count(), 0);
    QCOMPARE(m_dialog->currentClause(), before);
}

void TestDialogAdvancedSearch::typedSimAndSerialStayOutOfTheLog()
{
    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    child<QLineEdit>("edDevSim")->setText(QStringLiteral("79150001122"));
    child<QLineEdit>("edDevSerial")->setText(QStringLiteral("860001234"));
    m_dialog->doSearch();
    m_dialog->loadClause(SearchClause::withCondition(json(R"({"sim": "79157654321", "serial": "35800099"})")));
    // Restored before the checks, because a failing QVERIFY or QCOMPARE returns from the function
    // and would leave the capturing handler installed.
    qInstallMessageHandler(previous);
    // An empty log would pass the loop below without proving anything.
    QVERIFY(!capturedLog.isEmpty());
    const QString log = capturedLog.join(QLatin1Char('\n'));
    for (const char *secret : {"79150001122", "860001234", "79157654321", "35800099"})
        QCOMPARE(log.contains(QLatin1String(secret)), false);
}

QTEST_MAIN(TestDialogAdvancedSearch)
#include "tst_dialogadvancedsearch.moc"
