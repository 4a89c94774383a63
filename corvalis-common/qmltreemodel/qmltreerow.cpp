/*
 * Keeps JSON objects as compact rows: one counted block per row holds the values as eight-byte
 * cells and points to a key set that rows with the same keys share. A cell is bare bits and a
 * kind, so references to texts, arrays and nested rows are counted by hand through retain and
 * release. The fromJson and toJson functions of the two classes call each other for nested values.
 * Key sets come from one locked registry and stay sorted, which slot lookup relies on. A write to
 * a shared row first copies its block.
 */
#include "qmltreemodel/qmltreerow.h"
#include "qmltreemodel/qmltreetext.h"

#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

struct QmlTreeRowShape
{
    // One reference for the creator. The registry adds its own when it keeps the shape, so a kept
    // shape does not fall to zero when its last row goes.
    QAtomicInt ref{1};
    // Sorted by QString's own order, without duplicates. A key's index here is its slot in the
    // row's cells, and lookups are binary searches, so an unsorted list would make keys impossible
    // to find.
    QVector<QString> keys;
    // The key set with every value null, whose values a row writes in place:
    // no key is looked up, and the object is copied at its final size.
    QJsonObject nulls;
    // true when nulls keeps its keys in the order of keys.
    bool nullsInOrder = false;
    // The shapes with one key more, for rows written key by key (registry's lock).
    QHash<QString, QmlTreeRowShape *> grown;
};

struct QmlTreeArrayData
{
    QAtomicInt ref{1};
    QVector<QmlTreeValue> items;
};

// Header of a single allocation: count eight-byte cells follow it, then count kind bytes. With 3
// keys the cells take bytes 0 to 23 after the header and the kinds bytes 24 to 26. The size is
// fixed, so adding or removing a key means a new block.
struct QmlTreeRowData
{
    QAtomicInt ref;
    int count;
    QmlTreeRowShape *shape;

    quint64 *bits() { return reinterpret_cast<quint64 *>(this + 1); }
    quint8 *kinds() { return reinterpret_cast<quint8 *>(bits() + count); }
    QmlTreeValue cell(int slot)
    {
        QmlTreeValue::retain(bits()[slot], QmlTreeValue::Kind(kinds()[slot]));
        return QmlTreeValue(bits()[slot], QmlTreeValue::Kind(kinds()[slot]));
    }
    void setCell(int slot, const QmlTreeValue &value)
    {
        // The cell takes a reference of its own, apart from the one value keeps. The old content
        // is released before its bits are overwritten, as it could not be found afterwards.
        QmlTreeValue::retain(value.m_bits, value.m_kind);
        QmlTreeValue::release(bits()[slot], QmlTreeValue::Kind(kinds()[slot]));
        bits()[slot] = value.m_bits;
        kinds()[slot] = value.m_kind;
    }

    // Adopts the caller's reference to shape; every cell undefined.
    static QmlTreeRowData *create(QmlTreeRowShape *shape)
    {
        const int count = shape->keys.size();
        void *block = ::operator new(sizeof(QmlTreeRowData) + size_t(count) * (sizeof(quint64) + 1));
        auto *data = new (block) QmlTreeRowData{QAtomicInt(1), count, shape};
        // Undefined is kind 0, so zeroing makes valid cells that setCell can release without
        // following a pointer.
        std::memset(data->bits(), 0, size_t(count) * (sizeof(quint64) + 1));
        return data;
    }
    static void release(QmlTreeRowData *data);
    // Equal when their JSON objects are; either may be null (no keys).
    static bool equal(QmlTreeRowData *a, QmlTreeRowData *b);
    // Compares two cells in place, without taking references.
    static bool equalCells(quint64 a, QmlTreeValue::Kind kindA, quint64 b, QmlTreeValue::Kind kindB);
    // The value of a cell with a reference of its own.
    static QmlTreeValue held(quint64 bits, QmlTreeValue::Kind kind)
    {
        QmlTreeValue::retain(bits, kind);
        return QmlTreeValue(bits, kind);
    }
};

