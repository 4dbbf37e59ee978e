#pragma once

#include <QFont>
#include <QStringList>

// The program's text face, 宋体 at the given pixel size; Noto Serif CJK SC
// stands in where 宋体 is missing.
inline QFont SimSunFont(int pixels, QFont font = QFont()) {
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    font.setPixelSize(pixels);
    return font;
}

// Consolas at the given point size; another monospaced face where it is missing.
inline QFont ConsolasFont(int points, QFont font = QFont()) {
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(points);
    return font;
}
