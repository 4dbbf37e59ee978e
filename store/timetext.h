#pragma once

#include <QDateTime>
#include <QString>
#include <stdexcept>

// Raised when a duration cannot be shown as a time of day.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed formats, so texts never depend on the user's regional settings.
struct FormatSettings {
    QString ShortDateFormat;
    QChar DateSeparator;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QChar TimeSeparator;
};

void InitFormatSettings(FormatSettings& settings);

// "yyyy-mm-dd hh:nn:ss" of the given local time (now by default).
QString NowText();
QString NowText(const QDateTime& at);

// "hh:nn:ss"; throws ConvertError for negative counts and for 24 hours or more.
QString SecondsToClock(qint32 seconds);