using namespace QmlTreeText;

namespace {

constexpr int MaxShapes = 4096;
constexpr double WholeDoubleLimit = 9007199254740992.0;

void releaseShape(QmlTreeRowShape *shape)
{
    if (shape && !shape->ref.deref())
        delete shape;
}

// Every key set in use once, shared by the rows of all models and threads.
// The registry keeps the sets it holds; past MaxShapes new sets are no
// longer shared, which only costs memory.
struct ShapeRegistry
{
    // Guards the table and also the grown table of the shapes. Apart from the atomic count, a
    // shape's other fields are set before it is handed out and then only read, so rows use them
    // without the lock.
    QMutex mutex;
    QHash<QVector<QString>, QmlTreeRowShape *> shapes;
};

ShapeRegistry &shapeRegistry()
{
    static ShapeRegistry *registry = new ShapeRegistry;
    return *registry;
}

// The caller must hold registry.mutex. grownShape already does, and the mutex is not recursive, so
// it calls this function and not shapeFor, which would deadlock.
QmlTreeRowShape *lockedShapeFor(ShapeRegistry &registry, const QVector<QString> &sortedKeys);

// The shape of sortedKeys with a reference for the caller.
QmlTreeRowShape *shapeFor(const QVector<QString> &sortedKeys)
{
    ShapeRegistry &registry = shapeRegistry();
    QMutexLocker locker(&registry.mutex);
    return lockedShapeFor(registry, sortedKeys);
}

// The shape of shape's keys and key (not among them) at position, with a
// reference for the caller.
QmlTreeRowShape *grownShape(QmlTreeRowShape *shape, const QString &key, int position)
{
    ShapeRegistry &registry = shapeRegistry();
    QMutexLocker locker(&registry.mutex);
    // Rows built key by key in the same order pass through the same shapes, so a hit here saves
    // copying and hashing the whole key list.
    QmlTreeRowShape *grown = shape ? shape->grown.value(key) : nullptr;
    if (grown) {
        grown->ref.ref();
        return grown;
    }
    QVector<QString> keys = shape ? shape->keys : QVector<QString>();
    keys.insert(position, key);
    grown = lockedShapeFor(registry, keys);
    // Only shared shapes are remembered: they live as long as the registry.
    if (shape && registry.shapes.value(shape->keys) == shape && registry.shapes.value(keys) == grown)
        shape->grown.insert(key, grown);
    return grown;
}

QmlTreeRowShape *lockedShapeFor(ShapeRegistry &registry, const QVector<QString> &sortedKeys)
{
    QmlTreeRowShape *shape = registry.shapes.value(sortedKeys);
    if (shape) {
        shape->ref.ref();
        return shape;
    }
    shape = new QmlTreeRowShape;
    shape->keys = sortedKeys;
    QVariantMap nulls;
    for (const QString &key : sortedKeys)
        nulls.insert(key, QVariant());
    // Made from a map, the object reserves room for exactly its keys.
    shape->nulls = QJsonObject::fromVariantMap(nulls);
    // QJsonObject may order its keys differently from QString's comparison. toJson walks nulls and
    // the cells side by side only when the two orders agree.
    shape->nullsInOrder = shape->nulls.keys() == QStringList(sortedKeys.toList());
    // The registry's reference comes on top of the caller's. Once 4096 shapes are kept, a new one
    // has the caller's reference alone and is deleted with its last user.
    if (registry.shapes.size() < MaxShapes) {
        registry.shapes.insert(sortedKeys, shape);
        shape->ref.ref();
    }
    return shape;
}

} // namespace

// Null is accepted. The last holder releases the cells first, which for arrays and nested rows can
// free further blocks in turn, then the shape, and the memory last because the cells lie inside
// it.
void QmlTreeRowData::release(QmlTreeRowData *data)
{
    if (!data || data->ref.deref())
        return;
    for (int slot = 0; slot < data->count; ++slot)
        QmlTreeValue::release(data->bits()[slot], QmlTreeValue::Kind(data->kinds()[slot]));
    releaseShape(data->shape);
    data->~QmlTreeRowData();
    ::operator delete(data);
}

