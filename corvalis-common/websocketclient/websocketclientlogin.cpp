/*
 * Keeps the credentials and client details and runs the login exchange with them. Without a
 * connection, getAuth only stores the credentials and activates the client; startStoredLogin
 * passes the stored values back to getAuth. With one, getAuth sends the request, and a reply, a
 * refused packet or the timeout all end in onLoginReply. The loginRunning flag spans that stretch
 * and keeps a second login from starting. The client details are read when the request is built,
 * so they must be set before that.
 */
#include "websocketclient/websocketclient.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

#include "websocketclient/websocketclient_p.h"

// The login on every connection: the login data kept, the login request,
// its reply and the time limit on it.

using namespace WebSocketClientInternal;

void WebSocketClient::setClientName(const QString &name)
{
    d->clientName = name;
}

void WebSocketClient::setClientVersion(const QString &version)
{
    d->clientVersion = version;
}

void WebSocketClient::setTimezone(int secondsEastOfUtc)
{
    d->timezone = secondsEastOfUtc;
}

void WebSocketClient::setData(const QByteArray &data)
{
    // The parse result only feeds the log: data that is not valid JSON is still stored and goes
    // out with the login.
    QJsonParseError error;
    QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        qDebug().noquote() << kTag << "Set data parse error:" << error.errorString();
    d->clientData = data;
}

// Stores the values as given and sends nothing; a login such as "user@s2" is taken apart only in
// getAuth.
void WebSocketClient::prepareAuth(const QString &login, const QString &password,
                                  const QString &database, const QString &key)
{
    d->login = login;
    d->password = password;
    d->database = database;
    d->clientKey = key;
}

void WebSocketClient::prepareAuth(const QString &login, const QString &password,
                                  const QString &database)
{
    prepareAuth(login, password, database, QString());
}

void WebSocketClient::prepareAuth(const QString &login, const QString &password)
{
    prepareAuth(login, password, QString(), QString());
}

void WebSocketClient::setLoginTimeout(int msec)
{
    setTimerInterval(d->loginTimer, msec);
}

void WebSocketClient::startStoredLogin()
{
    // These arguments refer to the stored fields themselves, so getAuth has to split login before
    // it assigns d->login.
    getAuth(d->login, d->password, d->database, QString());
}

void WebSocketClient::getAuth(const QString &login, const QString &password,
                              const QString &database, const QString &key)
{
    Q_UNUSED(key)
    if (!d->socketConnected) {
        qDebug().noquote() << kTag << "Web socket is not connected";
        d->login = login;
        d->password = password;
        d->database = database;
        // Without this, a key from an earlier login would go out with the new credentials.
        d->clientKey.clear();
        setIsActive(true);
        return;
    }
    if (d->loginRunning)
        return;

    // Set before the signal below, so a receiver that calls getAuth from it returns at the check
    // above.
    d->loginRunning = true;
    d->lastError.clear();
    d->lastAuth = PBAuth();
    d->lastAuth.set_iduser(-1);
    d->authorized = false;
    // Receivers reset their components before the old requests are failed.
    emit newAuthRequested();
    failPendingRequests(QStringLiteral("New auth requested"));

    // "user@s2" gives login "user" and database "S2", whatever database was passed; plain "user"
    // takes the passed one. An empty login still gives one empty part, so first() is valid.
    const QStringList parts = login.split(QLatin1Char('@'));
    d->login = parts.first();
    d->database = (parts.size() >= 2 ? parts.at(1) : database).toUpper();
    d->password = password;
    qDebug().noquote() << kTag << "WebSocket auth attempt:" << d->login << d->database;

    PBGetAuth message;
    message.set_api(1);
    // Covers the login without its database part, so it depends on the split above.
    message.set_hash(QCryptographicHash::hash((d->login + d->password).toLocal8Bit(),
                                              QCryptographicHash::Md5)
                         .toHex()
                         .toStdString());
    message.set_clientversion(d->clientVersion.toStdString());
    message.set_clienttype(d->clientType.toStdString());
    message.set_database(d->database.toStdString());
    message.set_clientname(d->clientName.toStdString());
    message.set_data(d->clientData.toStdString());
    if (!d->clientKey.trimmed().isEmpty())
        message.set_clientkey(d->clientKey.toStdString());
    message.set_timezone(d->timezone);

    PBPacket packet;
    packet.set_type(PTGetAuth);
    packet.set_data(message.SerializePartialAsString());
    // A refused packet runs the reply handling before sendPacket returns.
    const int uid = sendPacket(packet, this, [this](const PBPacket &reply) { onLoginReply(reply); },
                               true);
    // If the reply handling has already run, loginRunning is false, and starting the timer would
    // time a login that is over.
    if (uid != 0 && d->loginRunning) {
        d->loginUid = uid;
        d->loginTimer.start();
    }
}

void WebSocketClient::getAuth(const QString &login, const QString &password,
                              const QString &database)
{
    getAuth(login, password, database, QString());
}

void WebSocketClient::getAuth(const QString &login, const QString &password)
{
    getAuth(login, password, QStringLiteral("s0"), QString());
}

void WebSocketClient::onLoginReply(const PBPacket &reply)
{
    d->loginTimer.stop();
    d->loginUid = 0;
    d->authorized = false;
    // Ends the login quietly: no authChanged, and the credentials and lastError stay as they are.
    if (d->failing) {
        d->loginRunning = false;
        return;
    }

    // A reply with an error code keeps the stored credentials for another attempt; only a parsed
    // result with user id -1 clears them below.
    if (!reply.has_errorcode()) {
        PBAuth auth;
        if (auth.ParseFromString(reply.data())) {
            // The installation key is a credential and stays out of the log.
            qDebug().noquote() << kTag << "Auth idUser" << auth.iduser() << auth.idgroup()
                               << auth.idorg() << "key given:" << !auth.clientkey().empty();
            d->authorized = auth.iduser() != -1;
            qDebug().noquote() << kTag << "Auth result" << d->authorized
                               << QString::fromStdString(reply.errorstring());
            d->lastAuth = auth;
            if (d->authorized) {
                d->clientKey = QString::fromStdString(auth.clientkey());
            } else {
                d->login.clear();
                d->password.clear();
                d->database.clear();
                d->clientKey.clear();
                setIsActive(false);
            }
        } else {
            qWarning().noquote() << kTag << "Login reply is not a login result; ignored";
        }
    }
    if (reply.has_errorstring())
        d->lastError = QString::fromStdString(reply.errorstring());
    // Reset before the signal, so a receiver can start a new login from it.
    d->loginRunning = false;
    emit authChanged();
}

void WebSocketClient::onLoginTimeout()
{
    if (!d->loginRunning)
        return;
    qWarning().noquote() << kTag << "No login reply within" << d->loginTimer.interval()
                         << "ms, closing the connection";
    // A reply that still comes later must find no callback.
    dropRegistration(d->loginUid);
    // Comes after dropRegistration because it sets loginUid to 0, and before the close so that the
    // login is already settled when aboutClose goes out.
    onLoginReply(errorPacket(QStringLiteral("Connection error: no reply to the login")));
    emit aboutClose(QWebSocketProtocol::CloseCodeNormal, QString());
}
