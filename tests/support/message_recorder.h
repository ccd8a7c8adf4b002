// Records the message boxes instead of showing them, in order, as
// "text|title"; puts the real presenter back when it goes.
#pragma once

#include "message_box.h"

#include <QStringList>

#include <functional>

class MessageRecorder {
public:
    MessageRecorder() : saved_(messagePresenter()) {
        messagePresenter() = [this](QWidget *, const QString &text, const QString &title) {
            boxes << text + QLatin1Char('|') + title;
            if (onMessage) {
                onMessage();
            }
        };
    }
    ~MessageRecorder() { messagePresenter() = saved_; }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList boxes;
    std::function<void()> onMessage; // runs while the box is "open"

private:
    MessagePresenter saved_;
};