// Only these three kinds hold a pointer in their bits. A new kind with a pointer must be added
// both here and in release, or its memory would leak or be freed while in use.
void QmlTreeValue::retain(quint64 bits, Kind kind)
{
    switch (kind) {
    case Text:
        reinterpret_cast<QString::DataPtr>(quintptr(bits))->ref.ref();
        break;
    case Array:
        reinterpret_cast<QmlTreeArrayData *>(quintptr(bits))->ref.ref();
        break;
    case Object:
        reinterpret_cast<QmlTreeRowData *>(quintptr(bits))->ref.ref();
        break;
    default:
        break;
    }
}

void QmlTreeValue::release(quint64 bits, Kind kind)
{
    switch (kind) {
    case Text: {
        // Adopted by a text whose destructor frees it with the last reference.
        const QString adopted(QStringDataPtr{reinterpret_cast<QString::DataPtr>(quintptr(bits))});
        break;
    }
    case Array: {
        auto *array = reinterpret_cast<QmlTreeArrayData *>(quintptr(bits));
        if (!array->ref.deref())
            delete array;
        break;
    }
    case Object:
        QmlTreeRowData::release(reinterpret_cast<QmlTreeRowData *>(quintptr(bits)));
        break;
    default:
        break;
    }
}

QmlTreeValue::QmlTreeValue(const QmlTreeValue &other)
    : m_bits(other.m_bits)
    , m_kind(other.m_kind)
{
    retain(m_bits, m_kind);
}

QmlTreeValue::QmlTreeValue(QmlTreeValue &&other) noexcept
    : m_bits(other.m_bits)
    , m_kind(other.m_kind)
{
    other.m_bits = 0;
    other.m_kind = Undefined;
}

QmlTreeValue &QmlTreeValue::operator=(const QmlTreeValue &other)
{
    // Retained before the release, so that assigning a value to itself cannot drop its last
    // reference.
    retain(other.m_bits, other.m_kind);
    release(m_bits, m_kind);
    m_bits = other.m_bits;
    m_kind = other.m_kind;
    return *this;
}

QmlTreeValue &QmlTreeValue::operator=(QmlTreeValue &&other) noexcept
{
    std::swap(m_bits, other.m_bits);
    std::swap(m_kind, other.m_kind);
    return *this;
}

QmlTreeValue::~QmlTreeValue()
{
    release(m_bits, m_kind);
}

QmlTreeValue QmlTreeValue::null()
{
    return QmlTreeValue(0, Null);
}

QmlTreeValue QmlTreeValue::boolean(bool value)
{
    return QmlTreeValue(value ? 1 : 0, Bool);
}

QmlTreeValue QmlTreeValue::number(double value)
{
    return QmlTreeValue(doubleBits(value), Number);
}

QmlTreeValue QmlTreeValue::integer(qint64 value)
{
    return QmlTreeValue(quint64(value), Integer);
}

QmlTreeValue QmlTreeValue::text(const QString &value, bool intern)
{
    // Numbers are tried first, and toString makes the text again from the number. The parsers must
    // therefore accept just the texts that come back unchanged: if 007 were taken as 7, its zeros
    // would be lost.
    qint64 whole = 0;
    if (parseIntText(value, &whole))
        return QmlTreeValue(quint64(whole), IntText);
    double real = 0;
    if (parseRealText(value, &real))
        return QmlTreeValue(doubleBits(real), RealText);
    return QmlTreeValue(holdText(intern ? internText(value) : value), Text);
}

QmlTreeValue QmlTreeValue::cacheText(const QVariant &value)
{
    if (value.isNull())
        return QmlTreeValue(holdText(QString()), Text);
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::LongLong:
        return QmlTreeValue(quint64(value.toLongLong()), IntText);
    case QVariant::Double:
        return QmlTreeValue(doubleBits(value.toDouble()), RealText);
    default:
        return text(value.toString(), true);
    }
}

