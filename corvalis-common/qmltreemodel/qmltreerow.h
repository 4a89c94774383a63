#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

struct QmlTreeRowData;
struct QmlTreeRowShape;

// One value of a compact row: what a QJsonValue holds, in eight bytes and a
// kind. Texts that are the text form of a whole or real number (as the cache
// hands state columns out) keep the number and make the text when read, so
// most rows' texts take no memory of their own; other texts, arrays and
// objects are shared by reference. Values are immutable and may be passed
// between threads.
class QmlTreeValue
{
public:
    enum Kind : quint8 { Undefined, Null, Bool, Number, Integer, Text, IntText, RealText, Array, Object };

    QmlTreeValue() = default;
    QmlTreeValue(const QmlTreeValue &other);
    QmlTreeValue(QmlTreeValue &&other) noexcept;
    QmlTreeValue &operator=(const QmlTreeValue &other);
    QmlTreeValue &operator=(QmlTreeValue &&other) noexcept;
    ~QmlTreeValue();

    static QmlTreeValue null();
    static QmlTreeValue boolean(bool value);
    static QmlTreeValue number(double value);
    // A whole number kept exactly, beyond the 53 bits a double holds.
    static QmlTreeValue integer(qint64 value);
    // A text; intern: an equal text held elsewhere is shared (for texts that
    // repeat from row to row: units, messages, flags).
    static QmlTreeValue text(const QString &value, bool intern = false);
    // A cache column as text: NULL as the empty text, numbers in the text
    // form QVariant gives them.
    static QmlTreeValue cacheText(const QVariant &value);
    // A cache column as stored: numbers as numbers, NULL as the empty text,
    // anything else as text.
    static QmlTreeValue cacheValue(const QVariant &value);
    static QmlTreeValue array(const QVector<QmlTreeValue> &items);
    static QmlTreeValue object(const class QmlTreeRow &row);
    static QmlTreeValue fromJson(const QJsonValue &value);

    Kind kind() const { return m_kind; }
    bool isUndefined() const { return m_kind == Undefined; }
    QJsonValue toJson() const;
    // As toJson().toVariant(), without making the JSON value for plain values:
    // whole numbers as qlonglong, others as double.
    QVariant toVariant() const;
    // The text of a text value, or the empty text.
    QString toString() const;
    double toDouble(double defaultValue = 0) const;
    // Read as a reader of the row's JSON reads numbers that may come as
    // texts: a number truncated, a text holding a whole number (spaces around
    // it allowed), true as 1; anything else 0. No text is made for a number.
    qint64 toInteger() const;
    // As above for a real number: a number, or a text holding one; else 0.
    double toReal() const;
    // The items of an array value, read in place: size() is 0 and at() gives
    // an undefined value for anything else or outside the array.
    int size() const;
    QmlTreeValue at(int index) const;
    // The fields of an object value (shared, not copied); an empty row for
    // anything else.
    class QmlTreeRow toRow() const;

    // Equal when their JSON values are.
    bool operator==(const QmlTreeValue &other) const;
    bool operator!=(const QmlTreeValue &other) const { return !(*this == other); }

private:
    friend class QmlTreeRow;
    friend struct QmlTreeRowData;
    QmlTreeValue(quint64 bits, Kind kind)
        : m_bits(bits)
        , m_kind(kind)
    {
    }
    static void retain(quint64 bits, Kind kind);
    static void release(quint64 bits, Kind kind);

    quint64 m_bits = 0;
    Kind m_kind = Undefined;
};

// A JSON object kept compactly: its key names live once per key set, shared
// by every row that has the same keys (in any model, on any thread), and its
// values in eight-byte cells. Implicitly shared; a write copies a shared row.
class QmlTreeRow
{
public:
    // A key set, for building many rows with the same keys without looking
    // the set up for each.
    class Keys
    {
    public:
        Keys() = default;
        // The keys in any order; each once.
        explicit Keys(const QStringList &keys);
        Keys(const Keys &other);
        Keys &operator=(const Keys &other);
        ~Keys();
        int size() const;
        // The slot of key in rows of this key set (the keys sorted); -1 when absent.
        int slot(const QString &key) const;
        const QString &key(int slot) const;

    private:
        friend class QmlTreeRow;
        QmlTreeRowShape *m_shape = nullptr;
    };

    QmlTreeRow() = default;
    // values in the slot order of keys; a row of keys.size() values.
    QmlTreeRow(const Keys &keys, const QVector<QmlTreeValue> &values);
    QmlTreeRow(const QmlTreeRow &other);
    QmlTreeRow(QmlTreeRow &&other) noexcept;
    QmlTreeRow &operator=(const QmlTreeRow &other);
    QmlTreeRow &operator=(QmlTreeRow &&other) noexcept;
    ~QmlTreeRow();

    static QmlTreeRow fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    int size() const;
    bool isEmpty() const { return size() == 0; }
    QStringList keys() const;
    // The slot of key; -1 when the row has no such key.
    int slot(const QString &key) const;
    bool contains(const QString &key) const { return slot(key) >= 0; }
    QmlTreeValue at(int slot) const;
    const QString &keyAt(int slot) const;
    QmlTreeValue value(const QString &key) const;

    // Writes value under key; an undefined value removes the key, as it
    // does from a JSON object.
    void insert(const QString &key, const QmlTreeValue &value);
    void remove(const QString &key);
    // Writes the value of an existing slot, the cheap path for a row whose
    // keys are known.
    void setAt(int slot, const QmlTreeValue &value);

    // Equal when their JSON objects are.
    bool operator==(const QmlTreeRow &other) const;
    bool operator!=(const QmlTreeRow &other) const { return !(*this == other); }

private:
    friend class QmlTreeValue;
    friend class QmlTreeKeyReader;
    // A row sharing data, which keeps its own reference.
    static QmlTreeRow held(QmlTreeRowData *data);
    void detach();

    QmlTreeRowData *d = nullptr;
};

// Reads keys from many rows, most of them of one key set (the object rows of
// a tree), looking the keys up once per key set met rather than once per row.
class QmlTreeKeyReader
{
public:
    explicit QmlTreeKeyReader(const QString &key);
    explicit QmlTreeKeyReader(const QStringList &keys);
    QmlTreeKeyReader(const QmlTreeKeyReader &) = delete;
    QmlTreeKeyReader &operator=(const QmlTreeKeyReader &) = delete;
    ~QmlTreeKeyReader();
    // The row's value under the key-th key given; undefined when it has none.
    QmlTreeValue read(const QmlTreeRow &row, int key = 0);

private:
    QStringList m_keys;
    // The key set last read (held, so its address is not reused) and the
    // keys' slots in it.
    QmlTreeRowShape *m_shape = nullptr;
    QVector<int> m_slots;
};

Q_DECLARE_TYPEINFO(QmlTreeValue, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(QmlTreeRow, Q_MOVABLE_TYPE);
