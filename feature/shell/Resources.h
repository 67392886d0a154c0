#pragma once

#include <QString>

// Where the files shipped with the application are: found from the
// executable's own location, never from the working folder or the
// environment.
//
// Installed, the executable is in <prefix>/bin and the resources folder is
// <prefix>/share/plumet, the external tools inside it. In the build tree
// (an executable inside it, with no installed resources beside it) each tool
// sits in its own build folder, <build>/tools/<name>/<name>.
//
// Threading: any thread.
namespace Resources {

// The installed resources folder, or empty when there is none.
QString folder();

// The folder in which the external tool `name` is looked for (as
// "<folder>/<name>", then "<folder>/<name>.tool"); empty when there is none.
QString toolFolder(const QString& name);

// The folder of the application's data files (sounds, icons): the installed
// resources folder, or, for a build-tree run, the source tree's app/data.
// Empty when there is none.
QString dataFolder();

// The path of the data file `relativePath` (e.g. "sounds/upload.wav") when it
// exists, else empty.
QString dataFile(const QString& relativePath);

// The module `fileName` the application loads at run time when it exists,
// else empty: installed in the resources folder, in the build tree in
// <build>/modules.
QString moduleFile(const QString& fileName);

// The folder that holds the running executable.
QString executableFolder();

}  // namespace Resources
