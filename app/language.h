#pragma once

#include <QString>

class QCoreApplication;

// The interface language. Chinese is the source of every text; English is
// a translation for those who need it.
enum class Language { Chinese, English };

// From the environment as gettext reads it: the locale from LC_ALL,
// LC_MESSAGES or LANG (C/POSIX or none: Chinese), then LANGUAGE's first
// Chinese or English entry, else the locale's own language.
Language LanguageFromEnvironment();
// "zh", "en", or empty for the environment's choice.
Language ChooseLanguage(const QString& option);

// Installs the program's translation (English only: Chinese needs none) and
// Qt's own catalogue of the same language. False when a catalogue is
// missing; the texts then stay as written.
bool InstallTranslations(QCoreApplication& app, Language language);
