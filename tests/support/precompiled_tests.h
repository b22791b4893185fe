// The tests' precompiled header: the library's and the test library's outside headers, never
// our own (a change of one of ours would rebuild every test).
#pragma once

#include <precompiled.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