QmlTreeValue QmlTreeValue::cacheValue(const QVariant &value)
{
    if (value.isNull())
        return QmlTreeValue(holdText(QString()), Text);
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        return number(value.toDouble());
    default:
        return text(value.toString(), true);
    }
}

QmlTreeValue QmlTreeValue::array(const QVector<QmlTreeValue> &items)
{
    auto *array = new QmlTreeArrayData;
    array->items = items;
    return QmlTreeValue(quint64(quintptr(array)), Array);
}

QmlTreeValue QmlTreeValue::object(const QmlTreeRow &row)
{
    QmlTreeRow copy = row;
    // An Object cell must point to a block, since retain and held use the pointer without a null
    // check. A row without a block therefore gets one of zero cells.
    if (!copy.d)
        copy.d = QmlTreeRowData::create(shapeFor({}));
    QmlTreeValue value(quint64(quintptr(copy.d)), Object);
    // The reference held by copy now belongs to value. Clearing d keeps copy's destructor from
    // releasing it.
    copy.d = nullptr;
    return value;
}

QmlTreeValue QmlTreeValue::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Past 2^53 a whole number that JSON keeps exactly would lose digits as a double.
        if (std::abs(number) >= WholeDoubleLimit) {
            // For example, 9007199254740993 reads as the double 9007199254740992, which equals the
            // limit, so the comparison has to include it. If the variant is a LongLong, that exact
            // number is kept, otherwise the double is.
            const QVariant whole = value.toVariant();
            if (whole.type() == QVariant::LongLong)
                return integer(whole.toLongLong());
        }
        return QmlTreeValue::number(number);
    }
    case QJsonValue::String: {
        const QString text = value.toString();
        return QmlTreeValue::text(text, text.size() <= 16);
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QVector<QmlTreeValue> items;
        items.reserve(array.size());
        for (const QJsonValue &item : array)
            items.append(fromJson(item));
        return QmlTreeValue::array(items);
    }
    case QJsonValue::Object:
        return object(QmlTreeRow::fromJson(value.toObject()));
    case QJsonValue::Undefined:
        break;
    }
    return QmlTreeValue();
}

QJsonValue QmlTreeValue::toJson() const
{
    switch (m_kind) {
    case Undefined:
        return QJsonValue(QJsonValue::Undefined);
    case Null:
        return QJsonValue(QJsonValue::Null);
    case Bool:
        return QJsonValue(m_bits != 0);
    case Number:
        return QJsonValue(bitsDouble(m_bits));
    case Integer:
        return QJsonValue(qint64(m_bits));
    case Text:
    case IntText:
    case RealText:
        return QJsonValue(toString());
    case Array: {
        QJsonArray array;
        for (const QmlTreeValue &item : reinterpret_cast<QmlTreeArrayData *>(quintptr(m_bits))->items)
            array.append(item.toJson());
        return array;
    }
    case Object: {
        return QmlTreeRow::held(reinterpret_cast<QmlTreeRowData *>(quintptr(m_bits))).toJson();
    }
    }
    return QJsonValue();
}

QVariant QmlTreeValue::toVariant() const
{
    switch (m_kind) {
    case Undefined:
        return QVariant();
    case Bool:
        return QVariant(m_bits != 0);
    case Number: {
        const double number = bitsDouble(m_bits);
        // 3.0 becomes the whole number 3, and 2.5 stays a double. NaN is not equal to itself and
        // infinity is past the limit, so neither reaches the cast.
        if (number == std::trunc(number) && std::abs(number) < WholeDoubleLimit)
            return QVariant(qlonglong(number));
        return QVariant(number);
    }
    case Integer:
        return QVariant(qlonglong(m_bits));
    case Text:
    case IntText:
    case RealText:
        return QVariant(toString());
    default:
        return toJson().toVariant();
    }
}

QString QmlTreeValue::toString() const
{
    switch (m_kind) {
    case Text:
        return heldText(m_bits);
    case IntText:
        return intText(qint64(m_bits));
    case RealText:
        return realText(bitsDouble(m_bits));
    default:
        return QString();
    }
}

