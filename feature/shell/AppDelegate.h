#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// The way in for files and links from outside the application: launch
// arguments, a later launch's forwarded arguments and `plumet://` links. Every
// file ends in one road, handleFileOpening: the URLs are expanded into image
// files, then (queued) the main window is opened through WindowRouter and the
// files go to the file queue, which holds them until the main window is
// ready. Also runs the launch and termination steps.
//
// Logs under "plumet.app" at debug level; values are public.
//
// Threading: GUI thread only.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // The file intake: URL expansion and the file queue.
    struct FileIntake {
        std::function<QList<QUrl>(const QList<QUrl>&)> expand;
        std::function<void(const QList<QUrl>&)> addFiles;
        // Run at termination (removes the ZIP extraction folder).
        std::function<void()> cleanup;
        // addFiles for a later launch that waits for the answer: why none of
        // the files could be added, or empty. Without it, addFiles and the
        // answer that they were taken.
        std::function<void(const QList<QUrl>&, const std::function<void(const QString&)>& answer)>
            addFilesAnswering;
    };
    using Answer = std::function<void(const QString& refusal)>;

    // The items an argument list names: files (as file URLs, existing or
    // not) and the raw text of every other URL.
    struct Items {
        QList<QUrl> files;
        QStringList urls;
    };

    // `launchArguments`: the process's arguments (openFile looks for
    // "--uitesting" among them).
    explicit AppDelegate(QStringList launchArguments, QObject* parent = nullptr);

    void setFileIntake(FileIntake intake);
    // Brings the application forward once the main window is up.
    void setActivateApplication(std::function<void()> activate);
    // Work of the did-finish-launching task, run in the order added.
    void addDidFinishLaunchingStep(std::function<void()> step);

    // An argument naming an existing path (absolute or relative to
    // `workingFolder`) is a file; else text that starts with a URL scheme is a
    // URL ("file:" URLs become files; nothing else is ever read as a path);
    // else it is a path. Arguments starting with "-" are options, not items.
    static Items classify(const QStringList& arguments, const QString& workingFolder);

    // This process's own arguments (program name excluded): one file goes
    // to openFile, several to openFiles; links to handleOpenURL.
    void handleLaunchArguments(const QStringList& arguments, const QString& workingFolder);
    // Arguments a later launch handed over: links to handleOpenURL; files
    // and the links that open nothing to open(urls) together, as one intake
    // whose outcome `answer` is told; with neither, reopen (and the answer
    // is that they were taken).
    void handleForwardedArguments(const QStringList& arguments, const QString& workingFolder,
                                  const Answer& answer = {});

    // The application was asked for again (queued): brings a visible window
    // forward, or opens the main window when none is visible; a minimised
    // window counts as not visible, so a minimised main window comes back.
    void reopen();

    bool openFile(const QString& path);
    void openFiles(const QStringList& paths);
    void open(const QList<QUrl>& urls, const Answer& answer = {});
    // True when image files remained after expansion; they are handed on in
    // a queued call, after this returns. `answer` is told how it went.
    bool handleFileOpening(const QList<QUrl>& urls, const Answer& answer = {});

    // `plumet://new…` and `plumet://main…` open the main window; everything
    // else is logged as unhandled. Scheme and host are read from the text as
    // given (exact case).
    static void handleOpenURL(const QString& text);
    static bool isMainWindowURL(const QString& text);

    // Each link to handleOpenURL; those that open nothing go on to the
    // file intake (which reports them).
    void openLinks(const QStringList& links);

    void willFinishLaunching();
    void didFinishLaunching();
    // Called each time the main window is shown; acts the first time only.
    void finishAppleEventsSetup();
    bool hasSetupAppleEvents() const { return m_hasSetupAppleEvents; }
    void willTerminate();

private:
    QStringList m_launchArguments;
    FileIntake m_intake;
    std::function<void()> m_activate;
    QList<std::function<void()>> m_didFinishSteps;
    bool m_hasSetupAppleEvents = false;
};
