/*
 * Presents a file with some of its parts left out as one continuous device. A first walk adds up
 * the kept parts into the view's size and remembers, at intervals, which view position belongs to
 * which file position. Reads of the view start from a remembered place or the current part, ask
 * partAt() again for the parts in between, and fetch the bytes by file offset. walk() has to run
 * before device(), since it decides whether the file itself or the view is handed out.
 */
#include "trace/input/ReaderView.h"

#include <unistd.h>

#include <QBuffer>
#include <QFileDevice>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Remembered places beyond this are thinned out to every other one.
constexpr qsizetype kMostPlaces = 1024;

}  // namespace

// The file's kept parts one after another, found by walking on from the
// nearest remembered place; reads go to the file at their place in it.
class ReaderView::View final : public QIODevice {
public:
    // Unbuffered, so that QIODevice keeps no second read-ahead copy beside the owner's window.
    explicit View(ReaderView& owner) : m_owner(owner) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_owner.m_viewSize; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 at = pos();
        qint64 done = 0;
        // One read may span several parts. With file parts 0-99 kept, 100-149 skipped and 150-199
        // kept, 30 bytes at view position 90 come as 10 from file offset 90 and 20 from offset
        // 150.
        while (done < maxSize && at < size() && reach(at)) {
            const qint64 within = at - m_inView;
            const qint64 want = std::min(maxSize - done, m_length - within);
            const qint64 got = m_owner.readAt(m_inFile + within, data + done, want);
            if (got <= 0) break;
            done += got;
            at += got;
            if (got < want) break;
        }
        // Zero is given only at the end of the view; stopping earlier without a byte is an error,
        // -1.
        return done > 0 || at >= size() ? done : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Moves the current part to the kept one that holds `at`.
    bool reach(qint64 at) {
        if (m_length > 0 && m_kept && at >= m_inView && at < m_inView + m_length) return true;
        const Place place = m_owner.placeBefore(at);
        // Going back needs a remembered place. Going forward uses one only if it lies beyond the
        // current part; otherwise walking on from here is shorter.
        if (m_length == 0 || at < m_inView || place.inFile > m_inFile) {
            m_inView = place.inView;
            m_inFile = place.inFile;
            // A failed take() leaves m_length at 0, which makes the next call start again from a
            // remembered place.
            if (!take(m_owner.partAt(m_inFile, false))) return false;
        }
        while (!m_kept || at >= m_inView + m_length) {
            const qint64 next = m_inFile + m_length;
            if (next >= m_owner.m_walked) return false;
            // A skipped part moves the place in the file but not the place in the view.
            m_inView += m_kept ? m_length : 0;
            m_inFile = next;
            if (!take(m_owner.partAt(m_inFile, false))) return false;
        }
        return true;
    }

    bool take(Part part) {
        m_length = std::max<qint64>(part.length, 0);
        m_kept = part.kept;
        return m_length > 0;
    }

    ReaderView& m_owner;
    // The current part.
    qint64 m_inView = 0;
    qint64 m_inFile = 0;
    qint64 m_length = 0;
    bool m_kept = false;
};

ReaderView::ReaderView(QIODevice& file) : m_file(file), m_size(std::max<qint64>(file.size(), 0)) {}

// Defined here because destroying m_view needs the complete View type, which the header only
// declares.
ReaderView::~ReaderView() = default;

void ReaderView::walk() {
    m_places = {Place{}};
    qint64 inFile = 0, inView = 0, parts = 0;
    while (inFile < m_size) {
        const Part part = partAt(inFile, true);
        // A part that is refused or has no length is not counted, so m_walked ends before it and
        // the view never reaches past that point.
        if (m_refusal || part.length <= 0) break;
        inFile += part.length;
        if (part.kept)
            inView += part.length;
        else
            m_skipped = true;
        // Kept and skipped parts both count towards the stride, so a long run of skipped parts
        // gets places too.
        if (++parts % m_stride != 0) continue;
        m_places.append({inView, inFile});
        // The first thinning happens at 1025 places: indices 0, 2, ... 1024 stay, which makes 513,
        // and the stride goes from 1 to 2.
        if (m_places.size() > kMostPlaces) {
            // Every other place stays: those `m_stride` parts apart.
            for (qsizetype i = 0; 2 * i < m_places.size(); ++i) m_places[i] = m_places[2 * i];
            m_places.resize((m_places.size() + 1) / 2);
            m_stride *= 2;
        }
    }
    m_walked = inFile;
    m_viewSize = inView;
}

ReaderView::Place ReaderView::placeBefore(qint64 inView) const {
    // Places separated only by skipped parts share one view position; upper_bound picks the last
    // of them, the furthest on in the file.
    const auto after = std::upper_bound(m_places.cbegin(), m_places.cend(), inView,
                                        [](qint64 at, const Place& place) { return at < place.inView; });
    return after == m_places.cbegin() ? Place{} : *(after - 1);
}

qint64 ReaderView::readAt(qint64 offset, char* data, qint64 length) {
    // A file in memory is read in place.
    if (qobject_cast<const QBuffer*>(&m_file)) {
        length = std::min(length, m_size - offset);
        return offset < 0 || length <= 0 ? 0 : readFile(offset, data, length);
    }
    return m_window.read(offset, data, length, m_size,
                         [this](qint64 at, char* into, qint64 bytes) { return readFile(at, into, bytes); });
}

qint64 ReaderView::readFile(qint64 offset, char* data, qint64 length) {
    if (const auto* buffer = qobject_cast<const QBuffer*>(&m_file)) {
        const QByteArray& bytes = buffer->data();
        // The buffer's present size is used, so an offset past its end copies nothing.
        const qint64 got = std::clamp<qint64>(bytes.size() - offset, 0, length);
        std::memcpy(data, bytes.constData() + offset, size_t(got));
        return got;
    }
    if (const auto* file = qobject_cast<const QFileDevice*>(&m_file); file && file->handle() >= 0) {
        qint64 done = 0;
        while (done < length) {
            const ssize_t got =
                ::pread(file->handle(), data + done, size_t(length - done), off_t(offset + done));
            // An interrupted call is repeated; the end of the file or another error returns what
            // was read so far.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        return done;
    }
    // Any other device: read where it is asked, through its own buffer.
    if (!m_file.seek(offset)) return 0;
    return std::max<qint64>(m_file.read(data, length), 0);
}

QByteArray ReaderView::readAt(qint64 offset, qint64 length) {
    // The allocation is limited to what the file holds after `offset`, so an overlong `length`
    // costs no extra memory.
    QByteArray bytes(qsizetype(std::clamp<qint64>(std::min(length, m_size - offset), 0, length)), '\0');
    bytes.truncate(qsizetype(readAt(offset, bytes.data(), bytes.size())));
    return bytes;
}

QIODevice& ReaderView::device() {
    if (!m_skipped) {
        m_file.seek(0);
        return m_file;
    }
    // The view is made once and stays owned by this object; later calls rewind the same device.
    if (!m_view) m_view = std::make_unique<View>(*this);
    m_view->seek(0);
    return *m_view;
}
