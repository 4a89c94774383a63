#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

#include "../deviceeditor/editorfixture.h"
#include "configs.pb.h"
#include "democalltable.h"
#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslistworker.h"
#include "general/sqlfunctions.h"
#include "newdevicewizard/devicecommitpage.h"
#include "newdevicewizard/devicenamepage.h"
#include "newdevicewizard/devicesensorspage.h"
#include "newdevicewizard/devicetypepage.h"
#include "newdevicewizard/newdevicewizard.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "table.pb.h"
#include "quiet.h"

namespace {

const QString SimilarCall = QStringLiteral("server.get_device_similar_to");

// The visible message box over the wizard with that title, or null.
QMessageBox *box(QWidget *wizard, const QString &title)
{
    for (QMessageBox *b : wizard->findChildren<QMessageBox *>())
        if (b->isVisible() && b->windowTitle() == title)
            return b;
    return nullptr;
}

}

// The new-object wizard against the demo server: the device test that
// guards Next, and the commit chain that creates the object, its
// information rows and its sensors.
class TestNewDeviceWizard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceTestGuardsNext();
    void typingTestsWithoutLeavingTheEdit();
    void typingWhileTheTestRunsStaysInItsField();
    void namePageWantsMoreThanBlanks_data();
    void namePageWantsMoreThanBlanks();
    void simNumbersArePhoneNumbers_data();
    void simNumbersArePhoneNumbers();
    void reasonsShowTogether_data();
    void reasonsShowTogether();
    void noFieldMovesWhenReasonsShow_data();
    void noFieldMovesWhenReasonsShow();
    void longReasonReadsWhole_data();
    void longReasonReadsWhole();
    void lostConnectionIsSaidInWords();
    void fullCommit_data();
    void fullCommit();
    void declinedCommitSavesNothing();

private:
    // The similar-device tests sent so far, as [kind, serial, sim1].
    QList<QStringList> deviceTests() const;
    NewDeviceWizard *openWizard(int idGroup);
    DeviceTypePage *typePage() const { return qobject_cast<DeviceTypePage *>(m_wizard->page(1)); }
    bool passDeviceTest(const QString &serial, const QString &sim1);
    // Page 1 with a name given on page 0; tests run only when an edit is left.
    DeviceTypePage *openTypePage();
    // The same, laid out as opened or made as small as the wizard goes.
    DeviceTypePage *openTypePageSized(bool smallest);
    // Where the page's fields, captions and "Далее" stand in the wizard.
    QList<QRect> fieldGeometries(DeviceTypePage *page) const;
    // The operator types into the edit and leaves it; check runs after every key.
    bool typeAndLeave(QLineEdit *edit, const QString &text, const std::function<void()> &check);
    bool testRunning() const;

    EditorFixture f;
    QPointer<NewDeviceWizard> m_wizard;
};

void TestNewDeviceWizard::init()
{
    QVERIFY(f.start());
    QVERIFY(f.cacheAccount());
}

void TestNewDeviceWizard::cleanup()
{
    delete m_wizard.data();
    f.stop();
}

QList<QStringList> TestNewDeviceWizard::deviceTests() const
{
    QList<QStringList> tests;
    for (const PBPacket &packet : f.sentOf(PTGetTable)) {
        PBGetTable call;
        if (!call.ParseFromString(packet.data()) || QString::fromStdString(call.name()) != SimilarCall)
            continue;
        QStringList args;
        for (const PBTableCell &cell : call.values())
            args << (cell.Value_case() == PBTableCell::kVInt ? QString::number(cell.vint())
                                                            : QString::fromStdString(cell.vstring()));
        tests << args;
    }
    return tests;
}

NewDeviceWizard *TestNewDeviceWizard::openWizard(int idGroup)
{
    m_wizard = new NewDeviceWizard(f.client.get());
    m_wizard->init(idGroup);
    m_wizard->show();
    return m_wizard;
}

bool TestNewDeviceWizard::passDeviceTest(const QString &serial, const QString &sim1)
{
    DeviceTypePage *page = typePage();
    page->serialEdit()->setText(serial);
    page->sim1Edit()->setText(sim1);
    emit page->serialEdit()->editingFinished();
    return QTest::qWaitFor([page] { return page->canGoNext(); }, 3000);
}

DeviceTypePage *TestNewDeviceWizard::openTypePage()
{
    openWizard(3);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Тягач"));
    m_wizard->button(QWizard::NextButton)->click();
    DeviceTypePage *page = typePage();
    page->setTypingDelay(60000);
    page->typeBox()->setCurrentIndex(1);
    return page;
}

