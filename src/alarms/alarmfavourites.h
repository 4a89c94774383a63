#pragma once

#include <QHash>
#include <QJsonValue>

class QmlTreeModelItem;

// The star an alarm puts on its object's row in the object list ("f_favorite"
// 1, in the row only: the account's cache keeps the operator's own mark),
// and the operator's mark under it, which the row takes back when the alarm
// is over. The operator may set or clear the star while the alarm is listed
// (the list writes the row and the cache alike): a mark the row shows other
// than the one last seen there is the operator's from then on, as is one
// the row was read with anew from the cache.
class AlarmFavourites
{
public:
    // The object's alarm row was made: its row shows the star.
    void mark(QmlTreeModelItem *object);
    // The object's row changed while its alarm is listed.
    void follow(const QmlTreeModelItem *object);
    // The object's alarm is over: its row (when it is still in the list)
    // takes back the operator's mark. True when the row was written.
    bool restore(int idDev, QmlTreeModelItem *object);
    // The object list was built anew from the cache: its rows show the
    // operator's marks.
    void clear() { m_marks.clear(); }

private:
    struct Mark
    {
        QJsonValue own;
        QJsonValue shown;
    };
    QHash<int, Mark> m_marks;
};
