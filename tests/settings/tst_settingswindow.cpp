#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "appfixture.h"
#include "mainwindow/mainwindow.h"
#include "settings/dialogsettings.h"

// The settings dialog as the main window opens it: from "Подключение" ->
// "Настройки", and what saving it applies at once.
class TstSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuOpensTheDialogAndSavingAppliesTheProxy();

private:
    QTemporaryDir m_dir;
};

void TstSettingsWindow::initTestCase()
{
    MainWindow::setInitDelayForTest(0);
    // A scratch working folder: nothing the window does may land in the build tree.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    AppFixture::clearDataFolder();
}

void TstSettingsWindow::menuOpensTheDialogAndSavingAppliesTheProxy()
{
    AppFixture::writeSettings({{QStringLiteral("user"), QStringLiteral("operator")},
                               {QStringLiteral("Server"), QStringLiteral("127.0.0.1:1|unsecure")},
                               {QStringLiteral("Map/Url"), QStringLiteral("http://127.0.0.1:1/index.html")}});
    auto window = std::make_unique<MainWindow>();
    QTRY_VERIFY_WITH_TIMEOUT(window->menuBar()->actions().size() > 0, 2000);
    QAction *entry = nullptr;
    for (QAction *action : window->menuBar()->actions().first()->menu()->actions())
        if (action->text() == QStringLiteral("Настройки"))
            entry = action;
    QVERIFY(entry);
    entry->trigger();
    QPointer<DialogSettings> dialog = window->findChild<DialogSettings *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->isVisible(), true);
    QCOMPARE(dialog->isModal(), true);

    dialog->findChild<QCheckBox *>(QStringLiteral("chBoxUseProxy"))->setChecked(true);
    // An address, not a name: the connection tries the proxy at once.
    dialog->findChild<QLineEdit *>(QStringLiteral("edProxyHostName"))->setText(QStringLiteral("127.0.0.4"));
    dialog->findChild<QLineEdit *>(QStringLiteral("edProxyPort"))->setText(QStringLiteral("3130"));
    dialog->findChild<QLineEdit *>(QStringLiteral("edProxyPassword"))->setText(QStringLiteral("pw"));
    dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();

    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.4"));
    QCOMPARE(proxy.port(), quint16(3130));
    QCOMPARE(proxy.password(), QStringLiteral("pw"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 2000);

    // Closing the window with a dialog open tears it down with the window.
    entry->trigger();
    dialog = window->findChild<DialogSettings *>();
    QVERIFY(dialog);
    window.reset();
    QVERIFY(dialog.isNull());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

QTEST_MAIN(TstSettingsWindow)
#include "tst_settingswindow.moc"
