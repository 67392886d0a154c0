#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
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
// (SO_PEERCRED) are heard, a part is at most 1 MiB and each must arrive
// within the read time-out, a message has at most maxParts parts, anything
// malformed is dropped. A message carries text that becomes items to open,
// never commands.
//
// Wire format: parts, each a 4-byte big-endian length, then that many bytes
// of JSON {"folder": text, "arguments": [text…], "more": bool}; the
// arguments of all parts make the message, the part without "more" (or
// with false) ends it, and the primary answers one byte: 1 when it takes
// the items, 2 when it can take none of them, followed then by the reasons
// as UTF-8 text (at most maxRefusalBytes) until it hangs up. While it is
// still finding out (folders walked, archives unpacked) it sends 3 now and
// then, and the later launch waits on.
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

    // noReply: sent but not answered in time; cutOff: the primary hung up
    // before it took the message; tooLarge: an argument longer than a part
    // takes, or more parts than maxParts (nothing is sent); refused: the
    // primary could take none of the items.
    enum class SendResult { delivered, noPrimary, noReply, cutOff, tooLarge, refused };

    static constexpr qint64 maxMessageBytes = 1 << 20;
    static constexpr int maxParts = 64;
    static constexpr qint64 maxRefusalBytes = 64 * 1024;

    // Judges a whole message before it is answered (GUI thread, quickly):
    // why none of its items can be taken, or empty when some can. Without
    // a judge every message is taken.
    using Judge = std::function<QString(const Message&)>;
    void setJudge(Judge judge) { m_judge = std::move(judge); }

    // Takes a message the judge let through and calls `answer` once (GUI
    // thread) when it knows: with why none of its items could be taken, or
    // empty when some were. The later launch waits for the answer, at most
    // maxIntakeWaitMs (then it is told the items were taken). Without an
    // intake, `received` is emitted and the answer is given at once.
    using Answer = std::function<void(const QString& refusal)>;
    using Intake = std::function<void(const Message&, Answer answer)>;
    void setIntake(Intake intake) { m_intake = std::move(intake); }
    static constexpr int keepAliveMs = 1000;
    static constexpr int maxIntakeWaitMs = 10 * 60 * 1000;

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
    // the message and waits for the reply, all within `timeoutMs`. With
    // `refused`, receives the primary's reasons.
    static SendResult send(const QString& socketPath, const Message& message, int timeoutMs,
                           QString* refused = nullptr);

    // One part holding the whole message.
    static QByteArray encode(const Message& message);
    // The message in framed parts of at most maxMessageBytes each; none when
    // it cannot be (see tooLarge).
    static std::optional<QList<QByteArray>> encodeParts(const Message& message);
    // What the send result means for the person who started the later launch.
    static QString describe(SendResult result, int timeoutMs);
    // The message in a JSON body; empty when malformed.
    static std::optional<Message> decode(const QByteArray& body);

signals:
    void received(const InstanceChannel::Message& message);

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    // Writes the reply and hangs up.
    void answer(QLocalSocket* socket, const QString& refusal);
    void awaitIntake(QLocalSocket* socket, const Message& message);

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    int m_readTimeoutMs = 5000;
    Judge m_judge;
    Intake m_intake;
};
Q_DECLARE_METATYPE(InstanceChannel::Message)
