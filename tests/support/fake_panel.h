// A window without widgets: remembers what the session sets, in order.
#pragma once

#include "panel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Stands in for the window: each setter stores its value and appends a line to log, so a test can
// check both the final state and the order of changes.
class FakePanel : public Panel {
public:
    QString caption;
    // Latest text per control name; earlier values survive only in log.
    QHash<QString, QString> texts;
    QHash<QString, bool> enabled;
    QHash<QString, DesignColour> backgrounds;
    bool timerRunning = false;
    QList<QPair<QString, QString>> messages; // text, title
    QStringList log;                         // every change, in order
    int endProgramCalls = 0;
    // Runs after the message is stored and logged, before showMessage returns.
    std::function<void()> onMessage; // runs while the box is "open"

    // Formats each message as "text|title", the same form MessageRecorder uses.
    QStringList messageTexts() const {
        QStringList list;
        for (const auto &m : messages) {
            list << m.first + QLatin1Char('|') + m.second;
        }
        return list;
    }

    void setWindowCaption(const QString &value) override {
        caption = value;
        log << QStringLiteral("caption ") + value;
    }
    // An unknown control reads as an empty string, as nothing was set for it.
    QString text(const char *control) const override {
        return texts.value(QString::fromLatin1(control));
    }
    void setText(const char *control, const QString &value) override {
        texts[QString::fromLatin1(control)] = value;
        log << QStringLiteral("text %1 %2").arg(QString::fromLatin1(control), value);
    }
    void setEnabled(const char *control, bool value) override {
        enabled[QString::fromLatin1(control)] = value;
        log << QStringLiteral("enable %1 %2").arg(QString::fromLatin1(control)).arg(value);
    }
    void setBackground(const char *control, DesignColour colour) override {
        backgrounds[QString::fromLatin1(control)] = colour;
        // The colour is logged in hexadecimal without padding, e.g. 0xff00 as "ff00".
        log << QStringLiteral("background %1 %2")
                   .arg(QString::fromLatin1(control))
                   .arg(colour, 0, 16);
    }
    void setTimerRunning(bool running) override {
        timerRunning = running;
        log << QStringLiteral("timer %1").arg(running);
    }
    void showMessage(const QString &text, const QString &title) override {
        messages.append({text, title});
        log << QStringLiteral("message ") + text;
        if (onMessage) {
            onMessage();
        }
    }
    // Only counts and logs; the fake keeps running.
    void endProgram() override {
        ++endProgramCalls;
        log << QStringLiteral("end");
    }
};