DeviceTypePage *TestNewDeviceWizard::openTypePageSized(bool smallest)
{
    DeviceTypePage *page = openTypePage();
    if (smallest) {
        m_wizard->resize(1, 1);
        if (!QTest::qWaitFor([this] { return m_wizard->size() == m_wizard->minimumSize(); }, 2000))
            qWarning("The wizard did not take its smallest size");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return page;
}

QList<QRect> TestNewDeviceWizard::fieldGeometries(DeviceTypePage *page) const
{
    const QList<QWidget *> fields{page->serialLabel(), page->serialEdit(), page->typeBox(), page->sim1Label(),
                                  page->sim1Edit(), page->sim2Label(), page->sim2Edit(), page->statusLabel(),
                                  page->skipSensorsBox(), m_wizard->button(QWizard::NextButton)};
    QList<QRect> rects;
    for (QWidget *w : fields)
        rects << QRect(w->mapTo(m_wizard, QPoint(0, 0)), w->size());
    return rects;
}

bool TestNewDeviceWizard::typeAndLeave(QLineEdit *edit, const QString &text, const std::function<void()> &check)
{
    edit->setFocus();
    for (const QChar c : text) {
        QTest::keyClicks(edit, QString(c));
        check();
        if (QTest::currentTestFailed())
            return false;
    }
    emit edit->editingFinished();
    return QTest::qWaitFor([this] { return !testRunning(); }, 3000);
}

bool TestNewDeviceWizard::testRunning() const
{
    return typePage()->statusLabel()->text().startsWith(QStringLiteral("Проверка"));
}

void TestNewDeviceWizard::deviceTestGuardsNext()
{
    openWizard(3);
    QCOMPARE(m_wizard->windowTitle(), QStringLiteral("Мастер добавления объекта"));
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    QCOMPARE(next->text(), QStringLiteral("Далее >"));
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Новый рефрижератор"));
    next->click();
    QCOMPARE(m_wizard->currentId(), int(NewDeviceWizard::TypePage));
    DeviceTypePage *page = typePage();

    // Leaving the empty identifier sends nothing.
    emit page->serialEdit()->editingFinished();
    QCOMPARE(deviceTests().size(), 0);

    page->typeBox()->setCurrentIndex(1);
    page->serialEdit()->setText(QStringLiteral("NEW-001"));
    QCOMPARE(next->isEnabled(), false);
    emit page->serialEdit()->editingFinished();
    QCOMPARE(deviceTests(), (QList<QStringList>{{"0", "NEW-001", ""}}));
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Проверка настроек устройства.."));
    // The edits stay open for typing while the test runs.
    QCOMPARE(page->serialEdit()->isEnabled(), true);
    QCOMPARE(page->sim1Edit()->isEnabled(), true);
    QCOMPARE(next->isEnabled(), false);
    QTRY_COMPARE_WITH_TIMEOUT(next->isEnabled(), true, 3000);
    QCOMPARE(page->statusLabel()->text(), QString());
    // Unchanged: no second test.
    emit page->serialEdit()->editingFinished();
    QCOMPARE(deviceTests().size(), 1);
    // Changing only SIM 2 tests nothing and keeps Next.
    page->sim2Edit()->setText(QStringLiteral("+79990000000"));
    QCOMPARE(deviceTests().size(), 1);
    QCOMPARE(next->isEnabled(), true);

    // A SIM number another object has: the SIM 1 label turns red and the
    // reason stands under the field, as for every failed test; Next stays off.
    const QString takenSim = f.server->account().object(2)->sim1;
    page->sim1Edit()->setText(takenSim);
    QCOMPARE(next->isEnabled(), false);
    emit page->sim1Edit()->editingFinished();
    QCOMPARE(deviceTests().size(), 2);
    QCOMPARE(deviceTests().last(), (QStringList{"0", "NEW-001", takenSim}));
    QTRY_VERIFY_WITH_TIMEOUT(page->sim1Reason()->text().startsWith(QStringLiteral("Сим")), 3000);
    QCOMPARE(page->statusLabel()->text(), QString());
    QCOMPARE(page->serialReason()->isVisibleTo(page), false);
    QCOMPARE(box(m_wizard, QStringLiteral("Ошибка")), nullptr);
    QCOMPARE(page->sim1Label()->text(), QStringLiteral("<font color='red'>Сим-карта 1</font>"));
    QCOMPARE(page->serialLabel()->text(), QStringLiteral("Идентификатор*"));
    QCOMPARE(next->isEnabled(), false);
    // Another type does not re-enable Next after a failed test.
    page->typeBox()->setCurrentIndex(2);
    QCOMPARE(next->isEnabled(), false);
    QCOMPARE(page->isComplete(), false);

    // An identifier another object has colours the identifier label, in the
    // same way: inline, no box.
    page->sim1Edit()->setText(QString());
    const QString takenSerial = f.server->account().object(1)->serial;
    page->serialEdit()->setText(takenSerial);
    emit page->serialEdit()->editingFinished();
    QTRY_VERIFY_WITH_TIMEOUT(page->serialReason()->text().startsWith(QStringLiteral("Идентификатор")), 3000);
    QVERIFY2(page->serialReason()->text().contains(takenSerial), qPrintable(page->serialReason()->text()));
    QCOMPARE(box(m_wizard, QStringLiteral("Ошибка")), nullptr);
    QCOMPARE(page->serialLabel()->text(), QStringLiteral("<font color='red'>Идентификатор*</font>"));
    // SIM 1 emptied was tested with it: its caption is back.
    QCOMPARE(page->sim1Label()->text(), QStringLiteral("Сим-карта 1"));
    QCOMPARE(page->sim1Reason()->isVisibleTo(page), false);
    QCOMPARE(next->isEnabled(), false);

    // An error reply is no pass: its text is shown and Next stays off; no
    // caption turns red, since the server objected to no field.
    f.server->calls().setErrorReply(SimilarCall, 1, QStringLiteral("Проверка недоступна"));
    page->serialEdit()->setText(QStringLiteral("NEW-002"));
    emit page->serialEdit()->editingFinished();
    QTRY_COMPARE_WITH_TIMEOUT(page->statusLabel()->text(), QStringLiteral("Проверка недоступна"), 3000);
    QCOMPARE(box(m_wizard, QStringLiteral("Ошибка")), nullptr);
    QCOMPARE(page->serialLabel()->text(), QStringLiteral("Идентификатор*"));
    QCOMPARE(page->serialReason()->isVisibleTo(page), false);
    QCOMPARE(next->isEnabled(), false);
    f.server->calls().clearErrorReplies();
    // The same texts may be tested again once the server answers.
    emit page->serialEdit()->editingFinished();
    QTRY_COMPARE_WITH_TIMEOUT(next->isEnabled(), true, 3000);
    QCOMPARE(page->serialLabel()->text(), QStringLiteral("Идентификатор*"));
    QCOMPARE(page->sim1Label()->text(), QStringLiteral("Сим-карта 1"));
}

void TestNewDeviceWizard::typingTestsWithoutLeavingTheEdit()
{
    openWizard(3);
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Новый фургон"));
    next->click();
    DeviceTypePage *page = typePage();
    page->setTypingDelay(300);
    // The status line says everything that is missing, in the order of the form.
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Введите идентификатор устройства\nВыберите тип устройства"));
    page->serialEdit()->setFocus();
    QTest::keyClicks(page->serialEdit(), QStringLiteral("NEW-0"));
    QTest::keyClicks(page->serialEdit(), QStringLiteral("42"));
    // One test for the text where typing paused; the edit keeps the focus.
    QTRY_COMPARE_WITH_TIMEOUT(deviceTests(), (QList<QStringList>{{"0", "NEW-042", ""}}), 3000);
    QCOMPARE(page->serialEdit()->isEnabled(), true);
    QTRY_COMPARE_WITH_TIMEOUT(page->statusLabel()->text(), QStringLiteral("Выберите тип устройства"), 3000);
    QCOMPARE(next->isEnabled(), false);
    page->typeBox()->setCurrentIndex(1);
    QCOMPARE(next->isEnabled(), true);
    QCOMPARE(page->statusLabel()->text(), QString());

    // A SIM number another object has: the reason shows beside the edits,
    // with no box taking the focus, and Next goes off.
    page->sim1Edit()->setFocus();
    QTest::keyClicks(page->sim1Edit(), f.server->account().object(2)->sim1);
    QCOMPARE(next->isEnabled(), false);
    QTRY_VERIFY_WITH_TIMEOUT(page->sim1Reason()->text().startsWith(QStringLiteral("Сим")), 3000);
    QCOMPARE(page->sim1Label()->text(), QStringLiteral("<font color='red'>Сим-карта 1</font>"));
    QCOMPARE(box(m_wizard, QStringLiteral("Ошибка")), nullptr);
    QCOMPARE(next->isEnabled(), false);
    // Leaving the edit unchanged asks nothing more.
    const int tests = deviceTests().size();
    QCOMPARE(deviceTests().last().value(2), f.server->account().object(2)->sim1);
    emit page->sim1Edit()->editingFinished();
    QCOMPARE(deviceTests().size(), tests);

    page->sim1Edit()->clear();
    QTest::keyClicks(page->sim1Edit(), QStringLiteral("+79990000042"));
    QTRY_COMPARE_WITH_TIMEOUT(next->isEnabled(), true, 3000);
    QCOMPARE(page->statusLabel()->text(), QString());
    QCOMPARE(page->sim1Label()->text(), QStringLiteral("Сим-карта 1"));
    QCOMPARE(page->sim1Reason()->isVisibleTo(page), false);
}

void TestNewDeviceWizard::typingWhileTheTestRunsStaysInItsField()
{
    openWizard(3);
    m_wizard->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_wizard));
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Эвакуатор"));
    next->click();
    DeviceTypePage *page = typePage();
    // Only leaving the edits tests here.
    page->setTypingDelay(60000);
    page->typeBox()->setCurrentIndex(1);
    page->serialEdit()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NEW-077"));
    // The operator moves on to SIM 1: leaving the identifier starts its test,
    // and the digits typed at once land where the caret is.
    page->sim1Edit()->setFocus();
    QCOMPARE(deviceTests(), (QList<QStringList>{{"0", "NEW-077", ""}}));
    QCOMPARE(QApplication::focusWidget(), page->sim1Edit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("+79990000077"));
    QCOMPARE(page->sim1Edit()->text(), QStringLiteral("+79990000077"));
    QCOMPARE(page->sim2Edit()->text(), QString());
    QCOMPARE(page->serialEdit()->text(), QStringLiteral("NEW-077"));
    // The answer about the identifier alone does not open Next for the SIM
    // typed meanwhile; leaving SIM 1 tests both.
    QTest::qWait(200);
    QCOMPARE(next->isEnabled(), false);
    page->sim2Edit()->setFocus();
    QCOMPARE(deviceTests().last(), (QStringList{"0", "NEW-077", "+79990000077"}));
    QTRY_COMPARE_WITH_TIMEOUT(next->isEnabled(), true, 3000);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("+79990000078"));
    QCOMPARE(page->sim2Edit()->text(), QStringLiteral("+79990000078"));

    // Back and forth keeps everything typed, and the passed test with it.
    const int tests = deviceTests().size();
    m_wizard->button(QWizard::BackButton)->click();
    QCOMPARE(m_wizard->currentId(), int(NewDeviceWizard::NamePage));
    QCOMPARE(m_wizard->field(QStringLiteral("deviceName")).toString(), QStringLiteral("Эвакуатор"));
    next->click();
    QCOMPARE(m_wizard->currentId(), int(NewDeviceWizard::TypePage));
    QCOMPARE(page->serialEdit()->text(), QStringLiteral("NEW-077"));
    QCOMPARE(page->sim1Edit()->text(), QStringLiteral("+79990000077"));
    QCOMPARE(page->sim2Edit()->text(), QStringLiteral("+79990000078"));
    QCOMPARE(page->typeBox()->currentIndex(), 1);
    QCOMPARE(next->isEnabled(), true);
    // Forward to the sensors and back again: the page's ticks stay too.
    next->click();
    QCOMPARE(m_wizard->currentId(), int(NewDeviceWizard::SensorsPage));
    m_wizard->setField(QStringLiteral("sensorFuel2"), true);
    m_wizard->button(QWizard::BackButton)->click();
    QCOMPARE(page->sim1Edit()->text(), QStringLiteral("+79990000077"));
    next->click();
    QCOMPARE(m_wizard->field(QStringLiteral("sensorFuel2")).toBool(), true);
    QCOMPARE(deviceTests().size(), tests);
}

