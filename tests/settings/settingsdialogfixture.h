#pragma once

#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "demoserver.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "settings/dialogsettings.h"
#include "settingsfixture.h"
#include "websocketclient/mywebsocketclient.h"

// What the settings dialog's tests share: a program folder in a temporary
// working folder, the demo server with its default account, a client that
// never connects, and the dialog opened on a page with the recorded prompts.
// A test class derives from it beside QObject and calls setUpCase, initEach
// and cleanupEach from its own slots.
class SettingsDialogFixture
{
protected:
    void setUpCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // The update source file lies in the program's folder.
        QVERIFY(QDir().mkpath(m_dir.path() + QStringLiteral("/program")));
        AppInfo::setProgramFolder(m_dir.path() + QStringLiteral("/program"));
        QDir().mkpath(SharedNames::dataFolder());
        QVERIFY(m_server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
        QVERIFY(m_server.listen(0));
    }

    void initEach()
    {
        Options::reset();
        m_prompts = RecordedPrompts();
        m_server.setSilent(false);
        m_offline = std::make_unique<MyWebSocketClient>(QString(), QStringLiteral("u"), QStringLiteral("p"),
                                                        QStringLiteral("s0"));
    }

    void cleanupEach()
    {
        delete m_dialog.data();
        m_offline.reset();
    }

    WebSocketClient *offlineClient() { return m_offline.get(); }

    DialogSettings *open(WebSocketClient *client, const QString &tab = QString())
    {
        delete m_dialog.data();
        auto *dialog = new DialogSettings(nullptr, &m_common, client);
        dialog->setPrompts(m_prompts.prompts());
        dialog->setProgramFolder(m_dir.filePath(QStringLiteral("program")));
        if (!tab.isEmpty())
            dialog->setCurrentTab(tab);
        dialog->init();
        m_dialog = dialog;
        return dialog;
    }

    void save(DialogSettings *dialog)
    {
        QSignalSpy applied(dialog, &DialogSettings::applySettings);
        child<QPushButton>(dialog, "btnOK")->click();
        QCOMPARE(applied.count(), 1);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    QTemporaryDir m_dir;
    CommonData m_common;
    RecordedPrompts m_prompts;
    std::unique_ptr<MyWebSocketClient> m_offline;
    QPointer<DialogSettings> m_dialog;
    DemoServer m_server;
    std::unique_ptr<MyWebSocketClient> m_online;
};
