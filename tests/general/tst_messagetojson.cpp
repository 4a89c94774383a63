/*
 * Compares the text messageToJson writes for a protobuf message with literal JSON, first for the
 * program's own schemas, then for a sample message with many field types. The tables store
 * factories, and each row builds its message when it runs. The expected texts fix the format:
 * fields in declaration order, no blanks between tokens, optional fields only when set, repeated
 * and required fields even when not. The remaining tests read the output back with Qt's parser and
 * cover unknown fields and text already in the output array.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <limits>

#include "auth.pb.h"
#include "device.pb.h"
#include "general/messagetojson.h"
#include "jsonsample.pb.h"
#include "packet.pb.h"

using google::protobuf::Message;
using MessageFactory = std::function<std::shared_ptr<Message>()>;
// The test table can only hold types known to Qt's meta-type system, and the macro has to stand at
// global scope. Factories are stored because Message is abstract and can't be kept by value.
Q_DECLARE_METATYPE(MessageFactory)

namespace {

// Turns a filler into a factory that builds a new T on each call and returns it as its base
// Message. The caller has to name T, since it can't be deduced from a lambda passed as a
// std::function. The filler is captured by copy, so the factory still works after the _data slot
// has returned.
template <typename T>
MessageFactory make(std::function<void(T &)> fill)
{
    return [fill] {
        auto m = std::make_shared<T>();
        fill(*m);
        return std::shared_ptr<Message>(m);
    };
}

// JSON samples are written with ' for " to keep them readable.
QByteArray j(const char *sample)
{
    // Every apostrophe is replaced, so a sample can't contain a real one; \\' in a literal turns
    // into an escaped quote in the JSON.
    return QByteArray(sample).replace('\'', '"');
}

QByteArray toJson(const Message &m)
{
    QByteArray out;
    messageToJson(m, out);
    return out;
}

} // namespace

class TstMessageToJson : public QObject
{
    Q_OBJECT

    static void addRow(const char *name, MessageFactory factory, const QByteArray &json)
    {
        // Taking json as a QByteArray converts plain literals on the way in. Streamed directly, a
        // const char * would be stored as a QString and not fit the QByteArray column.
        QTest::newRow(name) << factory << json;
    }

private slots:
    void schemaMessages_data()
    {
        QTest::addColumn<MessageFactory>("message");
        QTest::addColumn<QByteArray>("json");
        addRow("packet-required-type-only", make<PBPacket>([](PBPacket &) {}), j("{'type':0}"));
        // The setters run in another order than the expected keys, which follow the schema. data
        // needs the explicit length 4, because its first byte is zero and would end a C string;
        // four bytes give eight base64 characters, two of them padding.
        addRow("packet-full-declaration-order", make<PBPacket>([](PBPacket &p) {
                   p.set_errorstring("Connection error");
                   p.set_errorcode(1);
                   p.set_data(std::string("\x00\x01\x02\x03", 4));
                   p.set_type(PTDeviceList);
                   p.set_name("devices");
                   p.set_uid(7);
               }),
               j("{'uid':7,'name':'devices','type':14,'data':'AAECAw==','errorCode':1,'errorString':'Connection error'}"));
        // Presence decides, not the value: uid 0 and the empty data were set, so they are written.
        addRow("packet-optional-set-to-default-is-present", make<PBPacket>([](PBPacket &p) {
                   p.set_uid(0);
                   p.set_errorcode(0);
                   p.set_data(std::string());
               }),
               j("{'uid':0,'type':0,'data':'','errorCode':0}"));
        addRow("packet-enum-second-value", make<PBPacket>([](PBPacket &p) { p.set_type(PTGetAuth); }),
               j("{'type':1}"));
        addRow("packet-pong", make<PBPacket>([](PBPacket &p) { p.set_type(PTPong); }), j("{'type':255}"));
        addRow("get-auth-required-default", make<PBGetAuth>([](PBGetAuth &) {}), j("{'api':1}"));
        addRow("get-auth-non-ascii", make<PBGetAuth>([](PBGetAuth &a) {
                   a.set_clientname("Диспетчер «Север»");
                   a.set_timezone(-3);
               }),
               "{\"api\":1,\"clientName\":\"Диспетчер «Север»\",\"timezone\":-3}");
        addRow("auth-reply", make<PBAuth>([](PBAuth &a) {
                   a.set_iduser(42);
                   a.set_rules(0);
                   a.set_data("{\"admin\":true}");
               }),
               j("{'idUser':42,'rules':0,'data':'{\\'admin\\':true}'}"));
        // An empty repeated field is written as [], unlike an unset optional field, so a reader
        // finds the array even in an empty list.
        addRow("device-list-empty", make<PBDeviceList>([](PBDeviceList &) {}), j("{'device':[]}"));
        addRow("device-list-full-and-removed", make<PBDeviceList>([](PBDeviceList &l) {
                   PBDevice *d = l.add_device();
                   d->set_iddev(101);
                   d->set_name("КамАЗ 5490 «А 123 ВС»");
                   d->set_serial("860906040145278");
                   d->set_sim1("+79001234567");
                   d->set_isblocked(false);
                   d->set_isrepair(true);
                   d->set_perms(1);
                   d->set_iddevgroup(0);
                   d->set_idmedia(-1);
                   l.add_device()->set_iddev(102);
                   l.set_isfull(true);
               }),
               j("{'device':[{'idDev':101,'name':'КамАЗ 5490 «А 123 ВС»','serial':'860906040145278',"
                 "'sim1':'+79001234567','isBlocked':false,'isRepair':true,'perms':1,'idDevGroup':0,"
                 "'idMedia':-1},{'idDev':102}],'isFull':true}"));
        // idUpdate is 2^62, beyond the 2^53 up to which a double holds every integer, and must be
        // printed as integer digits. odometer shows a float widened to double: 0.1f is
        // 0.10000000149011612. A whole value such as 100 keeps its .0.
        addRow("state-gps-doubles-floats-int64", make<PBDevState>([](PBDevState &s) {
                   s.set_iddev(7);
                   PBDevStateGPS *g = s.mutable_gps();
                   g->set_time(4000000000u);
                   g->set_lon(37.6173);
                   g->set_lat(-55.75);
                   g->set_speed(12.5f);
                   g->set_idupdate(qint64(1) << 62);
                   g->set_odometer(0.1f);
                   g->set_odometercr(100);
               }),
               j("{'idDev':7,'gps':{'time':4000000000,'lon':37.6173,'lat':-55.75,'speed':12.5,"
                 "'idUpdate':4611686018427387904,'odometer':0.10000000149011612,'odometerCr':100.0}}"));
        addRow("state-io-declaration-not-number-order", make<PBDevState>([](PBDevState &s) {
                   s.set_iddev(8);
                   PBDevStateIO *io = s.mutable_io();
                   io->set_motometercr(5);
                   io->set_motometer(4);
                   PBMapField *raw = io->add_ainputraw();
                   raw->set_key(1);
                   raw->set_value(2.25f);
                   io->add_ainput()->set_key(3);
                   io->set_idupdate(9);
               }),
               j("{'idDev':8,'io':{'idUpdate':9,'aInput':[{'key':3}],'aInputRaw':[{'key':1,'value':2.25}],"
                 "'motometer':4,'motometerCr':5}}"));
        addRow("state-misc-required-int64-unset", make<PBDevState>([](PBDevState &s) {
                   s.set_iddev(9);
                   s.mutable_misc()->set_battery(3.75f);
               }),
               j("{'idDev':9,'misc':{'battery':3.75,'idUpdate':0}}"));
    }
    void schemaMessages()
    {
        QFETCH(MessageFactory, message);
        QFETCH(QByteArray, json);
        QCOMPARE(toJson(*message()), json);
    }

    void fieldTypes_data()
    {
        QTest::addColumn<MessageFactory>("message");
        QTest::addColumn<QByteArray>("json");
        using S = JsonSample;
        addRow("all-unset", make<S>([](S &) {}),
               j("{'ints':[],'inners':[],'floats':[],'raws':[],'kinds':[],'strs':[],'bools':[]}"));
        addRow("int64-two-to-62", make<S>([](S &m) { m.set_i64(qint64(1) << 62); }),
               j("{'i64':4611686018427387904,"));
        addRow("int64-limits", make<S>([](S &m) {
                   m.set_i64(std::numeric_limits<qint64>::min());
                   m.set_s64(std::numeric_limits<qint64>::max());
                   m.set_sf64(-1);
               }),
               j("{'i64':-9223372036854775808,'s64':9223372036854775807,'sf64':-1,"));
        addRow("uint64-max", make<S>([](S &m) {
                   m.set_u64(std::numeric_limits<quint64>::max());
                   m.set_f64(std::numeric_limits<quint64>::max() - 1);
               }),
               j("{'u64':18446744073709551615,'f64':18446744073709551614,"));
        addRow("int32-kinds", make<S>([](S &m) {
                   m.set_i32(std::numeric_limits<qint32>::min());
                   m.set_s32(-5);
                   m.set_sf32(std::numeric_limits<qint32>::max());
                   m.set_u32(std::numeric_limits<quint32>::max());
                   m.set_f32(0);
               }),
               j("{'i32':-2147483648,'s32':-5,'sf32':2147483647,'u32':4294967295,'f32':0,"));
        addRow("float-widened", make<S>([](S &m) { m.set_f(0.1f); }), j("{'f':0.10000000149011612,"));
        addRow("double-shortest", make<S>([](S &m) { m.set_d(0.1); }), j("{'d':0.1,"));
        addRow("double-whole-keeps-point", make<S>([](S &m) { m.set_d(3); }), j("{'d':3.0,"));
        addRow("double-zero", make<S>([](S &m) { m.set_d(0); }), j("{'d':0.0,"));
        addRow("double-negative-zero", make<S>([](S &m) { m.set_d(-0.0); }), j("{'d':-0.0,"));
        addRow("double-large", make<S>([](S &m) { m.set_d(1e300); }), j("{'d':1e300,"));
        addRow("double-tiny-negative", make<S>([](S &m) { m.set_d(-2.5e-8); }), j("{'d':-2.5e-8,"));
        // JSON has no infinity or NaN; null keeps the text valid and the key present.
        addRow("double-infinity-is-null", make<S>([](S &m) {
                   m.set_d(std::numeric_limits<double>::infinity());
                   m.set_f(-std::numeric_limits<float>::infinity());
               }),
               j("{'d':null,'f':null,"));
        addRow("double-nan-is-null", make<S>([](S &m) { m.set_d(std::numeric_limits<double>::quiet_NaN()); }),
               j("{'d':null,"));
        addRow("bools", make<S>([](S &m) {
                   m.set_b(false);
                   m.add_bools(true);
                   m.add_bools(false);
               }),
               j("{'b':false,'ints':[],'inners':[],'floats':[],'raws':[],'kinds':[],'strs':[],'bools':[true,false]}"));
        addRow("enum-as-number", make<S>([](S &m) {
                   m.set_kind(JSKTwo);
                   m.add_kinds(JSKZero);
                   m.add_kinds(JSKOne);
               }),
               j("{'kind':2,'ints':[],'inners':[],'floats':[],'raws':[],'kinds':[0,1],"));
        addRow("bytes-four-two-pads", make<S>([](S &m) { m.set_raw(std::string("\x00\x01\x02\x03", 4)); }),
               j("{'raw':'AAECAw==',"));
        addRow("bytes-empty", make<S>([](S &m) { m.set_raw(std::string()); }), j("{'raw':'',"));
        // fb ef be splits into four six-bit groups of 62, the + of the standard alphabet. ff gives
        // 63 and 48, so /w and two pads; ff ff gives 63, 63 and 60, so //8 and one pad. The
        // URL-safe alphabet would write - and _ instead.
        addRow("bytes-high-bits", make<S>([](S &m) {
                   m.set_raw("\xfb\xef\xbe");
                   m.add_raws("\xff");
                   m.add_raws("\xff\xff");
               }),
               j("{'raw':'++++','ints':[],'inners':[],'floats':[],'raws':['/w==','//8='],"));
        addRow("string-escapes", make<S>([](S &m) { m.set_str("a\nb\t\"q\"\\/\b\f\r"); }),
               j("{'str':'a\\nb\\t\\'q\\'\\\\/\\b\\f\\r',"));
        // Control bytes without a short form become a four-digit escape with capital hex digits.
        // 7f lies outside the range JSON requires to be escaped, so it is copied. The explicit
        // length 4 keeps the leading zero byte.
        addRow("string-other-control-bytes", make<S>([](S &m) { m.set_str(std::string("\x00\x01\x1f\x7f", 4)); }),
               "{\"str\":\"\\u0000\\u0001\\u001F\x7f\",");
        addRow("string-non-ascii-unchanged", make<S>([](S &m) { m.set_str("Связь отсутствует ✓"); }),
               "{\"str\":\"Связь отсутствует ✓\",");
        // Plain texts are copied eight bytes at a time: a byte to escape at
        // any place of a block, after non-ASCII bytes or in the tail is found.
        addRow("string-quote-after-non-ascii", make<S>([](S &m) { m.set_str("Связь \"x\""); }),
               "{\"str\":\"Связь \\\"x\\\"\",");
        // The control byte is at index 8, the first of the second block. Seven letters follow, so
        // the 16 bytes leave no tail.
        addRow("string-control-in-second-block", make<S>([](S &m) { m.set_str("abcdefgh\x1fijklmno"); }),
               "{\"str\":\"abcdefgh\\u001Fijklmno\",");
        addRow("string-backslash-in-tail", make<S>([](S &m) { m.set_str("0123456789abcdef\\"); }),
               "{\"str\":\"0123456789abcdef\\\\\",");
        // 21 and 23 hex are the neighbours of the quote, 22, while 7f and 80 lie on either side of
        // the high bit; a test of eight bytes at once must flag none of them.
        addRow("string-long-plain-with-del-and-high-bytes", make<S>([](S &m) { m.set_str("\x7f\x80\xff abc \x21\x23 defgh"); }),
               "{\"str\":\"\x7f\x80\xff abc \x21\x23 defgh\",");
        // d0 alone is an unfinished UTF-8 sequence. It is copied as is, so the output is valid
        // UTF-8 only if the input was.
        addRow("string-invalid-utf8-copied", make<S>([](S &m) { m.set_str("\xd0"); }), "{\"str\":\"\xd0\",");
        addRow("nested-empty-object", make<S>([](S &m) { m.mutable_inner(); }), j("{'inner':{},"));
        addRow("nested-declaration-order", make<S>([](S &m) {
                   m.mutable_inner()->set_s("x");
                   m.mutable_inner()->set_a(1);
               }),
               j("{'inner':{'a':1,'s':'x'},"));
        // Setting one member of a oneof clears the other, so choiceText is gone; choiceInt is 0
        // but set, and is therefore written.
        addRow("oneof-int-only", make<S>([](S &m) {
                   m.set_choicetext("dropped");
                   m.set_choiceint(0);
               }),
               j("{'choiceInt':0,"));
        addRow("oneof-text-only", make<S>([](S &m) { m.set_choicetext("kept"); }), j("{'choiceText':'kept',"));
        // ints come first though they were added after the inners, because fields keep the
        // schema's order and elements the order of insertion. 1099511627776 is 2^40. Empty
        // elements are kept, as {} and as an empty string.
        addRow("repeated-messages-in-order", make<S>([](S &m) {
                   m.add_inners()->set_a(1);
                   m.add_inners();
                   m.add_inners()->set_s("три");
                   m.add_ints(-1);
                   m.add_ints(qint64(1) << 40);
                   m.add_floats(0.5f);
                   m.add_strs("");
               }),
               j("{'ints':[-1,1099511627776],'inners':[{'a':1},{},{'s':'три'}],'floats':[0.5],'raws':[],'kinds':[],'strs':[''],"));
        addRow("repeated-only-all-empty", make<JsonSampleRepeatedOnly>([](JsonSampleRepeatedOnly &) {}),
               j("{'numbers':[],'items':[]}"));
        addRow("required-unset-writes-defaults", make<JsonSampleRequired>([](JsonSampleRequired &) {}),
               j("{'id':0,'inner':{},'ratio':2.5,'name':'имя'}"));
    }
    void fieldTypes()
    {
        QFETCH(MessageFactory, message);
        QFETCH(QByteArray, json);
        const QByteArray text = toJson(*message());
        // Rows of JsonSample end in its always-present repeated fields; a row
        // that stops early only names the start of the text.
        if (json.endsWith(','))
            QCOMPARE(text.left(json.size()), json);
        else
            QCOMPARE(text, json);
        // Rows that compare only the start leave the rest of the text unchecked; this catches
        // blanks there as long as the expected text has none.
        QVERIFY2(!text.contains(' ') || json.contains(' '), text.constData());
    }

    void outputIsValidJson()
    {
        JsonSample m;
        m.set_i32(-1);
        m.set_str("line\nbreak \"quoted\" Связь");
        m.set_raw(std::string("\0\xff", 2));
        m.mutable_inner()->set_s("{}[]");
        m.add_inners()->set_a(3);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(toJson(m), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.object().value(QStringLiteral("str")).toString(), QStringLiteral("line\nbreak \"quoted\" Связь"));
        QCOMPARE(QByteArray::fromBase64(doc.object().value(QStringLiteral("raw")).toString().toLatin1()),
                 QByteArray("\0\xff", 2));
    }

    void base64MatchesEveryLength()
    {
        // Every remainder of the three-byte groups, with all byte values.
        JsonSample m;
        std::string bytes;
        for (int n = 0; n < 70; ++n) {
            // The string is added before it grows, so entry n holds the first n bytes, with
            // lengths from 0 to 69. The bytes run 11, 84, 157, 230, 47 and so on, modulo 256.
            m.add_raws(bytes);
            bytes.push_back(char((n * 73 + 11) & 0xff));
        }
        const QJsonDocument doc = QJsonDocument::fromJson(toJson(m));
        const QJsonArray raws = doc.object().value(QStringLiteral("raws")).toArray();
        // Checked before the loop, since a failed parse gives an empty array and the loop would
        // then pass without comparing anything.
        QCOMPARE(raws.size(), 70);
        for (int n = 0; n < raws.size(); ++n) {
            const std::string &expected = m.raws(n);
            QCOMPARE(raws.at(n).toString().toLatin1(),
                     QByteArray(expected.data(), int(expected.size())).toBase64());
        }
    }

    void unknownFieldsAreNotWritten()
    {
        PBAuth withExtra;
        withExtra.set_iduser(5);
        withExtra.mutable_unknown_fields()->AddVarint(99, 12345);
        withExtra.mutable_unknown_fields()->AddLengthDelimited(100, "hidden");
        PBAuth parsed;
        // The round trip through the wire leaves parsed with two fields its schema doesn't know.
        // Their count is checked before the text, or the test would also pass if they had been
        // lost on the way.
        QVERIFY(parsed.ParseFromString(withExtra.SerializeAsString()));
        QCOMPARE(parsed.unknown_fields().field_count(), 2);
        QCOMPARE(toJson(parsed), QByteArray(j("{'idUser':5}")));
    }

    void appendsToOut()
    {
        PBPacket p;
        p.set_type(PTPing);
        QByteArray out("[");
        messageToJson(p, out);
        // append() returns a reference to out, so the comma is in place before the second message
        // is written. The opening bracket must survive both calls: messageToJson adds to the array
        // and doesn't clear it.
        messageToJson(p, out.append(','));
        QCOMPARE(out, QByteArray(j("[{'type':254},{'type':254}")));
    }
};

QTEST_GUILESS_MAIN(TstMessageToJson)
#include "tst_messagetojson.moc"