void TestNewDeviceWizard::namePageWantsMoreThanBlanks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces") << QStringLiteral("   ") << false;
    QTest::newRow("pasted-tab") << QStringLiteral(" \t ") << false;
    QTest::newRow("spaces-around-a-name") << QStringLiteral("  Кран ") << true;
    QTest::newRow("one-letter") << QStringLiteral("К") << true;
}

void TestNewDeviceWizard::namePageWantsMoreThanBlanks()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    openWizard(0);
    auto *page = qobject_cast<DeviceNamePage *>(m_wizard->page(NewDeviceWizard::NamePage));
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    QCOMPARE(next->isEnabled(), false);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Введите название объекта"));
    // As typed or pasted.
    page->nameEdit()->setText(name);
    QCOMPARE(next->isEnabled(), accepted);
    QCOMPARE(page->isComplete(), accepted);
    QCOMPARE(page->statusLabel()->text(), accepted ? QString() : QStringLiteral("Введите название объекта"));
}

void TestNewDeviceWizard::simNumbersArePhoneNumbers_data()
{
    QTest::addColumn<QString>("sim1");
    QTest::addColumn<QString>("sim2");
    QTest::addColumn<bool>("sim1Wrong");
    QTest::addColumn<bool>("sim2Wrong");
    QTest::newRow("sim1-letters") << QStringLiteral("abc") << QString() << true << false;
    QTest::newRow("sim2-letters") << QString() << QStringLiteral("abc") << false << true;
    QTest::newRow("sim1-five-digits") << QStringLiteral("12345") << QString() << true << false;
    QTest::newRow("sim1-sixteen-digits") << QStringLiteral("+1234567890123456") << QString() << true << false;
    QTest::newRow("sim1-seven-digits") << QStringLiteral("1234567") << QString() << false << false;
    QTest::newRow("sim2-fifteen-digits") << QString() << QStringLiteral("+123456789012345") << false << false;
    QTest::newRow("sim1-grouped-with-blanks") << QStringLiteral("+7 999 000 01 01") << QString() << true << false;
    QTest::newRow("sim2-plus-inside") << QStringLiteral("+79990000102") << QStringLiteral("8999+0000103") << false
                                      << true;
    QTest::newRow("both-wrong") << QStringLiteral("12345") << QStringLiteral("abc") << true << true;
    QTest::newRow("both-numbers") << QStringLiteral("+79990000104") << QStringLiteral("89990000105") << false
                                  << false;
    QTest::newRow("both-empty") << QString() << QString() << false << false;
}