double QmlTreeValue::toDouble(double defaultValue) const
{
    if (m_kind == Integer)
        return double(qint64(m_bits));
    // Texts give the default here even when they hold a number; toReal and toInteger read those.
    return m_kind == Number ? bitsDouble(m_bits) : defaultValue;
}

qint64 QmlTreeValue::toInteger() const
{
    switch (m_kind) {
    case Bool:
        return m_bits != 0 ? 1 : 0;
    case Number: {
        // The cast cuts toward zero, 2.9 to 2 and -2.9 to -2. The bound 9.2e18 lies just below
        // 2^63, from where on the cast would be undefined behaviour.
        const double number = bitsDouble(m_bits);
        // Beyond the range of qint64 (or not a number) nothing sensible is held.
        return std::isfinite(number) && std::abs(number) < 9.2e18 ? qint64(number) : 0;
    }
    case Integer:
    case IntText:
        return qint64(m_bits);
    case Text:
    case RealText: {
        bool ok = false;
        // The whole text must be an integer, so the text 2.5 gives 0 while the number 2.5 gives 2.
        const qint64 number = toString().trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    default:
        return 0;
    }
}

double QmlTreeValue::toReal() const
{
    switch (m_kind) {
    case Number:
    case RealText:
        return bitsDouble(m_bits);
    case Integer:
    case IntText:
        return double(qint64(m_bits));
    case Text: {
        bool ok = false;
        const double number = heldText(m_bits).trimmed().toDouble(&ok);
        return ok ? number : 0.0;
    }
    default:
        return 0.0;
    }
}

int QmlTreeValue::size() const
{
    return m_kind == Array ? reinterpret_cast<QmlTreeArrayData *>(quintptr(m_bits))->items.size() : 0;
}

QmlTreeValue QmlTreeValue::at(int index) const
{
    if (m_kind != Array)
        return QmlTreeValue();
    const auto &items = reinterpret_cast<QmlTreeArrayData *>(quintptr(m_bits))->items;
    return index >= 0 && index < items.size() ? items.at(index) : QmlTreeValue();
}

QmlTreeRow QmlTreeValue::toRow() const
{
    return m_kind == Object ? QmlTreeRow::held(reinterpret_cast<QmlTreeRowData *>(quintptr(m_bits))) : QmlTreeRow();
}

namespace {

QStringView textView(quint64 bits)
{
    const auto *data = reinterpret_cast<QString::DataPtr>(quintptr(bits));
    return QStringView(data->data(), data->size);
}

}

// Compares the cells in place: a reload compares every row it builds with the
// row shown before, and no reference needs to be taken for that.
bool QmlTreeRowData::equalCells(quint64 a, QmlTreeValue::Kind kindA, quint64 b, QmlTreeValue::Kind kindB)
{
    using Kind = QmlTreeValue::Kind;
    const auto isText = [](Kind kind) { return kind == QmlTreeValue::Text || kind == QmlTreeValue::IntText || kind == QmlTreeValue::RealText; };
    // Equal bits of one kind settle the answer; for texts, arrays and rows this is the case of one
    // shared block. Number is left out because a NaN has the same bits as itself and must still
    // compare unequal.
    if (kindA == kindB && a == b && kindA != QmlTreeValue::Number)
        return true;
    if (kindA == QmlTreeValue::Text && kindB == QmlTreeValue::Text)
        return textView(a) == textView(b);
    if (isText(kindA) && isText(kindB)) {
        // Whole numbers with different bits have different texts, so none need be made. Other
        // mixes, such as an IntText against a Text, are compared by the texts they give.
        if (kindA == QmlTreeValue::IntText && kindB == QmlTreeValue::IntText)
            return false;
        return held(a, kindA).toString() == held(b, kindB).toString();
    }
    // The same number may be held as a double in one row and as an integer in the other, so
    // QJsonValue's own comparison decides.
    if ((kindA == QmlTreeValue::Number && kindB == QmlTreeValue::Integer) || (kindA == QmlTreeValue::Integer && kindB == QmlTreeValue::Number))
        return held(a, kindA).toJson() == held(b, kindB).toJson();
    if (kindA != kindB)
        return false;
    switch (kindA) {
    case QmlTreeValue::Number:
        // Compared as doubles and not as bits: 0.0 equals -0.0, and NaN equals nothing.
        return bitsDouble(a) == bitsDouble(b);
    case QmlTreeValue::Array: {
        const auto &mine = reinterpret_cast<QmlTreeArrayData *>(quintptr(a))->items;
        const auto &theirs = reinterpret_cast<QmlTreeArrayData *>(quintptr(b))->items;
        if (mine.size() != theirs.size())
            return false;
        for (int i = 0; i < mine.size(); ++i) {
            if (!equalCells(mine.at(i).m_bits, mine.at(i).m_kind, theirs.at(i).m_bits, theirs.at(i).m_kind))
                return false;
        }
        return true;
    }
    case QmlTreeValue::Object:
        return QmlTreeRowData::equal(reinterpret_cast<QmlTreeRowData *>(quintptr(a)),
                                     reinterpret_cast<QmlTreeRowData *>(quintptr(b)));
    default:
        return false;
    }
}

bool QmlTreeValue::operator==(const QmlTreeValue &other) const
{
    return QmlTreeRowData::equalCells(m_bits, m_kind, other.m_bits, other.m_kind);
}

bool QmlTreeRowData::equal(QmlTreeRowData *a, QmlTreeRowData *b)
{
    if (a == b)
        return true;
    const int count = a ? a->count : 0;
    if (count != (b ? b->count : 0))
        return false;
    if (count == 0)
        return true;
    // Different shapes can hold the same keys, as those made past MaxShapes are not shared, so the
    // lists are compared before giving up. With equal sorted lists, the same slot means the same
    // key in both rows.
    if (a->shape != b->shape && a->shape->keys != b->shape->keys)
        return false;
    for (int slot = 0; slot < count; ++slot) {
        if (!equalCells(a->bits()[slot], QmlTreeValue::Kind(a->kinds()[slot]), b->bits()[slot],
                        QmlTreeValue::Kind(b->kinds()[slot])))
            return false;
    }
    return true;
}

QmlTreeRow::Keys::Keys(const QStringList &keys)
{
    // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b, with a in slot 0 and b in slot 1. Values given to the row constructor must follow this
    // order, not the caller's.
    QVector<QString> sorted = keys.toVector();
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m_shape = shapeFor(sorted);
}

QmlTreeRow::Keys::Keys(const Keys &other)
    : m_shape(other.m_shape)
{
    if (m_shape)
        m_shape->ref.ref();
}

QmlTreeRow::Keys &QmlTreeRow::Keys::operator=(const Keys &other)
{
    if (other.m_shape)
        other.m_shape->ref.ref();
    releaseShape(m_shape);
    m_shape = other.m_shape;
    return *this;
}

QmlTreeRow::Keys::~Keys()
{
    releaseShape(m_shape);
}

int QmlTreeRow::Keys::size() const
{
    return m_shape ? m_shape->keys.size() : 0;
}

int QmlTreeRow::Keys::slot(const QString &key) const
{
    if (!m_shape)
        return -1;
    const auto &keys = m_shape->keys;
    const auto found = std::lower_bound(keys.cbegin(), keys.cend(), key);
    return found != keys.cend() && *found == key ? int(found - keys.cbegin()) : -1;
}

const QString &QmlTreeRow::Keys::key(int slot) const
{
    // Nothing is checked: these keys must have a shape, which default-made ones lack, and slot
    // must lie in 0 to size() - 1.
    return m_shape->keys.at(slot);
}

QmlTreeRow::QmlTreeRow(const Keys &keys, const QVector<QmlTreeValue> &values)
{
    const int count = keys.size();
    const bool whole = std::none_of(values.cbegin(), values.cend(),
                                    [](const QmlTreeValue &value) { return value.isUndefined(); });
    // The block is filled directly only with exactly one defined value per key. Otherwise pairs
    // are inserted one by one: keys a, b, c with values 1, undefined, 3 give a row of a and c.
    // Keys without a value are left out and surplus values ignored.
    if (count == 0 || values.size() != count || !whole) {
        // Undefined values are left out, as a JSON object leaves them out.
        for (int slot = 0; slot < count && slot < values.size(); ++slot)
            insert(keys.key(slot), values.at(slot));
        return;
    }
    keys.m_shape->ref.ref();
    d = QmlTreeRowData::create(keys.m_shape);
    for (int slot = 0; slot < count; ++slot)
        d->setCell(slot, values.at(slot));
}

QmlTreeRow QmlTreeRow::held(QmlTreeRowData *data)
{
    QmlTreeRow row;
    data->ref.ref();
    row.d = data;
    return row;
}

QmlTreeRow::QmlTreeRow(const QmlTreeRow &other)
    : d(other.d)
{
    if (d)
        d->ref.ref();
}

QmlTreeRow::QmlTreeRow(QmlTreeRow &&other) noexcept
    : d(other.d)
{
    other.d = nullptr;
}

QmlTreeRow &QmlTreeRow::operator=(const QmlTreeRow &other)
{
    if (other.d)
        other.d->ref.ref();
    QmlTreeRowData::release(d);
    d = other.d;
    return *this;
}

QmlTreeRow &QmlTreeRow::operator=(QmlTreeRow &&other) noexcept
{
    std::swap(d, other.d);
    return *this;
}

QmlTreeRow::~QmlTreeRow()
{
    QmlTreeRowData::release(d);
}

QmlTreeRow QmlTreeRow::fromJson(const QJsonObject &object)
{
    QmlTreeRow row;
    if (object.isEmpty())
        return row;
    QVector<QString> keys;
    keys.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isUndefined())
            keys.append(it.key());
    }
    // The object's own order may differ from QString's, and slot searches by the latter.
    std::sort(keys.begin(), keys.end());
    row.d = QmlTreeRowData::create(shapeFor(keys));
    for (int slot = 0; slot < keys.size(); ++slot)
        row.d->setCell(slot, QmlTreeValue::fromJson(object.value(keys.at(slot))));
    return row;
}

