/*
 * Translates the session's signals and login results into the window title, one status label,
 * toasts, message boxes and a repeated sound. The constructor connects the session and its client,
 * while the login results come in through showLogin() and showLoggedIn(). Lasting toasts are held
 * in guarded pointers, which serve both to take a toast down later and to tell whether it is up.
 * The host, the layout for toasts, the common data and the client may each be absent, and what
 * depends on them is then left out.
 */
#include "shell/sessionstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QSound>
#include <QTimeZone>
#include <QTimer>

#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/utils.h"
#include "session/session.h"
#include "shell/servererrortoasts.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

SessionStatus::SessionStatus(Session *session, const ShellServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // Built before the first setTitle() call and kept, because showLogin() returns to it after a
    // refused login and appends the account and time zone to it after a granted one.
    m_baseTitle = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion());
    if (m_services.commonData && m_services.commonData->guardMode)
        m_baseTitle += QStringLiteral(" / Пульт охраны");
    setTitle(m_baseTitle);
    m_label = new QLabel(QStringLiteral("Связь отсутствует"));
    m_label->setObjectName(QStringLiteral("statusLabel"));
    if (m_services.host)
        m_services.host->addStatusWidget(m_label);
    else
        m_label->setParent(qobject_cast<QWidget *>(parent));

    connect(session, &Session::connectionLost, this, &SessionStatus::onConnectionLost);
    connect(session, &Session::connectionRestored, this, &SessionStatus::onConnectionRestored);
    connect(session, &Session::cacheReplaced, this, &SessionStatus::onCacheReplaced);
    // Traffic shares the label with the connection text, so the next total overwrites the offline
    // message; onConnectionRestored() itself leaves the label alone.
    connect(session, &Session::trafficChanged, this, [this](qint64 total) {
        if (m_label)
            m_label->setText(QStringLiteral("Трафик: %1").arg(formatBytes(quint64(total))));
    });
    if (m_services.hintLayout && session->client()) {
        // A burst of error replies makes a few toasts, each text once.
        auto *errors = new ServerErrorToasts(m_services.hintLayout, this);
        connect(session->client(), &WebSocketClient::packetError, errors, &ServerErrorToasts::show);
    }
    // Kept as a guarded pointer because showOffline() asks the client for its proxy failure long
    // after construction; without a client an empty failure stands in and the general text is
    // shown.
    m_client = session->client();
    if (m_client)
        connect(m_client, &WebSocketClient::proxyFailureChanged, this, &SessionStatus::onProxyFailureChanged);
}

// Takes the member by reference and clears it at once, so that a toast still on its way out no
// longer counts as shown when a caller tests the pointer.
void SessionStatus::removeHint(QPointer<HintLabel> &hint)
{
    if (hint && m_services.hintLayout)
        m_services.hintLayout->removeHint(hint);
    hint = nullptr;
}

void SessionStatus::setTitle(const QString &title)
{
    if (m_services.host)
        m_services.host->mainWidget()->setWindowTitle(title);
}

void SessionStatus::showLogin(const LoginResult &login)
{
    ShellHost *host = m_services.host;
    if (!login.granted) {
        if (m_services.hintLayout) {
            // A repeated refusal replaces the earlier toast instead of adding a second one. The
            // new toast is given 0 where the timed ones have their milliseconds, and
            // showLoggedIn() takes it down.
            removeHint(m_loginErrorHint);
            m_loginErrorHint =
                m_services.hintLayout->addHint(QStringLiteral("Ошибка авторизации пользователя"), 1, 0, 200);
        }
        // A refusal without an error text is told by the toast alone, so no empty box opens.
        if (host && !login.error.isEmpty())
            host->showMessage(QMessageBox::Warning, QStringLiteral("Ошибка авторизации"), login.error);
        setTitle(m_baseTitle);
        return;
    }
    if (host && login.clockDiffers)
        host->showMessage(QMessageBox::Warning, QStringLiteral("Предупреждение"),
                          QStringLiteral("Системное время установлено неверно, проверьте настройки "
                                         "часового пояса и времени вашего компьютера."));
    QString title = m_baseTitle + QStringLiteral(" / ") + login.account.login;
    // -1 stands for no custom time zone, and the title then ends with the login. Any other value
    // is looked up in the table of zones; one that has no name there shows the system zone's long
    // name instead.
    const int zone = m_services.commonData ? m_services.commonData->customTimeZone : -1;
    if (zone != -1) {
        const QString name = m_services.commonData->timeZones.value(zone);
        title += QStringLiteral(" / ")
                 + (name.isEmpty() ? QTimeZone::systemTimeZone().displayName(QTimeZone::GenericTime,
                                                                              QTimeZone::LongName, QLocale())
                                   : name);
    }
    setTitle(title);
}

void SessionStatus::showLoggedIn(const LoginResult &login)
{
    HintLayout *hints = m_services.hintLayout;
    removeHint(m_loginErrorHint);
    // While the connection toast is still up, the success toast is left out;
    // onConnectionRestored() clears that pointer.
    if (hints && !m_connectionHint)
        hints->addHint(QStringLiteral("Авторизация пользователя [%1] на сервере [%2] успешна")
                           .arg(login.account.login, login.account.database),
                       0, 3000, 200);
    // The demonstration toast follows the latest login: an ordinary login removes it, and a
    // further demonstration login keeps the one already up rather than adding another.
    if (!login.demo)
        removeHint(m_demoHint);
    else if (!m_demoHint && hints)
        m_demoHint =
            hints->addHint(QStringLiteral("Демонстрационный вход. Режим ограниченного функционала."), 0, 0, 200);
}

