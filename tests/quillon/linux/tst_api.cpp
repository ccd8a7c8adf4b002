// The built library for real bridges (quillon/linux/api.cpp), loaded by its
// file name: it exports the functions of the interface and nothing else, and
// they reach the library.
#include "quillon_api.h"

#include <QLibrary>
#include <QTest>

#include <cstdint>

class tst_Api : public QObject {
    Q_OBJECT

private slots:
    void sharedLibraryExports();
};

void tst_Api::sharedLibraryExports() {
    QLibrary library(QStringLiteral(QUILLON_LINUX_LIBRARY));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
#define QUILLON_NAME(name, method, parameters, arguments) #name,
    for (const char *name : {QUILLON_FUNCTIONS(QUILLON_NAME)}) {
        QVERIFY2(library.resolve(name), name);
    }
#undef QUILLON_NAME
    QVERIFY(!library.resolve("_ZN13quillon_linux9scanBusesERNS_6SystemE"));
    const auto version = reinterpret_cast<int32_t (*)()>(library.resolve("QUIL_GetDllVersion"));
    QCOMPARE(version(), 0x0100);
    const auto detect =
        reinterpret_cast<int32_t (*)(int32_t)>(library.resolve("QUIL_DetectDevice"));
    QCOMPARE(detect(0x5100), 0);
    const auto readPorts =
        reinterpret_cast<int32_t (*)(int32_t, uint32_t *)>(library.resolve("QUIL_ReadIoPorts"));
    QCOMPARE(readPorts(-1, nullptr), -1);
}

QTEST_GUILESS_MAIN(tst_Api)
#include "tst_api.moc"