QJsonObject QmlTreeRow::toJson() const
{
    if (!d)
        return QJsonObject();
    // When the orders differ, the nth entry of nulls is not the nth slot, so the values are
    // inserted by key.
    if (!d->shape->nullsInOrder) {
        QJsonObject object;
        for (int slot = 0; slot < d->count; ++slot)
            object.insert(d->shape->keys.at(slot), d->cell(slot).toJson());
        return object;
    }
    QJsonObject object = d->shape->nulls;
    // The non-const begin detaches this copy from the shape's nulls, which stay unchanged for
    // other rows and threads.
    auto it = object.begin();
    for (int slot = 0; slot < d->count; ++slot, ++it)
        it.value() = d->cell(slot).toJson();
    return object;
}

int QmlTreeRow::size() const
{
    return d ? d->count : 0;
}

QStringList QmlTreeRow::keys() const
{
    return d ? QStringList(d->shape->keys.toList()) : QStringList();
}

int QmlTreeRow::slot(const QString &key) const
{
    if (!d)
        return -1;
    const auto &keys = d->shape->keys;
    const auto found = std::lower_bound(keys.cbegin(), keys.cend(), key);
    return found != keys.cend() && *found == key ? int(found - keys.cbegin()) : -1;
}

QmlTreeValue QmlTreeRow::at(int slot) const
{
    // A slot outside the row gives undefined, which lets value pass on the -1 of an absent key.
    return d && slot >= 0 && slot < d->count ? d->cell(slot) : QmlTreeValue();
}

