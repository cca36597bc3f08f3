#pragma once
// Ends the test function when a step it took (a helper of the test that
// checks with QVERIFY) has failed, so that it does not go on waiting for
// what can no longer come.

#include <QTest>

#define STEP(call)                      \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)
