// What every fuzz target checks besides the sanitizers: a check that fails
// aborts, which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The attributes of the root element, or nothing when `bytes` is not
// well-formed XML.
struct Root {
    bool wellFormed = false;
    QString name;
    QXmlStreamAttributes attributes;
};

inline Root rootOf(QByteArrayView bytes) {
    Root root;
    QXmlStreamReader reader(bytes.toByteArray());
    bool sawRoot = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !sawRoot) {
            sawRoot = true;
            root.name = reader.name().toString();
            root.attributes = reader.attributes();
        }
    }
    root.wellFormed = !reader.hasError() && sawRoot;
    return root;
}

// Reads the input a piece at a time; past the end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <class T>
    T value() {
        T v{};
        auto* out = reinterpret_cast<uint8_t*>(&v);
        for (size_t i = 0; i < sizeof(T); ++i) out[i] = byte();
        return v;
    }
    // The rest of the input.
    QByteArray rest() {
        const size_t at = m_at < m_size ? m_at : m_size;
        m_at = m_size;
        return QByteArray(reinterpret_cast<const char*>(m_data + at), qsizetype(m_size - at));
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace fuzz