const QString &QmlTreeRow::keyAt(int slot) const
{
    return d->shape->keys.at(slot);
}

QmlTreeValue QmlTreeRow::value(const QString &key) const
{
    return at(slot(key));
}

QmlTreeKeyReader::QmlTreeKeyReader(const QString &key)
    : QmlTreeKeyReader(QStringList{key})
{
}

QmlTreeKeyReader::QmlTreeKeyReader(const QStringList &keys)
    : m_keys(keys)
    , m_slots(keys.size(), -1)
{
}

QmlTreeKeyReader::~QmlTreeKeyReader()
{
    releaseShape(m_shape);
}

// Reading updates the remembered shape and slots, so one reader must not be used from several
// threads at once.
QmlTreeValue QmlTreeKeyReader::read(const QmlTreeRow &row, int key)
{
    if (!row.d)
        return QmlTreeValue();
    if (row.d->shape != m_shape) {
        // The new shape is held before the old one is let go. For 1000 rows of one shape the keys
        // are searched for on the first row, and the other 999 use the stored slots.
        row.d->shape->ref.ref();
        releaseShape(m_shape);
        m_shape = row.d->shape;
        for (int i = 0; i < m_keys.size(); ++i)
            m_slots[i] = row.slot(m_keys.at(i));
    }
    return row.at(m_slots.value(key, -1));
}

