#pragma once

#include <QByteArray>
#include <QString>

namespace halvora::test {

/// Writes bytes to a file, creating missing folders; fails the process loudly if it cannot.
void writeFile(const QString& path, const QByteArray& content);

/// The whole content of a file, or an empty array when it cannot be read.
QByteArray readFile(const QString& path);

/// Writes an executable shell script ("#!/bin/sh" is added in front of body).
void writeScript(const QString& path, const QByteArray& body);

/// A path below tests/data of the source tree.
QString testDataPath(const QString& relative);

} // namespace halvora::test
