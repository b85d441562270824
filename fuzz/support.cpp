#include "support.h"

#include "runtime/log_desktop.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

void fuzzFail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

void fuzzInit() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        // Log lines are not what is tested; printing them would only slow the run.
        logger().setSink([](const QByteArray&) {});
    }
}

Json parseOutsideJson(const QByteArray& bytes) {
    return parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
}