void TestNewDeviceWizard::simNumbersArePhoneNumbers()
{
    QFETCH(QString, sim1);
    QFETCH(QString, sim2);
    QFETCH(bool, sim1Wrong);
    QFETCH(bool, sim2Wrong);
    // The rule itself is said: digits alone may still be too few or too many.
    const QString sim1Hint = QStringLiteral("Сим-карта 1: номер телефона — от 7 до 15 цифр, в начале может стоять +");
    const QString sim2Hint = QStringLiteral("Сим-карта 2: номер телефона — от 7 до 15 цифр, в начале может стоять +");
    openWizard(3);
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Самосвал"));
    next->click();
    DeviceTypePage *page = typePage();
    page->typeBox()->setCurrentIndex(1);
    page->serialEdit()->setText(QStringLiteral("NEW-%1").arg(QTest::currentDataTag()));
    page->sim1Edit()->setText(sim1);
    page->sim2Edit()->setText(sim2);
    emit page->sim1Edit()->editingFinished();
    // A SIM 1 that is no number is not even asked about: the identifier is
    // tested alone.
    QCOMPARE(deviceTests(), (QList<QStringList>{{"0", page->serialEdit()->text(), sim1Wrong ? QString() : sim1}}));
    QTRY_COMPARE_WITH_TIMEOUT(page->statusLabel()->text().startsWith(QStringLiteral("Проверка")), false, 3000);
    // Each wrong number says why under its own field, both at once; the
    // status line has nothing more to say.
    QCOMPARE(page->sim1Reason()->text(), sim1Wrong ? sim1Hint : QString());
    QCOMPARE(page->sim1Reason()->isVisibleTo(page), sim1Wrong);
    QCOMPARE(page->sim2Reason()->text(), sim2Wrong ? sim2Hint : QString());
    QCOMPARE(page->sim2Reason()->isVisibleTo(page), sim2Wrong);
    QCOMPARE(page->statusLabel()->text(), QString());
    QCOMPARE(next->isEnabled(), !sim1Wrong && !sim2Wrong);
    QCOMPARE(page->sim1Label()->text().contains(QStringLiteral("red")), sim1Wrong);
    QCOMPARE(page->sim2Label()->text().contains(QStringLiteral("red")), sim2Wrong);
    if (!sim1Wrong && !sim2Wrong)
        return;
    // Mended, the page goes on.
    page->sim1Edit()->setText(QStringLiteral("+79990000106"));
    page->sim2Edit()->clear();
    emit page->sim1Edit()->editingFinished();
    QTRY_COMPARE_WITH_TIMEOUT(next->isEnabled(), true, 3000);
    QCOMPARE(page->statusLabel()->text(), QString());
    QCOMPARE(page->sim1Reason()->isVisibleTo(page), false);
    QCOMPARE(page->sim2Reason()->isVisibleTo(page), false);
    QCOMPARE(page->sim1Label()->text(), QStringLiteral("Сим-карта 1"));
    QCOMPARE(page->sim2Label()->text(), QStringLiteral("Сим-карта 2"));
}

