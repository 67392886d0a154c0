/*
 * Finds the program's data, tools and modules from the place of the running executable. An
 * installed share folder wins, and the build tree is the fallback for executables that lie inside
 * it. Lookups that find nothing return an empty string, which callers must check for.
 */
#include "shell/Resources.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Set by the build for the build tree's own executables.
#ifdef PLUMET_BUILD_TREE_DIR
const char* const buildTree = PLUMET_BUILD_TREE_DIR;
#else
const char* const buildTree = nullptr;
#endif

bool isInside(const QString& path, const QString& folder) {
    // The added slash keeps /opt/plumet-old from counting as inside /opt/plumet; the folder itself
    // doesn't count either.
    const QString prefix = QDir::cleanPath(folder) + u'/';
    return path.startsWith(prefix);
}

QString runningFromBuildTree() {
    if (!buildTree) return {};
    const QString tree = QDir::cleanPath(QFile::decodeName(buildTree));
    const QString executable = QDir::cleanPath(Resources::executableFolder());
    // The tree's top folder is compared separately, because isInside leaves it out.
    if (executable.isEmpty() || !(executable == tree || isInside(executable, tree))) return {};
    return tree;
}

}  // namespace

QString Resources::executableFolder() {
    // The kernel's own record of the running file, not argv[0].
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (executable.isEmpty()) return {};
    return QFileInfo(executable).absolutePath();
}

QString Resources::folder() {
    const QString bin = executableFolder();
    if (bin.isEmpty()) return {};
    // For a program in /usr/bin this is /usr/share/plumet.
    const QString installed = QDir::cleanPath(bin + QStringLiteral("/../share/plumet"));
    if (QFileInfo(installed).isDir()) return installed;
    return {};
}

QString Resources::dataFolder() {
    if (const QString installed = folder(); !installed.isEmpty()) return installed;
#ifdef PLUMET_SOURCE_DATA_DIR
    if (!runningFromBuildTree().isEmpty()) return QFile::decodeName(PLUMET_SOURCE_DATA_DIR);
#endif
    return {};
}

QString Resources::dataFile(const QString& relativePath) {
    const QString base = dataFolder();
    if (base.isEmpty() || relativePath.isEmpty()) return {};
    // cleanPath resolves .. before the check, so ../x ends up outside the base and is refused.
    // Links aren't resolved, only the text is compared.
    const QString path = QDir::cleanPath(base + u'/' + relativePath);
    // Only files inside the data folder.
    if (!isInside(path, base) || !QFileInfo(path).isFile()) return {};
    return path;
}

QString Resources::toolFolder(const QString& name) {
    // An installed copy keeps its tools directly in the share folder, so name matters only in the
    // build tree.
    if (const QString installed = folder(); !installed.isEmpty()) return installed;
    if (const QString tree = runningFromBuildTree(); !tree.isEmpty())
        return tree + QStringLiteral("/tools/") + name;
    return {};
}

QString Resources::moduleFile(const QString& fileName) {
    // Only a bare file name is accepted, since it is joined to the folder without the inside check
    // that dataFile makes.
    if (fileName.isEmpty() || fileName.contains(u'/')) return {};
    QString path;
    if (const QString installed = folder(); !installed.isEmpty())
        path = installed + u'/' + fileName;
    else if (const QString tree = runningFromBuildTree(); !tree.isEmpty())
        path = tree + QStringLiteral("/modules/") + fileName;
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}
