/*
 * Compares messageToJson with protobuf's own MessageToJsonString on two generated messages, a flat
 * list of 20,000 devices and a deep events tree. Filler walks each message type through reflection
 * and fills it with pseudo-random values from a fixed seed. The setup builds both messages once
 * and prints the output sizes; every benchmark then picks a message by its row index and only
 * reads it. Speed is measured twice, as thread CPU time taken alternately for both converters and
 * with Qt's benchmark macro.
 */
#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <random>

#include "device.pb.h"
#include "events-tree.pb.h"
#include "general/messagetojson.h"
#include "wireschema.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// Sets every field of a message to a plausible value; repeated fields get
// repeatCount(depth) elements, which also bounds recursive messages.
class Filler
{
public:
    explicit Filler(int (*repeatCount)(int depth)) : m_repeatCount(repeatCount) {}

    // Visits the fields in declaration order. Singular message fields are always descended into,
    // so repeatCount stops the recursion only where a type contains itself through a repeated
    // field.
    void fill(Message &m, int depth = 0)
    {
        const google::protobuf::Descriptor *d = m.GetDescriptor();
        const Reflection *r = m.GetReflection();
        for (int i = 0; i < d->field_count(); ++i) {
            const FieldDescriptor *f = d->field(i);
            // Only the first member of a oneof is set; setting a later one would clear it again.
            if (f->containing_oneof() && r->HasOneof(m, f->containing_oneof()))
                continue;
            if (f->is_repeated()) {
                // The count is asked for the depth of the message that holds the field, so a
                // function returning 50 only at depth 0 fills the outer lists and leaves those in
                // nested messages empty.
                const int n = m_repeatCount(depth);
                for (int k = 0; k < n; ++k)
                    put(m, r, f, true, depth);
            } else {
                put(m, r, f, false, depth);
            }
        }
    }

private:
    // Mixes Cyrillic and Latin words, so the converters meet multi-byte UTF-8 as well as plain
    // ASCII.
    std::string text()
    {
        static const char *const words[] = {"КамАЗ", "Volvo FH", "трактор", "генератор", "route-7", "склад №3"};
        return std::string(words[m_rng() % 6]) + " " + std::to_string(m_rng() % 100000);
    }
    double real() { return std::uniform_real_distribution<double>(-180, 180)(m_rng); }