void TestNewDeviceWizard::reasonsShowTogether_data()
{
    // Typed in the order of the form: the identifier, SIM 1, SIM 2.
    // "taken" stands for what another object of the account already has.
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("sim1");
    QTest::addColumn<QString>("sim2");
    QTest::newRow("identifier-taken-sim1-taken") << "taken" << "taken" << "";
    QTest::newRow("identifier-taken-sim1-letters") << "taken" << "abc" << "";
    QTest::newRow("identifier-taken-sim2-letters") << "taken" << "" << "abc";
    QTest::newRow("sim1-taken-sim2-letters") << "free" << "taken" << "abc";
    QTest::newRow("identifier-taken-sim1-taken-sim2-letters") << "taken" << "taken" << "abc";
    QTest::newRow("identifier-taken-both-sims-letters") << "taken" << "abc" << "abc";
    QTest::newRow("identifier-taken-sim1-too-short-sim2-letters") << "taken" << "12345" << "x";
}

// Every reason that keeps Next disabled shows at once, each under its field
// with the field's caption red, and a caption goes back only when its own
// field is mended: typing into one field never hides another's reason.
void TestNewDeviceWizard::reasonsShowTogether()
{
    QFETCH(QString, serial);
    QFETCH(QString, sim1);
    QFETCH(QString, sim2);
    const DemoObject *serialOwner = f.server->account().object(31);
    const DemoObject *simOwner = f.server->account().object(1);
    QVERIFY(serialOwner && simOwner);
    const bool serialTaken = serial == QLatin1String("taken");
    const bool sim1Taken = sim1 == QLatin1String("taken");
    serial = serialTaken ? serialOwner->serial : QStringLiteral("NEW-%1").arg(QTest::currentDataTag());
    if (sim1Taken)
        sim1 = simOwner->sim1;
    const QString serialWhy =
        QStringLiteral("Идентификатор %1 уже используется объектом «%2»").arg(serial, serialOwner->name);
    const QString sim1Why = sim1.isEmpty() ? QString()
                            : sim1Taken ? QStringLiteral("Сим-карта %1 уже используется объектом «%2»").arg(sim1, simOwner->name)
                                        : QStringLiteral("Сим-карта 1: номер телефона — от 7 до 15 цифр, в начале может стоять +");
    const QString sim2Why =
        sim2.isEmpty() ? QString() : QStringLiteral("Сим-карта 2: номер телефона — от 7 до 15 цифр, в начале может стоять +");

    DeviceTypePage *page = openTypePage();
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    const auto red = [](const QString &caption) { return QStringLiteral("<font color='red'>%1</font>").arg(caption); };
    // The reason under a field and its caption, as the operator sees them.
    const auto says = [page, red](QLabel *caption, const QString &text, QLabel *reason, const QString &why) {
        QCOMPARE(caption->text(), why.isEmpty() ? text : red(text));
        QCOMPARE(reason->text(), why);
        QCOMPARE(reason->isVisibleTo(page), !why.isEmpty());
    };
    const auto serialSays = [&](const QString &why) {
        says(page->serialLabel(), QStringLiteral("Идентификатор*"), page->serialReason(), why);
    };
    const auto sim1Says = [&](const QString &why) {
        says(page->sim1Label(), QStringLiteral("Сим-карта 1"), page->sim1Reason(), why);
    };
    const auto sim2Says = [&](const QString &why) {
        says(page->sim2Label(), QStringLiteral("Сим-карта 2"), page->sim2Reason(), why);
    };

    QVERIFY(typeAndLeave(page->serialEdit(), serial, [] {}));
    serialSays(serialTaken ? serialWhy : QString());
    // Each key in SIM 1 leaves the identifier's reason and red caption.
    QVERIFY(typeAndLeave(page->sim1Edit(), sim1, [&] { serialSays(serialTaken ? serialWhy : QString()); }));
    QVERIFY(typeAndLeave(page->sim2Edit(), sim2, [&] {
        serialSays(serialTaken ? serialWhy : QString());
        sim1Says(sim1Why);
    }));
    serialSays(serialTaken ? serialWhy : QString());
    sim1Says(sim1Why);
    sim2Says(sim2Why);
    // Nothing else stands in the way.
    QCOMPARE(page->statusLabel()->text(), QString());
    QCOMPARE(next->isEnabled(), false);
    // The demo server named both objects in the way in one answer.
    if (serialTaken && sim1Taken)
        QCOMPARE(deviceTests().size(), 2);

    // Mended in the order of the form, each caption goes back with its own field only.
    page->serialEdit()->clear();
    QVERIFY(typeAndLeave(page->serialEdit(), QStringLiteral("NEW-MENDED"), [] {}));
    serialSays(QString());
    sim1Says(sim1Why);
    sim2Says(sim2Why);
    QCOMPARE(next->isEnabled(), false);
    page->sim1Edit()->clear();
    QVERIFY(typeAndLeave(page->sim1Edit(), QStringLiteral("+79990000321"), [] {}));
    serialSays(QString());
    sim1Says(QString());
    sim2Says(sim2Why);
    page->sim2Edit()->clear();
    sim2Says(QString());
    QCOMPARE(next->isEnabled(), true);
}

