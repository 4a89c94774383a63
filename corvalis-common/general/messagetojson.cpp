#include "general/messagetojson.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// Writes straight into the caller's byte array, which grows geometrically.
class ByteArrayStream
{
public:
    using Ch = char;

    explicit ByteArrayStream(QByteArray &out) : m_out(out)
    {
        const int used = out.size();
        out.resize(used + 64 * 1024);
        m_cur = out.data() + used;
        m_end = out.data() + out.size();
    }

    void Put(char c)
    {
        if (m_cur == m_end)
            grow(1);
        *m_cur++ = c;
    }
    void PutUnchecked(char c) { *m_cur++ = c; }
    void appendUnchecked(const char *data, size_t size)
    {
        std::memcpy(m_cur, data, size);
        m_cur += size;
    }
    void reserve(size_t count)
    {
        if (size_t(m_end - m_cur) < count)
            grow(count);
    }
    void Flush() {}
    // Gives back the spare room of the last growth step, which could be as
    // large as the text itself.
    void finish()
    {
        m_out.resize(int(m_cur - m_out.data()));
        m_out.squeeze();
    }

private:
    void grow(size_t count)
    {
        const int used = int(m_cur - m_out.data());
        m_out.resize(std::max(used + int(count), m_out.size() * 2));
        m_cur = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    QByteArray &m_out;
    char *m_cur;
    char *m_end;
};

// The writer reserves room before runs of characters; these overloads let it
// skip the per-character bounds check, as it does for its own buffers.
inline void PutReserve(ByteArrayStream &stream, size_t count)
{
    stream.reserve(count);
}
inline void PutUnsafe(ByteArrayStream &stream, char c)
{
    stream.PutUnchecked(c);
}

class JsonWriter : public rapidjson::Writer<ByteArrayStream>
{
public:
    using Writer::Writer;

    // Field names are identifiers and never need escaping, so they are
    // copied whole instead of character by character.
    void identifierKey(const std::string &name)
    {
        Prefix(rapidjson::kStringType);
        os_->reserve(name.size() + 2);
        os_->PutUnchecked('"');
        os_->appendUnchecked(name.data(), name.size());
        os_->PutUnchecked('"');
    }

    // Most texts (names, numbers of plates) need no escaping: they are
    // copied whole, and only those that do go through the escaping writer.
    void text(const char *data, size_t size)
    {
        if (needsEscape(data, size)) {
            String(data, rapidjson::SizeType(size));
            return;
        }
        Prefix(rapidjson::kStringType);
        os_->reserve(size + 2);
        os_->PutUnchecked('"');
        os_->appendUnchecked(data, size);
        os_->PutUnchecked('"');
    }

private:
    // Whether any byte is a control character, a quote or a backslash (what
    // the writer escapes), looked at eight bytes at a time.
    static bool needsEscape(const char *data, size_t size)
    {
        constexpr quint64 ones = 0x0101010101010101ull;
        constexpr quint64 highs = 0x8080808080808080ull;
        const auto hasZero = [](quint64 v) { return ((v - ones) & ~v & highs) != 0; };
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 v;
            std::memcpy(&v, data + i, 8);
            // Bytes below 0x20: subtracting 0x20 borrows into the high bit
            // of exactly those bytes that were below it and had it clear.
            if (((v - 0x20 * ones) & ~v & highs) != 0 || hasZero(v ^ ('"' * ones)) || hasZero(v ^ ('\\' * ones)))
                return true;
        }
        for (; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (c < 0x20 || c == '"' || c == '\\')
                return true;
        }
        return false;
    }
};

class Converter
{
public:
    explicit Converter(JsonWriter &writer) : m_writer(writer) {}

    void writeMessage(const Message &message)
    {
        const google::protobuf::Descriptor *descriptor = message.GetDescriptor();
        const Reflection *reflection = message.GetReflection();
        m_writer.StartObject();
        const int count = descriptor->field_count();
        for (int i = 0; i < count; ++i) {
            const FieldDescriptor *field = descriptor->field(i);
            if (field->is_repeated()) {
                writeKey(field);
                const int size = reflection->FieldSize(message, field);
                m_writer.StartArray();
                for (int j = 0; j < size; ++j)
                    writeValue(message, reflection, field, j);
                m_writer.EndArray();
            } else if (field->is_required() || reflection->HasField(message, field)) {
                writeKey(field);
                writeValue(message, reflection, field, -1);
            }
        }
        m_writer.EndObject();
    }

private:
    void writeKey(const FieldDescriptor *field)
    {
        m_writer.identifierKey(field->name());
    }

    void writeDouble(double value)
    {
        // JSON has no infinity or NaN; null keeps the text parseable.
        if (std::isfinite(value))
            m_writer.Double(value);
        else
            m_writer.Null();
    }

    void writeString(const std::string &value)
    {
        m_writer.text(value.data(), value.size());
    }

    void writeBytes(const std::string &value)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const size_t n = value.size();
        m_base64.resize((n + 2) / 3 * 4);
        const auto *in = reinterpret_cast<const unsigned char *>(value.data());
        char *o = &m_base64[0];
        size_t i = 0;
        for (; i + 2 < n; i += 3) {
            const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
            *o++ = alphabet[v >> 18];
            *o++ = alphabet[v >> 12 & 63];
            *o++ = alphabet[v >> 6 & 63];
            *o++ = alphabet[v & 63];
        }
        if (i < n) {
            const bool two = i + 1 < n;
            const unsigned v = unsigned(in[i]) << 16 | (two ? unsigned(in[i + 1]) << 8 : 0u);
            *o++ = alphabet[v >> 18];
            *o++ = alphabet[v >> 12 & 63];
            *o++ = two ? alphabet[v >> 6 & 63] : '=';
            *o++ = '=';
        }
        writeString(m_base64);
    }

    // One value of f: the single value when index is negative, else the
    // element at index of the repeated field.
    void writeValue(const Message &m, const Reflection *r, const FieldDescriptor *f, int index)
    {
        const bool one = index < 0;
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            m_writer.Int(one ? r->GetInt32(m, f) : r->GetRepeatedInt32(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            m_writer.Int64(one ? r->GetInt64(m, f) : r->GetRepeatedInt64(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            m_writer.Uint(one ? r->GetUInt32(m, f) : r->GetRepeatedUInt32(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            m_writer.Uint64(one ? r->GetUInt64(m, f) : r->GetRepeatedUInt64(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            writeDouble(one ? r->GetDouble(m, f) : r->GetRepeatedDouble(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            writeDouble(double(one ? r->GetFloat(m, f) : r->GetRepeatedFloat(m, f, index)));
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            m_writer.Bool(one ? r->GetBool(m, f) : r->GetRepeatedBool(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_ENUM:
            m_writer.Int(one ? r->GetEnumValue(m, f) : r->GetRepeatedEnumValue(m, f, index));
            break;
        case FieldDescriptor::CPPTYPE_STRING: {
            const std::string &value = one ? r->GetStringReference(m, f, &m_scratch)
                                           : r->GetRepeatedStringReference(m, f, index, &m_scratch);
            if (f->type() == FieldDescriptor::TYPE_BYTES)
                writeBytes(value);
            else
                writeString(value);
            break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            writeMessage(one ? r->GetMessage(m, f) : r->GetRepeatedMessage(m, f, index));
            break;
        }
    }

    JsonWriter &m_writer;
    std::string m_scratch;
    std::string m_base64;
};

} // namespace

void messageToJson(const Message &message, QByteArray &out)
{
    ByteArrayStream stream(out);
    JsonWriter writer(stream);
    Converter(writer).writeMessage(message);
    stream.finish();
}
