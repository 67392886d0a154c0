// The embedded-metadata probe of added files: libexiv2 parsing whatever a
// download or an archive put on disk (JPEG, PNG, WebP, HEIF, TIFF, …), from
// memory and from the file where it stands, as the probe reads it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FuzzChecks.h"
#include "promotion/EmbeddedMetadata.h"

namespace {

// Cancels a token once `ms` have passed, unless it goes first: the
// promotion's scan gives a file no longer than its deadline either.
class Deadline {
public:
    Deadline(CancelToken token, int ms)
        : m_thread([this, token, ms] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_over; }))
                  token.cancel();
          }) {}
    ~Deadline() {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_over = false;
    std::thread m_thread;  // last: it uses the members above
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("input.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return 0;
    file.close();
    // Any answer will do; the sanitizers and the time limit judge the parse.
    // Some damaged boxes the parser walks for minutes: the probe the
    // application makes, from the file under a deadline, must end soon.
    const CancelToken deadline;
    bool fromFile = false;
    {
        const Deadline watch(deadline, 2000);
        fromFile = EmbeddedMetadata::probeFile(path, deadline);
    }
    if (deadline.isCancelled()) return 0;
    // Read from its file, only what the parser walks: the answer its bytes give.
    fuzz::require(EmbeddedMetadata::hasEmbeddedMetadata(bytes) == fromFile,
                  "the file's answer is not its bytes'");
    return 0;
}
