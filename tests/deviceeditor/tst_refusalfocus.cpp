#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "editorfixture.h"
#include "newdevicewizard/devicetypepage.h"
#include "newdevicewizard/newdevicewizard.h"
#include "settings/dialogsettings.h"
#include "websocketclient/mywebsocketclient.h"

namespace {

// What a window manager does when a message box over a tool window goes: it
// activates another window, here the main window, as the box disappears.
// The dialog has the keys back only if it asks for them after that.
class FocusFallback : public QObject
{
public:
    FocusFallback(QWidget *box, QWidget *next)
        : m_next(next)
    {
        box->installEventFilter(this);
        next->installEventFilter(this);
    }

    bool nextActivated() const { return m_activated; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_next && event->type() == QEvent::WindowActivate)
            m_activated = true;
        else if (watched != m_next && event->type() == QEvent::Hide && m_next)
            m_next->activateWindow();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_next;
    bool m_activated = false;
};

} // namespace

// The object editor, the new-object wizard and the settings dialog over a
// main window, as the operator meets them: after a dialog refused what was
// typed - with a message box that said why, or on the form itself - the
// keyboard is in that dialog's field at fault, and the next keys land there
// rather than nowhere.
class TstRefusalFocus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void focusReturnsToTheFieldAtFault_data();
    void focusReturnsToTheFieldAtFault();

private:
    // Each opens its dialog over the main window, lets the operator type
    // value into field and try to go on; they return the dialog.
    QWidget *refuseInEditor(const QString &field, const QString &value);
    QWidget *refuseInWizard(const QString &field, const QString &value);
    QWidget *refuseInSettings(const QString &field, const QString &value);

    EditorFixture f;
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebSocketClient> m_offline;
    CommonData m_common;
};

void TstRefusalFocus::init()
{
    QVERIFY(f.start());
    QVERIFY(f.cacheAccount());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<QSettings>(m_dir->filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_offline = std::make_unique<MyWebSocketClient>(QString(), QStringLiteral("u"), QStringLiteral("p"),
                                                    QStringLiteral("s0"));
    m_main = std::make_unique<QMainWindow>();
    m_main->setCentralWidget(new QLineEdit);
    m_main->resize(800, 600);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
}

void TstRefusalFocus::cleanup()
{
    // The dialogs go with their parent.
    m_main.reset();
    f.stop();
    m_offline.reset();
    m_settings.reset();
    m_dir.reset();
}

QWidget *TstRefusalFocus::refuseInEditor(const QString &field, const QString &value)
{
    f.open(EditorFixture::kObject, true, m_main.get());
    f.child<QPushButton>("btnReadOnly")->click();
    f.child<QLineEdit>("edDeviceName")->setText(QStringLiteral("МАЗ"));
    if (field.isEmpty())
        f.server->setErrorReply(PTSetDevice, 403, QStringLiteral("Нет прав на изменение объекта"));
    else
        f.child<QLineEdit>(qPrintable(field))->setText(value);
    QSignalSpy complited(f.dialog.data(), &DialogDeviceEditor::saveComplited);
    QTest::mouseClick(f.child<QPushButton>("btnSave"), Qt::LeftButton);
    if (!complited.count() && !complited.wait(5000))
        return nullptr;
    QMessageBox *box = f.box();
    if (!box || box->windowTitle() != QStringLiteral("Ошибка сохранения"))
        return nullptr;
    // The box has the keys while it is up, as on the screen.
    if (!QTest::qWaitForWindowActive(box))
        return nullptr;
    FocusFallback fallback(box, m_main.get());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    if (!QTest::qWaitFor([&fallback] { return fallback.nextActivated(); }, 5000))
        return nullptr;
    return f.dialog;
}

QWidget *TstRefusalFocus::refuseInWizard(const QString &field, const QString &value)
{
    auto *wizard = new NewDeviceWizard(f.client.get(), m_main.get());
    wizard->init(3);
    wizard->show();
    wizard->setField(QStringLiteral("deviceName"), QStringLiteral("Самосвал"));
    wizard->button(QWizard::NextButton)->click();
    auto *page = qobject_cast<DeviceTypePage *>(wizard->currentPage());
    if (!page)
        return nullptr;
    page->typeBox()->setCurrentIndex(1);
    page->serialEdit()->setText(QStringLiteral("NEW-FOCUS"));
    QLineEdit *edit = field == QLatin1String("sim1") ? page->sim1Edit() : page->sim2Edit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, value);
    // Next is off: Enter goes nowhere else.
    QTest::keyClick(edit, Qt::Key_Return);
    if (wizard->button(QWizard::NextButton)->isEnabled())
        return nullptr;
    return wizard;
}

