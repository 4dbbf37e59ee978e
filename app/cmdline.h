#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Read from argv before any application
// object exists, so that --help and --version need no display.
struct CommandLine {
    bool help = false;
    bool version = false;
    QString lang;      // "zh", "en" or empty (the environment decides)
    QStringList files; // connection files to open, as given
    QString error;     // a usage error: shown with the usage, exit code 2
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text, in the language of the installed translation.
QString UsageText();
QString VersionText();
