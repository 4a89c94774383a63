/*
 * Each notice shown runs one script at once, and the geocoder's answer may later run a second one.
 * The notice's position comes from JSON kept as text inside it. A counter raised at every show
 * ties an answer to its notice.
 */
#include "notices/noticemappopup.h"

#include <QDebug>
#include <QJsonDocument>

#include "geocoder/geocoder.h"
#include "notices/noticescripts.h"
#include "webscriptsmanager/abstractwebscriptsmanager.h"

namespace {

double coordinate(const QJsonObject &sender, const QString &key)
{
    const QJsonValue value = sender.value(key);
    // The text "37.6" gives 37.6, while the JSON number 37.6 and a text that is no number both
    // give 0.0.
    return value.isString() ? value.toString().toDouble() : 0.0;
}

} // namespace

NoticeMapPopup::NoticeMapPopup(AbstractWebScriptsManager *runner, Geocoder *geocoder, QObject *parent)
    : QObject(parent)
    , m_runner(runner)
    , m_geocoder(geocoder)
{
}

NoticeMapPopup::~NoticeMapPopup() = default;

void NoticeMapPopup::setRunner(AbstractWebScriptsManager *runner)
{
    m_runner = runner;
}

void NoticeMapPopup::setGeocoder(Geocoder *geocoder)
{
    m_geocoder = geocoder;
}

QPointF NoticeMapPopup::position(const QJsonObject &notice)
{
    const QJsonObject sender =
        QJsonDocument::fromJson(notice.value(QStringLiteral("senderData")).toString().toUtf8()).object();
    return QPointF(coordinate(sender, QStringLiteral("lon")), coordinate(sender, QStringLiteral("lat")));
}

void NoticeMapPopup::show(const QJsonObject &notice)
{
    if (!m_runner) {
        qDebug() << "[NoticeMapPopup] No map to show the notice on";
        return;
    }
    // Counted only once a runner is there, so a refused call leaves an awaited address valid.
    // After two shows, an answer carrying 1 meets m_shown 2 and is dropped.
    const quint64 shown = ++m_shown;
    m_runner->runScript(NoticeScripts::popupScript(notice));
    if (!m_geocoder)
        return;
    const QPointF at = position(notice);
    QPointer<NoticeMapPopup> self(this);
    m_geocoder->reverse(at.x(), at.y(), [self, shown](const QString &address) {
        if (!self || !self->m_runner || shown != self->m_shown)
            return;
        self->m_runner->runScript(NoticeScripts::addressScript(address));
    });
}

AbstractWebScriptsManager *NoticeMapPopup::runner() const
{
    return m_runner;
}
