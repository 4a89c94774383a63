#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

class AbstractWebScriptsManager;
class Geocoder;

// Shows a notice in the pop-up of the map page: "openNoticePopup(...)" with
// the notice as an object literal, then, once the geocoder has answered,
// "appendAddressToNoticePopup(...)" with the address of the notice's
// position. Both go through the page's script runner; every text reaches the
// page as a JSON-encoded literal. An address that arrives after a newer
// notice was opened is dropped, so it never lands in the wrong pop-up.
class NoticeMapPopup : public QObject
{
    Q_OBJECT

public:
    explicit NoticeMapPopup(AbstractWebScriptsManager *runner = nullptr, Geocoder *geocoder = nullptr,
                            QObject *parent = nullptr);
    ~NoticeMapPopup() override;

    void setRunner(AbstractWebScriptsManager *runner);
    AbstractWebScriptsManager *runner() const;
    // Without a geocoder the pop-up shows no address.
    void setGeocoder(Geocoder *geocoder);

    // The notice's position: "lon" (x) and "lat" (y) of the JSON text under
    // "senderData", each a text holding a number; anything else reads as 0.
    static QPointF position(const QJsonObject &notice);

public slots:
    // Connected to NoticesWidget::showNoticePopup.
    void show(const QJsonObject &notice);

private:
    QPointer<AbstractWebScriptsManager> m_runner;
    QPointer<Geocoder> m_geocoder;
    quint64 m_shown = 0;
};