QWidget *TstRefusalFocus::refuseInSettings(const QString &field, const QString &value)
{
    auto *dialog = new DialogSettings(m_main.get(), &m_common, m_offline.get(), m_settings.get());
    dialog->init();
    if (!QTest::qWaitForWindowActive(dialog))
        return nullptr;
    dialog->findChild<QCheckBox *>(QStringLiteral("chBoxUseProxy"))->setChecked(true);
    dialog->findChild<QLineEdit *>(field)->setText(value);
    QSignalSpy applied(dialog, &DialogSettings::applySettings);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    if (applied.count() != 0 || !dialog->findChild<QLabel *>(QStringLiteral("lbProxyError"))->isVisible())
        return nullptr;
    return dialog;
}

void TstRefusalFocus::focusReturnsToTheFieldAtFault_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("field");   // empty: the server refused, no field is at fault
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("focus");   // where the keys go next
    QTest::newRow("editor-blank-name") << "editor" << "edDeviceName" << "" << "edDeviceName";
    QTest::newRow("editor-sim1-five-digits") << "editor" << "edDeviceSim0" << "12345" << "edDeviceSim0";
    QTest::newRow("editor-sim2-letters") << "editor" << "edDeviceSim1" << "abc" << "edDeviceSim1";
    // Without a field to blame, the keys still go back to the dialog, to the
    // button the operator pressed.
    QTest::newRow("editor-refused-by-server") << "editor" << "" << "" << "btnSave";
    QTest::newRow("wizard-sim1-five-digits") << "wizard" << "sim1" << "12345" << "sim1";
    QTest::newRow("wizard-sim2-letters") << "wizard" << "sim2" << "abc" << "sim2";
    QTest::newRow("settings-proxy-host-of-blanks") << "settings" << "edProxyHostName" << "   " << "edProxyHostName";
    QTest::newRow("settings-proxy-port-zero") << "settings" << "edProxyPort" << "0" << "edProxyPort";
}

void TstRefusalFocus::focusReturnsToTheFieldAtFault()
{
    QFETCH(QString, dialog);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, focus);
    QWidget *refused = dialog == QLatin1String("editor") ? refuseInEditor(field, value)
        : dialog == QLatin1String("wizard")              ? refuseInWizard(field, value)
                                                         : refuseInSettings(field, value);
    QVERIFY(refused);
    QWidget *expected = refused->findChild<QWidget *>(focus);
    if (auto *wizard = qobject_cast<QWizard *>(refused)) {
        auto *page = qobject_cast<DeviceTypePage *>(wizard->currentPage());
        QVERIFY(page);
        expected = focus == QLatin1String("sim1") ? page->sim1Edit() : page->sim2Edit();
    }
    QVERIFY(expected);

    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), refused->window(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), expected, 5000);
    QCOMPARE(expected->isVisible(), true);
    // The next key lands in the field to mend.
    if (auto *edit = qobject_cast<QLineEdit *>(expected)) {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QVERIFY2(edit->text().endsWith(QLatin1Char('7')), qPrintable(edit->text()));
    }
}

QTEST_MAIN(TstRefusalFocus)
#include "tst_refusalfocus.moc"
