#include "qmltreemodel/qmltreetext.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QVariant>

#include <cstring>

namespace {

constexpr int MaxPooledTexts = 16384;
constexpr int MaxPooledLength = 32;
constexpr int MaxNumberTextLength = 24;

// Equal short texts held by many rows share one copy; a text the pool alone
// holds is dropped when the pool is full.
struct TextPool
{
    QMutex mutex;
    QSet<QString> texts;
    // Texts refused since the full pool was last swept.
    int refused = 0;
};

}

namespace QmlTreeText {

QString internText(const QString &text)
{
    if (text.isEmpty() || text.size() > MaxPooledLength)
        return text;
    static TextPool *pool = new TextPool;
    QMutexLocker locker(&pool->mutex);
    const auto found = pool->texts.constFind(text);
    if (found != pool->texts.cend())
        return *found;
    if (pool->texts.size() >= MaxPooledTexts) {
        // A sweep is a pass over the whole pool: it runs once per
        // MaxPooledTexts texts refused, so that a stream of texts that do not
        // repeat (while the pooled ones are all in use) costs each text a
        // constant share rather than a pass.
        if (++pool->refused < MaxPooledTexts)
            return text;
        pool->refused = 0;
        for (auto it = pool->texts.begin(); it != pool->texts.end();) {
            if (it->isDetached())
                it = pool->texts.erase(it);
            else
                ++it;
        }
        if (pool->texts.size() >= MaxPooledTexts)
            return text;
    }
    pool->texts.insert(text);
    return text;
}

QString intText(qint64 value)
{
    return QString::number(value);
}

// The text form the cache's real numbers are handed out in.
QString realText(double value)
{
    return QVariant(value).toString();
}

quint64 doubleBits(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

double bitsDouble(quint64 bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// value when text is exactly its integer's text form.
bool parseIntText(const QString &text, qint64 *value)
{
    const int size = text.size();
    if (size == 0 || size > 18)
        return false;
    const QChar *chars = text.constData();
    int start = chars[0] == QLatin1Char('-') ? 1 : 0;
    if (start == size || (chars[start] == QLatin1Char('0') && (size - start > 1 || start == 1)))
        return false;
    qint64 result = 0;
    for (int i = start; i < size; ++i) {
        const ushort c = chars[i].unicode();
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = start ? -result : result;
    return true;
}

// value when text is exactly its real number's text form.
bool parseRealText(const QString &text, double *value)
{
    if (text.size() > MaxNumberTextLength || text.isEmpty())
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '-' || u == 'e' || u == '+'))
            return false;
    }
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok || realText(parsed) != text)
        return false;
    *value = parsed;
    return true;
}

quint64 holdText(const QString &text)
{
    QString copy(text);
    QString::DataPtr data = copy.data_ptr();
    data->ref.ref();
    return quint64(quintptr(data));
}

QString heldText(quint64 bits)
{
    auto *data = reinterpret_cast<QString::DataPtr>(quintptr(bits));
    data->ref.ref();
    return QString(QStringDataPtr{data});
}

} // namespace QmlTreeText