void SessionStatus::showOffline()
{
    if (!m_label)
        return;
    const ProxyFailure failure = m_client ? m_client->proxyFailure() : ProxyFailure();
    // The proxy's address is the operator's typing: shown as text.
    const QString text = failure.isNull() ? QStringLiteral("Связь отсутствует") : failure.text().toHtmlEscaped();
    m_label->setText(QStringLiteral("<font color='red'><b>%1</b></font>").arg(text));
}

// The client tells a failure once, however many reconnects it repeats over,
// so the toast stays one; it goes with the failure, once connected or once
// the proxy is changed or turned off.
void SessionStatus::onProxyFailureChanged()
{
    // The old toast goes first in every case, so a changed failure replaces its text and a cleared
    // one leaves no toast behind.
    removeHint(m_proxyHint);
    const ProxyFailure failure = m_client ? m_client->proxyFailure() : ProxyFailure();
    if (!failure.isNull() && m_services.hintLayout)
        m_proxyHint = m_services.hintLayout->addHint(failure.text(), 1, 0, 200);
    // The label is rewritten for a new failure, and also when a failure clears while the
    // connection is still down, which brings back the general text. If it clears while connected,
    // the label keeps what it shows, such as the traffic.
    if (!failure.isNull() || m_offline)
        showOffline();
}

void SessionStatus::onConnectionLost()
{
    m_offline = true;
    showOffline();
    // The signal may come again before the connection is back; the toast and the sound timer are
    // each created only if not already there.
    if (!m_connectionHint && m_services.hintLayout)
        m_connectionHint = m_services.hintLayout->addHint(QStringLiteral("Подключение к серверу..."), 2, 0, 200);
    if (m_services.commonData && m_services.commonData->guardMode && !m_errorSound) {
        m_errorSound = new QTimer(this);
        // The timer waits a full interval before its first timeout, so a connection restored
        // within two seconds makes no sound.
        m_errorSound->setInterval(2000);
        connect(m_errorSound, &QTimer::timeout, this,
                [] { QSound::play(AppInfo::programFile(QStringLiteral("sounds/error.wav"))); });
        m_errorSound->start();
    }
}

void SessionStatus::onConnectionRestored()
{
    m_offline = false;
    if (m_services.hintLayout) {
        removeHint(m_connectionHint);
        m_services.hintLayout->addHint(QStringLiteral("Подключение к серверу установлено"), 0, 3000, 200);
    }
    // Deleting the timer stops the sound and empties the guarded pointer, so the next loss creates
    // a new one. Without guard mode the pointer is null and the delete does nothing.
    delete m_errorSound.data();
}

QString SessionStatus::replacedCacheText(const ReplacedDatabase &replaced)
{
    static const QHash<QString, QString> why{
        {QStringLiteral("damaged"), QStringLiteral("прежний файл повреждён")},
        {QStringLiteral("patch-failed"), QStringLiteral("прежний файл не удалось обновить")},
        {QStringLiteral("schema-differs"), QStringLiteral("структура прежнего файла не совпадает с шаблоном")},
        {QStringLiteral("newer-version"), QStringLiteral("прежний файл создан более новой версией программы")},
        {QStringLiteral("older-version"), QStringLiteral("прежний файл слишком старой версии")},
    };
    // A reason not in the table gives an empty string, and the first line then ends without a
    // colon. "damaged" gives "Локальная БД заменена новой: прежний файл повреждён."
    const QString reason = why.value(replaced.reason);
    // Splits the path so that name and folder go on separate lines. The single arg() call below
    // fills all four places in one pass, so a percent sign with a digit in a file name is not
    // taken for a place marker.
    const QFileInfo kept(replaced.keptPath);
    // A file that could not be read may have held none of them.
    const QString lost = replaced.holdsOperatorRows
                             ? QStringLiteral("Сохранённые списки, избранное и подтверждения уведомлений сброшены.")
                             : QStringLiteral("Сохранённые списки, избранное и подтверждения уведомлений,\n"
                                              "если они были, сброшены.");
    // Short lines: a toast is as wide as its longest line, and one wider than
    // the map would widen the window past the screen.
    return QStringLiteral("Локальная БД заменена новой%1.\n%2\nПрежний файл сохранён как %3\nв папке %4")
        .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason, lost, kept.fileName(),
             QDir::toNativeSeparators(kept.absolutePath()));
}

// Said once, after the login whose cache it concerns; a file that held
// nothing of the operator's own (a fresh copy that went bad, say) took
// nothing with it, and nothing is said.
void SessionStatus::onCacheReplaced(const ReplacedDatabase &replaced)
{
    // Without a kept file there is nothing to point the operator to, so no toast is made.
    if (replaced.keptPath.isEmpty() || !m_services.hintLayout)
        return;
    // A second replacement while the toast is up takes its place, so only the latest kept file is
    // named.
    removeHint(m_replacedCacheHint);
    m_replacedCacheHint = m_services.hintLayout->addHint(replacedCacheText(replaced), 1, ReplacedCacheHintMs, 200);
}
