/*
 * Checks an alarms dock on its own in a bare window, with no server: the dialog's starting state,
 * the report it hands over, the choices it stores and how the dock behaves on closing and
 * deletion. A fresh window, settings object and dock are built for each test and torn down after
 * it. Tests open the dialog through the dock, work its fields by object name and click its
 * buttons. What the dock emits on a confirmed cancel is collected in a list, which the tests
 * compare with the expected object id and JSON.
 */
#include <QScreen>
#include <QtTest>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "alarms/alarmswidget.h"
#include "alarmsfixture.h"
#include "quiet.h"

using namespace AlarmsFixture;

// The alarms dock and its cancel dialog with the report.
class TestAlarmsWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dock();
    void report_data();
    void report();
    void cancelSendsNothingButKeepsTheChoice();
    void settingsListsReplaceDefaults();
    void oneDialogAtATime();
    void closingIsRefused();
    void listWidgetOutlivesTheDock();

private:
    QDialog *open(int idDev = 5);
    // Looks in the dock's current dialog, so open() has to come first; once the dialog is gone
    // there is nothing to search.
    template<class T>
    T *child(const char *name) const { return m_dock->dialog()->findChild<T *>(QLatin1String(name)); }
    QMessageBox *visibleBox(const QString &text) const;

    std::unique_ptr<Window> m_window;
    std::unique_ptr<Options> m_options;
    QPointer<AlarmsWidget> m_dock;
    // One entry for each cancelAlarm signal: the object id and a copy of its report.
    QList<QPair<int, QJsonObject>> m_cancelled;
};

// QtTest runs this before every test function and every data row, so neither settings nor recorded
// signals carry over.
void TestAlarmsWidget::init()
{
    m_window = std::make_unique<Window>();
    m_options = std::make_unique<Options>();
    m_dock = new AlarmsWidget(m_window.get(), &m_options->settings);
    m_window->addDock(Qt::TopDockWidgetArea, m_dock);
    m_cancelled.clear();
    // The signal passes the report by reference, so the lambda copies it while the emission is
    // still running. With the direct connection the entry is in the list by the time the click
    // that caused it returns.
    connect(m_dock, &AlarmsWidget::cancelAlarm, this,
            [this](int idDev, QJsonObject &report) { m_cancelled.append({idDev, report}); }, Qt::DirectConnection);
}

// The dock goes first, while the window and the settings it was given still exist. If a test has
// already deleted it, the QPointer is null and the delete does nothing.
void TestAlarmsWidget::cleanup()
{
    delete m_dock.data();
    m_window.reset();
    m_options.reset();
}

QDialog *TestAlarmsWidget::open(int idDev)
{
    m_dock->showDialogReport(idDev, QStringLiteral("Отбой тревоги по объекту<br><b>[%1] Объект</b>?").arg(idDev));
    return m_dock->dialog();
}

// Matches the exact text and skips hidden boxes. Returns null when there is none, which lets
// callers poll it until the box appears.
QMessageBox *TestAlarmsWidget::visibleBox(const QString &text) const
{
    for (QMessageBox *box : m_dock->findChildren<QMessageBox *>())
        if (box->isVisible() && box->text() == text)
            return box;
    return nullptr;
}

void TestAlarmsWidget::dock()
{
    QCOMPARE(m_dock->windowTitle(), QStringLiteral("Активные тревоги"));
    QCOMPARE(m_dock->minimumHeight(), 200);
    QCOMPARE(m_dock->minimumWidth(), AlarmsWidget::minimumDockWidth(m_window->screen()));
    // Without a screen the primary one counts: half its available width, capped at 885. A width of
    // 1280 gives 640, while 1920 gives 885, since half would be 960.
    QCOMPARE(AlarmsWidget::minimumDockWidth(nullptr),
             qMin(885, QGuiApplication::primaryScreen()->availableGeometry().width() / 2));
    QCOMPARE(m_window->dockWidgetArea(m_dock), Qt::TopDockWidgetArea);
    QDialog *dialog = open();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Отбой тревоги"));
    QCOMPARE(dialog->isModal(), true);
    QCOMPARE(dialog->property("idDev").toInt(), 5);
    QCOMPARE(child<QLabel>("lbQuestion")->text(), QStringLiteral("Отбой тревоги по объекту<br><b>[5] Объект</b>?"));
    QCOMPARE(child<QCheckBox>("chBoxReport")->text(), QStringLiteral("Заполнить рапорт"));
    QCOMPARE(child<QCheckBox>("chBoxReport")->isChecked(), false);
    QCOMPARE(child<QFrame>("formReport")->isEnabled(), false);
    QCOMPARE(child<QComboBox>("cmBoxResult")->currentText(), AlarmsWidget::NoChoiceText);
    QCOMPARE(child<QComboBox>("cmBoxResult")->count(), 3);
    QCOMPARE(child<QComboBox>("cmBoxResult")->itemText(1), QStringLiteral("Реагирование ГБР"));
    QCOMPARE(child<QComboBox>("cmBoxOperator")->currentText(), AlarmsWidget::NoChoiceText);
    child<QCheckBox>("chBoxReport")->setChecked(true);
    QCOMPARE(child<QFrame>("formReport")->isEnabled(), true);
}

