#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class GeocoderPrivate;
class WebSocketClient;

// Turns a position into a one-line address by asking the server: every call
// of reverse() sends one PTGetAddresses request and later hands the first
// address of the reply (with the "Геозона: " prefix when it names geozones)
// to the callback, or an empty text when the server gave none. There is no
// cache: the server does all the work. GUI thread only.
class Geocoder : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(const QString &address)>;
    // The form in which views take an address lookup (see lookupFor()).
    using Lookup = std::function<void(double lon, double lat, Answer answer)>;

    explicit Geocoder(WebSocketClient *client);
    ~Geocoder() override;

    // Sends the request and returns at once. The callback runs at most once,
    // on the GUI thread; never when this geocoder is destroyed first.
    void reverse(const double &lon, const double &lat, Answer callback);

    // Kept for the settings of the server's own geocoder; both only log.
    void setExcludedWords(const QStringList &words);
    void setUrl(const QString &baseUrl);

    // The address text of a reply's payload: "" when it does not parse or
    // holds no address; otherwise the first address's label, after
    // "Геозона: " when that address names geozones.
    static QString addressText(const std::string &replyData);

    // A lookup that asks geocoder and does nothing once it is gone, for the
    // views that take an address lookup (the object dashboard).
    static Lookup lookupFor(Geocoder *geocoder);

private:
    GeocoderPrivate *d;
};
