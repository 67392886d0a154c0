#pragma once

#include <QString>

// How an output file is named and placed. A name made from the
// template or a preset name is always one path component: "/" and NUL
// become "_", an empty or all-dots name falls back to the plain name, and a
// name keeps to 255 bytes with its extension.
namespace OutputFileName {

struct Tokens {
    QString name;
    QString date;
    QString time;
    QString preset;
    QString optimizer;
};

// The file name without its last extension (a leading dot is no extension).
QString stem(const QString& fileName);
// The last extension, without the dot; empty when there is none.
QString extension(const QString& fileName);

// Where a template's "{counter}" stands in an expanded name (a
// noncharacter, so no file name brings it in).
inline constexpr QChar counterMark{0xFDD0};

// The template with its tokens replaced in order ({name}, {ext}, {date},
// {time}, {preset}, {optimizer}); its own "{counter}" becomes counterMark.
// Without a counter and without any ".", ".svg" is appended. `fallback`
// stands in for an unusable name.
QString expand(const QString& fileTemplate, const Tokens& tokens, const QString& fallback);

// "/" and NUL made "_", cut to 255 UTF-8 bytes keeping the extension;
// `fallback` when empty or only dots.
QString oneComponent(const QString& name, const QString& fallback);

// `head` shortened (by whole characters) so that head + tail keeps to 255
// bytes.
QString fitted(QString head, const QString& tail);

// "stem (n).ext" ("name (n)" without an extension), the stem shortened so
// that the whole keeps to 255 bytes.
QString withNumber(const QString& name, qint64 n);

// Something is there (a dangling link too).
bool isTaken(const QString& path);

// `folder`/`name` when free; with counterMark the first free of 1, 2, 3...;
// else "stem (n).ext" for the first free n.
QString firstFree(const QString& folder, const QString& name);

// The source's folder, unless it lies in the private temporary root (its
// files go away): then Downloads.
QString sourceFolder(const QString& sourcePath);

// The user's Downloads folder; home when none is known.
QString downloadsFolder();

}  // namespace OutputFileName
