// Runs the start-up provisioning on a folder, so tests can run it as another
// user: exit 0 when start-up would go on, 1 with the error text when not.
#include "provision.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    try {
        ProvisionDataFiles(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
