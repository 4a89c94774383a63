/*
 * Sends one position to the server as an address request and reduces the reply to a line of text.
 * reverse hands the payload to addressText; a missing client and an unusable reply both give an
 * empty string, so callers have one failure case to handle. lookupFor wraps reverse in a function
 * object that may outlive the geocoder.
 */
#include "geocoder/geocoder.h"

#include <QDebug>
#include <QPointer>

#include "geocode.pb.h"
#include "packet.pb.h"
#include "websocketclient/websocketclient.h"

namespace {
const QString GeozonePrefix = QStringLiteral("Геозона: ");
}

class GeocoderPrivate
{
public:
    WebSocketClient *client = nullptr;
};

Geocoder::Geocoder(WebSocketClient *client)
    : d(new GeocoderPrivate)
{
    d->client = client;
    qDebug() << "Init SERVER geocoder";
}

Geocoder::~Geocoder()
{
    qDebug() << Q_FUNC_INFO;
    delete d;
}

void Geocoder::reverse(const double &lon, const double &lat, Answer callback)
{
    PBGetAddresses request;
    PBAddressRequest *point = request.add_requests();
    point->set_lon(lon);
    point->set_lat(lat);
    if (!d->client) {
        // Without a connection there is nobody to ask; answer as a refused request would.
        if (callback)
            callback(QString());
        return;
    }
    d->client->request(PTGetAddresses, request, this, [callback](const PBPacket &reply) {
        if (callback)
            callback(addressText(reply.data()));
    });
}

void Geocoder::setExcludedWords(const QStringList &words)
{
    qDebug() << "Excluded geo names" << words;
}

void Geocoder::setUrl(const QString &baseUrl)
{
    Q_UNUSED(baseUrl)
}

QString Geocoder::addressText(const std::string &replyData)
{
    PBAddresses addresses;
    // An empty payload can parse as a valid message without addresses, so the count is tested as
    // well.
    if (!addresses.ParseFromString(replyData) || addresses.addresses_size() == 0)
        return QString();
    const PBAddress &first = addresses.addresses(0);
    QString text;
    // With at least one geozone id, the label "Склад" becomes "Геозона: Склад"; with none it stays
    // "Склад".
    if (first.idgeolist_size() > 0)
        text = GeozonePrefix;
    return text + QString::fromStdString(first.label());
}

Geocoder::Lookup Geocoder::lookupFor(Geocoder *geocoder)
{
    // The guarded pointer turns null when the geocoder is destroyed; a later call is then dropped
    // and its answer never runs.
    QPointer<Geocoder> guard(geocoder);
    return [guard](double lon, double lat, Answer answer) {
        if (guard)
            guard->reverse(lon, lat, std::move(answer));
    };
}
