#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running Plumet per user: the first process claims a lock beside a
// local socket and listens on it; a later launch hands its working folder and
// arguments to it and ends.
//
// Whatever arrives on the socket is outside input: only peers of this user
// (SO_PEERCRED) are heard, a message is at most 1 MiB and must arrive within
// the read time-out, anything malformed is dropped. A message carries text
// that becomes items to open, never commands.
//
// Wire format: a 4-byte big-endian length, then that many bytes of JSON
// {"folder": text, "arguments": [text…]}; the primary answers one byte.
//
// Threading: a channel lives on the GUI thread; `send` blocks its caller and
// needs no event loop (a later launch calls it before any QApplication).
class InstanceChannel final : public QObject {
    Q_OBJECT

public:
    struct Message {
        QString workingFolder;
        QStringList arguments;
        bool operator==(const Message&) const = default;
    };

    enum class SendResult { delivered, noPrimary, noReply };

    static constexpr qint64 maxMessageBytes = 1 << 20;

    // $XDG_RUNTIME_DIR/<identifier>.instance when the runtime folder is
    // usable, else the same name in the private temporary root. Empty, with
    // the reason in `problem`, when that root cannot be made ours: a
    // socket there could be someone else's.
    static QString defaultSocketPath(QString* problem = nullptr);
    static QString socketPathIn(const QString& runtimeFolder, const QString& privateRoot,
                                QString* problem = nullptr);

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    QString socketPath() const { return m_socketPath; }

    // Takes the lock beside the socket (a lock left by a dead process is
    // taken over). True when this process is the primary.
    bool claimPrimary();
    // The primary listens (an event loop must run). A socket file left by a
    // dead primary is removed first.
    bool listen(QString* problem = nullptr);
    // Stops listening, removes the socket and gives up the lock, so that a
    // process started afterwards becomes the primary.
    void release();

    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }

    // A later launch: connects (retrying while the primary starts up), sends
    // the message and waits for the one-byte reply, all within `timeoutMs`.
    static SendResult send(const QString& socketPath, const Message& message, int timeoutMs);

    static QByteArray encode(const Message& message);
    // The message in a JSON body; empty when malformed.
    static std::optional<Message> decode(const QByteArray& body);

signals:
    void received(const InstanceChannel::Message& message);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    int m_readTimeoutMs = 5000;
};
Q_DECLARE_METATYPE(InstanceChannel::Message)
