/*
 * Runs InstanceChannel over a Unix-domain socket in a temporary folder, with the primary living in
 * the test's own thread. The serving tests claim the path, then listen, then send from a pool
 * thread while the test's thread pumps events, because the primary answers from that event loop.
 * Well-formed messages go through send(), and broken ones are written to the socket as raw bytes.
 * The tests at the end need no connection: they check the codec's accepted shape and how the
 * socket's folder is chosen.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <cstring>

#include "shell/InstanceChannel.h"
#include "support/GuiApplication.h"

namespace {

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event pumping in waitFor() needs an application object, so it has to exist before a
        // test body starts.
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("test.instance"));
    }

    // Sends from a worker thread (sending blocks) while this thread serves.
    QFuture<InstanceChannel::SendResult> sendLater(const InstanceChannel::Message& message,
                                                   int timeoutMs = 10000) {
        // The path and message are captured by value, so the worker thread shares nothing with the
        // fixture.
        return QtConcurrent::run(
            [p = path, message, timeoutMs] { return InstanceChannel::send(p, message, timeoutMs); });
    }
    // Sends raw bytes and waits until the primary closes the connection.
    QFuture<void> sendRawLater(QByteArray bytes) {
        return QtConcurrent::run([p = QFile::encodeName(path), bytes] {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Only the path's own bytes are copied; the zeroed address supplies the terminating
            // NUL.
            std::memcpy(address.sun_path, p.constData(), static_cast<size_t>(p.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                qsizetype at = 0;
                // A stream socket may accept only part of the bytes in one call, so the loop goes
                // on from where the last one stopped.
                while (at < bytes.size()) {
                    const ssize_t n = ::send(fd, bytes.constData() + at,
                                             static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
                    // The primary may hang up in the middle of a refused message. MSG_NOSIGNAL
                    // turns that into an error return here, where SIGPIPE would end the whole test
                    // process.
                    if (n <= 0) break;
                    at += n;
                }
                char sink[256];
                // read() blocks until the primary closes the connection, then gives 0, or an error
                // after a reset. The future therefore finishes only once the primary has dropped
                // this peer.
                while (::read(fd, sink, sizeof sink) > 0) {
                }
            }
            ::close(fd);
        });
    }
    // Blocking on the future would deadlock: the worker waits for the primary, and the primary is
    // served by this thread's events.
    static void waitFor(const QFuture<void>& future) {
        while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    template <typename T>
    static T waitFor(const QFuture<T>& future) {
        while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return future.result();
    }

    // Each test gets a fresh fixture, so it has its own folder and never meets a socket left by
    // another test.
    QTemporaryDir folder;
    QString path;
};

}  // namespace

TEST_F(InstanceChannelTest, ALaterLaunchHandsItsFolderAndArgumentsToThePrimary) {
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    ASSERT_TRUE(primary.listen());
    InstanceChannel later(path);
    // The claim holds between two objects of one process too, which lets the test play both
    // launches.
    EXPECT_FALSE(later.claimPrimary());

    QSignalSpy received(&primary, &InstanceChannel::received);
    // The arguments try a space, a URL and an empty string, which must neither split nor vanish. A
    // null QString equals an empty one, so the comparison below holds whichever of the two
    // decoding gives.
    const InstanceChannel::Message message{
        QStringLiteral("/home/u/pictures"),
        {QStringLiteral("a b.png"), QStringLiteral("plumet://main"), QString()}};
    EXPECT_EQ(waitFor(sendLater(message)), InstanceChannel::SendResult::delivered);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.front().front().value<InstanceChannel::Message>(), message);
}

// The primary's judge answers a message it can take none of with its
// reasons; the message still arrives.
TEST_F(InstanceChannelTest, AMessageTheJudgeRefusesIsAnsweredWithTheReasons) {
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    ASSERT_TRUE(primary.listen());
    // The line break and the curly quotes show that the text comes back to the sender unchanged.
    const QString reasons = QStringLiteral("An item could not be added.\n\u201Cx.txt\u201D: no");
    primary.setJudge([&](const InstanceChannel::Message& message) {
        // An empty string means the message is accepted; any other text is the refusal.
        return message.arguments.contains(QStringLiteral("x.txt")) ? reasons : QString();
    });
    QSignalSpy received(&primary, &InstanceChannel::received);
    const auto sendAndTell = [p = path](const QStringList& arguments) {
        return QtConcurrent::run([p, arguments] {
            QString said;
            // The reason is written to a local of the worker and returned with the result, so the
            // test's thread reads it only after the send has ended.
            const auto result = InstanceChannel::send(p, {QStringLiteral("/"), arguments}, 10000, &said);
            return std::pair{result, said};
        });
    };
    const auto [refused, said] = waitFor(sendAndTell({QStringLiteral("x.txt")}));
    EXPECT_EQ(refused, InstanceChannel::SendResult::refused);
    EXPECT_EQ(said, reasons);
    const auto [taken, nothing] = waitFor(sendAndTell({QStringLiteral("a.png")}));
    EXPECT_EQ(taken, InstanceChannel::SendResult::delivered);
    EXPECT_TRUE(nothing.isEmpty());
    EXPECT_EQ(received.count(), 2);
}

// An intake that answers later (folders walked, archives unpacked) keeps the
// later launch waiting past its time-out, and its answer is the launch's.
TEST_F(InstanceChannelTest, ALaterLaunchWaitsForTheIntakesAnswer) {
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    ASSERT_TRUE(primary.listen());
    const QString reasons = QStringLiteral("An item could not be added.\n\u201Cempty\u201D: no images");
    QList<InstanceChannel::Message> taken;
    primary.setIntake([&](const InstanceChannel::Message& message, InstanceChannel::Answer answer) {
        taken.append(message);
        // Worked out before the intake returns, since the timer's lambda runs later and keeps
        // copies of the answer callback and this text, not a reference to the message.
        const QString refusal = message.arguments.contains(QStringLiteral("empty")) ? reasons : QString();
        // Longer than the later launch's own time-out.
        QTimer::singleShot(2 * InstanceChannel::keepAliveMs + 500, [answer, refusal] { answer(refusal); });
    });
    const auto sendAndTell = [p = path](const QStringList& arguments) {
        return QtConcurrent::run([p, arguments] {
            QString said;
            const auto result = InstanceChannel::send(p, {QStringLiteral("/"), arguments}, 1500, &said);
            return std::pair{result, said};
        });
    };
    const auto [refused, said] = waitFor(sendAndTell({QStringLiteral("empty")}));
    EXPECT_EQ(refused, InstanceChannel::SendResult::refused);
    EXPECT_EQ(said, reasons);
    const auto [delivered, nothing] = waitFor(sendAndTell({QStringLiteral("a.png")}));
    EXPECT_EQ(delivered, InstanceChannel::SendResult::delivered);
    EXPECT_TRUE(nothing.isEmpty());
    EXPECT_EQ(taken.size(), 2);
}

TEST_F(InstanceChannelTest, OversizedOrMalformedMessagesAreDroppedAndServingGoesOn) {
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    ASSERT_TRUE(primary.listen());
    QSignalSpy received(&primary, &InstanceChannel::received);

    // An argument no part can hold is not sent at all.
    InstanceChannel::Message huge{QStringLiteral("/w"), {QString(2 * 1024 * 1024, u'x')}};
    // Splitting happens between arguments, so a single one of 2 * 1024 * 1024 = 2,097,152
    // characters cannot be helped by it.
    EXPECT_EQ(waitFor(sendLater(huge)), InstanceChannel::SendResult::tooLarge);
    // A part announcing more than a part may hold is cut off.
    waitFor(sendRawLater(QByteArray::fromHex("00200001") + "{"));
    // Parts of one message must name one folder.
    InstanceChannel::Message first{QStringLiteral("/a"), {QStringLiteral("1.png")}};
    InstanceChannel::Message second{QStringLiteral("/b"), {QStringLiteral("2.png")}};
    QByteArray mixed = InstanceChannel::encode(first);
    // Dropping the closing brace lets another member be added to the JSON object. With "more" set,
    // the primary expects a further part, and the one that follows names /b instead of /a.
    mixed = mixed.left(mixed.size() - 1) + R"(,"more":true})";
    // The body grew by 12 bytes (one brace removed, 13 characters added), so its length is written
    // again. The four length bytes are not counted in it.
    qToBigEndian<quint32>(quint32(mixed.size() - 4), mixed.data());
    waitFor(sendRawLater(mixed + InstanceChannel::encode(second)));
    // Here the length is right, 5 for "hello", so it is the body itself that must be rejected.
    const QByteArray notJson = QByteArray::fromHex("00000005") + "hello";
    waitFor(sendRawLater(notJson));
    const QByteArray wrongShape = QByteArray::fromHex("0000000b") + R"({"folder":1})";
    waitFor(sendRawLater(wrongShape));
    EXPECT_EQ(received.count(), 0);

    const InstanceChannel::Message small{QStringLiteral("/w"), {QStringLiteral("a.png")}};
    EXPECT_EQ(waitFor(sendLater(small)), InstanceChannel::SendResult::delivered);
    EXPECT_EQ(received.count(), 1);
}

// 5,000 paths of 300 characters are 1.5 MB: more than one part holds.
TEST_F(InstanceChannelTest, AHandOffOfAnySizeArrivesAsOneMessage) {
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    ASSERT_TRUE(primary.listen());
    QSignalSpy received(&primary, &InstanceChannel::received);
    InstanceChannel::Message many{QStringLiteral("/home/u"), {}};
    // The padded number makes every path distinct, such as /pictures/00042- followed by 284 x, so
    // a lost or reordered argument would show in the final comparison.
    for (int i = 0; i < 5000; ++i)
        many.arguments
            << QStringLiteral("/pictures/%1-").arg(i, 5, 10, QLatin1Char('0')).leftJustified(300, u'x');
    // Guards the test's premise: if this message fitted in one part, the rest would prove nothing
    // about splitting.
    ASSERT_GT(InstanceChannel::encode(many).size(), InstanceChannel::maxMessageBytes);
    const auto parts = InstanceChannel::encodeParts(many);
    ASSERT_TRUE(parts);
    EXPECT_GT(parts->size(), 1);
    // The limit applies to the body, without the four length bytes in front.
    for (const QByteArray& part : *parts) EXPECT_LE(part.size() - 4, InstanceChannel::maxMessageBytes);

    EXPECT_EQ(waitFor(sendLater(many)), InstanceChannel::SendResult::delivered);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.front().front().value<InstanceChannel::Message>(), many);
}

TEST_F(InstanceChannelTest, ASilentPeerIsCutOffAtTheReadTimeout) {
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    primary.setReadTimeout(50);
    ASSERT_TRUE(primary.listen());
    // Announces 100 bytes, sends 3, then waits for the primary to hang up.
    waitFor(sendRawLater(QByteArray::fromHex("00000064") + "abc"));
    // Getting here is the proof, as the wait above ends only when the primary hangs up; 0x64
    // announced 100 bytes and only 3 came.
    SUCCEED();
}

TEST_F(InstanceChannelTest, ASocketLeftByADeadPrimaryIsReplaced) {
    {
        // A socket file whose listener is gone.
        const QByteArray p = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, p.constData(), static_cast<size_t>(p.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind() creates the socket file and close() does not remove it, which leaves what a
        // killed primary would.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    InstanceChannel primary(path);
    ASSERT_TRUE(primary.claimPrimary());
    ASSERT_TRUE(primary.listen());
    QSignalSpy received(&primary, &InstanceChannel::received);
    EXPECT_EQ(waitFor(sendLater({QStringLiteral("/w"), {}})), InstanceChannel::SendResult::delivered);
    EXPECT_EQ(received.count(), 1);
}

TEST_F(InstanceChannelTest, AReleasedPrimaryLetsTheNextProcessTakeOver) {
    // The object lives to the end of the test, so release() and not the destructor has to remove
    // the socket and give up the claim.
    auto first = std::make_unique<InstanceChannel>(path);
    ASSERT_TRUE(first->claimPrimary());
    ASSERT_TRUE(first->listen());
    first->release();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(InstanceChannel::send(path, {QStringLiteral("/w"), {}}, 0),
              InstanceChannel::SendResult::noPrimary);
    InstanceChannel second(path);
    EXPECT_TRUE(second.claimPrimary());
}

TEST(InstanceChannelCodec, DecodesOnlyTheExpectedShape) {
    const InstanceChannel::Message message{QStringLiteral("/w"), {QStringLiteral("ä.png")}};
    // decode() takes the body alone, so the four length bytes are cut off first.
    EXPECT_EQ(InstanceChannel::decode(InstanceChannel::encode(message).mid(4)), message);
    // In turn: no JSON, not an object, no arguments, an argument that is no string, and arguments
    // that are no list.
    for (const char* body : {"", "[]", R"({"folder":"/w"})", R"({"folder":"/w","arguments":[1]})",
                             R"({"folder":"/w","arguments":"a"})"})
        EXPECT_FALSE(InstanceChannel::decode(QByteArray(body))) << body;
}

TEST(InstanceFolder, TheFallbackIsUsedOnlyWhenItCanBeMadeOurs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("plumet-1"));
    QString problem;
    // No runtime folder: the private root is made (0700) and used.
    EXPECT_EQ(InstanceChannel::socketPathIn(QString(), root, &problem),
              root + QStringLiteral("/com.harrowmark.plumet.instance"));
    // Qt's permission flags use one hex digit for each class of user, so 0x0077 covers group and
    // others; this is not an octal mode.
    EXPECT_EQ(QFileInfo(root).permissions().toInt() & 0x0077, 0) << "group and others have no access";
    // A runtime folder open to others is not usable either.
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Mode 0705, set explicitly so that the result does not depend on the umask.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
    EXPECT_TRUE(InstanceChannel::socketPathIn(runtime, root).startsWith(root));

    // A root that cannot be ours fails closed, with the reason.
    const QString linked = dir.filePath(QStringLiteral("plumet-2"));
    // The link's target is open to others as well, so the reason expected below shows that the
    // link itself is what gets reported.
    ASSERT_TRUE(QFile::link(runtime, linked));
    EXPECT_TRUE(InstanceChannel::socketPathIn(QString(), linked, &problem).isEmpty());
    EXPECT_TRUE(problem.contains(QStringLiteral("symbolic link"))) << problem.toStdString();
    // Cleared so that the next check cannot pass on the previous reason.
    problem.clear();
    // The same open folder is now the fallback itself, with nothing further to fall back to, so
    // the path is empty.
    EXPECT_TRUE(InstanceChannel::socketPathIn(QString(), runtime, &problem).isEmpty());
    EXPECT_TRUE(problem.contains(QStringLiteral("open to other users"))) << problem.toStdString();
}
