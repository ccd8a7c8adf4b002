// The exported functions as both adapter libraries make them
// (exported_functions.h), here over a back end of the test's own: each hands
// its call to the method of its name, and an exception thrown inside never
// reaches the C caller but becomes the function's failure value, with a
// report.
#include "exported_functions.h"

#include <QtTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Answers every call with 7, or throws what it is told to.
struct FakeBackend {
    enum class Then { Answer, ThrowStdException, ThrowOther };
    Then then = Then::Answer;
    std::vector<std::string> called;

    int32_t answer(const char *method) {
        called.push_back(method);
        if (then == Then::ThrowStdException) {
            throw std::runtime_error("no memory left");
        }
        if (then == Then::ThrowOther) {
            throw 42;
        }
        return 7;
    }

#define FAKE_BACKEND_CALL(name, method, parameters, arguments)                                     \
    template <typename... Arguments> int32_t method(Arguments...) {                                \
        return answer(#method);                                                                    \
    }
    QUILLON_FUNCTIONS(FAKE_BACKEND_CALL)
#undef FAKE_BACKEND_CALL
};

FakeBackend fake;
std::vector<std::string> reports;
bool reportThrows = false;

FakeBackend &backend() {
    return fake;
}

void report(const std::string &text) {
    if (reportThrows) {
        throw std::runtime_error("cannot report");
    }
    reports.push_back(text);
}

} // namespace

QUILLON_EXPORT_FUNCTIONS

namespace {

// Calls an exported function with every argument zero or null.
template <typename... Arguments> int32_t callWithZeros(int32_t (*function)(Arguments...)) {
    return function(Arguments{}...);
}

struct Exported {
    const char *name;
    const char *method;
    std::function<int32_t()> call;
};

const std::vector<Exported> &exportedFunctions() {
#define EXPORTED_ENTRY(name, method, parameters, arguments)                                        \
    Exported{#name, #method, [] { return callWithZeros(&name); }},
    static const std::vector<Exported> functions{QUILLON_FUNCTIONS(EXPORTED_ENTRY)};
#undef EXPORTED_ENTRY
    return functions;
}

const Exported &exported(const QString &name) {
    for (const Exported &function : exportedFunctions()) {
        if (name == QLatin1String(function.name)) {
            return function;
        }
    }
    qFatal("no exported function %s", qPrintable(name));
}

// What a call that failed inside the library returns, as the interface
// documents it: DetectDevice says "not attached", the version is known
// whatever went wrong, every other function fails with -1.
int32_t documentedFailure(const QString &name) {
    if (name == "QUIL_DetectDevice") {
        return 0;
    }
    if (name == "QUIL_GetDllVersion") {
        return 0x0100;
    }
    return -1;
}

} // namespace

class tst_ExportedFunctions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void eachFunctionReachesItsMethod_data();
    void eachFunctionReachesItsMethod();
    void exceptionBecomesTheFailureValue_data();
    void exceptionBecomesTheFailureValue();
};

void tst_ExportedFunctions::init() {
    fake = FakeBackend{};
    reports.clear();
    reportThrows = false;
}

void tst_ExportedFunctions::eachFunctionReachesItsMethod_data() {
    QTest::addColumn<QString>("function");
    for (const Exported &function : exportedFunctions()) {
        QTest::newRow(function.name) << QString::fromLatin1(function.name);
    }
}

// The back end's answer comes back unchanged, from the method of the
// function's own name, called once.
void tst_ExportedFunctions::eachFunctionReachesItsMethod() {
    QFETCH(QString, function);
    const Exported &entry = exported(function);
    QCOMPARE(entry.call(), 7);
    QCOMPARE(fake.called, std::vector<std::string>{entry.method});
    QVERIFY(reports.empty());
}

void tst_ExportedFunctions::exceptionBecomesTheFailureValue_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<FakeBackend::Then>("then");
    QTest::addColumn<bool>("reportFails");
    QTest::addColumn<QString>("reported");
    for (const Exported &function : exportedFunctions()) {
        const QString name = QString::fromLatin1(function.name);
        QTest::addRow("%s, std::exception", function.name)
            << name << FakeBackend::Then::ThrowStdException << false
            << name + " failed inside the library: no memory left";
        QTest::addRow("%s, other exception", function.name)
            << name << FakeBackend::Then::ThrowOther << false
            << name + " failed inside the library";
        QTest::addRow("%s, the report throws too", function.name)
            << name << FakeBackend::Then::ThrowStdException << true << QString();
    }
}

void tst_ExportedFunctions::exceptionBecomesTheFailureValue() {
    QFETCH(QString, function);
    QFETCH(FakeBackend::Then, then);
    QFETCH(bool, reportFails);
    QFETCH(QString, reported);

    fake.then = then;
    reportThrows = reportFails;
    QCOMPARE(exported(function).call(), documentedFailure(function));
    QCOMPARE(fake.called.size(), std::size_t{1});
    const std::vector<std::string> expected =
        reported.isEmpty() ? std::vector<std::string>{}
                           : std::vector<std::string>{reported.toStdString()};
    QCOMPARE(reports, expected);
}

QTEST_GUILESS_MAIN(tst_ExportedFunctions)
#include "tst_exported_functions.moc"