    // Sets f, or adds an element to it when add is true.
    void put(Message &m, const Reflection *r, const FieldDescriptor *f, bool add, int depth)
    {
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: {
            const int32_t v = int32_t(m_rng() % 2000000);
            add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_INT64: {
            // The product reaches about 4.3e15, well beyond 32 bits but far from overflowing
            // int64_t.
            const int64_t v = int64_t(m_rng()) * 1000003;
            add ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_UINT32: {
            const uint32_t v = uint32_t(m_rng());
            add ? r->AddUInt32(&m, f, v) : r->SetUInt32(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_UINT64: {
            // Shifts a 32-bit value up by 20 bits, so 1 becomes 1048576 and the largest result
            // stays below 2 to the power 52.
            const uint64_t v = uint64_t(m_rng()) << 20;
            add ? r->AddUInt64(&m, f, v) : r->SetUInt64(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_DOUBLE: {
            const double v = real();
            add ? r->AddDouble(&m, f, v) : r->SetDouble(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_FLOAT: {
            const float v = float(real());
            add ? r->AddFloat(&m, f, v) : r->SetFloat(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_BOOL: {
            const bool v = m_rng() % 2;
            add ? r->AddBool(&m, f, v) : r->SetBool(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
            const google::protobuf::EnumDescriptor *e = f->enum_type();
            // Picks one of the declared values, so each has a name to print. An enum has at least
            // one value, so the modulus is not zero.
            const auto *v = e->value(int(m_rng() % unsigned(e->value_count())));
            add ? r->AddEnum(&m, f, v) : r->SetEnum(&m, f, v);
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING:
            add ? r->AddString(&m, f, text()) : r->SetString(&m, f, text());
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // Both calls return a pointer into m, which keeps ownership, so the nested message is
            // filled in place.
            fill(add ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), depth + 1);
            break;
        }
    }

    int (*m_repeatCount)(int depth);
    // The fixed seed gives every Filler the same generator sequence, so successive runs work on
    // comparable data.
    std::mt19937 m_rng{20240601};
};

std::unique_ptr<Message> deviceList()
{
    auto list = std::make_unique<PBDeviceList>();
    Filler filler([](int) { return 0; });
    for (int i = 0; i < 20000; ++i) {
        PBDevice *d = list->add_device();
        filler.fill(*d);
        // Replaces the random id with 1 to 20000, which makes it unique within the list.
        d->set_iddev(i + 1);
    }
    list->set_isfull(true);
    return list;
}

// A month of one object: 30 days of 12 trips or parkings, each with 200
// track points, a few events and four sensors of 50 values.
std::unique_ptr<Message> eventsTree()
{
    auto tree = std::make_unique<PBEventsTree>();
    // A count of 0 leaves every repeated field empty, so children, points, events and sensor data
    // come only from the loops below: 360 parts with 72,000 points, 1,080 events and 1,440 sensor
    // messages in total.
    Filler scalars([](int) { return 0; });
    Filler fewEach([](int depth) { return depth == 0 ? 3 : 0; });
    Filler sensorValues([](int depth) { return depth == 0 ? 50 : 0; });
    scalars.fill(*tree);
    for (int i = 0; i < 20; ++i)
        fewEach.fill(*tree->add_sensorsconfig());
    PBEventsTreeNode *root = tree->mutable_root();
    scalars.fill(*root);
    for (int day = 0; day < 30; ++day) {
        PBEventsTreeNode *dayNode = root->add_children();
        scalars.fill(*dayNode);
        for (int part = 0; part < 12; ++part) {
            PBEventsTreeNode *node = dayNode->add_children();
            scalars.fill(*node);
            for (int p = 0; p < 200; ++p)
                scalars.fill(*node->add_points());
            for (int e = 0; e < 3; ++e)
                scalars.fill(*node->add_events());
            for (int sensor = 0; sensor < 4; ++sensor)
                sensorValues.fill(*node->add_sensorsdata());
        }
    }
    return tree;
}

} // namespace

class BenchMessageToJson : public QObject
{
    Q_OBJECT

    std::vector<std::pair<const char *, std::unique_ptr<Message>>> m_messages;

    // Passes an index instead of the message, because the messages are held by unique_ptr and
    // cannot be copied into a test table. It relies on initTestCase having filled m_messages,
    // which Qt Test runs first.
    void rows()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < m_messages.size(); ++i)
            QTest::newRow(m_messages[i].first) << int(i);
    }

private slots:
    void initTestCase()
    {
        registerWireSchema();
        m_messages.emplace_back("device-list-20000", deviceList());
        m_messages.emplace_back("events-tree-month", eventsTree());
        for (const auto &m : m_messages) {
            QByteArray ours;
            ::messageToJson(*m.second, ours);
            std::string theirs;
            google::protobuf::util::JsonPrintOptions options;
            // By default protobuf turns field names into lowerCamelCase; keeping the names from
            // the schema avoids that conversion in the comparison.
            options.preserve_proto_field_names = true;
            QVERIFY(google::protobuf::util::MessageToJsonString(*m.second, &theirs, options).ok());
            qInfo("%s: %d wire bytes, messageToJson %d bytes, MessageToJsonString %d bytes", m.first,
                  int(m.second->ByteSizeLong()), int(ours.size()), int(theirs.size()));
        }
    }

    // On a busy machine the wall-clock figures above swing with the load; the
    // thread's own CPU time, best of several runs, gives a steadier ratio.
    void cpuTimeRatio_data() { rows(); }
    void cpuTimeRatio()
    {
        QFETCH(int, index);
        const Message &m = *m_messages[size_t(index)].second;
        google::protobuf::util::JsonPrintOptions options;
        options.preserve_proto_field_names = true;
        // Reads the CPU time of the calling thread only, in milliseconds: 1 s and 500000 ns give
        // 1000.5.
        const auto cpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        // Larger than any real time, so the first run always replaces it.
        double ours = 1e300, theirs = 1e300;
        for (int run = 0; run < 15; ++run) {
            double start = cpuMs();
            {
                // The output is created and destroyed inside the timed block, so its allocation
                // and release count for both converters alike.
                QByteArray out;
                ::messageToJson(m, out);
            }
            ours = std::min(ours, cpuMs() - start);
            start = cpuMs();
            {
                std::string out;
                (void)google::protobuf::util::MessageToJsonString(m, &out, options);
            }
            theirs = std::min(theirs, cpuMs() - start);
        }
        // The ratio is the library's time over ours: 40 ms against 10 ms prints 4.00x, and a value
        // below 1 means messageToJson was slower.
        qInfo("%s: messageToJson %.2f ms, MessageToJsonString %.2f ms of thread CPU time (best of 15): %.2fx",
              m_messages[size_t(index)].first, ours, theirs, theirs / ours);
    }

    void messageToJson_data() { rows(); }
    // The slot has the same name as the function it measures, so the call needs the leading :: to
    // reach the global one.
    void messageToJson()
    {
        QFETCH(int, index);
        const Message &m = *m_messages[size_t(index)].second;
        QBENCHMARK {
            QByteArray out;
            ::messageToJson(m, out);
        }
    }

    void protobufMessageToJsonString_data() { rows(); }
    void protobufMessageToJsonString()
    {
        QFETCH(int, index);
        const Message &m = *m_messages[size_t(index)].second;
        google::protobuf::util::JsonPrintOptions options;
        options.preserve_proto_field_names = true;
        QBENCHMARK {
            std::string out;
            (void)google::protobuf::util::MessageToJsonString(m, &out, options);
        }
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(BenchMessageToJson)
#include "bench_messagetojson.moc"