void TestNewDeviceWizard::noFieldMovesWhenReasonsShow_data()
{
    QTest::addColumn<bool>("smallest");
    QTest::newRow("as-opened") << false;
    QTest::newRow("made-as-small-as-it-goes") << true;
}

// Each reason has its room before it shows: with the identifier and both SIM
// numbers refused, no field, caption or button has moved and every reason
// is shown whole, above the next field.
void TestNewDeviceWizard::noFieldMovesWhenReasonsShow()
{
    QFETCH(bool, smallest);
    DeviceTypePage *page = openTypePageSized(smallest);
    if (smallest)
        QCOMPARE(m_wizard->size(), m_wizard->minimumSize());
    const QList<QRect> before = fieldGeometries(page);
    const QSize wizardBefore = m_wizard->size();

    QVERIFY(typeAndLeave(page->serialEdit(), f.server->account().object(31)->serial, [] {}));
    QVERIFY(typeAndLeave(page->sim1Edit(), f.server->account().object(1)->sim1, [] {}));
    QVERIFY(typeAndLeave(page->sim2Edit(), QStringLiteral("abc"), [] {}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Quiet::wait(Quiet::events);
    QCOMPARE(fieldGeometries(page), before);
    QCOMPARE(m_wizard->size(), wizardBefore);

    const QList<QPair<QLabel *, QWidget *>> reasons{{page->serialReason(), page->typeBox()},
                                                   {page->sim1Reason(), page->sim2Label()},
                                                   {page->sim2Reason(), page->statusLabel()}};
    for (const auto &pair : reasons) {
        QLabel *reason = pair.first;
        QWidget *below = pair.second;
        QVERIFY2(reason->isVisible(), qPrintable(reason->objectName()));
        QVERIFY2(!reason->text().isEmpty(), qPrintable(reason->objectName()));
        // Whole: as high as its text needs at its width, and above the next row.
        QVERIFY2(reason->height() >= reason->heightForWidth(reason->width()),
                 qPrintable(QStringLiteral("%1: %2 px for %3").arg(reason->objectName()).arg(reason->height())
                                .arg(reason->heightForWidth(reason->width()))));
        QVERIFY2(reason->geometry().bottom() < below->geometry().top(), qPrintable(reason->objectName()));
        QVERIFY(page->rect().contains(reason->geometry()));
    }
}

void TestNewDeviceWizard::longReasonReadsWhole_data()
{
    QTest::addColumn<bool>("smallest");
    QTest::addColumn<QString>("name");
    const QString latin = QStringLiteral("UAZ S939AV16 emergency repair service of the northern district depot number seven");
    QTest::newRow("as-opened") << false << latin;
    QTest::newRow("made-as-small-as-it-goes") << true << latin;
    QTest::newRow("cyrillic-name-with-long-word")
        << true << QStringLiteral("Аварийно-восстановительная_служба_северного_района_депо_номер_семь УАЗ С939АВ16");
}

// The object in the way has a long name: the reason under "Идентификатор"
// is read whole, in its lines or, shortened in its middle with its start and
// end kept, in the tool tip of the text shown; no field moves for it.
void TestNewDeviceWizard::longReasonReadsWhole()
{
    QFETCH(bool, smallest);
    QFETCH(QString, name);
    // The account's "УАЗ С939АВ16", renamed.
    DemoObject *owner = f.server->account().object(1);
    QVERIFY(owner);
    QCOMPARE(owner->serial, QStringLiteral("861000000007919"));
    owner->name = name;
    const QString why = QStringLiteral("Идентификатор 861000000007919 уже используется объектом «%1»").arg(name);

    DeviceTypePage *page = openTypePageSized(smallest);
    if (smallest)
        QCOMPARE(m_wizard->size(), m_wizard->minimumSize());
    const QList<QRect> before = fieldGeometries(page);
    const QSize wizardBefore = m_wizard->size();

    QVERIFY(typeAndLeave(page->serialEdit(), owner->serial, [] {}));
    ReasonLabel *reason = page->serialReason();
    QTRY_COMPARE_WITH_TIMEOUT(reason->reason(), why, 3000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Quiet::wait(Quiet::events);
    QCOMPARE(fieldGeometries(page), before);
    QCOMPARE(m_wizard->size(), wizardBefore);
    QVERIFY(reason->isVisible());

    // What the label shows fits its lines, between the identifier and the type.
    const QString shown = reason->text();
    const QRect room = reason->contentsRect();
    const QRect needed = reason->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    const QString state = QStringLiteral("\"%1\" needs %2x%3 of %4x%5").arg(shown).arg(needed.width())
                              .arg(needed.height()).arg(room.width()).arg(room.height());
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(), qPrintable(state));
    QVERIFY2(reason->geometry().bottom() < page->typeBox()->geometry().top(), qPrintable(state));
    // Whole, or shortened with its beginning and its end and the whole at hand.
    if (shown == why) {
        QCOMPARE(reason->toolTip(), QString());
    } else {
        QVERIFY2(reason->isShortened() && shown.contains(QChar(0x2026)), qPrintable(state));
        QVERIFY2(shown.startsWith(QStringLiteral("Идентификатор 861000000007919")), qPrintable(state));
        QVERIFY2(shown.endsWith(name.right(5) + QStringLiteral("»")), qPrintable(state));
        QCOMPARE(reason->toolTip(), why);
    }
    // At the smallest the name does not fit in two lines.
    if (smallest)
        QVERIFY2(reason->isShortened(), qPrintable(state));

    // Made wider, the reason takes back what fits; the fields keep their rows.
    m_wizard->resize(m_wizard->width() + 600, m_wizard->height());
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->width(), wizardBefore.width() + 600, 2000);
    QTRY_VERIFY2_WITH_TIMEOUT(reason->text().size() > shown.size() || reason->text() == why, qPrintable(reason->text()), 2000);
    QCOMPARE(reason->toolTip(), reason->text() == why ? QString() : why);
    QVERIFY(reason->geometry().bottom() < page->typeBox()->geometry().top());
}

void TestNewDeviceWizard::lostConnectionIsSaidInWords()
{
    openWizard(3);
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Погрузчик"));
    next->click();
    DeviceTypePage *page = typePage();
    page->typeBox()->setCurrentIndex(1);
    f.server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(f.client->isConnected(), false, 5000);
    page->serialEdit()->setText(QStringLiteral("NEW-404"));
    emit page->serialEdit()->editingFinished();
    // The connection's own English reason stays in the log.
    QTRY_COMPARE_WITH_TIMEOUT(page->statusLabel()->text(), QStringLiteral("Нет связи с сервером"), 3000);
    QCOMPARE(next->isEnabled(), false);
}

void TestNewDeviceWizard::fullCommit_data()
{
    QTest::addColumn<bool>("withInfo");
    QTest::addColumn<bool>("skipSensors");
    QTest::newRow("info-sims-and-sensors") << true << false;
    QTest::newRow("empty-info-and-sims-sensors-skipped") << false << true;
}

void TestNewDeviceWizard::fullCommit()
{
    QFETCH(bool, withInfo);
    QFETCH(bool, skipSensors);
    // The real object list, to see the new object arrive.
    QVERIFY(SqlFunctions::install(QSqlDatabase::database(QStringLiteral("MAINDB"))));
    DevicesList list(f.client.get(), &f.account);
    list.init();
    list.worker()->setBatchInterval(20);
    list.start();
    QTRY_VERIFY_WITH_TIMEOUT(!list.isReloading() && list.model()->itemByTag(5), 10000);

    openWizard(3);
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Рефрижератор 17"));
    if (withInfo) {
        m_wizard->setField(QStringLiteral("deviceInfoNumber"), QStringLiteral("Р017РР16"));
        m_wizard->setField(QStringLiteral("deviceInfoModel"), QStringLiteral("МАЗ"));
    }
    next->click();
    typePage()->typeBox()->setCurrentIndex(2);
    if (withInfo)
        typePage()->sim2Edit()->setText(QStringLiteral("+79990000017"));
    typePage()->skipSensorsBox()->setChecked(skipSensors);
    QVERIFY(passDeviceTest(QStringLiteral("SER-017"), withInfo ? QStringLiteral("+79990000016") : QString()));
    QCOMPARE(next->isEnabled(), true);
    next->click();
    if (!skipSensors) {
        QCOMPARE(m_wizard->currentId(), int(NewDeviceWizard::SensorsPage));
        auto *sensors = qobject_cast<DeviceSensorsPage *>(m_wizard->page(NewDeviceWizard::SensorsPage));
        sensors->setThresholdAnswerForTest(13.5);
        sensors->ignitionBox()->setChecked(true);
        m_wizard->setField(QStringLiteral("sensorFuel1"), true);
        next->click();
    }
    QCOMPARE(m_wizard->currentId(), int(NewDeviceWizard::CommitPage));
    QTRY_VERIFY_WITH_TIMEOUT(box(m_wizard, QStringLiteral("Подтверждение")), 2000);
    QCOMPARE(box(m_wizard, QStringLiteral("Подтверждение"))->text(), QStringLiteral("Сохранить объект?"));
    auto *commit = qobject_cast<DeviceCommitPage *>(m_wizard->page(NewDeviceWizard::CommitPage));
    // Nothing is said to be added before the answer.
    QCOMPARE(commit->subTitle(), QStringLiteral("Объект ещё не сохранён"));
    QSignalSpy done(commit, &DeviceCommitPage::saveComplited);
    const int objects = f.server->account().objects.size();
    box(m_wizard, QStringLiteral("Подтверждение"))->button(QMessageBox::Yes)->click();
    QCOMPARE(m_wizard->button(QWizard::FinishButton)->isEnabled(), false);
    QCOMPARE(m_wizard->button(QWizard::BackButton)->isEnabled(), false);
    QVERIFY(done.count() == 1 || done.wait(5000));
    QCOMPARE(m_wizard->button(QWizard::FinishButton)->isEnabled(), true);
    QCOMPARE(m_wizard->button(QWizard::BackButton)->isEnabled(), false);
    QCOMPARE(commit->subTitle(), QStringLiteral("Новый объект добавлен"));

    QCOMPARE(f.server->account().objects.size(), objects + 1);
    PBDevice sent;
    QVERIFY(sent.ParseFromString(f.sentOf(PTSetDevice).value(0).data()));
    const int created = f.server->account().nextObjectId() - 1;
    QStringList expectedLog{"Добавление объекта на сервер...", QStringLiteral("Успешно! [%1]").arg(created)};
    if (withInfo)
        expectedLog << "Сохранение доп. информации..." << "Успешно!";
    expectedLog << "Сохранение датчиков..." << "Успешно!";
    QCOMPARE(commit->log()->toPlainText().split(QLatin1Char('\n')), expectedLog);

    QCOMPARE(sent.iddev(), 0);
    QCOMPARE(sent.iddevgroup(), 3);
    QCOMPARE(sent.iddevtype(), typePage()->typeBox()->itemData(2).toInt());
    QCOMPARE(QString::fromStdString(sent.serial()), QStringLiteral("SER-017"));
    QCOMPARE(sent.has_sim1(), withInfo);
    QCOMPARE(sent.has_sim2(), withInfo);
    const DemoObject *object = f.server->account().object(created);
    QVERIFY(object);
    QCOMPARE(object->name, QStringLiteral("Рефрижератор 17"));
    QCOMPARE(f.sentOf(PTSetDeviceInfoRows).size(), withInfo ? 1 : 0);
    if (withInfo) {
        PBDeviceInfoRows rows;
        QVERIFY(rows.ParseFromString(f.sentOf(PTSetDeviceInfoRows).first().data()));
        QCOMPARE(rows.iddev(), created);
        QCOMPARE(rows.rows_size(), 2);
        QCOMPARE(rows.rows(0).idfield(), 24);
        QCOMPARE(rows.rows(1).idfield(), 1);
        QCOMPARE(rows.rows(0).has_id(), false);
        QCOMPARE(object->info.size(), 2);
    }
    QStringList sensorNames;
    for (const DemoSensor &sensor : object->sensors)
        sensorNames << sensor.name;
    const QStringList expectedSensors = skipSensors ? QStringList{"Напряжение борт."}
                                                    : QStringList{"Напряжение борт.", "Зажигание", "ДУТ1"};
    QCOMPARE(sensorNames, expectedSensors);

    // The object list shows the new object with its sensors.
    QTRY_VERIFY_WITH_TIMEOUT(list.model()->itemByTag(created)
                                 && list.model()->itemByTag(created)->tag().toInt() == created
                                 && list.model()->itemByTag(created)->jsonObject().value("sensors").toArray().size()
                                        == sensorNames.size(),
                             10000);
    QCOMPARE(list.model()->itemByTag(created)->name(), QStringLiteral("Рефрижератор 17"));
    QVERIFY(m_wizard->grab().save(QStringLiteral("newdevicewizard-%1.png").arg(QTest::currentDataTag())));
}

void TestNewDeviceWizard::declinedCommitSavesNothing()
{
    openWizard(0);
    QAbstractButton *next = m_wizard->button(QWizard::NextButton);
    m_wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Черновик"));
    next->click();
    typePage()->typeBox()->setCurrentIndex(1);
    typePage()->skipSensorsBox()->setChecked(true);
    QVERIFY(passDeviceTest(QStringLiteral("SER-DRAFT"), QString()));
    next->click();
    QTRY_VERIFY_WITH_TIMEOUT(box(m_wizard, QStringLiteral("Подтверждение")), 2000);
    box(m_wizard, QStringLiteral("Подтверждение"))->button(QMessageBox::No)->click();
    auto *commit = qobject_cast<DeviceCommitPage *>(m_wizard->page(NewDeviceWizard::CommitPage));
    QCOMPARE(commit->subTitle(), QStringLiteral("Объект не сохранён"));
    QVERIFY(commit->log()->toPlainText().contains(QStringLiteral("объект не добавлен")));
    QCOMPARE(m_wizard->button(QWizard::FinishButton)->isEnabled(), true);
    Quiet::wait();
    QCOMPARE(f.sentOf(PTSetDevice).size(), 0);
    QCOMPARE(f.sentOf(PTSetDevSensorConfigs).size(), 0);
}

QTEST_MAIN(TestNewDeviceWizard)
#include "tst_newdevicewizard.moc"
