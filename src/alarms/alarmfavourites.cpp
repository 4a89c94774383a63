#include "alarms/alarmfavourites.h"

#include "alarms/alarmrowvalues.h"
#include "qmltreemodel/qmltreemodelitem.h"

using namespace AlarmRowValues;

namespace {

const QString FavoriteKey = QStringLiteral("f_favorite");

// A row without the key is no favourite.
QJsonValue markOf(const QmlTreeModelItem *object)
{
    const QJsonValue value = object->value(FavoriteKey);
    return value.isUndefined() || value.isNull() ? QJsonValue(0) : value;
}

} // namespace

void AlarmFavourites::mark(QmlTreeModelItem *object)
{
    const int idDev = objectId(object);
    if (idDev == 0)
        return;
    // A row that shows an alarm's star already keeps the operator's mark
    // taken before it.
    if (!m_marks.contains(idDev))
        m_marks.insert(idDev, {markOf(object), QJsonValue(1)});
    m_marks[idDev].shown = QJsonValue(1);
    object->setData(FavoriteKey, 1);
}

void AlarmFavourites::follow(const QmlTreeModelItem *object)
{
    const auto found = m_marks.find(objectId(object));
    if (found == m_marks.end())
        return;
    const QJsonValue now = markOf(object);
    if (flagOf(now) != flagOf(found->shown)) {
        found->own = now;
        found->shown = now;
    }
}

bool AlarmFavourites::restore(int idDev, QmlTreeModelItem *object)
{
    const auto found = m_marks.find(idDev);
    if (found == m_marks.end())
        return false;
    const Mark mark = *found;
    m_marks.erase(found);
    if (!object || objectId(object) != idDev)
        return false;
    // Read last: a change of the row not yet seen is the operator's too.
    const QJsonValue now = markOf(object);
    const QJsonValue own = flagOf(now) != flagOf(mark.shown) ? now : mark.own;
    object->setData(FavoriteKey, own.toVariant());
    return true;
}