// A null solution or an operator index of -1 leaves that field as the dialog set it up. In the
// expected JSON an empty comment or an unchosen operator has no key at all.
void TestAlarmsWidget::report_data()
{
    QTest::addColumn<bool>("withReport");
    QTest::addColumn<QString>("solution");
    QTest::addColumn<int>("operatorIndex");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("no-report") << false << QString() << -1 << QString() << true << QJsonObject();
    QTest::newRow("no-solution") << true << AlarmsWidget::NoChoiceText << -1 << QString() << false << QJsonObject();
    QTest::newRow("blank-solution") << true << QStringLiteral("   ") << -1 << QString() << false << QJsonObject();
    QTest::newRow("solution-trimmed-comment-kept")
        << true << QStringLiteral("  Контроль ") << -1 << QStringLiteral(" на месте ") << true
        << QJsonObject{{"solution", "Контроль"}, {"comment", " на месте "}};
    // Index 0 picks the first default operator. The markup characters must reach the report
    // unescaped.
    QTest::newRow("typed-solution-with-operator")
        << true << QStringLiteral("Выезд & <проверка>") << 0 << QString() << true
        << QJsonObject{{"solution", "Выезд & <проверка>"}, {"operator", "Оператор 1"}};
}

void TestAlarmsWidget::report()
{
    QFETCH(bool, withReport);
    QFETCH(QString, solution);
    QFETCH(int, operatorIndex);
    QFETCH(QString, comment);
    QFETCH(bool, accepted);
    QFETCH(QJsonObject, expected);

    QPointer<QDialog> dialog = open(7);
    child<QCheckBox>("chBoxReport")->setChecked(withReport);
    // Tests for null, not empty, so that a row could also type an empty solution.
    if (!solution.isNull())
        child<QComboBox>("cmBoxResult")->setEditText(solution);
    if (operatorIndex >= 0)
        child<QComboBox>("cmBoxOperator")->setCurrentIndex(operatorIndex);
    child<QLineEdit>("edComment")->setText(comment);
    child<QDialogButtonBox>("btnBox")->button(QDialogButtonBox::Ok)->click();

    if (!accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(visibleBox(QStringLiteral("Необходимо указать решение")), 2000);
        QCOMPARE(visibleBox(QStringLiteral("Необходимо указать решение"))->windowTitle(), QStringLiteral("Рапорт"));
        QVERIFY(m_cancelled.isEmpty());
        // Lets pending events run, so that a dialog closing late would be noticed by the next
        // check.
        Quiet::wait(Quiet::events);
        QVERIFY(dialog && dialog->isVisible());
        return;
    }
    // Compared without waiting, because the signal is delivered inside the click; the dialog
    // itself goes later, hence the polling below.
    QCOMPARE(m_cancelled.size(), 1);
    QCOMPARE(m_cancelled.first().first, 7);
    QCOMPARE(m_cancelled.first().second, expected);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 2000);
    QCOMPARE(m_options->settings.value(QStringLiteral("ModSecurity/UseReportForm")).toBool(), withReport);
}

void TestAlarmsWidget::cancelSendsNothingButKeepsTheChoice()
{
    QPointer<QDialog> dialog = open();
    child<QCheckBox>("chBoxReport")->setChecked(true);
    child<QDialogButtonBox>("btnBox")->button(QDialogButtonBox::Cancel)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 2000);
    QVERIFY(m_cancelled.isEmpty());
    QCOMPARE(m_options->settings.value(QStringLiteral("ModSecurity/UseReportForm")).toBool(), true);
    // The next dialog starts with the box checked and the form enabled.
    open();
    QCOMPARE(child<QCheckBox>("chBoxReport")->isChecked(), true);
    QCOMPARE(child<QFrame>("formReport")->isEnabled(), true);
}

void TestAlarmsWidget::settingsListsReplaceDefaults()
{
    // Stored after init() has built the dock, so the lists must be read no earlier than the
    // dialog's opening. "Б" before "А" shows that the stored order is kept, not sorted.
    m_options->settings.setValue(QStringLiteral("ModSecurity/Solutions"),
                                 QStringList{QStringLiteral("Б"), QStringLiteral("А")});
    m_options->settings.setValue(QStringLiteral("ModSecurity/Operators"), QStringList());
    open();
    QCOMPARE(child<QComboBox>("cmBoxResult")->count(), 2);
    QCOMPARE(child<QComboBox>("cmBoxResult")->itemText(0), QStringLiteral("Б"));
    QCOMPARE(child<QComboBox>("cmBoxOperator")->count(), 0);
    // With no entries the box still shows the placeholder, so that text is not an item of the
    // list.
    QCOMPARE(child<QComboBox>("cmBoxOperator")->currentText(), AlarmsWidget::NoChoiceText);
}

void TestAlarmsWidget::oneDialogAtATime()
{
    QDialog *first = open(5);
    // Must be set before the second open(); QtTest fails the test if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Alarm dialog report already exists")));
    QDialog *second = open(9);
    // The second request returns the open dialog, still bound to object 5 rather than 9.
    QCOMPARE(second, first);
    QCOMPARE(first->property("idDev").toInt(), 5);
}

void TestAlarmsWidget::closingIsRefused()
{
    // A dock counts as visible only when its window is shown, so the checks on isVisible() need
    // this.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(m_dock->isVisible());
    m_dock->close();
    QTRY_VERIFY_WITH_TIMEOUT(visibleBox(QStringLiteral("Есть активные тревоги!")), 2000);
    QCOMPARE(visibleBox(QStringLiteral("Есть активные тревоги!"))->windowTitle(), QStringLiteral("Невозможно закрыть окно"));
    QVERIFY(m_dock->isVisible());
}

void TestAlarmsWidget::listWidgetOutlivesTheDock()
{
    // The list lives on the stack while setWidget() makes the dock its parent. Unless the dock
    // lets go of it before dying, it would be deleted twice.
    QWidget list;
    m_dock->setWidget(&list);
    // The dock is deleted with its dialog still open, so that teardown path runs as well.
    open();
    delete m_dock.data();
    QCOMPARE(list.parent(), static_cast<QObject *>(nullptr));
}

QTEST_MAIN(TestAlarmsWidget)
#include "tst_alarmswidget.moc"