void QmlTreeRow::insert(const QString &key, const QmlTreeValue &value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    const int existing = slot(key);
    if (existing >= 0) {
        setAt(existing, value);
        return;
    }
    int position = 0;
    if (d) {
        const auto &keys = d->shape->keys;
        position = int(std::lower_bound(keys.cbegin(), keys.cend(), key) - keys.cbegin());
    }
    // A new key needs a larger block. Inserting b into a, c gives position 1: slot 0 is copied
    // from slot 0, slot 1 takes value, and slot 2 is copied from the old slot 1. When d is null
    // the single slot 0 equals position, so d is not read.
    QmlTreeRowData *grown = QmlTreeRowData::create(grownShape(d ? d->shape : nullptr, key, position));
    for (int slot = 0; slot < grown->count; ++slot) {
        if (slot == position)
            grown->setCell(slot, value);
        else
            grown->setCell(slot, d->cell(slot < position ? slot : slot - 1));
    }
    QmlTreeRowData::release(d);
    d = grown;
}

void QmlTreeRow::remove(const QString &key)
{
    // key may be a reference into this row's own shape, as when setAt calls this, so it is not
    // used again once the old block is released.
    const int removed = slot(key);
    if (removed < 0)
        return;
    QVector<QString> keys = d->shape->keys;
    keys.remove(removed);
    QmlTreeRowData *shrunk = QmlTreeRowData::create(shapeFor(keys));
    // Later slots move down: removing b from a, b, c fills slot 1 from the old slot 2. Removing
    // the last key leaves a block of zero cells, which compares equal to a row without a block.
    for (int slot = 0; slot < shrunk->count; ++slot)
        shrunk->setCell(slot, d->cell(slot < removed ? slot : slot + 1));
    QmlTreeRowData::release(d);
    d = shrunk;
}

void QmlTreeRow::setAt(int slot, const QmlTreeValue &value)
{
    if (!d || slot < 0 || slot >= d->count)
        return;
    // Rows keep no undefined cells, so this removes the key, and the slots after it shift down by
    // one.
    if (value.isUndefined()) {
        remove(d->shape->keys.at(slot));
        return;
    }
    // Must come before the write, or the other rows sharing this block would change too. It may
    // replace d, so no pointer into the old block may be kept across it.
    detach();
    d->setCell(slot, value);
}

void QmlTreeRow::detach()
{
    if (!d || d->ref.loadRelaxed() == 1)
        return;
    // create adopts a reference to the shape, so one is added for the copy. Other holders keep the
    // old block and its values.
    d->shape->ref.ref();
    QmlTreeRowData *copy = QmlTreeRowData::create(d->shape);
    for (int slot = 0; slot < d->count; ++slot)
        copy->setCell(slot, d->cell(slot));
    QmlTreeRowData::release(d);
    d = copy;
}

bool QmlTreeRow::operator==(const QmlTreeRow &other) const
{
    return QmlTreeRowData::equal(d, other.d);
}
